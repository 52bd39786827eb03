// Every property of a message, read from real Maildir files through the store.
#include "mailstore/MaildirMessage.h"
#include "mailstore/MaildirStore.h"
#include "support/MaildirFixture.h"

#include <QDir>
#include <QFile>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace kx::mail;
using kx::test::BrokenMessage;
using kx::test::MaildirFixture;
using kx::test::MessageFields;

namespace {

// Every OneMessage writes into this folder, and load() reaches it again by walking FolderByName
// through "Home" and then "INBOX".
const QString Inbox = QStringLiteral("Home/INBOX");

// Writes one message into Home/INBOX and returns it as the store serves it.
struct OneMessage
{
    // Declared first, so it is built before path and item and destroyed after them; the item goes
    // away while the Maildir tree it was read from still exists.
    MaildirFixture fx;
    // Path of the message file as the fixture wrote it; tests use it to rewrite, re-stamp or
    // remove the file behind the item.
    QString path;
    // The store that served this item is a local in load() and is destroyed when load() returns.
    // The tests go on calling the item's properties after that.
    ItemPtr item;

    // The comma operator runs left to right, so the file is on disk before load() opens a store
    // that lists the folder.
    explicit OneMessage(const MessageFields& fields) { path = fx.addMessage(Inbox, fields), item = load(); }
    // Takes the message bytes as given, so tests can hand-build MIME structure or malformed
    // headers that the field renderer would not produce.
    explicit OneMessage(const QByteArray& raw) { path = fx.addRawMessage(Inbox, raw), item = load(); }

    // Opens a new store on each call. Calling it again after the file was changed, as the time
    // test does after resetting the modification time, gives an item that reads the file afresh.
    ItemPtr load()
    {
        MaildirStore store(fx.root());
        FolderPtr inbox = store.createNamespace()
                              ->FolderByName(QStringLiteral("Home"))
                              ->FolderByName(QStringLiteral("INBOX"));
        // EXPECT rather than ASSERT because gtest's fatal assertions can only be used in functions
        // returning void; a wrong count is recorded and the first item is still returned.
        EXPECT_EQ(inbox->ItemCount(), 1);
        // Items are numbered from 1, so this is the folder's only message.
        return inbox->ItemAt(1);
    }
};

// Renders each recipient as "name [address]" so name and address are checked in one list
// comparison; a bare address "a@x" with itself as name gives "a@x [a@x]".
QStringList describe(const QList<Recipient>& recipients)
{
    QStringList out;
    for (const Recipient& r : recipients)
        out.append(r.name + QStringLiteral(" [") + r.address + QStringLiteral("]"));
    return out;
}

} // namespace

