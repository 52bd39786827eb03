#include "app/AtomicFile.h"
#include "app/Settings.h"
#include "app/SettingsKeys.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

namespace {

QByteArray readBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

void writeBytes(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

ino_t inodeOf(const QString& path)
{
    struct stat st
    {
    };
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_ino : 0;
}

class SettingsFile : public ::testing::Test
{
protected:
    QTemporaryDir dir;
    QString file() const { return dir.path() + QStringLiteral("/Kestrix.rst"); }
    QString read(const char* section, const char* key, const char* def = "<default>") const
    {
        return kx::ReadProfileValue(
            file(), QString::fromUtf8(section), QString::fromUtf8(key), QString::fromUtf8(def));
    }
};

} // namespace

TEST_F(SettingsFile, ReadsValuesByTheProfileRules)
{
    writeBytes(file(),
        "; kept comment\r\n"
        "[Other]\r\n"
        "InboxFolder=other section\r\n"
        "  [ main ]  \r\n"
        "  inboxfolder   =   Personal/Inbox   \r\n"
        "Quoted=\"  spaced out  \"\r\n"
        "HalfQuoted=\"open\r\n"
        "LoneQuote=\"\r\n"
        "Empty=\r\n"
        "NoEquals\r\n"
        "Unicode=Gr\xc3\xbc\xc3\x9f\x65/\xe2\x82\xac\r\n"
        "Twice=first\r\n"
        "Twice=second\r\n");

    struct Case
    {
        const char* section;
        const char* key;
        const char* expected;
    } cases[] = {
        { "Main", "InboxFolder", "Personal/Inbox" },
        { "MAIN", "INBOXFOLDER", "Personal/Inbox" },
        { "Other", "InboxFolder", "other section" },
        { "Main", "Quoted", "  spaced out  " },
        { "Main", "HalfQuoted", "\"open" },
        { "Main", "LoneQuote", "\"" },
        { "Main", "Empty", "" },
        { "Main", "NoEquals", "<default>" },
        { "Main", "Missing", "<default>" },
        { "Missing", "InboxFolder", "<default>" },
        { "Main", "Unicode", "Gr\xc3\xbc\xc3\x9f\x65/\xe2\x82\xac" },
        { "Main", "Twice", "first" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.section) + "/" + c.key);
        EXPECT_EQ(read(c.section, c.key), QString::fromUtf8(c.expected));
    }
}

TEST_F(SettingsFile, MissingOrUnreadableFileGivesTheDefault)
{
    EXPECT_EQ(read("Main", "ScreenLeft", "0"), QStringLiteral("0"));
    ASSERT_TRUE(QDir().mkdir(file())); // a directory where the file should be
    EXPECT_EQ(read("Main", "ScreenLeft", "7"), QStringLiteral("7"));
}

TEST_F(SettingsFile, LongValuesAreCutTo7999Characters)
{
    // A character outside the basic plane counts once and is never split.
    const QString astral = QString::fromUtf8("\xf0\x9f\x98\x80");
    const struct
    {
        QString stored;
        QString expected;
    } cases[] = {
        { QString(7999, u'x'), QString(7999, u'x') },
        { QString(8000, u'x'), QString(7999, u'x') },
        { QString(12000, u'y'), QString(7999, u'y') },
        { astral.repeated(8000), astral.repeated(7999) },
        { QString(7998, u'z') + astral + u'a', QString(7998, u'z') + astral },
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(kx::WriteProfileValue(file(), QStringLiteral("Main"), QStringLiteral("Long"), c.stored));
        EXPECT_EQ(read("Main", "Long"), c.expected);
    }
}

TEST_F(SettingsFile, FirstWriteCreatesTheFileAndReadsBack)
{
    kx::MainSettings settings { kx::AppFolder(dir.path()) };
    ASSERT_TRUE(settings.setValue(kx::keys::InboxFolder, QStringLiteral("Personal/Inbox")));
    EXPECT_EQ(readBytes(file()), QByteArray("[Main]\nInboxFolder=Personal/Inbox\n"));
    EXPECT_EQ(read("main", "inboxfolder"), QStringLiteral("Personal/Inbox"));
    EXPECT_EQ(settings.value(kx::keys::InboxFolder), QStringLiteral("Personal/Inbox"));
}

