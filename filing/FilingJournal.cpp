#include "filing/FilingJournal.h"

#include "app/AppFiles.h"
#include "app/AtomicFile.h"
#include "filing/FilingLog.h"

#include <QFile>
#include <QSet>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace kx {

namespace {

const QString RunLine = QStringLiteral("run");
const QString MovedLine = QStringLiteral("moved");
const QString EndLine = QStringLiteral("end");
const QString UndoneLine = QStringLiteral("undone");

// The journal a new pass writes until it holds the pass's first move.
QString pendingPath(const QString& path)
{
    return path + QStringLiteral(".new");
}

QString timeText(const QDateTime& time)
{
    return time.toUTC().toString(Qt::ISODateWithMs);
}

QByteArray lineBytes(const QStringList& fields)
{
    return formatQuotedFields(fields).toUtf8();
}

QByteArray movedLine(const JournalMove& move)
{
    QStringList fields { MovedLine, move.sourcePath, move.targetPath, move.sourceEntryId, move.movedEntryId };
    if (!move.line.isEmpty())
        fields.append(move.line);
    return lineBytes(fields);
}

void removeFile(const QString& path)
{
    ::unlink(QFile::encodeName(path).constData());
}

// One write of the line (more only when the system takes part of it). False with errno set.
bool writeLine(int fd, const QByteArray& bytes)
{
    for (qsizetype done = 0; done < bytes.size();) {
        const ssize_t put = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0) {
            if (put == 0)
                errno = EIO;
            return false;
        }
        done += put;
    }
    return true;
}

} // namespace

struct FilingJournalWriter::State
{
    ListKind kind = ListKind::Inbox;
    QDateTime started;
    bool begun = false; // begin() was called
    bool failed = false;
    int fd = -1; // the journal, once the first move started it
    qint64 moves = 0;
};

FilingJournalWriter::FilingJournalWriter(QString path, std::function<void(const QString& text)> failed)
    : m_path(std::move(path))
    , m_failed(std::move(failed))
    , m_state(std::make_unique<State>())
{
}

FilingJournalWriter::~FilingJournalWriter()
{
    end();
}

void FilingJournalWriter::begin(ListKind kind, const QDateTime& started)
{
    m_state->kind = kind;
    m_state->started = started;
    m_state->begun = true;
}

void FilingJournalWriter::record(const JournalMove& move)
{
    State& s = *m_state;
    if (!s.begun || s.failed)
        return;
    QByteArray bytes = movedLine(move);
    if (s.fd < 0) {
        // The new journal stands beside the last one until it holds this first move; only then
        // does it take the last one's place.
        const QString pending = pendingPath(m_path);
        removeFile(pending);
        s.fd = openRegularFile(pending, O_WRONLY | O_CREAT | O_EXCL | O_APPEND, 0600);
        if (s.fd < 0)
            return fail(errno);
        bytes.prepend(
            lineBytes({ RunLine, listKindName(s.kind), timeText(s.started), QString(), QString() }));
        if (!writeLine(s.fd, bytes))
            return fail(errno);
        if (::rename(QFile::encodeName(pending).constData(), QFile::encodeName(m_path).constData()) != 0)
            return fail(errno);
    } else if (!writeLine(s.fd, bytes)) {
        return fail(errno);
    }
    ++s.moves;
}

void FilingJournalWriter::end()
{
    State& s = *m_state;
    if (s.fd < 0 || s.failed)
        return;
    const QByteArray bytes
        = lineBytes({ EndLine, QString::number(s.moves), QString(), QString(), QString() });
    if (!writeLine(s.fd, bytes) || ::fsync(s.fd) != 0)
        return fail(errno);
    const int fd = s.fd;
    s.fd = -1;
    if (!closeFile(fd))
        fail(errno);
}

void FilingJournalWriter::fail(int error)
{
    State& s = *m_state;
    s.failed = true;
    if (s.fd >= 0) {
        ::close(s.fd);
        s.fd = -1;
    }
    removeFile(pendingPath(m_path));
    removeFile(m_path);
    if (m_failed) {
        m_failed(QStringLiteral("The undo journal ") + m_path + QStringLiteral(" could not be written (")
            + appFileErrorText(error) + QStringLiteral("): the moves of this pass cannot be undone."));
    }
}

namespace {

// Reads the journal in the file at path. Nothing when there is none; nothing with failure set
// when the file cannot be used.
std::optional<FilingJournal> readJournalFile(const QString& path, QString* failure)
{
    FilingLogReader reader(path);
    if (!reader.open()) {
        if (reader.error() != ENOENT && failure)
            *failure = QStringLiteral("The undo journal ") + path + QStringLiteral(" cannot be read (")
                + appFileErrorText(reader.error()) + QStringLiteral(").");
        return std::nullopt;
    }
    const std::optional<QStringList> first = reader.nextFields(0);
    if (!first || first->size() < 3 || first->at(0) != RunLine)
        return std::nullopt;
    FilingJournal journal;
    journal.file = path;
    journal.kind = first->at(1) == listKindName(ListKind::SentItems) ? ListKind::SentItems : ListKind::Inbox;
    journal.started = QDateTime::fromString(first->at(2), Qt::ISODateWithMs);
    // A message is put back once, however often a line names it.
    QSet<QString> named;
    while (const std::optional<QStringList> line = reader.nextFields(0)) {
        const QString& kind = line->at(0);
        if (kind == MovedLine && line->size() >= 5) {
            JournalMove move { line->at(1), line->at(2), line->at(3), line->at(4), line->value(5) };
            const QString key = move.targetPath + u'\n' + move.movedEntryId;
            if (!named.contains(key)) {
                named.insert(key);
                journal.moves.append(std::move(move));
            }
        } else if (kind == EndLine) {
            journal.ended = true;
        } else if (kind == UndoneLine && line->size() >= 2) {
            journal.undone = QDateTime::fromString(line->at(1), Qt::ISODateWithMs);
        }
    }
    return journal;
}

} // namespace

std::optional<FilingJournal> readFilingJournal(const QString& path, QString* failure)
{
    // A pass cut short before its journal took the last one's place is the last pass.
    if (std::optional<FilingJournal> pending = readJournalFile(pendingPath(path), nullptr);
        pending && !pending->moves.isEmpty())
        return pending;
    return readJournalFile(path, failure);
}

bool markFilingJournalUndone(const FilingJournal& journal, const QDateTime& when)
{
    FilingLogWriter writer(journal.file);
    return writer.openToAppend()
        && writer.appendFields({ UndoneLine, timeText(when), QString(), QString(), QString() })
        && writer.close();
}

} // namespace kx