TEST(MaildirProperties, HeaderTextsAreDecodedAndUnfolded)
{
    MessageFields fields;
    fields.encodeHeaders = true;
    fields.fromName = QStringLiteral("Jörg Müller");
    fields.fromAddress = QStringLiteral("joerg@example.de");
    fields.subject = QStringLiteral("Grüße aus Köln");
    // The quoted display name holds a comma, yet it must stay one recipient named "Doe, Jane"
    // rather than be split at the comma.
    fields.to = { QStringLiteral("\"Doe, Jane\" <jane@example.com>"), QStringLiteral("plain@example.com") };
    // The second entry uses group syntax ("Team: ...;"): CC() returns it as written, while
    // Recipients() flattens it into its two members and drops the group name.
    fields.cc = { QStringLiteral("=?iso-8859-1?Q?Ren=E9?= <rene@example.fr>"),
        QStringLiteral("Team: t1@example.com, Tina <t2@example.com>;") };
    fields.bcc = { QStringLiteral("Hidden <hidden@example.com>") };
    OneMessage m(fields);
    Item& item = *m.item;
    EXPECT_EQ(item.Subject(), QStringLiteral("Grüße aus Köln"));
    EXPECT_EQ(item.SenderEmailAddress(), QStringLiteral("joerg@example.de"));
    EXPECT_EQ(item.SenderEntryName(), QStringLiteral("Jörg Müller"));
    EXPECT_EQ(item.SenderName(), QStringLiteral("Jörg Müller"));
    EXPECT_EQ(
        item.CC(), QStringLiteral("René <rene@example.fr>, Team: t1@example.com, Tina <t2@example.com>;"));
    EXPECT_EQ(item.BCC(), QStringLiteral("Hidden <hidden@example.com>"));
    // To, then Cc, then Bcc; groups flattened; a bare address is its own name.
    EXPECT_EQ(describe(item.Recipients()),
        (QStringList { QStringLiteral("Doe, Jane [jane@example.com]"),
            QStringLiteral("plain@example.com [plain@example.com]"), QStringLiteral("René [rene@example.fr]"),
            QStringLiteral("t1@example.com [t1@example.com]"), QStringLiteral("Tina [t2@example.com]"),
            QStringLiteral("Hidden [hidden@example.com]") }));

    // Folded values: the line breaks go, the folding whitespace stays.
    OneMessage folded(
        QByteArray("From: Bare@example.com\nSubject: first part\n\tsecond =?utf-8?Q?t=C3=A9il?=\n"
                   "Cc: one@example.com,\n two@example.com\n\nbody\n"));
    // The raw Subject is "first part\n\tsecond =?utf-8?Q?t=C3=A9il?=": unfolding drops only the
    // newline, so the tab stays between "part" and "second", and the encoded word decodes to
    // "téil".
    EXPECT_EQ(folded.item->Subject(), QStringLiteral("first part\tsecond téil"));
    EXPECT_EQ(folded.item->CC(), QStringLiteral("one@example.com, two@example.com"));
    EXPECT_EQ(folded.item->SenderEmailAddress(), QStringLiteral("Bare@example.com"));
    // With no display name, SenderName falls back to the address itself.
    EXPECT_EQ(folded.item->SenderName(), QStringLiteral("Bare@example.com"));
    EXPECT_EQ(folded.item->BCC(), QString());

    // Raw 8-bit header text: UTF-8 when valid, else windows-1252.
    OneMessage raw(QByteArray(
        "From: \"Ren\xe9 \x80\" <r@example.com>\nSubject: caf\xc3\xa9 \x93ok\x94\nTo: x@example.com\n\nb\n"));
    // "Ren\xe9 \x80" is not valid UTF-8, so the value is read as windows-1252, where 0xE9 is é and
    // 0x80 is the euro sign.
    EXPECT_EQ(raw.item->SenderName(), QStringLiteral("Ren\u00e9 \u20ac"));
    // Only the first four characters are checked: the valid UTF-8 pair after "caf" must read as é
    // even though later bytes of the same value are not valid UTF-8, and what those bytes become
    // is not pinned here.
    EXPECT_EQ(raw.item->Subject().left(4), QStringLiteral("caf\u00e9"));
}

// Each text getter returns an empty string for a missing header instead of throwing; with the date
// left invalid, SentOn stays invalid and takes no fallback time.
TEST(MaildirProperties, MissingTextsReadAsEmpty)
{
    MessageFields fields;
    fields.noFrom = true;
    fields.to.clear();
    fields.subject.clear();
    fields.date = QDateTime();
    OneMessage m(fields);
    EXPECT_EQ(m.item->SenderEmailAddress(), QString());
    EXPECT_EQ(m.item->SenderName(), QString());
    EXPECT_EQ(m.item->SenderEntryName(), QString());
    EXPECT_TRUE(m.item->Recipients().isEmpty());
    EXPECT_EQ(m.item->Subject(), QString());
    EXPECT_FALSE(m.item->SentOn().isValid());
}