TEST_F(SettingsFile, WriteChangesOnlyItsOwnLine)
{
    const QByteArray before = "; comment\r\n"
                              "[Other]\r\n"
                              "ScreenLeft=5\r\n"
                              "\r\n"
                              "[main]\r\n"
                              "ScreenLeft = 100\r\n"
                              "  screentop=200\r\n"
                              "; trailing comment\r\n"
                              "\r\n"
                              "[Last]\r\n"
                              "X=1";
    struct Case
    {
        const char* section;
        const char* key;
        const char* value;
        QByteArray after;
    } cases[] = {
        // Existing key: its line changes, its own spelling kept.
        { "Main", "SCREENTOP", "300", QByteArray(before).replace("  screentop=200", "  screentop=300") },
        { "MAIN", "screenleft", "", QByteArray(before).replace("ScreenLeft = 100", "ScreenLeft =") },
        // New key: added at the end of its section, before the blank line.
        { "Main", "ScreenWidth", "9000",
            QByteArray(before).replace(
                "; trailing comment\r\n", "; trailing comment\r\nScreenWidth=9000\r\n") },
        // New key in the last section, whose last line has no line end.
        { "last", "Y", "2", before + "\r\nY=2\r\n" },
        // New section at the end.
        { "Main2", "K", "v", before + "\r\n[Main2]\r\nK=v\r\n" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.section) + "/" + c.key);
        writeBytes(file(), before);
        EXPECT_TRUE(kx::WriteProfileValue(
            file(), QString::fromUtf8(c.section), QString::fromUtf8(c.key), QString::fromUtf8(c.value)));
        EXPECT_EQ(readBytes(file()), c.after);
        EXPECT_EQ(read(c.section, c.key), QString::fromUtf8(c.value));
    }
}

TEST_F(SettingsFile, ValuesSurviveAWriteOfAnotherKey)
{
    const QString unicode = QString::fromUtf8("Archiv/Gr\xc3\xbc\xc3\x9f\x65 \xe6\x97\xa5\xe6\x9c\xac");
    ASSERT_TRUE(
        kx::WriteProfileValue(file(), QStringLiteral("Main"), QStringLiteral("InboxFolder"), unicode));
    ASSERT_TRUE(kx::WriteProfileValue(file(), QStringLiteral("Main"), QStringLiteral("Interval"), QString()));
    ASSERT_TRUE(kx::WriteProfileValue(
        file(), QStringLiteral("Main"), QStringLiteral("IntervalOption"), QStringLiteral("9")));
    ASSERT_TRUE(
        kx::WriteProfileValue(file(), QStringLiteral("Main"), QStringLiteral("InboxFolder"), unicode + u'2'));
    EXPECT_EQ(read("Main", "InboxFolder"), unicode + u'2');
    EXPECT_EQ(read("Main", "Interval"), QString());
    EXPECT_EQ(read("Main", "IntervalOption"), QStringLiteral("9"));
}

TEST_F(SettingsFile, FailedWriteLeavesTheFileWhole)
{
    const QByteArray before = "[Main]\nA=1\n";
    writeBytes(file(), before);

    // Values that would change the shape of the file are refused.
    EXPECT_FALSE(kx::WriteProfileValue(
        file(), QStringLiteral("Main"), QStringLiteral("A"), QStringLiteral("x\n[Other]\nB=2")));
    EXPECT_FALSE(
        kx::WriteProfileValue(file(), QStringLiteral("Main"), QStringLiteral("A=B"), QStringLiteral("x")));
    EXPECT_FALSE(
        kx::WriteProfileValue(file(), QStringLiteral("Ma]in"), QStringLiteral("A"), QStringLiteral("x")));
    EXPECT_FALSE(kx::WriteProfileValue(file(), QStringLiteral("Main"), QString(), QStringLiteral("x")));
    EXPECT_EQ(readBytes(file()), before);

    // A folder that cannot hold files: its path runs through a regular file.
    const QString blocked = file() + QStringLiteral("/Kestrix.rst");
    EXPECT_FALSE(
        kx::WriteProfileValue(blocked, QStringLiteral("Main"), QStringLiteral("A"), QStringLiteral("2")));
    kx::MainSettings unwritable { kx::AppFolder(file()) };
    EXPECT_FALSE(unwritable.setValue(kx::keys::InboxFolder, QStringLiteral("2")));
    EXPECT_EQ(unwritable.writeFailure(),
        QStringLiteral("Kestrix could not write %1 (%2): the change is not kept.")
            .arg(blocked, QString::fromLocal8Bit(std::strerror(ENOTDIR))));
    EXPECT_EQ(readBytes(file()), before);

    // A settings path that is a directory is neither read nor replaced.
    const QString asDir = dir.path() + QStringLiteral("/Dir.rst");
    ASSERT_TRUE(QDir().mkdir(asDir));
    EXPECT_FALSE(
        kx::WriteProfileValue(asDir, QStringLiteral("Main"), QStringLiteral("A"), QStringLiteral("2")));
    EXPECT_TRUE(QFileInfo(asDir).isDir());
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList { QStringLiteral("Kestrix.rst") });
}

