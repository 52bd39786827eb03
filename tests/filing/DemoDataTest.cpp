/*
 * Checks the sample that writeDemoData lays out under one directory: a home folder with settings
 * and a rule database, and a mail root of maildir stores. SetUp writes a fresh sample for each
 * test into a temporary directory. The tests read it back through RuleDatabase, MainSettings,
 * MaildirStore and the rule selectors. One fixed clock, Now, feeds both the writer and every date
 * check, so results never depend on when the tests run. The last test writes a second sample and
 * compares file digests to show the output repeats exactly.
 */
#include "demo/DemoData.h"

#include "app/SettingsKeys.h"
#include "filing/RuleMatching.h"
#include "mailstore/MaildirStore.h"
#include "rules/RuleDatabase.h"
#include "rules/RuleLines.h"

#include <QCryptographicHash>
#include <QDirIterator>
#include <QFile>
#include <QSet>
#include <QTemporaryDir>
#include <algorithm>
#include <gtest/gtest.h>

using namespace kx;
using kx::mail::MaildirStore;

namespace {

// Fixed so two writes give the same arrival times, and so the age and not-in-the-future checks
// give the same answer on every run.
const QDateTime Now(QDate(2026, 3, 10), QTime(12, 0));

// A text condition counts only when its code is present and non-zero and its value is present and
// non-empty. A code with an empty value, or a value with code 0, counts as no condition.
bool inForce(const TextCondition& c)
{
    return c.Condition.value_or(0) != 0 && !c.Value.value_or(QString()).isEmpty();
}

// A rule is a wildcard when none of its conditions is in force: no text condition passes inForce,
// the date code is 0 or missing, and each of the flag, importance and attachment checks is off or
// missing.
bool isWildcard(const FilingRule& r)
{
    return !inForce(r.Address) && !inForce(r.CCBCC) && !inForce(r.Subject) && !inForce(r.Body)
        && r.Date.Condition.value_or(0) == 0 && !r.FlagStatus.value_or(false)
        && !r.ImportanceStatus.value_or(false) && !r.AttachmentsStatus.value_or(false);
}

// Walks a slash-separated path. The first segment names a top-level folder of the namespace (a
// store), and each later segment names a child of the previous folder, so "Personal/INBOX" takes
// two lookups. The tests treat a throw from these lookups as a path that does not resolve.
mail::FolderPtr resolve(mail::Namespace& ns, const QString& path)
{
    const QStringList names = path.split(QLatin1Char('/'));
    mail::FolderPtr folder = ns.FolderByName(names.first());
    for (qsizetype i = 1; i < names.size(); ++i)
        folder = folder->FolderByName(names.at(i));
    return folder;
}

// Builds the panel text for a rule through ruleLine, in the form MemoryRulePanel stores beside the
// rule id.
QString line(const FilingRule& rule, ListKind kind)
{
    return ruleLine(rule, kind);
}

// Every file below dir: its relative path, a digest of its bytes and, for a message, its
// modification time (the arrival time). Other files carry the time they were written.
QStringList snapshot(const QString& dir)
{
    QStringList files;
    // Hidden files are included so nothing written under dir escapes the comparison.
    QDirIterator it(dir, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (path.contains(QLatin1String(".mdb")))
            continue; // the database file is compared through its rows
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        // path.mid(dir.size()) drops the root prefix and keeps the leading slash, so entries from
        // two different roots can match.
        QString entry = path.mid(dir.size()) + QLatin1Char(' ')
            + QString::fromLatin1(QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha1).toHex());
        // Only files inside a cur or new directory are messages; their modification time is
        // compared in whole seconds.
        if (path.contains(QLatin1String("/cur/")) || path.contains(QLatin1String("/new/")))
            entry += QLatin1Char(' ') + QString::number(it.fileInfo().lastModified().toSecsSinceEpoch());
        files.append(entry);
    }
    // Sorted so the comparison does not depend on the order of directory iteration.
    files.sort();
    return files;
}

class DemoDataTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A failed write stops the test here and reports the writer's error text.
        ASSERT_TRUE(dir.isValid());
        QString error;
        ASSERT_TRUE(writeDemoData(dir.path(), Now, &error)) << error.toStdString();
        home = dir.path() + QStringLiteral("/home");
        mailRoot = dir.path() + QStringLiteral("/mail");
    }

    QTemporaryDir dir;
    QString home;
    QString mailRoot;
};

