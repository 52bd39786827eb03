/*
 * Entry point of the program. It first tries the commands that run without a window. Only when
 * runHeadless returns -1 does it build a QApplication and open the main window. Each headless
 * command parses its own arguments; on a parse error it prints the error and a pointer to help and
 * exits with ExitUsage. Otherwise it runs with an Environment read from environment variables,
 * settings, accounts and the desktop keyring. readEnvironment is called only after parsing
 * succeeds, so a usage error reads no settings or accounts.
 */
#include "app/Accounts.h"
#include "app/UserSettings.h"
#include "cli/AccountCommands.h"
#include "cli/CommandLine.h"
#include "cli/HeadlessFiling.h"
#include "cli/RuleCommands.h"
#include "demo/DemoData.h"
#include "keyring/DesktopKeyring.h"
#include "mailstore/MaildirStore.h"
#include "mailstore/imap/store/ImapStore.h"
#include "ui/main/MainWindowStart.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QTextStream>
#include <cstdio>
#include <unistd.h>

namespace {

// Makes the store of an IMAP account; its secret is asked for at each login, never kept.
std::unique_ptr<kx::mail::MailStore> makeAccountStore(
    const kx::Account& account, kx::CredentialSource credentials)
{
    // The lambda owns the credential source and calls it at each login, moving the secret's value
    // straight into the IMAP credentials.
    return std::make_unique<kx::mail::ImapStore>(
        account.name, kx::cli::imapSettingsFor(account),
        [credentials = std::move(credentials)] {
            kx::Secret secret = credentials();
            return kx::imap::Credentials { std::move(secret.value), secret.isToken };
        },
        account.applicationFolder);
}

kx::Keyring& desktopKeyring()
{
    // A function-local static: one keyring is built at first use and shared by every Environment
    // that points at it.
    static kx::DesktopKeyring keyring;
    return keyring;
}

kx::cli::Environment readEnvironment()
{
    kx::cli::Environment environment;
    environment.kestrixHome = qEnvironmentVariable("KESTRIX_HOME");
    environment.xdgDataHome = qEnvironmentVariable("XDG_DATA_HOME");
    environment.home = QDir::homePath();
    environment.mailRoot = qEnvironmentVariable("KESTRIX_MAIL_ROOT");
    environment.mailRootSetting = kx::readMailRootSetting();
    environment.userSettingsFile = kx::userSettingsFileName();
    environment.accounts = kx::readAccounts();
    // A function pointer, so a command makes an account's store only when it needs one.
    environment.accountStores = &makeAccountStore;
    environment.keyring = &desktopKeyring();
    return environment;
}

void nameApplication()
{
    QCoreApplication::setOrganizationName(QStringLiteral("Kestrix"));
    QCoreApplication::setApplicationName(QStringLiteral("Kestrix"));
}

// A filing command runs for seconds: the local time zone is read once for all of it. While TZ is
// unset the C library looks at /etc/localtime again for every local time it makes, one system
// call for each message; ":/etc/localtime" names the same file and zone and is read once.
void readLocalZoneOnce()
{
    // A TZ the user already set is kept as it stands.
    if (!qEnvironmentVariableIsSet("TZ"))
        qputenv("TZ", ":/etc/localtime");
}

// The commands that run without a window; -1 when the arguments ask for the window.
int runHeadless(int argc, char** argv)
{
    // Without arguments, and in every other -1 case, runHeadless returns before it builds its
    // QCoreApplication. main can then build its own QApplication.
    if (argc < 2)
        return -1;
    const QString command = QString::fromLocal8Bit(argv[1]);
    // "--version" is not in this list; it still stays headless because the test below passes any
    // argument starting with "--" on to the commands.
    const bool known = command == QLatin1String("file") || command == QLatin1String("check")
        || command == QLatin1String("explain") || command == QLatin1String("undo")
        || command == QLatin1String("demo") || command == QLatin1String("mail-root")
        || command == QLatin1String("rules") || command == QLatin1String("locate")
        || command == QLatin1String("account") || command == QLatin1String("folders")
        || command == QLatin1String("--help") || command == QLatin1String("-h");
    // Only an unknown single-dash word goes to the window. "-platform" returns -1, while "--x" or
    // a bare "-" stays here and ends as an unknown command.
    if (!known && command.startsWith(u'-') && command.size() > 1 && !command.startsWith(QLatin1String("--")))
        return -1; // a Qt option such as -platform: the window handles it

    // TZ must be set before the application object exists and before any local time is made.
    if (command == QLatin1String("file"))
        readLocalZoneOnce();
    QCoreApplication app(argc, argv);
    nameApplication();
    QTextStream out(stdout);
    QTextStream err(stderr);
    // Drops the program name and the command word, leaving only the command's own arguments.
    QStringList args = QCoreApplication::arguments().mid(2);

    if (command == QLatin1String("--help") || command == QLatin1String("-h")) {
        out << kx::cli::usageText();
        return 0;
    }
    if (command == QLatin1String("--version")) {
        out << kx::cli::versionText();
        return 0;
    }
    // "rules" and "account" check for help themselves, with their own help texts, before the
    // shared help check below.
    if (command == QLatin1String("rules")) {
        if (kx::cli::asksForHelp(args)) {
            out << kx::cli::rulesHelpText();
            return 0;
        }
        QString error;
        const auto options = kx::cli::parseRulesOptions(args, &error);
        if (!options) {
            err << "kestrix: " << error << '\n' << kx::cli::seeHelpText(command);
            return kx::cli::ExitUsage;
        }
        return kx::cli::runRulesCommand(*options, readEnvironment(), out, err);
    }
    if (command == QLatin1String("account")) {
        if (kx::cli::asksForHelp(args)) {
            out << kx::cli::accountHelpText();
            return 0;
        }
        QString error;
        const auto options = kx::cli::parseAccountOptions(args, &error);
        if (!options) {
            err << "kestrix: " << error << '\n' << kx::cli::seeHelpText(command);
            return kx::cli::ExitUsage;
        }
        return kx::cli::runAccountCommand(*options, readEnvironment(), out, err);
    }
    // Help after any command is shown before anything else is read, so that it never runs the
    // command ("demo --help" writes no folder named --help).
    if (known && kx::cli::asksForHelp(args)) {
        out << kx::cli::helpText(command);
        return 0;
    }
    if (command == QLatin1String("file") || command == QLatin1String("check")
        || command == QLatin1String("undo")) {
        QString error;
        // "file" has its own parser; "check" and "undo" share one folder parser, which is told
        // which command it serves.
        auto options = command == QLatin1String("file") ? kx::cli::parseFileOptions(args, &error)
                                                        : kx::cli::parseFolderOptions(command, args, &error);
        if (!options) {
            err << "kestrix: " << error << '\n' << kx::cli::seeHelpText(command);
            return kx::cli::ExitUsage;
        }
        // terminal is true only when standard output is a terminal; output to a pipe or file gets
        // false.
        options->terminal = isatty(STDOUT_FILENO) == 1;
        if (command == QLatin1String("check"))
            return kx::cli::runCheckCommand(*options, readEnvironment(), out, err);
        if (command == QLatin1String("undo"))
            return kx::cli::runUndoCommand(*options, readEnvironment(), out, err);
        return kx::cli::runFileCommand(*options, readEnvironment(), out, err);
    }
    if (command == QLatin1String("folders")) {
        QString error;
        const auto options = kx::cli::parseFoldersOptions(args, &error);
        if (!options) {
            err << "kestrix: " << error << '\n' << kx::cli::seeHelpText(command);
            return kx::cli::ExitUsage;
        }
        return kx::cli::runFoldersCommand(*options, readEnvironment(), out, err);
    }
    if (command == QLatin1String("locate")) {
        QString error;
        const auto options = kx::cli::parseLocateOptions(args, &error);
        if (!options) {
            err << "kestrix: " << error << '\n' << kx::cli::seeHelpText(command);
            return kx::cli::ExitUsage;
        }
        return kx::cli::runLocateCommand(*options, readEnvironment(), out, err);
    }
    if (command == QLatin1String("explain")) {
        QString message;
        QString error;
        const auto options = kx::cli::parseExplainOptions(args, &message, &error);
        if (!options) {
            err << "kestrix: " << error << '\n' << kx::cli::seeHelpText(command);
            return kx::cli::ExitUsage;
        }
        return kx::cli::runExplainCommand(*options, message, readEnvironment(), out, err);
    }
    if (command == QLatin1String("demo")) {
        // Exactly one non-empty argument is accepted. A relative path is made absolute against the
        // current folder, so "demo x" run in /tmp writes /tmp/x/home and /tmp/x/mail.
        if (args.size() != 1 || args.first().isEmpty()) {
            err << "kestrix: demo needs one folder\n" << kx::cli::seeHelpText(command);
            return kx::cli::ExitUsage;
        }
        const QString dir = QDir(args.first()).absolutePath();
        QString error;
        if (!kx::writeDemoData(dir, &error)) {
            err << "kestrix: " << error << '\n';
            return 1;
        }
        out << "Sample written: application folder " << dir << "/home, mail root " << dir << "/mail\n";
        return 0;
    }
    if (command == QLatin1String("mail-root")) {
        if (!args.isEmpty()) {
            err << "kestrix: mail-root takes no arguments\n" << kx::cli::seeHelpText(command);
            return kx::cli::ExitUsage;
        }
        const kx::cli::Environment environment = readEnvironment();
        // An empty root means no mail root was found. A specific refusal from mailRootRefusal is
        // printed in preference to the general hint.
        const QString root = kx::cli::mailRootFor({}, environment);
        if (root.isEmpty()) {
            const QString refusal = kx::cli::mailRootRefusal({}, environment);
            if (!refusal.isEmpty())
                err << refusal << '\n';
            else
                err << "kestrix: no mail root: set KESTRIX_MAIL_ROOT, or keep your Maildir folders in "
                       "~/Mail, "
                       "~/.mail or ~/Maildir.\n";
            // Exit 1 rather than ExitUsage: the arguments were right, but there is no mail root.
            return 1;
        }
        out << root << '\n';
        return 0;
    }
    // Reached only by a word that is not a command and not a single-dash option, for example "--x"
    // or "-".
    err << "kestrix: unknown command " << command << '\n' << kx::cli::seeHelpText({});
    return kx::cli::ExitUsage;
}

} // namespace