TEST_F(SettingsFile, LinesInAnotherEncodingStayByteForByte)
{
    // Lines saved in Latin-1 (an invalid UTF-8 byte in a value, in a comment, in another key's
    // name) and a value with a lone continuation byte: no write may touch them.
    const QByteArray before = "; Sicherung f\xfcr B\xfcro\r\n"
                              "[Main]\r\n"
                              "InboxFolder=Store/B\xfcro\r\n"
                              "Gr\xf6\xdf\x65=1\r\n"
                              "Interval=45\r\n"
                              "Odd=\x80\xbf tail\r\n";
    struct Case
    {
        const char* key;
        QString value;
        QByteArray after;
    } cases[] = {
        { "Interval", QStringLiteral("2.5"), QByteArray(before).replace("Interval=45", "Interval=2.5") },
        { "SentItemsFolder", QString::fromUtf8("Store/Gesendet \xc3\xbc"),
            before + "SentItemsFolder=Store/Gesendet \xc3\xbc\r\n" },
        // The key's own line is written anew; the name part of it stays as it stood.
        { "InboxFolder", QString::fromUtf8("Store/B\xc3\xbcro"),
            QByteArray(before).replace("InboxFolder=Store/B\xfcro", "InboxFolder=Store/B\xc3\xbcro") },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        writeBytes(file(), before);
        EXPECT_TRUE(kx::WriteProfileValue(file(), QStringLiteral("Main"), QString::fromUtf8(c.key), c.value));
        EXPECT_EQ(readBytes(file()), c.after);
        EXPECT_EQ(read("Main", c.key), c.value);
    }
}

TEST_F(SettingsFile, OnlySpacesAndTabsAreBlanksAroundNamesAndValues)
{
    const QString ideographic = QString(QChar(0x3000));
    const QString noBreak = QString(QChar(0x00A0));
    const struct
    {
        QString key;
        QString value;
    } cases[] = {
        { QStringLiteral("InboxFolder"), QStringLiteral("Store/Archive") + ideographic },
        { QStringLiteral("SentItemsFolder"), noBreak + QStringLiteral("Store/Sent") + noBreak },
        { QStringLiteral("Folder") + ideographic, QStringLiteral("wide name") },
        { noBreak + QStringLiteral("Folder"), QStringLiteral("no-break name") },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key.toStdString());
        ASSERT_TRUE(kx::WriteProfileValue(file(), QStringLiteral("Main"), c.key, c.value));
        EXPECT_EQ(kx::ReadProfileValue(file(), QStringLiteral("Main"), c.key, QStringLiteral("<default>")),
            c.value);
    }
    // The names with those spaces are names of their own, and the plain name is still another.
    EXPECT_EQ(read("Main", "Folder"), QStringLiteral("<default>"));

    // Spaces and tabs around a name or a value are no part of it.
    writeBytes(file(), "\t[ Main\t]\n \tInboxFolder \t=\t Store/Inbox \t\n");
    EXPECT_EQ(read("Main", "InboxFolder"), QStringLiteral("Store/Inbox"));
    EXPECT_EQ(kx::ReadProfileValue(file(), QStringLiteral("\tMain "), QStringLiteral(" InboxFolder\t"), {}),
        QStringLiteral("Store/Inbox"));
}

