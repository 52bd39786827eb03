/*
 * Tests the explain command, which prints, for one message, each rule it tries in list order with
 * every condition and its verdict, then where the message would be filed. The fixture builds a
 * headless home with six folders, four Inbox rules (one switched off through the raw database) and
 * one Sent Items rule. It adds messages with fixed Message-IDs and runs explain through the same
 * option parsing the command line uses. filedTo then checks explain's verdicts against a real file
 * run by finding each message file again after it moves. A third test covers usage errors, an
 * unknown message and an Inbox folder that does not exist.
 */
#include "HeadlessHome.h"
#include "cli/CommandLine.h"

#include <QDir>
#include <QFileInfo>
#include <gtest/gtest.h>

using namespace kx;
using test::subjectRule;

namespace {

struct Explain : ::testing::Test, test::HeadlessHome
{
    void SetUp() override
    {
        // Every folder a rule targets is made here, so a rule never fails for want of its folder
        // and only its conditions decide.
        prepare({ "Work/INBOX", "Work/Sent", "Work/Invoices", "Work/Reports", "Work/Ann", "Work/Carol" });
        // The unread case in the second test relies on File Unread Messages being off here.
        writeFilingSettings(false);

        FilingRule fromAnn = test::makeRule(QStringLiteral("From Ann"), QStringLiteral("Work/Ann"));
        // This is the From condition that the explain output words as contains "ann@".
        fromAnn.Address = { 1, false, true, QStringLiteral("ann@") };
        FilingRule old
            = subjectRule(QStringLiteral("Old"), QStringLiteral("Work/Reports"), QStringLiteral("Invoice"));
        // The rule fails on its date condition for messages older than 30 days. Messages are added
        // 3 days old, so this rule fails on the date even when its subject holds "Invoice".
        old.Date.Condition = 1;
        old.Date.WithinDays = true;
        old.Date.WithinDaysValue = QStringLiteral("30");
        // List order matters. An "Invoice" message fails Reports, holds on Old's subject but fails
        // its date, passes over the inactive Invoices and is taken by From Ann.
        addRules(ListKind::Inbox,
            {
                subjectRule(
                    QStringLiteral("Reports"), QStringLiteral("Work/Reports"), QStringLiteral("Report")),
                old,
                subjectRule(
                    QStringLiteral("Invoices"), QStringLiteral("Work/Invoices"), QStringLiteral("Invoice")),
                fromAnn,
            });
        FilingRule toCarol = test::makeRule(QStringLiteral("To Carol"), QStringLiteral("Work/Carol"));
        toCarol.Address = { 1, false, true, QStringLiteral("carol@") };
        addRules(ListKind::SentItems, { toCarol });
        // The rule list shows the inactive state; a rule saved new is active.
        test::RawDatabase(appFolder().ruleDatabaseFile())
            .exec(QStringLiteral(
                "UPDATE FilingRules SET FilingRuleActive = 0 WHERE FilingRuleTitle = 'Invoices'"));
    }

    QString add(const char* folder, const char* from, const char* subject, const char* id, bool read = true,
        QStringList to = { QStringLiteral("Bob Receiver <bob@example.com>") })
    {
        test::MessageFields fields;
        fields.fromName = QString::fromLatin1(from);
        fields.fromAddress = QString::fromLatin1(from).toLower() + QStringLiteral("@example.com");
        fields.subject = QString::fromLatin1(subject);
        fields.flags = read ? QStringLiteral("S") : QString();
        fields.received = QDateTime::currentDateTimeUtc().addDays(-3);
        fields.to = std::move(to);
        fields.headers = { { "Message-ID", QByteArray("<") + id + "@example.com>" } };
        return mail.addMessage(QString::fromLatin1(folder), fields);
    }

    Output explain(const char* list, const QString& message)
    {
        QString named;
        QString error;
        // The message argument comes back through named, which the command needs besides the file
        // options.
        const auto options = cli::parseExplainOptions({ QString::fromLatin1(list), message }, &named, &error);
        // A parse failure is reported but the run goes on with default options, so the output
        // checks still show what happened.
        EXPECT_TRUE(options.has_value()) << error.toStdString();
        return run([&named](const cli::FileOptions& o, const cli::Environment& e, QTextStream& out,
                       QTextStream& err) { return cli::runExplainCommand(o, named, e, out, err); },
            options.value_or(cli::FileOptions {}));
    }

