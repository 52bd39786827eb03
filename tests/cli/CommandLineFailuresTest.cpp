// The command line's failures as a user meets them, each from the real program: one clear line on
// standard error, told once, never the window's wording, and the exit status the man page gives.

#include "HeadlessHome.h"
#include "app/AppInfo.h"
#include "cli/KestrixProcess.h"
#include "filing/FolderPaths.h"

#include <QDir>
#include <QFile>
#include <cstring>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

using namespace kx;
using test::HeadlessHome;

namespace {

// The Inbox at Work/INBOX with read messages filed, and two rules whose target folders were never
// made: three invoices for Work/Gone, one friend's message for Work/Lost.
void rulesIntoMissingFolders(HeadlessHome& h)
{
    // Only the Inbox and Sent folders are created in the mail store, so Work/Gone and Work/Lost,
    // the targets of both rules below, do not exist.
    h.prepare({ "Work/INBOX", "Work/Sent" });
    h.writeFilingSettings(false);
    // Each rule matches on the subject text given last: subjects holding Invoice go to Work/Gone
    // and subjects holding Friend go to Work/Lost.
    h.addRules(ListKind::Inbox,
        { test::subjectRule(
              QStringLiteral("Invoices"), QStringLiteral("Work/Gone"), QStringLiteral("Invoice")),
            test::subjectRule(
                QStringLiteral("Friends"), QStringLiteral("Work/Lost"), QStringLiteral("Friend")) });
    // Three subjects hold Invoice and one holds Friend. That gives the counts 3 and 1, and so the
    // plural and singular wordings the cases expect.
    for (const char* subject : { "Invoice 1", "Friend 1", "Invoice 2", "Invoice 3" }) {
        test::MessageFields fields;
        fields.subject = QString::fromLatin1(subject);
        // S is the Maildir Seen flag, so every one of these messages is read.
        fields.flags = QStringLiteral("S");
        h.mail.addMessage(QStringLiteral("Work/INBOX"), fields);
    }
}

// Everything a run needs, as above, but the setting named is empty.
std::function<void(HeadlessHome&)> without(const char* key)
{
    // The lambda keeps only the pointer. Every caller passes a string literal, which lives for the
    // whole program.
    return [key](HeadlessHome& h) {
        rulesIntoMissingFolders(h);
        // The empty value is written after the whole setup, so it replaces whatever the setup
        // stored for that key.
        h.writeSetting(key, QString());
    };
}

void noRules(HeadlessHome& h)
{
    // Folders and filing settings are the same as in rulesIntoMissingFolders, but there are no
    // rules and no messages.
    h.prepare({ "Work/INBOX", "Work/Sent" });
    h.writeFilingSettings(false);
}

void fresh(HeadlessHome& h)
{
    // Only the Inbox folder, with no settings or rules, for failures met before any filing starts.
    h.prepare({ "Work/INBOX" });
}

// A fresh application folder (nothing in it yet) that takes no new file.
void readOnlyHome(HeadlessHome& h)
{
    // Database is made while the folder can still be written. The chmod that follows leaves read
    // and search but no write, and the expected EACCES line depends on that.
    h.mail.addFolder(QStringLiteral("Work/INBOX"));
    ASSERT_TRUE(QDir().mkpath(h.home + QStringLiteral("/Database")));
    ::chmod(QFile::encodeName(h.home).constData(), 0555);
}

// One failure to provoke: how to set it up, what to run, and the exit status and standard error
// lines it must give.
struct Case
{
    const char* name;
    std::function<void(HeadlessHome&)> setUp;
    // The arguments, given the application folder and the mail root.
    std::function<QStringList(const HeadlessHome&)> args;
    // Status 2 is expected for the two window refusals and the locate usage error, and 1 for every
    // other case in the table.
    int status;
    // The lines standard error must hold, each once and nothing else; $HOME, $MAIL and $SCRATCH
    // stand for the application folder, the mail root and the scratch folder.
    QStringList errors;
    // Changes to the program's environment.
    std::function<void(QProcessEnvironment&, const HeadlessHome&)> environment = {};
    // Set only by the read-only application folder case, so that runCase takes away root's
    // permission bypass for that case alone.
    bool obeysPermissions = false;
};

QStringList folderArgs(const char* command, const HeadlessHome& h, const QStringList& more = {})
{
    // The command comes first, then its own options, then the two folders. For example,
    // folderArgs("file", h, {"--dry-run"}) gives file --dry-run --home <home> --mail-root <root>.
    return QStringList { QString::fromLatin1(command) } + more
        + QStringList { QStringLiteral("--home"), h.home, QStringLiteral("--mail-root"), h.mail.root() };
}

// The reason is taken from FolderPaths rather than written out, so the expected lines follow the
// program's own wording.
const QString Missing = FolderPaths::targetMissingReason();

// The program run with the case's environment; as root with the capabilities that pass over file
// permissions dropped, when the case needs the permissions obeyed.
test::Outcome runCase(const Case& c, const HeadlessHome& h)
{
    // An environment built over the scratch folder. The case's changes are applied on top of it.
    QProcessEnvironment environment = test::isolatedEnvironment(h.tmp.path());
    // environment defaults to an empty std::function, and calling an empty one throws, so only
    // cases that set it are applied.
    if (c.environment)
        c.environment(environment, h);
    QString program = test::Program;
    QStringList args = c.args(h);
    // Root is not stopped by the 0555 mode. For cases that need permissions obeyed, the program is
    // started through setpriv, which first removes these three capabilities from the bounding set.
    // Other users run the program directly.
    if (c.obeysPermissions && ::geteuid() == 0) {
        // Prepending in this order gives setpriv --bounding-set=... <program> <args>.
        args.prepend(program);
        args.prepend(QStringLiteral("--bounding-set=-dac_override,-dac_read_search,-fowner"));
        program = QStringLiteral("setpriv");
    }
    return test::runProgram(program, args, environment);
}

void noDisplay(QProcessEnvironment& environment, const HeadlessHome&)
{
    // With these variables gone the program sees no display and no platform override, which is
    // what leads to the window refusal.
    for (const char* name : { "DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM" })
        environment.remove(QString::fromLatin1(name));
}

} // namespace

