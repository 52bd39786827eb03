#pragma once

#include "cli/CommandLine.h"
#include "cli/HeadlessFiling.h"

#include <QString>
#include <QStringList>
#include <QTextStream>
#include <optional>

namespace kx::cli {

// kestrix rules list [--inbox|--sent] [--home DIR]
// kestrix rules export [--inbox|--sent] [FILE] [--home DIR]
// kestrix rules import FILE [--replace] [--home DIR] [--mail-root DIR]
struct RulesOptions
{
    enum class Action { List, Export, Import };
    Action action = Action::List;
    bool inbox = false; // with sentItems: the lists named; neither names both
    bool sentItems = false;
    bool replace = false; // import: the lists of the file replace those of the database
    QString file; // export: empty or "-" for standard output; import: the file, "-" standard input
    FileOptions folders; // home and mailRoot
};

// Parses the arguments after "rules". Nothing on a usage error, with the reason in error.
std::optional<RulesOptions> parseRulesOptions(const QStringList& args, QString* error);

QString rulesHelpText();

// Lists, exports or imports the rules of the rule database without the window (see RuleTransfer.h
// for the file). An import is checked whole before anything is written: each rule as the rule
// dialog checks it and its target folder in the mail root; any error refuses the whole file with
// every error printed on err. It takes the lock of the window, so that an open window does not
// store its own lists over the rules imported. ExitCompleted, or ExitStopped when the file was
// refused or a file or the database could not be used.
int runRulesCommand(
    const RulesOptions& options, const Environment& environment, QTextStream& out, QTextStream& err);

} // namespace kx::cli
