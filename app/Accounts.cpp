/*
 * Reads, checks and writes IMAP accounts in the per-user settings store, where each account is a
 * group "Accounts/NAME" of string values. The security and login choices pass through the word
 * tables both ways, so the words written are the words read back, compared without regard to case.
 * readAccounts and readAccount first filter names with accountNameRefusal, then hand each name to
 * readFrom, which drops an account whose port or words do not read. writeAccount replaces the
 * whole group and syncs it; accountRefusal is a separate check a caller makes before storing.
 */
#include "app/Accounts.h"

#include "app/UserSettings.h"

#include <QSettings>
#include <array>
#include <utility>

namespace kx {

namespace {

// The settings group under which each account is a child group named by the account.
const QString AccountsGroup = QStringLiteral("Accounts");

const std::array<std::pair<AccountSecurity, const char*>, 3> SecurityWords { {
    { AccountSecurity::Tls, "tls" },
    { AccountSecurity::StartTls, "starttls" },
    { AccountSecurity::None, "none" },
} };

const std::array<std::pair<AccountMechanism, const char*>, 5> MechanismWords { {
    { AccountMechanism::Automatic, "auto" },
    { AccountMechanism::Login, "login" },
    { AccountMechanism::Plain, "plain" },
    { AccountMechanism::XOAuth2, "xoauth2" },
    { AccountMechanism::OAuthBearer, "oauthbearer" },
} };

// Linear lookup of a value's word; every enumerator of both enums has an entry, and an empty
// string comes back for a value not in the table.
template <typename Value, std::size_t N>
QString wordOf(const std::array<std::pair<Value, const char*>, N>& words, Value value)
{
    for (const auto& [known, word] : words)
        if (known == value)
            return QLatin1String(word);
    return {};
}

// Matches text against each word ignoring case, so "TLS" or "StartTLS" read as their choices;
// nullopt for an empty or unknown word.
template <typename Value, std::size_t N>
std::optional<Value> valueOf(const std::array<std::pair<Value, const char*>, N>& words, const QString& text)
{
    for (const auto& [known, word] : words)
        if (text.compare(QLatin1String(word), Qt::CaseInsensitive) == 0)
            return known;
    return std::nullopt;
}

// Writes pending changes out and reports whether QSettings met no access or format error, so a
// write that did not reach the file returns false.
bool synced(QSettings& settings)
{
    settings.sync();
    return settings.status() == QSettings::NoError;
}

// Reads one account's group; nullopt when the port is not a number or is above 65535, or when the
// security or mechanism word names no choice.
std::optional<Account> readFrom(QSettings& settings, const QString& name)
{
    settings.beginGroup(AccountsGroup + u'/' + name);
    Account account;
    account.name = name;
    account.host = settings.value(QStringLiteral("Host")).toString();
    bool portRead = true;
    // A missing or empty Port reads as 0, the security's default port; "993" gives 993, "abc"
    // clears portRead, and "70000" reads but is refused below.
    const QString portText = settings.value(QStringLiteral("Port")).toString();
    const uint port = portText.isEmpty() ? 0 : portText.toUInt(&portRead);
    // An absent key falls back to "tls" or "auto", the struct's defaults; a present but unknown
    // word gives nullopt.
    const auto security
        = securityFromText(settings.value(QStringLiteral("Security"), QStringLiteral("tls")).toString());
    account.user = settings.value(QStringLiteral("User")).toString();
    const auto mechanism
        = mechanismFromText(settings.value(QStringLiteral("Mechanism"), QStringLiteral("auto")).toString());
    account.pinnedSha256 = settings.value(QStringLiteral("PinnedSha256")).toString();
    account.disabledExtensions = settings.value(QStringLiteral("DisabledExtensions")).toStringList();
    // Empty entries are dropped so that none counts as an extension name.
    account.disabledExtensions.removeAll(QString());
    const QString passwordCommand = settings.value(QStringLiteral("PasswordCommand")).toString();
    const QString tokenCommand = settings.value(QStringLiteral("TokenCommand")).toString();
    // The group is closed before any early return, so the settings object that readAccounts reuses
    // is back at its top level for the next name.
    settings.endGroup();
    if (!portRead || port > 65535 || !security || !mechanism)
        return std::nullopt;
    account.port = quint16(port);
    account.security = *security;
    account.mechanism = *mechanism;
    // A token command wins over a password command when both are stored; with neither, the source
    // stays Keyring.
    if (!tokenCommand.isEmpty()) {
        account.secretSource = SecretSource::TokenCommand;
        account.secretCommand = tokenCommand;
    } else if (!passwordCommand.isEmpty()) {
        account.secretSource = SecretSource::PasswordCommand;
        account.secretCommand = passwordCommand;
    }
    return account;
}

} // namespace

QString securityText(AccountSecurity security)
{
    return wordOf(SecurityWords, security);
}

std::optional<AccountSecurity> securityFromText(const QString& text)
{
    return valueOf(SecurityWords, text);
}

QString mechanismText(AccountMechanism mechanism)
{
    return wordOf(MechanismWords, mechanism);
}

std::optional<AccountMechanism> mechanismFromText(const QString& text)
{
    return valueOf(MechanismWords, text);
}

QString secretSourceText(SecretSource source)
{
    switch (source) {
    case SecretSource::Keyring:
        return QStringLiteral("keyring");
    case SecretSource::PasswordCommand:
        return QStringLiteral("password command");
    case SecretSource::TokenCommand:
        return QStringLiteral("token command");
    }
    return {};
}

// Blankness is checked first, so a name of only spaces reports a missing name; a name like " mail"
// passes the slash test and is then caught by the trimmed comparison.
QString accountNameRefusal(const QString& name)
{
    if (name.trimmed().isEmpty())
        return QStringLiteral("an account needs a name");
    // The name is a top-level folder of the folder tree, and a group of the settings file, where
    // "\" would split it as "/" does.
    if (name.contains(u'/') || name.contains(u'\\'))
        return QStringLiteral("an account's name cannot hold \"/\" or \"\\\": it names a top-level folder");
    if (name != name.trimmed())
        return QStringLiteral("an account's name cannot begin or end with a space");
    return {};
}

// Returns the first refusal in this order: name, host, user, empty command, then a mismatch
// between a token source and the mechanism.
QString accountRefusal(const Account& account)
{
    if (const QString refusal = accountNameRefusal(account.name); !refusal.isEmpty())
        return refusal;
    if (account.host.trimmed().isEmpty())
        return QStringLiteral("the account %1 needs a host (--host)").arg(account.name);
    if (account.user.isEmpty())
        return QStringLiteral("the account %1 needs a user (--user)").arg(account.name);
    if (account.secretSource != SecretSource::Keyring && account.secretCommand.trimmed().isEmpty())
        return QStringLiteral("the %1 of the account %2 is empty")
            .arg(secretSourceText(account.secretSource), account.name);
    // Automatic passes with a token command, since it is left to choose a login for the secret in
    // hand.
    const bool tokenLogin = account.mechanism == AccountMechanism::XOAuth2
        || account.mechanism == AccountMechanism::OAuthBearer;
    if (account.secretSource == SecretSource::TokenCommand && account.mechanism != AccountMechanism::Automatic
        && !tokenLogin)
        return QStringLiteral("an access token logs in with xoauth2 or oauthbearer, not %1")
            .arg(mechanismText(account.mechanism));
    // XOAuth2 or OAuthBearer with a keyring or password source is refused, because these logins
    // need a token.
    if (account.secretSource != SecretSource::TokenCommand && tokenLogin)
        return QStringLiteral("the login %1 needs an access token: set a token command (--token-command)")
            .arg(mechanismText(account.mechanism));
    return {};
}

// Sorts the child groups so the result is in name order, and skips names accountNameRefusal
// rejects without reading them.
QList<Account> readAccounts()
{
    QSettings settings = userSettingsStore();
    settings.beginGroup(AccountsGroup);
    QStringList names = settings.childGroups();
    settings.endGroup();
    names.sort();
    QList<Account> accounts;
    for (const QString& name : std::as_const(names)) {
        if (!accountNameRefusal(name).isEmpty())
            continue;
        if (std::optional<Account> account = readFrom(settings, name))
            accounts.append(std::move(*account));
    }
    return accounts;
}

// Refuses a bad name before opening the settings, then reads only a group that exists, so an
// unknown name gives nullopt rather than an account of defaults.
std::optional<Account> readAccount(const QString& name)
{
    if (!accountNameRefusal(name).isEmpty())
        return std::nullopt;
    QSettings settings = userSettingsStore();
    settings.beginGroup(AccountsGroup);
    const bool known = settings.childGroups().contains(name);
    settings.endGroup();
    return known ? readFrom(settings, name) : std::nullopt;
}

bool writeAccount(const Account& account)
{
    QSettings settings = userSettingsStore();
    const QString group = AccountsGroup + u'/' + account.name;
    // Removing the group first drops keys the new values omit, such as an old PasswordCommand when
    // the source is now Keyring, or a Port that is now 0.
    settings.remove(group);
    settings.beginGroup(group);
    settings.setValue(QStringLiteral("Host"), account.host);
    // Port 0 is left unstored, and readFrom reads a missing Port back as 0.
    if (account.port != 0)
        settings.setValue(QStringLiteral("Port"), QString::number(account.port));
    settings.setValue(QStringLiteral("Security"), securityText(account.security));
    settings.setValue(QStringLiteral("User"), account.user);
    settings.setValue(QStringLiteral("Mechanism"), mechanismText(account.mechanism));
    if (!account.pinnedSha256.isEmpty())
        settings.setValue(QStringLiteral("PinnedSha256"), account.pinnedSha256);
    if (!account.disabledExtensions.isEmpty())
        settings.setValue(QStringLiteral("DisabledExtensions"), account.disabledExtensions);
    // Only the command of the current source is written; Keyring stores no command.
    if (account.secretSource == SecretSource::PasswordCommand)
        settings.setValue(QStringLiteral("PasswordCommand"), account.secretCommand);
    else if (account.secretSource == SecretSource::TokenCommand)
        settings.setValue(QStringLiteral("TokenCommand"), account.secretCommand);
    settings.endGroup();
    return synced(settings);
}

bool removeAccount(const QString& name)
{
    QSettings settings = userSettingsStore();
    settings.remove(AccountsGroup + u'/' + name);
    return synced(settings);
}

} // namespace kx
