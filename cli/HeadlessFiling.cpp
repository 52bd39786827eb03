#include "cli/HeadlessFiling.h"

#include "app/AppInfo.h"
#include "app/Clock.h"
#include "app/Failures.h"
#include "app/Prompter.h"
#include "app/SingleInstance.h"
#include "app/StopSignals.h"
#include "cli/StatusPrinter.h"
#include "filing/FilingPreview.h"
#include "filing/FilingSession.h"
#include "filing/FilingUndo.h"
#include "filing/RuleCheck.h"
#include "mailstore/MaildirStore.h"
#include "rules/RuleLines.h"

#include <QDir>
#include <QFileInfo>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <unistd.h>

namespace kx::cli {

namespace {

// Message boxes become printed lines; every question is answered No. Failures never come here:
// they go to the session's failure sink.
class PrintingPrompter final : public Prompter
{
public:
    explicit PrintingPrompter(StatusPrinter& printer)
        : m_printer(printer)
    {
    }
    void information(const QString& text, const QString& title) override { print(text, title, QString()); }
    bool question(const QString& text, const QString& title) override
    {
        print(text, title, QStringLiteral(" [answered No]"));
        return false;
    }

private:
    void print(const QString& text, const QString& title, const QString& suffix)
    {
        QString body = text;
        body.replace(LineBreak, QStringLiteral("\n"));
        while (body.endsWith(u'\n'))
            body.chop(1);
        m_printer.line(title + QStringLiteral(": ") + body + suffix);
    }
    StatusPrinter& m_printer;
};

// A failure as the command line tells it: one line on standard error, after everything standard
// output holds so far.
void printFailure(const Failure& failure, QTextStream& out, QTextStream& err)
{
    out.flush();
    err << QString(failure.text).replace(LineBreak, QStringLiteral(" ")).simplified() << '\n';
    err.flush();
}

// A rule panel whose list of filed messages is printed as it grows (with --list) rather than
// kept: nobody looks at it afterwards, and a folder of a hundred thousand messages would
// otherwise hold every line in memory to the end of the run.
class HeadlessRulePanel final : public MemoryRulePanel
{
public:
    HeadlessRulePanel(StatusPrinter& printer, bool printFiled)
        : m_printer(printer)
        , m_printFiled(printFiled)
    {
        setShowsFiledLines(printFiled);
    }
    void addLine(const QString& text, qint32 itemData) override
    {
        if (showsRules()) {
            MemoryRulePanel::addLine(text, itemData);
            return;
        }
        if (m_printFiled)
            m_printer.line(text);
    }

private:
    StatusPrinter& m_printer;
    bool m_printFiled;
};

// A folder named on the command line or in the environment, taken from the working folder when
// it is relative.
QString absolute(const QString& path)
{
    return path.isEmpty() ? path : QFileInfo(path).absoluteFilePath();
}

// Prints what a run of the folder would file, then the count of each rule and the total; what a
// run would fail to file is a failure, once for each target folder.
void printPreview(FilingSession& session, ListKind kind, const FilingChoices& choices, QTextStream& out)
{
    const QString name = displayName(kind);
    QString error;
    const std::optional<FilingPreview> preview
        = previewFiling(session.run(), session.reading(kind), choices, &error);
    if (!preview) {
        session.failures().tell(FailureKind::NotSetUp, name + QStringLiteral(": ") + error);
        return;
    }
    out << name << " (dry run: nothing is moved)\n";
    for (const QString& line : previewReportLines(*preview))
        out << line << '\n';
    for (const QString& text : previewFailureTexts(*preview))
        session.failures().tell(FailureKind::FolderNotFound, text);
}

// Why no new file can be made in the folder (the system's words); empty when one can.
QString writeRefusal(const QString& dir)
{
    if (::faccessat(AT_FDCWD, QFile::encodeName(dir).constData(), W_OK | X_OK, AT_EACCESS) == 0)
        return {};
    return QString::fromLocal8Bit(std::strerror(errno));
}

// Why the command cannot work in the application folder, when a file it needs there is missing
// and the folder takes no new file (its permissions, a read-only file system); empty otherwise.
// A folder that holds every file already is used as it is: files are written in place where they
// can be, and a write that fails is told where it fails.
QString appFolderRefusal(const AppFolder& folder)
{
    const auto refusal = [](const QString& dir) {
        const QString reason = writeRefusal(dir);
        return reason.isEmpty() ? reason
                                : QStringLiteral("Kestrix cannot write in its application folder ") + dir
                + QStringLiteral(": ") + reason + u'.';
    };
    if (!QFileInfo::exists(folder.lockFile()))
        return refusal(folder.path());
    // The rule database writes its journal beside it.
    return refusal(folder.databaseFolder());
}

} // namespace

QString appFolderFor(const FileOptions& options, const Environment& environment)
{
    return resolveAppFolder(absolute(options.home.isEmpty() ? environment.kestrixHome : options.home),
        environment.xdgDataHome, environment.home);
}

QString mailRootRefusal(const FileOptions& options, const Environment& environment)
{
    QString path;
    QString source;
    if (!options.mailRoot.isEmpty()) {
        path = absolute(options.mailRoot);
        source = QStringLiteral("--mail-root");
    } else if (!environment.mailRoot.isEmpty()) {
        path = environment.mailRoot;
        source = QStringLiteral("KESTRIX_MAIL_ROOT");
    } else if (!environment.mailRootSetting.isEmpty()) {
        path = environment.mailRootSetting;
        source = QStringLiteral("MailStore/Root in ") + environment.userSettingsFile;
    } else {
        return {};
    }
    const QFileInfo info(path);
    QString reason = QStringLiteral("no such folder");
    if (path.startsWith(u'~') ? false : QDir::isRelativePath(path))
        reason = QStringLiteral("it is not an absolute path");
    else if (info.exists() && !info.isDir())
        reason = QStringLiteral("it is not a folder");
    return QStringLiteral("Kestrix cannot use the mail root ") + path + QStringLiteral(" (set by ") + source
        + QStringLiteral("): ") + reason + u'.';
}

QString mailRootFor(const FileOptions& options, const Environment& environment)
{
    return mail::findMailRoot(absolute(options.mailRoot.isEmpty() ? environment.mailRoot : options.mailRoot),
        environment.mailRootSetting, environment.home);
}

std::unique_ptr<mail::MailStore> openCommandStore(
    const FileOptions& options, const Environment& environment, QString* refusal)
{
    const QString mailRoot = mailRootFor(options, environment);
    if (mailRoot.isEmpty()) {
        *refusal = mailRootRefusal(options, environment);
        if (environment.accounts.isEmpty() || !refusal->isEmpty()) {
            if (refusal->isEmpty())
                *refusal = QStringLiteral("Kestrix could not find your mail: set KESTRIX_MAIL_ROOT or pass "
                                          "--mail-root, or keep your Maildir folders in ~/Mail, ~/.mail or "
                                          "~/Maildir.");
            return nullptr;
        }
    }
    std::unique_ptr<mail::MailStore> store
        = mail::openMailStores(mailRoot, environment.accounts, environment.accountStores, environment.keyring,
            appFolderFor(options, environment), options.protocolLog);
    try {
        store->createNamespace();
    } catch (const mail::MailStoreError& error) {
        *refusal = environment.accounts.isEmpty()
            ? QStringLiteral("Kestrix could not open the mail root ") + mailRoot + QStringLiteral(": ")
                + error.text()
            : QStringLiteral("Kestrix could not reach any of your mail: ") + error.text();
        return nullptr;
    }
    return store;
}

namespace {

// Opens what every command works on, as the window would right after start-up: the application
// folder under the lock the window takes, the mail root, and one filing session with both rule
// lists loaded, the controls as the settings file restores them and interval filing off. Then
// runs the command on it; ExitStopped when anything on the way could not be had.
int withSession(const FileOptions& options, const Environment& environment, QTextStream& out,
    QTextStream& err, bool printStatus, bool printFiled,
    const std::function<int(FilingSession&, MemoryFilingWindow&)>& command)
{
    // What stops the command before a session exists is told as the session tells its failures.
    const auto stop = [&](FailureKind kind, const QString& text) {
        printFailure({ kind, text }, out, err);
        return int(ExitStopped);
    };
    const AppFolder appFolder(appFolderFor(options, environment));
    if (!appFolder.ensureExists()) {
        QString parent = appFolder.path();
        while (!QFileInfo::exists(parent) && parent != QFileInfo(parent).path())
            parent = QFileInfo(parent).path();
        const QString reason = writeRefusal(parent);
        return stop(FailureKind::NotWritten,
            QStringLiteral("Kestrix cannot create its application folder ") + appFolder.path()
                + (reason.isEmpty() ? QStringLiteral(".") : QStringLiteral(": ") + reason + u'.'));
    }
    if (const QString refusal = appFolderRefusal(appFolder); !refusal.isEmpty())
        return stop(FailureKind::NotWritten, refusal);

    // The same lock as the main window: a timer-driven run and the window never file at once.
    SingleInstanceLock lock(appFolder);
    if (!lock.tryLock()) {
        if (lock.heldElsewhere())
            return stop(FailureKind::Locked, alreadyRunningMessage());
        return stop(FailureKind::NotWritten,
            QStringLiteral("Kestrix cannot use its lock file ") + lock.lockFilePath() + QStringLiteral(": ")
                + lock.failure());
    }

    QString refusal;
    const std::unique_ptr<mail::MailStore> opened = openCommandStore(options, environment, &refusal);
    if (!opened)
        return stop(FailureKind::MailUnreachable, refusal);
    mail::MailStore& store = *opened;

    StatusPrinter printer(out,
        options.verbose        ? OutputMode::Verbose
            : options.terminal ? OutputMode::Terminal
                               : OutputMode::Plain);
    PrintingPrompter prompter(printer);
    HeadlessRulePanel inboxPanel(printer, printFiled);
    HeadlessRulePanel sentItemsPanel(printer, printFiled);
    MemoryFilingWindow window;
    window.statusChanged = [&printer, printStatus](StatusLine line, const QString& text) {
        if (printStatus)
            printer.status(line, text);
    };
    SystemClock clock;
    FilingSession session(appFolder, store, window, inboxPanel, sentItemsPanel, prompter, clock, {},
        [&](const Failure& failure) {
            printer.endTerminalLine();
            printFailure(failure, out, err);
        });
    window.state = restoredChoices(session.settings());
    window.state.filingInterval = false;
    session.loadRuleLists();
    const int status = command(session, window);
    // An account that could not be reached is told by a filing run; a command that runs none
    // tells it here, once.
    if (!environment.accounts.isEmpty()) {
        for (const QString& notice : session.folders().takeStoreNotices())
            session.failures().tell(FailureKind::MailUnreachable, notice);
    }
    printer.finish();
    // Every failure told on the way ends the command with ExitStopped.
    return session.failures().count() > 0 ? int(ExitStopped) : status;
}

// Whether the folder has a location and rules to file by; what is missing is told, with what to
// run, and the window's questions are never asked.
bool readyToFile(FilingSession& session, ListKind kind)
{
    const SettingKey key = kind == ListKind::Inbox ? keys::InboxFolder : keys::SentItemsFolder;
    if (session.settings().value(key).isEmpty()) {
        session.failures().tell(FailureKind::NotSetUp, FolderPaths::locationNotSetMessage(kind));
        return false;
    }
    if (session.lists().panel(kind).count() == 0) {
        session.failures().tell(FailureKind::NotSetUp,
            QStringLiteral("There are no %1 filing rules to apply: add them in the window (kestrix on a "
                           "display).")
                .arg(displayName(kind)));
        return false;
    }
    return true;
}

} // namespace

int runFileCommand(
    const FileOptions& options, const Environment& environment, QTextStream& out, QTextStream& err)
{
    // SIGINT, SIGTERM and SIGHUP end a run as its cancel does: the move in hand completes, the
    // journal is closed, the next folder is not filed, and the status tells the signal.
    const StopSignals stops;
    // A dry run prints its own lines, not the status lines of the phase it runs.
    const int status = withSession(options, environment, out, err, !options.dryRun, options.list,
        [&](FilingSession& session, MemoryFilingWindow& window) {
            window.eventsLetRun = [&session] {
                if (StopSignals::caughtSignal() != 0)
                    session.cancelRun();
            };
            // The Inbox when no folder is named.
            QList<ListKind> kinds;
            if (options.inbox || !options.sentItems)
                kinds.append(ListKind::Inbox);
            if (options.sentItems)
                kinds.append(ListKind::SentItems);
            if (options.dryRun) {
                for (const ListKind kind : kinds)
                    printPreview(session, kind, window.state, out);
                return ExitCompleted;
            }
            bool allCompleted = true;
            for (const ListKind kind : kinds) {
                // A stop signal ends the command before the next folder.
                if (StopSignals::caughtSignal() != 0)
                    break;
                if (!readyToFile(session, kind))
                    continue;
                const int before = session.run().completedRuns();
                session.commands().fileMessages(kind);
                out.flush();
                if (session.run().completedRuns() == before)
                    allCompleted = false;
            }
            return allCompleted ? ExitCompleted : ExitStopped;
        });
    if (const int signal = StopSignals::caughtSignal())
        return StopSignals::exitStatus(signal);
    return status;
}

int runCheckCommand(
    const FileOptions& options, const Environment& environment, QTextStream& out, QTextStream& err)
{
    return withSession(
        options, environment, out, err, false, false, [&](FilingSession& session, MemoryFilingWindow&) {
            QList<RuleFinding> findings;
            try {
                findings
                    = checkRuleLists(session.reading(ListKind::Inbox), session.reading(ListKind::SentItems),
                        restoredChoices(session.settings()), QDateTime::currentDateTime());
            } catch (const RuleDatabaseError& error) {
                session.failures().tell(FailureKind::RuleDatabase, error.text());
                return int(ExitStopped);
            }
            for (const ListKind kind : { ListKind::Inbox, ListKind::SentItems }) {
                out << menuCaptionBase(kind) << '\n';
                const QStringList lines = ruleFindingLines(findings, kind);
                for (const QString& line : lines)
                    out << "    " << line << '\n';
                if (lines.isEmpty())
                    out << "    nothing wrong\n";
            }
            return findings.isEmpty() ? int(ExitCompleted) : int(ExitStopped);
        });
}

int runExplainCommand(const FileOptions& options, const QString& message, const Environment& environment,
    QTextStream& out, QTextStream& err)
{
    return withSession(options, environment, out, err, false, false,
        [&](FilingSession& session, MemoryFilingWindow& window) {
            const ListKind kind = options.inbox ? ListKind::Inbox : ListKind::SentItems;
            const QString name = displayName(kind);
            const ListReading list = session.reading(kind);
            QString error;
            const mail::FolderPtr folder = lookUpListFolder(list, &error);
            if (!folder) {
                session.failures().tell(FailureKind::NotSetUp, name + QStringLiteral(": ") + error);
                return int(ExitStopped);
            }
            const mail::ItemPtr item = findNamedMessage(*folder, message);
            if (!item) {
                session.failures().tell(FailureKind::NotRead,
                    QStringLiteral("No message of the ") + name + QStringLiteral(" folder is ") + message
                        + QStringLiteral(": name a message file of the folder or its Message-ID."));
                return int(ExitStopped);
            }
            const std::optional<MessageExplanation> explained
                = explainMessage(list, *item, window.state, QDateTime::currentDateTime(), &error);
            if (!explained) {
                session.failures().tell(FailureKind::NotRead, name + QStringLiteral(": ") + error);
                return int(ExitStopped);
            }
            for (const QString& line : explanationLines(kind, *explained))
                out << line << '\n';
            return int(ExitCompleted);
        });
}

int runUndoCommand(
    const FileOptions& options, const Environment& environment, QTextStream& out, QTextStream& err)
{
    // Asked to stop, the undo ends between two moves; another undo finishes it.
    const StopSignals stops;
    const int status = withSession(
        options, environment, out, err, false, false, [&](FilingSession& session, MemoryFilingWindow&) {
            const UndoOutcome outcome = undoLastPass(
                session.appFolder().filingJournalFile(),
                [&session] { return session.folders().renewNamespace(); }, QDateTime::currentDateTime());
            if (const QString refusal = undoRefusal(outcome); !refusal.isEmpty()) {
                session.failures().tell(FailureKind::NotSetUp, refusal);
                return int(ExitStopped);
            }
            out << "Undoing t" << filingPassName(outcome.journal).mid(1) << '\n';
            for (const QString& line : undoReportLines(outcome))
                out << line << '\n';
            // Anything not put back, or not known to be, ends with ExitStopped.
            return outcome.everythingPutBack() ? int(ExitCompleted) : int(ExitStopped);
        });
    if (const int signal = StopSignals::caughtSignal())
        return StopSignals::exitStatus(signal);
    return status;
}

int runLocateCommand(
    const LocateOptions& options, const Environment& environment, QTextStream& out, QTextStream& err)
{
    return withSession(options.folders, environment, out, err, false, false,
        [&](FilingSession& session, MemoryFilingWindow& window) {
            for (const ListKind kind : { ListKind::Inbox, ListKind::SentItems }) {
                const QString& path = kind == ListKind::Inbox ? options.inbox : options.sentItems;
                if (path.isEmpty())
                    continue;
                // The location dialog offers only folders the store has: a path that names none is
                // refused before anything is stored.
                try {
                    FolderPaths::ResolveFolderPath(*session.folders().renewNamespace(), path);
                } catch (const mail::MailStoreError&) {
                    session.failures().tell(FailureKind::FolderNotFound,
                        QStringLiteral("No folder ") + path
                            + QStringLiteral(" was found in the mail store: name a folder from its store "
                                             "down, as Personal/INBOX; the location is not changed."));
                    continue;
                }
                // Then it is stored and taken into use as the dialog's choice is.
                const int before = session.failures().count();
                window.locationDialog = [&path](ListKind, const QString&) { return path; };
                session.commands().locateFolder(kind);
                if (session.failures().count() == before)
                    out << displayName(kind) << " folder: " << path << '\n';
            }
            return int(ExitCompleted);
        });
}

} // namespace kx::cli