TEST_F(DemoDataTest, RulesCoverEveryConditionKindWithOneInactiveRuleAndAWildcardLast)
{
    RuleDatabase database { AppFolder(home) };
    const QList<FilingRule> inbox = database.listInOrder(ListKind::Inbox);
    const QList<FilingRule> sent = database.listInOrder(ListKind::SentItems);
    // The sizes are lower bounds: at least five Inbox rules, three Sent Items rules and ten in
    // all.
    ASSERT_GE(inbox.size(), 5);
    ASSERT_GE(sent.size(), 3);
    EXPECT_GE(inbox.size() + sent.size(), 10);

    int inactive = 0;
    QSet<QString> kinds;
    // Both lists get the same checks. The prefix tags only the address and date kinds, which must
    // appear in each list; the other kinds may come from either list.
    for (const QList<FilingRule>* list : { &inbox, &sent }) {
        const QString prefix = list == &inbox ? QStringLiteral("Inbox ") : QStringLiteral("SentItems ");
        // The wildcard must be last and must be the only one, so every earlier rule has at least
        // one condition in force.
        EXPECT_TRUE(isWildcard(list->last()));
        for (qsizetype i = 0; i + 1 < list->size(); ++i)
            EXPECT_FALSE(isWildcard(list->at(i))) << list->at(i).FilingRuleTitle->toStdString();
        for (const FilingRule& r : *list) {
            // A missing active flag counts as active. Across both lists, exactly one rule may be
            // inactive.
            inactive += r.FilingRuleActive.value_or(true) ? 0 : 1;
            if (inForce(r.Address))
                kinds.insert(prefix + QStringLiteral("address"));
            if (r.Date.Condition.value_or(0) != 0)
                kinds.insert(prefix + QStringLiteral("date"));
            if (inForce(r.CCBCC))
                kinds.insert(QStringLiteral("ccbcc"));
            if (inForce(r.Subject))
                kinds.insert(QStringLiteral("subject"));
            if (inForce(r.Body))
                kinds.insert(QStringLiteral("body"));
            if (r.FlagStatus.value_or(false))
                kinds.insert(QStringLiteral("flag"));
            if (r.ImportanceStatus.value_or(false))
                kinds.insert(QStringLiteral("importance"));
            if (r.AttachmentsStatus.value_or(false))
                kinds.insert(QStringLiteral("attachments"));
        }
    }
    EXPECT_EQ(inactive, 1);
    const QSet<QString> expected = { QStringLiteral("Inbox address"), QStringLiteral("Inbox date"),
        QStringLiteral("SentItems address"), QStringLiteral("SentItems date"), QStringLiteral("ccbcc"),
        QStringLiteral("subject"), QStringLiteral("body"), QStringLiteral("flag"),
        QStringLiteral("importance"), QStringLiteral("attachments") };
    // Equality also rules out any missing kind. For example, an address condition only in the
    // Inbox list would leave "SentItems address" out of the set.
    EXPECT_EQ(kinds, expected);
}

TEST_F(DemoDataTest, SettingsAndEveryFolderTheyAndTheRulesNameResolve)
{
    auto setting = [&](SettingKey key) {
        return MainSettings(AppFolder(home)).storedText(key, QStringLiteral("<none>"));
    };
    EXPECT_EQ(setting(keys::FileReadMessages), QStringLiteral("1"));
    EXPECT_EQ(setting(keys::FileUnreadMessages), QStringLiteral("1"));

    MaildirStore store(mailRoot);
    mail::NamespacePtr ns = store.createNamespace();
    QStringList paths = { setting(keys::InboxFolder), setting(keys::SentItemsFolder) };
    RuleDatabase database { AppFolder(home) };
    // Each rule's target folder joins the two configured folders. A rule without one adds an empty
    // path, which fails the slash check below.
    for (const FilingRule& r : database.allRules())
        paths.append(r.FilingRuleFilingFolder.value_or(QString()));
    QSet<QString> stores;
    for (const QString& path : paths) {
        SCOPED_TRACE(path.toStdString());
        // Each path needs a store and at least one folder under it. Its first segment is collected
        // as the store name.
        EXPECT_GE(path.count(QLatin1Char('/')), 1);
        stores.insert(path.section(QLatin1Char('/'), 0, 0));
        EXPECT_NO_THROW(resolve(*ns, path));
    }
    // Settings and rules together may name exactly these two stores.
    EXPECT_EQ(stores, (QSet<QString> { QStringLiteral("Personal"), QStringLiteral("Work") }));
}

