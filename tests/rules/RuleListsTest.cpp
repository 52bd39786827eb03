/*
 * Tests RuleLists, which carries filing rules between a RuleDatabase and two in-memory rule
 * panels, Inbox and Sent Items. Loading fills a panel from the stored order. Storing writes each
 * line's position and active mark back as sequence numbers. Toggling, moving and deleting each
 * change the panel and then store it. World builds a fresh database in a temporary folder, with a
 * ScriptedPrompter that records every message shown and hands out the yes/no answers set in
 * advance. Failures are reported through that same prompter. Most tests loop over both list kinds,
 * because the two lists should behave alike except where a test says otherwise.
 */
#include "rules/RuleLists.h"

#include "app/AppInfo.h"
#include "rules/RuleDatabase.h"
#include "rules/RuleLines.h"
#include "rules/RulePanel.h"
#include "support/RuleFixture.h"
#include "support/ScriptedPrompter.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace kx;
using Shown = kx::test::ScriptedPrompter::Shown;
using ShownKind = kx::test::ScriptedPrompter::Kind;

namespace {

// Tests loop over this array so each check runs once per list kind.
const ListKind BothKinds[] = { ListKind::Inbox, ListKind::SentItems };

std::string kindName(ListKind kind)
{
    return listKindName(kind).toStdString();
}

// A rule database in a temporary application folder with the two panels and the list operations.
struct World
{
    // Members are built in the order they are declared. dir must exist before database opens a
    // file under its path, and lists keeps references to every member above it.
    QTemporaryDir dir;
    RuleDatabase database { AppFolder(dir.path()) };
    MemoryRulePanel inbox;
    MemoryRulePanel sentItems;
    test::ScriptedPrompter prompter;
    FailureSink failures { messageBoxTeller(prompter) };
    RuleLists lists { database, inbox, sentItems, prompter, failures };

    // Maps a list kind to its panel, so a test can be written once for both lists.
    MemoryRulePanel& panel(ListKind kind) { return kind == ListKind::Inbox ? inbox : sentItems; }

    // New rules as a rule dialog saves them: sequence numbers 12001, 12002, ... in the given order.
    QList<qint32> seed(ListKind kind, const QStringList& titles)
    {
        // Rules get sequence numbers 12001 + i, so three titles get 12001 to 12003. After a store
        // they sort behind the renumbered rules (0, 1, ...) until the next store renumbers them.
        QList<qint32> ids;
        for (int i = 0; i < titles.size(); ++i)
            ids << test::addRule(
                database, kind, test::makeRule(titles[i], "Mailbox/" + titles[i]), 12001 + i);
        return ids;
    }

    // The titles of the panel's lines, in line order.
    QStringList titles(ListKind kind)
    {
        QStringList result;
        for (const auto& line : panel(kind).lines())
            result << line.text.mid(2).section(u' ', 0, 0);
        return result;
    }

    // The sequence numbers in the table of the rules the panel lists, in line order.
    QList<int> sequences(ListKind kind)
    {
        QList<int> result;
        // A line whose rule is gone, or whose sequence number is null, gives -1.
        for (const auto& line : panel(kind).lines())
            result << database.ruleById(line.itemData)
                          .value_or(FilingRule())
                          .FilingRuleSequenceNumber.value_or(-1);
        return result;
    }

    QStringList storedTitles(ListKind kind)
    {
        QStringList result;
        // Reads the order from the database, not from the panel, so it shows what a store actually
        // wrote.
        for (const FilingRule& rule : database.listInOrder(kind))
            result << rule.FilingRuleTitle.value_or(QString());
        return result;
    }

