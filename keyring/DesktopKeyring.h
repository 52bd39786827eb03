#pragma once

#include "app/Secrets.h"

namespace kx {

// The desktop keyring through QtKeychain (the Secret Service of the session: GNOME Keyring,
// KWallet). Never falls back to a file: without a keyring every call fails with the reason.
// Each call waits at most timeoutMs for the keyring to answer.
class DesktopKeyring final : public Keyring
{
public:
    explicit DesktopKeyring(int timeoutMs = 10000)
        : m_timeoutMs(timeoutMs)
    {
    }
    [[nodiscard]] bool read(const QString& account, QByteArray* secret, QString* error) override;
    [[nodiscard]] bool write(const QString& account, const QByteArray& secret, QString* error) override;
    [[nodiscard]] bool remove(const QString& account, QString* error) override;

private:
    int m_timeoutMs;
};

} // namespace kx
