#include "cli/HeadlessFiling.h"

#include "app/AppInfo.h"
#include "app/Clock.h"
#include "app/Failures.h"
#include "app/Prompter.h"
#include "app/SingleInstance.h"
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
        if (showsRules(caption())) {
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

QString listName(ListKind kind)
{
    return kind == ListKind::Inbox ? QStringLiteral("Inbox") : QStringLiteral("Sent Items");
}

// Prints what a run of the folder would file, then the count of each rule and the total; what a
// run would fail to file is a failure, once for each target folder.
void printPreview(FilingSession& session, ListKind kind, const FilingChoices& choices, QTextStream& out)
{
    QString error;
    const std::optional<FilingPreview> preview = previewFiling(session, kind, choices, &error);
    if (!preview) {
        session.failures().tell(FailureKind::NotSetUp, listName(kind) + QStringLiteral(": ") + error);
        return;
    }
    out << listName(kind) << " (dry run: nothing is moved)\n";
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
            return stop(FailureKind::Locked,
                AppTitle
                    + QStringLiteral(" is already running on your system ... we will terminate this launch "
                                     "request."));
        return stop(FailureKind::NotWritten,
            QStringLiteral("Kestrix cannot use its lock file ") + lock.lockFilePath() + QStringLiteral(": ")
                + lock.failure());
    }

    const QString mailRoot = mailRootFor(options, environment);
    if (mailRoot.isEmpty()) {
        const QString refusal = mailRootRefusal(options, environment);
        return stop(FailureKind::MailUnreachable,
            !refusal.isEmpty() ? refusal
                               : QStringLiteral("Kestrix could not find your mail: set KESTRIX_MAIL_ROOT or "
                                                "pass --mail-root, or keep your Maildir folders in ~/Mail, "
                                                "~/.mail or ~/Maildir."));
    }
    mail::MaildirStore store(mailRoot);
    try {
        store.createNamespace();
    } catch (const mail::MailStoreError& error) {
        return stop(FailureKind::MailUnreachable,
            QStringLiteral("Kestrix could not open the mail root ") + mailRoot + QStringLiteral(": ")
                + error.text());
    }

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
                .arg(listName(kind)));
        return false;
    }
    return true;
}

} // namespace

