/*
 * Tests the IMAP client against a real local Dovecot server, often through an ImapProxy placed
 * between them that hides capabilities, strips response codes, counts commands or drops the
 * connection at a chosen command. The fixture starts a fresh server for each test and skips the
 * test when it cannot. loggedIn builds a client from the server's settings, optionally pointed at
 * a proxy's port and with extensions turned off, and find opens a separate connection to count
 * where a message ended up. The TLS test starts its own server because it needs TLS switched on.
 */
#include "mailstore/imap/ImapClient.h"

#include "support/imap/DovecotServer.h"
#include "support/imap/ImapProxy.h"

#include <QFile>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QThread>
#include <QTimeZone>
#include <gtest/gtest.h>
#include <thread>

using namespace kx::imap;
using kx::test::DovecotServer;
using kx::test::ImapProxy;
using kx::test::imapTestMessage;

namespace {

// Each test gets a Dovecot of its own; without one (not installed, cannot start) it is skipped.
class ImapClientTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A failed start skips rather than fails, so machines without the server still pass the
        // suite; reason() carries the server's own explanation into the skip message.
        if (!server.start())
            GTEST_SKIP() << "Dovecot could not be started, so the IMAP client is not tried against it: "
                         << server.reason().toStdString();
    }

    // A client logged in as the test user, directly or through a proxy's port.
    std::unique_ptr<Client> loggedIn(quint16 port = 0, QByteArrayList disabled = {})
    {
        // Settings start from the running server's, so host, credentials and security match it
        // unless overridden below.
        AccountSettings settings = server.settings();
        // Zero means "use the server's own port"; a proxy's port sends the whole session through
        // the proxy instead.
        if (port)
            settings.port = port;
        // Disabled extensions are applied on the client side, so the server still announces them;
        // tests compare this with a proxy hiding them from the wire.
        settings.disabledExtensions = std::move(disabled);
        auto client = std::make_unique<Client>(settings);
        client->connectAndLogin(server.credentials());
        return client;
    }

    // Where each message is: the UIDs of messageId in mailbox, and which of them are marked
    // deleted.
    struct Found
    {
        // Both are counts over the UIDs the search returns: present counts every match, deleted
        // those whose FLAGS include \Deleted.
        int present = 0;
        int deleted = 0;
    };
    Found find(const QString& mailbox, const QByteArray& messageId)
    {
        // A new connection each time, so the check works even when the client under test has been
        // disconnected by a dropped command.
        auto client = loggedIn();
        client->select(mailbox, true);
        Found found;
        const auto uids = client->searchMessageId(messageId);
        // Only UID and FLAGS are fetched; the callback runs once per message returned, which is
        // what present counts.
        client->uidFetch(uids, "(UID FLAGS)", [&](FetchedMessage&& m) {
            ++found.present;
            // flags is optional and may be absent from a reply, so it is checked before the
            // lookup.
            if (m.flags && m.flags->contains("\\Deleted"))
                ++found.deleted;
        });
        return found;
    }

    DovecotServer server;
};

QByteArray idOf(int i)
{
    return "<m" + QByteArray::number(i) + "@kestrix.test>";
}

} // namespace

TEST_F(ImapClientTest, LogsInAndReadsTheCapabilitiesAgainAfterLogin)
{
    auto client = loggedIn();
    EXPECT_TRUE(client->connected());
    // Each of these must be present after login; the failure message prints the full list the
    // client holds.
    for (const char* capability : { "IMAP4REV1", "MOVE", "UIDPLUS", "IDLE", "SPECIAL-USE", "LITERAL+" })
        EXPECT_TRUE(client->has(capability))
            << capability << " in " << client->capabilities().join(' ').toStdString();
    // Dovecot announces MOVE only after login: the list was read again.
    auto turnedOff = loggedIn(0, { "MOVE", "literal+" });
    // MOVE and LITERAL+ are gone although the server still offers them, because the account turned
    // them off.
    EXPECT_FALSE(turnedOff->has("MOVE"));
    // The list was given "literal+" in lower case, so matching disabled names ignores case.
    EXPECT_FALSE(turnedOff->has("LITERAL+"));
    // Only the named extensions are removed; UIDPLUS, not named, stays.
    EXPECT_TRUE(turnedOff->has("UIDPLUS"));
    client->logout();
    EXPECT_FALSE(client->connected());
}