// A write that does not reach the disk never replaces the settings file: not a write refused
// part-way (a full disk), nor one whose flush fails, nor one the kernel cuts short.
TEST_F(SettingsFile, WritingBackTheStoredValueLeavesTheFileAlone)
{
    // Filing writes the Inbox path back on every pass; on a full disk that must neither fail nor
    // replace the file.
    const QByteArray before = "[Main]\r\nInboxFolder=Home/INBOX\r\n";
    writeBytes(file(), before);
    const ino_t inode = inodeOf(file());
    kx::setWriteFault(kx::WriteFault { 0, ENOSPC, false });
    const bool same = kx::WriteProfileValue(
        file(), QStringLiteral("main"), QStringLiteral("inboxfolder"), QStringLiteral("Home/INBOX"));
    const bool changed = kx::WriteProfileValue(
        file(), QStringLiteral("Main"), QStringLiteral("InboxFolder"), QStringLiteral("Home/Other"));
    kx::setWriteFault(std::nullopt);
    EXPECT_TRUE(same);
    EXPECT_FALSE(changed);
    EXPECT_EQ(readBytes(file()), before);
    EXPECT_EQ(inodeOf(file()), inode);
}

TEST_F(SettingsFile, AWriteThatDoesNotReachTheDiskLeavesTheFileAsItWas)
{
    const QByteArray before = "[Main]\r\nInboxFolder=Home/INBOX\r\n";
    struct Case
    {
        const char* what;
        kx::WriteFault fault;
    };
    const Case cases[] = {
        { "full disk at once", { 0, ENOSPC, false } },
        { "full disk part-way", { 10, ENOSPC, false } },
        { "quota at the flush", { 1 << 20, EDQUOT, true } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        writeBytes(file(), before);
        kx::setWriteFault(c.fault);
        const bool written = kx::WriteProfileValue(
            file(), QStringLiteral("Main"), QStringLiteral("SentItemsFolder"), QStringLiteral("Home/Sent"));
        kx::setWriteFault(std::nullopt);
        EXPECT_FALSE(written);
        EXPECT_EQ(readBytes(file()), before);
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList { QStringLiteral("Kestrix.rst") });
    }

    // The kernel's own refusal: a file size limit fails the write (EFBIG) once the buffer is
    // flushed.
    writeBytes(file(), before);
    struct sigaction ignore
    {
    };
    struct sigaction old
    {
    };
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGXFSZ, &ignore, &old);
    struct rlimit limit
    {
    };
    ::getrlimit(RLIMIT_FSIZE, &limit);
    const struct rlimit small
    {
        16, limit.rlim_max
    };
    ::setrlimit(RLIMIT_FSIZE, &small);
    const bool written = kx::WriteProfileValue(
        file(), QStringLiteral("Main"), QStringLiteral("SentItemsFolder"), QStringLiteral("Home/Sent"));
    ::setrlimit(RLIMIT_FSIZE, &limit);
    ::sigaction(SIGXFSZ, &old, nullptr);
    EXPECT_FALSE(written);
    EXPECT_EQ(readBytes(file()), before);

    // Once the disk takes it again, the write goes through and keeps the file's permissions.
    ASSERT_TRUE(QFile::setPermissions(file(), QFile::ReadOwner | QFile::WriteOwner));
    EXPECT_TRUE(kx::WriteProfileValue(
        file(), QStringLiteral("Main"), QStringLiteral("SentItemsFolder"), QStringLiteral("Home/Sent")));
    EXPECT_EQ(read("Main", "SentItemsFolder"), QStringLiteral("Home/Sent"));
    EXPECT_EQ(QFile::permissions(file()),
        QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser);
}

// A link or a FIFO at the settings file's name: neither is read (the FIFO is never waited on) nor
// written through; the values are the defaults and a write is refused.
TEST_F(SettingsFile, ALinkOrAFifoIsNeitherFollowedNorWaitedOn)
{
    const QString elsewhere = dir.path() + QStringLiteral("/elsewhere.rst");
    const QByteArray kept = "[Main]\nScreenLeft=5\n";
    writeBytes(elsewhere, kept);
    for (const bool fifo : { false, true }) {
        SCOPED_TRACE(fifo ? "a FIFO" : "a link");
        QFile::remove(file());
        const QByteArray name = QFile::encodeName(file());
        ASSERT_EQ(fifo ? ::mkfifo(name.constData(), 0600)
                       : ::symlink(QFile::encodeName(elsewhere).constData(), name.constData()),
            0);
        EXPECT_EQ(read("Main", "ScreenLeft", "0"), QStringLiteral("0"));
        EXPECT_FALSE(kx::WriteProfileValue(
            file(), QStringLiteral("Main"), QStringLiteral("ScreenLeft"), QStringLiteral("9")));
        EXPECT_EQ(readBytes(elsewhere), kept);
    }
}
