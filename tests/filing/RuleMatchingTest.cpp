/*
 * Checks how filing rules are matched against mail: each text, date, flag, importance and
 * attachment condition, the read filter, and the walk down a list of rule lines made by
 * SelectInboxRule and SelectSentItemsRule. The fixture writes every message into a temporary
 * maildir folder of its own and reads it back through MaildirStore, so matching sees real parsed
 * items. Rules are mostly saved to a temporary RuleDatabase and read back before matching, so the
 * tests see the form a stored row takes. FailingItem wraps a real item to make one property read
 * throw MailStoreError, and LocalZone switches the process time zone for tests that depend on the
 * local calendar. Most tests are tables of cases, each run under SCOPED_TRACE so a failure names
 * its case.
 */
#include "filing/RuleMatching.h"

#include "mailstore/MaildirMessage.h"
#include "mailstore/MaildirStore.h"
#include "rules/RuleDatabase.h"
#include "rules/RuleLines.h"
#include "rules/RuleLists.h"
#include "support/MaildirFixture.h"
#include "support/MockClock.h"
#include "support/RuleFixture.h"

#include <QTemporaryDir>
#include <ctime>
#include <functional>
#include <gtest/gtest.h>

using namespace kx;
using kx::mail::MaildirStore;
using kx::test::MessageFields;

namespace {

// A real message whose reads pass through, but for one property that fails as the store fails.
class FailingItem : public mail::Item
{
public:
    // The property name is compared, case and all, with the literal names passed to check below; a
    // name that matches none of them leaves every read passing through to the wrapped item.
    FailingItem(mail::ItemPtr inner, QString property,
        QString error = QStringLiteral("The message file cannot be read"))
        : m_inner(std::move(inner))
        , m_property(std::move(property))
        , m_error(std::move(error))
    {
    }

    // Identity, Move and Save forward straight to the wrapped item and never throw; only the
    // property reads below go through check.
    QString EntryID() const override { return m_inner->EntryID(); }
    QString Subject() override
    {
        // Each read passes its own name, so exactly the one property named at construction throws
        // and the rest return the real message's values.
        return check(u"Subject", [&] { return m_inner->Subject(); });
    }
    bool UnRead() override
    {
        return check(u"UnRead", [&] { return m_inner->UnRead(); });
    }
    QDateTime ReceivedTime() override
    {
        return check(u"ReceivedTime", [&] { return m_inner->ReceivedTime(); });
    }
    QDateTime SentOn() override
    {
        return check(u"SentOn", [&] { return m_inner->SentOn(); });
    }
    int FlagStatus() override
    {
        return check(u"FlagStatus", [&] { return m_inner->FlagStatus(); });
    }
    int Importance() override
    {
        return check(u"Importance", [&] { return m_inner->Importance(); });
    }
    // The item returned by Move is the wrapped item's result, not a FailingItem, so reads on it no
    // longer fail.
    mail::ItemPtr Move(mail::Folder& target) override { return m_inner->Move(target); }
    void Save() override { m_inner->Save(); }
    QString SenderEmailAddress() override
    {
        return check(u"SenderEmailAddress", [&] { return m_inner->SenderEmailAddress(); });
    }
    QString SenderEntryName() override
    {
        return check(u"SenderEntryName", [&] { return m_inner->SenderEntryName(); });
    }
    QString SenderName() override
    {
        return check(u"SenderName", [&] { return m_inner->SenderName(); });
    }
    QString CC() override
    {
        return check(u"CC", [&] { return m_inner->CC(); });
    }
    QString BCC() override
    {
        return check(u"BCC", [&] { return m_inner->BCC(); });
    }
    QString Body() override
    {
        return check(u"Body", [&] { return m_inner->Body(); });
    }
    QList<mail::Recipient> Recipients() override
    {
        return check(u"Recipients", [&] { return m_inner->Recipients(); });
    }
    qint32 AttachmentCount() override
    {
        return check(u"AttachmentCount", [&] { return m_inner->AttachmentCount(); });
    }
    bool attachmentsAllCounted() override
    {
        // Passed through like the count, so a test can make either half of the attachment answer
        // fail on its own.
        return check(u"attachmentsAllCounted", [&] { return m_inner->attachmentsAllCounted(); });
    }
    QString InternetMessageID() override
    {
        return check(u"InternetMessageID", [&] { return m_inner->InternetMessageID(); });
    }

private:
    // Throws before calling read, so the wrapped item is never touched for the failing property;
    // the return type is taken from the lambda, which lets one helper serve the QString, bool,
    // int, QDateTime and list reads.
    template <typename F> auto check(QStringView property, F read) -> decltype(read())
    {
        if (property == m_property)
            throw mail::MailStoreError(m_error);
        return read();
    }

    // The real message that every read that does not fail is answered from.
    mail::ItemPtr m_inner;
    // The one property name that makes check throw.
    QString m_property;
    // Message text of the MailStoreError thrown for that property.
    QString m_error;
};

// The panel text of an active line: ActivePrefix followed by the title.
QString activeLine(const QString& title)
{
    return ActivePrefix + title;
}

// The panel text of a line that selection passes over.
QString inactiveLine(const QString& title)
{
    return InactivePrefix + title;
}

// A local time on the given day of March of the fixture's year; at(7, 23, 59) is one minute before
// midnight on the 7th. Being local, it moves with the zone that LocalZone sets.
QDateTime at(int day, int hour, int minute = 0)
{
    return QDateTime(QDate(2026, 3, day), QTime(hour, minute));
}

class RuleMatchingTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // ASSERT in SetUp ends the test before any database or store is built on a missing
        // temporary folder.
        ASSERT_TRUE(appFolder.isValid());
        ASSERT_TRUE(mail.isValid());
        // The database lives in the temporary app folder and the store reads the maildir that the
        // fixture writes.
        database = std::make_unique<RuleDatabase>(AppFolder(appFolder.path()));
        store = std::make_unique<MaildirStore>(mail.root());
    }

    // Writes the message into a folder of its own and reads it back through the store.
    mail::ItemPtr message(const MessageFields& fields = {})
    {
        // Messages built from fields and messages given as raw bytes both go through added, so
        // both get their own folder.
        return added([&](const QString& folder) { mail.addMessage(folder, fields); });
    }
    mail::ItemPtr message(const QByteArray& bytes)
    {
        return added([&](const QString& folder) { mail.addRawMessage(folder, bytes); });
    }
    // Each call bumps m_folders, so messages land in Test/M1, Test/M2 and so on, one per folder,
    // and ItemAt(1) is the only item there. A fresh namespace is opened after the write so it sees
    // the new folder, and is kept in m_namespaces for the fixture's life.
    mail::ItemPtr added(const std::function<void(const QString& folder)>& add)
    {
        const QString name = QStringLiteral("M%1").arg(++m_folders);
        add(QStringLiteral("Test/") + name);
        mail::NamespacePtr ns = store->createNamespace();
        m_namespaces.append(ns);
        mail::ItemPtr item = ns->FolderByName(QStringLiteral("Test"))->FolderByName(name)->ItemAt(1);
        // EXPECT rather than ASSERT because the helper returns a value; a missing item comes back
        // null and the test fails where it is used.
        EXPECT_TRUE(item);
        return item;
    }

    // The rule as the database gives it back.
    FilingRule stored(ListKind kind, const FilingRule& rule)
    {
        // The rule is saved with a fresh sequence number and read back by its id; if the row
        // cannot be read, the failure is recorded and the unsaved rule is returned so the test can
        // go on.
        const qint32 id = test::addRule(*database, kind, rule, m_sequence++);
        std::optional<FilingRule> row = database->ruleById(id);
        EXPECT_TRUE(row.has_value());
        return row.value_or(rule);
    }

    // Saves without reading back and hands out the id, for tests that place the rule on a panel
    // line.
    qint32 save(ListKind kind, const FilingRule& rule)
    {
        return test::addRule(*database, kind, rule, m_sequence++);
    }

    // Matches the Inbox row read back from the database, at the mock clock's now.
    bool inboxMatches(const FilingRule& rule, mail::Item& item)
    {
        return InboxRuleMatches(stored(ListKind::Inbox, rule), item, clock.now());
    }

    QTemporaryDir appFolder;
    test::MaildirFixture mail;
    std::unique_ptr<RuleDatabase> database;
    std::unique_ptr<MaildirStore> store;
    test::MockClock clock; // 10 March 2026, noon

