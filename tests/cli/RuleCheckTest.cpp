/*
 * Tests the rule check command on a temporary application folder and mail tree. Each test adds
 * rules to the Inbox or Sent Items list, runs the command through check(), and compares its
 * standard output line by line. SetUp builds four folders and three Inbox messages before any rule
 * exists, so every test's rules meet the same mail. The report has one heading per list, with each
 * finding indented four spaces beneath it and "nothing wrong" for a list without findings. In
 * these tests the status is ExitCompleted with no findings and ExitStopped with any.
 */
#include "filing/RuleCheck.h"

#include "HeadlessHome.h"

#include <gtest/gtest.h>

using namespace kx;
using test::subjectRule;

namespace {

struct Check : ::testing::Test, test::HeadlessHome
{
    void SetUp() override
    {
        prepare({ "Work/INBOX", "Work/Sent", "Work/Invoices", "Work/Reports" });
        writeFilingSettings(true);
        // Two subjects contain Invoice and one contains Report, so the Invoices and Reports rules
        // below each meet mail while the Flight rule meets none.
        for (const char* subject : { "Invoice 1", "Monthly Report", "Invoice 2" }) {
            test::MessageFields fields;
            fields.subject = QString::fromLatin1(subject);
            mail.addMessage(QStringLiteral("Work/INBOX"), fields);
        }
    }

    // Fails the test if anything reaches standard error, so findings are expected only on standard
    // output. It hands that output back through the pointer and returns the exit status.
    int check(QString* output)
    {
        const Output result = run(cli::runCheckCommand);
        EXPECT_TRUE(result.err.isEmpty()) << result.err.toStdString();
        *output = result.out;
        return result.status;
    }
};

} // namespace

TEST_F(Check, FindsNothingInASoundRuleSet)
{
    addRules(ListKind::Inbox,
        {
            subjectRule(
                QStringLiteral("Invoices"), QStringLiteral("Work/Invoices"), QStringLiteral("Invoice")),
            subjectRule(QStringLiteral("Reports"), QStringLiteral("Work/Reports"), QStringLiteral("Report")),
            // A rule that meets no message now is not a fault: mail for it may come.
            subjectRule(QStringLiteral("Travel"), QStringLiteral("Work/Reports"), QStringLiteral("Flight")),
        });
    addRules(
        ListKind::SentItems, { test::makeRule(QStringLiteral("All sent"), QStringLiteral("Work/Reports")) });
    QString out;
    EXPECT_EQ(check(&out), cli::ExitCompleted);
    EXPECT_EQ(out,
        QStringLiteral(
            "Inbox Filing Rules\n    nothing wrong\nSent Items Filing Rules\n    nothing wrong\n"));
}

// faultyRules supplies the rules together with the findings expected for them, in order. The rule
// titled Sleeping is then switched off directly in the database file after it was added, so the
// check meets it as stored.
TEST_F(Check, FindsEachKindOfFault)
{
    const test::FaultyRules faulty = test::faultyRules(
        QStringLiteral("Work/Invoices"), QStringLiteral("Work/Reports"), QStringLiteral("Work/Gone"));
    for (const FilingRule& rule : faulty.rules)
        addRules(ListKind::Inbox, { rule });
    test::RawDatabase(appFolder().ruleDatabaseFile()).deactivate(QStringLiteral("Sleeping"));
    QString out;
    EXPECT_EQ(check(&out), cli::ExitStopped);
    QStringList expected { QStringLiteral("Inbox Filing Rules") };
    for (const QString& finding : faulty.findings)
        expected << QStringLiteral("    ") + finding;
    expected << QStringLiteral("Sent Items Filing Rules") << QStringLiteral("    nothing wrong");
    // trimmed drops the final newline so split yields no empty last entry, and comparing lists
    // shows which line differs.
    EXPECT_EQ(out.trimmed().split(u'\n'), expected) << out.toStdString();
}

// Work/Archive exists only as the parent of Work/Archive/2024, and under Maildir++ Plus/Lists has
// no directory of its own. Rules aiming at these parents are found, while Year and Qt, which aim
// at the leaf folders, are not.
TEST_F(Check, FindsARuleWhoseTargetOnlyHoldsOtherFolders)
{
    // A plain directory of mail folders, and a Maildir++ parent without a directory of its own.
    mail.addFolder(QStringLiteral("Work/Archive/2024"));
    mail.addFolder(QStringLiteral("Plus/INBOX"), test::MaildirFixture::Layout::MaildirPlusPlus);
    mail.addFolder(QStringLiteral("Plus/Lists/Qt"), test::MaildirFixture::Layout::MaildirPlusPlus);
    addRules(ListKind::Inbox,
        {
            subjectRule(QStringLiteral("Archive"), QStringLiteral("Work/Archive"), QStringLiteral("Invoice")),
            subjectRule(QStringLiteral("Lists"), QStringLiteral("Plus/Lists"), QStringLiteral("Report")),
            subjectRule(QStringLiteral("Year"), QStringLiteral("Work/Archive/2024"), QStringLiteral("2024")),
            subjectRule(QStringLiteral("Qt"), QStringLiteral("Plus/Lists/Qt"), QStringLiteral("Qt")),
        });
    QString out;
    EXPECT_EQ(check(&out), cli::ExitStopped);
    EXPECT_EQ(out.trimmed().split(u'\n'),
        (QStringList { QStringLiteral("Inbox Filing Rules"),
            QStringLiteral("    \"Archive\": the target folder \"Work/Archive\" only holds other folders and "
                           "cannot hold messages"),
            QStringLiteral(
                "    \"Lists\": the target folder \"Plus/Lists\" only holds other folders and cannot "
                "hold messages"),
            QStringLiteral("Sent Items Filing Rules"), QStringLiteral("    nothing wrong") }))
        << out.toStdString();
}
