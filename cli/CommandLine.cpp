/*
 * Parses the options of the headless commands and builds their help, usage and refusal texts.
 * parseFileOptions is the common parser: the folder-only, folders, explain and locate parsers
 * first refuse or set aside the words their command does not accept, then pass the rest to it.
 * That way --home, --mail-root and the Inbox default are read in one place. Each parser returns
 * nothing on a usage error and puts the reason in error. windowRefusal decides whether the main
 * window may open, and helpText chooses a command's help, falling back to the general usage text.
 */
#include "cli/CommandLine.h"

namespace kx::cli {

std::optional<FileOptions> parseFileOptions(const QStringList& args, QString* error)
{
    FileOptions options;
    // Options may come in any order and may repeat. Flags simply stay set, and a repeated --home
    // or --mail-root keeps the last folder.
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
            // Only a missing or empty next word is refused. A word starting with "-" is still
            // accepted, so "--home --inbox" takes "--inbox" as the folder.
            if (i + 1 >= args.size() || args.at(i + 1).isEmpty()) {
                *error = arg + QStringLiteral(" needs a folder");
                return std::nullopt;
            }
            (arg == QLatin1String("--home") ? options.home : options.mailRoot) = args.at(++i);
        } else if (arg == QLatin1String("--protocol-log")) {
            if (i + 1 >= args.size() || args.at(i + 1).isEmpty()) {
                *error = arg + QStringLiteral(" needs a file");
                return std::nullopt;
            }
            options.protocolLog = args.at(++i);
        } else {
            *error = QStringLiteral("unknown option: ") + arg;
            return std::nullopt;
        }
    }
    // Naming neither folder means the Inbox, so "file --list" files the Inbox. Naming --sent alone
    // files only Sent Items.
    if (!options.inbox && !options.sentItems)
        options.inbox = true;
    return options;
}

std::optional<FileOptions> parseFolderOptions(const QString& command, const QStringList& args, QString* error)
{
    // The choices of a filing run mean nothing to these commands: named, they are refused rather
    // than passed over, so that "undo --dry-run" never moves a message.
    static const QStringList runOptions { QStringLiteral("--inbox"), QStringLiteral("--sent"),
        QStringLiteral("--list"), QStringLiteral("--dry-run"), QStringLiteral("--verbose"),
        QStringLiteral("--protocol-log") };
    for (int i = 0; i < args.size(); ++i) {
        const QString& arg = args.at(i);
        if (arg == QLatin1String("--home") || arg == QLatin1String("--mail-root")) {
            // Skips the value of --home or --mail-root, so a folder that happens to be named like
            // a run option is not refused here. parseFileOptions checks that the value is present.
            ++i;
        } else if (runOptions.contains(arg)) {
            *error = command + QStringLiteral(" takes only --home and --mail-root, not ") + arg;
            return std::nullopt;
        }
    }
    // Any other word, such as a stray argument, is refused there as an unknown option.
    return parseFileOptions(args, error);
}

std::optional<FileOptions> parseFoldersOptions(const QStringList& args, QString* error)
{
    for (int i = 0; i < args.size(); ++i) {
        const QString& arg = args.at(i);
        // Each of these three skips its value. parseFileOptions then refuses a missing or empty
        // one, so "folders --home" fails with "--home needs a folder".
        if (arg == QLatin1String("--home") || arg == QLatin1String("--mail-root")
            || arg == QLatin1String("--protocol-log")) {
            ++i;
        } else {
            *error = QStringLiteral("folders takes only --home, --mail-root and --protocol-log, not ") + arg;
            return std::nullopt;
        }
    }
    return parseFileOptions(args, error);
}