private:
    // Counts messages written, giving each its folder name.
    int m_folders = 0;
    // Increases by one with each rule saved through the fixture.
    int m_sequence = 0;
    QList<mail::NamespacePtr> m_namespaces;
};

// ---- text conditions ------------------------------------------------------------------------------

enum class Field { Address, CCBCC, Subject, Body };

// One text case. contains true is Contains mode and false is Starts With; nullopt leaves both
// modes Null. condition is the box (1 ticked, 0 clear, nullopt Null), and a nullopt value is a
// Null value.
struct TextCase
{
    const char* what;
    ListKind kind;
    Field field;
    std::optional<bool> contains;
    std::optional<int> condition;
    std::optional<QString> value;
    bool expected;
};

// Two To recipients, two CC entries and one BCC, so a test can tell a match on the whole CC line
// from one on its first entry, and a match on the recipient under test from one on another
// recipient.
MessageFields textMessage()
{
    MessageFields fields;
    fields.fromName = QStringLiteral("Alice Sender");
    fields.fromAddress = QStringLiteral("alice@example.com");
    fields.to = { QStringLiteral("Bob Receiver <bob@example.com>"),
        QStringLiteral("Carol Copy <carol@example.org>") };
    fields.cc
        = { QStringLiteral("Dave Cc <dave@example.net>"), QStringLiteral("Fay Later <fay@example.net>") };
    fields.bcc = { QStringLiteral("eve@example.net") };
    fields.subject = QStringLiteral("Quarterly Report 2026");
    fields.body = QStringLiteral("Numbers attached.\nRegards, Alice\n");
    return fields;
}

