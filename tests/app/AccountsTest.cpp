/*
 * GoogleTest cases for storing accounts, refusing invalid ones, running secret commands, building
 * credential sources and reading the desktop keyring. The Accounts fixture clears the Accounts
 * group of the per-user settings before and after each test, so stored accounts do not carry over
 * between tests. Its tests write accounts, read them back and search the raw settings file. The
 * other tests call the functions directly with tables of cases, time the command and keyring calls
 * against their limits, and use an in-memory keyring in place of a real one.
 */
#include "app/Accounts.h"

#include "app/Secrets.h"
#include "app/UserSettings.h"
#include "keyring/DesktopKeyring.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

using namespace kx;

namespace {

// Each test starts and ends with no account in the test's own per-user settings.
class Accounts : public ::testing::Test
{
protected:
    void SetUp() override { clear(); }
    void TearDown() override { clear(); }
    static void clear()
    {
        QSettings settings = userSettingsStore();
        // Removing the group drops every stored account at once. sync writes the change to the
        // file so later reads and file searches see it.
        settings.remove(QStringLiteral("Accounts"));
        settings.sync();
    }
    static QByteArray settingsFileBytes()
    {
        QFile file(userSettingsStore().fileName());
        // A file that is missing or unreadable reads as empty, so contains on it is false.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
};

// A fully filled account that most tests start from. Its values are checked field by field after a
// round trip.
Account workAccount()
{
    Account account;
    account.name = QStringLiteral("Work Mail");
    account.host = QStringLiteral("imap.example.org");
    // A port other than 993, the value the token account without a port reports through
    // effectivePort.
    account.port = 1993;
    account.security = AccountSecurity::StartTls;
    account.user = QStringLiteral("ann@example.org");
    account.mechanism = AccountMechanism::Plain;
    account.pinnedSha256 = QStringLiteral("ab:cd:ef");
    account.disabledExtensions = { QStringLiteral("MOVE"), QStringLiteral("IDLE") };
    account.secretSource = SecretSource::PasswordCommand;
    account.secretCommand = QStringLiteral("pass show mail/work");
    return account;
}

} // namespace

TEST_F(Accounts, StoredAndReadBackByName)
{
    Account token;
    token.name = QStringLiteral("Cloud");
    token.host = QStringLiteral("imap.cloud.example");
    token.user = QStringLiteral("bo");
    token.secretSource = SecretSource::TokenCommand;
    token.secretCommand = QStringLiteral("oauth-helper --account bo");
    Account keyring = token;
    // A name with a non-ASCII first letter must survive the settings store and is expected after
    // both ASCII names.
    keyring.name = QStringLiteral("Älter");
    keyring.secretSource = SecretSource::Keyring;
    keyring.secretCommand.clear();
    // ASSERT stops the test at the first write that fails, since the reads after it would be
    // meaningless.
    for (const Account& account : { workAccount(), token, keyring })
        ASSERT_TRUE(writeAccount(account));

    const QList<Account> accounts = readAccounts();
    ASSERT_EQ(accounts.size(), 3);
    EXPECT_EQ(accounts.at(0).name, QStringLiteral("Cloud"));
    EXPECT_EQ(accounts.at(1).name, QStringLiteral("Work Mail"));
    EXPECT_EQ(accounts.at(2).name, QStringLiteral("Älter"));

    const Account& work = accounts.at(1);
    EXPECT_EQ(work.host, QStringLiteral("imap.example.org"));
    EXPECT_EQ(work.port, 1993);
    EXPECT_EQ(work.security, AccountSecurity::StartTls);
    EXPECT_EQ(work.user, QStringLiteral("ann@example.org"));
    EXPECT_EQ(work.mechanism, AccountMechanism::Plain);
    EXPECT_EQ(work.pinnedSha256, QStringLiteral("ab:cd:ef"));
    EXPECT_EQ(work.disabledExtensions, QStringList({ QStringLiteral("MOVE"), QStringLiteral("IDLE") }));
    EXPECT_EQ(work.secretSource, SecretSource::PasswordCommand);
    EXPECT_EQ(work.secretCommand, QStringLiteral("pass show mail/work"));
    EXPECT_EQ(accounts.at(0).secretSource, SecretSource::TokenCommand);
    // The token account sets no port, so effectivePort supplies 993.
    EXPECT_EQ(accounts.at(0).effectivePort(), 993);
    EXPECT_EQ(accounts.at(2).secretSource, SecretSource::Keyring);

    ASSERT_TRUE(removeAccount(QStringLiteral("Cloud")));
    // After removal, only the removed name is gone and the other two accounts remain.
    EXPECT_FALSE(readAccount(QStringLiteral("Cloud")).has_value());
    EXPECT_TRUE(readAccount(QStringLiteral("Work Mail")).has_value());
    EXPECT_EQ(readAccounts().size(), 2);
}

TEST_F(Accounts, RewritingAnAccountLeavesNoStaleValue)
{
    ASSERT_TRUE(writeAccount(workAccount()));
    Account changed = workAccount();
    changed.secretSource = SecretSource::Keyring;
    changed.secretCommand.clear();
    changed.disabledExtensions.clear();
    // Rewriting under the same name must drop the command and the extensions from the first write
    // rather than keep them.
    ASSERT_TRUE(writeAccount(changed));
    const std::optional<Account> read = readAccount(changed.name);
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->secretSource, SecretSource::Keyring);
    EXPECT_TRUE(read->disabledExtensions.isEmpty());
    // The raw file is searched, so a leftover key under the account fails the test even when
    // readAccount ignores it.
    EXPECT_FALSE(settingsFileBytes().contains("pass show"));
}

