/*
 * Tests how the dropdown list files are read and written through a MemoryDropdownBox.
 * LoadDropdownList appends a file's entries to a box, StoreDropdownList moves the box's text to
 * the top and writes the whole list, and RemoveDropdownEntry drops one entry and writes the rest.
 * In each file, every entry is a two-digit character count followed by that many characters, and
 * all entries sit on one line ended by CRLF. The fixture reads and writes the titles file directly
 * to set up each case and to check what reached the disk. The cases include files that are a
 * directory, a FIFO or a link, a folder that cannot exist, and injected write faults.
 */
#include "rules/DropdownList.h"

#include "app/AppInfo.h"
#include "app/AtomicFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <cerrno>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace kx;

namespace {

// Each test gets a fresh temporary folder whose application folder tree is made in SetUp, so the
// list files start out absent.
class DropdownList : public ::testing::Test
{
protected:
    QTemporaryDir dir;
    void SetUp() override { ASSERT_TRUE(AppFolder(dir.path()).ensureExists()); }

    QString titlesFile() const { return dir.path() + QStringLiteral("/Database/FilingRuleTitles.txt"); }

    // An unreadable file yields a marker no test expects, so a check against real bytes fails
    // instead of matching an empty file.
    QByteArray fileBytes() const
    {
        QFile f(titlesFile());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
    }
    // The ASSERT inside this void helper only returns from the helper, so a failed open is
    // reported but the calling test goes on.
    void setFileBytes(const QByteArray& bytes) const
    {
        QFile f(titlesFile());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    // Replaces the titles file with the given bytes and returns what a load into an empty box
    // produces.
    QStringList loaded(const QByteArray& bytes) const
    {
        setFileBytes(bytes);
        MemoryDropdownBox box;
        LoadDropdownList(box, AppFolder(dir.path()), FilingRuleTitlesList);
        return box.entries();
    }
};

QString chars(qsizetype n, char16_t c = u'a')
{
    return QString(n, QChar(c));
}

} // namespace

TEST_F(DropdownList, ReaderRules)
{
    // Each case is a file's raw bytes and the entries a load should produce. For example,
    // "17Accounts/Invoices04Home" reads a count of 17 and then "Accounts/Invoices", which has
    // 8+1+8 characters, and then a count of 4 and "Home". The two multi-byte cases show that the
    // count is in characters, not bytes.
    const struct
    {
        QByteArray file;
        QStringList expected;
    } cases[] = {
        { "17Accounts/Invoices04Home\r\n", { QStringLiteral("Accounts/Invoices"), QStringLiteral("Home") } },
        { "05AlphaX\r\n", { QStringLiteral("Alpha") } }, // one character left stops
        { "0003One", { QStringLiteral("One") } }, // 00 adds nothing, reading goes on
        { "xx03One", { QStringLiteral("One") } }, // no digit counts 0
        { "3xOne", { QStringLiteral("One") } }, // a single leading digit is the length
        { "-303One", { QStringLiteral("One") } }, // a minus sign is no digit: counts 0
        { "10Short", { QStringLiteral("Short") } }, // too long a length takes what remains
        { "03One99", { QStringLiteral("One") } }, // a length with nothing after it adds nothing
        { "04Home\r\n05Later\r\n", { QStringLiteral("Home") } }, // only the first line
        { "04Home\n05Later", { QStringLiteral("Home") } },
        { "\r\n", {} },
        { "", {} },
        { "\xef\xbb\xbf"
          "04Home\r\n",
            { QStringLiteral("Home") } },
        { "02\xc3\xbc\xe2\x82\xac"
          "01\xf0\x9f\x98\x80\r\n",
            { QString::fromUtf8("\xc3\xbc\xe2\x82\xac"), QString::fromUtf8("\xf0\x9f\x98\x80") } },
    };
    // The trace names the file's bytes, so a failing case can be told apart from the others in the
    // table.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file.toStdString());
        EXPECT_EQ(loaded(c.file), c.expected);
    }
}

// Two entries share one line without a separator, because each one's count says where it ends.
TEST_F(DropdownList, LoadAppendsAndLeavesTheTextAlone)
{
    setFileBytes("04Home05Sport\r\n");
    // The box starts with typed text and one entry, so the test can see that loaded entries go
    // after the existing ones and that the text is not touched.
    MemoryDropdownBox box(QStringLiteral("typed"), { QStringLiteral("Existing") });
    LoadDropdownList(box, AppFolder(dir.path()), FilingRuleTitlesList);
    EXPECT_EQ(box.entries(),
        (QStringList { QStringLiteral("Existing"), QStringLiteral("Home"), QStringLiteral("Sport") }));
    EXPECT_EQ(box.text(), QStringLiteral("typed"));
}