TEST(CommandLineFailures, EachIsOneClearLineOnStandardErrorWithItsExitStatus)
{
    // The tail shared by both window refusals. The part before it differs only in naming the
    // option that asked for the window.
    const QString noWindow = QStringLiteral(
        ": there is no display (neither DISPLAY nor WAYLAND_DISPLAY is set). To file without a window, run "
        "'kestrix file'; 'kestrix --help' lists every command.");
    // $SCRATCH is replaced by the scratch path both in the arguments and in the expected line, so
    // the message must show the path exactly as it was given.
    const QString noRoot = QStringLiteral("$SCRATCH/no-such-root");
    const QList<Case> cases {
        { "window without a display", fresh, [](const HeadlessHome&) { return QStringList {}; }, 2,
            { QStringLiteral("kestrix: cannot open the window") + noWindow }, noDisplay },
        { "unknown short option without a display", fresh,
            [](const HeadlessHome&) { return QStringList { QStringLiteral("-v") }; }, 2,
            { QStringLiteral("kestrix: cannot open the window (asked for with -v)") + noWindow }, noDisplay },
        { "rules into folders that do not exist", rulesIntoMissingFolders,
            [](const HeadlessHome& h) { return folderArgs("file", h); }, 1,
            { QStringLiteral("3 Inbox messages could not be filed in Work/Gone. ") + Missing
                    + QStringLiteral(" They were left where they were."),
                QStringLiteral("1 Inbox message could not be filed in Work/Lost. ") + Missing
                    + QStringLiteral(" It was left where it was.") } },
        { "the dry run of rules into folders that do not exist", rulesIntoMissingFolders,
            [](const HeadlessHome& h) { return folderArgs("file", h, { QStringLiteral("--dry-run") }); }, 1,
            { QStringLiteral("3 Inbox messages would not be filed in Work/Gone: ") + Missing,
                QStringLiteral("1 Inbox message would not be filed in Work/Lost: ") + Missing } },
        { "an application folder that takes no new file", readOnlyHome,
            [](const HeadlessHome& h) { return folderArgs("file", h); }, 1,
            { QStringLiteral("Kestrix cannot write in its application folder $HOME: ")
                + QString::fromLocal8Bit(std::strerror(EACCES)) + u'.' },
            {}, true },
        { "a mail root given by --mail-root that does not exist", fresh,
            [noRoot](const HeadlessHome& h) {
                // check is given an explicit mail root here. folderArgs is not used because it
                // would pass the fixture's real root.
                return QStringList { QStringLiteral("check"), QStringLiteral("--home"), h.home,
                    QStringLiteral("--mail-root"),
                    QString(noRoot).replace(QStringLiteral("$SCRATCH"), h.tmp.path()) };
            },
            1,
            { QStringLiteral("Kestrix cannot use the mail root ") + noRoot
                + QStringLiteral(" (set by --mail-root): no such folder.") } },
        { "a mail root set in the environment that does not exist", fresh,
            [](const HeadlessHome& h) {
                // There is no --mail-root here, so the missing root can come only from
                // KESTRIX_MAIL_ROOT, and the message must name that source.
                return QStringList { QStringLiteral("file"), QStringLiteral("--home"), h.home };
            },
            1,
            { QStringLiteral("Kestrix cannot use the mail root ") + noRoot
                + QStringLiteral(" (set by KESTRIX_MAIL_ROOT): no such folder.") },
            [](QProcessEnvironment& environment, const HeadlessHome& h) {
                environment.insert(
                    QStringLiteral("KESTRIX_MAIL_ROOT"), h.tmp.path() + QStringLiteral("/no-such-root"));
            } },
        { "a mail root set in Kestrix.conf that does not exist",
            [](HeadlessHome& h) {
                fresh(h);
                // The expected message names this file, so the program must read its configuration
                // from under the scratch folder.
                const QString conf = h.tmp.path() + QStringLiteral("/config/Kestrix");
                ASSERT_TRUE(QDir().mkpath(conf));
                QFile file(conf + QStringLiteral("/Kestrix.conf"));
                ASSERT_TRUE(file.open(QIODevice::WriteOnly));
                // The QFile closes and flushes when it leaves scope at the end of the lambda,
                // which is before the program runs.
                file.write(QFile::encodeName(
                    QStringLiteral("[MailStore]\nRoot=") + h.tmp.path() + QStringLiteral("/no-such-root\n")));
            },
            [](const HeadlessHome&) { return QStringList { QStringLiteral("mail-root") }; }, 1,
            { QStringLiteral("Kestrix cannot use the mail root ") + noRoot
                + QStringLiteral(" (set by MailStore/Root in $SCRATCH/config/Kestrix/Kestrix.conf): no such "
                                 "folder.") } },
        { "no Inbox location", without("InboxFolder"),
            [](const HeadlessHome& h) { return folderArgs("file", h); }, 1,
            { FolderPaths::locationNotSetMessage(ListKind::Inbox) } },
        { "no Sent Items location", without("SentItemsFolder"),
            [](const HeadlessHome& h) { return folderArgs("file", h, { QStringLiteral("--sent") }); }, 1,
            { FolderPaths::locationNotSetMessage(ListKind::SentItems) } },
        { "no Inbox location for the dry run", without("InboxFolder"),
            [](const HeadlessHome& h) { return folderArgs("file", h, { QStringLiteral("--dry-run") }); }, 1,
            { QStringLiteral("Inbox: ") + FolderPaths::locationNotSetMessage(ListKind::Inbox) } },
        { "no rules", noRules, [](const HeadlessHome& h) { return folderArgs("file", h); }, 1,
            { QStringLiteral("There are no Inbox filing rules to apply: add them in the window (kestrix on a "
                             "display).") } },
        { "the read/unread choices let nothing through",
            [](HeadlessHome& h) {
                rulesIntoMissingFolders(h);
                // Writes 0 for FileReadMessages over the full setup. The expected line reports
                // both the read and the unread choice as unchecked.
                h.writeSetting("FileReadMessages", QStringLiteral("0"));
            },
            [](const HeadlessHome& h) { return folderArgs("file", h); }, 1,
            { QStringLiteral("Both File Unread Messages AND File Read Messages are 'UnChecked'.") } },
        { "an Inbox folder that is not in the mail store",
            [](HeadlessHome& h) {
                rulesIntoMissingFolders(h);
                // The location names a folder the store lacks. The expected line is the window's
                // message with its line breaks turned into spaces and runs of spaces collapsed,
                // because on standard error it must be a single line.
                h.writeSetting("InboxFolder", QStringLiteral("Work/Elsewhere"));
            },
            [](const HeadlessHome& h) { return folderArgs("file", h); }, 1,
            { FolderPaths::inboxNotFoundMessage(QStringLiteral("Work/Elsewhere"))
                    .replace(LineBreak, QStringLiteral(" "))
                    .simplified() } },
        { "nothing to undo", noRules, [](const HeadlessHome& h) { return folderArgs("undo", h); }, 1,
            { QStringLiteral("There is no filing pass to undo.") } },
        { "a message explain cannot find", rulesIntoMissingFolders,
            [](const HeadlessHome& h) {
                // This Message-ID matches no message, so explain fails with status 1.
                return folderArgs(
                    "explain", h, { QStringLiteral("--inbox"), QStringLiteral("<nobody@nowhere>") });
            },
            1,
            { QStringLiteral(
                "No message of the Inbox folder is <nobody@nowhere>: name a message file of the folder "
                "or its Message-ID.") } },
        { "a location that is not in the mail store", noRules,
            [](const HeadlessHome& h) {
                // Work/Nowhere is not in the store, and the message must also say that the stored
                // location is left unchanged.
                return folderArgs("locate", h, { QStringLiteral("--inbox"), QStringLiteral("Work/Nowhere") });
            },
            1,
            { QStringLiteral(
                "No folder Work/Nowhere was found in the mail store: name a folder from its store "
                "down, as Personal/INBOX; the location is not changed.") } },
        { "locate without a folder", noRules, [](const HeadlessHome& h) { return folderArgs("locate", h); },
            2,
            { QStringLiteral("kestrix: locate needs --inbox PATH or --sent PATH"),
                QStringLiteral("Try 'kestrix locate --help' for more information.") } },
    };

    // The window's wording: its questions, its message boxes and its menu directions.
    const QStringList windowWords { QStringLiteral("[answered No]"), AppTitle + u':',
        QStringLiteral("under the File Menu"), QStringLiteral("Do you wish") };
    // Each case gets a fresh HeadlessHome, so no case sees files left by another.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HeadlessHome h;
        c.setUp(h);
        // The mode is set back to 0755 straight after the run, before any ASSERT can end the test
        // early, so the folder is writable again however the case ends.
        const test::Outcome run = runCase(c, h);
        ::chmod(QFile::encodeName(h.home).constData(), 0755);

        // A crash stops this test at once, because its exit code and output would tell nothing.
        ASSERT_FALSE(run.crashed) << run.err.toStdString();
        EXPECT_EQ(run.exitCode, c.status) << run.out.toStdString() << run.err.toStdString();
        QStringList expected;
        for (const QString& line : c.errors) {
            // The placeholders become this run's paths, which differ on every run.
            expected.append(QString(line)
                                .replace(QStringLiteral("$HOME"), h.home)
                                .replace(QStringLiteral("$MAIL"), h.mail.root())
                                .replace(QStringLiteral("$SCRATCH"), h.tmp.path()));
        }
        // Empty lines are dropped, then the rest must equal the expected list exactly: same order,
        // each line once, nothing extra.
        EXPECT_EQ(run.err.split(u'\n', Qt::SkipEmptyParts), expected) << run.err.toStdString();
        for (const QString& words : windowWords) {
            // None of the window's phrases may appear on either stream.
            EXPECT_FALSE(run.out.contains(words)) << words.toStdString() << '\n' << run.out.toStdString();
            EXPECT_FALSE(run.err.contains(words)) << words.toStdString() << '\n' << run.err.toStdString();
        }
        // A failure is never told on standard output as well.
        for (const QString& line : expected)
            EXPECT_FALSE(run.out.contains(line.left(40))) << line.toStdString();
    }
}