TEST_F(Accounts, AnAccountWhoseValuesDoNotReadIsPassedOver)
{
    ASSERT_TRUE(writeAccount(workAccount()));
    QSettings settings = userSettingsStore();
    // An account written straight into the settings with a security text no parser accepts.
    // readAccounts must pass over it and still return the valid account.
    settings.setValue(QStringLiteral("Accounts/Broken/Host"), QStringLiteral("h"));
    settings.setValue(QStringLiteral("Accounts/Broken/Security"), QStringLiteral("ssl-maybe"));
    settings.sync();
    const QList<Account> accounts = readAccounts();
    ASSERT_EQ(accounts.size(), 1);
    EXPECT_EQ(accounts.first().name, QStringLiteral("Work Mail"));
}

TEST(AccountRefusal, NamesAndValues)
{
    struct Case
    {
        const char* what;
        std::function<void(Account&)> change;
        // An empty string means the case must be accepted. Otherwise the refusal must contain this
        // text.
        const char* refusalHolds; // empty: accepted
    };
    const std::vector<Case> cases {
        { "as it is", [](Account&) {}, "" },
        { "empty name", [](Account& a) { a.name.clear(); }, "needs a name" },
        { "blank name", [](Account& a) { a.name = QStringLiteral("  "); }, "needs a name" },
        { "slash", [](Account& a) { a.name = QStringLiteral("Work/Old"); }, "\"/\"" },
        { "backslash", [](Account& a) { a.name = QStringLiteral("Work\\Old"); }, "\"\\\"" },
        { "space at the end", [](Account& a) { a.name = QStringLiteral("Work "); }, "space" },
        { "no host", [](Account& a) { a.host.clear(); }, "needs a host" },
        { "no user", [](Account& a) { a.user.clear(); }, "needs a user" },
        { "empty command", [](Account& a) { a.secretCommand = QStringLiteral(" "); }, "is empty" },
        { "token with a password login",
            [](Account& a) {
                // A token source paired with a password mechanism such as Login must be refused.
                a.secretSource = SecretSource::TokenCommand;
                a.mechanism = AccountMechanism::Login;
            },
            "xoauth2 or oauthbearer" },
        { "token login without a token", [](Account& a) { a.mechanism = AccountMechanism::XOAuth2; },
            "needs an access token" },
    };
    // Each case changes one field of the valid base account, so a refusal can only come from that
    // change.
    for (const Case& c : cases) {
        Account account = workAccount();
        c.change(account);
        const QString refusal = accountRefusal(account);
        if (QByteArray(c.refusalHolds).isEmpty())
            EXPECT_TRUE(refusal.isEmpty()) << c.what << ": " << refusal.toStdString();
        else
            EXPECT_TRUE(refusal.contains(QString::fromUtf8(c.refusalHolds)))
                << c.what << ": " << refusal.toStdString();
    }
}

