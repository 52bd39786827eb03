#include "filing/RuleMatching.h"

#include "app/NumericText.h"
#include "rules/RuleLines.h"

#include <QStringView>
#include <QVarLengthArray>

namespace kx {

namespace {

using mail::Item;
using mail::MailStoreError;

// One property of the message, read at most once while a message is tried against a list: a
// rule's row is read anew for every trial, the message does not change under it. A failed read
// is remembered as such and fails again.
template <typename T> struct Slot
{
    enum State : unsigned char { Unread, Read, Failed };
    State state = Unread;
    T value {};
    QString error;
};

class MessageView
{
public:
    explicit MessageView(Item& item)
        : m_item(item)
    {
    }

    // Each returns nullptr when the property cannot be read.
    const QString* subject() { return get(m_subject, &Item::Subject); }
    const QString* senderAddress() { return get(m_senderAddress, &Item::SenderEmailAddress); }
    const QString* senderEntryName() { return get(m_senderEntryName, &Item::SenderEntryName); }
    const QString* senderName() { return get(m_senderName, &Item::SenderName); }
    const QString* cc() { return get(m_cc, &Item::CC); }
    const QString* bcc() { return get(m_bcc, &Item::BCC); }
    const QString* body() { return get(m_body, &Item::Body); }
    const int* flagStatus() { return get(m_flag, &Item::FlagStatus); }
    const int* importance() { return get(m_importance, &Item::Importance); }
    const qint32* attachmentCount() { return get(m_attachments, &Item::AttachmentCount); }
    const bool* attachmentsAllCounted() { return get(m_allCounted, &Item::attachmentsAllCounted); }

    // The first read that failed because the message file could not be read (not one that found
    // the message gone).
    const std::optional<MailStoreError>& unreadable() const { return m_unreadable; }

    // The received (Inbox) or sent (Sent Items) time with its failure text, if any.
    const Slot<QDateTime>& time(ListKind kind)
    {
        if (kind == ListKind::Inbox) {
            get(m_received, &Item::ReceivedTime);
            return m_received;
        }
        get(m_sent, &Item::SentOn);
        return m_sent;
    }

private:
    template <typename T> const T* get(Slot<T>& slot, T (Item::*read)())
    {
        if (slot.state == Slot<T>::Unread) {
            try {
                slot.value = (m_item.*read)();
                slot.state = Slot<T>::Read;
            } catch (const MailStoreError& e) {
                slot.error = e.text();
                slot.state = Slot<T>::Failed;
                if (!m_unreadable && e.kind() == MailStoreError::Kind::Unreadable)
                    m_unreadable = e;
            }
        }
        return slot.state == Slot<T>::Read ? &slot.value : nullptr;
    }