// Without an Inbox location, check says what to run rather than a line cut off after its label.
TEST(CommandLineFailures, CheckWithoutALocationSaysWhatToRun)
{
    // Runs check in-process rather than as a separate program, and reads its standard output.
    HeadlessHome h;
    without("InboxFolder")(h);
    cli::FileOptions options;
    const HeadlessHome::Output output = h.run(cli::runCheckCommand, options);
    EXPECT_EQ(output.status, cli::ExitStopped);
    // The missing-location message must stand as a line of its own, indented four spaces.
    EXPECT_TRUE(output.out.split(u'\n').contains(
        QStringLiteral("    ") + FolderPaths::locationNotSetMessage(ListKind::Inbox)))
        << output.out.toStdString();
    // The label must not appear with nothing after it.
    EXPECT_FALSE(output.out.contains(QStringLiteral("Inbox Folder: \n"))) << output.out.toStdString();
}

// locate sets a location as the location dialog does: stored, then used by the next run.
TEST(CommandLineFailures, LocateSetsTheLocationThatTheNextRunFilesFrom)
{
    HeadlessHome h;
    without("InboxFolder")(h);
    // This time the rule targets are created, so filing can succeed once the location is set.
    h.mail.addFolder(QStringLiteral("Work/Gone"));
    h.mail.addFolder(QStringLiteral("Work/Lost"));

    cli::LocateOptions locate;
    locate.inbox = QStringLiteral("Work/INBOX");
    locate.folders.home = h.home;
    locate.folders.mailRoot = h.mail.root();
    QString out;
    QString err;
    QTextStream outStream(&out);
    QTextStream errStream(&err);
    EXPECT_EQ(cli::runLocateCommand(locate, {}, outStream, errStream), cli::ExitCompleted);
    // QTextStream buffers its writes, so the strings are filled only after flush.
    outStream.flush();
    errStream.flush();
    EXPECT_EQ(out, QStringLiteral("Inbox folder: Work/INBOX\n"));
    EXPECT_EQ(err, QString());
    // The location is stored in the settings file under Main/InboxFolder.
    EXPECT_EQ(ReadProfileValue(h.appFolder().settingsFile(), QStringLiteral("Main"),
                  QStringLiteral("InboxFolder"), QString()),
        QStringLiteral("Work/INBOX"));

    cli::FileOptions options;
    options.inbox = true;
    // Filing the Inbox now depends on the location that locate stored, since the setup left it
    // empty.
    const HeadlessHome::Output filed = h.run(cli::runFileCommand, options);
    EXPECT_EQ(filed.status, cli::ExitCompleted) << filed.err.toStdString();
    // The three Invoice messages must arrive in Work/Gone's cur folder.
    EXPECT_EQ(QDir(h.mail.folderDir(QStringLiteral("Work/Gone")) + QStringLiteral("/cur"))
                  .entryList(QDir::Files)
                  .size(),
        3);
}
