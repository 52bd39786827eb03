/*
 * Parses, checks and carries out the account subcommands, and prints the folder paths of every
 * store. parseAccountOptions turns the words after "account" into an AccountOptions, using
 * takeAddOption for each value-taking option of add, and runAccountCommand then adds, lists,
 * removes or tries the account in the per-user settings. Adding with --keyring first reads a
 * password through the supplied reader and stores it in the keyring, and only then writes the
 * account. Trying an account gets its secret, builds the client's settings with imapSettingsFor,
 * logs in and lists folders, and any ImapError becomes advice through accountFailureText.
 */
#include "cli/AccountCommands.h"

#include "app/Secrets.h"
#include "app/UserSettings.h"
#include "filing/FolderPaths.h"

#include <QFile>
#include <QRegularExpression>
#include <cstdio>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace kx::cli {

namespace {

// The options of add that take a value, and where each goes.
bool takeAddOption(const QString& option, const QString& value, Account& account, QString* error)
{
    // Each branch fills one field of account. A rejected value sets error and returns false, and
    // account keeps whatever the earlier options set.
    if (option == QLatin1String("--host")) {
        account.host = value;
    } else if (option == QLatin1String("--port")) {
        bool ok = false;
        const uint port = value.toUInt(&ok);
        // toUInt fails on anything that is not a number, and 0 or anything over 65535 is refused,
        // so the quint16 cast below never truncates. For example "70000" is refused and "993"
        // becomes port 993.
        if (!ok || port == 0 || port > 65535) {
            *error = QStringLiteral("--port needs a port number from 1 to 65535, not ") + value;
            return false;
        }
        account.port = quint16(port);
    } else if (option == QLatin1String("--security")) {
        const auto security = securityFromText(value);
        if (!security) {
            *error = QStringLiteral("--security is tls, starttls or none, not ") + value;
            return false;
        }
        account.security = *security;
    } else if (option == QLatin1String("--user")) {
        account.user = value;
    } else if (option == QLatin1String("--mechanism")) {
        const auto mechanism = mechanismFromText(value);
        if (!mechanism) {
            *error
                = QStringLiteral("--mechanism is auto, login, plain, xoauth2 or oauthbearer, not ") + value;
            return false;
        }
        account.mechanism = *mechanism;
    } else if (option == QLatin1String("--password-command") || option == QLatin1String("--token-command")) {
        // Both options store their command in the same field, and only secretSource records which
        // kind it is. The parser counts secret options, so naming both is refused there.
        account.secretSource = option == QLatin1String("--password-command") ? SecretSource::PasswordCommand
                                                                             : SecretSource::TokenCommand;
        account.secretCommand = value;
    } else if (option == QLatin1String("--pin-sha256")) {
        QString hex = value;
        // Colons and spaces are removed first, so a fingerprint written as colon-separated pairs
        // or in spaced groups is accepted. What is left must be exactly 64 hex digits, and it is
        // stored in lower case.
        hex.remove(u':').remove(u' ');
        static const QRegularExpression sha256(QStringLiteral("^[0-9A-Fa-f]{64}$"));
        if (!sha256.match(hex).hasMatch()) {
            *error
                = QStringLiteral("--pin-sha256 needs the certificate's SHA-256 fingerprint: 64 hex digits");
            return false;
        }
        account.pinnedSha256 = hex.toLower();
    } else if (option == QLatin1String("--disable")) {
        // Each --disable adds one upper-cased name. Repeats are kept as given.
        account.disabledExtensions.append(value.toUpper());
    } else {
        *error = QStringLiteral("unknown option: ") + option;
        return false;
    }
    return true;
}

// The options that consume the next argument. The parser checks a word against this list before
// asking for its value, so an unknown word is reported as unknown rather than as missing a value.
const QStringList ValueOptions { QStringLiteral("--host"), QStringLiteral("--port"),
    QStringLiteral("--security"), QStringLiteral("--user"), QStringLiteral("--mechanism"),
    QStringLiteral("--password-command"), QStringLiteral("--token-command"), QStringLiteral("--pin-sha256"),
    QStringLiteral("--disable") };

} // namespace

