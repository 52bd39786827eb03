#pragma once

#include <QFile>
#include <QFileDevice>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

namespace kx {

// One record of the filing log: a message that a rule took in the first phase of a run.
struct FilingLogRecord
{
    QString storeId; // StoreID of the folder walked
    QString entryId; // EntryID of the message
    QString folderPath; // the target folder path of the rule that took it

    bool operator==(const FilingLogRecord&) const = default;
};

// Fields between double quotes, separated by commas, ended by a carriage return and line feed, in
// UTF-8; a double quote inside a field is written twice. The line form of the filing log and of the
// filing journal.
QString formatQuotedFields(const QStringList& fields);
// The fields of one line (its line break may be present or not); nothing when the line is not a
// row of count quoted fields (of one or more when count is 0).
std::optional<QStringList> parseQuotedFields(const QString& line, int count);

// A record as one line: three fields between double quotes, separated by commas, ended by a
// carriage return and line feed, in UTF-8. A double quote inside a field is written twice, so
// every field reads back exactly as written.
QString formatFilingLogRecord(const FilingLogRecord& record);

// The record of one line (its line break may be present or not); nothing when the line is not a
// record of three quoted fields.
std::optional<FilingLogRecord> parseFilingLogRecord(const QString& line);

// Writes the log: open() creates it empty (discarding what it held), openToAppend() adds after what
// it holds; either refuses a link at its name or a file that is not a regular file (errorString()
// says which) and never waits on a FIFO. append() adds one record,
// close() flushes it to the disk. Each reports whether what was written reached the file; after a
// failure the log is cut and must not be acted on.
class FilingLogWriter
{
public:
    // Writes to a file on the path.
    explicit FilingLogWriter(const QString& path);
    // Writes to the device given (a file not yet open).
    explicit FilingLogWriter(std::unique_ptr<QFileDevice> device);
    ~FilingLogWriter();
    FilingLogWriter(const FilingLogWriter&) = delete;
    FilingLogWriter& operator=(const FilingLogWriter&) = delete;

    [[nodiscard]] bool open();
    // Opens the file to add lines after those it holds, creating it when missing.
    [[nodiscard]] bool openToAppend();
    [[nodiscard]] bool append(const FilingLogRecord& record);
    // One line of quoted fields; with flush, handed to the system at once, so that a process
    // killed afterwards leaves it in the file.
    [[nodiscard]] bool appendFields(const QStringList& fields, bool flush = false);
    // Flushes and syncs the file, then closes it. False when any part did not reach the disk.
    [[nodiscard]] bool close();
    bool isOpen() const { return m_file->isOpen(); }
    // Why the last call failed.
    QString errorString() const { return m_error.isEmpty() ? m_file->errorString() : m_error; }

private:
    [[nodiscard]] bool openPath(int flags, QIODevice::OpenMode mode);
    std::unique_ptr<QFileDevice> m_file;
    QString m_path; // empty when writing to a device handed in
    QString m_error;
};

// Reads the log back record by record, in the order written. A record that does not parse is
// passed over.
class FilingLogReader
{
public:
    explicit FilingLogReader(const QString& path);
    ~FilingLogReader();
    FilingLogReader(const FilingLogReader&) = delete;
    FilingLogReader& operator=(const FilingLogReader&) = delete;

    // False when the log does not exist or cannot be read: a link at its name is not followed,
    // and anything but a regular file is refused (error() tells which).
    bool open();
    // The errno of the last open that failed (ENOENT: no file).
    int error() const { return m_error; }
    // The next record, or nothing at the end of the log.
    std::optional<FilingLogRecord> next();
    // The next line of count quoted fields (one or more when count is 0), or nothing at the end
    // of the file.
    std::optional<QStringList> nextFields(int count);
    void close();

private:
    QFile m_file;
    int m_error = 0;
};

} // namespace kx
