/*
 * Tests the command-line account commands: argument parsing, adding, listing and removing accounts
 * in the user settings, keeping passwords in a keyring, and listing folders across stores. It also
 * checks the account test against a Dovecot server, the installed program run without a desktop
 * session, and filing, checking and locating when one account's server cannot be reached. The
 * fixture clears the Accounts group before and after each test, so every test starts with no
 * account. An Environment carries the accounts, the keyring and a factory for each account's store
 * into the commands, and the tests swap in their own fakes there.
 */
#include "cli/AccountCommands.h"

#include "HeadlessHome.h"
#include "KestrixProcess.h"
#include "app/UserSettings.h"
#include "mailstore/MaildirStore.h"
#include "support/MaildirFixture.h"
#include "support/imap/DovecotServer.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTcpServer>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace kx;
using namespace kx::cli;
using kx::test::DovecotServer;

namespace {

// Each test starts and ends with no account in the test's own per-user settings.
class AccountCommands : public ::testing::Test
{
protected:
    void SetUp() override { clear(); }
    void TearDown() override { clear(); }
    // Removes the whole Accounts group and syncs it, so the file on disk is empty of accounts
    // before the next test or another process reads it.
    static void clear()
    {
        QSettings settings = userSettingsStore();
        settings.remove(QStringLiteral("Accounts"));
        settings.sync();
    }

    // Outcome of one command; `status` stays -1 only when nothing set it.
    struct Run
    {
        int status = -1;
        QString out;
        QString err;
    };
    // Mirrors the program: a parse failure returns ExitUsage with the parser's error and never
    // runs the command; otherwise output goes into the strings. The default password reader
    // returns empty bytes.
    Run run(
        const QStringList& args, const Environment& environment = {},
        const PasswordReader& password = [](const QString&) { return QByteArray(); })
    {
        Run result;
        QString error;
        const std::optional<AccountOptions> options = parseAccountOptions(args, &error);
        if (!options) {
            result.status = ExitUsage;
            result.err = error;
            return result;
        }
        QTextStream out(&result.out);
        QTextStream err(&result.err);
        result.status = runAccountCommand(*options, environment, out, err, password);
        // QTextStream buffers its writes, so without these flushes the strings could lack the last
        // output.
        out.flush();
        err.flush();
        return result;
    }

