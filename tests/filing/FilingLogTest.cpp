#include "filing/FilingLog.h"

#include "app/AppFolder.h"
#include "filing/FilingJournal.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace kx;

namespace {

QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeAll(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

QList<FilingLogRecord> readBack(const QString& path)
{
    QList<FilingLogRecord> records;
    FilingLogReader reader(path);
    if (!reader.open())
        return records;
    while (std::optional<FilingLogRecord> record = reader.next())
        records.append(*record);
    return records;
}

} // namespace

TEST(FilingLog, PathIsBesideTheSettings)
{
    const AppFolder folder(QStringLiteral("/home/u/.local/share/Kestrix"));
    EXPECT_EQ(folder.filingLogFile(), QStringLiteral("/home/u/.local/share/Kestrix/LastFilingLog.Txt"));
    EXPECT_EQ(folder.settingsFile(), QStringLiteral("/home/u/.local/share/Kestrix/Kestrix.rst"));
}

TEST(FilingLog, PlainRecordIsThreeQuotedFieldsEndedByCrLf)
{
    QTemporaryDir dir;
    const QString path = AppFolder(dir.path()).filingLogFile();
    FilingLogWriter writer(path);
    ASSERT_TRUE(writer.open());
    ASSERT_TRUE(writer.append({ QStringLiteral("Personal"), QStringLiteral("INBOX/1700000000.M1P2.host"),
        QStringLiteral("Personal/Invoices") }));
    ASSERT_TRUE(
        writer.append({ QStringLiteral("Work"), QStringLiteral("e2"), QStringLiteral("Work/Archive/2024") }));
    ASSERT_TRUE(writer.close());

    EXPECT_EQ(readAll(path),
        QByteArray("\"Personal\",\"INBOX/1700000000.M1P2.host\",\"Personal/Invoices\"\r\n"
                   "\"Work\",\"e2\",\"Work/Archive/2024\"\r\n"));
}

// Whatever a field holds reads back exactly as it was written.
TEST(FilingLog, EveryFieldReadsBackExactly)
{
    const QList<FilingLogRecord> records = {
        { QStringLiteral("s"), QStringLiteral("e"), QStringLiteral("Store/Folder") },
        { QStringLiteral("s"), QStringLiteral("e\"quoted\""), QStringLiteral("Store/\"Quotes\" here") },
        { QStringLiteral("\""), QStringLiteral("\"\""), QStringLiteral("a\",\"b") },
        { QStringLiteral("s,1"), QStringLiteral(" lead and trail "), QStringLiteral("Store/Comma, Folder") },
        { QString(), QString(), QString() },
        { QStringLiteral("Ström"), QStringLiteral("日本"), QStringLiteral("Store/Ünïcödé €") },
        { QStringLiteral("s"), QStringLiteral("line\r\nbreak"), QStringLiteral("Store/Two\nLines") },
    };
    QTemporaryDir dir;
    const QString path = AppFolder(dir.path()).filingLogFile();
    FilingLogWriter writer(path);
    ASSERT_TRUE(writer.open());
    for (const FilingLogRecord& record : records)
        ASSERT_TRUE(writer.append(record));
    ASSERT_TRUE(writer.close());

    EXPECT_EQ(readBack(path), records);
    // Quotes are doubled on disk and the text is UTF-8.
    const QByteArray bytes = readAll(path);
    EXPECT_TRUE(bytes.contains("\"s\",\"e\"\"quoted\"\"\",\"Store/\"\"Quotes\"\" here\"\r\n"));
    EXPECT_TRUE(bytes.contains(QStringLiteral("Store/Ünïcödé €").toUtf8()));
}

TEST(FilingLog, OpeningAgainStartsEmpty)
{
    QTemporaryDir dir;
    const QString path = AppFolder(dir.path()).filingLogFile();
    FilingLogWriter writer(path);
    ASSERT_TRUE(writer.open());
    ASSERT_TRUE(writer.append({ QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c") }));
    ASSERT_TRUE(writer.open());
    ASSERT_TRUE(writer.append({ QStringLiteral("d"), QStringLiteral("e"), QStringLiteral("f") }));
    ASSERT_TRUE(writer.close());
    EXPECT_EQ(readBack(path),
        (QList<FilingLogRecord> { { QStringLiteral("d"), QStringLiteral("e"), QStringLiteral("f") } }));
}

TEST(FilingLog, RecordsThatDoNotParseAreSkipped)
{
    QTemporaryDir dir;
    const QString path = AppFolder(dir.path()).filingLogFile();
    writeAll(path,
        "\"s\",\"e1\",\"Store/A\"\r\n"
        "\r\n"
        "s,e,Store/A\r\n" // no quotes
        "\"s\",\"e\"\r\n" // two fields
        "\"s\",\"e\",\"Store/A\",\"x\"\r\n" // four fields
        "\"s\" ,\"e\",\"Store/A\"\r\n" // text between a field and its comma
        "\"s\",\"e\",\"Store/A\"tail\r\n" // text after the last field
        "\"s\",\"e2\",\"Store/B\"\n" // a bare line feed still ends a record
        "\"s\",\"e3\",\"Store/C\""); // the last line may lack its break
    EXPECT_EQ(readBack(path),
        (QList<FilingLogRecord> { { QStringLiteral("s"), QStringLiteral("e1"), QStringLiteral("Store/A") },
            { QStringLiteral("s"), QStringLiteral("e2"), QStringLiteral("Store/B") },
            { QStringLiteral("s"), QStringLiteral("e3"), QStringLiteral("Store/C") } }));
}

// A record left with an open quote (a write cut short) costs that record only, not every record
// after it; a record whose field holds a line break still reads whole.
TEST(FilingLog, RecordWithAnOpenQuoteCostsOnlyItself)
{
    QTemporaryDir dir;
    const QString path = AppFolder(dir.path()).filingLogFile();
    writeAll(path,
        "\"s\",\"e1\",\"Store/A\"\r\n"
        "\"s\",\"e2\",\"Store/B\r\n" // cut short
        "\"s\",\"e3\",\"Store/C\"\r\n"
        "\"s\",\"e4\",\"Store/Two\r\nLines\"\r\n"
        "\"s\",\"e5\r\n" // cut short
        "\"s\",\"e6\",\"Store/D\"\r\n");
    EXPECT_EQ(readBack(path),
        (QList<FilingLogRecord> { { QStringLiteral("s"), QStringLiteral("e1"), QStringLiteral("Store/A") },
            { QStringLiteral("s"), QStringLiteral("e3"), QStringLiteral("Store/C") },
            { QStringLiteral("s"), QStringLiteral("e4"), QStringLiteral("Store/Two\r\nLines") },
            { QStringLiteral("s"), QStringLiteral("e6"), QStringLiteral("Store/D") } }));
}

TEST(FilingLog, MissingLogCannotBeOpened)
{
    QTemporaryDir dir;
    FilingLogReader reader(AppFolder(dir.path()).filingLogFile());
    EXPECT_FALSE(reader.open());
    EXPECT_FALSE(reader.next().has_value());
}

TEST(FilingJournal, MarkedUndoneOnceWrittenAndFalseWhenItCannotBe)
{
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/LastFilingJournal.Txt");
    const QDateTime started = QDateTime(QDate(2026, 5, 4), QTime(10, 0), Qt::UTC);
    const JournalMove move { QStringLiteral("Work/INBOX"), QStringLiteral("Work/Invoices"),
        QStringLiteral("a"), QStringLiteral("b") };
    {
        FilingJournalWriter writer(path);
        writer.begin(ListKind::SentItems, started);
        writer.record(move);
    }
    const QDateTime when = started.addSecs(90).addMSecs(5);
    ASSERT_TRUE(markFilingJournalUndone(path, when));

    const std::optional<FilingJournal> journal = readFilingJournal(path);
    ASSERT_TRUE(journal);
    EXPECT_EQ(journal->kind, ListKind::SentItems);
    EXPECT_EQ(journal->started, started);
    EXPECT_EQ(journal->moves, QList<JournalMove> { move });
    ASSERT_TRUE(journal->undone);
    EXPECT_EQ(*journal->undone, when);

    // A folder that cannot hold files: its path runs through a regular file.
    EXPECT_FALSE(markFilingJournalUndone(path + QStringLiteral("/LastFilingJournal.Txt"), when));
}