TEST_F(ImapClientTest, RefusesAWrongPasswordWithEachMechanism)
{
    // Both mechanisms get the same wrong password; each attempt must throw an ImapError of kind
    // LoginRefused instead of returning.
    for (const LoginMechanism mechanism : { LoginMechanism::Login, LoginMechanism::Plain }) {
        AccountSettings settings = server.settings();
        settings.mechanism = mechanism;
        Client client(settings);
        try {
            client.connectAndLogin({ "not-the-password", false });
            ADD_FAILURE() << "a wrong password was taken";
        } catch (const ImapError& e) {
            EXPECT_EQ(e.kind(), ImapError::Kind::LoginRefused) << e.text().toStdString();
            EXPECT_TRUE(e.text().contains(QStringLiteral("kx"))) << e.text().toStdString();
        }
    }
}

TEST_F(ImapClientTest, TellsWhyItCannotConnect)
{
    // Port 0 lets the system pick a free port; the probe closes when its scope ends, leaving a
    // port nothing listens on, so connecting is refused.
    quint16 closedPort = 0;
    {
        QTcpServer probe;
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
        closedPort = probe.serverPort();
    }
    struct Case
    {
        const char* what;
        QString host;
        quint16 port;
        Security security;
        ImapError::Kind kind;
    };
    // Each case changes one thing about an otherwise working account and names the error kind the
    // client must raise.
    const std::vector<Case> cases = {
        { "nothing listens", QStringLiteral("127.0.0.1"), closedPort, Security::None,
            ImapError::Kind::ConnectionRefused },
        { "plain text to another computer", QStringLiteral("192.0.2.1"), 143, Security::None,
            ImapError::Kind::PlainTextRefused },
        { "plain text to a name", QStringLiteral("mail.example.com"), 143, Security::None,
            ImapError::Kind::PlainTextRefused },
        { "STARTTLS where it is not offered", QStringLiteral("127.0.0.1"), server.port(), Security::StartTls,
            ImapError::Kind::Unsupported },
    };
    // Every case must throw; reaching ADD_FAILURE means the client connected despite the fault.
    for (const Case& c : cases) {
        AccountSettings settings = server.settings();
        settings.host = c.host;
        settings.port = c.port;
        settings.security = c.security;
        Client client(settings);
        try {
            client.connectAndLogin(server.credentials());
            ADD_FAILURE() << c.what << ": connected";
        } catch (const ImapError& e) {
            EXPECT_EQ(e.kind(), c.kind) << c.what << ": " << e.text().toStdString();
        }
    }
    // isLoopbackHost is checked on its own: any address in the 127 range and ::1 count, as does
    // the name localhost in any letter case, while longer names ending in other domains, private
    // addresses and the empty string do not.
    for (const auto& [host, loopback] :
        std::vector<std::pair<QString, bool>> { { QStringLiteral("127.0.0.1"), true },
            { QStringLiteral("127.3.4.5"), true }, { QStringLiteral("::1"), true },
            { QStringLiteral("LocalHost"), true }, { QStringLiteral("10.0.0.1"), false },
            { QStringLiteral("localhost.example.com"), false }, { QStringLiteral(""), false } })
        EXPECT_EQ(isLoopbackHost(host), loopback) << host.toStdString();
}