TEST_F(RuleMatchingTest, TextConditionsTestTheirCandidatesInEachMode)
{
    // Short names for the two modes, so each case row shows its mode at a glance.
    const bool C = true, S = false;
    const TextCase cases[] = {
        // From, Contains: address, entry name, "name [address]".
        { "from contains address", ListKind::Inbox, Field::Address, C, 1, QStringLiteral("alice@"), true },
        { "from contains name", ListKind::Inbox, Field::Address, C, 1, QStringLiteral("Sender"), true },
        { "from contains joined", ListKind::Inbox, Field::Address, C, 1, QStringLiteral("Sender [alice@ex"),
            true },
        { "from contains joined end", ListKind::Inbox, Field::Address, C, 1, QStringLiteral("example.com]"),
            true },
        { "from contains other case", ListKind::Inbox, Field::Address, C, 1, QStringLiteral("alice sender"),
            false },
        { "from contains stranger", ListKind::Inbox, Field::Address, C, 1, QStringLiteral("mallory"), false },
        // From, Starts With: address, sender name, "name [address]".
        { "from starts address", ListKind::Inbox, Field::Address, S, 1, QStringLiteral("alice@ex"), true },
        { "from starts name", ListKind::Inbox, Field::Address, S, 1, QStringLiteral("Alice S"), true },
        { "from starts joined", ListKind::Inbox, Field::Address, S, 1, QStringLiteral("Alice Sender [ali"),
            true },
        { "from starts mid-name", ListKind::Inbox, Field::Address, S, 1, QStringLiteral("Sender"), false },
        { "from starts not trimmed", ListKind::Inbox, Field::Address, S, 1, QStringLiteral(" Alice"), false },
        { "from starts longer than all", ListKind::Inbox, Field::Address, S, 1,
            QStringLiteral("Alice Sender [alice@example.com]!"), false },
        { "null contains is starts with", ListKind::Inbox, Field::Address, std::nullopt, 1,
            QStringLiteral("Sender"), false },
        // Out of force: box clear, value empty or Null.
        { "box clear", ListKind::Inbox, Field::Address, C, 0, QStringLiteral("mallory"), true },
        { "box ticked, value empty", ListKind::Inbox, Field::Address, C, 1, QString(), true },
        { "box ticked, value null", ListKind::Inbox, Field::Address, C, 1, std::nullopt, true },
        { "box null", ListKind::Inbox, Field::Address, C, std::nullopt, QStringLiteral("mallory"), true },
        // CC or BCC: the whole CC line, then the whole BCC line.
        { "cc contains", ListKind::Inbox, Field::CCBCC, C, 1, QStringLiteral("fay@example.net"), true },
        { "bcc contains", ListKind::Inbox, Field::CCBCC, C, 1, QStringLiteral("eve@"), true },
        { "cc starts", ListKind::Inbox, Field::CCBCC, S, 1, QStringLiteral("Dave"), true },
        { "bcc starts", ListKind::Inbox, Field::CCBCC, S, 1, QStringLiteral("eve@ex"), true },
        { "cc starts later name", ListKind::Inbox, Field::CCBCC, S, 1, QStringLiteral("Fay"), false },
        { "cc contains case", ListKind::Inbox, Field::CCBCC, C, 1, QStringLiteral("DAVE"), false },
        // Subject and body.
        { "subject contains", ListKind::Inbox, Field::Subject, C, 1, QStringLiteral("Report"), true },
        { "subject contains case", ListKind::Inbox, Field::Subject, C, 1, QStringLiteral("report"), false },
        { "subject contains not trimmed", ListKind::Inbox, Field::Subject, C, 1, QStringLiteral("2026 "),
            false },
        { "subject starts", ListKind::Inbox, Field::Subject, S, 1, QStringLiteral("Quarterly"), true },
        { "subject starts mid", ListKind::Inbox, Field::Subject, S, 1, QStringLiteral("Report"), false },
        { "body contains", ListKind::Inbox, Field::Body, C, 1, QStringLiteral("attached"), true },
        { "body starts", ListKind::Inbox, Field::Body, S, 1, QStringLiteral("Numbers"), true },
        { "body starts mid", ListKind::Inbox, Field::Body, S, 1, QStringLiteral("Regards"), false },
        { "sent items subject", ListKind::SentItems, Field::Subject, C, 1, QStringLiteral("Report"), true },
        // To, for the one recipient Bob: address, name, "name [address]" in both modes.
        { "to contains name", ListKind::SentItems, Field::Address, C, 1, QStringLiteral("Receiver"), true },
        { "to contains joined", ListKind::SentItems, Field::Address, C, 1, QStringLiteral("Receiver [bob"),
            true },
        { "to contains other recipient", ListKind::SentItems, Field::Address, C, 1, QStringLiteral("carol"),
            false },
        { "to contains sender", ListKind::SentItems, Field::Address, C, 1, QStringLiteral("alice"), false },
        { "to starts address", ListKind::SentItems, Field::Address, S, 1, QStringLiteral("bob@"), true },
        { "to starts name", ListKind::SentItems, Field::Address, S, 1, QStringLiteral("Bob R"), true },
        { "to starts joined", ListKind::SentItems, Field::Address, S, 1, QStringLiteral("Bob Receiver [bob@"),
            true },
        { "to starts mid", ListKind::SentItems, Field::Address, S, 1, QStringLiteral("Receiver"), false },
    };

    // One message serves all cases; only the rule changes from case to case.
    mail::ItemPtr item = message(textMessage());
    // For SentItems the To condition is tested against this one recipient alone, which is why the
    // other To recipient's name ("carol") and the sender's ("alice") do not match.
    const mail::Recipient bob { QStringLiteral("bob@example.com"), QStringLiteral("Bob Receiver") };
    for (const TextCase& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh rule for each case, so conditions set by an earlier case never carry over.
        FilingRule rule = test::makeRule(QString::fromLatin1(c.what), QStringLiteral("Test/Target"));
        // A reference into the rule, so the writes below set only the condition this case is
        // about.
        TextCondition& condition = c.field == Field::Address ? rule.Address
            : c.field == Field::CCBCC                        ? rule.CCBCC
            : c.field == Field::Subject                      ? rule.Subject
                                                             : rule.Body;
        condition.Condition = c.condition;
        condition.Contains = c.contains;
        // Starts With is always the opposite of Contains, and both are Null when the case leaves
        // contains out; the case "null contains is starts with" then fails on "Sender", which a
        // Contains test would have found.
        condition.StartsWith = c.contains.has_value() ? std::optional<bool>(!*c.contains) : std::nullopt;
        condition.Value = c.value;
        // Round-tripped through the database so that Null and empty values reach the matcher as a
        // stored row holds them.
        const FilingRule row = stored(c.kind, rule);
        // Inbox rules have no recipient; SentItems rules are given the recipient above.
        const bool matched = c.kind == ListKind::Inbox ? InboxRuleMatches(row, *item, clock.now())
                                                       : SentItemsRuleMatches(row, *item, bob, clock.now());
        EXPECT_EQ(matched, c.expected);
    }
}

TEST_F(RuleMatchingTest, EveryConditionInForceMustHold)
{
    mail::ItemPtr item = message(textMessage());
    FilingRule rule = test::makeRule(QStringLiteral("two"), QStringLiteral("Test/Target"));
    // The fields are box, Starts With, Contains, value: "Report" is not at the start of the
    // subject, so the true third field must be the Contains mode.
    rule.Subject = { 1, false, true, QStringLiteral("Report") };
    rule.Body = { 1, false, true, QStringLiteral("attached") };
    EXPECT_TRUE(inboxMatches(rule, *item));
    // The subject still matches, but the body now does not, and one failing condition fails the
    // whole rule.
    rule.Body.Value = QStringLiteral("invoice");
    EXPECT_FALSE(inboxMatches(rule, *item));
}

// ---- the date condition ---------------------------------------------------------------------------

struct DateCase
{
    // Names the case in the trace.
    const char* what;
    // Whether the days-ago option is chosen.
    bool withinDays;
    // The day count as the row holds it, as text; nullopt is a Null count.
    std::optional<QString> days;
    // Whether the received-before date is chosen.
    bool before;
    bool after;
    // The received time; the Date header is set a minute earlier.
    QDateTime message;
    bool expected;
};

TEST_F(RuleMatchingTest, DateConditionComparesCalendarDatesStrictly)
{
    // Now is the 10th at noon; the before and after dates are the 10th at 08:00.
    const DateCase cases[] = {
        { "2 days ago: the 7th late", true, QStringLiteral("2"), false, false, at(7, 23, 59), true },
        { "2 days ago: the 8th early", true, QStringLiteral("2"), false, false, at(8, 0, 1), false },
        { "2 days ago: today", true, QStringLiteral("2"), false, false, at(10, 9), false },
        { "blanks around the days", true, QStringLiteral(" 2 "), false, false, at(7, 12), true },
        { "2.5 rounds to 2", true, QStringLiteral("2.5"), false, false, at(7, 12), true },
        { "3.5 rounds to 4", true, QStringLiteral("3.5"), false, false, at(6, 12), false },
        { "days ago ignores before", true, QStringLiteral("2"), true, false, at(8, 12), false },
        { "not numeric", true, QStringLiteral("two"), true, false, at(1, 12), false },
        { "trailing junk", true, QStringLiteral("2d"), false, false, at(1, 12), false },
        { "beyond 16 bits", true, QStringLiteral("40000"), false, false, at(1, 12), false },
        { "zero falls through to before", true, QStringLiteral("0"), true, false, at(9, 23, 59), true },
        { "zero falls through, nothing chosen", true, QStringLiteral("0"), false, false, at(10, 11), true },
        { "empty days falls through to after", true, QStringLiteral(""), false, true, at(11, 0, 1), true },
        { "null days falls through to after", true, std::nullopt, false, true, at(10, 23), false },
        { "days option off", false, QStringLiteral("2"), true, false, at(9, 12), true },
        { "before: the 9th late", false, QStringLiteral("2"), true, false, at(9, 23, 59), true },
        { "before: the date itself", false, QStringLiteral("2"), true, false, at(10, 0, 1), false },
        { "after: the 11th early", false, QStringLiteral("2"), false, true, at(11, 0, 1), true },
        { "after: the date itself", false, QStringLiteral("2"), false, true, at(10, 23, 59), false },
    };

    // With now on the 10th, "2" sets the bound on the 8th: a message of the 7th at 23:59 is older
    // and one of the 8th at 00:01 is not. "3.5" read as 4 moves the bound to the 6th, so a message
    // at noon on the 6th fails, where a count of 3 would have matched it. "two" fails even with
    // before chosen, though a message of the 1st is before the 10th, while "0", empty and Null
    // counts fall through to the before or after dates.
    for (const DateCase& c : cases) {
        SCOPED_TRACE(c.what);
        MessageFields fields;
        // The Inbox test reads the received time, so the Date header is kept a minute apart and
        // cannot be confused with it.
        fields.received = c.message;
        fields.date = c.message.addSecs(-60);
        mail::ItemPtr item = message(fields);
        FilingRule rule = test::makeRule(QString::fromLatin1(c.what), QStringLiteral("Test/Target"));
        // Both stored dates are the 10th at 08:00, so only their calendar day counts: the 9th is
        // before it, the 11th is after it, and any time on the 10th is neither.
        rule.Date = { 1, c.withinDays, c.days, c.before, at(10, 8), c.after, at(10, 8) };
        // Tested as the row holds it; the rule dialog would already have rounded the days.
        EXPECT_EQ(InboxRuleMatches(rule, *item, clock.now()), c.expected);
    }
}

