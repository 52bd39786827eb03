#include "filing/RuleCheck.h"

#include "app/AppFolder.h"
#include "app/Settings.h"
#include "cli/HeadlessFiling.h"
#include "rules/RuleDatabase.h"
#include "support/MaildirFixture.h"
#include "support/RuleFixture.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace kx;

namespace {

FilingRule subjectRule(const QString& title, const QString& folder, const QString& word)
{
    FilingRule rule = test::makeRule(title, folder);
    rule.Subject.Condition = 1;
    rule.Subject.Contains = true;
    rule.Subject.Value = word;
    return rule;
}

struct Check : ::testing::Test
{
    QTemporaryDir tmp;
    QString home = tmp.path() + QStringLiteral("/home");
    test::MaildirFixture mail;

    void SetUp() override
    {
        for (const char* folder : { "Work/INBOX", "Work/Sent", "Work/Invoices", "Work/Reports" })
            mail.addFolder(QString::fromLatin1(folder));
        ASSERT_TRUE(AppFolder(home).ensureExists());
        const QString settings = home + QStringLiteral("/Kestrix.rst");
        for (const auto& [key, value] :
            { std::pair { "InboxFolder", "Work/INBOX" }, std::pair { "SentItemsFolder", "Work/Sent" },
                std::pair { "FileReadMessages", "1" }, std::pair { "FileUnreadMessages", "1" } })
            WriteProfileValue(
                settings, QStringLiteral("Main"), QString::fromLatin1(key), QString::fromLatin1(value));
        for (const char* subject : { "Invoice 1", "Monthly Report", "Invoice 2" }) {
            test::MessageSpec spec;
            spec.subject = QString::fromLatin1(subject);
            mail.addMessage(QStringLiteral("Work/INBOX"), spec);
        }
    }

    int check(QString* output)
    {
        cli::FileOptions options;
        options.home = home;
        options.mailRoot = mail.root();
        QString outText;
        QString errText;
        QTextStream out(&outText);
        QTextStream err(&errText);
        const int status = cli::runCheckCommand(options, {}, out, err);
        out.flush();
        err.flush();
        *output = outText;
        EXPECT_TRUE(errText.isEmpty()) << errText.toStdString();
        return status;
    }
};

} // namespace

TEST_F(Check, FindsNothingInASoundRuleSet)
{
    {
        RuleDatabase database { AppFolder(home) };
        test::addRule(database, ListKind::Inbox,
            subjectRule(
                QStringLiteral("Invoices"), QStringLiteral("Work/Invoices"), QStringLiteral("Invoice")),
            0);
        test::addRule(database, ListKind::Inbox,
            subjectRule(QStringLiteral("Reports"), QStringLiteral("Work/Reports"), QStringLiteral("Report")),
            1);
        // A rule that meets no message now is not a fault: mail for it may come.
        test::addRule(database, ListKind::Inbox,
            subjectRule(QStringLiteral("Travel"), QStringLiteral("Work/Reports"), QStringLiteral("Flight")),
            2);
        test::addRule(database, ListKind::SentItems,
            test::makeRule(QStringLiteral("All sent"), QStringLiteral("Work/Reports")), 0);
    }
    QString out;
    EXPECT_EQ(check(&out), cli::ExitCompleted);
    EXPECT_EQ(out,
        QStringLiteral(
            "Inbox Filing Rules\n    nothing wrong\nSent Items Filing Rules\n    nothing wrong\n"));
}

TEST_F(Check, FindsEachKindOfFault)
{
    {
        RuleDatabase database { AppFolder(home) };
        int sequence = 0;
        const auto add
            = [&](const FilingRule& rule) { test::addRule(database, ListKind::Inbox, rule, sequence++); };
        add(subjectRule(
            QStringLiteral("Invoices"), QStringLiteral("Work/Invoices"), QStringLiteral("Invoice")));
        // Meets both invoices, which the rule above takes first.
        add(subjectRule(
            QStringLiteral("Shadowed"), QStringLiteral("Work/Reports"), QStringLiteral("Invoice ")));
        add(subjectRule(QStringLiteral("Lost folder"), QStringLiteral("Work/Gone"), QStringLiteral("Lost")));
        FilingRule days
            = subjectRule(QStringLiteral("Old"), QStringLiteral("Work/Reports"), QStringLiteral("Old"));
        days.Date.Condition = 1;
        days.Date.WithinDays = true;
        days.Date.WithinDaysValue = QStringLiteral("ten");
        add(days);
        add(subjectRule(QStringLiteral("Old"), QStringLiteral("Work/Reports"), QStringLiteral("Older")));
        FilingRule sleeping
            = subjectRule(QStringLiteral("Sleeping"), QStringLiteral("Work/Reports"), QStringLiteral("Zz"));
        add(sleeping);
        // Ticked with nothing to compare: out of force, and the rule takes every message.
        add(subjectRule(QStringLiteral("Empty"), QStringLiteral("Work/Reports"), QString()));
        add(subjectRule(
            QStringLiteral("After all"), QStringLiteral("Work/Reports"), QStringLiteral("Report")));
    }
    test::RawDatabase(AppFolder(home).ruleDatabaseFile())
        .exec(
            QStringLiteral("UPDATE FilingRules SET FilingRuleActive = 0 WHERE FilingRuleTitle = 'Sleeping'"));
    QString out;
    EXPECT_EQ(check(&out), cli::ExitStopped);
    const QStringList expected {
        QStringLiteral("Inbox Filing Rules"),
        QStringLiteral("    \"Lost folder\": the target folder \"Work/Gone\" cannot be found"),
        QStringLiteral("    \"Old\": the rule can never match: the day count \"ten\" is not a number"),
        QStringLiteral("    \"Old\": more than one rule has this title"),
        QStringLiteral("    \"Sleeping\": the rule is inactive"),
        QStringLiteral(
            "    \"Empty\": the Subject condition is ticked with an empty value and is not in force"),
        QStringLiteral(
            "    \"After all\": the rule is never reached: \"Empty\" before it takes every message"),
        QStringLiteral("    \"Shadowed\": the rule takes no message now in the folder: earlier rules take "
                       "them all first"),
        QStringLiteral("Sent Items Filing Rules"),
        QStringLiteral("    nothing wrong"),
    };
    EXPECT_EQ(out.trimmed().split(u'\n'), expected) << out.toStdString();
}