TEST_F(ImapClientTest, ListsFoldersWithTheirNamesSeparatorAndSpecialUse)
{
    auto client = loggedIn();
    // A non-ASCII name tests the encoding between display name and wire name.
    client->create(u"Entwürfe");
    // Creating the nested folder also makes Archive appear in the listing, which the loop below
    // expects.
    client->create(u"Archive/2024");
    // Returns a pointer into entries, valid only while that vector lives; nullptr when no entry
    // has that display name.
    const auto byName = [](const std::vector<ListEntry>& entries, const QString& name) -> const ListEntry* {
        for (const ListEntry& entry : entries)
            if (entry.name == name)
                return &entry;
        return nullptr;
    };
    const auto entries = client->list();
    for (const char* name : { "INBOX", "Sent", "Trash", "Drafts", "Archive", "Archive/2024" })
        EXPECT_TRUE(byName(entries, QString::fromUtf8(name))) << name;
    const ListEntry* drafts = byName(entries, QStringLiteral("Entwürfe"));
    ASSERT_TRUE(drafts);
    // The wire name is the encoded form IMAP uses for mailbox names, while name holds the decoded
    // text.
    EXPECT_EQ(drafts->wireName, "Entw&APw-rfe");
    EXPECT_EQ(drafts->separator, QChar(u'/'));
    ASSERT_TRUE(byName(entries, QStringLiteral("Sent")));
    EXPECT_EQ(byName(entries, QStringLiteral("Sent"))->specialUse(), "\\Sent");

    // A server without SPECIAL-USE names no Sent folder.
    ImapProxy proxy(server.port());
    // Hiding the capability makes the client list as if the server had no SPECIAL-USE, so no
    // folder carries a role.
    proxy.hide({ "SPECIAL-USE" });
    const auto plain = loggedIn(proxy.port())->list();
    ASSERT_TRUE(byName(plain, QStringLiteral("Sent")));
    EXPECT_TRUE(byName(plain, QStringLiteral("Sent"))->specialUse().isEmpty());
    // Nor does one whose SPECIAL-USE the account turned off.
    const auto turnedOff = loggedIn(0, { "SPECIAL-USE" })->list();
    ASSERT_TRUE(byName(turnedOff, QStringLiteral("Sent")));
    EXPECT_TRUE(byName(turnedOff, QStringLiteral("Sent"))->specialUse().isEmpty());
}

