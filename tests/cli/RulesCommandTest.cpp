/*
 * Tests the rules command's list, export and import actions and its argument parsing. The rules()
 * helper parses the arguments as the command line would, then points the options at the fixture's
 * application folder or another one and at the fixture mail tree. It runs the command with
 * standard output and error captured into strings. One test carries rules from one application
 * folder to another and back, and one shows a file with bad rules refused as a whole. A table
 * checks which argument lists parse and the error each bad one gets.
 */
#include "HeadlessHome.h"
#include "cli/RuleCommands.h"

#include <QFile>
#include <gtest/gtest.h>

using namespace kx;
using test::subjectRule;

namespace {

struct RulesCommandTest : test::HeadlessHome, ::testing::Test
{
    void SetUp() override { prepare({ "Work/INBOX", "Work/Sent", "Work/Invoices", "Work/Reports" }); }

    // Runs "kestrix rules ARGS" on an application folder (this one unless named) and this mail tree.
    Output rules(const QStringList& args, const QString& onHome = {}) const
    {
        // On a parse failure the error text comes back as standard error and the command is never
        // run.
        Output result;
        QString error;
        std::optional<cli::RulesOptions> options = cli::parseRulesOptions(args, &error);
        if (!options) {
            result.err = error;
            return result;
        }
        // Setting the folders after parsing lets one argument list run against a second
        // application folder, as the import steps do.
        options->folders.home = onHome.isEmpty() ? home : onHome;
        options->folders.mailRoot = mail.root();
        QTextStream out(&result.out);
        QTextStream err(&result.err);
        result.status = cli::runRulesCommand(*options, {}, out, err);
        // Flushing before returning moves anything the streams still buffer into result's strings.
        out.flush();
        err.flush();
        return result;
    }

