#pragma once

#include <QString>
#include <QStringList>
#include <optional>

namespace kx::cli {

// kestrix file [--dry-run] [--inbox] [--sent] [--list] [--home DIR] [--mail-root DIR]
struct FileOptions
{
    bool inbox = false;
    bool sentItems = false;
    bool list = false;
    bool dryRun = false; // decide only: print what a run would file, move nothing
    QString home; // overrides KESTRIX_HOME
    QString mailRoot; // overrides KESTRIX_MAIL_ROOT
};

// Parses the arguments after "file". Nothing on a usage error, with the reason in error.
std::optional<FileOptions> parseFileOptions(const QStringList& args, QString* error);

// Parses the arguments after "explain": exactly one of --inbox and --sent, the message, and the
// folder options of the file command. Nothing on a usage error, with the reason in error.
std::optional<FileOptions> parseExplainOptions(const QStringList& args, QString* message, QString* error);

QString usageText();

} // namespace kx::cli