std::optional<AccountOptions> parseAccountOptions(const QStringList& args, QString* error)
{
    // The default action is List, so the early return for "list" hands back these options
    // unchanged.
    AccountOptions options;
    if (args.isEmpty()) {
        *error = QStringLiteral("account needs add, list, remove or test");
        return std::nullopt;
    }
    const QString& action = args.first();
    // "list" takes nothing else and is settled before any name is looked for.
    if (action == QLatin1String("list")) {
        if (args.size() > 1) {
            *error = QStringLiteral("account list takes no arguments");
            return std::nullopt;
        }
        return options;
    }
    if (action == QLatin1String("add"))
        options.action = AccountOptions::Action::Add;
    else if (action == QLatin1String("remove"))
        options.action = AccountOptions::Action::Remove;
    else if (action == QLatin1String("test"))
        options.action = AccountOptions::Action::Test;
    else {
        *error = QStringLiteral("account needs add, list, remove or test, not ") + action;
        return std::nullopt;
    }
    // A second word starting with "--" counts as a missing name. So "account add --host x" asks
    // for the name instead of taking "--host" as one.
    if (args.size() < 2 || args.at(1).startsWith(QLatin1String("--"))) {
        *error = QStringLiteral("account ") + action + QStringLiteral(" needs the account's name");
        return std::nullopt;
    }
    Account& account = options.account;
    account.name = args.at(1);
    // A non-empty refusal text rejects the name, and an empty one accepts it. accountRefusal is
    // used the same way after the loop.
    if (const QString refusal = accountNameRefusal(account.name); !refusal.isEmpty()) {
        *error = refusal;
        return std::nullopt;
    }
    int secretOptions = 0;
    // Options are read from the third word onwards. Each value-taking option moves i past its
    // value, so values are never read as options.
    for (int i = 2; i < args.size(); ++i) {
        const QString& arg = args.at(i);
        // Only test accepts --protocol-log. Under add it is not in ValueOptions, so it is reported
        // as an unknown option.
        if (options.action == AccountOptions::Action::Test && arg == QLatin1String("--protocol-log")) {
            if (i + 1 >= args.size() || args.at(i + 1).isEmpty()) {
                *error = QStringLiteral("--protocol-log needs a file");
                return std::nullopt;
            }
            account.protocolLogPath = args.at(++i);
            continue;
        }
        // remove takes no options, and test takes none other than --protocol-log.
        if (options.action != AccountOptions::Action::Add) {
            *error = QStringLiteral("account ") + action + QStringLiteral(" takes no option ") + arg;
            return std::nullopt;
        }
        // --keyring takes no value. It only chooses the secret source and counts as one secret
        // option.
        if (arg == QLatin1String("--keyring")) {
            account.secretSource = SecretSource::Keyring;
            ++secretOptions;
            continue;
        }
        if (!ValueOptions.contains(arg)) {
            *error = QStringLiteral("unknown option: ") + arg;
            return std::nullopt;
        }
        if (i + 1 >= args.size()) {
            *error = arg + QStringLiteral(" needs a value");
            return std::nullopt;
        }
        // The count makes sure exactly one way of getting the secret is named. Both none and two
        // (for example --keyring with --token-command) are refused once every option has been
        // read.
        if (arg == QLatin1String("--password-command") || arg == QLatin1String("--token-command"))
            ++secretOptions;
        if (!takeAddOption(arg, args.at(++i), account, error))
            return std::nullopt;
    }
    if (options.action == AccountOptions::Action::Add) {
        if (secretOptions != 1) {
            *error = QStringLiteral(
                "account add needs one of --password-command, --token-command and --keyring");
            return std::nullopt;
        }
        // The account as a whole is checked only after every option has been applied, so the check
        // sees all the values together.
        if (const QString refusal = accountRefusal(account); !refusal.isEmpty()) {
            *error = refusal;
            return std::nullopt;
        }
    }
    return options;
}