TEST(AccountWords, ReadBackAndRefused)
{
    for (const AccountSecurity s : { AccountSecurity::Tls, AccountSecurity::StartTls, AccountSecurity::None })
        EXPECT_EQ(securityFromText(securityText(s)), s);
    for (const AccountMechanism m : { AccountMechanism::Automatic, AccountMechanism::Login,
             AccountMechanism::Plain, AccountMechanism::XOAuth2, AccountMechanism::OAuthBearer })
        EXPECT_EQ(mechanismFromText(mechanismText(m)), m);
    // The upper-case spelling must also be accepted.
    EXPECT_EQ(securityFromText(QStringLiteral("STARTTLS")), AccountSecurity::StartTls);
    // Unknown words give no value rather than a default.
    EXPECT_FALSE(securityFromText(QStringLiteral("ssl")).has_value());
    EXPECT_FALSE(mechanismFromText(QStringLiteral("cram-md5")).has_value());
}

TEST(SecretCommand, FirstLineIsTheSecret)
{
    // Only the first line is the secret, with its CR LF ending removed. The last argument is a
    // time limit in milliseconds.
    EXPECT_EQ(
        runSecretCommand(QStringLiteral("printf 'hunter2\\r\\nsecond line\\n'"), QStringLiteral("A"), 10000),
        QByteArray("hunter2"));
    // What the user configured is the shell's to read: pipes and quotes work as in a terminal.
    EXPECT_EQ(runSecretCommand(QStringLiteral("echo 'a b' | tr ' ' '-'"), QStringLiteral("A"), 10000),
        QByteArray("a-b"));
}

TEST(SecretCommand, FailuresAreToldWithoutTheOutput)
{
    struct Case
    {
        const char* command;
        const char* told;
    };
    // Each message must name the account and may quote standard error, but never standard output.
    const std::vector<Case> cases {
        { "echo leaked-secret; echo 'no such entry' >&2; exit 3", "failed (exit status 3): no such entry" },
        { "true", "printed nothing" },
        { "echo; echo leaked-secret", "printed nothing" },
        // Standard input is empty: a command that reads it gets nothing rather than waiting.
        { "cat", "printed nothing" },
        // Without a terminal a prompt for one fails at once.
        { "read line < /dev/tty && echo \"$line\"", "failed" },
    };
    // A command that returns without throwing is a failure, because every case here must be
    // refused.
    for (const Case& c : cases) {
        try {
            (void)runSecretCommand(QString::fromUtf8(c.command), QStringLiteral("Work"), 10000);
            ADD_FAILURE() << c.command << " gave a secret";
        } catch (const SecretError& error) {
            EXPECT_TRUE(error.text().contains(QString::fromUtf8(c.told))) << c.command;
            EXPECT_TRUE(error.text().contains(QStringLiteral("account Work"))) << c.command;
            EXPECT_FALSE(error.text().contains(QStringLiteral("leaked-secret"))) << c.command;
        }
    }
}