TEST_F(DemoDataTest, MailRootHoldsAFewHundredVariedMessagesInTwoStores)
{
    MaildirStore store(mailRoot);
    mail::NamespacePtr ns = store.createNamespace();
    // The namespace holds exactly two top-level folders, the two stores.
    ASSERT_EQ(ns->FolderCount(), 2);

    mail::FolderPtr inbox = resolve(*ns, QStringLiteral("Personal/INBOX"));
    // Only these three folders are counted, and the total must fall between 300 and 600.
    int total = inbox->ItemCount() + resolve(*ns, QStringLiteral("Personal/Sent"))->ItemCount()
        + resolve(*ns, QStringLiteral("Work/INBOX"))->ItemCount();
    EXPECT_GE(total, 300);
    EXPECT_LE(total, 600);

    int unread = 0, flagged = 0, complete = 0, high = 0, withAttachments = 0, old = 0;
    QSet<QString> senders;
    // Items are numbered from 1 to ItemCount inclusive. Only the Personal Inbox is checked for
    // variety, and each counter below must end above zero.
    for (int i = 1; i <= inbox->ItemCount(); ++i) {
        mail::ItemPtr item = inbox->ItemAt(i);
        unread += item->UnRead() ? 1 : 0;
        flagged += item->FlagStatus() == mail::FlagMarked ? 1 : 0;
        complete += item->FlagStatus() == mail::FlagComplete ? 1 : 0;
        high += item->Importance() == mail::ImportanceHigh ? 1 : 0;
        withAttachments += item->AttachmentCount() > 0 ? 1 : 0;
        // A message counts as old when it was received more than 60 days before Now.
        old += item->ReceivedTime().daysTo(Now) > 60 ? 1 : 0;
        EXPECT_LE(item->ReceivedTime(), Now);
        EXPECT_FALSE(item->Subject().isEmpty());
        senders.insert(item->SenderEmailAddress());
    }
    EXPECT_GT(unread, 0);
    EXPECT_GT(flagged, 0);
    EXPECT_GT(complete, 0);
    EXPECT_GT(high, 0);
    EXPECT_GT(withAttachments, 0);
    EXPECT_GT(old, 0);
    EXPECT_GE(senders.size(), 15);
}

// Filing the sample does something worth seeing: every active rule takes some message.
TEST_F(DemoDataTest, EveryActiveRuleTakesSomeMessage)
{
    RuleDatabase database { AppFolder(home) };
    std::unique_ptr<RuleSource> source = database.openForRun();
    MaildirStore store(mailRoot);
    mail::NamespacePtr ns = store.createNamespace();

    for (ListKind kind : { ListKind::Inbox, ListKind::SentItems }) {
        MemoryRulePanel panel;
        QSet<QString> active;
        // Rules enter the panel in listInOrder order, each with its id, as the selectors expect.
        for (const FilingRule& r : database.listInOrder(kind)) {
            panel.addLine(line(r, kind), r.FilingRuleID);
            // Only active titles are expected. Titles are the keys here, so two rules with the
            // same title would count as one.
            if (r.FilingRuleActive.value_or(true))
                active.insert(*r.FilingRuleTitle);
        }
        mail::FolderPtr folder = resolve(*ns,
            kind == ListKind::Inbox ? QStringLiteral("Personal/INBOX") : QStringLiteral("Personal/Sent"));
        QSet<QString> taking;
        for (int i = 1; i <= folder->ItemCount(); ++i) {
            mail::ItemPtr item = folder->ItemAt(i);
            const RuleChoice choice = kind == ListKind::Inbox
                ? SelectInboxRule(panel, *source, *item, Now, {})
                : SelectSentItemsRule(panel, *source, *item, Now, {});
            if (choice.rule)
                taking.insert(*choice.rule->FilingRuleTitle);
        }
        // Equality checks both ways: each active rule chose at least one message, and no inactive
        // rule chose any.
        EXPECT_EQ(taking, active);
    }
}

TEST_F(DemoDataTest, TheSameSampleEveryTimeAndNeverOverAnotherOne)
{
    QTemporaryDir second;
    QString error;
    // The second sample goes to another directory with the same Now, so every digest and arrival
    // time should match.
    ASSERT_TRUE(writeDemoData(second.path(), Now, &error)) << error.toStdString();
    const QStringList first = snapshot(dir.path());
    const QStringList again = snapshot(second.path());
    EXPECT_EQ(first.size(), again.size());
    for (qsizetype i = 0; i < std::min(first.size(), again.size()); ++i) {
        // Only the first differing entry is reported, since one missing file would shift every
        // entry after it.
        if (first.at(i) != again.at(i)) {
            ADD_FAILURE() << first.at(i).toStdString() << " differs from " << again.at(i).toStdString();
            break;
        }
    }
    // Rule rows are compared here because snapshot skips the database file.
    EXPECT_EQ(RuleDatabase(AppFolder(home)).allRules(),
        RuleDatabase(AppFolder(second.path() + QStringLiteral("/home"))).allRules());

    // Writing over an existing sample must fail and give an error message. Comparing the rule
    // count with the untouched second sample shows the failed write added no rules.
    EXPECT_FALSE(writeDemoData(dir.path(), Now, &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(RuleDatabase(AppFolder(home)).allRules().size(),
        RuleDatabase(AppFolder(second.path() + QStringLiteral("/home"))).allRules().size());
}

} // namespace