TEST_F(RuleMatchingTest, TheDayCountIsNumericByOneMeasureForTheMatchingTheFormatAndTheMoveCommand)
{
    // A day count read from a row, the same text through the rule dialog's "###0" format, and the
    // same text in the move command's times box: a number to all three or to none. Now is the
    // 10th of March; the message came on the 27th of February, 11 days before.
    MessageFields fields;
    // Ten days before the 10th of March is the 28th of February, so a count of 10 matches a
    // message of the 27th; a count of 11 would set the bound on the 27th itself and not match.
    fields.received = QDateTime(QDate(2026, 2, 27), QTime(12, 0));
    fields.date = fields.received.addSecs(-60);
    mail::ItemPtr item = message(fields);
    // The row is tested as given, not stored, so the text reaches the matcher exactly as written.
    auto matches = [&](const QString& days) {
        FilingRule rule = test::makeRule(QStringLiteral("days"), QStringLiteral("Test/Target"));
        rule.Date = { 1, true, days, false, at(10, 8), false, at(10, 8) };
        return InboxRuleMatches(rule, *item, clock.now());
    };
    const struct
    {
        QString text;
        // The whole number the text stands for, or nullopt when it is no number at all.
        std::optional<int> number;
    } cases[] = {
        { QStringLiteral("1e1"), 10 },
        { QStringLiteral("1E+1"), 10 },
        { QStringLiteral("\t10 "), 10 },
        { QStringLiteral("10."), 10 },
        { QStringLiteral("1e"), std::nullopt },
        { QStringLiteral("1,0"), std::nullopt },
        { QString(QChar(0x00A0)) + QStringLiteral("10"), std::nullopt },
        { QStringLiteral("10") + QChar(0x3000), std::nullopt },
        { QString::fromUtf8("\xd9\xa1\xd9\xa0"), std::nullopt },
        { QStringLiteral("0x0A"), std::nullopt },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        // A numeric text is formatted to the plain whole number, gives the same number of moves,
        // and matches exactly as that number does.
        if (c.number) {
            const QString whole = QString::number(*c.number);
            EXPECT_EQ(formatDayCount(c.text), whole);
            EXPECT_EQ(moveTimes(c.text), c.number);
            EXPECT_TRUE(matches(c.text)); // as ten days
            // Both calls read the same message and clock, so the two results can only differ in
            // how the text is read.
            EXPECT_EQ(matches(c.text), matches(whole));
        } else {
            // A text that is no number is given back by the format unchanged, gives no number of
            // moves, and fails the days condition outright.
            EXPECT_EQ(formatDayCount(c.text), c.text);
            EXPECT_EQ(moveTimes(c.text), std::nullopt);
            EXPECT_FALSE(matches(c.text)); // a day count that is no number fails the condition
        }
    }
}

// Sets the local time zone for the life of the object.
class LocalZone
{
public:
    // Records whether TZ was set, and its value, before replacing it; tzset makes the C library
    // read the new zone at once.
    explicit LocalZone(const char* zone)
        : m_had(qEnvironmentVariableIsSet("TZ"))
        , m_old(qgetenv("TZ"))
    {
        qputenv("TZ", zone);
        tzset();
    }
    // Restores the old value or removes the variable, so a TZ that was set to an empty value is
    // told apart from no TZ at all.
    ~LocalZone()
    {
        if (m_had)
            qputenv("TZ", m_old);
        else
            qunsetenv("TZ");
        tzset();
    }

private:
    // Whether TZ existed before this object replaced it.
    bool m_had;
    // The TZ value to put back; used only when m_had is true.
    QByteArray m_old;
};

TEST_F(RuleMatchingTest, DaysAgoCountsCalendarDaysOfTheLocalDateWhateverZoneTheClockGives)
{
    // New York moves its clocks forward on 8 March 2026. The clock gives 04:30 UTC on the 10th,
    // which is 00:30 local time on the 10th; two days before is the 8th, so a message of the 7th
    // is older and one of the 8th is not.
    const LocalZone zone("America/New_York");
    // Passed straight to the matcher in place of the fixture's clock; the spring change on the 8th
    // makes a day there 23 hours long, which a count of hours would trip over.
    const QDateTime now(QDate(2026, 3, 10), QTime(4, 30), Qt::UTC);
    // Guards the premise: if the zone data differed and the local date were not the 10th, the
    // cases below would prove nothing.
    ASSERT_EQ(now.toLocalTime().date(), QDate(2026, 3, 10));
    FilingRule rule = test::makeRule(QStringLiteral("days"), QStringLiteral("Test/Target"));
    rule.Date = { 1, true, QStringLiteral("2"), false, at(10, 8), false, at(10, 8) };

    const struct
    {
        int day;
        bool expected;
    } cases[] = { { 7, true }, { 8, false } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.day);
        MessageFields fields;
        // at gives local time, so these messages are at noon New York time on their days.
        fields.received = at(c.day, 12);
        fields.date = fields.received.addSecs(-60);
        mail::ItemPtr item = message(fields);
        EXPECT_EQ(InboxRuleMatches(rule, *item, now), c.expected);
    }
}