    // Where the real run files each message, by Message-ID, with the folder it went to.
    QString filedTo(const QString& path)
    {
        // Only the part before ':' is kept. That part survives a flag change or a move, so it
        // finds the file wherever the run put it.
        const QString unique = QFileInfo(path).fileName().section(u':', 0, 0);
        for (const char* folder :
            { "Work/INBOX", "Work/Sent", "Work/Invoices", "Work/Reports", "Work/Ann", "Work/Carol" }) {
            const QString dir = mail.folderDir(QString::fromLatin1(folder));
            for (const char* sub : { "/cur", "/new" }) {
                for (const QString& name : QDir(dir + QString::fromLatin1(sub)).entryList(QDir::Files)) {
                    if (name.section(u':', 0, 0) == unique)
                        return QString::fromLatin1(folder);
                }
            }
        }
        // This value is returned when no folder holds the file, so a failed comparison names that
        // plainly.
        return QStringLiteral("(gone)");
    }
};

} // namespace

TEST_F(Explain, NamesTheRuleTheRunTakesAndWhyEachRuleBeforeItFails)
{
    // Ann's invoice reaches From Ann, Ben's report is taken by Reports and Cat's lunch matches no
    // rule.
    const QString invoice = add("Work/INBOX", "Ann", "Invoice 7", "invoice7");
    const QString report = add("Work/INBOX", "Ben", "Monthly Report", "report");
    const QString lunch = add("Work/INBOX", "Cat", "Lunch", "lunch");

    const Output byFile = explain("--inbox", invoice);
    ASSERT_EQ(byFile.status, cli::ExitCompleted) << byFile.err.toStdString();
    const QStringList expected {
        QStringLiteral("Inbox message: Ann ~ Invoice 7"),
        QStringLiteral("\u00D6-Reports (S) => Work/Reports"),
        QStringLiteral("    Subject contains \"Report\": \"Invoice 7\" - fails"),
        QStringLiteral("\u00D6-Old (S,R) => Work/Reports"),
        QStringLiteral("    Subject contains \"Invoice\": \"Invoice 7\" - holds"),
        QStringLiteral("    Received more than 30 days ago: %1, 3 days ago - fails")
            .arg(QDate::currentDate().addDays(-3).toString(Qt::ISODate)),
        QStringLiteral("\u00D8-Invoices (S) => Work/Invoices"),
        QStringLiteral("    inactive: passed over"),
        QStringLiteral("\u00D6-From Ann (F) => Work/Ann"),
        QStringLiteral("    From contains \"ann@\": address \"ann@example.com\", name \"Ann\", joined \"Ann "
                       "[ann@example.com]\" - holds"),
        QStringLiteral("    this rule takes the message"),
        QStringLiteral("Taken by \"From Ann\": filed in Work/Ann"),
    };
    EXPECT_EQ(byFile.out.trimmed().toStdString(), expected.join(u'\n').toStdString());

    // The same message by its Message-ID, brackets or not, and by its file name after a client
    // changed its flags.
    const QString renamed = invoice.section(u':', 0, 0) + QStringLiteral(":2,FS");
    // The rename changes the flags after ':' and makes the old path stale. The lookups below by
    // old file name must still find the message through its unique part.
    ASSERT_TRUE(QFile::rename(invoice, renamed));
    // The message is named three ways: the bracketed Message-ID, the bare one, and the file name
    // from before the rename.
    for (const QString& named : { QStringLiteral("<invoice7@example.com>"),
             QStringLiteral("invoice7@example.com"), QFileInfo(invoice).fileName() }) {
        SCOPED_TRACE(named.toStdString());
        EXPECT_EQ(explain("--inbox", named).out.toStdString(), byFile.out.toStdString());
    }

    // Each message goes where explain says a run files it.
    QMap<QString, QString> said;
    for (const QString& path : { renamed, report, lunch }) {
        const QString out = explain("--inbox", QFileInfo(path).fileName()).out;
        // The text after "filed in " is empty when explain ends with "no rule takes this message".
        // Such a message is expected to stay in Work/INBOX.
        const QString taken = out.section(QStringLiteral("filed in "), 1).trimmed();
        said.insert(path, taken.isEmpty() ? QStringLiteral("Work/INBOX") : taken);
    }
    EXPECT_TRUE(explain("--inbox", QFileInfo(lunch).fileName())
                    .out.endsWith(QStringLiteral("no rule takes this message\n")));
    cli::FileOptions file;
    file.inbox = true;
    // This is a real run over the Inbox. Each message must then lie where explain said it would.
    ASSERT_EQ(run(cli::runFileCommand, file).status, cli::ExitCompleted);
    for (auto it = said.cbegin(); it != said.cend(); ++it)
        EXPECT_EQ(filedTo(it.key()), it.value()) << it.key().toStdString();
}