    // Uses EXPECT rather than ASSERT because gtest's ASSERT macros only work in functions
    // returning void. A file that fails to open reads as empty, so the comparison that follows
    // fails as well.
    static QByteArray contents(const QString& path)
    {
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
        return file.readAll();
    }
};

TEST_F(RulesCommandTest, ExportedRulesImportIntoAnotherFolderAndExportTheSame)
{
    addRules(ListKind::Inbox,
        { subjectRule("Invoices", "Work/Invoices", "Invoice"),
            subjectRule("Reports", "Work/Reports", "Report") });
    addRules(ListKind::SentItems, { test::makeRule("All sent", "Work/Reports") });
    // Export to a file prints nothing, and the same export without a file writes identical bytes
    // to standard output.
    const QString file = tmp.filePath("rules.json");
    const Output exported = rules({ "export", file });
    ASSERT_EQ(exported.status, cli::ExitCompleted) << exported.err.toStdString();
    EXPECT_EQ(exported.out, "");
    EXPECT_EQ(rules({ "export" }).out.toUtf8(), contents(file)); // standard output without FILE

    // other names a folder with no rules yet. Importing there reports a count per list, with
    // "rule" singular for one.
    const QString other = tmp.filePath("other");
    const Output imported = rules({ "import", file }, other);
    ASSERT_EQ(imported.status, cli::ExitCompleted) << imported.err.toStdString();
    EXPECT_EQ(imported.out,
        "Added to the Inbox Filing Rules: 2 rules\nAdded to the Sent Items Filing Rules: 1 rule\n");
    // Exporting again from the second folder gives the same bytes, so nothing exported is lost or
    // changed on the way through import.
    ASSERT_EQ(rules({ "export", tmp.filePath("again.json") }, other).status, cli::ExitCompleted);
    EXPECT_EQ(contents(tmp.filePath("again.json")), contents(file));

    // The imported Sent rule is numbered 3, after the two Inbox rules imported before it.
    const Output listed = rules({ "list", "--sent" }, other);
    EXPECT_EQ(listed.status, cli::ExitCompleted);
    EXPECT_EQ(listed.out,
        QStringLiteral("Sent Items Filing Rules\n     3  \u00D6-All sent (WC) => Work/Reports\n"));
    const Output replaced = rules({ "import", "--replace", file }, other);
    EXPECT_EQ(replaced.out,
        "Replaced the Inbox Filing Rules: 2 rules\nReplaced the Sent Items Filing Rules: 1 rule\n");
    // After --replace the Inbox rules come back as 4 and 5, so the numbers of the replaced rules
    // are not reused.
    EXPECT_EQ(rules({ "list", "--inbox" }, other).out,
        QStringLiteral("Inbox Filing Rules\n     4  \u00D6-Invoices (S) => Work/Invoices\n"
                       "     5  \u00D6-Reports (S) => Work/Reports\n"));
}

TEST_F(RulesCommandTest, AFileWithAnInvalidRuleIsRefusedWholeOnStandardError)
{
    addRules(ListKind::Inbox, { subjectRule("Invoices", "Work/Invoices", "Invoice") });
    const QString file = tmp.filePath("rules.json");
    QFile out(file);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    // Rule 1 is valid, rule 2 names a folder absent from the mail tree, and rule 3 has an empty
    // title.
    out.write(R"({"Inbox": [{"FilingRuleTitle": "Fine", "FilingRuleFilingFolder": "Work/Reports"},
                           {"FilingRuleTitle": "Lost", "FilingRuleFilingFolder": "Work/Gone"},
                           {"FilingRuleTitle": "", "FilingRuleFilingFolder": "Work/Reports"}]})");
    out.close();
    const QString before = rules({ "list" }).out;

    const Output refused = rules({ "import", file });
    EXPECT_EQ(refused.status, cli::ExitStopped);
    EXPECT_EQ(refused.out, "");
    // Every bad rule is reported, each prefixed by the file and its 1-based position in its list,
    // followed by one closing line. The unchanged list shows the valid first rule was not added
    // either.
    EXPECT_EQ(refused.err,
        file + ": Inbox rule 2 (\"Lost\"): Your Filing Folder could not be found: Work/Gone\n" + file
            + ": Inbox rule 3 (\"\"): Filing Rule Title must be supplied.\nNothing was imported.\n");
    EXPECT_EQ(rules({ "list" }).out, before);
    // A file that cannot be read also stops the command.
    EXPECT_EQ(rules({ "import", tmp.filePath("missing.json") }).status, cli::ExitStopped);
}

TEST(RulesOptionsTest, UsageErrorsAreNamed)
{
    const struct
    {
        QStringList args;
        QString error; // empty: accepted
    } cases[] = {
        { {}, "rules needs list, export or import" },
        { { "show" }, "rules needs list, export or import, not show" },
        { { "list", "extra" }, "rules list does not take extra" },
        { { "list", "--replace" }, "rules list does not take --replace" },
        { { "export", "a.json", "b.json" }, "rules export does not take b.json" },
        { { "export", "--mail-root", "M" }, "rules export does not take --mail-root" },
        { { "import" }, "rules import needs a file" },
        { { "import", "a.json", "--inbox" }, "rules import does not take --inbox" },
        { { "import", "a.json", "--home" }, "--home needs a folder" },
        { { "list", "--sent", "--home", "H" }, "" },
        { { "export", "--inbox", "-" }, "" },
        { { "import", "--replace", "-", "--mail-root", "M" }, "" },
    };
    // Each case checks both the message and that parsing yields options exactly when the message
    // is empty; "-" is accepted wherever a file is taken.
    for (const auto& c : cases) {
        QString error;
        const std::optional<cli::RulesOptions> options = cli::parseRulesOptions(c.args, &error);
        EXPECT_EQ(error, c.error) << c.args.join(' ').toStdString();
        EXPECT_EQ(options.has_value(), c.error.isEmpty()) << c.args.join(' ').toStdString();
    }
}

} // namespace