TEST(MaildirProperties, ReadStateAndFlagStatusComeFromTheName)
{
    // NewBare is a file in new/ with no info suffix; NewWithInfo is a file in new/ that another
    // client gave a ":2,flags" suffix without moving it to cur/.
    enum Place { Cur, NewBare, NewWithInfo };
    struct Case
    {
        Place place;
        QString flags;
        QStringList keywords;
        bool unread;
        int flag;
    };
    // The rows pin the rules: unread means no S, whether the file is in new/ or cur/; F gives
    // FlagMarked even alongside $Completed; $Completed without F gives FlagComplete; $Forwarded
    // alone and R change neither.
    const QList<Case> cases {
        { NewBare, {}, {}, true, FlagNone },
        { Cur, {}, {}, true, FlagNone },
        { Cur, QStringLiteral("S"), {}, false, FlagNone },
        { Cur, QStringLiteral("FS"), {}, false, FlagMarked },
        { Cur, QStringLiteral("F"), { QStringLiteral("$Completed") }, true, FlagMarked },
        { Cur, QStringLiteral("S"), { QStringLiteral("$Forwarded"), QStringLiteral("$Completed") }, false,
            FlagComplete },
        { Cur, QStringLiteral("S"), { QStringLiteral("$Forwarded") }, false, FlagNone },
        { Cur, QStringLiteral("RS"), {}, false, FlagNone },
        // Read, flagged and seen by another client while the file stayed in new/.
        { NewWithInfo, QStringLiteral("S"), {}, false, FlagNone },
        { NewWithInfo, QStringLiteral("FS"), {}, false, FlagMarked },
        { NewWithInfo, QStringLiteral("S"), { QStringLiteral("$Completed") }, false, FlagComplete },
        { NewWithInfo, {}, {}, true, FlagNone },
    };
    for (const Case& c : cases) {
        MessageFields fields;
        // Both new/ places set inNew; only NewWithInfo also asks for the info suffix.
        fields.inNew = c.place != Cur;
        fields.infoInNew = c.place == NewWithInfo;
        fields.flags = c.flags;
        fields.keywords = c.keywords;
        OneMessage m(fields);
        SCOPED_TRACE(m.path.toStdString());
        EXPECT_EQ(m.item->UnRead(), c.unread);
        EXPECT_EQ(m.item->FlagStatus(), c.flag);
    }
}

TEST(MaildirProperties, ImportanceFollowsTheHeaderChain)
{
    using Headers = QList<QPair<QByteArray, QByteArray>>;
    // The first header present decides, even when it says normal: Importance normal beats
    // X-Priority 1, Priority non-urgent beats X-Priority 1, and X-Priority 5 beats
    // X-MSMail-Priority High. Text after the X-Priority digit is ignored; 1 and 2 are high, 3
    // normal, 4 and 5 low.
    const QList<QPair<Headers, int>> cases {
        { {}, ImportanceNormal },
        { { { "Importance", "High" } }, ImportanceHigh },
        { { { "Importance", "low" } }, ImportanceLow },
        { { { "Importance", "normal" }, { "X-Priority", "1" } },
            ImportanceNormal }, // the first present decides
        { { { "Priority", "urgent" } }, ImportanceHigh },
        { { { "Priority", "non-urgent" }, { "X-Priority", "1" } }, ImportanceLow },
        { { { "X-Priority", "1 (Highest)" } }, ImportanceHigh },
        { { { "X-Priority", "2" } }, ImportanceHigh },
        { { { "X-Priority", "3" } }, ImportanceNormal },
        { { { "X-Priority", "4" } }, ImportanceLow },
        { { { "X-Priority", "5 (Lowest)" }, { "X-MSMail-Priority", "High" } }, ImportanceLow },
        { { { "X-MSMail-Priority", "High" } }, ImportanceHigh },
        { { { "X-MSMail-Priority", "Low" } }, ImportanceLow },
    };
    for (const auto& [headers, expected] : cases) {
        MessageFields fields;
        fields.headers = headers;
        OneMessage m(fields);
        // Labels each row by its first header name only, or "none" for the row with no headers.
        SCOPED_TRACE(headers.isEmpty() ? std::string("none") : headers.first().first.toStdString());
        EXPECT_EQ(m.item->Importance(), expected);
    }
}

