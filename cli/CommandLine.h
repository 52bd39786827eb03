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
    QString protocolLog; // where the conversation with each account's server is written
};

// Parses the arguments after "file". Nothing on a usage error, with the reason in error.
std::optional<FileOptions> parseFileOptions(const QStringList& args, QString* error);

// Parses the arguments of a command that takes only the folder options (check, undo): --home
// and --mail-root. Nothing on a usage error, with the reason in error.
std::optional<FileOptions> parseFolderOptions(
    const QString& command, const QStringList& args, QString* error);

// Parses the arguments after "folders": --home, --mail-root and --protocol-log. Nothing on a usage
// error, with the reason in error.
std::optional<FileOptions> parseFoldersOptions(const QStringList& args, QString* error);

// Parses the arguments after "explain": exactly one of --inbox and --sent, the message, and the
// folder options of the file command. Nothing on a usage error, with the reason in error.
std::optional<FileOptions> parseExplainOptions(const QStringList& args, QString* message, QString* error);

// kestrix locate [--inbox PATH] [--sent PATH] [--home DIR] [--mail-root DIR]: at least one of the
// two folders, each a folder path of the mail store ("Personal/INBOX").
struct LocateOptions
{
    FileOptions folders; // --home and --mail-root
    QString inbox;
    QString sentItems;
};

// Parses the arguments after "locate". Nothing on a usage error, with the reason in error.
std::optional<LocateOptions> parseLocateOptions(const QStringList& args, QString* error);

// Why the window cannot open, when it cannot: no display to show it on. args are the program's
// arguments after its name; display is whether DISPLAY or WAYLAND_DISPLAY is set, platformChosen
// whether QT_QPA_PLATFORM is. Empty when the window may open.
QString windowRefusal(const QStringList& args, bool display, bool platformChosen);

// kestrix --help, kestrix file --help, kestrix --version.
QString usageText();
QString fileHelpText();
QString versionText();

// True when the arguments after a command ask for its help (--help or -h).
bool asksForHelp(const QStringList& args);
// The help of a command: its own synopsis and options; the usage of every command for a command
// that is not known.
QString helpText(const QString& command);

// The line after a usage error that points to the help.
QString seeHelpText(const QString& command);

} // namespace kx::cli