TEST_F(RuleMatchingTest, BeforeAndAfterDatesWhoseTimeTheLocalClockSkipsStillNameTheirDay)
{
    // The date picker stores the time of day it showed. At a change to summer time that time may
    // not exist on the local clock: Berlin skips 02:00 to 03:00 on 29 March 2026, Santiago skips
    // midnight to 01:00 on 6 September 2026. The falling-back hour of October comes twice.
    const struct
    {
        const char* zone;
        const char* stored;
        QDate day;
    } cases[] = {
        { "Europe/Berlin", "2026-03-29 02:30:00", QDate(2026, 3, 29) },
        { "America/Santiago", "2026-09-06 00:00:00", QDate(2026, 9, 6) },
        { "Europe/Berlin", "2026-10-25 02:30:00", QDate(2026, 10, 25) },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.zone) + " " + c.stored);
        // Scoped to one iteration of the loop, so each case runs in its own zone and the old zone
        // is back afterwards.
        const LocalZone zone(c.zone);
        for (const bool before : { true, false }) {
            FilingRule rule = test::makeRule(QStringLiteral("date"), QStringLiteral("Test/Target"));
            // The at(1, 8) dates are placeholders; the row's date column is overwritten below with
            // the time the case stores.
            rule.Date = { 1, false, QStringLiteral("2"), before, at(1, 8), !before, at(1, 8) };
            const qint32 id = save(ListKind::Inbox, rule);
            // A second connection writes the column text directly, so the row holds the local time
            // string as the case gives it.
            test::RawDatabase raw(database->path());
            const QString column = before ? QStringLiteral("ReceivedBeforeDateValue")
                                          : QStringLiteral("ReceivedAfterDateValue");
            raw.exec(QStringLiteral("UPDATE FilingRules SET %1 = '%2' WHERE FilingRuleID = %3")
                         .arg(column, QString::fromLatin1(c.stored))
                         .arg(id));
            // Read back through the database, which must turn the raw text into a date on the
            // case's day.
            const std::optional<FilingRule> row = database->ruleById(id);
            ASSERT_TRUE(row.has_value());

            // Messages of the day before, the day itself and the day after, at noon local time.
            for (const int offset : { -1, 0, 1 }) {
                SCOPED_TRACE((before ? "before, day " : "after, day ") + std::to_string(offset));
                MessageFields fields;
                fields.received = QDateTime(c.day.addDays(offset), QTime(12, 0));
                fields.date = fields.received.addSecs(-60);
                mail::ItemPtr item = message(fields);
                // Before holds only for the day before and after only for the day after; the named
                // day itself matches neither.
                const bool expected = before ? offset < 0 : offset > 0;
                EXPECT_EQ(InboxRuleMatches(*row, *item, clock.now()), expected);
            }
        }
    }
}

TEST_F(RuleMatchingTest, InboxTestsTheReceivedTimeAndSentItemsTheSentTime)
{
    MessageFields fields;
    // Two days before the 10th is the 8th: the sent time on the 6th is older than that, the
    // received time on the 9th is not.
    fields.date = at(6, 12); // sent long enough ago
    fields.received = at(9, 12); // arrived recently
    mail::ItemPtr item = message(fields);
    FilingRule rule = test::makeRule(QStringLiteral("old"), QStringLiteral("Test/Target"));
    rule.Date = { 1, true, QStringLiteral("2"), false, at(10, 8), false, at(10, 8) };
    const mail::Recipient bob { QStringLiteral("bob@example.com"), QStringLiteral("Bob Receiver") };

    EXPECT_FALSE(inboxMatches(rule, *item));
    // The same rule, stored in the other list, matches because SentItems reads the sent time.
    EXPECT_TRUE(SentItemsRuleMatches(stored(ListKind::SentItems, rule), *item, bob, clock.now()));
}

TEST_F(RuleMatchingTest, AnItemWithoutATimeCountsAsNowInTheDaysTestOnly)
{
    mail::ItemPtr real = message();
    // The received time throws with the store's not-supported text, so the item has no received
    // time.
    FailingItem item(real, QStringLiteral("ReceivedTime"), mail::NotSupportedText);
    // A rule with before false chooses the days test with the given count; one with before true
    // chooses only a before date of the 20th.
    auto rule = [](std::optional<QString> days, bool before) {
        FilingRule r = test::makeRule(QStringLiteral("date"), QStringLiteral("Test/Target"));
        r.Date = { 1, !before, std::move(days), before, at(20, 8), false, at(20, 8) };
        return r;
    };
    EXPECT_FALSE(inboxMatches(rule(QStringLiteral("2"), false), item)); // now is not 2 days ago
    // A count of -1 sets the bound on the 11th, and now, the 10th, is older than that.
    EXPECT_TRUE(inboxMatches(rule(QStringLiteral("-1"), false), item)); // today is before tomorrow
    EXPECT_FALSE(inboxMatches(rule(std::nullopt, true), item)); // before: no time, no match

    // A sent message without a Date header has no sent time.
    MessageFields undated;
    // An invalid date writes no Date header, so the sent message has no sent time; its received
    // time on the 1st plays no part.
    undated.date = QDateTime();
    undated.received = at(1, 12);
    mail::ItemPtr sent = message(undated);
    const mail::Recipient bob { QStringLiteral("bob@example.com"), QStringLiteral("Bob Receiver") };
    EXPECT_FALSE(SentItemsRuleMatches(rule(QStringLiteral("2"), false), *sent, bob, clock.now()));
    EXPECT_TRUE(SentItemsRuleMatches(rule(QStringLiteral("-1"), false), *sent, bob, clock.now()));
    EXPECT_FALSE(SentItemsRuleMatches(rule(std::nullopt, true), *sent, bob, clock.now()));
}

// ---- flag, importance, attachments ----------------------------------------------------------------

struct CodeCase
{
    const char* what;
    // 0 no flag, 1 marked, 2 complete, as the case names read; nullopt when the case is not about
    // the flag or has a Null index.
    std::optional<int> flagIndex;
    // 0 normal, 1 low, 2 high, as the case names read.
    std::optional<int> importanceIndex;
    // 0 one to five, 1 six or more.
    std::optional<int> attachmentsIndex;
    // Maildir flags of the message file: F is flagged and S is seen.
    QString flags;
    // Keywords written with the message; "$Completed" makes its flag complete.
    QStringList keywords;
    QByteArray importance;
    int attachments;
    bool expected;
};

