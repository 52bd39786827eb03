// What the real kestrix program prints: its help, version and usage errors, and a filing run
// shown on a terminal (a pseudo-terminal), through a pipe and with --verbose.

#include "HeadlessHome.h"
#include "cli/CommandLine.h"
#include "cli/KestrixProcess.h"
#include "filing/FolderPaths.h"

#include <QDir>
#include <QRegularExpression>
#include <gtest/gtest.h>
#include <memory>

using namespace kx;
using test::fileArgs;
using test::Outcome;
using test::runKestrix;
using test::runKestrixOnTerminal;
using test::subjectRule;

namespace {

// Carriage return and "erase to the end of the line": a line drawn over itself.
const QString Redraw = QStringLiteral("\r\x1b[K");

// An application folder and mail tree with something to file in both folders: invoices for one
// rule, a rule whose folder is gone (its message is reported), an unread invoice the read/unread
// choices keep, a message no rule takes, and a sent report.
std::unique_ptr<test::HeadlessHome> homeToFile()
{
    auto home = std::make_unique<test::HeadlessHome>();
    home->prepare({ "Work/INBOX", "Work/Sent", "Work/Invoices", "Work/Reports" });
    home->writeFilingSettings(false);
    home->addRules(ListKind::Inbox,
        { subjectRule(QStringLiteral("Invoices"), QStringLiteral("Work/Invoices"), QStringLiteral("Invoice")),
            subjectRule(QStringLiteral("Orphans"), QStringLiteral("Work/Gone"), QStringLiteral("Orphan")) });
    home->addRules(ListKind::SentItems,
        { subjectRule(QStringLiteral("Reports"), QStringLiteral("Work/Reports"), QStringLiteral("Report")) });
    const auto add = [&home](const char* folder, const char* subject, bool read) {
        test::MessageFields fields;
        fields.subject = QString::fromLatin1(subject);
        fields.flags = read ? QStringLiteral("S") : QString();
        home->mail.addMessage(QString::fromLatin1(folder), fields);
    };
    for (const char* subject : { "Invoice 1", "Lunch", "Invoice 2", "Orphan note", "Invoice 3" })
        add("Work/INBOX", subject, true);
    add("Work/INBOX", "Invoice 4", false);
    add("Work/Sent", "Report for Carol", true);
    add("Work/Sent", "Hello", true);
    return home;
}

// The one failure of the run, on standard error: the message whose folder is gone.
const QString GoneFailure = QStringLiteral("1 Inbox message could not be filed in Work/Gone. ")
    + FolderPaths::targetMissingReason() + QStringLiteral(" It was left where it was.");

QStringList runArgs(const test::HeadlessHome& home, const QStringList& options)
{
    return fileArgs(home.home, home.mail.root(),
        QStringList { QStringLiteral("--inbox"), QStringLiteral("--sent"), QStringLiteral("--list") }
            + options);
}

// The times of day in the status lines, which differ from run to run, as one placeholder.
QString withoutTimes(QString text)
{
    static const QRegularExpression time(QStringLiteral("@ \\d\\d:\\d\\d [AP]M"));
    return text.replace(time, QStringLiteral("@ (time)"));
}

// What a terminal shows at the end: of each line, what the last redraw left on it.
QStringList screen(const QString& output)
{
    QStringList lines = output.split(u'\n');
    for (QString& line : lines) {
        const qsizetype redrawn = line.lastIndexOf(Redraw);
        if (redrawn >= 0)
            line = line.mid(redrawn + Redraw.size());
    }
    return lines;
}

// The running counters of a pass, "<checked> Checked, <qualified> Qualified".
struct Counters
{
    int checked = -1;
    int qualified = -1;
};

std::optional<Counters> counters(const QString& text)
{
    static const QRegularExpression form(QStringLiteral("^(\\d+) Checked, (\\d+) Qualified$"));
    const QRegularExpressionMatch match = form.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    return Counters { match.captured(1).toInt(), match.captured(2).toInt() };
}

// Checks that a list of counter values counts every message of a pass once, in order, up to the
// last value: 1, 2, ... checked, the qualified ones never going down.
::testing::AssertionResult countsEachMessage(const QStringList& values, Counters last)
{
    if (values.size() != last.checked)
        return ::testing::AssertionFailure() << values.size() << " values for " << last.checked
                                             << " messages: " << values.join(u'|').toStdString();
    int qualified = 0;
    for (qsizetype i = 0; i < values.size(); ++i) {
        const std::optional<Counters> value = counters(values.at(i));
        if (!value || value->checked != i + 1 || value->qualified < qualified)
            return ::testing::AssertionFailure() << "value " << i + 1 << ": " << values.at(i).toStdString();
        qualified = value->qualified;
    }
    if (qualified != last.qualified)
        return ::testing::AssertionFailure()
            << "ends with " << qualified << " qualified, not " << last.qualified;
    return ::testing::AssertionSuccess();
}

// The lines of the run each pass prints once, whatever the output: the Inbox finds six messages
// and takes four (the unread invoice stays), moves three and reports the missing folder once;
// Sent Items takes one of two.
const Counters InboxCounted { 6, 4 };
const Counters SentCounted { 2, 1 };
const QStringList StayingLines = {
    QStringLiteral("Processing Inbox @ (time)"),
    QStringLiteral("6 Checked, 4 Qualified"),
    QStringLiteral("Inbox Processing Completed @ (time)"),
    QStringLiteral("4 Messages To Be Filed"),
    QStringLiteral("3 Messages Were Filed"),
    QStringLiteral("Processing Sent Items @ (time)"),
    QStringLiteral("2 Checked, 1 Qualified"),
    QStringLiteral("Sent Items Processing Completed @ (time)"),
    QStringLiteral("1 Messages To Be Filed"),
    QStringLiteral("1 Messages Were Filed"),
};

// The lines of output that are among the staying lines, in the order printed.
QStringList stayingLinesOf(const QStringList& lines)
{
    QStringList staying;
    for (const QString& line : lines) {
        if (StayingLines.contains(line))
            staying.append(line);
    }
    return staying;
}

} // namespace

