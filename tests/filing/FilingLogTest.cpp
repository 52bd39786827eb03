/*
 * Tests for two on-disk formats: the filing log, a text of comma-separated quoted fields per line,
 * and the undo journal, a "run" line followed by one "moved" line per move and an end line once
 * the pass finishes. Log tests write with FilingLogWriter and read back with FilingLogReader,
 * checking exact bytes, round trips of awkward text, truncation on reopen and which malformed
 * records the reader drops. Journal tests check that each move can be read while the pass is still
 * going, that a pass with no moves leaves the previous journal, that a ".new" file beside it
 * counts as the newest pass, that reading stays fast on large files, and how a link, FIFO or
 * folder at either name is handled.
 */
#include "filing/FilingLog.h"

#include "app/AppFolder.h"
#include "filing/FilingJournal.h"

#include <QFile>
#include <QTemporaryDir>
#include <cerrno>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace kx;

namespace {

// A file that cannot be opened yields an empty array, so a missing file compares equal to an empty
// one.
QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A failed open records a fatal failure and returns from this helper only; the calling test goes
// on and reads whatever is there.
void writeAll(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

// Calls next() until it gives nullopt; a log that fails to open gives an empty list, the same as a
// log with no records.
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
    // Nothing on disk is touched here; the test checks only the composed names, which put the log
    // and the settings file in the same folder.
    const AppFolder folder(QStringLiteral("/home/u/.local/share/Kestrix"));
    EXPECT_EQ(folder.filingLogFile(), QStringLiteral("/home/u/.local/share/Kestrix/LastFilingLog.Txt"));
    EXPECT_EQ(folder.settingsFile(), QStringLiteral("/home/u/.local/share/Kestrix/Kestrix.rst"));
}

TEST(FilingLog, PlainRecordIsThreeQuotedFieldsEndedByCrLf)
{
    QTemporaryDir dir;
    const QString path = AppFolder(dir.path()).filingLogFile();
    // Each of open, append and close reports success as a bool, and the test stops at the first
    // false.
    FilingLogWriter writer(path);
    ASSERT_TRUE(writer.open());
    ASSERT_TRUE(writer.append({ QStringLiteral("Personal"), QStringLiteral("INBOX/1700000000.M1P2.host"),
        QStringLiteral("Personal/Invoices") }));
    ASSERT_TRUE(
        writer.append({ QStringLiteral("Work"), QStringLiteral("e2"), QStringLiteral("Work/Archive/2024") }));
    ASSERT_TRUE(writer.close());

    // Each field is wrapped in double quotes, fields are joined by a bare comma, and every record
    // ends with CR LF, the last one included.
    EXPECT_EQ(readAll(path),
        QByteArray("\"Personal\",\"INBOX/1700000000.M1P2.host\",\"Personal/Invoices\"\r\n"
                   "\"Work\",\"e2\",\"Work/Archive/2024\"\r\n"));
}

// Whatever a field holds reads back exactly as it was written.
TEST(FilingLog, EveryFieldReadsBackExactly)
{
    // The cases cover embedded quotes, a field that looks like a quote-comma-quote separator,
    // commas, leading and trailing spaces, all-empty fields, non-ASCII text, and CR LF or a bare
    // LF inside a field.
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
    // For example, e"quoted" is stored as "e""quoted""", with every quote doubled inside the
    // surrounding pair.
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
    // Opening again without closing first truncates the file: the a,b,c record is gone and only
    // d,e,f reads back.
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
    // Only e1, e2 and e3 should survive. The blank line, the unquoted line, the wrong field counts
    // and the stray text next to a closing quote are all dropped, while a bare LF and a missing
    // final break are both accepted.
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
    // The e2 line opens a quote in its third field that never closes. The reader must drop that
    // record alone and resume at e3. The CR LF inside e4's quoted third field stays part of the
    // field, and e5 is dropped the same way as e2.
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
    // After a failed open, next() must still be safe to call and must return nothing.
    EXPECT_FALSE(reader.open());
    EXPECT_FALSE(reader.next().has_value());
}

TEST(FilingJournal, MarkedUndoneOnceWrittenAndFalseWhenItCannotBe)
{
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/LastFilingJournal.Txt");
    // A fixed UTC start time lets the stored timestamp be compared exactly after the round trip.
    const QDateTime started = QDateTime(QDate(2026, 5, 4), QTime(10, 0), Qt::UTC);
    const JournalMove move { QStringLiteral("Work/INBOX"), QStringLiteral("Work/Invoices"),
        QStringLiteral("a"), QStringLiteral("b"), QString() };
    {
        FilingJournalWriter writer(path);
        // The writer's destructor at the end of this block is what closes the pass.
        writer.begin(ListKind::SentItems, started);
        writer.record(move);
    }
    // 90 s and 5 ms after the start, so the undone time must keep its milliseconds through the
    // file.
    const QDateTime when = started.addSecs(90).addMSecs(5);
    std::optional<FilingJournal> journal = readFilingJournal(path);
    ASSERT_TRUE(journal);
    ASSERT_TRUE(markFilingJournalUndone(*journal, when));

    journal = readFilingJournal(path);
    ASSERT_TRUE(journal);
    EXPECT_EQ(journal->kind, ListKind::SentItems);
    EXPECT_EQ(journal->started, started);
    EXPECT_EQ(journal->moves, QList<JournalMove> { move });
    ASSERT_TRUE(journal->undone);
    EXPECT_EQ(*journal->undone, when);

    // A folder that cannot hold files: its path runs through a regular file.
    FilingJournal elsewhere = *journal;
    // Appending a name to a regular file's path gives a path no file can be created at (ENOTDIR),
    // so marking the journal undone must report false.
    elsewhere.file = path + QStringLiteral("/LastFilingJournal.Txt");
    EXPECT_FALSE(markFilingJournalUndone(elsewhere, when));
}

namespace {

const QDateTime Started = QDateTime(QDate(2026, 5, 4), QTime(10, 0), Qt::UTC);

// Odd n carry a text in the fifth field and even n leave it empty, so both shapes are exercised;
// moveOf(3) gives in-3, out-3 and "Ann ~ Invoice 3".
JournalMove moveOf(int n)
{
    return { QStringLiteral("Work/INBOX"), QStringLiteral("Work/Invoices"), QStringLiteral("in-%1").arg(n),
        QStringLiteral("out-%1").arg(n), n % 2 ? QStringLiteral("Ann ~ Invoice %1").arg(n) : QString() };
}

// A "moved" line written by hand: five quoted fields (tag, source folder, target folder, two ids)
// ending in CR LF.
QByteArray movedLine(int n)
{
    return QByteArrayLiteral("\"moved\",\"Work/INBOX\",\"Work/Invoices\",\"in-") + QByteArray::number(n)
        + QByteArrayLiteral("\",\"out-") + QByteArray::number(n) + QByteArrayLiteral("\"\r\n");
}

// The run header for an Inbox pass started at Started, written in ISO form with milliseconds and a
// Z suffix.
const QByteArray RunLine = "\"run\",\"Inbox\",\"2026-05-04T10:00:00.000Z\",\"\",\"\"\r\n";

// A journal directory with the journal's path in it.
struct JournalDir
{
    QTemporaryDir dir;
    // This initializer depends on dir being declared first, so the temporary folder already exists
    // when the path is built.
    QString path = dir.path() + QStringLiteral("/LastFilingJournal.Txt");
};

} // namespace

TEST(FilingJournal, EachMoveIsInTheFileOnceRecordedAndTheEndLineClosesThePass)
{
    JournalDir d;
    // Held through a unique_ptr so that reset() can destroy the writer partway through the test,
    // which writes the end line.
    auto writer = std::make_unique<FilingJournalWriter>(d.path);
    writer->begin(ListKind::Inbox, Started);
    for (int n = 1; n <= 3; ++n) {
        writer->record(moveOf(n));
        // Read while the pass goes on, as after a kill -9: every move so far, no end.
        const std::optional<FilingJournal> now = readFilingJournal(d.path);
        ASSERT_TRUE(now) << n;
        EXPECT_EQ(now->moves.size(), n);
        EXPECT_EQ(now->moves.last(), moveOf(n));
        EXPECT_FALSE(now->ended);
    }
    writer.reset();
    const std::optional<FilingJournal> ended = readFilingJournal(d.path);
    ASSERT_TRUE(ended);
    EXPECT_TRUE(ended->ended);
    EXPECT_EQ(ended->moves, (QList<JournalMove> { moveOf(1), moveOf(2), moveOf(3) }));
    // The file field reports which file the journal was read from.
    EXPECT_EQ(ended->file, d.path);
}

TEST(FilingJournal, TheLastPassIsKeptUntilTheNewOneHasAMoveToUndo)
{
    JournalDir d;
    {
        FilingJournalWriter last(d.path);
        last.begin(ListKind::SentItems, Started);
        last.record(moveOf(1));
    }
    {
        // A pass that moves nothing leaves it.
        FilingJournalWriter none(d.path);
        // Calling begin with no record must leave the previous SentItems journal in place.
        none.begin(ListKind::Inbox, Started.addSecs(60));
    }
    std::optional<FilingJournal> journal = readFilingJournal(d.path);
    ASSERT_TRUE(journal);
    EXPECT_EQ(journal->kind, ListKind::SentItems);

    // A pass cut short between writing its first move beside the last journal and putting its
    // journal in place: its journal is the last pass's.
    writeAll(d.path + QStringLiteral(".new"), RunLine + movedLine(7));
    journal = readFilingJournal(d.path);
    ASSERT_TRUE(journal);
    EXPECT_EQ(journal->kind, ListKind::Inbox);
    EXPECT_FALSE(journal->ended);
    ASSERT_EQ(journal->moves.size(), 1);
    EXPECT_EQ(journal->moves.first().movedEntryId, QStringLiteral("out-7"));
    EXPECT_EQ(journal->file, d.path + QStringLiteral(".new"));

    // The next pass with a move takes the place of both.
    {
        FilingJournalWriter next(d.path);
        next.begin(ListKind::Inbox, Started.addSecs(120));
        next.record(moveOf(2));
    }
    // Once a later pass records a move, its journal replaces both files and the ".new" one is
    // gone.
    EXPECT_FALSE(QFile::exists(d.path + QStringLiteral(".new")));
    journal = readFilingJournal(d.path);
    ASSERT_TRUE(journal);
    EXPECT_EQ(journal->moves, QList<JournalMove> { moveOf(2) });
}

TEST(FilingJournal, ReadingIsLinearAndCountsEachMessageOnce)
{
    struct Case
    {
        const char* name;
        QByteArray body; // after the run line
        int moves;
    };
    // There are 100,000 lines but only 240 distinct ids (0 to 239), and each message must be
    // counted once, giving 240 moves.
    QByteArray copies;
    for (int i = 0; i < 100000; ++i)
        copies += movedLine(i % 240);
    // An unclosed quote is followed by 300,000 good lines. All of them must count, so the open
    // quote cannot swallow what follows, and a reader that rescans from the quote would make this
    // case slow.
    QByteArray afterOpenQuote = "\"moved\",\"Work/INBOX\",\"unclosed\r\n";
    for (int i = 0; i < 300000; ++i)
        afterOpenQuote += movedLine(i);
    const QList<Case> cases {
        { "100,000 copies of 240 lines", copies, 240 },
        { "a line left open, then 300,000 lines", afterOpenQuote, 300000 },
        { "a line broken across two, then a good one", "\"moved\",\"a\"\r\n\"b\r\n" + movedLine(1), 1 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        JournalDir d;
        writeAll(d.path, RunLine + c.body);
        const std::optional<FilingJournal> journal = readFilingJournal(d.path);
        ASSERT_TRUE(journal);
        EXPECT_EQ(journal->moves.size(), c.moves);
    }
}

// What stands at the journal's name or the filing log's when it is not a regular file of its own:
// never read, never written through, never waited on.
TEST(FilingJournal, ALinkAFifoOrAFolderAtTheNameIsNeitherFollowedNorWaitedOn)
{
    // These are three kinds of non-regular file placed at both the journal's name and the log's
    // name.
    enum class Kind { LinkElsewhere, Fifo, Folder };
    struct Case
    {
        const char* name;
        Kind kind;
        QString reason;
    };
    const QList<Case> cases {
        { "a link to a file elsewhere", Kind::LinkElsewhere,
            QStringLiteral("it is a link, which Kestrix does not follow") },
        { "a FIFO", Kind::Fifo, QStringLiteral("it is not a regular file") },
        { "a folder", Kind::Folder, QString() },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        JournalDir d;
        const QString elsewhere = d.dir.path() + QStringLiteral("/elsewhere.txt");
        const QByteArray kept = RunLine + movedLine(1);
        writeAll(elsewhere, kept);
        const QString log = d.dir.path() + QStringLiteral("/LastFilingLog.Txt");
        // The same kind of object goes at both names, so the journal and the log are checked
        // against it together.
        for (const QString& path : { d.path, log }) {
            const QByteArray name = QFile::encodeName(path);
            switch (c.kind) {
            case Kind::LinkElsewhere:
                ASSERT_EQ(::symlink(QFile::encodeName(elsewhere).constData(), name.constData()), 0);
                break;
            case Kind::Fifo:
                ASSERT_EQ(::mkfifo(name.constData(), 0600), 0);
                break;
            case Kind::Folder:
                ASSERT_EQ(::mkdir(name.constData(), 0700), 0);
                break;
            }
        }

        QString failure;
        // The optional out-parameter receives the text that explains why the read failed.
        EXPECT_FALSE(readFilingJournal(d.path, &failure));
        EXPECT_TRUE(failure.startsWith(
            QStringLiteral("The undo journal ") + d.path + QStringLiteral(" cannot be read (")))
            << failure.toStdString();
        // The folder case has no expected reason, so only the message's opening is checked for it.
        if (!c.reason.isEmpty()) {
            EXPECT_TRUE(failure.contains(c.reason)) << failure.toStdString();
        }

        FilingLogWriter logWriter(log);
        EXPECT_FALSE(logWriter.open());
        if (!c.reason.isEmpty()) {
            // The writer's error text must equal the reason exactly, not merely contain it.
            EXPECT_EQ(logWriter.errorString(), c.reason);
        }
        FilingLogReader logReader(log);
        EXPECT_FALSE(logReader.open());

        // A new pass puts its journal in the place of a link or a FIFO, and tells a folder there.
        QStringList told;
        {
            // The callback collects whatever the writer tells the user.
            FilingJournalWriter writer(d.path, [&told](const QString& text) { told.append(text); });
            writer.begin(ListKind::Inbox, Started);
            writer.record(moveOf(2));
        }
        // A link or a FIFO is replaced without a word, while a folder at the name is told exactly
        // once.
        EXPECT_EQ(told.size(), c.kind == Kind::Folder ? 1 : 0) << told.join(u'|').toStdString();
        if (c.kind != Kind::Folder) {
            const std::optional<FilingJournal> journal = readFilingJournal(d.path);
            ASSERT_TRUE(journal);
            EXPECT_EQ(journal->moves, QList<JournalMove> { moveOf(2) });
        }
        // The link's target still holds its original bytes, so no write went through the link.
        EXPECT_EQ(readAll(elsewhere), kept);
    }
}