int main(int argc, char** argv)
{
    // Any value of 0 or more is the headless command's exit code.
    const int headless = runHeadless(argc, argv);
    if (headless >= 0)
        return headless;

    // Without a display Qt would abort while it builds the application: say so first.
    QStringList args;
    for (int i = 1; i < argc; ++i)
        args.append(QString::fromLocal8Bit(argv[i]));
    // windowRefusal gets the arguments, whether DISPLAY or WAYLAND_DISPLAY is set, and whether
    // QT_QPA_PLATFORM names a platform. A non-empty text means the window cannot open.
    const QString refusal = kx::cli::windowRefusal(args,
        !qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"),
        !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"));
    if (!refusal.isEmpty()) {
        std::fputs(refusal.toLocal8Bit().constData(), stderr);
        return kx::cli::ExitUsage;
    }

    QApplication app(argc, argv);
    nameApplication();
    QGuiApplication::setDesktopFileName(QStringLiteral("org.kestrix.Kestrix"));
    const kx::cli::Environment environment = readEnvironment();
    // The application folder, the mail root and the accounts all come from the same Environment
    // read.
    return kx::ui::runMainWindow(kx::cli::appFolderFor({}, environment),
        kx::cli::mailRootFor({}, environment),
        { environment.accounts, environment.accountStores, environment.keyring });
}