TEST_F(Explain, TriesSentItemsRecipientByRecipientAndTellsTheReadChoice)
{
    // Sent Items rules are tried once per recipient. Bob comes first and fails, and Carol, second,
    // is taken.
    const QString sent = add("Work/Sent", "Me", "Minutes", "minutes", true,
        { QStringLiteral("Bob Receiver <bob@example.com>"), QStringLiteral("Carol <carol@example.com>") });
    const Output out = explain("--sent", sent);
    ASSERT_EQ(out.status, cli::ExitCompleted) << out.err.toStdString();
    const QStringList expected {
        QStringLiteral("Sent Items message: Bob Receiver ~ Minutes"),
        QStringLiteral("Recipient Bob Receiver [bob@example.com]"),
        QStringLiteral("    \u00D6-To Carol (T) => Work/Carol"),
        QStringLiteral(
            "        To contains \"carol@\": address \"bob@example.com\", name \"Bob Receiver\", joined "
            "\"Bob Receiver [bob@example.com]\" - fails"),
        QStringLiteral("Recipient Carol [carol@example.com]"),
        QStringLiteral("    \u00D6-To Carol (T) => Work/Carol"),
        QStringLiteral(
            "        To contains \"carol@\": address \"carol@example.com\", name \"Carol\", joined "
            "\"Carol [carol@example.com]\" - holds"),
        QStringLiteral("        this rule takes the message"),
        QStringLiteral("Taken by \"To Carol\": filed in Work/Carol"),
    };
    EXPECT_EQ(out.out.trimmed().toStdString(), expected.join(u'\n').toStdString());

    // An unread Inbox message with "File Unread Messages" off: said, and the rules still shown.
    const QString unread = add("Work/INBOX", "Ann", "Invoice 8", "invoice8", false);
    // From Ann would take this message, but it is unread, so explain says it is passed over and
    // still shows the rules.
    const QString told = explain("--inbox", unread).out;
    EXPECT_TRUE(
        told.contains(QStringLiteral("The read/unread choices pass it over: it is unread and File Unread "
                                     "Messages is not ticked.")))
        << told.toStdString();
    EXPECT_TRUE(told.endsWith(QStringLiteral("filed in Work/Ann once the read/unread choices offer it\n")));
}

TEST_F(Explain, RefusesWhatItCannotExplain)
{
    add("Work/INBOX", "Ann", "Invoice 7", "invoice7");
    struct Case
    {
        QStringList args;
        const char* error;
    } usage[] = {
        { { QStringLiteral("x") }, "exactly one of --inbox and --sent" },
        { { QStringLiteral("--inbox"), QStringLiteral("--sent"), QStringLiteral("x") },
            "exactly one of --inbox and --sent" },
        { { QStringLiteral("--inbox") }, "needs a message" },
        { { QStringLiteral("--inbox"), QStringLiteral("--list"), QStringLiteral("x") }, "not --list" },
        { { QStringLiteral("x"), QStringLiteral("--sent"), QStringLiteral("--dry-run") }, "not --dry-run" },
        { { QStringLiteral("--inbox"), QStringLiteral("x"), QStringLiteral("--verbose") }, "not --verbose" },
    };
    for (const Case& c : usage) {
        SCOPED_TRACE(c.args.join(u' ').toStdString());
        QString message;
        QString error;
        // parseExplainOptions returns an empty optional on each of these argument lists and fills
        // error with the reason.
        EXPECT_FALSE(cli::parseExplainOptions(c.args, &message, &error));
        EXPECT_TRUE(error.contains(QString::fromLatin1(c.error))) << error.toStdString();
    }

    // A Message-ID that no Inbox message holds stops the command with ExitStopped rather than
    // printing rules.
    const Output unknown = explain("--inbox", QStringLiteral("<nobody@example.com>"));
    EXPECT_EQ(unknown.status, cli::ExitStopped);
    EXPECT_TRUE(
        unknown.err.contains(QStringLiteral("No message of the Inbox folder is <nobody@example.com>")))
        << unknown.err.toStdString();
    // The Inbox setting now names a folder that does not exist. The error must name that folder
    // even for a message that exists.
    writeSetting("InboxFolder", QStringLiteral("Work/Gone"));
    const Output gone = explain("--inbox", QStringLiteral("<invoice7@example.com>"));
    EXPECT_EQ(gone.status, cli::ExitStopped);
    EXPECT_TRUE(gone.err.contains(QStringLiteral("Work/Gone"))) << gone.err.toStdString();
}