    // Reads the raw settings file so a test can search it for a leaked password; an unopenable
    // file yields empty bytes.
    static QByteArray settingsFileBytes()
    {
        QFile file(userSettingsStore().fileName());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
};

// Splits on single spaces and drops empty pieces, so "" gives no arguments; an argument containing
// a space cannot be written this way and needs an explicit list.
QStringList words(const char* text)
{
    return QString::fromUtf8(text).split(u' ', Qt::SkipEmptyParts);
}

// Keeps secrets in a map. With `available` false, reading and writing fail with the same message,
// while removing succeeds in every case.
class MemoryKeyring final : public Keyring
{
public:
    bool read(const QString& account, QByteArray* secret, QString* error) override
    {
        // An account that is not kept fails with the same "no keyring" text as an absent keyring.
        if (!available || !kept.contains(account)) {
            *error = QStringLiteral("no keyring is available in this session");
            return false;
        }
        *secret = kept.value(account);
        return true;
    }
    bool write(const QString& account, const QByteArray& secret, QString* error) override
    {
        if (!available) {
            *error = QStringLiteral("no keyring is available in this session");
            return false;
        }
        kept.insert(account, secret);
        return true;
    }
    bool remove(const QString& account, QString*) override
    {
        kept.remove(account);
        return true;
    }
    bool available = true;
    QMap<QString, QByteArray> kept;
};

} // namespace

TEST(AccountOptionsParsing, UsageErrors)
{
    struct Case
    {
        const char* args;
        const char* error;
    };
    // Each case gives the arguments and a piece of text that the parser's error must contain.
    const std::vector<Case> cases {
        { "", "needs add, list, remove or test" },
        { "rename Work", "not rename" },
        { "list extra", "takes no arguments" },
        { "add", "needs the account's name" },
        { "add Work/Old --host h --user u --keyring", "\"/\"" },
        { "add Work --host h --user u", "needs one of --password-command, --token-command and --keyring" },
        { "add Work --host h --user u --keyring --password-command x", "needs one of" },
        { "add Work --user u --keyring", "needs a host" },
        { "add Work --host h --keyring", "needs a user" },
        { "add Work --host h --user u --keyring --port 70000", "from 1 to 65535" },
        { "add Work --host h --user u --keyring --security ssl", "tls, starttls or none" },
        { "add Work --host h --user u --keyring --mechanism cram-md5", "not cram-md5" },
        { "add Work --host h --user u --keyring --pin-sha256 abcd", "64 hex digits" },
        { "add Work --host h --user u --keyring --mechanism xoauth2", "needs an access token" },
        { "add Work --host h --user u --keyring --protocol-log f", "unknown option" },
        { "add Work --host", "needs a value" },
        { "remove Work --host h", "takes no option" },
        { "test Work --protocol-log", "needs a file" },
    };
    for (const Case& c : cases) {
        QString error;
        EXPECT_FALSE(parseAccountOptions(words(c.args), &error).has_value()) << c.args;
        EXPECT_TRUE(error.contains(QString::fromUtf8(c.error))) << c.args << ": " << error.toStdString();
    }
    // A valid add: the colon-separated uppercase pin is stored as 64 lowercase hex digits, and the
    // disabled extensions are uppercased in the order they were given.
    QString error;
    const auto added = parseAccountOptions(
        words(
            "add Work --host imap.example.org --user ann --token-command x --pin-sha256 "
            "AB:CD:EF:01:23:45:67:89:AB:CD:EF:01:23:45:67:89:AB:CD:EF:01:23:45:67:89:AB:CD:EF:01:23:45:67:89 "
            "--disable move --disable idle --security starttls"),
        &error);
    ASSERT_TRUE(added.has_value()) << error.toStdString();
    EXPECT_EQ(added->account.secretSource, SecretSource::TokenCommand);
    EXPECT_EQ(added->account.pinnedSha256,
        QStringLiteral("abcdef0123456789abcdef0123456789abcdef0123456789abcdef0123456789"));
    EXPECT_EQ(
        added->account.disabledExtensions, QStringList({ QStringLiteral("MOVE"), QStringLiteral("IDLE") }));
    // No --port was given, so with starttls the port comes out as 143.
    EXPECT_EQ(imapSettingsFor(added->account).port, 143);
    EXPECT_EQ(imapSettingsFor(added->account).security, imap::Security::StartTls);
}

TEST_F(AccountCommands, AddListRemove)
{
    Run added = run({ QStringLiteral("add"), QStringLiteral("Work"), QStringLiteral("--host"),
        QStringLiteral("imap.example.org"), QStringLiteral("--user"), QStringLiteral("ann"),
        QStringLiteral("--password-command"), QStringLiteral("pass show mail/work") });
    // With neither --port nor --security, the line shows port 993 and tls.
    ASSERT_EQ(added.status, ExitCompleted) << added.err.toStdString();
    EXPECT_EQ(
        added.out, QStringLiteral("Account added: Work  ann@imap.example.org:993  tls  password command\n"));

    // A name is one account's.
    added = run({ QStringLiteral("add"), QStringLiteral("Work"), QStringLiteral("--host"),
        QStringLiteral("other"), QStringLiteral("--user"), QStringLiteral("bo"),
        QStringLiteral("--password-command"), QStringLiteral("x") });
    // A duplicate name is refused with ExitStopped, not as a usage error, and the first account
    // stays as it was.
    EXPECT_EQ(added.status, ExitStopped);
    EXPECT_TRUE(added.err.contains(QStringLiteral("exists already"))) << added.err.toStdString();

    const Run listed = run({ QStringLiteral("list") });
    EXPECT_EQ(listed.out, QStringLiteral("Work  ann@imap.example.org:993  tls  password command\n"));

    EXPECT_EQ(run({ QStringLiteral("remove"), QStringLiteral("Work") }).status, ExitCompleted);
    EXPECT_TRUE(run({ QStringLiteral("list") }).out.isEmpty());
    const Run again = run({ QStringLiteral("remove"), QStringLiteral("Work") });
    EXPECT_EQ(again.status, ExitStopped);
    EXPECT_TRUE(again.err.contains(QStringLiteral("no account is named Work")));
}

TEST_F(AccountCommands, TheKeyringKeepsThePasswordAndTheSettingsNever)
{
    MemoryKeyring keyring;
    Environment environment;
    environment.keyring = &keyring;
    const QStringList add { QStringLiteral("add"), QStringLiteral("Home"), QStringLiteral("--host"),
        QStringLiteral("imap.example.org"), QStringLiteral("--user"), QStringLiteral("ann"),
        QStringLiteral("--keyring") };

    // With the keyring unavailable, adding must fail, point to --password-command, and leave no
    // account behind.
    keyring.available = false;
    Run added = run(add, environment, [](const QString&) { return QByteArray("s3cret-Pw"); });
    EXPECT_EQ(added.status, ExitStopped);
    EXPECT_TRUE(added.err.contains(QStringLiteral("no keyring is available"))) << added.err.toStdString();
    EXPECT_TRUE(added.err.contains(QStringLiteral("--password-command"))) << added.err.toStdString();
    EXPECT_TRUE(run({ QStringLiteral("list") }).out.isEmpty()) << "an account without its password was added";

    keyring.available = true;
    added = run(add, environment, [](const QString&) { return QByteArray("s3cret-Pw"); });
    ASSERT_EQ(added.status, ExitCompleted) << added.err.toStdString();
    EXPECT_EQ(keyring.kept.value(QStringLiteral("Home")), QByteArray("s3cret-Pw"));
    // The password must appear only in the keyring: not in the settings file and not in any
    // output.
    EXPECT_FALSE(settingsFileBytes().contains("s3cret-Pw"));
    EXPECT_FALSE((added.out + added.err).contains(QStringLiteral("s3cret-Pw")));

    // Removing through the same environment also deletes the account's keyring entry.
    EXPECT_EQ(run({ QStringLiteral("remove"), QStringLiteral("Home") }, environment).status, ExitCompleted);
    EXPECT_FALSE(keyring.kept.contains(QStringLiteral("Home")));
}

TEST_F(AccountCommands, FoldersListsEveryStoreAndTellsTheOneNotReached)
{
    // Two stores: the local mail root with Personal folders, and a separate maildir served as the
    // Work account.
    kx::test::MaildirFixture local;
    local.addFolder(QStringLiteral("Personal/INBOX"));
    local.addFolder(QStringLiteral("Personal/Archive/2024"));
    kx::test::MaildirFixture work;
    work.addFolder(QStringLiteral("Work/INBOX"));

    Environment environment;
    Account served;
    served.name = QStringLiteral("Work");
    // Down copies Work and then gets its own name; its secret command "exit 1" fails.
    Account down = served;
    down.name = QStringLiteral("Down");
    down.secretSource = SecretSource::PasswordCommand;
    down.secretCommand = QStringLiteral("exit 1");
    served.secretSource = SecretSource::PasswordCommand;
    served.secretCommand = QStringLiteral("echo pw");
    environment.accounts = { down, served };
    // The factory asks for the credentials before deciding; for Down that failure is what the
    // command must report, and any account other than Work gets no store.
    environment.accountStores = [&](const Account& account,
                                    const CredentialSource& credentials) -> std::unique_ptr<mail::MailStore> {
        (void)credentials(); // the store logs in with it: a command that fails makes it unreachable
        if (account.name == QLatin1String("Work"))
            return std::make_unique<mail::MaildirStore>(work.root());
        return nullptr;
    };
    FileOptions options;
    options.mailRoot = local.root();
    QString outText;
    QString errText;
    QTextStream out(&outText);
    QTextStream err(&errText);
    // The factory asks for the secret as the account's store is made: the failing command is the
    // failure of that account only.
    const int status = runFoldersCommand(options, environment, out, err);
    out.flush();
    err.flush();
    // One unreachable account makes the whole command stop with ExitStopped, while folders from
    // the reachable stores are still listed.
    EXPECT_EQ(status, ExitStopped);
    QStringList paths = outText.split(u'\n', Qt::SkipEmptyParts);
    paths.sort();
    // Personal/Archive is listed though only Personal/Archive/2024 was created, so parent folders
    // appear too; the lines are sorted because their order is not checked.
    EXPECT_EQ(paths,
        QStringList({ QStringLiteral("Personal/Archive"), QStringLiteral("Personal/Archive/2024"),
            QStringLiteral("Personal/INBOX"), QStringLiteral("Work/INBOX") }));
    EXPECT_TRUE(
        errText.contains(QStringLiteral("could not reach the account Down: The command that gives the "
                                        "secret of the account Down failed (exit status 1).")))
        << errText.toStdString();
    // Exactly one line of errors: the one for Down, nothing for Work or the local store.
    EXPECT_EQ(errText.count(u'\n'), 1) << errText.toStdString();
}

namespace {

// The account of the test server's user, its password printed by a command.
Account serverAccount(const DovecotServer& server, const QByteArray& password)
{
    Account account;
    account.name = QStringLiteral("Test Server");
    account.host = QStringLiteral("127.0.0.1");
    account.port = server.port();
    account.security = AccountSecurity::None;
    account.user = server.user();
    account.secretSource = SecretSource::PasswordCommand;
    // The command prints the password wrapped in single quotes and followed by a newline.
    account.secretCommand = QStringLiteral("printf '%s\\n' '") + QString::fromLatin1(password) + u'\'';
    return account;
}

} // namespace

TEST_F(AccountCommands, TestTalksToTheServerAndSaysWhatFailedInPlainWords)
{
    DovecotServer server;
    // When the server cannot start, the test is skipped unless DovecotServer::required() says it
    // must run, in which case it fails with the reason.
    if (!server.start({ true, {}, {} })) {
        ASSERT_FALSE(DovecotServer::required()) << server.reason().toStdString();
        GTEST_SKIP() << "Dovecot could not be started, so accounts are not tried against it: "
                     << server.reason().toStdString();
    }
    QTemporaryDir scratch;
    const QString log = scratch.filePath(QStringLiteral("conversation.log"));
    // The test command writes the protocol conversation to this log, which is later checked for
    // the password.
    const QStringList test { QStringLiteral("test"), QStringLiteral("Test Server"),
        QStringLiteral("--protocol-log"), log };

    ASSERT_TRUE(writeAccount(serverAccount(server, DovecotServer::password())));
    Run tried = run(test);
    ASSERT_EQ(tried.status, ExitCompleted) << tried.err.toStdString();
    // The first line names the server's port, the user kx and the security "none".
    EXPECT_TRUE(
        tried.out.startsWith(QStringLiteral("Logged in to 127.0.0.1:%1 as kx (none).\n").arg(server.port())))
        << tried.out.toStdString();
    EXPECT_TRUE(tried.out.contains(QStringLiteral("The server offers: IMAP4rev1"), Qt::CaseInsensitive))
        << tried.out.toStdString();
    EXPECT_TRUE(tried.out.contains(QStringLiteral("\n  Test Server/INBOX\n"))) << tried.out.toStdString();
    EXPECT_TRUE(tried.out.contains(QStringLiteral("\n  Test Server/Sent  \\Sent\n")))
        << tried.out.toStdString();
    QFile conversation(log);
    ASSERT_TRUE(conversation.open(QIODevice::ReadOnly));
    const QByteArray logged = conversation.readAll();
    EXPECT_TRUE(logged.contains("LIST")) << logged.constData();
    // The conversation log must hold the LIST exchange but never the password.
    EXPECT_FALSE(logged.contains(DovecotServer::password()));

    struct Case
    {
        const char* what;
        std::function<void(Account&)> change;
        const char* told;
    };
    // Listening and then closing yields a local port that nothing is listening on.
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    const quint16 closedPort = closed.serverPort();
    closed.close();
    const std::vector<Case> cases {
        { "wrong password", [](Account& a) { a.secretCommand = QStringLiteral("echo not-the-password"); },
            "refused the login of kx: the password or token is wrong" },
        { "nothing listening", [closedPort](Account& a) { a.port = closedPort; }, "refused the connection" },
        { "plain text elsewhere", [](Account& a) { a.host = QStringLiteral("192.0.2.1"); },
            "Use --security tls or --security starttls." },
        { "untrusted certificate",
            [&server](Account& a) {
                a.security = AccountSecurity::Tls;
                a.port = server.tlsPort();
            },
            "is not trusted" },
        { "no secret", [](Account& a) { a.secretCommand = QStringLiteral("true"); }, "printed nothing" },
    };
    for (const Case& c : cases) {
        Account account = serverAccount(server, DovecotServer::password());
        c.change(account);
        ASSERT_TRUE(writeAccount(account));
        tried = run(test);
        EXPECT_EQ(tried.status, ExitStopped) << c.what;
        EXPECT_TRUE(tried.err.contains(QString::fromUtf8(c.told)))
            << c.what << ": " << tried.err.toStdString();
        EXPECT_FALSE((tried.out + tried.err).contains(QString::fromLatin1(DovecotServer::password())))
            << c.what;
        // The untrusted-certificate error must show the server's SHA-256 fingerprint, the value a
        // user would pass to --pin-sha256.
        if (QByteArray(c.what) == "untrusted certificate") {
            EXPECT_TRUE(tried.err.contains(QString::fromLatin1(server.certificateSha256())))
                << tried.err.toStdString();
        }
    }

    // Pinned, the server's own certificate is taken.
    Account pinned = serverAccount(server, DovecotServer::password());
    // The same TLS port that failed as untrusted above now succeeds, because its fingerprint is
    // pinned.
    pinned.security = AccountSecurity::Tls;
    pinned.port = server.tlsPort();
    pinned.pinnedSha256 = QString::fromLatin1(server.certificateSha256());
    ASSERT_TRUE(writeAccount(pinned));
    tried = run(test);
    EXPECT_EQ(tried.status, ExitCompleted) << tried.err.toStdString();
    // Rereads the still-open log from the start, since this run wrote it again.
    conversation.seek(0);
    EXPECT_FALSE(conversation.readAll().contains(DovecotServer::password()));
}

TEST(AccountProgram, WithoutAKeyringOrACommandItFailsAtOnceAndSaysWhatToSet)
{
    QTemporaryDir scratch;
    // Runs the real program in a scratch home; with the session bus and display variables removed,
    // no keyring can be reached.
    QProcessEnvironment environment = kx::test::isolatedEnvironment(scratch.path());
    // As under cron or a systemd timer: no desktop session to find a keyring in.
    environment.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    environment.remove(QStringLiteral("DISPLAY"));
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    const auto kestrix
        = [&](const QStringList& args) { return kx::test::runProgram(kx::test::Program, args, environment); };

    // With standard input empty, no password is asked for and none is kept.
    kx::test::Outcome outcome = kestrix(
        { QStringLiteral("account"), QStringLiteral("add"), QStringLiteral("Home"), QStringLiteral("--host"),
            QStringLiteral("127.0.0.1"), QStringLiteral("--security"), QStringLiteral("none"),
            QStringLiteral("--user"), QStringLiteral("kx"), QStringLiteral("--keyring") });
    // Standard input is empty, so no password is read: exit code 1 and no account added.
    EXPECT_EQ(outcome.exitCode, 1) << outcome.err.toStdString();
    EXPECT_TRUE(outcome.err.contains(QStringLiteral("no password was given"))) << outcome.err.toStdString();

    // An account whose password is in a keyring that is not there.
    QDir().mkpath(scratch.filePath(QStringLiteral("config/Kestrix")));
    // Writes an account with no secret keys straight into the config file; the list line shows
    // that it counts as keyring and that security none gives port 143.
    QFile conf(scratch.filePath(QStringLiteral("config/Kestrix/Kestrix.conf")));
    ASSERT_TRUE(conf.open(QIODevice::WriteOnly));
    conf.write("[Accounts]\nHome\\Host=127.0.0.1\nHome\\Security=none\nHome\\User=kx\n");
    conf.close();
    outcome = kestrix({ QStringLiteral("account"), QStringLiteral("list") });
    EXPECT_EQ(outcome.out, QStringLiteral("Home  kx@127.0.0.1:143  none  keyring\n"))
        << outcome.err.toStdString();

    // The test must end well within 20 seconds, so an absent keyring fails fast instead of
    // waiting.
    QElapsedTimer timer;
    timer.start();
    outcome = kestrix({ QStringLiteral("account"), QStringLiteral("test"), QStringLiteral("Home") });
    EXPECT_LT(timer.elapsed(), 20000);
    EXPECT_EQ(outcome.exitCode, 1);
    EXPECT_TRUE(outcome.err.contains(QStringLiteral("could not be read from the desktop keyring")))
        << outcome.err.toStdString();
    EXPECT_TRUE(outcome.err.contains(QStringLiteral("--password-command"))) << outcome.err.toStdString();
}

TEST(AccountStores, AServerDownIsToldOnceAndTheOtherStoresAreFiled)
{
    // A home with a rule that files everything from Work/INBOX into Work/Filed, and one message to
    // file.
    kx::test::HeadlessHome home;
    home.prepare({ "Work/INBOX", "Work/Filed" });
    home.writeFilingSettings(true);
    home.addRules(
        ListKind::Inbox, { kx::test::makeRule(QStringLiteral("All"), QStringLiteral("Work/Filed")) });
    home.mail.addMessage(QStringLiteral("Work/INBOX"));
    kx::test::MaildirFixture cloud;
    cloud.addFolder(QStringLiteral("Cloud/Archive"));

    Account down;
    down.name = QStringLiteral("Down");
    Account served = down;
    served.name = QStringLiteral("Cloud");
    Environment environment;
    // Cloud comes before Down, so the Cloud store is made before the failing one is met.
    environment.accounts = { served, down };
    environment.accountStores
        = [&](const Account& account, const CredentialSource&) -> std::unique_ptr<mail::MailStore> {
        if (account.name == QLatin1String("Cloud"))
            return std::make_unique<mail::MaildirStore>(cloud.root());
        // A store whose server does not answer.
        struct Unreachable final : mail::MailStore
        {
            // Making this store's namespace throws, the way a host that is not found would show.
            mail::NamespacePtr createNamespace() override
            {
                throw mail::MailStoreError(QStringLiteral("The host imap.down.example was not found."));
            }
        };
        return std::make_unique<Unreachable>();
    };
    const auto run = [&](const kx::test::HeadlessHome::Command& command) {
        FileOptions options;
        options.home = home.home;
        options.mailRoot = home.mail.root();
        kx::test::HeadlessHome::Output result;
        QTextStream out(&result.out);
        QTextStream err(&result.err);
        result.status = command(options, environment, out, err);
        out.flush();
        err.flush();
        return result;
    };

    // Filing still moves the local message and returns ExitStopped; the down host is named once in
    // the errors, not once per use.
    const kx::test::HeadlessHome::Output filed = run(&runFileCommand);
    EXPECT_EQ(filed.status, ExitStopped);
    EXPECT_EQ(kx::test::messageCount(home.mail, QStringLiteral("Work/Filed")), 1) << filed.out.toStdString();
    EXPECT_EQ(filed.err.count(QStringLiteral("imap.down.example")), 1) << filed.err.toStdString();
    EXPECT_TRUE(filed.err.contains(QStringLiteral("Kestrix could not reach the account Down")));

    // A command that files nothing tells it as well, once.
    const kx::test::HeadlessHome::Output checked = run(&runCheckCommand);
    // A check that files nothing still reports the unreachable account, once.
    EXPECT_EQ(checked.err.count(QStringLiteral("imap.down.example")), 1) << checked.err.toStdString();
    EXPECT_EQ(checked.status, ExitStopped);

    // A location in the account's store is found there.
    LocateOptions locate;
    // Cloud/Archive exists only in the Cloud account's store, so finding it shows that locate
    // searches the account stores.
    locate.folders.home = home.home;
    locate.folders.mailRoot = home.mail.root();
    locate.sentItems = QStringLiteral("Cloud/Archive");
    QString outText;
    QString errText;
    QTextStream out(&outText);
    QTextStream err(&errText);
    runLocateCommand(locate, environment, out, err);
    out.flush();
    EXPECT_TRUE(outText.contains(QStringLiteral("folder: Cloud/Archive"))) << outText.toStdString();
}