// The first load runs with no titles file at all, because SetUp makes only the folders.
TEST_F(DropdownList, MissingOrUnreadableFileLoadsNothing)
{
    MemoryDropdownBox box(QString(), { QStringLiteral("Kept") });
    LoadDropdownList(box, AppFolder(dir.path()), FilingRuleTitlesList);
    // Once a directory stands at the file's name, a load must still add nothing and must not fail.
    ASSERT_TRUE(QDir().mkdir(titlesFile())); // a directory in place of the file
    LoadDropdownList(box, AppFolder(dir.path()), FilingRuleTitlesList);
    EXPECT_EQ(box.entries(), QStringList { QStringLiteral("Kept") });

    // A FIFO is not waited on; a link to a list elsewhere is not followed.
    ASSERT_TRUE(QDir().rmdir(titlesFile()));
    // A FIFO with no writer would block an ordinary open, so returning here shows that the load
    // does not wait on it.
    ASSERT_EQ(::mkfifo(QFile::encodeName(titlesFile()).constData(), 0600), 0);
    LoadDropdownList(box, AppFolder(dir.path()), FilingRuleTitlesList);
    EXPECT_EQ(box.entries(), QStringList { QStringLiteral("Kept") });
    ASSERT_TRUE(QFile::remove(titlesFile()));
    const QString elsewhere = dir.path() + QStringLiteral("/elsewhere.txt");
    QFile other(elsewhere);
    ASSERT_TRUE(other.open(QIODevice::WriteOnly));
    other.write("05Other\r\n");
    other.close();
    // The link's target holds a valid entry, "05Other", so an unchanged box shows that the link
    // was not followed, not that the file failed to parse.
    ASSERT_TRUE(QFile::link(elsewhere, titlesFile()));
    LoadDropdownList(box, AppFolder(dir.path()), FilingRuleTitlesList);
    EXPECT_EQ(box.entries(), QStringList { QStringLiteral("Kept") });
}