TEST_F(ImapClientTest, SelectsAndFetchesInPipelinedBatches)
{
    // One multipart message with a text part and a PDF attachment, placed first so it gets UID 1
    // and its structure can be checked part by part.
    const QByteArray multipart
        = "From: Ann <ann@example.com>\r\nTo: bob@example.com\r\nSubject: With attachment\r\n"
          "Message-ID: <att@kestrix.test>\r\nMIME-Version: 1.0\r\n"
          "Content-Type: multipart/mixed; boundary=\"b1\"\r\n\r\n"
          "--b1\r\nContent-Type: text/plain; charset=utf-8\r\n\r\nSee the invoice.\r\n"
          "--b1\r\nContent-Type: application/pdf; name=\"a.pdf\"\r\nContent-Disposition: attachment; "
          "filename=\"a.pdf\"\r\nContent-Transfer-Encoding: base64\r\n\r\nJVBERi0xLjQK\r\n--b1--\r\n";
    std::vector<QByteArray> messages { multipart };
    for (int i = 1; i <= 4; ++i)
        messages.push_back(imapTestMessage(idOf(i), QStringLiteral("Invoice %1").arg(i)));
    // All five go into a fresh INBOX, so they get UIDs 1 to 5 in delivery order.
    kx::test::deliver(server, QStringLiteral("INBOX"), messages);

    ImapProxy proxy(server.port());
    auto client = loggedIn(proxy.port());
    const MailboxState state = client->select(u"INBOX");
    // Five delivered messages: exists is 5 and uidNext is one past the last UID, 6.
    EXPECT_EQ(state.exists, 5U);
    ASSERT_TRUE(state.uidValidity);
    EXPECT_EQ(state.uidNext, 6U);
    EXPECT_FALSE(state.readOnly);

    std::vector<FetchedMessage> fetched;
    // Five UIDs with a batch size of 2 are sent as three UID FETCH commands (2 + 2 + 1), which the
    // proxy counts below.
    client->uidFetch(
        { 5, 1, 2, 3, 4 },
        "(UID FLAGS INTERNALDATE RFC822.SIZE BODYSTRUCTURE BODY.PEEK[HEADER.FIELDS (SUBJECT MESSAGE-ID)])",
        [&](FetchedMessage&& m) { fetched.push_back(std::move(m)); }, 2);
    EXPECT_EQ(proxy.commands("UID FETCH"), 3);
    // Although the UIDs were asked for as 5, 1, 2, 3, 4, the results come back in UID order, so
    // fetched[i] is UID i + 1 and lines up with messages[i].
    ASSERT_EQ(fetched.size(), 5U);
    // The reply names the section without .PEEK; lookups go through sectionKey so the key has the
    // same form the parsed sections use.
    const QByteArray key = sectionKey("BODY[HEADER.FIELDS (SUBJECT MESSAGE-ID)]");
    for (std::size_t i = 0; i < fetched.size(); ++i) {
        const FetchedMessage& m = fetched[i];
        EXPECT_TRUE(m.complete()) << m.errors.join('|').toStdString();
        EXPECT_EQ(m.uid, i + 1);
        // BODY.PEEK must not set \Seen, so fetching headers leaves every message unread.
        EXPECT_TRUE(m.flags && !m.flags->contains("\\Seen"));
        EXPECT_TRUE(m.internalDate && m.internalDate->isValid());
        // RFC822.SIZE must equal the delivered byte count exactly.
        EXPECT_EQ(m.size, static_cast<std::uint64_t>(messages[i].size()));
        ASSERT_TRUE(m.bodyStructure);
        const QByteArray headers = m.sections.value(key);
        // Message 0 is the multipart one with its own Message-ID; the others were made from
        // idOf(i).
        EXPECT_TRUE(headers.contains(i == 0 ? QByteArray("<att@kestrix.test>") : idOf(static_cast<int>(i))))
            << headers.toStdString();
    }
    const BodyPart& first = *fetched[0].bodyStructure;
    ASSERT_EQ(first.parts.size(), 2U);
    EXPECT_EQ(first.parts[0].subtype, "plain");
    EXPECT_EQ(first.parts[1].fileName(), "a.pdf");
    EXPECT_EQ(first.parts[1].disposition, "attachment");
    // A single-part message's structure still gets a section, "1", so its body can be fetched by
    // that name.
    EXPECT_EQ(fetched[1].bodyStructure->section, "1");

    // A body part, by the section the structure names.
    std::vector<FetchedMessage> text;
    client->uidFetch({ 1 }, "(UID BODY.PEEK[1])", [&](FetchedMessage&& m) { text.push_back(std::move(m)); });
    ASSERT_EQ(text.size(), 1U);
    // The part's body excludes the line break that comes before the boundary.
    EXPECT_EQ(text[0].sections.value("BODY[1]"), "See the invoice.");
}

