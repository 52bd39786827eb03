#pragma once

#include <QString>
#include <QStringList>
#include <optional>

namespace kx::cli {

// kestrix file [--dry-run] [--inbox] [--sent] [--list] [--verbose] [--home DIR] [--mail-root DIR]
struct FileOptions
{
    bool inbox = false;
    bool sentItems = false;
    bool list = false;
    bool dryRun = false; // decide only: print what a run would file, move nothing
    bool verbose = false; // every change of the status lines on a line of its own
    bool terminal = false; // standard output is a terminal: the counters are redrawn in place
    QString home; // overrides KESTRIX_HOME
    QString mailRoot; // overrides KESTRIX_MAIL_ROOT
};

// Parses the arguments after "file". Nothing on a usage error, with the reason in error.
std::optional<FileOptions> parseFileOptions(const QStringList& args, QString* error);

// Parses the arguments of a command that takes only the folder options (check, undo): --home
// and --mail-root. Nothing on a usage error, with the reason in error.
std::optional<FileOptions> parseFolderOptions(
    const QString& command, const QStringList& args, QString* error);

// Parses the arguments after "explain": exactly one of --inbox and --sent, the message, and the
// folder options of the file command. Nothing on a usage error, with the reason in error.
std::optional<FileOptions> parseExplainOptions(const QStringList& args, QString* message, QString* error);

// kestrix --help, kestrix file --help, kestrix --version.
QString usageText();
QString fileHelpText();
QString versionText();

// True when the arguments after a command ask for its help (--help or -h).
bool asksForHelp(const QStringList& args);
// The help of a command: the file command's own, the usage of every command for the others.
QString helpText(const QString& command);

// The line after a usage error that points to the help.
QString seeHelpText(const QString& command);

} // namespace kx::cli
