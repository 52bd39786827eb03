#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace kx {

// How an account's connection is protected: TLS from the first byte, STARTTLS on the plain port,
// or nothing (allowed to this computer only).
enum class AccountSecurity { Tls, StartTls, None };

// How the account logs in; Automatic takes the best the server offers for the secret in hand.
enum class AccountMechanism { Automatic, Login, Plain, XOAuth2, OAuthBearer };

// Where the account's secret comes from. The secret itself is never stored with the account.
enum class SecretSource {
    Keyring, // the desktop keyring, under the account's name
    PasswordCommand, // the first line a command prints is the password
    TokenCommand, // the first line a command prints is an OAuth 2 access token
};

// An IMAP account as the per-user settings keep it (Kestrix.conf, group "Accounts/NAME"). Its
// folders are a top-level store named by the account.
struct Account
{
    QString name;
    QString host;
    quint16 port = 0; // 0: the port of the security (993 for TLS, 143 otherwise)
    AccountSecurity security = AccountSecurity::Tls;
    QString user;
    AccountMechanism mechanism = AccountMechanism::Automatic;
    // The SHA-256 fingerprint of the one untrusted certificate to accept (hex digits).
    QString pinnedSha256;
    // Extensions not to use although the server announces them ("MOVE", "IDLE").
    QStringList disabledExtensions;
    SecretSource secretSource = SecretSource::Keyring;
    QString secretCommand; // PasswordCommand or TokenCommand, as the user wrote it

    // Not stored: where this run writes the conversation with the server (--protocol-log).
    QString protocolLogPath;
    // Not stored: the application folder of this run, where the account's store keeps the
    // record of its moves in flight.
    QString applicationFolder;

    [[nodiscard]] quint16 effectivePort() const
    {
        return port != 0 ? port : security == AccountSecurity::Tls ? quint16(993) : quint16(143);
    }
};

// The settings' words for the choices ("tls", "starttls", "none"; "auto", "login", "plain",
// "xoauth2", "oauthbearer"); nothing for a word that names none.
QString securityText(AccountSecurity security);
std::optional<AccountSecurity> securityFromText(const QString& text);
QString mechanismText(AccountMechanism mechanism);
std::optional<AccountMechanism> mechanismFromText(const QString& text);
// "keyring", "password command", "token command".
QString secretSourceText(SecretSource source);

// Why name cannot name an account (empty, holds "/" or "\", or begins or ends with a space);
// empty when it can.
QString accountNameRefusal(const QString& name);
// Why the account cannot be kept as it stands (its name, no host, no user, a port out of range,
// a command missing, a token without a login that takes one); empty when it can.
QString accountRefusal(const Account& account);

// The accounts of the per-user settings, by name in order of their names. An account whose
// stored values do not read is passed over.
QList<Account> readAccounts();
std::optional<Account> readAccount(const QString& name);
// Stores the account in place of any of the same name. False when the settings could not be
// written.
[[nodiscard]] bool writeAccount(const Account& account);
// Forgets the account. False when the settings could not be written.
[[nodiscard]] bool removeAccount(const QString& name);

} // namespace kx
