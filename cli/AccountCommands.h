#pragma once

#include "app/Accounts.h"
#include "cli/CommandLine.h"
#include "cli/HeadlessFiling.h"
#include "mailstore/imap/ImapClient.h"

#include <QString>
#include <QStringList>
#include <QTextStream>
#include <functional>
#include <optional>

namespace kx::cli {

// kestrix account add NAME --host HOST --user USER (--password-command CMD | --token-command CMD |
//                         --keyring) [--port N] [--security tls|starttls|none] [--mechanism M]
//                         [--pin-sha256 HEX] [--disable EXT]...
// kestrix account list
// kestrix account remove NAME
// kestrix account test NAME [--protocol-log FILE]
struct AccountOptions
{
    enum class Action { Add, List, Remove, Test };
    Action action = Action::List;
    Account account; // add: every value; remove, test: the name
};

// Parses the arguments after "account". Nothing on a usage error, with the reason in error.
std::optional<AccountOptions> parseAccountOptions(const QStringList& args, QString* error);

QString accountHelpText();

// The connection settings of an account for the IMAP client.
imap::AccountSettings imapSettingsFor(const Account& account);

// How add --keyring has the password to keep: from the terminal without echo, or the first line
// of standard input when it is no terminal (waited on for five seconds at most). Empty when none
// was given.
using PasswordReader = std::function<QByteArray(const QString& prompt)>;
QByteArray readPasswordFromInput(const QString& prompt);

// Adds, lists, removes or tries an account of the per-user settings. ExitCompleted, or
// ExitStopped with the reason on err (an account that exists already or is not known, a keyring
// that cannot be reached, settings that cannot be written, a server that cannot be reached or
// refuses the login).
int runAccountCommand(const AccountOptions& options, const Environment& environment, QTextStream& out,
    QTextStream& err, const PasswordReader& readPassword = readPasswordFromInput);

// kestrix folders [--home DIR] [--mail-root DIR] [--protocol-log FILE]: every folder path of every
// store, one per line, as rules and locations name them. ExitStopped when a store could not be
// reached (told on err) or none could.
int runFoldersCommand(
    const FileOptions& options, const Environment& environment, QTextStream& out, QTextStream& err);

// The words that tell the user why an account could not be used, and what to do about it.
QString accountFailureText(const Account& account, const imap::ImapError& error);

} // namespace kx::cli