TEST_F(DropdownList, StoreMovesTheTextToTheTopAndWritesTheLine)
{
    const QString c99 = chars(99);
    const QString c100 = chars(100, u'b');
    // The count written for this text is 99, which shows that it counts characters and not UTF-16
    // units.
    const QString astral = QString::fromUtf8("\xf0\x9f\x98\x80").repeated(99); // 99 characters, 198 units
    // Each case gives the box's text, its entries before the store, the entries after, and the
    // exact bytes written. Text already in the list moves to the top instead of appearing twice,
    // and the match is case-sensitive, so "b" and "B" are both kept. Empty text changes nothing,
    // and an empty list writes only CRLF. A 100-character entry stays in the box but is left out
    // of the file, because its count cannot fit in two digits.
    const struct
    {
        QString text;
        QStringList before;
        QStringList after;
        QByteArray file;
    } cases[] = {
        { QStringLiteral("Home"), { QStringLiteral("Accounts/Invoices") },
            { QStringLiteral("Home"), QStringLiteral("Accounts/Invoices") },
            "04Home17Accounts/Invoices\r\n" },
        { QStringLiteral("B"), { QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C") },
            { QStringLiteral("B"), QStringLiteral("A"), QStringLiteral("C") }, "01B01A01C\r\n" },
        { QStringLiteral("b"), { QStringLiteral("B") }, { QStringLiteral("b"), QStringLiteral("B") },
            "01b01B\r\n" },
        { QString(), { QStringLiteral("A"), QStringLiteral("B") },
            { QStringLiteral("A"), QStringLiteral("B") }, "01A01B\r\n" },
        { QString(), {}, {}, "\r\n" },
        { c100, { c99 }, { c100, c99 }, "99" + c99.toUtf8() + "\r\n" },
        { astral, {}, { astral }, "99" + astral.toUtf8() + "\r\n" },
        { QString::fromUtf8("Gr\xc3\xbc\xc3\x9f\x65"), {}, { QString::fromUtf8("Gr\xc3\xbc\xc3\x9f\x65") },
            "05Gr\xc3\xbc\xc3\x9f\x65\r\n" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file.left(40).toStdString());
        MemoryDropdownBox box(c.text, c.before);
        EXPECT_TRUE(StoreDropdownList(box, AppFolder(dir.path()), FilingRuleTitlesList));
        EXPECT_EQ(box.entries(), c.after);
        EXPECT_EQ(fileBytes(), c.file);

        // What was written reads back, less the entries too long to keep.
        MemoryDropdownBox reread;
        LoadDropdownList(reread, AppFolder(dir.path()), FilingRuleTitlesList);
        // The 100-character entry is the only one that cannot be written, so it is the only one
        // removed before comparing.
        QStringList kept = c.after;
        kept.removeAll(c100);
        EXPECT_EQ(reread.entries(), kept);
    }
}

// Unlike a store, removing the entry that matches the box's text does not move that text back into
// the list.
TEST_F(DropdownList, RemovalDoesNotPutTheTextBack)
{
    MemoryDropdownBox box(
        QStringLiteral("Home"), { QStringLiteral("Home"), QStringLiteral("Sport"), QStringLiteral("Work") });
    // FilingFoldersList writes to its own file, FilingFolders.txt, apart from the titles file.
    EXPECT_TRUE(RemoveDropdownEntry(box, 0, AppFolder(dir.path()), FilingFoldersList));
    EXPECT_EQ(box.entries(), (QStringList { QStringLiteral("Sport"), QStringLiteral("Work") }));
    QFile f(dir.path() + QStringLiteral("/Database/FilingFolders.txt"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("05Sport04Work\r\n"));
}

// Each failing write must return false and leave both the old contents and the folder's file list
// as they were.
TEST_F(DropdownList, AFileThatCannotBeWrittenKeepsItsContents)
{
    // The target path is a directory: nothing can replace it.
    ASSERT_TRUE(QDir().mkdir(titlesFile()));
    MemoryDropdownBox box(QStringLiteral("New"), { QStringLiteral("Old") });
    EXPECT_FALSE(StoreDropdownList(box, AppFolder(dir.path()), FilingRuleTitlesList));
    EXPECT_TRUE(QFileInfo(titlesFile()).isDir());
    ASSERT_TRUE(QDir().rmdir(titlesFile()));

    // The Database folder cannot exist: its path runs through a regular file.
    const AppFolder blockedApp(titlesFile());
    // blockedApp is rooted at the titles file, so its own Database folder would have to lie under
    // a regular file, and it cannot be made.
    setFileBytes("03Old\r\n");
    EXPECT_FALSE(WriteDropdownList(box, blockedApp, FilingRuleTitlesList));
    EXPECT_FALSE(RemoveDropdownEntry(box, 0, blockedApp, FilingRuleTitlesList));
    EXPECT_EQ(fileBytes(), QByteArray("03Old\r\n"));
    // Only the original file remains, so the failed writes left no other file behind in the
    // folder.
    EXPECT_EQ(QDir(dir.path() + QStringLiteral("/Database")).entryList(QDir::Files),
        QStringList { QStringLiteral("FilingRuleTitles.txt") });
}

TEST_F(DropdownList, AWriteThatDoesNotReachTheDiskLeavesTheFileAsItWas)
{
    // The faults strike at the first byte, after 4 bytes, and after 1<<20 bytes, and the last uses
    // EIO instead of ENOSPC.
    for (const WriteFault& fault : { WriteFault { 0, ENOSPC, false }, WriteFault { 4, ENOSPC, false },
             WriteFault { 1 << 20, EIO, true } }) {
        SCOPED_TRACE(fault.bytesBeforeFailure);
        setFileBytes("03Old\r\n");
        MemoryDropdownBox box(QStringLiteral("Brand new title"), { QStringLiteral("Old") });
        // The fault is cleared right after the store, so the next iteration's setFileBytes and the
        // file checks run without it.
        setWriteFault(fault);
        const bool stored = StoreDropdownList(box, AppFolder(dir.path()), FilingRuleTitlesList);
        setWriteFault(std::nullopt);
        EXPECT_FALSE(stored);
        EXPECT_EQ(fileBytes(), QByteArray("03Old\r\n"));
        EXPECT_EQ(QDir(dir.path() + QStringLiteral("/Database")).entryList(QDir::Files),
            QStringList { QStringLiteral("FilingRuleTitles.txt") });
    }
}