QString accountHelpText()
{
    return QStringLiteral(
        "Usage: kestrix account add NAME --host HOST --user USER (--password-command CMD |\n"
        "                           --token-command CMD | --keyring) [--port N]\n"
        "                           [--security tls|starttls|none] [--mechanism MECHANISM]\n"
        "                           [--pin-sha256 FINGERPRINT] [--disable EXTENSION]...\n"
        "       kestrix account list\n"
        "       kestrix account remove NAME\n"
        "       kestrix account test NAME [--protocol-log FILE]\n"
        "\n"
        "Manages the IMAP accounts whose folders are filed beside the Maildir stores: each account is\n"
        "a top-level store named NAME (its Inbox is NAME/INBOX). The accounts are kept in Kestrix.conf;\n"
        "their passwords never are: a command prints the password (or an OAuth 2 access token), or\n"
        "the desktop keyring keeps it. 'test' connects, logs in, lists the folders and tells what the\n"
        "server offers, or why it could not.\n"
        "\n"
        "Options of add:\n"
        "  --host HOST                the server's name or address\n"
        "  --port N                   its port (993 with tls, else 143)\n"
        "  --security WHICH           tls (the default), starttls, or none (this computer only)\n"
        "  --user USER                the login name\n"
        "  --mechanism MECHANISM      auto (the default), login, plain, xoauth2 or oauthbearer\n"
        "  --password-command CMD     a command whose first line of output is the password\n"
        "                             (run by /bin/sh, with no terminal and 30 seconds to finish)\n"
        "  --token-command CMD        a command whose first line of output is an access token\n"
        "  --keyring                  keep the password in the desktop keyring (asked for on the\n"
        "                             terminal, or read from standard input's first line)\n"
        "  --pin-sha256 FINGERPRINT   accept this one certificate although it is not trusted\n"
        "  --disable EXTENSION        do not use an extension the server announces (MOVE, IDLE...)\n"
        "  --protocol-log FILE        (test) write the conversation to FILE, secrets removed\n"
        "  -h, --help                 show this help\n"
        "\n"
        "Exit status: 0 when done; 1 when the account exists already or is not known, its secret\n"
        "could not be had, the server could not be reached or refused the login, or the settings\n"
        "could not be written; 2 for a usage error.\n");
}

// Copies the account field by field into the client's types. The port is effectivePort() rather
// than the stored value, and the fingerprint and extension names are converted to Latin-1 bytes.
imap::AccountSettings imapSettingsFor(const Account& account)
{
    imap::AccountSettings settings;
    settings.host = account.host;
    settings.port = account.effectivePort();
    // Any security value other than Tls or StartTls maps to no security.
    settings.security = account.security == AccountSecurity::Tls ? imap::Security::Tls
        : account.security == AccountSecurity::StartTls          ? imap::Security::StartTls
                                                                 : imap::Security::None;
    settings.user = account.user;
    switch (account.mechanism) {
    case AccountMechanism::Automatic:
        settings.mechanism = imap::LoginMechanism::Automatic;
        break;
    case AccountMechanism::Login:
        settings.mechanism = imap::LoginMechanism::Login;
        break;
    case AccountMechanism::Plain:
        settings.mechanism = imap::LoginMechanism::Plain;
        break;
    case AccountMechanism::XOAuth2:
        settings.mechanism = imap::LoginMechanism::XOAuth2;
        break;
    case AccountMechanism::OAuthBearer:
        settings.mechanism = imap::LoginMechanism::OAuthBearer;
        break;
    }
    settings.pinnedSha256 = account.pinnedSha256.toLatin1();
    for (const QString& extension : account.disabledExtensions)
        settings.disabledExtensions.append(extension.toLatin1());
    settings.protocolLogPath = account.protocolLogPath;
    return settings;
}

QByteArray readPasswordFromInput(const QString& prompt)
{
    QByteArray line;
    const bool terminal = isatty(STDIN_FILENO) == 1;
    termios saved {};
    if (terminal) {
        std::fputs(prompt.toLocal8Bit().constData(), stderr);
        std::fflush(stderr);
        // The current terminal settings are kept in saved before echo is turned off, so they can
        // be restored after the line. TCSAFLUSH also throws away any input typed before the
        // prompt.
        tcgetattr(STDIN_FILENO, &saved);
        termios quiet = saved;
        quiet.c_lflag &= ~tcflag_t(ECHO);
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    }
    // Standard input that is no terminal gets a few seconds to give its line: a pipe that stays
    // open with nothing in it is not waited on.
    const auto ready = [terminal] {
        pollfd input { STDIN_FILENO, POLLIN, 0 };
        // On a terminal, read simply blocks until the user types. Otherwise poll waits up to 5000
        // ms before each character, so a pipe that falls silent yields whatever was read so far.
        return terminal || ::poll(&input, 1, 5000) > 0;
    };
    // Stops at the newline, at end of input, on a read error or when poll times out. The newline
    // is not kept. For example "secret\r\n" becomes "secret" once the check below removes the
    // carriage return.
    for (char c = 0; ready() && ::read(STDIN_FILENO, &c, 1) == 1 && c != '\n';)
        line.append(c);
    if (terminal) {
        // Echo is restored even for an empty line. The newline is printed because the user's Enter
        // was not echoed.
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
        std::fputs("\n", stderr);
    }
    // Removes a carriage return left by input with CRLF line endings.
    if (line.endsWith('\r'))
        line.chop(1);
    return line;
}

