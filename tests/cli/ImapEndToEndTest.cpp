// The real kestrix program filing the Inbox and Sent folder of an IMAP account on a Dovecot that
// the test starts on loopback: the same commands, counts and log as over a Maildir tree.

#include "app/AppFolder.h"
#include "app/Settings.h"
#include "cli/KestrixProcess.h"
#include "rules/RuleDatabase.h"
#include "support/RuleFixture.h"
#include "support/imap/DovecotServer.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace kx;
using kx::test::DovecotServer;

namespace {

// The Message-IDs in mailbox, read with a connection of the test's own.
QStringList messageIdsIn(const DovecotServer& server, const QString& mailbox)
{
    imap::Client client(server.settings());
    client.connectAndLogin(server.credentials());
    client.select(mailbox, true);
    const std::vector<std::uint32_t> uids = client.uidSearch("ALL");
    QStringList ids;
    if (!uids.empty()) {
        client.uidFetch(
            uids, "(UID BODY.PEEK[HEADER.FIELDS (MESSAGE-ID)])", [&](imap::FetchedMessage&& message) {
                for (const QByteArray& bytes : std::as_const(message.sections))
                    ids.append(QString::fromLatin1(bytes).section(u':', 1).trimmed());
            });
    }
    client.logout();
    ids.sort();
    return ids;
}

} // namespace

