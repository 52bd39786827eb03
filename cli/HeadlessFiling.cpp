#include "cli/HeadlessFiling.h"

#include "app/AppInfo.h"
#include "app/Clock.h"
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

#include <QFileInfo>
#include <functional>

namespace kx::cli {

namespace {

// Message boxes become printed lines; every question is answered No. A file of the application
// folder that could not be written is told on standard error, and the command then ends with
// ExitStopped.
class PrintingPrompter final : public Prompter
{
public:
    PrintingPrompter(StatusPrinter& printer, QTextStream& err)
        : m_printer(printer)
        , m_err(err)
    {
    }
    void information(const QString& text, const QString& title) override { print(text, title, QString()); }
    bool question(const QString& text, const QString& title) override
    {
        print(text, title, QStringLiteral(" [answered No]"));
        return false;
    }
    void writeFailed(const QString& text) override
    {
        m_printer.endTerminalLine();
        m_err << text << '\n';
        m_err.flush();
        m_writeFailed = true;
    }
    bool anyWriteFailed() const { return m_writeFailed; }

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
    QTextStream& m_err;
    bool m_writeFailed = false;
};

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

// Prints what a run of the folder would file, then the count of each rule and the total.
bool printPreview(
    FilingSession& session, ListKind kind, const FilingChoices& choices, QTextStream& out, QTextStream& err)
{
    const QString name = displayName(kind);
    QString error;
    const std::optional<FilingPreview> preview
        = previewFiling(session.run(), session.reading(kind), choices, &error);
    if (!preview) {
        err << name << ": " << error.replace(LineBreak, QStringLiteral("\n")) << '\n';
        return false;
    }
    out << name << " (dry run: nothing is moved)\n";
    for (const QString& line : previewReportLines(*preview))
        out << line << '\n';
    return true;
}

} // namespace

QString appFolderFor(const FileOptions& options, const Environment& environment)
{
    return resolveAppFolder(absolute(options.home.isEmpty() ? environment.kestrixHome : options.home),
        environment.xdgDataHome, environment.home);
}

QString mailRootFor(const FileOptions& options, const Environment& environment)
{
    return mail::findMailRoot(absolute(options.mailRoot.isEmpty() ? environment.mailRoot : options.mailRoot),
        environment.mailRootSetting, environment.home);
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
    const AppFolder appFolder(appFolderFor(options, environment));
    if (!appFolder.ensureExists()) {
        err << "Kestrix cannot create its application folder " << appFolder.path() << '\n';
        return ExitStopped;
    }

    // The same lock as the main window: a timer-driven run and the window never file at once.
    SingleInstanceLock lock(appFolder);
    if (!lock.tryLock()) {
        if (lock.heldElsewhere())
            err << alreadyRunningMessage() << '\n';
        else
            err << "Kestrix cannot use its lock file " << lock.lockFilePath() << ": " << lock.failure()
                << '\n';
        return ExitStopped;
    }

    const QString mailRoot = mailRootFor(options, environment);
    if (mailRoot.isEmpty()) {
        err << "Kestrix could not find your mail: set KESTRIX_MAIL_ROOT or pass --mail-root, "
               "or keep your Maildir folders in ~/Mail, ~/.mail or ~/Maildir.\n";
        return ExitStopped;
    }
    mail::MaildirStore store(mailRoot);
    try {
        store.createNamespace();
    } catch (const mail::MailStoreError& error) {
        err << "Kestrix could not open the mail root " << mailRoot << ": " << error.text() << '\n';
        return ExitStopped;
    }

    StatusPrinter printer(out,
        options.verbose        ? OutputMode::Verbose
            : options.terminal ? OutputMode::Terminal
                               : OutputMode::Plain);
    PrintingPrompter prompter(printer, err);
    HeadlessRulePanel inboxPanel(printer, printFiled);
    HeadlessRulePanel sentItemsPanel(printer, printFiled);
    MemoryFilingWindow window;
    window.statusChanged = [&printer, printStatus](StatusLine line, const QString& text) {
        if (printStatus)
            printer.status(line, text);
    };
    // A failure of the run is a line on standard error.
    window.failureTold = [&out, &err](const QString& text) {
        out.flush();
        err << QString(text).replace(LineBreak, QStringLiteral(" ")).simplified() << '\n';
        err.flush();
    };
    SystemClock clock;
    FilingSession session(appFolder, store, window, inboxPanel, sentItemsPanel, prompter, clock);
    window.state = restoredChoices(session.settings());
    window.state.filingInterval = false;
    session.loadRuleLists();
    const int status = command(session, window);
    printer.finish();
    return prompter.anyWriteFailed() ? int(ExitStopped) : status;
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
            bool allCompleted = true;
            if (options.dryRun) {
                for (const ListKind kind : { ListKind::Inbox, ListKind::SentItems }) {
                    if (kind == ListKind::Inbox ? options.inbox : options.sentItems)
                        allCompleted = printPreview(session, kind, window.state, out, err) && allCompleted;
                }
                return allCompleted ? ExitCompleted : ExitStopped;
            }
            const auto file = [&](ListKind kind) {
                const int before = session.run().completedRuns();
                session.commands().fileMessages(kind);
                out.flush();
                if (session.run().completedRuns() == before)
                    allCompleted = false;
            };
            if (options.inbox)
                file(ListKind::Inbox);
            if (options.sentItems && StopSignals::caughtSignal() == 0)
                file(ListKind::SentItems);
            // A failure told (a move refused, a folder that cannot be listed) ends with ExitStopped.
            return allCompleted && window.failuresTold.isEmpty() ? ExitCompleted : ExitStopped;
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
                err << error.text().replace(LineBreak, QStringLiteral("\n")) << '\n';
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
                err << name << ": " << error.replace(LineBreak, QStringLiteral("\n")) << '\n';
                return int(ExitStopped);
            }
            const mail::ItemPtr item = findNamedMessage(*folder, message);
            if (!item) {
                err << "No message of the " << name << " folder is " << message
                    << ": name a message file of the folder or its Message-ID.\n";
                return int(ExitStopped);
            }
            const std::optional<MessageExplanation> explained
                = explainMessage(list, *item, window.state, QDateTime::currentDateTime(), &error);
            if (!explained) {
                err << name << ": " << error.replace(LineBreak, QStringLiteral("\n")) << '\n';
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
                err << refusal << '\n';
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

} // namespace kx::cli