TEST_F(ImapClientTest, SendsLiteralsWithAndWithoutLiteralPlus)
{
    // Without LITERAL+ the client must wait for the server's go-ahead; the proxy refuses a
    // non-synchronising literal then.
    for (const bool literalPlus : { true, false }) {
        ImapProxy proxy(server.port());
        // Hiding LITERAL+ makes the client use synchronising literals, waiting for the
        // continuation before sending the message bytes.
        if (!literalPlus)
            proxy.hide({ "LITERAL+" });
        auto client = loggedIn(proxy.port());
        ASSERT_EQ(client->has("LITERAL+"), literalPlus);
        // The subject carries brackets, a literal-like {5} and a line break, so any mistaken
        // framing on the wire would corrupt the stored message; the two passes use different IDs
        // so they do not collide in the INBOX.
        const QByteArray message
            = imapTestMessage(idOf(literalPlus ? 1 : 2), QStringLiteral("Grüße (1) {5}\r\n"));
        // A fixed time with a non-zero offset checks that INTERNALDATE round-trips including its
        // time zone.
        const QDateTime received(QDate(2026, 11, 30), QTime(17, 5, 3), QTimeZone(3600));
        // The returned value holds the new message's UID, used below to fetch exactly that
        // message.
        const auto appended = client->append(u"INBOX", message, { "\\Seen", "$Completed" }, received);
        ASSERT_TRUE(appended);
        client->select(u"INBOX");
        std::vector<FetchedMessage> fetched;
        client->uidFetch({ appended->uid }, "(UID FLAGS INTERNALDATE BODY.PEEK[])",
            [&](FetchedMessage&& m) { fetched.push_back(std::move(m)); });
        ASSERT_EQ(fetched.size(), 1U);
        // The whole message, fetched back as BODY[], must match the appended bytes.
        EXPECT_EQ(fetched[0].sections.value("BODY[]"), message);
        EXPECT_EQ(fetched[0].internalDate, received);
        EXPECT_TRUE(fetched[0].flags && fetched[0].flags->contains("$Completed"));
    }
}

TEST_F(ImapClientTest, MovesByEachPathTheServerAllows)
{
    // Each case names the capabilities the proxy hides or the account disables, whether a second
    // message is already \Deleted, and the expected path, COPYUID presence and whether the moved
    // message is left marked instead of expunged.
    struct Case
    {
        const char* what;
        QByteArrayList hidden;
        QByteArrayList disabled;
        bool otherDeleted;
        MoveOutcome::Path path;
        bool copyUid;
        bool leftMarked;
    };
    const std::vector<Case> cases = {
        { "MOVE", {}, {}, false, MoveOutcome::Path::Move, true, false },
        { "MOVE turned off for the account", {}, { "MOVE" }, false, MoveOutcome::Path::CopyAndUidExpunge,
            true, false },
        { "COPY with UIDPLUS", { "MOVE" }, {}, false, MoveOutcome::Path::CopyAndUidExpunge, true, false },
        { "COPY with UIDPLUS beside a deleted message", { "MOVE" }, {}, true,
            MoveOutcome::Path::CopyAndUidExpunge, true, false },
        { "COPY without UIDPLUS", { "MOVE", "UIDPLUS" }, {}, false, MoveOutcome::Path::CopyAndExpunge, false,
            false },
        { "COPY without UIDPLUS beside a deleted message", { "MOVE", "UIDPLUS" }, {}, true,
            MoveOutcome::Path::CopyAndExpunge, false, true },
    };
    // Each case uses two IDs and names its mailboxes by the counter before incrementing: case 0
    // uses Source0 with m1 and m2, case 1 uses Source2 with m3 and m4.
    int next = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString source = QStringLiteral("Source%1").arg(next);
        const QString target = QStringLiteral("Ziel/Überfällig%1").arg(next);
        const QByteArray moved = idOf(++next);
        const QByteArray other = idOf(++next);
        kx::test::deliver(server, source,
            { imapTestMessage(moved, QStringLiteral("moved")),
                imapTestMessage(other, QStringLiteral("other")) });
        kx::test::deliver(server, target, {});
        ImapProxy proxy(server.port());
        proxy.hide(c.hidden);
        // With UIDPLUS hidden, its response codes are stripped too, so the client cannot get a
        // COPYUID it should not expect.
        proxy.strip(
            c.hidden.contains("UIDPLUS") ? QByteArrayList { "COPYUID", "APPENDUID" } : QByteArrayList {});
        auto client = loggedIn(proxy.port(), c.disabled);
        client->select(source);
        // UID 2 is the other message; marking it deleted sets up the case where an unselective
        // expunge would take it too.
        if (c.otherDeleted)
            client->addFlags({ 2 }, { "\\Deleted" });
        const MoveOutcome outcome = client->move({ 1 }, target);
        EXPECT_EQ(outcome.path, c.path);
        EXPECT_EQ(outcome.copyUid.has_value(), c.copyUid);
        if (outcome.copyUid) {
            // Both mailboxes are fresh, so the moved message is UID 1 in the source and gets UID 1
            // in the target.
            EXPECT_EQ(outcome.copyUid->source, std::vector<std::uint32_t> { 1 });
            EXPECT_EQ(outcome.copyUid->destination, std::vector<std::uint32_t> { 1 });
        }
        EXPECT_EQ(outcome.leftMarkedDeleted, c.leftMarked);
        // The proxy's counts show which commands actually went out: UID MOVE only on the MOVE
        // path, UID EXPUNGE only on the UIDPLUS path.
        EXPECT_EQ(proxy.commands("UID MOVE"), c.path == MoveOutcome::Path::Move ? 1 : 0);
        EXPECT_EQ(proxy.commands("UID EXPUNGE"), c.path == MoveOutcome::Path::CopyAndUidExpunge ? 1 : 0);

        // Every path must leave exactly one copy in the target.
        EXPECT_EQ(find(target, moved).present, 1);
        const Found left = find(source, moved);
        EXPECT_EQ(left.present, c.leftMarked ? 1 : 0);
        EXPECT_EQ(left.deleted, c.leftMarked ? 1 : 0);
        // The other message stays, deleted or not: never expunged along with the moved one.
        EXPECT_EQ(find(source, other).present, 1);
        EXPECT_EQ(find(source, other).deleted, c.otherDeleted ? 1 : 0);
    }
}