TEST(ImapEndToEnd, FileFilesAnAccountsInboxAndSentFolderOnTheServer)
{
    DovecotServer server;
    if (!server.start()) {
        ASSERT_FALSE(DovecotServer::required()) << server.reason().toStdString();
        GTEST_SKIP() << "Dovecot could not be started, so an account is not filed: "
                     << server.reason().toStdString();
    }
    using kx::test::imapTestMessage;
    kx::test::deliver(server, QStringLiteral("INBOX"),
        { imapTestMessage("<in-1@kx.test>", QStringLiteral("Invoice 1")),
            imapTestMessage("<in-2@kx.test>", QStringLiteral("Hello")),
            imapTestMessage("<in-3@kx.test>", QStringLiteral("Invoice 2")) });
    kx::test::deliver(server, QStringLiteral("Sent"),
        { imapTestMessage("<sent-1@kx.test>", QStringLiteral("Invoice sent")) });
    kx::test::deliver(
        server, QStringLiteral("Archive"), { imapTestMessage("<old@kx.test>", QStringLiteral("Old")) });

    QTemporaryDir scratch;
    QProcessEnvironment environment = kx::test::isolatedEnvironment(scratch.path());
    // Under LeakSanitizer, OpenSSL's per-thread state of the connection's thread (loaded by Qt's
    // network backend) is reported when the program ends; every other allocation is still checked.
    QFile suppressions(scratch.filePath(QStringLiteral("lsan.supp")));
    ASSERT_TRUE(suppressions.open(QIODevice::WriteOnly));
    suppressions.write("leak:libcrypto.so\n");
    suppressions.close();
    environment.insert(QStringLiteral("LSAN_OPTIONS"),
        QStringLiteral("print_suppressions=0:suppressions=") + suppressions.fileName());
    // The account as `kestrix account add` keeps it; its password comes from a command.
    ASSERT_TRUE(QDir().mkpath(scratch.filePath(QStringLiteral("config/Kestrix"))));
    QFile conf(scratch.filePath(QStringLiteral("config/Kestrix/Kestrix.conf")));
    ASSERT_TRUE(conf.open(QIODevice::WriteOnly));
    // The password stays in a file of its own, read by the command; the settings name only the file.
    QFile secret(scratch.filePath(QStringLiteral("password")));
    ASSERT_TRUE(secret.open(QIODevice::WriteOnly));
    secret.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    secret.write(DovecotServer::password() + '\n');
    secret.close();
    conf.write(QStringLiteral("[Accounts]\nServer\\Host=127.0.0.1\nServer\\Port=%1\nServer\\Security=none\n"
                              "Server\\User=%2\nServer\\PasswordCommand=cat '%3'\n")
                   .arg(server.port())
                   .arg(server.user(), secret.fileName())
                   .toUtf8());
    conf.close();

    const AppFolder app(scratch.filePath(QStringLiteral("data/Kestrix")));
    ASSERT_TRUE(app.ensureExists());
    const auto setting = [&](const char* key, const QString& value) {
        ASSERT_TRUE(
            WriteProfileValue(app.settingsFile(), QStringLiteral("Main"), QString::fromLatin1(key), value));
    };
    setting("InboxFolder", QStringLiteral("Server/INBOX"));
    setting("SentItemsFolder", QStringLiteral("Server/Sent"));
    setting("FileReadMessages", QStringLiteral("1"));
    setting("FileUnreadMessages", QStringLiteral("1"));
    {
        RuleDatabase database { app };
        kx::test::addRule(database, ListKind::Inbox,
            kx::test::subjectRule(
                QStringLiteral("Invoices"), QStringLiteral("Server/Archive"), QStringLiteral("Invoice")),
            0);
        kx::test::addRule(database, ListKind::SentItems,
            kx::test::subjectRule(
                QStringLiteral("Sent invoices"), QStringLiteral("Server/Archive"), QStringLiteral("Invoice")),
            0);
    }

    const QString conversation = scratch.filePath(QStringLiteral("conversation.log"));
    kx::test::Outcome filed = kx::test::runProgram(kx::test::Program,
        { QStringLiteral("file"), QStringLiteral("--inbox"), QStringLiteral("--sent"),
            QStringLiteral("--protocol-log"), conversation },
        environment);
    ASSERT_EQ(filed.exitCode, 0) << filed.out.toStdString() << filed.err.toStdString();
    EXPECT_TRUE(filed.out.contains(QStringLiteral("2 Messages Were Filed"))) << filed.out.toStdString();
    EXPECT_TRUE(filed.out.contains(QStringLiteral("1 Messages Were Filed"))) << filed.out.toStdString();
    EXPECT_TRUE(filed.err.isEmpty()) << filed.err.toStdString();

    EXPECT_EQ(
        messageIdsIn(server, QStringLiteral("INBOX")), QStringList { QStringLiteral("<in-2@kx.test>") });
    EXPECT_EQ(messageIdsIn(server, QStringLiteral("Sent")), QStringList());
    EXPECT_EQ(messageIdsIn(server, QStringLiteral("Archive")),
        (QStringList { QStringLiteral("<in-1@kx.test>"), QStringLiteral("<in-3@kx.test>"),
            QStringLiteral("<old@kx.test>"), QStringLiteral("<sent-1@kx.test>") }));

    // The filing log of the last pass (Sent Items) names its move; the conversation was written
    // without the password.
    QFile log(app.filingLogFile());
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QByteArray logged = log.readAll();
    EXPECT_EQ(logged.count("Server/Archive"), 1) << logged.toStdString();
    EXPECT_TRUE(logged.startsWith("\"Server\",")) << logged.toStdString();
    QFile written(conversation);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    const QByteArray said = written.readAll();
    EXPECT_TRUE(said.contains("UID")) << said.left(400).toStdString();
    EXPECT_FALSE(said.contains(DovecotServer::password()));

    // Nothing is left to file: a second run moves nothing and is no failure.
    filed = kx::test::runProgram(kx::test::Program,
        { QStringLiteral("file"), QStringLiteral("--inbox"), QStringLiteral("--sent") }, environment);
    EXPECT_EQ(filed.exitCode, 0) << filed.err.toStdString() << filed.out.toStdString();
    EXPECT_TRUE(filed.out.contains(QStringLiteral("0 Messages Were Filed"))) << filed.out.toStdString();
    EXPECT_EQ(messageIdsIn(server, QStringLiteral("Archive")).size(), 4);
}
