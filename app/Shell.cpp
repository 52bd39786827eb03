/*
 * Wraps the desktop's open action and the user's shell commands in small functions. OpenWithShell
 * and OpenHelpDocument turn a target into a URL, hand it to Shell::open and report a failure
 * through the Prompter under AppTitle. runCommandLine runs a configured line with /bin/sh -c in a
 * new session and gathers what it prints into a CommandOutcome. findHelpDocument and
 * helpNotFoundText share helpDocumentPlaces, so the places searched and the places named to the
 * user are the same list.
 */
#include "app/Shell.h"

#include "app/AppInfo.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <csignal>
#include <unistd.h>

namespace kx {

QUrl shellTarget(const QString& target)
{
    // An absolute path becomes a file URL so that spaces and "#" in it are not read as URL syntax.
    // StrictMode makes a malformed address invalid rather than repaired.
    if (QDir::isAbsolutePath(target))
        return QUrl::fromLocalFile(target);
    return QUrl(target, QUrl::StrictMode);
}

void OpenWithShell(Shell& shell, Prompter& prompter, const QString& target)
{
    if (target.isEmpty())
        return;
    QCoreApplication::processEvents();
    const QUrl url = shellTarget(target);
    // An invalid URL never reaches the shell; it gets the same message as a shell failure.
    if (!url.isValid() || !shell.open(url))
        prompter.information(QStringLiteral("Initiation of a Browser Failed!  ... "), AppTitle);
}

CommandOutcome runCommandLine(const QString& commandLine, int timeoutMs)
{
    CommandOutcome outcome;
    QProcess process;
    process.setProgram(QStringLiteral("/bin/sh"));
    process.setArguments({ QStringLiteral("-c"), commandLine });
    // Reads see end of file at once instead of blocking on input.
    process.setStandardInputFile(QProcess::nullDevice());
    // A session of its own: no controlling terminal to prompt on, and one group to kill.
    process.setChildProcessModifier([] { ::setsid(); });
    process.start();
    // If the shell cannot start, the outcome stays at started false, exitCode -1 and empty
    // outputs.
    if (!process.waitForStarted(timeoutMs))
        return outcome;
    outcome.started = true;
    // The finish wait gets its own full timeoutMs, so a call can take up to twice timeoutMs, plus
    // 5 seconds after a kill.
    if (!process.waitForFinished(timeoutMs)) {
        outcome.timedOut = true;
        const qint64 pid = process.processId();
        if (pid > 0)
            ::kill(-pid_t(pid), SIGKILL);
        process.kill();
        process.waitForFinished(5000);
    } else if (process.exitStatus() == QProcess::NormalExit) {
        outcome.exitCode = process.exitCode();
    }
    // Output is read only once the process has ended, after a timeout too, so whatever it wrote
    // before being killed is still returned.
    outcome.output = process.readAllStandardOutput();
    outcome.errors = process.readAllStandardError();
    return outcome;
}

namespace {

QStringList helpDocumentPlaces(const QString& programFolder)
{
    // The build tree is searched first, then the installed share folder. cleanPath folds ".."
    // away, so a program in /usr/bin gives /usr/share/kestrix/help.html.
    return {
        QDir::cleanPath(programFolder + u'/' + HelpDocumentName),
        QDir::cleanPath(programFolder + QStringLiteral("/../share/kestrix/") + HelpDocumentName),
    };
}

} // namespace

QString findHelpDocument(const QString& programFolder)
{
    for (const QString& candidate : helpDocumentPlaces(programFolder)) {
        const QFileInfo info(candidate);
        // A directory or an unreadable file at a candidate place is skipped.
        if (info.isFile() && info.isReadable())
            return QDir::cleanPath(info.absoluteFilePath());
    }
    return {};
}

QString helpNotFoundText(const QString& programFolder)
{
    const QStringList places = helpDocumentPlaces(programFolder);
    return QStringLiteral("The help document could not be found. It belongs in") + LineBreak + LineBreak
        + places.join(LineBreak) + LineBreak + LineBreak
        + QStringLiteral("where Kestrix is installed with it; installing Kestrix again puts it back.");
}

QString helpNotOpenedText(const QString& document)
{
    return QStringLiteral("The help document could not be opened:") + LineBreak + LineBreak + document
        + LineBreak + LineBreak
        + QStringLiteral("No program of the desktop opens it. Open it with a web browser.");
}

void OpenHelpDocument(Shell& shell, Prompter& prompter, const QString& programFolder)
{
    const QString document = findHelpDocument(programFolder);
    if (document.isEmpty()) {
        prompter.information(helpNotFoundText(programFolder), AppTitle);
        return;
    }
    // A document that was found but that no program took gets its own message naming the path.
    if (!shell.open(QUrl::fromLocalFile(document)))
        prompter.information(helpNotOpenedText(document), AppTitle);
}

} // namespace kx