TEST(SecretCommand, OneThatHangsIsStoppedWithEverythingItStarted)
{
    QTemporaryDir dir;
    const QString marker = dir.filePath(QStringLiteral("still-running"));
    QElapsedTimer timer;
    timer.start();
    try {
        (void)runSecretCommand(
            QStringLiteral("(sleep 3; touch '%1') & sleep 60").arg(marker), QStringLiteral("A"), 1000);
        ADD_FAILURE() << "a hanging command gave a secret";
    } catch (const SecretError& error) {
        // A limit of 1000 ms is reported in whole seconds as "within 1 seconds".
        EXPECT_TRUE(error.text().contains(QStringLiteral("did not finish within 1 seconds")));
    }
    // Far below the 60 s the foreground sleep would take, so the command was stopped rather than
    // left to run out.
    EXPECT_LT(timer.elapsed(), 20000);
    // Waits past the subshell's three seconds, so the marker would exist if anything the command
    // started were still running.
    QThread::sleep(4);
    EXPECT_FALSE(QFile::exists(marker)) << "a process the command started outlived it";
}

namespace {

// Keeps secrets in a map. Reading an account that is not in the map fails with a message that the
// credential source must pass on to the user.
class FakeKeyring final : public Keyring
{
public:
    bool read(const QString& account, QByteArray* secret, QString* error) override
    {
        if (!kept.contains(account)) {
            *error = QStringLiteral("no keyring is available in this session");
            return false;
        }
        *secret = kept.value(account);
        return true;
    }
    bool write(const QString& account, const QByteArray& secret, QString*) override
    {
        kept.insert(account, secret);
        return true;
    }
    bool remove(const QString& account, QString*) override
    {
        kept.remove(account);
        return true;
    }
    QMap<QString, QByteArray> kept;
};

} // namespace

TEST(CredentialSources, CommandTokenAndKeyring)
{
    Account account = workAccount();
    account.secretCommand = QStringLiteral("echo pw-one");
    // No keyring is passed, and the command sources work without one.
    Secret secret = credentialSource(account, nullptr)();
    EXPECT_EQ(secret.value, QByteArray("pw-one"));
    EXPECT_FALSE(secret.isToken);

    account.secretSource = SecretSource::TokenCommand;
    account.secretCommand = QStringLiteral("echo tok-one");
    secret = credentialSource(account, nullptr)();
    EXPECT_EQ(secret.value, QByteArray("tok-one"));
    // A token command marks its secret as a token; a password command does not.
    EXPECT_TRUE(secret.isToken);

    account.secretSource = SecretSource::Keyring;
    FakeKeyring keyring;
    // The source is made once and called twice, so the second call shows the keyring is read at
    // each call, not when the source is made.
    const CredentialSource fromKeyring = credentialSource(account, &keyring);
    try {
        (void)fromKeyring();
        ADD_FAILURE() << "an empty keyring gave a secret";
    } catch (const SecretError& error) {
        // The user is told how to set a secret another way.
        EXPECT_TRUE(error.text().contains(QStringLiteral("no keyring is available")));
        EXPECT_TRUE(error.text().contains(QStringLiteral("--password-command")));
        EXPECT_TRUE(error.text().contains(QStringLiteral("--keyring")));
    }
    // A secret stored after the first call is found by the same source.
    ASSERT_TRUE(keyring.write(account.name, "from-keyring", nullptr));
    EXPECT_EQ(fromKeyring().value, QByteArray("from-keyring"));
}

TEST(DesktopKeyringWithoutASession, FailsWithinSecondsWithTheReason)
{
    // No session bus: as under cron or a systemd timer without a desktop session.
    const QByteArray bus = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    // Unsetting both variables means neither a session bus nor a display can be reached.
    qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    const QByteArray display = qgetenv("DISPLAY");
    qunsetenv("DISPLAY");
    DesktopKeyring keyring(5000);
    QElapsedTimer timer;
    timer.start();
    QByteArray secret;
    QString error;
    EXPECT_FALSE(keyring.read(QStringLiteral("Nobody's"), &secret, &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_TRUE(secret.isEmpty());
    // The read must fail within 15 seconds rather than hang.
    EXPECT_LT(timer.elapsed(), 15000);
    // A variable is restored only when it held a value; one that was set but empty stays unset.
    // EXPECT does not stop the test, so this restore always runs.
    if (!bus.isEmpty())
        qputenv("DBUS_SESSION_BUS_ADDRESS", bus);
    if (!display.isEmpty())
        qputenv("DISPLAY", display);
}