TEST(MaildirProperties, TimesComeFromTheFileTheHeadersAndTheName)
{
    MessageFields fields;
    // Dated 23:15 at UTC-5, which is already 1 March in UTC; comparing epoch seconds makes the
    // check independent of the offset.
    fields.date = QDateTime(QDate(2024, 2, 29), QTime(23, 15), Qt::OffsetFromUTC, -5 * 3600);
    fields.received = QDateTime(QDate(2024, 3, 2), QTime(8, 0), Qt::UTC);
    OneMessage m(fields);
    EXPECT_EQ(m.item->SentOn().toSecsSinceEpoch(), fields.date.toSecsSinceEpoch());
    EXPECT_EQ(m.item->ReceivedTime().toSecsSinceEpoch(), fields.received.toSecsSinceEpoch());

    // With no usable modification time, the top Received date, then the time in the name.
    MessageFields old;
    old.received = QDateTime(QDate(2023, 5, 6), QTime(7, 8, 9), Qt::UTC);
    OneMessage zero(old);
    // Two zero timespecs set both access and modification time to the epoch, which the store must
    // treat as no usable modification time.
    struct timespec epoch[2] = { { 0, 0 }, { 0, 0 } };
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(zero.path).constData(), epoch, 0), 0);
    // A fresh load() is needed: the item built in the constructor was read before the time was
    // reset, so the store now has to fall back to the Received date.
    EXPECT_EQ(zero.load()->ReceivedTime().toSecsSinceEpoch(), old.received.toSecsSinceEpoch());

    // With no Received header and the epoch time again, the only remaining source is the name,
    // whose leading number 1600000000 is expected back as the received time.
    old.noReceivedHeader = true;
    old.uniqueName = QStringLiteral("1600000000.M1P1.host");
    OneMessage byName(old);
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(byName.path).constData(), epoch, 0), 0);
    EXPECT_EQ(byName.load()->ReceivedTime().toSecsSinceEpoch(), 1600000000);
}

TEST(MaildirProperties, BodyIsTheDecodedPlainText)
{
    using Enc = MessageFields::Encoding;
    struct Case
    {
        const char* what;
        QString body;
        QString html;
        QByteArray bodyBytes;
        QByteArray charset;
        Enc encoding;
        QString expected;
    };
    // Holds characters needing two and three bytes in UTF-8, so each transfer encoding must
    // round-trip multi-byte text.
    const QString text = QStringLiteral("Grüße, €5 = fine\nsecond line\n");
    // Rows with bodyBytes feed raw bytes: 0x93/0x94 read as curly quotes and 0x80 as the euro
    // sign, as in windows-1252; valid UTF-8 wins over a us-ascii label; an unknown charset still
    // turns 0xE9 into é. The html-only row drops head, style and script, turns a paragraph end
    // into a blank line, br into a newline, and decodes entities, &nbsp; becoming a plain space.
    const QList<Case> cases {
        { "utf-8 8bit", text, {}, {}, "utf-8", Enc::EightBit, text },
        { "quoted-printable", text, {}, {}, "utf-8", Enc::QuotedPrintable, text },
        { "base64", text, {}, {}, "utf-8", Enc::Base64, text },
        { "declared latin-1", QStringLiteral("café\n"), {}, {}, "iso-8859-1", Enc::QuotedPrintable,
            QStringLiteral("café\n") },
        { "undeclared 8-bit cp1252", {}, {}, QByteArray("\x93quoted\x94 caf\xe9 \x80"), "", Enc::EightBit,
            QStringLiteral("\u201cquoted\u201d caf\u00e9 \u20ac") },
        { "undeclared 8-bit utf-8", {}, {}, text.toUtf8(), "", Enc::EightBit, text },
        { "ascii declared, utf-8 sent", {}, {}, QByteArray("caf\xc3\xa9"), "us-ascii", Enc::EightBit,
            QStringLiteral("café") },
        { "unknown charset", {}, {}, QByteArray("caf\xe9"), "x-unknown-set", Enc::EightBit,
            QStringLiteral("café") },
        { "plain preferred to html", QStringLiteral("the plain one"), QStringLiteral("<p>the html one</p>"),
            {}, "utf-8", Enc::EightBit, QStringLiteral("the plain one") },
        { "html only", {},
            QStringLiteral(
                "<html><head><title>T</title><style>p{}</style></head><body><p>Hello&nbsp;<b>World</b></p>"
                "<p>Line&amp;two<br>three &#8364; &lt;x&gt;</p><script>var x;</script></body></html>"),
            {}, "utf-8", Enc::QuotedPrintable, QStringLiteral("Hello World\n\nLine&two\nthree \u20ac <x>") },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MessageFields fields;
        fields.body = c.body;
        fields.html = c.html;
        fields.bodyBytes = c.bodyBytes;
        fields.charset = c.charset;
        fields.bodyEncoding = c.encoding;
        OneMessage m(fields);
        EXPECT_EQ(m.item->Body(), c.expected);
        // None of these bodies, not even the html alternative, counts as an attachment.
        EXPECT_EQ(m.item->AttachmentCount(), 0);
    }
}

