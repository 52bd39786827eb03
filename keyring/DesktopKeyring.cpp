#include "keyring/DesktopKeyring.h"

#include <QEventLoop>
#include <QTimer>
#include <qt6keychain/keychain.h>

namespace kx {

namespace {

// The service the passwords are kept under; the key is the account's name.
const QString KeyringService = QStringLiteral("Kestrix");

// Runs the job to its end or the time limit; false with the reason when it failed.
bool finished(QKeychain::Job& job, int timeoutMs, QString* error, bool notFoundIsFine = false)
{
    job.setAutoDelete(false);
    // A password is never written to a plain file in place of the keyring.
    job.setInsecureFallback(false);
    QEventLoop loop;
    QTimer limit;
    limit.setSingleShot(true);
    bool timedOut = false;
    QObject::connect(&job, &QKeychain::Job::finished, &loop, &QEventLoop::quit);
    QObject::connect(&limit, &QTimer::timeout, &loop, [&] {
        timedOut = true;
        loop.quit();
    });
    limit.start(timeoutMs);
    job.start();
    loop.exec();
    if (timedOut) {
        *error = QStringLiteral("the keyring did not answer within %1 seconds").arg(timeoutMs / 1000);
        return false;
    }
    switch (job.error()) {
    case QKeychain::NoError:
        return true;
    case QKeychain::EntryNotFound:
        if (notFoundIsFine)
            return true;
        *error = QStringLiteral("it holds no password for this account");
        return false;
    case QKeychain::NoBackendAvailable:
        *error = QStringLiteral("no keyring is available in this session");
        return false;
    case QKeychain::AccessDeniedByUser:
    case QKeychain::AccessDenied:
        *error = QStringLiteral("the keyring refused access (%1)").arg(job.errorString());
        return false;
    default:
        *error = job.errorString();
        return false;
    }
}

} // namespace

bool DesktopKeyring::read(const QString& account, QByteArray* secret, QString* error)
{
    QKeychain::ReadPasswordJob job(KeyringService);
    job.setKey(account);
    if (!finished(job, m_timeoutMs, error))
        return false;
    *secret = job.binaryData();
    return true;
}

bool DesktopKeyring::write(const QString& account, const QByteArray& secret, QString* error)
{
    QKeychain::WritePasswordJob job(KeyringService);
    job.setKey(account);
    job.setBinaryData(secret);
    return finished(job, m_timeoutMs, error);
}

bool DesktopKeyring::remove(const QString& account, QString* error)
{
    QKeychain::DeletePasswordJob job(KeyringService);
    job.setKey(account);
    return finished(job, m_timeoutMs, error, true);
}

} // namespace kx