QString accountFailureText(const Account& account, const imap::ImapError& error)
{
    using Kind = imap::ImapError::Kind;
    // server is host and effective port joined by a colon, so host H with the default TLS port
    // gives "H:993".
    const QString server = account.host + u':' + QString::number(account.effectivePort());
    // Each kind that has a known remedy gets advice naming the option to change. Dropped
    // connections, refused commands, unsupported features and protocol errors fall through to the
    // error's own text below.
    switch (error.kind()) {
    case Kind::HostNotFound:
        return QStringLiteral("The server %1 was not found: check the host name (--host) and that this "
                              "computer is online.")
            .arg(account.host);
    case Kind::ConnectionRefused:
        return error.text()
            + QStringLiteral(" Check the port (--port %1 now) and the security (--security %2 now): "
                             "nothing at %3 takes IMAP connections.")
                  .arg(QString::number(account.effectivePort()), securityText(account.security), server);
    case Kind::PlainTextRefused:
        return error.text() + QStringLiteral(" Use --security tls or --security starttls.");
    case Kind::CertificateNotTrusted:
        return error.text()
            + QStringLiteral(" The connection was not used. When you have made sure that this is your "
                             "server's own certificate, add the account again with --pin-sha256 and its "
                             "fingerprint.");
    case Kind::LoginRefused:
        return QStringLiteral("The server refused the login of %1: the password or token is wrong, or the "
                              "account may not log in this way. (%2)")
            .arg(account.user, error.text());
    case Kind::Timeout:
        return QStringLiteral("The server %1 did not answer in time: ").arg(server) + error.text();
    case Kind::ConnectionDropped:
    case Kind::CommandRefused:
    case Kind::Unsupported:
    case Kind::Protocol:
        break;
    }
    return error.text();
}

namespace {

int addAccount(const Account& account, const Environment& environment, QTextStream& err,
    const PasswordReader& readPassword)
{
    // An account that already exists stops the add before any password is asked for or stored.
    if (readAccount(account.name)) {
        err << "kestrix: an account named " << account.name
            << " exists already: remove it first (kestrix account remove " << account.name << ").\n";
        return ExitStopped;
    }
    if (account.secretSource == SecretSource::Keyring) {
        const QByteArray password
            = readPassword(QStringLiteral("Password of %1 at %2: ").arg(account.user, account.host));
        // An empty password stops the add before the keyring is touched. This covers Enter alone,
        // a closed input or a pipe that stayed silent.
        if (password.isEmpty()) {
            err << "kestrix: no password was given for the keyring; the account is not added.\n";
            return ExitStopped;
        }
        // This default text is what is printed when there is no keyring object at all. A failing
        // write may replace it with its own reason through the pointer.
        QString error = QStringLiteral("no keyring is available");
        if (environment.keyring == nullptr || !environment.keyring->write(account.name, password, &error)) {
            err << "kestrix: the password could not be kept in the desktop keyring: " << error
                << ". The account is not added. " << secretAdvice(account.name) << '\n';
            return ExitStopped;
        }
    }
    // For the command sources nothing is stored except the command itself, which is written along
    // with the account.
    if (!writeAccount(account)) {
        err << userSettingsWriteFailure() << '\n';
        return ExitStopped;
    }
    return ExitCompleted;
}

// Gives one line per account: the name, user@host:port, the security and the secret source,
// separated by two spaces.
QString describe(const Account& account)
{
    return account.name + QStringLiteral("  ") + account.user + u'@' + account.host + u':'
        + QString::number(account.effectivePort()) + QStringLiteral("  ") + securityText(account.security)
        + QStringLiteral("  ") + secretSourceText(account.secretSource);
}

int testAccount(const Account& account, const Environment& environment, QTextStream& out, QTextStream& err)
{
    Secret secret;
    try {
        // credentialSource returns a callable, which is called immediately. A SecretError, such as
        // a failing password command, stops the test before any connection is made.
        secret = credentialSource(account, environment.keyring)();
    } catch (const SecretError& error) {
        err << error.text() << '\n';
        return ExitStopped;
    }
    imap::Client client(imapSettingsFor(account));
    try {
        client.connectAndLogin({ secret.value, secret.isToken });
        // Once the login has succeeded, the secret's bytes are overwritten with zeros.
        secret.value.fill('\0');
        out << "Logged in to " << account.host << ':' << account.effectivePort() << " as " << account.user
            << " (" << securityText(account.security) << ").\n";
        out << "The server offers: " << QString::fromLatin1(client.capabilities().join(' ')) << '\n';
        const std::vector<imap::ListEntry> folders = client.list();
        out << "Folders (" << folders.size() << "):\n";
        for (const imap::ListEntry& folder : folders) {
            // Replaces the server's separator with '/' and puts the account name in front, so
            // rules and this listing name folders the same way. With separator '.', "Lists.Team"
            // prints as NAME/Lists/Team.
            out << "  " << account.name << '/' << QString(folder.name).replace(folder.separator, u'/');
            if (const QByteArray use = folder.specialUse(); !use.isEmpty())
                out << "  " << QString::fromLatin1(use);
            if (!folder.selectable())
                out << "  (holds folders only)";
            out << '\n';
        }
        client.logout();
    } catch (const imap::ImapError& error) {
        // out is flushed first, so the lines already printed appear before the error on err.
        out.flush();
        err << accountFailureText(account, error) << '\n';
        return ExitStopped;
    }
    return ExitCompleted;
}

} // namespace

