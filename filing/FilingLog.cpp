#include "filing/FilingLog.h"

#include "app/AppFiles.h"
#include "app/AppInfo.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace kx {

namespace {

QString quoted(const QString& field)
{
    QString text = field;
    text.replace(QuoteChar, QuoteChar + QuoteChar);
    return QuoteChar + text + QuoteChar;
}

// Reads one quoted field starting at pos (at its opening quote); pos ends after its closing quote.
std::optional<QString> readField(const QString& line, qsizetype& pos)
{
    if (pos >= line.size() || line.at(pos) != u'"')
        return std::nullopt;
    QString field;
    for (++pos; pos < line.size(); ++pos) {
        if (line.at(pos) != u'"') {
            field.append(line.at(pos));
        } else if (pos + 1 < line.size() && line.at(pos + 1) == u'"') {
            field.append(u'"');
            ++pos;
        } else {
            ++pos;
            return field;
        }
    }
    return std::nullopt; // no closing quote
}

} // namespace

QString formatQuotedFields(const QStringList& fields)
{
    QString line;
    for (const QString& field : fields) {
        if (!line.isEmpty())
            line += u',';
        line += quoted(field);
    }
    return line + LineBreak;
}

std::optional<QStringList> parseQuotedFields(const QString& line, int count)
{
    QString text = line;
    if (text.endsWith(LineBreak))
        text.chop(LineBreak.size());
    else if (text.endsWith(u'\n'))
        text.chop(1);

    QStringList fields;
    qsizetype pos = 0;
    while (count <= 0 ? pos < text.size() || fields.isEmpty() : fields.size() < count) {
        if (!fields.isEmpty()) {
            if (pos >= text.size() || text.at(pos) != u',')
                return std::nullopt;
            ++pos;
        }
        std::optional<QString> field = readField(text, pos);
        if (!field)
            return std::nullopt;
        fields.append(*field);
    }
    if (pos != text.size())
        return std::nullopt;
    return fields;
}

QString formatFilingLogRecord(const FilingLogRecord& record)
{
    return formatQuotedFields({ record.storeId, record.entryId, record.folderPath });
}

std::optional<FilingLogRecord> parseFilingLogRecord(const QString& line)
{
    const std::optional<QStringList> fields = parseQuotedFields(line, 3);
    if (!fields)
        return std::nullopt;
    return FilingLogRecord { fields->at(0), fields->at(1), fields->at(2) };
}

FilingLogWriter::FilingLogWriter(const QString& path)
    : m_file(std::make_unique<QFile>(path))
    , m_path(path)
{
}

FilingLogWriter::FilingLogWriter(std::unique_ptr<QFileDevice> device)
    : m_file(std::move(device))
{
}

FilingLogWriter::~FilingLogWriter()
{
    if (m_file->isOpen())
        m_file->close();
}

bool FilingLogWriter::openPath(int flags, QIODevice::OpenMode mode)
{
    m_error.clear();
    const int fd = openRegularFile(m_path, flags, 0600);
    if (fd < 0) {
        m_error = appFileErrorText(errno);
        return false;
    }
    auto& file = static_cast<QFile&>(*m_file);
    if (!file.open(fd, mode, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return false;
    }
    return true;
}

bool FilingLogWriter::open()
{
    if (m_file->isOpen())
        m_file->close();
    if (m_path.isEmpty())
        return m_file->open(QIODevice::WriteOnly | QIODevice::Truncate);
    // Emptied only once it is known to be a regular file, never through a link.
    if (!openPath(O_WRONLY | O_CREAT, QIODevice::WriteOnly))
        return false;
    if (!static_cast<QFile&>(*m_file).resize(0)) {
        m_file->close();
        return false;
    }
    return true;
}

bool FilingLogWriter::openToAppend()
{
    if (m_file->isOpen())
        m_file->close();
    if (m_path.isEmpty())
        return m_file->open(QIODevice::WriteOnly | QIODevice::Append);
    return openPath(O_WRONLY | O_CREAT | O_APPEND, QIODevice::WriteOnly | QIODevice::Append);
}

bool FilingLogWriter::append(const FilingLogRecord& record)
{
    return appendFields({ record.storeId, record.entryId, record.folderPath });
}

bool FilingLogWriter::appendFields(const QStringList& fields, bool flush)
{
    if (!m_file->isOpen())
        return false;
    const QByteArray bytes = formatQuotedFields(fields).toUtf8();
    return m_file->write(bytes) == bytes.size() && (!flush || m_file->flush());
}

bool FilingLogWriter::close()
{
    if (!m_file->isOpen())
        return false;
    // What is still buffered is written now; a full disk shows here at the latest.
    bool written = m_file->flush() && m_file->error() == QFileDevice::NoError;
    if (written && m_file->handle() >= 0 && ::fsync(m_file->handle()) != 0) {
        written = false;
        m_error = QString::fromLocal8Bit(std::strerror(errno));
    }
    m_file->close();
    return written;
}

FilingLogReader::FilingLogReader(const QString& path)
    : m_file(path)
{
}

FilingLogReader::~FilingLogReader()
{
    close();
}

bool FilingLogReader::open()
{
    close();
    const int fd = openRegularFile(m_file.fileName(), O_RDONLY);
    if (fd < 0) {
        m_error = errno;
        return false;
    }
    m_error = 0;
    if (!m_file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        m_error = EIO;
        ::close(fd);
        return false;
    }
    return true;
}

std::optional<FilingLogRecord> FilingLogReader::next()
{
    const std::optional<QStringList> fields = nextFields(3);
    if (!fields)
        return std::nullopt;
    return FilingLogRecord { fields->at(0), fields->at(1), fields->at(2) };
}

std::optional<QStringList> FilingLogReader::nextFields(int count)
{
    if (!m_file.isOpen())
        return std::nullopt;
    while (!m_file.atEnd()) {
        // A field may hold a line break: a record goes on while a quote is left open.
        // The quotes are counted line by line as the record grows, so that a line left open
        // costs one reading of the lines after it, not one for each of them.
        QByteArray bytes = m_file.readLine();
        const qint64 afterFirstLine = m_file.pos();
        qsizetype quotes = bytes.count('"');
        bool joined = false;
        while (quotes % 2 != 0 && !m_file.atEnd()) {
            const QByteArray more = m_file.readLine();
            quotes += more.count('"');
            bytes += more;
            joined = true;
        }
        if (std::optional<QStringList> fields = parseQuotedFields(QString::fromUtf8(bytes), count))
            return fields;
        // A line left with an open quote that does not make a record with the lines after it is
        // a broken record of its own: the records after it are read as usual.
        if (joined)
            m_file.seek(afterFirstLine);
    }
    return std::nullopt;
}

void FilingLogReader::close()
{
    if (m_file.isOpen())
        m_file.close();
}

} // namespace kx
