#include "cli/CommandLine.h"

namespace kx::cli {

std::optional<FileOptions> parseFileOptions(const QStringList& args, QString* error)
{
    FileOptions options;
    for (int i = 0; i < args.size(); ++i) {
        const QString& arg = args.at(i);
        if (arg == QLatin1String("--inbox")) {
            options.inbox = true;
        } else if (arg == QLatin1String("--sent")) {
            options.sentItems = true;
        } else if (arg == QLatin1String("--list")) {
            options.list = true;
        } else if (arg == QLatin1String("--dry-run")) {
            options.dryRun = true;
        } else if (arg == QLatin1String("--verbose")) {
            options.verbose = true;
        } else if (arg == QLatin1String("--home") || arg == QLatin1String("--mail-root")) {
            if (i + 1 >= args.size() || args.at(i + 1).isEmpty()) {
                *error = arg + QStringLiteral(" needs a folder");
                return std::nullopt;
            }
            (arg == QLatin1String("--home") ? options.home : options.mailRoot) = args.at(++i);
        } else {
            *error = QStringLiteral("unknown option: ") + arg;
            return std::nullopt;
        }
    }
    if (!options.inbox && !options.sentItems)
        options.inbox = true;
    return options;
}

std::optional<FileOptions> parseFolderOptions(const QString& command, const QStringList& args, QString* error)
{
    // The choices of a filing run mean nothing to these commands: named, they are refused rather
    // than passed over, so that "undo --dry-run" never moves a message.
    static const QStringList runOptions { QStringLiteral("--inbox"), QStringLiteral("--sent"),
        QStringLiteral("--list"), QStringLiteral("--dry-run"), QStringLiteral("--verbose") };
    for (int i = 0; i < args.size(); ++i) {
        const QString& arg = args.at(i);
        if (arg == QLatin1String("--home") || arg == QLatin1String("--mail-root")) {
            ++i;
        } else if (runOptions.contains(arg)) {
            *error = command + QStringLiteral(" takes only --home and --mail-root, not ") + arg;
            return std::nullopt;
        }
    }
    return parseFileOptions(args, error);
}

std::optional<FileOptions> parseExplainOptions(const QStringList& args, QString* message, QString* error)
{
    QStringList rest;
    message->clear();
    for (int i = 0; i < args.size(); ++i) {
        const QString& arg = args.at(i);
        if (arg == QLatin1String("--home") || arg == QLatin1String("--mail-root")) {
            rest << arg;
            if (i + 1 < args.size())
                rest << args.at(++i);
        } else if (arg.startsWith(u'-') || !message->isEmpty()) {
            rest << arg;
        } else {
            *message = arg;
        }
    }
    // What the file command prints or moves is no choice of explain's: named, such an option is refused.
    for (const QLatin1String option :
        { QLatin1String("--list"), QLatin1String("--dry-run"), QLatin1String("--verbose") }) {
        if (rest.contains(option)) {
            *error = QStringLiteral("explain takes only --inbox or --sent, --home and --mail-root, not ")
                + option;
            return std::nullopt;
        }
    }
    const bool inbox = rest.contains(QLatin1String("--inbox"));
    const bool sent = rest.contains(QLatin1String("--sent"));
    if (inbox == sent) {
        *error = QStringLiteral("explain needs exactly one of --inbox and --sent");
        return std::nullopt;
    }
    if (message->isEmpty()) {
        *error = QStringLiteral("explain needs a message file or a Message-ID");
        return std::nullopt;
    }
    return parseFileOptions(rest, error);
}

QString usageText()
{
    return QStringLiteral(
        "Usage: kestrix [--help | --version]\n"
        "       kestrix file [--dry-run] [--inbox] [--sent] [--list] [--verbose] [--home DIR] [--mail-root "
        "DIR]\n"
        "       kestrix check [--home DIR] [--mail-root DIR]\n"
        "       kestrix explain (--inbox | --sent) MESSAGE [--home DIR] [--mail-root DIR]\n"
        "       kestrix undo [--home DIR] [--mail-root DIR]\n"
        "       kestrix rules (list | export [FILE]) [--inbox | --sent] [--home DIR]\n"
        "       kestrix rules import FILE [--replace] [--home DIR] [--mail-root DIR]\n"
        "       kestrix demo DIR\n"
        "       kestrix mail-root\n"
        "\n"
        "Files mail from the Inbox and Sent Items into folders by rules. Without a command, opens\n"
        "the main window.\n"
        "\n"
        "Commands:\n"
        "  file           file once without a window (the Inbox when no folder is named)\n"
        "  check          report what is wrong with the rule lists (status 1 when anything is)\n"
        "  explain        show which rule takes a message (a message file or a Message-ID) and why\n"
        "                 each rule before it does not\n"
        "  undo           put back what the last filing pass moved\n"
        "  rules          list the rules, export them as JSON or import them (see kestrix rules --help)\n"
        "  demo DIR       write a sample application folder and mail root into DIR\n"
        "  mail-root      print the mail root in use\n"
        "\n"
        "Options:\n"
        "  -h, --help     show this help, or after a command that command's help\n"
        "  --version      show the version\n"
        "\n"
        "The environment, the files and the exit statuses are in kestrix(1).\n");
}

QString fileHelpText()
{
    return QStringLiteral(
        "Usage: kestrix file [--dry-run] [--inbox] [--sent] [--list] [--verbose] [--home DIR] [--mail-root "
        "DIR]\n"
        "\n"
        "Files once without a window, as the main window would right after start-up; questions are\n"
        "answered No. On a terminal the running counters are one line redrawn in place; elsewhere\n"
        "only their last value is printed.\n"
        "\n"
        "Options:\n"
        "  --inbox           file the Inbox (the default when no folder is named)\n"
        "  --sent            file the Sent Items folder\n"
        "  --list            print each filed message and the folder it went to\n"
        "  --dry-run         print what a run would file, rule by rule; move nothing\n"
        "  --verbose         print every change of the status lines and counters\n"
        "  --home DIR        the application folder, in place of KESTRIX_HOME\n"
        "  --mail-root DIR   the mail root, in place of KESTRIX_MAIL_ROOT\n"
        "  -h, --help        show this help\n"
        "\n"
        "Exit status: 0 when every run completed; 1 when a run was stopped, the mail could not be\n"
        "reached, a message could not be moved, a folder could not be listed, a file of the\n"
        "application folder could not be written or another Kestrix holds the lock (the reason\n"
        "is printed); 2 for a usage error.\n");
}

QString versionText()
{
    return QStringLiteral("kestrix " KESTRIX_VERSION "\n");
}

bool asksForHelp(const QStringList& args)
{
    return args.contains(QLatin1String("--help")) || args.contains(QLatin1String("-h"));
}

QString helpText(const QString& command)
{
    return command == QLatin1String("file") ? fileHelpText() : usageText();
}

QString seeHelpText(const QString& command)
{
    return QStringLiteral("Try 'kestrix ") + (command.isEmpty() ? QString() : command + u' ')
        + QStringLiteral("--help' for more information.\n");
}

} // namespace kx::cli