    int selectedLine(ListKind kind) { return panel(kind).selectedIndex(); }
};

// zeroTo(4) is {0, 1, 2, 3}, the numbering a store gives four listed rules.
QList<int> zeroTo(int count)
{
    QList<int> result;
    for (int i = 0; i < count; ++i)
        result << i;
    return result;
}

// The stored order (Alpha, Beta, Gamma) differs from the seeded order, and a rule in the other
// list is also seeded. Together these show that load sorts by sequence number and takes only its
// own kind. The log caption, log line and highlight set beforehand must all be replaced.
TEST(RuleLists, LoadFillsThePanelInSequenceOrder)
{
    for (const ListKind kind : BothKinds) {
        World w;
        const QList<qint32> ids = w.seed(kind, { "Gamma", "Alpha", "Beta" });
        // Each pair is a rule id and its active state; Beta is stored inactive, so its line gets
        // the inactive mark.
        w.database.storeListOrder(kind, { { ids[1], true }, { ids[2], false }, { ids[0], true } });
        w.seed(kind == ListKind::Inbox ? ListKind::SentItems : ListKind::Inbox, { "Other" });
        w.lists.selectedRuleId(kind) = 42;
        w.panel(kind).setCaption(" Filing Log ");
        w.panel(kind).addLine("log line", 0);
        w.panel(kind).setSelectedIndex(0);

        w.lists.load(kind);

        const MemoryRulePanel& panel = w.panel(kind);
        ASSERT_EQ(panel.count(), 3) << kindName(kind);
        EXPECT_EQ(panel.text(0), QStringLiteral("\u00D6-Alpha (WC) => Mailbox/Alpha"));
        EXPECT_EQ(panel.text(1), QStringLiteral("\u00D8-Beta (WC) => Mailbox/Beta"));
        EXPECT_EQ(panel.text(2), QStringLiteral("\u00D6-Gamma (WC) => Mailbox/Gamma"));
        EXPECT_EQ(panel.itemData(0), ids[1]);
        EXPECT_EQ(panel.itemData(1), ids[2]);
        EXPECT_EQ(panel.itemData(2), ids[0]);
        EXPECT_EQ(panel.caption(), rulesCaption(kind));
        EXPECT_EQ(panel.mode(), PanelMode::Rules);
        EXPECT_FALSE(panel.welcomeVisible());
        EXPECT_EQ(panel.menuCaption(),
            kind == ListKind::Inbox ? "Inbox Filing Rules (3)" : "Sent Items Filing Rules (3)");
        EXPECT_EQ(panel.selectedIndex(), -1);
        EXPECT_EQ(w.lists.selectedRuleId(kind), 42); // reloads keep the selection variable
        EXPECT_TRUE(w.prompter.shown.isEmpty());
    }
}

// A load hides the welcome frame only when it finds rules. Once hidden, the frame stays hidden
// even after the list becomes empty again.
TEST(RuleLists, LoadingAnEmptyListLeavesTheWelcomeFrameAsItWas)
{
    World w;
    w.lists.LoadSentItemsFilingRules();
    EXPECT_EQ(w.sentItems.count(), 0);
    EXPECT_TRUE(w.sentItems.welcomeVisible());
    EXPECT_EQ(w.sentItems.menuCaption(), "Sent Items Filing Rules (0)");

    const QList<qint32> ids = w.seed(ListKind::Inbox, { "Only" });
    w.lists.LoadInboxFilingRules();
    EXPECT_FALSE(w.inbox.welcomeVisible());
    w.database.deleteRule(ids[0]);
    w.lists.LoadInboxFilingRules();
    EXPECT_EQ(w.inbox.count(), 0);
    EXPECT_FALSE(w.inbox.welcomeVisible()); // never shown again
    EXPECT_EQ(w.inbox.menuCaption(), "Inbox Filing Rules (0)");
}

// Unlike load, refresh keeps whatever caption the panel had and does not hide the welcome frame.
// It still replaces the lines and updates the menu count.
TEST(RuleLists, RefreshFillsLinesAndMenuButLeavesCaptionAndWelcome)
{
    for (const ListKind kind : BothKinds) {
        SCOPED_TRACE(kindName(kind));
        World w;
        MemoryRulePanel& panel = w.panel(kind);
        panel.setCaption("Filing log of the last run");
        panel.addLine("old line", 0);
        const QList<qint32> ids = w.seed(kind, { "First", "Second" });
        w.lists.refresh(kind);
        EXPECT_EQ(w.titles(kind), QStringList({ "First", "Second" }));
        EXPECT_EQ(panel.itemData(1), ids[1]);
        EXPECT_EQ(panel.menuCaption(), menuCaption(kind, 2));
        EXPECT_EQ(panel.caption(), "Filing log of the last run");
        EXPECT_TRUE(panel.welcomeVisible());
    }
}

// Line C is removed and line A is marked inactive before the store. The four listed rules get 0 to
// 3, and the active flag is read from each line's prefix. The unlisted C gets 305, which sorts it
// after every listed rule.
TEST(RuleLists, StoreNumbersTheLinesAndPutsUnlistedRulesAfterThem)
{
    for (const ListKind kind : BothKinds) {
        World w;
        const QList<qint32> ids = w.seed(kind, { "A", "B", "C", "D", "E" });
        w.lists.load(kind);
        MemoryRulePanel& panel = w.panel(kind);
        panel.removeLine(2); // C is no longer listed
        // Swapping only the prefix is enough for the store to write FilingRuleActive = false.
        panel.setText(0, InactivePrefix + panel.text(0).mid(2)); // A shown inactive
        w.lists.store(kind);

        EXPECT_EQ(w.sequences(kind), zeroTo(4)) << kindName(kind);
        EXPECT_EQ(w.database.ruleById(ids[2])->FilingRuleSequenceNumber, 305);
        EXPECT_EQ(w.database.ruleById(ids[0])->FilingRuleActive, false);
        EXPECT_EQ(w.database.ruleById(ids[1])->FilingRuleActive, true);

        // Three rules saved from one open dialog come last, in the order saved, until the next store.
        w.seed(kind, { "X", "Y", "Z" });
        // The loaded order is the renumbered rules, then C at 305, then the new rules at 12001 to
        // 12003. The next store numbers all eight from 0 to 7 in line order.
        w.lists.load(kind);
        EXPECT_EQ(w.titles(kind), (QStringList { "A", "B", "D", "E", "C", "X", "Y", "Z" }));
        EXPECT_EQ(w.sequences(kind), (QList<int> { 0, 1, 2, 3, 305, 12001, 12002, 12003 }));
        w.lists.store(kind);
        EXPECT_EQ(w.sequences(kind), zeroTo(8));
    }
}

// The panel is in Filed mode showing a log line, so the store must leave the seeded numbers 12001
// and 12002 in place. An empty Rules panel is likewise not stored.
TEST(RuleLists, StoreWritesNothingWhileThePanelShowsAFilingLog)
{
    World w;
    w.seed(ListKind::Inbox, { "A", "B" });
    w.lists.LoadInboxFilingRules();
    const QList<qint32> ids = { w.inbox.itemData(0), w.inbox.itemData(1) };
    w.inbox.clear();
    w.inbox.setMode(PanelMode::Filed, ListKind::Inbox);
    w.inbox.addLine("Mailbox/B  <=  Invoice 42", 0);
    w.lists.StoreInboxFilingRulesInDatabase();
    EXPECT_EQ(w.database.ruleById(ids[0])->FilingRuleSequenceNumber, 12001);
    EXPECT_EQ(w.database.ruleById(ids[1])->FilingRuleSequenceNumber, 12002);

    w.inbox.clear(); // an empty list is not stored either
    w.inbox.setMode(PanelMode::Rules, ListKind::Inbox);
    w.lists.StoreInboxFilingRulesInDatabase();
    EXPECT_EQ(w.database.ruleById(ids[0])->FilingRuleSequenceNumber, 12001);
    EXPECT_TRUE(w.prompter.shown.isEmpty());
}

// The toggle acts on the highlighted line, and the button and menu captions then offer the
// opposite action. The change is written to the database, so a reload shows the same mark.
TEST(RuleLists, ToggleSwitchesTheHighlightedLineAndStoresIt)
{
    for (const ListKind kind : BothKinds) {
        World w;
        const QList<qint32> ids = w.seed(kind, { "A", "B", "C" });
        w.lists.load(kind);
        MemoryRulePanel& panel = w.panel(kind);
        const QString before = panel.text(1);
        panel.setSelectedIndex(1);

        w.lists.toggleRule(kind);
        // Only the first character, the active mark, changes; the '-' and the rest of the line
        // stay the same.
        EXPECT_EQ(panel.text(1), QChar(0x00D8) + before.mid(1)) << kindName(kind);
        EXPECT_EQ(panel.itemData(1), ids[1]);
        EXPECT_EQ(panel.toggleButtonCaption(), "Activate Filing Rule");
        EXPECT_EQ(panel.toggleMenuCaption(), "Activate Filing Rule");
        EXPECT_EQ(w.database.ruleById(ids[1])->FilingRuleActive, false);
        w.lists.load(kind);
        EXPECT_TRUE(isInactiveLine(panel.text(1)));

        // The caption, not the line, decides: it now reads "Activate Filing Rule".
        panel.setSelectedIndex(1);
        // Toggling again follows the caption, which now reads "Activate Filing Rule", so the rule
        // is switched back on.
        w.lists.toggleRule(kind);
        EXPECT_EQ(panel.text(1), before);
        EXPECT_EQ(panel.toggleButtonCaption(), "Deactivate Filing Rule");
        EXPECT_EQ(w.database.ruleById(ids[1])->FilingRuleActive, true);

        // No highlighted line: nothing changes.
        w.lists.load(kind);
        // A load leaves no line highlighted, so this toggle must change neither the lines nor the
        // caption.
        w.lists.toggleRule(kind);
        EXPECT_EQ(w.titles(kind), (QStringList { "A", "B", "C" }));
        for (int i = 0; i < 3; ++i)
            EXPECT_FALSE(isInactiveLine(panel.text(i)));
        EXPECT_EQ(panel.toggleButtonCaption(), "Deactivate Filing Rule");
    }
}

// The count string decides how many single steps the rule moves, and the move stops at the list
// edge, so 32767 steps down from B only reach the bottom. An empty string means one step.
// Surrounding spaces are allowed. Halves round to the even count: 2.5 and 1.5 both give two steps,
// 0.5 gives none, and 3.5 stops at the edge. Zero and -2 move nothing but still store. Text, a
// lone space, 32767.5, -40000, 1e9 and "2 times" are refused.
TEST(RuleLists, MoveCommandMovesTheGivenNumberOfTimesAndStores)
{
    using Dir = RuleLists::Direction;
    const struct
    {
        int selected;
        Dir direction;
        QString times;
        QString order; // the titles after the command; empty when refused
        int selectedAfter;
    } cases[] = {
        { 1, Dir::Up, "3", "BACD", 0 },
        { 0, Dir::Up, "", "ABCD", 0 },
        { 3, Dir::Down, "1", "ABCD", 3 },
        { 1, Dir::Down, "", "ACBD", 2 },
        { 0, Dir::Down, "2.5", "BCAD", 2 },
        { 0, Dir::Down, "1.5", "BCAD", 2 },
        { 0, Dir::Down, "0.5", "ABCD", 0 },
        { 0, Dir::Down, "3.5", "BCDA", 3 },
        { 1, Dir::Down, "0", "ABCD", 1 },
        { 1, Dir::Down, "-2", "ABCD", 1 },
        { 3, Dir::Up, " 2 ", "ADBC", 1 },
        { 1, Dir::Down, "32767", "ACDB", 3 },
        { 1, Dir::Down, "abc", "", 1 },
        { 1, Dir::Down, " ", "", 1 },
        { 1, Dir::Up, "32767.5", "", 1 },
        { 1, Dir::Up, "-40000", "", 1 },
        { 1, Dir::Up, "1e9", "", 1 },
        { 1, Dir::Up, "2 times", "", 1 },
    };
    for (const ListKind kind : BothKinds) {
        for (const auto& c : cases) {
            World w;
            w.seed(kind, { "A", "B", "C", "D" });
            w.lists.load(kind);
            w.panel(kind).setSelectedIndex(c.selected);
            int focused = 0;

            // The callback counts how often the count field is handed back the focus; this should
            // happen only on a refusal.
            w.lists.moveRule(kind, c.direction, c.times, [&focused] { ++focused; });

            const std::string label = kindName(kind) + " '" + c.times.toStdString() + "'";
            const bool refused = c.order.isEmpty();
            EXPECT_EQ(w.titles(kind).join(QString()), refused ? "ABCD" : c.order) << label;
            EXPECT_EQ(w.selectedLine(kind), c.selectedAfter) << label;
            EXPECT_EQ(focused, refused ? 1 : 0) << label;
            if (refused) {
                ASSERT_EQ(w.prompter.shown.size(), 1) << label;
                EXPECT_EQ(w.prompter.shown[0].text, "Must be numeric!");
                EXPECT_EQ(w.prompter.shown[0].title, AppTitle);
                EXPECT_EQ(w.prompter.shown[0].kind, ShownKind::Information);
                EXPECT_EQ(w.sequences(kind), (QList<int> { 12001, 12002, 12003, 12004 })) << label;
            } else {
                EXPECT_TRUE(w.prompter.shown.isEmpty()) << label;
                EXPECT_EQ(w.sequences(kind), zeroTo(4)) << label; // stored even when nothing moved
                EXPECT_EQ(w.storedTitles(kind).join(QString()), c.order) << label;
            }
        }
    }
}

// MoveItemInList reports whether a step happened. It returns false at the top, false at the
// bottom, and false for Sent Items, which has no highlighted line. After a step, the highlight
// follows the moved rule.
TEST(RuleLists, MoveStepActsOnItsOwnListAndStopsAtTheEdges)
{
    World w;
    w.seed(ListKind::Inbox, { "A", "B" });
    w.lists.LoadInboxFilingRules();
    w.inbox.setSelectedIndex(0);
    EXPECT_FALSE(w.lists.MoveItemInList(ListKind::Inbox, RuleLists::Direction::Up));
    EXPECT_FALSE(w.lists.MoveItemInList(ListKind::SentItems, RuleLists::Direction::Down));
    EXPECT_EQ(w.titles(ListKind::Inbox), (QStringList { "A", "B" }));
    EXPECT_TRUE(w.lists.MoveItemInList(ListKind::Inbox, RuleLists::Direction::Down));
    EXPECT_EQ(w.titles(ListKind::Inbox), (QStringList { "B", "A" }));
    EXPECT_EQ(w.inbox.selectedIndex(), 1);
    EXPECT_FALSE(w.lists.MoveItemInList(ListKind::Inbox, RuleLists::Direction::Down));
}

// The checks run in order. First, an empty list gets the "no rules" message. Next, lines with no
// selected rule get the "select first" message, from both triggers. Only then is the user asked.
TEST(RuleLists, DeleteChecksBeforeAsking)
{
    for (const ListKind kind : BothKinds) {
        World w;
        const std::string label = kindName(kind);
        // The Delete key in an empty list (loaded, as the window loads both at its start).
        w.lists.load(kind);
        w.lists.deleteRule(kind, RuleLists::DeleteTrigger::DeleteKey);
        ASSERT_EQ(w.prompter.shown.size(), 1) << label;
        EXPECT_EQ(w.prompter.shown[0].text,
            kind == ListKind::Inbox ? "There are no Inbox filing rules to delete."
                                    : "There are no Sent Items filing rules to delete.");
        EXPECT_EQ(w.prompter.shown[0].title, AppTitle);
        EXPECT_EQ(w.prompter.shown[0].kind, ShownKind::Information);

        // Lines but no selected rule, from the key and from the menu entry (with a line highlighted).
        w.seed(kind, { "A", "B" });
        w.lists.load(kind);
        w.panel(kind).setSelectedIndex(0);
        for (const auto trigger :
            { RuleLists::DeleteTrigger::DeleteKey, RuleLists::DeleteTrigger::MenuEntry }) {
            w.prompter.shown.clear();
            w.lists.deleteRule(kind, trigger);
            ASSERT_EQ(w.prompter.shown.size(), 1) << label;
            EXPECT_EQ(w.prompter.shown[0].text,
                kind == ListKind::Inbox ? "You must first select one of the existing Inbox filing rules."
                                        : "You must first select one of the existing Sent Items "
                                          "filing rules.");
            EXPECT_EQ(w.prompter.shown[0].title, AppTitle);
        }

        // A selected rule, the answer No: nothing is deleted.
        w.prompter.shown.clear();
        // The selected rule id is kept apart from the panel highlight; setting it is what lets the
        // delete reach the question.
        w.lists.selectedRuleId(kind) = w.panel(kind).itemData(0);
        w.prompter.answers = { false };
        w.lists.deleteRule(kind, RuleLists::DeleteTrigger::MenuEntry);
        ASSERT_EQ(w.prompter.shown.size(), 1) << label;
        EXPECT_EQ(w.prompter.shown[0].kind, ShownKind::Question);
        EXPECT_EQ(w.prompter.shown[0].text,
            kind == ListKind::Inbox ? "Are you sure you want to delete the selected Inbox filing rule?"
                                    : "Are you sure you want to delete the selected SentItems filing "
                                      "rule?");
        EXPECT_EQ(w.prompter.shown[0].title, AppTitle);
        // The answer was No, so both rules remain.
        EXPECT_EQ(w.storedTitles(kind), (QStringList { "A", "B" }));
    }
}

TEST(RuleLists, SentItemsDeleteNeedsAHighlightedLineInboxDeleteDoesNot)
{
    for (const auto trigger : { RuleLists::DeleteTrigger::MenuEntry, RuleLists::DeleteTrigger::DeleteKey }) {
        World w;
        for (const ListKind kind : BothKinds) {
            w.seed(kind, { "A", "B", "C" });
            w.lists.load(kind); // the reload leaves no line highlighted
            w.lists.selectedRuleId(kind) = w.panel(kind).itemData(0);
        }
        w.prompter.answers = { true, true };
        // The key goes on as the menu entry does, so neither asks without a highlighted line.
        w.lists.deleteRule(ListKind::SentItems, trigger);
        EXPECT_TRUE(w.prompter.shown.isEmpty());
        EXPECT_EQ(w.storedTitles(ListKind::SentItems), (QStringList { "A", "B", "C" }));

        w.lists.deleteRule(ListKind::Inbox, trigger);
        EXPECT_EQ(w.prompter.shown.size(), 1);
        EXPECT_EQ(w.storedTitles(ListKind::Inbox), (QStringList { "B", "C" }));

        w.prompter.shown.clear();
        w.sentItems.setSelectedIndex(1);
        w.lists.deleteRule(ListKind::SentItems, trigger);
        EXPECT_EQ(w.prompter.shown.size(), 1);
        EXPECT_EQ(w.storedTitles(ListKind::SentItems), (QStringList { "B", "C" }));
    }

    // The key's own check of the selection comes first: no rule selected shows the message even
    // when no line is highlighted.
    World w;
    // Load does not set the selected rule id, so the Delete key reports that no rule is selected
    // before it checks the highlight.
    w.seed(ListKind::SentItems, { "A" });
    w.lists.load(ListKind::SentItems);
    w.lists.deleteRule(ListKind::SentItems, RuleLists::DeleteTrigger::DeleteKey);
    ASSERT_EQ(w.prompter.shown.size(), 1);
    EXPECT_EQ(w.prompter.shown[0].text, selectionMessage(ListKind::SentItems));
}

// The deleted rule goes, and the rule in the other list stays. The remaining lines are reloaded
// and renumbered 0 and 1, the selected id is reset to -1, and the menu count drops to 2.
TEST(RuleLists, DeleteRemovesTheRuleReloadsAndClosesTheGap)
{
    for (const ListKind kind : BothKinds) {
        World w;
        const QList<qint32> ids = w.seed(kind, { "A", "B", "C" });
        const qint32 other
            = w.seed(kind == ListKind::Inbox ? ListKind::SentItems : ListKind::Inbox, { "O" })[0];
        w.lists.load(kind);
        w.panel(kind).setSelectedIndex(1);
        w.lists.selectedRuleId(kind) = ids[1];
        w.prompter.answers = { true };

        w.lists.deleteRule(kind, RuleLists::DeleteTrigger::DeleteKey);

        EXPECT_EQ(w.database.ruleById(ids[1]), std::nullopt) << kindName(kind);
        EXPECT_TRUE(w.database.ruleById(other).has_value());
        EXPECT_EQ(w.titles(kind), (QStringList { "A", "C" }));
        EXPECT_EQ(w.sequences(kind), zeroTo(2));
        EXPECT_EQ(w.lists.selectedRuleId(kind), -1);
        EXPECT_EQ(w.panel(kind).menuCaption(), menuCaption(kind, 2));
    }
}

// Deleting the last rule leaves an empty list. The welcome frame stays hidden, matching the
// empty-reload case above.
TEST(RuleLists, DeletingTheOnlyRuleLeavesAnEmptyListWithoutTheWelcomeFrame)
{
    World w;
    const qint32 id = w.seed(ListKind::SentItems, { "Only" })[0];
    w.lists.LoadSentItemsFilingRules();
    w.sentItems.setSelectedIndex(0);
    w.lists.SelectedSentItemsRuleID = id;
    w.prompter.answers = { true };
    w.lists.deleteRule(ListKind::SentItems, RuleLists::DeleteTrigger::MenuEntry);
    EXPECT_EQ(w.sentItems.count(), 0);
    EXPECT_FALSE(w.sentItems.welcomeVisible());
    EXPECT_EQ(w.sentItems.menuCaption(), "Sent Items Filing Rules (0)");
    EXPECT_TRUE(w.database.listInOrder(ListKind::SentItems).isEmpty());
}

// In Filed mode neither trigger asks or deletes, even though a rule id is selected and two Yes
// answers are waiting. The log line and the mode stay as they were.
TEST(RuleLists, DeleteOverAFilingLogIsRefusedAndLeavesTheLog)
{
    World w;
    w.seed(ListKind::Inbox, { "A", "B" });
    w.lists.LoadInboxFilingRules();
    // A rule selected before the run, then the panel shows the run's log.
    w.lists.SelectedInboxRuleID = w.inbox.itemData(1);
    w.inbox.clear();
    w.inbox.setMode(PanelMode::Filed, ListKind::Inbox);
    w.inbox.addLine("Mailbox/A  <=  Invoice", 0);
    w.inbox.setSelectedIndex(0);
    w.prompter.answers = { true, true };

    for (const auto trigger : { RuleLists::DeleteTrigger::DeleteKey, RuleLists::DeleteTrigger::MenuEntry })
        w.lists.deleteRule(ListKind::Inbox, trigger);

    EXPECT_TRUE(w.prompter.shown.isEmpty());
    EXPECT_EQ(w.storedTitles(ListKind::Inbox), (QStringList { "A", "B" }));
    EXPECT_EQ(w.inbox.count(), 1);
    EXPECT_EQ(w.inbox.mode(), PanelMode::Filed);
}

TEST(RuleLists, DatabaseFailuresAreReportedAndChangeNothing)
{
    World w;
    w.seed(ListKind::Inbox, { "A", "B" });
    w.lists.LoadInboxFilingRules();
    w.inbox.setSelectedIndex(0);
    w.lists.SelectedInboxRuleID = w.inbox.itemData(0);
    // Another program replaces the database with something else.
    const QString path = AppFolder(w.dir.path()).ruleDatabaseFile();
    for (const QString& file : { path, path + "-wal", path + "-shm" })
        QFile::remove(file);
    QFile broken(path);
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    broken.write(QByteArray(4096, 'x'));
    broken.close();
    // The panel lines are kept so the test can check that the failed load leaves them as they
    // were.
    const QList<MemoryRulePanel::Line> lines = w.inbox.lines();

    w.lists.LoadInboxFilingRules();
    w.lists.toggleRule(ListKind::Inbox);
    w.prompter.answers = { true };
    w.lists.deleteRule(ListKind::Inbox, RuleLists::DeleteTrigger::MenuEntry);

    // Index 2 is the delete question, which is a Question rather than a failure report, so the
    // loop skips it.
    ASSERT_EQ(w.prompter.shown.size(), 4); // load, store after the toggle, question, delete
    for (const int i : { 0, 1, 3 }) {
        EXPECT_EQ(w.prompter.shown[i].kind, ShownKind::Information);
        EXPECT_EQ(w.prompter.shown[i].title, AppTitle);
        EXPECT_TRUE(w.prompter.shown[i].text.contains("is not a rule database"))
            << w.prompter.shown[i].text.toStdString();
    }
    EXPECT_TRUE(w.prompter.shown[0].text.startsWith("The Inbox Filing Rules could not be loaded"));
    EXPECT_EQ(w.inbox.count(), lines.size());
    EXPECT_EQ(w.inbox.itemData(0), lines[0].itemData);
    EXPECT_NE(w.lists.SelectedInboxRuleID, -1);
    // The file still holds exactly the bytes written above, so no failed operation wrote to it.
    QFile check(path);
    ASSERT_TRUE(check.open(QIODevice::ReadOnly));
    EXPECT_EQ(check.readAll(), QByteArray(4096, 'x'));
}

} // namespace