TEST(ProgramOutput, APipeGetsEachLineOnceWithTheLastValueOfTheCounters)
{
    const auto home = homeToFile();
    const Outcome run = runKestrix(runArgs(*home, {}), home->tmp.path());
    ASSERT_FALSE(run.crashed);
    EXPECT_EQ(run.exitCode, 1) << run.err.toStdString();
    EXPECT_EQ(run.err, GoneFailure + u'\n');
    EXPECT_FALSE(run.out.contains(u'\r')) << run.out.toStdString();
    EXPECT_FALSE(run.out.contains(u'\x1b')) << run.out.toStdString();

    const QStringList lines = withoutTimes(run.out).split(u'\n');
    EXPECT_EQ(stayingLinesOf(lines), StayingLines) << run.out.toStdString();
    // No other value of the counters is printed.
    for (const QString& line : lines) {
        if (counters(line)) {
            EXPECT_TRUE(StayingLines.contains(line)) << line.toStdString();
        }
    }
    // The missing folder is told on standard error only, and each filed message listed once.
    EXPECT_FALSE(run.out.contains(QStringLiteral("could not be"))) << run.out.toStdString();
    for (const char* subject : { "Invoice 1", "Invoice 2", "Invoice 3", "Orphan note" })
        EXPECT_EQ(lines.count(QStringLiteral("Alice Sender ~ ") + QString::fromLatin1(subject)), 1)
            << subject;
}

TEST(ProgramOutput, ATerminalRedrawsTheCountersInPlaceAndEndsShowingWhatAPipeGets)
{
    const auto piped = homeToFile();
    const Outcome pipe = runKestrix(runArgs(*piped, {}), piped->tmp.path());
    const auto shown = homeToFile();
    const Outcome terminal = runKestrixOnTerminal(runArgs(*shown, {}), shown->tmp.path());
    ASSERT_FALSE(terminal.crashed) << terminal.err.toStdString();
    EXPECT_EQ(terminal.exitCode, 1) << terminal.out.toStdString();
    ASSERT_EQ(pipe.exitCode, 1) << pipe.err.toStdString();

    // The screen ends as the pipe's output reads, with the failure on a line of its own: the
    // counters' last value stays on their line.
    QStringList screenLines = screen(withoutTimes(terminal.out));
    EXPECT_EQ(screenLines.removeAll(GoneFailure), 1) << terminal.out.toStdString();
    EXPECT_EQ(screenLines, withoutTimes(pipe.out).split(u'\n')) << terminal.out.toStdString();

    // The counters of each pass are one line drawn over for every message; no other line is.
    QList<QStringList> redrawn;
    for (const QString& line : withoutTimes(terminal.out).split(u'\n')) {
        if (!line.contains(Redraw))
            continue;
        EXPECT_TRUE(line.startsWith(Redraw)) << line.toStdString();
        redrawn.append(line.mid(Redraw.size()).split(Redraw));
    }
    ASSERT_EQ(redrawn.size(), 2) << terminal.out.toStdString();
    EXPECT_TRUE(countsEachMessage(redrawn.at(0), InboxCounted));
    EXPECT_TRUE(countsEachMessage(redrawn.at(1), SentCounted));
    EXPECT_EQ(stayingLinesOf(screen(withoutTimes(terminal.out))), StayingLines);
}