TEST_F(ImapClientTest, ADropMidMoveLeavesTheMessageWhereACheckFindsIt)
{
    // dropAt is the command at which the proxy drops the connection; forward says whether that
    // command reaches the server first.
    struct Case
    {
        QByteArrayList hidden;
        QByteArray dropAt;
        bool forward;
        // Whether the server's path is one command (the message is then in exactly one place).
        bool atomic;
    };
    const std::vector<Case> cases = {
        { {}, "UID MOVE", false, true },
        { {}, "UID MOVE", true, true },
        { { "MOVE" }, "UID COPY", false, false },
        { { "MOVE" }, "UID COPY", true, false },
        { { "MOVE" }, "UID STORE", true, false },
        { { "MOVE" }, "UID EXPUNGE", true, false },
        { { "MOVE", "UIDPLUS" }, "UID STORE", true, false },
        { { "MOVE", "UIDPLUS" }, "EXPUNGE", false, false },
        { { "MOVE", "UIDPLUS" }, "EXPUNGE", true, false },
    };
    // Starts at 100 so the names begin Drop100 and the IDs at m101.
    int next = 100;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dropAt.toStdString() + (c.forward ? " (sent)" : " (not sent)") + " without "
            + c.hidden.join(',').toStdString());
        const QString source = QStringLiteral("Drop%1").arg(next);
        const QString target = QStringLiteral("Dropped%1").arg(next);
        const QByteArray id = idOf(++next);
        kx::test::deliver(server, source, { imapTestMessage(id, QStringLiteral("in flight")) });
        kx::test::deliver(server, target, {});
        ImapProxy proxy(server.port());
        proxy.hide(c.hidden);
        // Drops at the first occurrence of the command, after passing it on or not as forward
        // says.
        proxy.dropAt(c.dropAt, 1, c.forward);
        auto client = loggedIn(proxy.port());
        client->select(source);
        try {
            (void)client->move({ 1 }, target);
            ADD_FAILURE() << "the move went through the drop";
        } catch (const ImapError& e) {
            // Any drop during a move must be reported as an outcome that is not known, not as
            // success or plain failure.
            EXPECT_TRUE(e.outcomeUnknown()) << e.text().toStdString();
            EXPECT_TRUE(e.text().contains(QStringLiteral("unknown until checked"))) << e.text().toStdString();
        }
        // After the drop the client must report itself disconnected.
        EXPECT_FALSE(client->connected());

        // The check: the message is somewhere, never twice in the target.
        const Found inTarget = find(target, id);
        const Found inSource = find(source, id);
        EXPECT_LE(inTarget.present, 1);
        // The message counts as kept when it is in the target or still in the source without
        // \Deleted; a copy only marked deleted would vanish at the next expunge.
        EXPECT_GE(inTarget.present + inSource.present - inSource.deleted, 1) << "the message is lost";
        if (c.atomic) {
            // With UID MOVE the server applies the move as one command, so it is in exactly one of
            // the two mailboxes.
            EXPECT_EQ(inTarget.present + inSource.present, 1);
        }
        // A UID COPY that never reached the server changed nothing: the message is only in the
        // source.
        if (!c.forward && c.dropAt == "UID COPY") {
            EXPECT_EQ(inTarget.present, 0);
            EXPECT_EQ(inSource.present, 1);
        }
    }
}

