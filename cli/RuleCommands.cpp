/*
 * Parses the arguments of the rules command into RulesOptions and lists, exports or imports the
 * filing rules of the rule database in the application folder. runRulesCommand makes sure the
 * application folder exists, opens the database once and hands it to the chosen action; a
 * RuleDatabaseError thrown by any action ends the command with ExitStopped. Import reads the whole
 * input first, then takes the single-instance lock, opens the mail store so each rule's target
 * folder can be looked up, and writes to the database only when rulesFromJson reports no error at
 * all.
 */
#include "cli/RuleCommands.h"

#include "app/AppInfo.h"
#include "app/SingleInstance.h"
#include "filing/FolderPaths.h"
#include "rules/RuleDatabase.h"
#include "rules/RuleLines.h"
#include "rules/RuleTransfer.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <cstdio>

namespace kx::cli {

// The first argument picks the action and the rest are read in order. Options that do not fit the
// action are usage errors. For example "export --inbox out.json" gives Export with only inbox set
// and file "out.json", while "list" alone sets both lists.
std::optional<RulesOptions> parseRulesOptions(const QStringList& args, QString* error)
{
    RulesOptions options;
    if (args.isEmpty()) {
        *error = QStringLiteral("rules needs list, export or import");
        return std::nullopt;
    }
    const QString& action = args.first();
    if (action == QLatin1String("list")) {
        options.action = RulesOptions::Action::List;
    } else if (action == QLatin1String("export")) {
        options.action = RulesOptions::Action::Export;
    } else if (action == QLatin1String("import")) {
        options.action = RulesOptions::Action::Import;
    } else {
        *error = QStringLiteral("rules needs list, export or import, not ") + action;
        return std::nullopt;
    }
    const bool importing = options.action == RulesOptions::Action::Import;
    bool fileNamed = false;
    // Starts at 1 because args.first() is the action already read.
    for (int i = 1; i < args.size(); ++i) {
        const QString& arg = args.at(i);
        const bool listOption = arg == QLatin1String("--inbox") || arg == QLatin1String("--sent");
        if (listOption && !importing) {
            (arg == QLatin1String("--inbox") ? options.inbox : options.sentItems) = true;
        } else if (arg == QLatin1String("--replace") && importing) {
            options.replace = true;
        } else if (arg == QLatin1String("--home") || (arg == QLatin1String("--mail-root") && importing)) {
            // A folder option must be followed by a non-empty argument; that argument is taken as
            // it is, even when it starts with '-'.
            if (i + 1 >= args.size() || args.at(i + 1).isEmpty()) {
                *error = arg + QStringLiteral(" needs a folder");
                return std::nullopt;
            }
            (arg == QLatin1String("--home") ? options.folders.home : options.folders.mailRoot) = args.at(++i);
        } else if ((arg == QLatin1String("-") || !arg.startsWith(u'-'))
            && options.action != RulesOptions::Action::List && !fileNamed) {
            options.file = arg;
            fileNamed = true;
        } else {
            *error = QStringLiteral("rules %1 does not take %2").arg(action, arg);
            return std::nullopt;
        }
    }
    // Export may omit its file, since standard output is then used, but import cannot.
    if (importing && !fileNamed) {
        *error = QStringLiteral("rules import needs a file");
        return std::nullopt;
    }
    // Naming neither list means both lists.
    if (!options.inbox && !options.sentItems)
        options.inbox = options.sentItems = true;
    return options;
}

QString rulesHelpText()
{
    return QStringLiteral(
        "Usage: kestrix rules list [--inbox | --sent] [--home DIR]\n"
        "       kestrix rules export [--inbox | --sent] [FILE] [--home DIR]\n"
        "       kestrix rules import FILE [--replace] [--home DIR] [--mail-root DIR]\n"
        "\n"
        "Keeps the filing rules without the window.\n"
        "\n"
        "  list      print each rule's identifier and its line as the window shows it, list by list\n"
        "  export    write the rules as JSON to FILE (standard output without FILE or with -): every\n"
        "            field of each rule, its active state, the rules in list order\n"
        "  import    add the rules of FILE (- for standard input) after the rules of their lists, or\n"
        "            with --replace in place of them; the whole file is refused, with every error\n"
        "            found, when a rule fails the checks of the rule dialog or its target folder\n"
        "            cannot be found in the mail root\n"
        "\n"
        "Options:\n"
        "  --inbox           only the Inbox rules\n"
        "  --sent            only the Sent Items rules\n"
        "  --replace         the lists of the file replace those of the rule database\n"
        "  --home DIR        the application folder, in place of KESTRIX_HOME\n"
        "  --mail-root DIR   the mail root, in place of KESTRIX_MAIL_ROOT\n"
        "  -h, --help        show this help\n"
        "\n"
        "Exit status: 0 when done; 1 when the file was refused or a file or the rule database\n"
        "could not be used (the reason is printed); 2 for a usage error.\n");
}

namespace {

// Keeps the Inbox before Sent Items order, which list, export and the JSON file follow.
QList<ListKind> chosenKinds(const RulesOptions& options)
{
    QList<ListKind> kinds;
    if (options.inbox)
        kinds << ListKind::Inbox;
    if (options.sentItems)
        kinds << ListKind::SentItems;
    return kinds;
}

// Each list prints under its caption. Each rule prints as its identifier right-aligned in six
// characters, two spaces and its rule line, so id 42 gives "    42  " before the line.
int listRules(const RulesOptions& options, RuleDatabase& database, QTextStream& out)
{
    for (const ListKind kind : chosenKinds(options)) {
        const QList<FilingRule> rules = database.listInOrder(kind);
        out << menuCaptionBase(kind) << '\n';
        for (const FilingRule& rule : rules)
            out << QStringLiteral("%1  ").arg(rule.FilingRuleID, 6) << ruleLine(rule, kind) << '\n';
        if (rules.isEmpty())
            out << "    no rules\n";
    }
    return ExitCompleted;
}

// Only the chosen lists go into the JSON, each in the database's list order.
int exportRules(const RulesOptions& options, RuleDatabase& database, QTextStream& out, QTextStream& err)
{
    QList<RuleListRules> lists;
    for (const ListKind kind : chosenKinds(options))
        lists.append({ kind, database.listInOrder(kind) });
    const QByteArray json = rulesToJson(lists);
    if (options.file.isEmpty() || options.file == QLatin1String("-")) {
        out << QString::fromUtf8(json);
        return ExitCompleted;
    }
    // QSaveFile writes to a temporary file and replaces the target only at commit. A failed open,
    // a short write or a failed commit therefore leaves any earlier file as it was.
    QSaveFile file(options.file);
    if (!file.open(QIODevice::WriteOnly) || file.write(json) != json.size() || !file.commit()) {
        err << "kestrix: the rules could not be written to " << options.file << ": " << file.errorString()
            << '\n';
        return ExitStopped;
    }
    return ExitCompleted;
}

int importRules(const RulesOptions& options, const Environment& environment, const AppFolder& appFolder,
    QTextStream& out, QTextStream& err)
{
    // The whole input is read before the lock is taken, so a slow standard input does not hold the
    // lock.
    QFile file;
    const bool fromInput = options.file == QLatin1String("-");
    const bool opened = fromInput ? file.open(stdin, QIODevice::ReadOnly)
                                  : (file.setFileName(options.file), file.open(QIODevice::ReadOnly));
    if (!opened) {
        err << "kestrix: " << options.file << " could not be read: " << file.errorString() << '\n';
        return ExitStopped;
    }
    const QByteArray json = file.readAll();
    const QString name = fromInput ? QStringLiteral("standard input") : options.file;

    // The same lock as the main window, whose list store would otherwise put the rules imported
    // after its own at its close.
    SingleInstanceLock lock(appFolder);
    if (!lock.tryLock()) {
        if (lock.heldElsewhere())
            err << AppTitle << " is already running on your system: close it to import rules.\n";
        else
            err << "Kestrix cannot use its lock file " << lock.lockFilePath() << ": " << lock.failure()
                << '\n';
        return ExitStopped;
    }

    // With neither a mail root nor an account there is nothing to check the target folders
    // against, so the import is refused before any store is opened.
    if (mailRootFor(options.folders, environment).isEmpty() && environment.accounts.isEmpty()) {
        err << "Kestrix could not find your mail to check the rules' folders: set KESTRIX_MAIL_ROOT or "
               "pass --mail-root.\n";
        return ExitStopped;
    }
    QString refusal;
    const std::unique_ptr<mail::MailStore> store = openCommandStore(options.folders, environment, &refusal);
    if (!store) {
        err << refusal << '\n';
        return ExitStopped;
    }
    // One namespace serves every folder lookup of the check.
    mail::NamespacePtr ns;
    try {
        ns = store->createNamespace();
    } catch (const mail::MailStoreError& error) {
        err << "Kestrix could not open your mail: " << error.text() << '\n';
        return ExitStopped;
    }
    // A store error while resolving a folder counts as a missing folder, so it becomes an error of
    // that rule instead of ending the command.
    const auto folderExists = [&ns](const QString& folder) {
        try {
            return FolderPaths::ResolveFolderPath(*ns, folder) != nullptr;
        } catch (const mail::MailStoreError&) {
            return false;
        }
    };

    // rulesFromJson checks every rule and gathers all errors; any error means no list is written.
    const ReadRuleFile read = rulesFromJson(json, QDateTime::currentDateTime(), folderExists);
    if (!read.errors.isEmpty()) {
        for (const QString& error : read.errors)
            err << name << ": " << error << '\n';
        err << "Nothing was imported.\n";
        return ExitStopped;
    }
    // Written only after the whole file passed. With replace the file's lists take the place of
    // the database's lists; otherwise they are added after them.
    RuleDatabase(appFolder).importRules(read.lists, options.replace);
    for (const RuleListRules& list : read.lists) {
        out << (options.replace ? "Replaced the " : "Added to the ") << menuCaptionBase(list.kind) << ": "
            << list.rules.size() << (list.rules.size() == 1 ? " rule\n" : " rules\n");
    }
    return ExitCompleted;
}

} // namespace

int runRulesCommand(
    const RulesOptions& options, const Environment& environment, QTextStream& out, QTextStream& err)
{
    const AppFolder appFolder(appFolderFor(options.folders, environment));
    if (!appFolder.ensureExists()) {
        err << "Kestrix cannot create its application folder " << appFolder.path() << '\n';
        return ExitStopped;
    }
    try {
        RuleDatabase database(appFolder);
        switch (options.action) {
        case RulesOptions::Action::List:
            return listRules(options, database, out);
        case RulesOptions::Action::Export:
            return exportRules(options, database, out, err);
        case RulesOptions::Action::Import:
            return importRules(options, environment, appFolder, out, err);
        }
    } catch (const RuleDatabaseError& error) {
        err << error.text() << '\n';
    }
    // Reached when a RuleDatabaseError was caught, since every action returns from the switch.
    return ExitStopped;
}

} // namespace kx::cli