std::optional<FileOptions> parseExplainOptions(const QStringList& args, QString* message, QString* error)
{
    QStringList rest;
    // message is cleared first, so a value left from an earlier call is never returned.
    message->clear();
    for (int i = 0; i < args.size(); ++i) {
        const QString& arg = args.at(i);
        // A folder option keeps its value next to it in rest. A trailing one with no value goes
        // alone, and parseFileOptions refuses it.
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
    // Both flags and neither are refused alike. Without this check, parseFileOptions would quietly
    // choose the Inbox when neither is given.
    if (inbox == sent) {
        *error = QStringLiteral("explain needs exactly one of --inbox and --sent");
        return std::nullopt;
    }
    if (message->isEmpty()) {
        *error = QStringLiteral("explain needs a message file or a Message-ID");
        return std::nullopt;
    }
    // By now rest holds one folder flag, the folder options and any stray words, and
    // parseFileOptions rejects the stray words.
    return parseFileOptions(rest, error);
}

std::optional<LocateOptions> parseLocateOptions(const QStringList& args, QString* error)
{
    LocateOptions options;
    QStringList rest;
    for (int i = 0; i < args.size(); ++i) {
        const QString& arg = args.at(i);
        if (arg == QLatin1String("--inbox") || arg == QLatin1String("--sent")) {
            // Here the path may not start with '-', so "--inbox --sent X" is refused as a missing
            // path instead of taking "--sent" as the Inbox path.
            if (i + 1 >= args.size() || args.at(i + 1).isEmpty() || args.at(i + 1).startsWith(u'-')) {
                *error = arg + QStringLiteral(" needs a folder path such as Personal/INBOX");
                return std::nullopt;
            }
            (arg == QLatin1String("--inbox") ? options.inbox : options.sentItems) = args.at(++i);
        } else if (arg == QLatin1String("--home") || arg == QLatin1String("--mail-root")) {
            rest << arg;
            if (i + 1 < args.size())
                rest << args.at(++i);
        } else {
            *error
                = QStringLiteral("locate takes only --inbox PATH, --sent PATH, --home and --mail-root, not ")
                + arg;
            return std::nullopt;
        }
    }
    // At least one location is needed, and both may be set in one call.
    if (options.inbox.isEmpty() && options.sentItems.isEmpty()) {
        *error = QStringLiteral("locate needs --inbox PATH or --sent PATH");
        return std::nullopt;
    }
    // rest holds only folder options. The shared parser sets its own inbox flag because none was
    // passed, but only home and mailRoot from it mean anything to locate, whose paths are kept
    // separately.
    const std::optional<FileOptions> folders = parseFileOptions(rest, error);
    if (!folders)
        return std::nullopt;
    options.folders = *folders;
    return options;
}

// An empty string means the window may open. Otherwise the returned message already ends in a
// newline.
QString windowRefusal(const QStringList& args, bool display, bool platformChosen)
{
    // A platform named on the command line (-platform offscreen) needs no display either.
    if (display || platformChosen || args.contains(QLatin1String("-platform")))
        return {};
    // The first argument is named as what asked for the window. For example arguments "--x" add "
    // (asked for with --x)", and no arguments add nothing.
    const QString asked
        = args.isEmpty() ? QString() : QStringLiteral(" (asked for with ") + args.first() + u')';
    return QStringLiteral("kestrix: cannot open the window") + asked
        + QStringLiteral(": there is no display (neither DISPLAY nor WAYLAND_DISPLAY is set). To file "
                         "without a window, run 'kestrix file'; 'kestrix --help' lists every command.\n");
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
        "       kestrix locate [--inbox PATH] [--sent PATH] [--home DIR] [--mail-root DIR]\n"
        "       kestrix account (add NAME OPTIONS | list | remove NAME | test NAME [--protocol-log FILE])\n"
        "       kestrix folders [--home DIR] [--mail-root DIR] [--protocol-log FILE]\n"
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
        "  locate         set where the Inbox or Sent Items folder is (a folder path such as\n"
        "                 Personal/INBOX), as the window's File menu does\n"
        "  account        add, list, remove or try the IMAP accounts filed beside the Maildir stores\n"
        "                 (see kestrix account --help)\n"
        "  folders        print every folder path of every store, as rules and locations name them\n"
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
        "                    [--protocol-log FILE]\n"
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
        "  --protocol-log FILE  write the conversation with each account's server to FILE, its\n"
        "                    secrets removed\n"
        "  -h, --help        show this help\n"
        "\n"
        "Exit status: 0 when every run completed; 1 when a run was stopped, the mail could not be\n"
        "reached, a message could not be moved, a folder could not be listed, a file of the\n"
        "application folder could not be written or another Kestrix holds the lock (the reason\n"
        "is printed); 2 for a usage error.\n");
}

QString versionText()
{
    // Adjacent string literals are joined at compile time, so KESTRIX_VERSION must be a string
    // literal macro defined when this file is built.
    return QStringLiteral("kestrix " KESTRIX_VERSION "\n");
}

bool asksForHelp(const QStringList& args)
{
    // Help is looked for anywhere in the arguments, so "file --dry-run -h" shows the help instead
    // of running.
    return args.contains(QLatin1String("--help")) || args.contains(QLatin1String("-h"));
}