TEST_F(RuleMatchingTest, FlagImportanceAndAttachmentCodes)
{
    // Shortens the rows: none marks a condition the case does not set.
    const auto none = std::nullopt;
    const CodeCase cases[] = {
        { "no flag, none", 0, none, none, QStringLiteral("S"), {}, {}, 0, true },
        { "no flag, marked", 0, none, none, QStringLiteral("FS"), {}, {}, 0, false },
        { "flag marked, marked", 1, none, none, QStringLiteral("FS"), {}, {}, 0, true },
        { "flag marked, complete", 1, none, none, QStringLiteral("S"), { QStringLiteral("$Completed") }, {},
            0, false },
        { "flag complete, complete", 2, none, none, QStringLiteral("S"), { QStringLiteral("$Completed") }, {},
            0, true },
        { "flag complete, marked", 2, none, none, QStringLiteral("FS"), {}, {}, 0, false },
        { "flag index outside", 3, none, none, QStringLiteral("FS"), {}, {}, 0, true },
        { "flag index null", std::optional<int>(), none, none, QStringLiteral("FS"), {}, {}, 0, true },
        { "normal, none given", none, 0, none, QStringLiteral("S"), {}, {}, 0, true },
        { "normal, high", none, 0, none, QStringLiteral("S"), {}, "high", 0, false },
        { "low, low", none, 1, none, QStringLiteral("S"), {}, "low", 0, true },
        { "low, normal", none, 1, none, QStringLiteral("S"), {}, {}, 0, false },
        { "high, high", none, 2, none, QStringLiteral("S"), {}, "high", 0, true },
        { "importance index outside", none, -1, none, QStringLiteral("S"), {}, "high", 0, true },
        { "1 to 5, none", none, none, 0, QStringLiteral("S"), {}, {}, 0, true },
        { "1 to 5, five", none, none, 0, QStringLiteral("S"), {}, {}, 5, true },
        { "1 to 5, six", none, none, 0, QStringLiteral("S"), {}, {}, 6, false },
        { "6 or more, six", none, none, 1, QStringLiteral("S"), {}, {}, 6, true },
        { "6 or more, five", none, none, 1, QStringLiteral("S"), {}, {}, 5, false },
        { "attachments index outside", none, none, 2, QStringLiteral("S"), {}, {}, 6, true },
    };

    for (const CodeCase& c : cases) {
        SCOPED_TRACE(c.what);
        MessageFields fields;
        fields.flags = c.flags;
        fields.keywords = c.keywords;
        // No Importance header is written unless the case gives one, and the "normal, none given"
        // case shows a message without one counts as normal.
        if (!c.importance.isEmpty())
            fields.headers = { { "Importance", c.importance } };
        fields.attachments = c.attachments;
        mail::ItemPtr item = message(fields);

        FilingRule rule = test::makeRule(QString::fromLatin1(c.what), QStringLiteral("Test/Target"));
        // Which condition the row is about: the one whose index it sets. A Null index row sets
        // the flag condition alone.
        const bool flagRow = c.flagIndex.has_value() || (!c.importanceIndex && !c.attachmentsIndex);
        // Conditions the case is not about are left with status false and index 0, so only the
        // chosen condition is tested.
        rule.FlagStatus = flagRow;
        rule.FlagValueIndex = c.flagIndex;
        rule.ImportanceStatus = c.importanceIndex.has_value();
        rule.ImportanceValueIndex = c.importanceIndex.value_or(0);
        rule.AttachmentsStatus = c.attachmentsIndex.has_value();
        rule.AttachmentsValueIndex = c.attachmentsIndex.value_or(0);
        EXPECT_EQ(inboxMatches(rule, *item), c.expected);
    }
}