TEST(MaildirProperties, AttachmentsAreThePartsWithAttachmentDispositionOrAFileName)
{
    MessageFields fields;
    // Three attachments beside plain and html alternatives: Body() still returns the plain part.
    fields.attachments = 3;
    fields.body = QStringLiteral("see the files\n");
    fields.html = QStringLiteral("<p>see the files</p>");
    OneMessage m(fields);
    EXPECT_EQ(m.item->AttachmentCount(), 3);
    EXPECT_EQ(m.item->Body(), QStringLiteral("see the files\n"));

    // An inline picture with a file name counts; a text part marked as an attachment is not
    // the body; an attached message counts once, whatever it holds.
    const QByteArray raw
        = "From: a@example.com\nSubject: mixed\nMIME-Version: 1.0\n"
          "Content-Type: multipart/mixed; boundary=outer\n\n"
          "--outer\nContent-Type: text/plain; name=notes.txt\nContent-Disposition: attachment\n\nnot the "
          "body\n"
          "--outer\nContent-Type: multipart/related; boundary=inner\n\n"
          "--inner\nContent-Type: text/plain\n\nthe body\n"
          "--inner\nContent-Type: image/png; name=logo.png\nContent-Disposition: inline\n"
          "Content-Transfer-Encoding: base64\n\niVBORw0KGgo=\n"
          "--inner--\n"
          "--outer\nContent-Type: message/rfc822\nContent-Disposition: attachment; filename=fwd.eml\n\n"
          "From: b@example.com\nSubject: inner\nContent-Type: multipart/mixed; boundary=x\n\n"
          "--x\nContent-Type: text/plain\n\ninner text\n--x\nContent-Type: application/pdf; "
          "name=a.pdf\n\nPDF\n--x--\n"
          "--outer--\n";
    // Counts 3: notes.txt by its attachment disposition, logo.png as an inline part with a name,
    // and fwd.eml once, with the pdf inside it not counted. Body is "the body" without its
    // newline, since MIME gives the line break before a boundary to the boundary.
    OneMessage mixed(raw);
    EXPECT_EQ(mixed.item->Body(), QStringLiteral("the body"));
    EXPECT_EQ(mixed.item->AttachmentCount(), 3);
}