    Item& m_item;
    Slot<QString> m_subject, m_senderAddress, m_senderEntryName, m_senderName, m_cc, m_bcc, m_body;
    Slot<int> m_flag, m_importance;
    Slot<bool> m_allCounted;
    Slot<qint32> m_attachments;
    Slot<QDateTime> m_received, m_sent;
    std::optional<MailStoreError> m_unreadable;
};

// ---- text conditions ------------------------------------------------------------------------

enum class Mode { Contains, StartsWith };

bool inForce(const TextCondition& c)
{
    return c.Condition.value_or(0) != 0 && c.Value.has_value() && !c.Value->isEmpty();
}

Mode modeOf(const TextCondition& c)
{
    return c.Contains.value_or(false) ? Mode::Contains : Mode::StartsWith;
}

bool satisfies(QStringView candidate, QStringView value, Mode mode)
{
    return mode == Mode::Contains ? candidate.contains(value, Qt::CaseSensitive)
                                  : candidate.startsWith(value, Qt::CaseSensitive);
}

// name + " [" + address + "]", built on the stack only when the two plain candidates failed.
bool satisfiesJoined(QStringView name, QStringView address, QStringView value, Mode mode)
{
    static constexpr char16_t open[] = u" [";
    const qsizetype total = name.size() + 2 + address.size() + 1;
    if (total < value.size())
        return false;
    QVarLengthArray<QChar, 256> joined;
    joined.reserve(total);
    joined.append(name.data(), name.size());
    joined.append(reinterpret_cast<const QChar*>(open), 2);
    joined.append(address.data(), address.size());
    joined.append(QLatin1Char(']'));
    return satisfies(QStringView(joined.constData(), joined.size()), value, mode);
}

// From (Inbox): address, then the entry name (Contains) or the sender name (Starts With), then
// that name joined with the address.
bool fromHolds(const TextCondition& c, MessageView& message)
{
    const QString& value = *c.Value;
    const Mode mode = modeOf(c);
    const QString* address = message.senderAddress();
    if (!address)
        return false;
    if (satisfies(*address, value, mode))
        return true;
    const QString* name = mode == Mode::Contains ? message.senderEntryName() : message.senderName();
    if (!name)
        return false;
    return satisfies(*name, value, mode) || satisfiesJoined(*name, *address, value, mode);
}

// To (Sent Items), for one recipient: address, name, then the two joined.
bool toHolds(const TextCondition& c, const mail::Recipient& recipient)
{
    const QString& value = *c.Value;
    const Mode mode = modeOf(c);
    return satisfies(recipient.address, value, mode) || satisfies(recipient.name, value, mode)
        || satisfiesJoined(recipient.name, recipient.address, value, mode);
}

// CC or BCC: the whole CC line, then the whole BCC line.
bool ccBccHolds(const TextCondition& c, MessageView& message)
{
    const Mode mode = modeOf(c);
    const QString* cc = message.cc();
    if (!cc)
        return false;
    if (satisfies(*cc, *c.Value, mode))
        return true;
    const QString* bcc = message.bcc();
    return bcc && satisfies(*bcc, *c.Value, mode);
}

bool singleHolds(const TextCondition& c, const QString* text)
{
    return text && satisfies(*text, *c.Value, modeOf(c));
}

// ---- what a trial compared, for an explanation ----------------------------------------------------

QString quoted(const QString& text)
{
    return u'"' + text + u'"';
}

QString shown(const QString* text)
{
    return text ? quoted(*text) : QStringLiteral("(cannot be read)");
}

QString wantedText(const TextCondition& c)
{
    return (modeOf(c) == Mode::Contains ? QStringLiteral("contains ") : QStringLiteral("starts with "))
        + quoted(*c.Value);
}

// The address, the name and the two joined as "name [address]", each tried in that order.
QString addressCompared(const QString* address, const QString* name)
{
    QString text = QStringLiteral("address ") + shown(address) + QStringLiteral(", name ") + shown(name);
    if (address && name)
        text += QStringLiteral(", joined ") + quoted(*name + QStringLiteral(" [") + *address + u']');
    return text;
}

QString fromCompared(const TextCondition& c, MessageView& message)
{
    const QString* name = modeOf(c) == Mode::Contains ? message.senderEntryName() : message.senderName();
    return addressCompared(message.senderAddress(), name);
}

QString toCompared(const mail::Recipient* recipient)
{
    if (!recipient)
        return QStringLiteral("(no recipient)");
    return addressCompared(&recipient->address, &recipient->name);
}

QString ccBccCompared(MessageView& message)
{
    return QStringLiteral("CC ") + shown(message.cc()) + QStringLiteral(", BCC ") + shown(message.bcc());
}

QString bodyCompared(MessageView& message)
{
    const QString* body = message.body();
    return body ? QStringLiteral("a body of %1 characters").arg(body->size()) : shown(body);
}

// ---- the date condition -----------------------------------------------------------------------

QDate localDate(const QDateTime& t)
{
    return t.toLocalTime().date();
}

// The days value as a 16-bit whole number, halves to the even one; nothing when the text is not
// numeric or the number does not fit.
std::optional<qint16> daysValue(QStringView text)
{
    const std::optional<double> number = numericValue(text);
    return number ? toInt16(*number) : std::nullopt;
}

// A time the item does not have at all, as opposed to one that could not be read.
bool lacksTime(const Slot<QDateTime>& slot)
{
    return (slot.state == Slot<QDateTime>::Failed && slot.error.contains(mail::NotSupportedText))
        || (slot.state == Slot<QDateTime>::Read && !slot.value.isValid());
}

bool dateHolds(
    const DateCondition& c, ListKind kind, MessageView& message, const QDateTime& now, ConditionTrial* note)
{
    const auto describe = [note](const QString& wanted, const QString& compared) {
        if (note) {
            note->wanted = wanted;
            note->compared = compared;
        }
    };
    if (c.WithinDaysValue.has_value() && !c.WithinDaysValue->isEmpty() && c.WithinDays.value_or(false)) {
        const std::optional<qint16> days = daysValue(*c.WithinDaysValue);
        if (!days) {
            describe(QStringLiteral("more than %1 days ago").arg(quoted(*c.WithinDaysValue)),
                QStringLiteral("(the day count is not a number)"));
            return false;
        }
        if (*days != 0) {
            const QString wanted = QStringLiteral("more than %1 days ago").arg(*days);
            const Slot<QDateTime>& time = message.time(kind);
            const QDate today = localDate(now);
            QDate messageDate;
            QString noTime;
            if (lacksTime(time)) {
                messageDate = today;
                noTime = QStringLiteral(" (no time: counts as now)");
            } else if (time.state == Slot<QDateTime>::Read) {
                messageDate = localDate(time.value);
            } else {
                describe(wanted, QStringLiteral("(cannot be read)"));
                return false;
            }
            describe(wanted,
                QStringLiteral("%1, %2 days ago%3")
                    .arg(messageDate.toString(Qt::ISODate))
                    .arg(messageDate.daysTo(today))
                    .arg(noTime));
            // N calendar days back from today's local date, whatever time zone the clock speaks.
            return messageDate < today.addDays(-qint64(*days));
        }
    }
    if (c.BeforeDate.value_or(false) || c.AfterDate.value_or(false)) {
        const bool before = c.BeforeDate.value_or(false);
        const std::optional<RuleDateTime>& bound = before ? c.BeforeDateValue : c.AfterDateValue;
        const QString relation = before ? QStringLiteral("before") : QStringLiteral("after");
        if (!bound || !bound->isValid()) {
            describe(relation + QStringLiteral(" a date"), QStringLiteral("(the date is not a date)"));
            return false;
        }
        const QString wanted = relation + u' ' + bound->date.toString(Qt::ISODate);
        const Slot<QDateTime>& time = message.time(kind);
        if (time.state != Slot<QDateTime>::Read || !time.value.isValid()) {
            describe(wanted, QStringLiteral("(cannot be read)"));
            return false;
        }
        // The stored date as it stands: no local time is made from it, so a bound whose time of
        // day the local clock skipped still names its day.
        const QDate messageDate = localDate(time.value);
        describe(wanted, messageDate.toString(Qt::ISODate));
        return before ? messageDate < bound->date : messageDate > bound->date;
    }
    describe(QStringLiteral("no day count and no date"), QStringLiteral("(nothing to compare)"));
    return true;
}

// ---- flag, importance, attachments --------------------------------------------------------------

// The message value an option index names; nothing for an index outside the table.
std::optional<int> flagFor(std::optional<int> index)
{
    switch (index.value_or(-1)) {
    case 0:
        return mail::FlagNone;
    case 1:
        return mail::FlagMarked;
    case 2:
        return mail::FlagComplete;
    default:
        return std::nullopt;
    }
}

std::optional<int> importanceFor(std::optional<int> index)
{
    switch (index.value_or(-1)) {
    case 0:
        return mail::ImportanceNormal;
    case 1:
        return mail::ImportanceLow;
    case 2:
        return mail::ImportanceHigh;
    default:
        return std::nullopt;
    }
}

QString flagName(int flag)
{
    switch (flag) {
    case mail::FlagNone:
        return QStringLiteral("not flagged");
    case mail::FlagMarked:
        return QStringLiteral("flagged");
    case mail::FlagComplete:
        return QStringLiteral("completed");
    default:
        return QStringLiteral("flag %1").arg(flag);
    }
}

QString importanceName(int importance)
{
    switch (importance) {
    case mail::ImportanceNormal:
        return QStringLiteral("normal");
    case mail::ImportanceLow:
        return QStringLiteral("low");
    case mail::ImportanceHigh:
        return QStringLiteral("high");
    default:
        return QStringLiteral("importance %1").arg(importance);
    }
}

template <typename T> QString shownValue(const T* value, QString (*name)(int))
{
    return value ? name(int(*value)) : QStringLiteral("(cannot be read)");
}

QString attachmentsName(int count)
{
    return QStringLiteral("%1 attachments").arg(count);
}

ConditionTrial optionTrial(const char* condition, const std::optional<int>& wanted, QString (*name)(int),
    const QString& compared, bool held)
{
    return { QString::fromLatin1(condition), wanted ? name(*wanted) : QStringLiteral("(any)"), compared,
        held };
}

bool flagHolds(const FilingRule& rule, MessageView& message)
{
    const std::optional<int> wanted = flagFor(rule.FlagValueIndex);
    if (!wanted)
        return true;
    const int* flag = message.flagStatus();
    return flag && *flag == *wanted;
}

bool importanceHolds(const FilingRule& rule, MessageView& message)
{
    const std::optional<int> wanted = importanceFor(rule.ImportanceValueIndex);
    if (!wanted)
        return true;
    const int* importance = message.importance();
    return importance && *importance == *wanted;
}

bool attachmentsHold(const FilingRule& rule, MessageView& message)
{
    const int index = rule.AttachmentsValueIndex.value_or(-1);
    if (index != 0 && index != 1)
        return true;
    const qint32* count = message.attachmentCount();
    if (!count)
        return false;
    const bool* all = message.attachmentsAllCounted();
    // A message counted only up to the store's bound holds at least the count: six of them tell
    // "six or more", while "five or fewer" cannot be told and does not hold.
    if (!all || !*all)
        return index == 1 && *count >= 6;
    return index == 0 ? *count <= 5 : *count >= 6;
}

QString attachmentsCompared(MessageView& message)
{
    const qint32* count = message.attachmentCount();
    const bool* all = message.attachmentsAllCounted();
    if (count && all && !*all)
        return QStringLiteral("at least %1 attachments").arg(*count);
    return shownValue(count, attachmentsName);
}

// ---- one rule -------------------------------------------------------------------------------------

// recipient is the one tried for a Sent Items rule, nullptr for an Inbox rule. With a trace, each
// condition tried is noted with what it compared; the trial itself is the same.
bool ruleMatches(const FilingRule& rule, ListKind kind, MessageView& message,
    const mail::Recipient* recipient, const QDateTime& now, QList<ConditionTrial>* trace = nullptr)
{
    const bool inbox = kind == ListKind::Inbox;
    // Notes the condition (described only when there is a trace) and says whether it held.
    const auto tried = [trace](bool held, const auto& describe) {
        if (trace) {
            ConditionTrial trial = describe();
            trial.held = held;
            trace->append(std::move(trial));
        }
        return held;
    };
    const auto text = [](const char* name, const TextCondition& c, const QString& compared) {
        return ConditionTrial { QString::fromLatin1(name), wantedText(c), compared, false };
    };

    if (inForce(rule.Address)) {
        const bool holds
            = inbox ? fromHolds(rule.Address, message) : recipient && toHolds(rule.Address, *recipient);
        if (!tried(holds, [&] {
                return inbox ? text("From", rule.Address, fromCompared(rule.Address, message))
                             : text("To", rule.Address, toCompared(recipient));
            }))
            return false;
    }
    if (inForce(rule.CCBCC) && !tried(ccBccHolds(rule.CCBCC, message), [&] {
            return text("CC or BCC", rule.CCBCC, ccBccCompared(message));
        }))
        return false;
    if (inForce(rule.Subject) && !tried(singleHolds(rule.Subject, message.subject()), [&] {
            return text("Subject", rule.Subject, shown(message.subject()));
        }))
        return false;
    if (inForce(rule.Body) && !tried(singleHolds(rule.Body, message.body()), [&] {
            return text("Body", rule.Body, bodyCompared(message));
        }))
        return false;
    if (rule.Date.Condition.value_or(0) != 0) {
        ConditionTrial date { inbox ? QStringLiteral("Received") : QStringLiteral("Sent"), {}, {}, false };
        const bool holds = dateHolds(rule.Date, kind, message, now, trace ? &date : nullptr);
        if (!tried(holds, [&] { return date; }))
            return false;
    }
    if (rule.FlagStatus.value_or(false) && !tried(flagHolds(rule, message), [&] {
            return optionTrial("Flag", flagFor(rule.FlagValueIndex), flagName,
                shownValue(message.flagStatus(), flagName), false);
        }))
        return false;
    if (rule.ImportanceStatus.value_or(false) && !tried(importanceHolds(rule, message), [&] {
            return optionTrial("Importance", importanceFor(rule.ImportanceValueIndex), importanceName,
                shownValue(message.importance(), importanceName), false);
        }))
        return false;
    if (rule.AttachmentsStatus.value_or(false) && !tried(attachmentsHold(rule, message), [&] {
            const int index = rule.AttachmentsValueIndex.value_or(-1);
            return ConditionTrial { QStringLiteral("Attachments"),
                index == 0       ? QStringLiteral("5 or fewer")
                    : index == 1 ? QStringLiteral("6 or more")
                                 : QStringLiteral("(any)"),
                attachmentsCompared(message), false };
        }))
        return false;
    return true;
}

// ---- the lines of a list ---------------------------------------------------------------------------

// Tries the lines from the top, reading each tried rule's row as the message's look-ups see it.
// With trials, every line met is noted.
RuleChoice tryLines(const RulePanel& lines, RuleSource& rules, ListKind kind, MessageView& message,
    const mail::Recipient* recipient, const QDateTime& now, const AfterMiss& afterMiss,
    QList<RuleTrial>* trials = nullptr)
{
    const auto note = [trials](const QString& line, RuleTrial::Outcome outcome) -> RuleTrial* {
        if (!trials)
            return nullptr;
        trials->append(RuleTrial { line, outcome, {} });
        return &trials->last();
    };
    const int count = lines.count();
    for (int i = 0; i < count; ++i) {
        // The list may shrink while pending events run after a miss.
        if (i >= lines.count())
            break;
        const QString line = lines.text(i);
        if (isInactiveLine(line)) {
            note(line, RuleTrial::Outcome::Inactive);
            continue;
        }
        std::optional<FilingRule> rule = rules.ruleById(lines.itemData(i));
        if (!rule) {
            note(line, RuleTrial::Outcome::NoRule);
            continue;
        }
        RuleTrial* trial = note(line, RuleTrial::Outcome::Missed);
        if (ruleMatches(*rule, kind, message, recipient, now, trial ? &trial->conditions : nullptr)) {
            if (trial)
                trial->outcome = RuleTrial::Outcome::Took;
            return { std::move(rule), false, std::nullopt };
        }
        if (afterMiss && !afterMiss())
            return { std::nullopt, true, std::nullopt };
    }
    return {};
}

// Each recipient in turn against the whole list; the first recipient for which a rule holds
// decides. With an explanation, each pass is noted.
RuleChoice trySentItems(const RulePanel& lines, RuleSource& rules, mail::Item& item, const QDateTime& now,
    const AfterMiss& afterMiss, Explanation* explanation)
{
    QList<mail::Recipient> recipients;
    try {
        recipients = item.Recipients();
    } catch (const MailStoreError& error) {
        // Recipients that cannot be read: as a message without recipients.
        if (explanation)
            explanation->recipientsError = error.text();
        RuleChoice none;
        if (error.kind() == MailStoreError::Kind::Unreadable)
            none.unreadable = error;
        return none;
    }
    MessageView message(item);
    for (const mail::Recipient& recipient : std::as_const(recipients)) {
        QList<RuleTrial>* trials = nullptr;
        if (explanation) {
            explanation->passes.append(ListPass { recipient, {} });
            trials = &explanation->passes.last().rules;
        }
        RuleChoice choice
            = tryLines(lines, rules, ListKind::SentItems, message, &recipient, now, afterMiss, trials);
        if (choice.rule || choice.stopped)
            return choice;
    }
    RuleChoice none;
    none.unreadable = message.unreadable();
    return none;
}

} // namespace

RuleShape ruleShape(const FilingRule& rule, ListKind kind)
{
    const bool inbox = kind == ListKind::Inbox;
    RuleShape shape;
    bool anyInForce = false;
    const struct
    {
        const TextCondition& condition;
        const char* name;
    } texts[] = {
        { rule.Address, inbox ? "From" : "To" },
        { rule.CCBCC, "CC or BCC" },
        { rule.Subject, "Subject" },
        { rule.Body, "Body" },
    };
    for (const auto& text : texts) {
        if (inForce(text.condition))
            anyInForce = true;
        else if (text.condition.Condition.value_or(0) != 0)
            shape.emptyConditions.append(QString::fromLatin1(text.name));
    }

    const DateCondition& date = rule.Date;
    const QString dateName = inbox ? QStringLiteral("Received") : QStringLiteral("Sent");
    if (date.Condition.value_or(0) != 0) {
        // The same tests in the same order as dateHolds.
        bool dateTests = false;
        if (date.WithinDays.value_or(false)) {
            if (!date.WithinDaysValue.has_value() || date.WithinDaysValue->isEmpty()) {
                shape.emptyConditions.append(dateName);
            } else if (const std::optional<qint16> days = daysValue(*date.WithinDaysValue); !days) {
                shape.neverReason
                    = QStringLiteral("the day count \"%1\" is not a number").arg(*date.WithinDaysValue);
                dateTests = true;
            } else if (*days != 0) {
                dateTests = true;
            }
        }
        if (!dateTests && (date.BeforeDate.value_or(false) || date.AfterDate.value_or(false))) {
            const bool before = date.BeforeDate.value_or(false);
            const std::optional<RuleDateTime>& bound = before ? date.BeforeDateValue : date.AfterDateValue;
            if (!bound || !bound->isValid())
                shape.neverReason = before ? QStringLiteral("the \"before\" date is not a date")
                                           : QStringLiteral("the \"after\" date is not a date");
            dateTests = true;
        }
        anyInForce = anyInForce || dateTests;
    }
    // A choice outside its table holds for every message, as flagHolds and the others take it.
    anyInForce = anyInForce || (rule.FlagStatus.value_or(false) && flagFor(rule.FlagValueIndex))
        || (rule.ImportanceStatus.value_or(false) && importanceFor(rule.ImportanceValueIndex))
        || (rule.AttachmentsStatus.value_or(false)
            && (rule.AttachmentsValueIndex.value_or(-1) == 0
                || rule.AttachmentsValueIndex.value_or(-1) == 1));
    shape.takesEverything = !anyInForce;
    return shape;
}

bool PassesReadFilter(mail::Item& item, bool fileReadMessages, bool fileUnreadMessages)
{
    return item.UnRead() ? fileUnreadMessages : fileReadMessages;
}

bool InboxRuleMatches(const FilingRule& rule, mail::Item& item, const QDateTime& now)
{
    MessageView message(item);
    return ruleMatches(rule, ListKind::Inbox, message, nullptr, now);
}

bool SentItemsRuleMatches(
    const FilingRule& rule, mail::Item& item, const mail::Recipient& recipient, const QDateTime& now)
{
    MessageView message(item);
    return ruleMatches(rule, ListKind::SentItems, message, &recipient, now);
}

RuleChoice SelectInboxRule(const RulePanel& lines, RuleSource& rules, mail::Item& item, const QDateTime& now,
    const AfterMiss& afterMiss)
{
    rules.beginMessage();
    MessageView message(item);
    RuleChoice choice = tryLines(lines, rules, ListKind::Inbox, message, nullptr, now, afterMiss);
    if (!choice.rule && !choice.stopped)
        choice.unreadable = message.unreadable();
    return choice;
}

RuleChoice SelectSentItemsRule(const RulePanel& lines, RuleSource& rules, mail::Item& item,
    const QDateTime& now, const AfterMiss& afterMiss)
{
    rules.beginMessage();
    return trySentItems(lines, rules, item, now, afterMiss, nullptr);
}

Explanation ExplainRuleChoice(
    ListKind kind, const RulePanel& lines, RuleSource& rules, mail::Item& item, const QDateTime& now)
{
    rules.beginMessage();
    Explanation explanation;
    if (kind == ListKind::Inbox) {
        MessageView message(item);
        explanation.passes.append(ListPass {});
        explanation.rule
            = tryLines(lines, rules, kind, message, nullptr, now, {}, &explanation.passes.last().rules).rule;
    } else {
        explanation.rule = trySentItems(lines, rules, item, now, {}, &explanation).rule;
    }
    return explanation;
}

} // namespace kx