TEST_F(ImapClientTest, TheProtocolLogHoldsNoSecret)
{
    QTemporaryDir dir;
    for (const LoginMechanism mechanism : { LoginMechanism::Login, LoginMechanism::Plain }) {
        // The real password logs in; the second, wrong one holds quotes and a backslash, which
        // must be escaped in a LOGIN command and could otherwise leak in an escaped form.
        for (const QByteArray& password :
            { DovecotServer::password(), QByteArray("Wr\xc3\xb6ng \"pass\"\\word") }) {
            const QString path = dir.filePath(QStringLiteral("protocol.log"));
            QFile::remove(path);
            AccountSettings settings = server.settings();
            settings.mechanism = mechanism;
            settings.protocolLogPath = path;
            {
                // Scoped so the client is destroyed before the log file is read.
                Client client(settings);
                try {
                    client.connectAndLogin({ password, false });
                    client.select(u"INBOX");
                    client.logout();
                } catch (const ImapError& e) {
                    // Only the wrong password should reach this branch.
                    EXPECT_EQ(e.kind(), ImapError::Kind::LoginRefused) << e.text().toStdString();
                }
            }
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            const QByteArray log = file.readAll();
            // The login line is logged with the secret replaced by a marker, per mechanism.
            EXPECT_TRUE(
                log.contains(mechanism == LoginMechanism::Login ? "LOGIN <secret removed>"
                                                                : "AUTHENTICATE PLAIN <secret removed>"))
                << log.toStdString();
            // Server lines are logged too, so the log is more than the redacted command.
            EXPECT_TRUE(log.contains("S: ")) << log.toStdString();
            // The PLAIN payload is the NUL-separated empty authorisation identity, kx as the
            // login, and the password; its base64 form is what AUTHENTICATE PLAIN sends.
            const QByteArray plain = QByteArray(1, '\0') + "kx" + QByteArray(1, '\0') + password;
            for (const QByteArray& secret : { password, plain.toBase64(), password.toBase64() })
                EXPECT_FALSE(log.contains(secret)) << log.toStdString();
        }
    }
}

