#pragma once

#include "app/Accounts.h"

#include <QByteArray>
#include <QString>
#include <functional>
#include <stdexcept>

namespace kx {

// An account's password, or its OAuth 2 access token when isToken. Kept only as long as a login
// needs it; never written, logged or shown.
struct Secret
{
    QByteArray value;
    bool isToken = false;
};

// Why a secret could not be had, in words that say what to do about it.
class SecretError : public std::runtime_error
{
public:
    explicit SecretError(const QString& text)
        : std::runtime_error(text.toStdString())
        , m_text(text)
    {
    }
    [[nodiscard]] QString text() const { return m_text; }

private:
    QString m_text;
};

// The desktop keyring, where an account's password is kept under the account's name. Every call
// answers within seconds; without a keyring it fails with the reason.
class Keyring
{
public:
    virtual ~Keyring() = default;
    // The password; false with the reason in error when the keyring cannot be reached or holds
    // none for the account.
    [[nodiscard]] virtual bool read(const QString& account, QByteArray* secret, QString* error) = 0;
    [[nodiscard]] virtual bool write(const QString& account, const QByteArray& secret, QString* error) = 0;
    // True also when the keyring held nothing for the account.
    [[nodiscard]] virtual bool remove(const QString& account, QString* error) = 0;
};

// How long a password or token command may run before it counts as failed.
inline constexpr int SecretCommandTimeoutMs = 30000;

// The first line that command prints (its line end removed). Throws SecretError when it cannot
// be run, fails, prints nothing or runs out of time; what it printed on its standard output is
// never part of the error.
QByteArray runSecretCommand(const QString& command, const QString& account, int timeoutMs);

// Hands a store an account's secret when its login needs it, each time afresh (a token
// command's token may have expired). Throws SecretError.
using CredentialSource = std::function<Secret()>;

// The source of the account's secret: its password or token command, or the keyring. A missing
// keyring fails at once with what to set instead.
CredentialSource credentialSource(
    const Account& account, Keyring* keyring, int commandTimeoutMs = SecretCommandTimeoutMs);

// The advice given when an account's secret cannot be had: the ways to set one.
QString secretAdvice(const QString& account);

} // namespace kx