// A message is parsed up to a bound of part lines: a message of tiny parts would otherwise cost
// tens of times its size. Up to the bound the count is exact; past it the parts are neither
// parsed nor counted, the count is what came before, and the message says so.
TEST(MaildirProperties, PartsPastTheBoundAreNeitherParsedNorCounted)
{
    using kx::mail::detail::MessagePartLimit;
    // The head already holds one part line, the body part's "--b".
    const QByteArray head = "From: a@example.com\nSubject: parts\nMIME-Version: 1.0\n"
                            "Content-Type: multipart/mixed; boundary=b\n\n"
                            "--b\nContent-Type: text/plain\n\nthe body\n";
    const QByteArray attachment = "--b\nContent-Type: application/octet-stream\nContent-Disposition: "
                                  "attachment; filename=a.bin\n\nx\n";
    const QByteArray inlineText = "--b\nContent-Type: text/plain\n\nmore text\n";
    struct Case
    {
        const char* what;
        QByteArray message;
        qint32 attachments;
        bool allCounted;
        QString body;
    };
    // Calling the bound N: the first row has N part lines in all (body, N-2 attachments, close),
    // so its count is exact. In the second, the body and N-1 attachments use up the bound, so N-1
    // are counted. In the third, the body and N text parts pass the bound before any attachment,
    // giving 0. In the last, the body keeps "first" and N dashed lines; the next dashed line and
    // "last" are dropped.
    const Case cases[] = {
        // The body part, the attachments and the closing line: all within the bound.
        { "attachments up to the bound", head + attachment.repeated(MessagePartLimit - 2) + "--b--\n",
            MessagePartLimit - 2, true, QStringLiteral("the body") },
        { "attachments past the bound",
            head + attachment.repeated(qsizetype(3) * MessagePartLimit) + "--b--\n", MessagePartLimit - 1,
            false, QStringLiteral("the body") },
        { "attachments after the bound",
            head + inlineText.repeated(MessagePartLimit) + attachment.repeated(3), 0, false,
            QStringLiteral("the body") },
        // Lines that begin like a part's in a plain text end the text at the bound all the same.
        { "dashed lines of a text",
            "Subject: dashes\n\nfirst\n" + QByteArray("--\n").repeated(MessagePartLimit + 1) + "last\n", 0,
            false, QStringLiteral("first\n") + QString(QStringLiteral("--\n")).repeated(MessagePartLimit) },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        OneMessage m(c.message);
        EXPECT_EQ(m.item->AttachmentCount(), c.attachments);
        // False whenever the bound was reached, even in a plain text with no parts at all.
        EXPECT_EQ(m.item->attachmentsAllCounted(), c.allCounted);
        EXPECT_EQ(m.item->Body(), c.body);
    }
}