TEST_F(ImapClientTest, IdleReportsNewMail)
{
    auto client = loggedIn();
    client->select(u"INBOX");
    // Delivers after 300 ms so the message arrives while the client is already idling.
    std::thread delivery([this] {
        QThread::msleep(300);
        kx::test::deliver(
            server, QStringLiteral("INBOX"), { imapTestMessage(idOf(1), QStringLiteral("new")) });
    });
    // Waits up to 20000 ms and returns the untagged responses received during IDLE.
    const auto told = client->idle(20000);
    delivery.join();
    const bool exists
        = std::any_of(told.begin(), told.end(), [](const Response& r) { return r.name == "EXISTS"; });
    EXPECT_TRUE(exists);
    // The connection is usable after IDLE.
    EXPECT_EQ(client->searchMessageId(idOf(1)), std::vector<std::uint32_t> { 1 });

    ImapProxy proxy(server.port());
    // With IDLE hidden the client must refuse up front with Unsupported rather than send the
    // command.
    proxy.hide({ "IDLE" });
    try {
        (void)loggedIn(proxy.port())->idle(100);
        ADD_FAILURE() << "IDLE without the capability";
    } catch (const ImapError& e) {
        EXPECT_EQ(e.kind(), ImapError::Kind::Unsupported);
    }
}

TEST(ImapClientTls, RefusesAnUntrustedCertificateUnlessItIsPinned)
{
    DovecotServer server;
    // A server with TLS switched on; the test skips when that cannot start.
    if (!server.start({ true, {} }))
        GTEST_SKIP() << "Dovecot with TLS could not be started: " << server.reason().toStdString();
    struct Case
    {
        const char* what;
        Security security;
        QString host;
        QByteArray pin;
        std::optional<ImapError::Kind> failure;
    };
    const QByteArray pin = server.certificateSha256();
    QByteArray wrongPin = pin;
    // Changes only the first character, to 'a' or to 'b' when it already is 'a', so the wrong pin
    // always differs from the real one.
    wrongPin[0] = wrongPin[0] == 'a' ? 'b' : 'a';
    QByteArray colons;
    // Writes the hex pin as upper-case pairs joined by colons, e.g. 0a1b becomes 0A:1B, checking
    // that pins are compared without regard to that format.
    for (qsizetype i = 0; i < pin.size(); i += 2)
        colons += (i ? ":" : "") + pin.mid(i, 2).toUpper();
    const std::vector<Case> cases = {
        { "TLS, self-signed", Security::Tls, QStringLiteral("localhost"), {},
            ImapError::Kind::CertificateNotTrusted },
        { "STARTTLS, self-signed", Security::StartTls, QStringLiteral("127.0.0.1"), {},
            ImapError::Kind::CertificateNotTrusted },
        { "TLS, pinned", Security::Tls, QStringLiteral("localhost"), pin, std::nullopt },
        { "TLS, pinned with colons", Security::Tls, QStringLiteral("127.0.0.1"), colons, std::nullopt },
        { "STARTTLS, pinned", Security::StartTls, QStringLiteral("localhost"), pin, std::nullopt },
        { "TLS, another pin", Security::Tls, QStringLiteral("localhost"), wrongPin,
            ImapError::Kind::CertificateNotTrusted },
    };
    for (const Case& c : cases) {
        AccountSettings settings = server.settings();
        settings.security = c.security;
        settings.host = c.host;
        // Implicit TLS uses the server's TLS port; STARTTLS starts on the plain port and upgrades.
        settings.port = c.security == Security::Tls ? server.tlsPort() : server.port();
        settings.pinnedSha256 = c.pin;
        Client client(settings);
        try {
            client.connectAndLogin(server.credentials());
            EXPECT_FALSE(c.failure) << c.what << ": logged in";
            EXPECT_TRUE(client.has("IMAP4REV1")) << c.what;
            // After STARTTLS the capabilities must be read again, so the list no longer offers
            // STARTTLS.
            EXPECT_FALSE(client.has("STARTTLS")) << c.what;
        } catch (const ImapError& e) {
            ASSERT_TRUE(c.failure) << c.what << ": " << e.text().toStdString();
            EXPECT_EQ(e.kind(), *c.failure) << c.what << ": " << e.text().toStdString();
            // Unpinned failures must name the self-signed certificate; failures with a pin given
            // need not.
            EXPECT_TRUE(e.text().contains(QStringLiteral("self-signed")) || !c.pin.isEmpty())
                << c.what << ": " << e.text().toStdString();
        }
    }
}
