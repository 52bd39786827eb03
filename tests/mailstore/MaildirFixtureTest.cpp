/*
 * Tests the MaildirFixture helper that the store tests build their mail trees with. addFolder
 * returns the directory it made for each folder layout. addMessage places a message file according
 * to its read state, flags, keywords and arrival time. render turns MessageFields into message
 * bytes. Each test makes its own fixture and checks paths under its root.
 */
#include "support/MaildirFixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

using kx::test::MaildirFixture;
using kx::test::MessageFields;

namespace {
QByteArray readAll(const QString& path)
{
    QFile f(path);
    // A file that cannot be opened reads as empty, so a missing file fails the comparison instead
    // of stopping the test.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}
} // namespace

TEST(MaildirFixture, WritesFoldersOfEachLayoutWhereTheStoreExpectsThem)
{
    MaildirFixture fx;
    ASSERT_TRUE(fx.isValid());
    EXPECT_EQ(
        fx.addFolder(QStringLiteral("Nest/Archive/2024")), fx.root() + QStringLiteral("/Nest/Archive/2024"));
    // Making Plus/INBOX as Maildir++ makes Plus itself the inbox maildir, and later folders under
    // Plus become dotted directories even without a layout argument: Plus/Archive/2024 goes to
    // Plus/.Archive.2024.
    fx.addFolder(QStringLiteral("Plus/INBOX"), MaildirFixture::Layout::MaildirPlusPlus);
    EXPECT_EQ(
        fx.addFolder(QStringLiteral("Plus/Archive/2024")), fx.root() + QStringLiteral("/Plus/.Archive.2024"));
    EXPECT_TRUE(QFileInfo(fx.root() + QStringLiteral("/Plus/cur")).isDir());
    EXPECT_TRUE(QFileInfo(fx.root() + QStringLiteral("/Plus/.Archive.2024/tmp")).isDir());
    EXPECT_TRUE(QFileInfo(fx.root() + QStringLiteral("/Nest/Archive/2024/new")).isDir());
    // Only the leaf of a nested path gets cur/, new/ and tmp/; Nest/Archive holds none.
    EXPECT_FALSE(QFileInfo(fx.root() + QStringLiteral("/Nest/Archive/cur")).exists());
    // With InboxWithNested, Fs is the inbox maildir itself, while subfolders nest as plain
    // directories such as Fs/Lists/Qt.
    fx.addFolder(QStringLiteral("Fs/INBOX"), MaildirFixture::Layout::InboxWithNested);
    EXPECT_EQ(fx.addFolder(QStringLiteral("Fs/Lists/Qt")), fx.root() + QStringLiteral("/Fs/Lists/Qt"));
    EXPECT_TRUE(QFileInfo(fx.root() + QStringLiteral("/Fs/new")).isDir());
    EXPECT_TRUE(QFileInfo(fx.root() + QStringLiteral("/Fs/Lists/Qt/cur")).isDir());
    EXPECT_FALSE(QFileInfo(fx.root() + QStringLiteral("/Fs/Lists/cur")).exists());
}

TEST(MaildirFixture, PlacesMessagesByReadStateFlagsKeywordsAndArrival)
{
    MaildirFixture fx;
    MessageFields fields;
    fields.flags = QStringLiteral("S");
    fields.keywords = { QStringLiteral("$Forwarded"), QStringLiteral("$Completed") };
    // 2025-06-01 at 08:00 UTC is 1748764800 seconds since the epoch.
    fields.received = QDateTime(QDate(2025, 6, 1), QTime(8, 0), Qt::UTC);
    const QString path = fx.addMessage(QStringLiteral("S/INBOX"), fields);
    EXPECT_TRUE(path.contains(QStringLiteral("/cur/1748764800.")));
    // Keywords become letters in order, $Forwarded as a and $Completed as b, placed after the
    // flags and numbered 0 and 1 in dovecot-keywords.
    EXPECT_TRUE(path.endsWith(QStringLiteral(":2,Sab")));
    EXPECT_EQ(QFileInfo(path).lastModified().toSecsSinceEpoch(), fields.received.toSecsSinceEpoch());
    EXPECT_EQ(readAll(fx.folderDir(QStringLiteral("S/INBOX")) + QStringLiteral("/dovecot-keywords")),
        QByteArray("0 $Forwarded\n1 $Completed\n"));

    MessageFields unread;
    // inNew puts the file in new/ under the given unique name as it stands, with no info suffix.
    unread.inNew = true;
    unread.uniqueName = QStringLiteral("1700000000.M1P1.host,U=7");
    const QString newPath = fx.addMessage(QStringLiteral("S/INBOX"), unread);
    EXPECT_EQ(newPath, fx.root() + QStringLiteral("/S/INBOX/new/1700000000.M1P1.host,U=7"));
}

TEST(MaildirFixture, RendersHeadersAndBodiesAsAsked)
{
    MessageFields fields;
    fields.encodeHeaders = true;
    // With encodeHeaders, a non-ASCII name becomes a base64 encoded word in utf-8; the address is
    // not set here, so it comes from MessageFields itself.
    fields.fromName = QStringLiteral("Jörg");
    fields.subject = QStringLiteral("Grüße");
    // A group entry is written verbatim, joined to the others with ", ".
    fields.cc = { QStringLiteral("c1@example.com"), QStringLiteral("Team: t1@example.com, t2@example.com;") };
    fields.bodyEncoding = MessageFields::Encoding::QuotedPrintable;
    // Quoted-printable writes the UTF-8 bytes of é as =C3=A9 and a literal = as =3D.
    fields.body = QStringLiteral("caf\u00e9 = fine\n");
    fields.attachments = 2;
    fields.headers = { { "X-Priority", "1" } };
    const QByteArray bytes = MaildirFixture::render(fields);
    EXPECT_TRUE(bytes.contains(
        "From: =?utf-8?B?" + QStringLiteral("Jörg").toUtf8().toBase64() + "?= <alice@example.com>"));
    EXPECT_TRUE(bytes.contains("Cc: c1@example.com, Team: t1@example.com, t2@example.com;\n"));
    EXPECT_TRUE(bytes.contains("caf=C3=A9 =3D fine"));
    EXPECT_TRUE(bytes.contains("X-Priority: 1\n"));
    EXPECT_EQ(bytes.count("Content-Disposition: attachment"), 2);
}
