#include "filing/FilingLog.h"

#include "app/AppInfo.h"

#include <cerrno>
#include <cstring>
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

QString formatFilingLogRecord(const FilingLogRecord& record)
{
    return quoted(record.storeId) + u',' + quoted(record.entryId) + u',' + quoted(record.folderPath)
        + LineBreak;
}

std::optional<FilingLogRecord> parseFilingLogRecord(const QString& line)
{
    QString text = line;
    if (text.endsWith(LineBreak))
        text.chop(LineBreak.size());
    else if (text.endsWith(u'\n'))
        text.chop(1);

    QString fields[3];
    qsizetype pos = 0;
    for (int i = 0; i < 3; ++i) {
        if (i > 0) {
            if (pos >= text.size() || text.at(pos) != u',')
                return std::nullopt;
            ++pos;
        }
        std::optional<QString> field = readField(text, pos);
        if (!field)
            return std::nullopt;
        fields[i] = *field;
    }
    if (pos != text.size())
        return std::nullopt;
    return FilingLogRecord { fields[0], fields[1], fields[2] };
}

FilingLogWriter::FilingLogWriter(const QString& path)
    : m_file(std::make_unique<QFile>(path))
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

bool FilingLogWriter::open()
{
    if (m_file->isOpen())
        m_file->close();
    return m_file->open(QIODevice::WriteOnly | QIODevice::Truncate);
}

bool FilingLogWriter::append(const FilingLogRecord& record)
{
    if (!m_file->isOpen())
        return false;
    const QByteArray bytes = formatFilingLogRecord(record).toUtf8();
    return m_file->write(bytes) == bytes.size();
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
    return m_file.open(QIODevice::ReadOnly);
}

std::optional<FilingLogRecord> FilingLogReader::next()
{
    if (!m_file.isOpen())
        return std::nullopt;
    while (!m_file.atEnd()) {
        // A field may hold a line break: a record goes on while a quote is left open.
        QByteArray bytes = m_file.readLine();
        const qint64 afterFirstLine = m_file.pos();
        bool joined = false;
        while (bytes.count('"') % 2 != 0 && !m_file.atEnd()) {
            bytes += m_file.readLine();
            joined = true;
        }
        if (std::optional<FilingLogRecord> record = parseFilingLogRecord(QString::fromUtf8(bytes)))
            return record;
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