int runAccountCommand(const AccountOptions& options, const Environment& environment, QTextStream& out,
    QTextStream& err, const PasswordReader& readPassword)
{
    switch (options.action) {
    case AccountOptions::Action::Add: {
        // "Account added" is printed only when the add completed.
        const int status = addAccount(options.account, environment, err, readPassword);
        if (status == ExitCompleted)
            out << "Account added: " << describe(options.account) << '\n';
        return status;
    }
    case AccountOptions::Action::List: {
        // The stored accounts are listed as they are, and the options' account is not used.
        const QList<Account> accounts = readAccounts();
        for (const Account& account : accounts)
            out << describe(account) << '\n';
        return ExitCompleted;
    }
    // Both actions need the stored account, which is looked up by name below.
    case AccountOptions::Action::Remove:
    case AccountOptions::Action::Test:
        break;
    }
    std::optional<Account> account = readAccount(options.account.name);
    if (!account) {
        err << "kestrix: no account is named " << options.account.name
            << " ('kestrix account list' lists them).\n";
        return ExitStopped;
    }
    if (options.action == AccountOptions::Action::Test) {
        // Everything except the protocol log path comes from the stored account. The path from the
        // command line applies to this copy only and is never written back.
        account->protocolLogPath = options.account.protocolLogPath;
        return testAccount(*account, environment, out, err);
    }
    // The settings entry is removed first. A keyring failure afterwards is reported on err but
    // still returns ExitCompleted, because the account itself is already gone.
    if (!removeAccount(account->name)) {
        err << userSettingsWriteFailure() << '\n';
        return ExitStopped;
    }
    out << "Account removed: " << account->name << '\n';
    if (account->secretSource == SecretSource::Keyring) {
        QString error = QStringLiteral("no keyring is available");
        if (environment.keyring == nullptr || !environment.keyring->remove(account->name, &error))
            err << "kestrix: the password of " << account->name
                << " could not be removed from the desktop keyring: " << error << ".\n";
    }
    return ExitCompleted;
}

int runFoldersCommand(
    const FileOptions& options, const Environment& environment, QTextStream& out, QTextStream& err)
{
    QString refusal;
    // When no store is returned, refusal holds openCommandStore's reason.
    const std::unique_ptr<mail::MailStore> store = openCommandStore(options, environment, &refusal);
    if (!store) {
        err << refusal << '\n';
        return ExitStopped;
    }
    int status = ExitCompleted;
    try {
        const mail::NamespacePtr ns = store->createNamespace();
        // Depth first, children in the store's order: every path below a top-level store.
        const std::function<void(mail::Folder&, const QString&)> walk
            = [&](mail::Folder& folder, const QString& path) {
                  const int count = folder.FolderCount();
                  for (int i = 1; i <= count; ++i) {
                      const mail::FolderPtr child = folder.FolderAt(i);
                      const QString childPath = path + u'/' + child->Name();
                      out << childPath << '\n';
                      walk(*child, childPath);
                  }
              };
        const int stores = ns->FolderCount();
        for (int i = 1; i <= stores; ++i) {
            const mail::FolderPtr top = ns->FolderAt(i);
            walk(*top, top->Name());
        }
    } catch (const mail::MailStoreError& error) {
        // Paths printed before the failure stay on out and are flushed ahead of the message.
        out.flush();
        err << "Kestrix could not list the folders: " << error.text() << '\n';
        status = ExitStopped;
    }
    out.flush();
    // Notices the store collected are printed after the listing. Any notice makes the status
    // ExitStopped, even when no exception was thrown.
    for (const QString& notice : store->takeNotices()) {
        err << notice << '\n';
        status = ExitStopped;
    }
    return status;
}

} // namespace kx::cli