namespace {

// The option lines shared by the helps of commands that take --home and --mail-root. They end with
// the help line, so those commands need nothing more.
const char* const FolderOptionsHelp = "  --home DIR        the application folder, in place of KESTRIX_HOME\n"
                                      "  --mail-root DIR   the mail root, in place of KESTRIX_MAIL_ROOT\n"
                                      "  -h, --help        show this help\n";

// The help of a command other than file: its synopsis, what it does, its own options (the folder
// options when it takes them) and its exit status.
QString commandHelp(const char* synopsis, const char* description, const char* options, bool folderOptions,
    const char* status)
{
    // Builds the text as the synopsis, a blank line, the description, "Options:", the command's
    // own option lines and then the shared lines. With an empty options string only the shared
    // lines appear under Options.
    QString text = QStringLiteral("Usage: kestrix ") + QLatin1String(synopsis) + QStringLiteral("\n\n")
        + QLatin1String(description) + QStringLiteral("\n\nOptions:\n") + QLatin1String(options);
    // Commands without folder options get only the help line, so every command's option list ends
    // with -h, --help.
    text += folderOptions ? QLatin1String(FolderOptionsHelp)
                          : QLatin1String("  -h, --help        show this help\n");
    // The exit status text follows after a blank line, and a final newline is added.
    return text + QStringLiteral("\nExit status: ") + QLatin1String(status) + u'\n';
}

} // namespace

QString helpText(const QString& command)
{
    if (command == QLatin1String("file"))
        return fileHelpText();
    if (command == QLatin1String("check"))
        return commandHelp("check [--home DIR] [--mail-root DIR]",
            "Reports, list by list, what is wrong with the filing rules: a target folder that cannot be\n"
            "found, a rule that can never match or is never reached, an empty condition in force,\n"
            "duplicate titles, inactive rules, and rules that the messages now in the folder never reach.\n"
            "Moves nothing and changes no file.",
            "", true,
            "0 when nothing is wrong; 1 when anything is or the check could not be made;\n2 for a usage "
            "error.");
    if (command == QLatin1String("explain"))
        return commandHelp("explain (--inbox | --sent) MESSAGE [--home DIR] [--mail-root DIR]",
            "Shows how a run would treat one message of the Inbox or Sent Items folder: every rule line\n"
            "in order with each condition in force, the values compared and whether it held, down to the\n"
            "rule that takes the message. MESSAGE is a message file of the folder (its path or file name)\n"
            "or its Message-ID. Moves nothing and changes no file.",
            "  --inbox           a message of the Inbox\n"
            "  --sent            a message of the Sent Items folder\n",
            true,
            "0 when the message was explained; 1 when it or its folder could not be found;\n2 for a usage "
            "error.");
    if (command == QLatin1String("undo"))
        return commandHelp("undo [--home DIR] [--mail-root DIR]",
            "Puts back what the last filing pass moved, each message still in the folder it was filed\n"
            "to; one moved or deleted since is left alone and named.",
            "", true,
            "0 when the pass is undone; 1 when there is nothing to undo, it was undone before or a\n"
            "message could not be put back; 2 for a usage error.");
    if (command == QLatin1String("locate"))
        return commandHelp("locate [--inbox PATH] [--sent PATH] [--home DIR] [--mail-root DIR]",
            "Sets where the Inbox or the Sent Items folder is, as \"Locate Your Inbox Folder\" and\n"
            "\"Locate Your Sent Items Folder\" in the window's File menu do. PATH is a folder of the\n"
            "mail store named from the store down, as Personal/INBOX; it must exist.",
            "  --inbox PATH      the Inbox folder\n"
            "  --sent PATH       the Sent Items folder\n",
            true,
            "0 when every location was set; 1 when a folder was not found or the setting could\nnot be "
            "written; 2 for a usage error.");
    if (command == QLatin1String("demo"))
        return commandHelp("demo DIR",
            "Writes the demo sample into DIR/home (an application folder with rules and settings) and\n"
            "DIR/mail (a mail root of a few hundred messages).",
            "", false, "0 when the sample was written; 1 when it could not be; 2 for a usage error.");
    if (command == QLatin1String("folders"))
        return commandHelp("folders [--home DIR] [--mail-root DIR] [--protocol-log FILE]",
            "Prints every folder path of every store, one per line, as rules and locations name them:\n"
            "the Maildir stores of the mail root, then each IMAP account (kestrix account list).",
            "  --protocol-log FILE  write the conversation with each account's server to FILE\n", true,
            "0 when every store was listed; 1 when a store could not be reached (it is named);\n2 for a "
            "usage error.");
    if (command == QLatin1String("mail-root"))
        return commandHelp("mail-root",
            "Prints the mail root Kestrix would use: KESTRIX_MAIL_ROOT when set, else MailStore/Root in\n"
            "Kestrix.conf, else the first of ~/Mail, ~/.mail and ~/Maildir that exists.",
            "", false, "0 when a mail root was found; 1 when none was; 2 for a usage error.");
    // Any other name, or an empty one, gets the general usage text. That includes account and
    // rules, which have no branch here.
    return usageText();
}

QString seeHelpText(const QString& command)
{
    // With an empty command only "--help" follows the program name. Otherwise the command and a
    // space come first, so "undo" suggests "undo --help".
    return QStringLiteral("Try 'kestrix ") + (command.isEmpty() ? QString() : command + u' ')
        + QStringLiteral("--help' for more information.\n");
}

} // namespace kx::cli
