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
    if (rest.contains(QLatin1String("--list")) || rest.contains(QLatin1String("--dry-run"))) {
        *error = QStringLiteral("explain takes neither --list nor --dry-run");
        return std::nullopt;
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
        "usage: kestrix                      open the main window\n"
        "       kestrix file [--inbox] [--sent] [--list] [--home DIR] [--mail-root DIR]\n"
        "                                    file once without a window (the Inbox when no folder is named)\n"
        "       kestrix file --dry-run [--inbox] [--sent] [--home DIR] [--mail-root DIR]\n"
        "                                    print what a run would file, rule by rule; move nothing\n"
        "       kestrix check [--home DIR] [--mail-root DIR]\n"
        "                                    report what is wrong with the rule lists (status 1 when "
        "anything is)\n"
        "       kestrix explain (--inbox | --sent) MESSAGE [--home DIR] [--mail-root DIR]\n"
        "                                    show which rule takes a message (a message file or a\n"
        "                                    Message-ID) and why each rule before it does not\n"
        "       kestrix demo DIR             write a sample application folder and mail root into DIR\n"
        "       kestrix mail-root            print the mail root in use\n");
}

} // namespace kx::cli