int runFileCommand(
    const FileOptions& options, const Environment& environment, QTextStream& out, QTextStream& err)
{
    // A dry run prints its own lines, not the status lines of the phase it runs.
    return withSession(options, environment, out, err, !options.dryRun, options.list,
        [&](FilingSession& session, MemoryFilingWindow& window) {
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
}

int runCheckCommand(
    const FileOptions& options, const Environment& environment, QTextStream& out, QTextStream& err)
{
    return withSession(
        options, environment, out, err, false, false, [&](FilingSession& session, MemoryFilingWindow&) {
            QList<RuleFinding> findings;
            try {
                findings = checkRuleLists(session, QDateTime::currentDateTime());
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

namespace {

// A Message-ID as it is compared: without its angle brackets and surrounding blanks.
QString bareMessageId(const QString& id)
{
    QString bare = id.trimmed();
    if (bare.startsWith(u'<') && bare.endsWith(u'>'))
        bare = bare.mid(1, bare.size() - 2).trimmed();
    return bare;
}

// The message of the folder that the argument names: a message file (its path or file name) or a
// Message-ID. Messages that cannot be read are passed over.
mail::ItemPtr findMessage(mail::Folder& folder, const QString& message)
{
    const QString fileName = QFileInfo(message).fileName();
    const QString id = bareMessageId(message);
    const int count = folder.ItemCount();
    for (int position = 1; position <= count; ++position) {
        try {
            mail::ItemPtr item = folder.ItemAt(position);
            if (!item)
                continue;
            if (mail::entryIdNamesFile(item->EntryID(), fileName))
                return item;
            if (!id.isEmpty() && bareMessageId(item->InternetMessageID()) == id)
                return item;
        } catch (const mail::MailStoreError&) {
        }
    }
    return nullptr;
}

void printConditions(const QList<ConditionTrial>& conditions, const QString& indent, QTextStream& out)
{
    for (const ConditionTrial& condition : conditions) {
        out << indent << condition.condition << ' ' << condition.wanted << ": " << condition.compared << " - "
            << (condition.held ? "holds" : "fails") << '\n';
    }
}

void printTrials(const QList<RuleTrial>& rules, const QString& indent, QTextStream& out)
{
    for (const RuleTrial& rule : rules) {
        out << indent << rule.line << '\n';
        const QString inner = indent + QStringLiteral("    ");
        switch (rule.outcome) {
        case RuleTrial::Outcome::Inactive:
            out << inner << "inactive: passed over\n";
            break;
        case RuleTrial::Outcome::NoRule:
            out << inner << "no such rule in the rule database: passed over\n";
            break;
        case RuleTrial::Outcome::Missed:
        case RuleTrial::Outcome::Took:
            if (rule.conditions.isEmpty())
                out << inner << "no condition in force: every message meets it\n";
            printConditions(rule.conditions, inner, out);
            if (rule.outcome == RuleTrial::Outcome::Took)
                out << inner << "this rule takes the message\n";
            break;
        }
    }
}

} // namespace

int runExplainCommand(const FileOptions& options, const QString& message, const Environment& environment,
    QTextStream& out, QTextStream& err)
{
    return withSession(options, environment, out, err, false, false,
        [&](FilingSession& session, MemoryFilingWindow& window) {
            const ListKind kind = options.inbox ? ListKind::Inbox : ListKind::SentItems;
            const QString name
                = kind == ListKind::Inbox ? QStringLiteral("Inbox") : QStringLiteral("Sent Items");
            QString error;
            const mail::FolderPtr folder = lookUpListFolder(session, kind, &error);
            if (!folder) {
                session.failures().tell(FailureKind::NotSetUp, name + QStringLiteral(": ") + error);
                return int(ExitStopped);
            }
            const mail::ItemPtr item = findMessage(*folder, message);
            if (!item) {
                session.failures().tell(FailureKind::NotRead,
                    QStringLiteral("No message of the ") + name + QStringLiteral(" folder is ") + message
                        + QStringLiteral(": name a message file of the folder or its Message-ID."));
                return int(ExitStopped);
            }
            const std::optional<MessageExplanation> explained
                = explainMessage(session, kind, *item, window.state, QDateTime::currentDateTime(), &error);
            if (!explained) {
                session.failures().tell(FailureKind::NotRead, name + QStringLiteral(": ") + error);
                return int(ExitStopped);
            }
            out << name << " message: " << explained->line << '\n';
            if (kind == ListKind::Inbox && !explained->offered) {
                out << "The read/unread choices pass it over: it is "
                    << (explained->unread ? "unread and File Unread Messages" : "read and File Read Messages")
                    << " is not ticked. The rules would try it as follows.\n";
            }
            const Explanation& trials = explained->trials;
            if (!trials.recipientsError.isEmpty())
                out << "Its recipients cannot be read (" << trials.recipientsError
                    << "): no rule takes it.\n";
            else if (kind == ListKind::SentItems && trials.passes.isEmpty())
                out << "It has no recipients: no rule takes it.\n";
            for (const ListPass& pass : trials.passes) {
                QString indent;
                if (pass.recipient) {
                    out << "Recipient " << pass.recipient->name << " [" << pass.recipient->address << "]\n";
                    indent = QStringLiteral("    ");
                }
                printTrials(pass.rules, indent, out);
            }
            if (trials.rule) {
                out << "Taken by \"" << trials.rule->FilingRuleTitle.value_or(QString()) << "\": filed in "
                    << trials.rule->FilingRuleFilingFolder.value_or(QString())
                    << (explained->offered ? "" : " once the read/unread choices offer it") << '\n';
            } else {
                out << "no rule takes this message\n";
            }
            return int(ExitCompleted);
        });
}

int runUndoCommand(
    const FileOptions& options, const Environment& environment, QTextStream& out, QTextStream& err)
{
    return withSession(
        options, environment, out, err, false, false, [&](FilingSession& session, MemoryFilingWindow&) {
            const UndoOutcome outcome = undoLastPass(session, QDateTime::currentDateTime());
            if (const QString refusal = undoRefusal(outcome); !refusal.isEmpty()) {
                session.failures().tell(FailureKind::NotSetUp, refusal);
                return int(ExitStopped);
            }
            out << "Undoing t" << filingPassName(outcome.journal).mid(1) << '\n';
            for (const QString& line : undoReportLines(outcome))
                out << line << '\n';
            return outcome.state == UndoOutcome::State::Done ? int(ExitCompleted) : int(ExitStopped);
        });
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
                    out << listName(kind) << " folder: " << path << '\n';
            }
            return int(ExitCompleted);
        });
}

} // namespace kx::cli
