#pragma once

#include "app/Prompter.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

namespace kx {

// The desktop's "open" action: hands a document or an address to whatever program the user has
// for it. The windows use the desktop's; tests record what is opened and can make it fail.
class Shell
{
public:
    virtual ~Shell() = default;
    // True when a program took the document or address.
    [[nodiscard]] virtual bool open(const QUrl& target) = 0;
};

// What a command line of the user's printed and how it ended.
struct CommandOutcome
{
    bool started = false;
    bool timedOut = false;
    int exitCode = -1; // -1 when it did not exit by itself (killed, timed out)
    QByteArray output; // standard output
    QByteArray errors; // standard error
};

// Runs a command line the user configured (such as "pass show mail/work") with /bin/sh, as a
// mail program runs such commands: the line is the user's own, and nothing else is put into it.
// It never waits for a terminal: its standard input is empty and it runs in a session of its
// own, without the terminal Kestrix may have. After timeoutMs it is killed, with every process
// it started.
CommandOutcome runCommandLine(const QString& commandLine, int timeoutMs);

// A document path or an address as the shell opens it: an absolute path names a local file,
// anything else is an address ("https://...", "mailto:...").
QUrl shellTarget(const QString& target);

// Opens a document or address through the shell. An empty target does nothing. Pending window
// events run once first; when the shell fails, "Initiation of a Browser Failed!  ... " is shown
// titled AppTitle.
void OpenWithShell(Shell& shell, Prompter& prompter, const QString& target);

// The help document: help.html beside the program (as it stands in the build tree), else in
// share/kestrix of the prefix the program is installed in (bin/../share/kestrix). The empty text
// when neither exists.
inline const QString HelpDocumentName = QStringLiteral("help.html");
QString findHelpDocument(const QString& programFolder);

// "Help File Contents": opens the help document through the shell. A missing document, or one
// that no program opens, is told titled AppTitle with the path and why (helpNotFoundText,
// helpNotOpenedText).
void OpenHelpDocument(Shell& shell, Prompter& prompter, const QString& programFolder);
QString helpNotFoundText(const QString& programFolder);
QString helpNotOpenedText(const QString& document);

} // namespace kx