// A message of more parts than the store parses holds at least the attachments counted: six of
// them tell "six or more"; "five or fewer" cannot be told of it and does not hold.
TEST_F(RuleMatchingTest, AttachmentsOfAMessagePastThePartBound)
{
    const QByteArray head = "From: a@example.com\nSubject: parts\nMIME-Version: 1.0\n"
                            "Content-Type: multipart/mixed; boundary=b\n\n"
                            "--b\nContent-Type: text/plain\n\nthe body\n";
    const QByteArray attachment = "--b\nContent-Type: application/octet-stream\n"
                                  "Content-Disposition: attachment; filename=a.bin\n\nx\n";
    const QByteArray inlineText = "--b\nContent-Type: text/plain\n\nmore text\n";
    // The number of parts the store parses, used to build messages on both sides of it.
    const int bound = mail::detail::MessagePartLimit;
    struct Case
    {
        const char* what;
        QByteArray message;
        int attachmentsIndex; // 0: five or fewer, 1: six or more
        bool expected;
    };
    const Case cases[] = {
        { "many attachments, six or more", head + attachment.repeated(qsizetype(3) * bound), 1, true },
        { "many attachments, five or fewer", head + attachment.repeated(qsizetype(3) * bound), 0, false },
        { "three attachments past the bound, five or fewer",
            head + inlineText.repeated(bound) + attachment.repeated(3), 0, false },
        { "three attachments past the bound, six or more",
            head + inlineText.repeated(bound) + attachment.repeated(3), 1, false },
        { "three attachments within the bound, five or fewer",
            head + inlineText.repeated(10) + attachment.repeated(3), 0, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        mail::ItemPtr item = message(c.message);
        FilingRule rule = test::makeRule(QString::fromLatin1(c.what), QStringLiteral("Test/Target"));
        // Only the attachments condition is set; every other condition is left as the test rule
        // makes it.
        rule.AttachmentsStatus = true;
        rule.AttachmentsValueIndex = c.attachmentsIndex;
        EXPECT_EQ(inboxMatches(rule, *item), c.expected);
    }
}

TEST_F(RuleMatchingTest, StatusesOutOfForceHoldWhateverTheMessage)
{
    MessageFields fields;
    // Flagged, with high importance and seven attachments, so each of the indexes set below would
    // fail if its condition were tested.
    fields.flags = QStringLiteral("FS");
    fields.headers = { { "Importance", "high" } };
    fields.attachments = 7;
    mail::ItemPtr item = message(fields);
    FilingRule rule = test::makeRule(QStringLiteral("off"), QStringLiteral("Test/Target"));
    rule.FlagStatus = std::nullopt; // Null counts as False
    rule.FlagValueIndex = 0;
    rule.ImportanceStatus = false;
    rule.ImportanceValueIndex = 1;
    rule.AttachmentsStatus = false;
    rule.AttachmentsValueIndex = 0;
    // Each status is off, so the rule holds even though every value index disagrees with the
    // message.
    EXPECT_TRUE(InboxRuleMatches(rule, *item, clock.now()));
}

// ---- the read filter --------------------------------------------------------------------------------

TEST_F(RuleMatchingTest, ReadFilter)
{
    MessageFields read;
    // Marked seen.
    read.flags = QStringLiteral("S");
    MessageFields unread;
    // Placed in the new folder, which reads as unread.
    unread.inNew = true;
    mail::ItemPtr readItem = message(read);
    mail::ItemPtr unreadItem = message(unread);

    struct Case
    {
        bool fileRead, fileUnread, readPasses, unreadPasses;
    };
    // Each message passes when the box for its own read state is set, whatever the other box says;
    // with both boxes clear no message passes.
    const Case cases[] = {
        { true, false, true, false }, // the settings' defaults: unread messages stay
        { false, true, false, true },
        { true, true, true, true },
        { false, false, false, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.fileRead << c.fileUnread);
        EXPECT_EQ(PassesReadFilter(*readItem, c.fileRead, c.fileUnread), c.readPasses);
        EXPECT_EQ(PassesReadFilter(*unreadItem, c.fileRead, c.fileUnread), c.unreadPasses);
    }
}

// ---- the lines of a list ------------------------------------------------------------------------------

FilingRule subjectRule(const QString& title, const QString& subject)
{
    // The target folder is Test/ followed by the title, so a test can read back which rule was
    // chosen from its folder.
    return test::subjectRule(title, QStringLiteral("Test/") + title, subject);
}

FilingRule toRule(const QString& title, const QString& value)
{
    FilingRule rule = test::makeRule(title, QStringLiteral("Test/") + title);
    // A ticked Address condition in Contains mode, by the same field order as the subject rule
    // above.
    rule.Address = { 1, false, true, value };
    return rule;
}

TEST_F(RuleMatchingTest, InboxLinesFromTheTopPassingOverInactiveLinesAndMissingRows)
{
    MessageFields fields;
    fields.subject = QStringLiteral("Invoice 42");
    mail::ItemPtr item = message(fields);

    MemoryRulePanel panel;
    // An inactive line whose rule would match; it is passed over without a trial.
    panel.addLine(inactiveLine(QStringLiteral("off")),
        save(ListKind::Inbox, subjectRule(QStringLiteral("off"), QStringLiteral("Invoice"))));
    // A line with no rule behind it, id 0.
    panel.addLine(QStringLiteral("Inbox Messages Filed line"), 0);
    // An active line whose id has no row; it is passed over rather than ending the walk.
    panel.addLine(activeLine(QStringLiteral("gone")), 99999);
    panel.addLine(activeLine(QStringLiteral("miss")),
        save(ListKind::Inbox, subjectRule(QStringLiteral("miss"), QStringLiteral("Receipt"))));
    panel.addLine(activeLine(QStringLiteral("hit")),
        save(ListKind::Inbox, subjectRule(QStringLiteral("hit"), QStringLiteral("Invoice"))));
    // A rule with no condition set, which would take any message, but is never reached once "hit"
    // has matched.
    panel.addLine(activeLine(QStringLiteral("later")),
        save(ListKind::Inbox, test::makeRule(QStringLiteral("later"), QStringLiteral("Test/later"))));

    // The rows the selection reads are taken through this source, opened once for the run.
    std::unique_ptr<RuleSource> source = database->openForRun();
    int misses = 0;
    // Called after each rule that is tried and misses; returning true goes on to the next line.
    const RuleChoice choice = SelectInboxRule(panel, *source, *item, clock.now(), [&] {
        ++misses;
        return true;
    });
    ASSERT_TRUE(choice.rule.has_value());
    EXPECT_EQ(choice.rule->FilingRuleTitle, QStringLiteral("hit"));
    EXPECT_EQ(choice.rule->FilingRuleFilingFolder, QStringLiteral("Test/hit"));
    EXPECT_FALSE(choice.stopped);
    // The inactive line, the line with no rule and the line without a row count as no miss.
    EXPECT_EQ(misses, 1); // only "miss" was tried and did not take it
}

TEST_F(RuleMatchingTest, ARuleEditedBetweenTwoMessagesIsTriedInItsNewFormFromTheNextMessage)
{
    MessageFields fields;
    fields.subject = QStringLiteral("Invoice 42");
    mail::ItemPtr item = message(fields);
    FilingRule rule = subjectRule(QStringLiteral("edited"), QStringLiteral("Receipt"));
    rule.FilingRuleID = save(ListKind::Inbox, rule);
    MemoryRulePanel panel;
    panel.addLine(activeLine(QStringLiteral("edited")), rule.FilingRuleID);

    // Edited by this process between two messages.
    std::unique_ptr<RuleSource> source = database->openForRun();
    // The same source is used before and after the edit, so a change saved between two messages is
    // seen by the next selection.
    EXPECT_FALSE(SelectInboxRule(panel, *source, *item, clock.now(), {}).rule.has_value());
    rule.Subject.Value = QStringLiteral("Invoice");
    database->saveRule(ListKind::Inbox, rule, 0);
    EXPECT_TRUE(SelectInboxRule(panel, *source, *item, clock.now(), {}).rule.has_value());

    // Edited by another program while a message is in the middle of its trials: the message is
    // tried against the rows as they stood when it began, the next message against the new rows.
    const qint32 second
        = save(ListKind::Inbox, subjectRule(QStringLiteral("second"), QStringLiteral("Nope")));
    panel.addLine(activeLine(QStringLiteral("second")), second);
    test::RawDatabase other(database->path());
    // Changes the first rule back to "Receipt" through another connection, so the selection below
    // misses it.
    other.exec(QStringLiteral("UPDATE FilingRules SET SubjectValue = 'Receipt' WHERE FilingRuleID = %1")
                   .arg(rule.FilingRuleID));
    int misses = 0;
    // After the first miss the other connection sets every rule's subject to "Invoice", yet the
    // second rule is still tried as "Nope" and misses, giving two misses and no rule; the next
    // selection reads the new rows and the first rule matches.
    const RuleChoice during = SelectInboxRule(panel, *source, *item, clock.now(), [&] {
        if (++misses == 1)
            other.exec("UPDATE FilingRules SET SubjectValue = 'Invoice'");
        return true;
    });
    EXPECT_FALSE(during.rule.has_value());
    EXPECT_EQ(misses, 2);
    const RuleChoice next = SelectInboxRule(panel, *source, *item, clock.now(), {});
    ASSERT_TRUE(next.rule.has_value());
    EXPECT_EQ(next.rule->FilingRuleTitle, QStringLiteral("edited"));
}

TEST_F(RuleMatchingTest, AfterMissReturningFalseStopsAtOnce)
{
    mail::ItemPtr item = message();
    MemoryRulePanel panel;
    panel.addLine(activeLine(QStringLiteral("miss")),
        save(ListKind::Inbox, subjectRule(QStringLiteral("miss"), QStringLiteral("Nope"))));
    // A wildcard after the miss, so a walk that went on would choose it.
    panel.addLine(activeLine(QStringLiteral("wild")),
        save(ListKind::Inbox, test::makeRule(QStringLiteral("wild"), QStringLiteral("Test/wild"))));
    std::unique_ptr<RuleSource> source = database->openForRun();

    int calls = 0;
    // Returning false after the first miss ends the walk at once: stopped is set, no rule is
    // chosen and the wildcard is never tried.
    const RuleChoice inbox = SelectInboxRule(panel, *source, *item, clock.now(), [&] {
        ++calls;
        return false;
    });
    EXPECT_TRUE(inbox.stopped);
    EXPECT_FALSE(inbox.rule.has_value());
    EXPECT_EQ(calls, 1);

    MemoryRulePanel sent;
    sent.addLine(activeLine(QStringLiteral("miss")),
        save(ListKind::SentItems, toRule(QStringLiteral("miss"), QStringLiteral("nobody"))));
    sent.addLine(activeLine(QStringLiteral("wild")),
        save(ListKind::SentItems, test::makeRule(QStringLiteral("wild"), QStringLiteral("Test/wild"))));
    calls = 0;
    // The same holds for SentItems, where the miss is counted for a recipient.
    const RuleChoice sentChoice = SelectSentItemsRule(sent, *source, *item, clock.now(), [&] {
        ++calls;
        return false;
    });
    EXPECT_TRUE(sentChoice.stopped);
    EXPECT_FALSE(sentChoice.rule.has_value());
    EXPECT_EQ(calls, 1);
}

TEST_F(RuleMatchingTest, SentItemsTriesEachRecipientAgainstTheWholeList)
{
    MemoryRulePanel panel;
    // Each rule tests the recipient's name and address with Contains, so "Bob" and "Anna" each
    // match one recipient.
    panel.addLine(activeLine(QStringLiteral("R1")),
        save(ListKind::SentItems, toRule(QStringLiteral("R1"), QStringLiteral("Bob"))));
    panel.addLine(activeLine(QStringLiteral("R2")),
        save(ListKind::SentItems, toRule(QStringLiteral("R2"), QStringLiteral("Anna"))));
    std::unique_ptr<RuleSource> source = database->openForRun();

    MessageFields both;
    both.to
        = { QStringLiteral("Anna First <anna@example.com>"), QStringLiteral("Bob Second <bob@example.com>") };
    mail::ItemPtr toAnnaThenBob = message(both);
    int misses = 0;
    // The first recipient is tried against the whole list before the second: R1 misses for Anna,
    // R2 matches, and Bob is never tried.
    RuleChoice choice = SelectSentItemsRule(panel, *source, *toAnnaThenBob, clock.now(), [&] {
        ++misses;
        return true;
    });
    ASSERT_TRUE(choice.rule.has_value());
    EXPECT_EQ(choice.rule->FilingRuleTitle, QStringLiteral("R2"));
    EXPECT_EQ(misses, 1); // R1 for Anna

    MessageFields copy; // the copy recipient takes part as well
    copy.to = { QStringLiteral("Carl <carl@example.com>") };
    copy.cc = { QStringLiteral("Bob Second <bob@example.com>") };
    // The To recipient is tried first and misses both rules; the CC recipient then matches R1.
    choice = SelectSentItemsRule(panel, *source, *message(copy), clock.now(), {});
    ASSERT_TRUE(choice.rule.has_value());
    EXPECT_EQ(choice.rule->FilingRuleTitle, QStringLiteral("R1"));
}

TEST_F(RuleMatchingTest, NoRecipientsNoRuleEvenAWildcard)
{
    MemoryRulePanel panel;
    const qint32 wild
        = save(ListKind::SentItems, test::makeRule(QStringLiteral("wild"), QStringLiteral("Test/wild")));
    panel.addLine(activeLine(QStringLiteral("wild")), wild);
    std::unique_ptr<RuleSource> source = database->openForRun();

    MessageFields fields;
    // The fixture's default To line is cleared, so the message has no recipient at all.
    fields.to.clear();
    mail::ItemPtr item = message(fields);
    ASSERT_TRUE(item->Recipients().isEmpty());
    int misses = 0;
    // With no recipient the wildcard is never tried, so the callback is not called and the walk
    // does not count as stopped.
    const RuleChoice choice = SelectSentItemsRule(panel, *source, *item, clock.now(), [&] {
        ++misses;
        return true;
    });
    EXPECT_FALSE(choice.rule.has_value());
    EXPECT_FALSE(choice.stopped);
    EXPECT_EQ(misses, 0);

    MemoryRulePanel inbox; // the same message, offered to an Inbox wildcard, is taken
    inbox.addLine(activeLine(QStringLiteral("wild")),
        save(ListKind::Inbox, test::makeRule(QStringLiteral("wild"), QStringLiteral("Test/wild"))));
    // The same message through the Inbox list is taken by a wildcard there, which needs no
    // recipient.
    EXPECT_TRUE(SelectInboxRule(inbox, *source, *item, clock.now(), {}).rule.has_value());
}

TEST_F(RuleMatchingTest, APropertyThatCannotBeReadFailsOnlyTheConditionsReadingIt)
{
    MessageFields fields;
    fields.subject = QStringLiteral("Invoice 42");
    mail::ItemPtr real = message(fields);
    // Reading Body throws, as when the store cannot read the message file.
    FailingItem item(real, QStringLiteral("Body"));

    MemoryRulePanel panel;
    // The rule is built and saved in place so that its id can be given to the line.
    panel.addLine(activeLine(QStringLiteral("body")), [&] {
        FilingRule rule = test::makeRule(QStringLiteral("body"), QStringLiteral("Test/body"));
        rule.Body = { 1, false, true, QStringLiteral("Hello") };
        return save(ListKind::Inbox, rule);
    }());
    panel.addLine(activeLine(QStringLiteral("subject")),
        save(ListKind::Inbox, subjectRule(QStringLiteral("subject"), QStringLiteral("Invoice"))));
    std::unique_ptr<RuleSource> source = database->openForRun();

    // The body rule fails because its body cannot be read; the walk goes on, and the subject rule,
    // which never reads Body, is chosen.
    const RuleChoice choice = SelectInboxRule(panel, *source, item, clock.now(), {});
    ASSERT_TRUE(choice.rule.has_value());
    EXPECT_EQ(choice.rule->FilingRuleTitle, QStringLiteral("subject"));

    // Recipients that cannot be read: as a message without recipients.
    FailingItem noRecipients(real, QStringLiteral("Recipients"));
    MemoryRulePanel sent;
    sent.addLine(activeLine(QStringLiteral("wild")),
        save(ListKind::SentItems, test::makeRule(QStringLiteral("wild"), QStringLiteral("Test/wild"))));
    EXPECT_FALSE(SelectSentItemsRule(sent, *source, noRecipients, clock.now(), {}).rule.has_value());
}

} // namespace