TEST(ProgramOutput, VerbosePrintsEveryValueOfTheCountersOnALineOfItsOwn)
{
    const auto home = homeToFile();
    const Outcome run = runKestrix(runArgs(*home, { QStringLiteral("--verbose") }), home->tmp.path());
    ASSERT_FALSE(run.crashed);
    EXPECT_EQ(run.exitCode, 1) << run.err.toStdString();
    EXPECT_FALSE(run.out.contains(u'\r'));

    const QStringList lines = withoutTimes(run.out).split(u'\n');
    const qsizetype sentStart = lines.indexOf(QStringLiteral("Processing Sent Items @ (time)"));
    ASSERT_GT(sentStart, 0) << run.out.toStdString();
    const auto countersOf = [](const QStringList& part) {
        QStringList values;
        for (const QString& line : part) {
            if (counters(line))
                values.append(line);
        }
        return values;
    };
    EXPECT_TRUE(countsEachMessage(countersOf(lines.mid(0, sentStart)), InboxCounted))
        << run.out.toStdString();
    EXPECT_TRUE(countsEachMessage(countersOf(lines.mid(sentStart)), SentCounted)) << run.out.toStdString();
}

TEST(ProgramOutput, HelpVersionAndUsageErrors)
{
    QTemporaryDir scratch;
    const QString usage = cli::usageText();
    const QString fileHelp = cli::fileHelpText();
    const QString seeHelp = QStringLiteral("Try 'kestrix --help' for more information.\n");
    const QString seeFileHelp = QStringLiteral("Try 'kestrix file --help' for more information.\n");
    struct Case
    {
        QStringList args;
        int status;
        QString out;
        QString err;
    };
    const auto args = [](std::initializer_list<const char*> words) {
        QStringList list;
        for (const char* word : words)
            list.append(QString::fromLatin1(word));
        return list;
    };
    const QList<Case> cases = {
        { args({ "--help" }), 0, usage, {} },
        { args({ "-h" }), 0, usage, {} },
        { args({ "--version" }), 0, cli::versionText(), {} },
        { args({ "file", "--help" }), 0, fileHelp, {} },
        { args({ "file", "--sent", "-h" }), 0, fileHelp, {} },
        // Help after any command is that command's own help, never the command run with it.
        { args({ "check", "--help" }), 0, cli::helpText(QStringLiteral("check")), {} },
        { args({ "undo", "--help" }), 0, cli::helpText(QStringLiteral("undo")), {} },
        { args({ "explain", "--help" }), 0, cli::helpText(QStringLiteral("explain")), {} },
        { args({ "locate", "--inbox", "X/Y", "-h" }), 0, cli::helpText(QStringLiteral("locate")), {} },
        { args({ "demo", "--help" }), 0, cli::helpText(QStringLiteral("demo")), {} },
        { args({ "mail-root", "--help" }), 0, cli::helpText(QStringLiteral("mail-root")), {} },
        { args({ "file", "--bogus" }), 2, {},
            QStringLiteral("kestrix: unknown option: --bogus\n") + seeFileHelp },
        { args({ "file", "--mail-root" }), 2, {},
            QStringLiteral("kestrix: --mail-root needs a folder\n") + seeFileHelp },
        { args({ "undo", "--dry-run" }), 2, {},
            QStringLiteral("kestrix: undo takes only --home and --mail-root, not --dry-run\n")
                + QStringLiteral("Try 'kestrix undo --help' for more information.\n") },
        { args({ "check", "--sent" }), 2, {},
            QStringLiteral("kestrix: check takes only --home and --mail-root, not --sent\n")
                + QStringLiteral("Try 'kestrix check --help' for more information.\n") },
        { args({ "explain", "--inbox" }), 2, {},
            QStringLiteral("kestrix: explain needs a message file or a Message-ID\n")
                + QStringLiteral("Try 'kestrix explain --help' for more information.\n") },
        { args({ "demo" }), 2, {},
            QStringLiteral("kestrix: demo needs one folder\n")
                + QStringLiteral("Try 'kestrix demo --help' for more information.\n") },
        { args({ "mail-root", "extra" }), 2, {},
            QStringLiteral("kestrix: mail-root takes no arguments\n")
                + QStringLiteral("Try 'kestrix mail-root --help' for more information.\n") },
        { args({ "locate", "--inbox" }), 2, {},
            QStringLiteral("kestrix: --inbox needs a folder path such as Personal/INBOX\n")
                + QStringLiteral("Try 'kestrix locate --help' for more information.\n") },
        { args({ "bogus" }), 2, {}, QStringLiteral("kestrix: unknown command bogus\n") + seeHelp },
        { args({ "--bogus" }), 2, {}, QStringLiteral("kestrix: unknown command --bogus\n") + seeHelp },
    };
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^kestrix \\d+\\.\\d+(\\.\\d+)?\n$"))
                    .match(cli::versionText())
                    .hasMatch())
        << cli::versionText().toStdString();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.join(u' ').toStdString());
        const Outcome run = runKestrix(c.args, scratch.path());
        ASSERT_FALSE(run.crashed);
        EXPECT_EQ(run.exitCode, c.status);
        EXPECT_EQ(run.out.toStdString(), c.out.toStdString());
        EXPECT_EQ(run.err.toStdString(), c.err.toStdString());
    }
    // Nothing was written: no demo folder named after the option, no application folder.
    EXPECT_EQ(QDir(scratch.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
        QStringList());
}
