/*
 * Turns an account's secret setting into a CredentialSource and runs password or token commands
 * for it. credentialSource chooses by the account's secretSource. Any source other than Keyring
 * becomes a closure that runs the stored command through runSecretCommand on every call. Keyring
 * becomes a closure that reads the keyring under the account's name. runSecretCommand runs the
 * line through runCommandLine and turns each way it can fail into a SecretError that names the
 * account. Only the command's standard error, never its output, can reach that text.
 */
#include "app/Secrets.h"

#include "app/Shell.h"

namespace kx {

namespace {

// The last line the command wrote on its standard error, cut short: its own word on why it failed.
QString lastErrorLine(const QByteArray& errors)
{
    // The bytes are trimmed first so that a trailing newline leaves no empty last piece. For
    // example, "warn\nno such entry\n" gives "no such entry".
    const QList<QByteArray> lines = errors.trimmed().split('\n');
    QString line = QString::fromLocal8Bit(lines.isEmpty() ? QByteArray() : lines.last().trimmed());
    // A line over 200 characters keeps its first 200 and gains "...", so a 250-character line
    // becomes 203 characters.
    if (line.size() > 200)
        line = line.left(200) + QStringLiteral("...");
    return line;
}

} // namespace

QString secretAdvice(const QString& account)
{
    return QStringLiteral("Set a command that prints it (kestrix account add %1 --password-command "
                          "'pass show mail/%1', or --token-command for an access token), or keep it in "
                          "the desktop keyring (kestrix account add %1 --keyring, on a desktop session).")
        .arg(account);
}

QByteArray runSecretCommand(const QString& command, const QString& account, int timeoutMs)
{
    const QString what = QStringLiteral("The command that gives the secret of the account %1").arg(account);
    const CommandOutcome outcome = runCommandLine(command, timeoutMs);
    if (!outcome.started)
        throw SecretError(what + QStringLiteral(" could not be started."));
    if (outcome.timedOut)
        throw SecretError(what
            + QStringLiteral(" did not finish within %1 seconds and was stopped; it must not wait for "
                             "input.")
                  .arg(timeoutMs / 1000));
    // The timeout case is handled above, so a negative code here means the shell did not exit
    // normally; runCommandLine leaves exitCode at -1 then.
    if (outcome.exitCode != 0) {
        const QString said = lastErrorLine(outcome.errors);
        throw SecretError(what
            + (outcome.exitCode < 0 ? QStringLiteral(" was killed")
                                    : QStringLiteral(" failed (exit status %1)").arg(outcome.exitCode))
            + (said.isEmpty() ? QStringLiteral(".") : QStringLiteral(": ") + said));
    }
    // indexOf gives -1 when there is no newline, and left(-1) returns the whole output, so a lone
    // line with no line end is taken whole. Everything after the first line is dropped.
    QByteArray line = outcome.output.left(outcome.output.indexOf('\n'));
    // This removes the carriage return of a CRLF line end.
    if (line.endsWith('\r'))
        line.chop(1);
    if (line.isEmpty())
        throw SecretError(what + QStringLiteral(" printed nothing on its first line."));
    return line;
}

CredentialSource credentialSource(const Account& account, Keyring* keyring, int commandTimeoutMs)
{
    if (account.secretSource != SecretSource::Keyring) {
        const bool token = account.secretSource == SecretSource::TokenCommand;
        // The command, name and timeout are captured by value, so the source does not depend on
        // the Account it was made from.
        return [command = account.secretCommand, name = account.name, token, commandTimeoutMs] {
            return Secret { runSecretCommand(command, name, commandTimeoutMs), token };
        };
    }
    // The keyring pointer is captured as it is and must outlive the source. A null keyring fails
    // on each call with the preset reason, and the same reason stands if read fails without
    // setting error.
    return [name = account.name, keyring] {
        QByteArray secret;
        QString error = QStringLiteral("no keyring is available");
        if (keyring == nullptr || !keyring->read(name, &secret, &error))
            throw SecretError(
                QStringLiteral("The password of the account %1 could not be read from the desktop "
                               "keyring: %2. ")
                    .arg(name, error)
                + secretAdvice(name));
        // A keyring secret is always treated as a password, never as a token.
        return Secret { secret, false };
    };
}

} // namespace kx