TEST(MaildirProperties, HeadersAndBodyAreReadOnceAndFlagsReadNoFile)
{
    MessageFields fields;
    fields.subject = QStringLiteral("original");
    fields.flags = QStringLiteral("FS");
    fields.attachments = 1;
    OneMessage m(fields);
    ASSERT_EQ(m.item->Subject(), QStringLiteral("original"));

    // Headers are not read again; the body is read once, and then serves every property.
    MessageFields changed = fields;
    changed.subject = QStringLiteral("changed");
    changed.body = QStringLiteral("changed body\n");
    {
        // Rewrites the same path, so the item still finds its file but now sees the new bytes.
        QFile f(m.path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(MaildirFixture::render(changed));
    }
    // Still "original": the headers were read and kept by the earlier Subject() call, and the
    // rewritten file is not consulted for them.
    EXPECT_EQ(m.item->Subject(), QStringLiteral("original"));
    // The body was never asked for before, so its first read picks up the rewritten content.
    EXPECT_EQ(m.item->Body(), QStringLiteral("changed body\n"));
    const QDateTime received = m.item->ReceivedTime();
    // With the file gone, every property already read is served from what the item holds,
    // including the attachment count that came with the body.
    ASSERT_TRUE(QFile::remove(m.path));
    EXPECT_EQ(m.item->Body(), QStringLiteral("changed body\n"));
    EXPECT_EQ(m.item->AttachmentCount(), 1);
    EXPECT_EQ(m.item->Subject(), QStringLiteral("original"));
    EXPECT_EQ(m.item->ReceivedTime(), received);

    // Read state and flag status come from the name alone.
    const ItemPtr fresh = m.fx.addMessage(Inbox, fields).isEmpty() ? nullptr : m.load();
    ASSERT_TRUE(fresh);
    // Removes the only file left in cur/, the one behind fresh, before any of its content has been
    // read.
    ASSERT_TRUE(QFile::remove(m.fx.folderDir(Inbox) + QStringLiteral("/cur/")
        + QDir(m.fx.folderDir(Inbox) + QStringLiteral("/cur")).entryList(QDir::Files).first()));
    // Answered from the ":2,FS" name alone, with no file to open, while Subject() has to read the
    // file and throws.
    EXPECT_FALSE(fresh->UnRead());
    EXPECT_EQ(fresh->FlagStatus(), FlagMarked);
    EXPECT_THROW(fresh->Subject(), MailStoreError);
}

TEST(MaildirProperties, AnUnreadableFileFailsThatItemOnly)
{
    MaildirFixture fx;
    const QString first = fx.addMessage(Inbox, [] {
        MessageFields s;
        s.uniqueName = QStringLiteral("1.first");
        return s;
    }());
    fx.addMessage(Inbox, [] {
        MessageFields s;
        s.uniqueName = QStringLiteral("2.second");
        s.subject = QStringLiteral("fine");
        return s;
    }());
    MaildirStore store(fx.root());
    FolderPtr inbox = store.createNamespace()
                          ->FolderByName(QStringLiteral("Home"))
                          ->FolderByName(QStringLiteral("INBOX"));
    ASSERT_EQ(inbox->ItemCount(), 2);
    // The file turns into something that is not a message file after the listing.
    ASSERT_TRUE(QFile::remove(first));
    ASSERT_TRUE(QDir().mkdir(first));
    // Position 1 is 1.first, still listed although its file is now a directory.
    ItemPtr bad = inbox->ItemAt(1);
    EXPECT_THROW(bad->Subject(), MailStoreError);
    EXPECT_THROW(bad->Body(), MailStoreError);
    EXPECT_THROW(bad->ReceivedTime(), MailStoreError);
    // The neighbouring item still reads, so one failing item leaves the folder's other items
    // readable.
    EXPECT_EQ(inbox->ItemAt(2)->Subject(), QStringLiteral("fine"));
}

TEST(MaildirProperties, BrokenMessagesReadWithoutCrashing)
{
    for (const BrokenMessage& broken : kx::test::brokenMessages()) {
        SCOPED_TRACE(broken.name.toStdString());
        OneMessage m(broken.bytes);
        Item& item = *m.item;
        // Every getter must return without throwing for each broken input; the named cases below
        // also pin particular values.
        EXPECT_NO_THROW({
            item.Subject();
            item.UnRead();
            item.ReceivedTime();
            item.SentOn();
            item.FlagStatus();
            item.Importance();
            item.SenderEmailAddress();
            item.SenderEntryName();
            item.SenderName();
            item.CC();
            item.BCC();
            item.Body();
            item.Recipients();
            item.AttachmentCount();
        });
        if (broken.name == QLatin1String("empty")) {
            EXPECT_EQ(item.Subject(), QString());
            EXPECT_EQ(item.Body(), QString());
            EXPECT_EQ(item.SenderEmailAddress(), QString());
        }
        if (broken.name == QLatin1String("no-from")) {
            EXPECT_EQ(item.SenderEmailAddress(), QString());
            EXPECT_EQ(item.Subject(), QStringLiteral("nobody sent this"));
            EXPECT_EQ(item.Body(), QStringLiteral("Body.\n"));
        }
        if (broken.name == QLatin1String("huge-header")) {
            EXPECT_EQ(item.Subject(), QStringLiteral("big header"));
        }
        if (broken.name == QLatin1String("bad-addresses")) {
            // The bad-addresses message yields no valid sent time, rather than a made-up one.
            EXPECT_FALSE(item.SentOn().isValid());
        }
    }
}
