#include "filing/FilingJournal.h"

#include "filing/FilingLog.h"

#include <QFile>

namespace kx {

namespace {

// Every line has five quoted fields: its kind, then what that kind holds.
constexpr int Fields = 5;
const QString RunLine = QStringLiteral("run");
const QString MovedLine = QStringLiteral("moved");
const QString UndoneLine = QStringLiteral("undone");
constexpr int LinesAWrite = 32;

QString timeText(const QDateTime& time)
{
    return time.toUTC().toString(Qt::ISODateWithMs);
}

} // namespace

struct FilingJournalWriter::State
{
    explicit State(const QString& path)
        : writer(path)
    {
    }
    FilingLogWriter writer;
    ListKind kind = ListKind::Inbox;
    QDateTime started;
    bool begun = false; // begin() was called
    bool opened = false; // the file was started by the first move
    bool failed = false;
    int unwritten = 0; // moved lines kept since the last write
};

FilingJournalWriter::FilingJournalWriter(QString path, std::function<void(const QString& text)> failed)
    : m_path(std::move(path))
    , m_failed(std::move(failed))
    , m_state(std::make_unique<State>(m_path))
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
    if (!s.opened) {
        s.opened = true;
        if (!s.writer.open()
            || !s.writer.appendFields(
                { RunLine, listKindName(s.kind), timeText(s.started), QString(), QString() }, true)) {
            fail();
            return;
        }
    }
    // The lines go to the file a few dozen at a time (and all at the end): a run killed between
    // two writes leaves the moves since the last write filed but not in the journal, never a
    // line for a move that was not made.
    s.unwritten = (s.unwritten + 1) % LinesAWrite;
    if (!s.writer.appendFields(
            { MovedLine, move.sourcePath, move.targetPath, move.sourceEntryId, move.movedEntryId },
            s.unwritten == 0))
        fail();
}

void FilingJournalWriter::end()
{
    State& s = *m_state;
    if (s.opened && !s.failed && s.writer.isOpen() && !s.writer.close())
        fail();
}

void FilingJournalWriter::fail()
{
    m_state->failed = true;
    const QString reason = m_state->writer.errorString();
    if (m_state->writer.isOpen())
        (void)m_state->writer.close();
    QFile::remove(m_path);
    if (m_failed) {
        m_failed(QStringLiteral("The undo journal ") + m_path + QStringLiteral(" could not be written (")
            + reason + QStringLiteral("): the moves of this pass cannot be undone."));
    }
}

std::optional<FilingJournal> readFilingJournal(const QString& path)
{
    FilingLogReader reader(path);
    if (!reader.open())
        return std::nullopt;
    const std::optional<QStringList> first = reader.nextFields(Fields);
    if (!first || first->at(0) != RunLine)
        return std::nullopt;
    FilingJournal journal;
    journal.kind = first->at(1) == listKindName(ListKind::SentItems) ? ListKind::SentItems : ListKind::Inbox;
    journal.started = QDateTime::fromString(first->at(2), Qt::ISODateWithMs);
    while (const std::optional<QStringList> line = reader.nextFields(Fields)) {
        if (line->at(0) == MovedLine)
            journal.moves.append({ line->at(1), line->at(2), line->at(3), line->at(4) });
        else if (line->at(0) == UndoneLine)
            journal.undone = QDateTime::fromString(line->at(1), Qt::ISODateWithMs);
    }
    return journal;
}

bool markFilingJournalUndone(const QString& path, const QDateTime& when)
{
    FilingLogWriter writer(path);
    return writer.openToAppend()
        && writer.appendFields({ UndoneLine, timeText(when), QString(), QString(), QString() })
        && writer.close();
}

} // namespace kx
