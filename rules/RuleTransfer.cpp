/*
 * Converts lists of filing rules to and from one indented JSON object keyed by list kind, with one
 * array of rule objects per list. Both directions walk a rule's fields through forEachField, so
 * the names rulesToJson writes are exactly the names rulesFromJson accepts, and toJson and
 * fromJson convert each optional field by its type. Reading starts each rule from defaultRule for
 * its kind, overwrites the fields present, then collects type, unknown-field and option-index
 * errors. Only a rule with none of those goes on to the form check and the folder lookup. Any
 * error anywhere empties the returned lists, so a caller gets either every list or only errors.
 */
#include "rules/RuleTransfer.h"

#include "rules/RuleForm.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <cmath>
#include <limits>
#include <type_traits>

namespace kx {

namespace {

// Carries no time zone: a rule's date and time are written as they stand and parsed back as local
// time.
const QString DateFormat = QStringLiteral("yyyy-MM-ddTHH:mm:ss");

// Visits every field of the record that a rule of the kind uses, under its name.
template <typename Rule, typename Visit> void forEachField(ListKind kind, Rule& rule, Visit&& visit)
{
    // An Inbox rule names its address condition From and its date Received; every other kind uses
    // To and Sent, so the same record fields appear under kind-specific names.
    const bool inbox = kind == ListKind::Inbox;
    visit(QStringLiteral("FilingRuleActive"), rule.FilingRuleActive);
    visit(QStringLiteral("FilingRuleTitle"), rule.FilingRuleTitle);
    visit(QStringLiteral("FilingRuleFilingFolder"), rule.FilingRuleFilingFolder);
    // Each text condition gives four fields named after its stem; for example, the stem Subject
    // gives SubjectCondition, SubjectStartsWith, SubjectContains and SubjectValue.
    const auto text = [&visit](const QString& stem, auto& condition) {
        visit(stem + QStringLiteral("Condition"), condition.Condition);
        visit(stem + QStringLiteral("StartsWith"), condition.StartsWith);
        visit(stem + QStringLiteral("Contains"), condition.Contains);
        visit(stem + QStringLiteral("Value"), condition.Value);
    };
    text(inbox ? QStringLiteral("From") : QStringLiteral("To"), rule.Address);
    text(QStringLiteral("CCBCC"), rule.CCBCC);
    text(QStringLiteral("Subject"), rule.Subject);
    text(QStringLiteral("Body"), rule.Body);
    // The date condition gives seven fields on one stem, such as ReceivedWithinDaysValue for an
    // Inbox rule and SentWithinDaysValue otherwise.
    const QString date = inbox ? QStringLiteral("Received") : QStringLiteral("Sent");
    visit(date + QStringLiteral("Condition"), rule.Date.Condition);
    visit(date + QStringLiteral("WithinDays"), rule.Date.WithinDays);
    visit(date + QStringLiteral("WithinDaysValue"), rule.Date.WithinDaysValue);
    visit(date + QStringLiteral("BeforeDate"), rule.Date.BeforeDate);
    visit(date + QStringLiteral("BeforeDateValue"), rule.Date.BeforeDateValue);
    visit(date + QStringLiteral("AfterDate"), rule.Date.AfterDate);
    visit(date + QStringLiteral("AfterDateValue"), rule.Date.AfterDateValue);
    visit(QStringLiteral("FlagStatus"), rule.FlagStatus);
    visit(QStringLiteral("FlagValueIndex"), rule.FlagValueIndex);
    visit(QStringLiteral("ImportanceStatus"), rule.ImportanceStatus);
    visit(QStringLiteral("ImportanceValueIndex"), rule.ImportanceValueIndex);
    visit(QStringLiteral("AttachmentsStatus"), rule.AttachmentsStatus);
    visit(QStringLiteral("AttachmentsValueIndex"), rule.AttachmentsValueIndex);
}

// An unset field becomes JSON null, and so does a RuleDateTime that is not valid. Every other type
// goes straight into QJsonValue's constructor.
template <typename T> QJsonValue toJson(const std::optional<T>& value)
{
    if (!value)
        return QJsonValue(QJsonValue::Null);
    if constexpr (std::is_same_v<T, RuleDateTime>) {
        if (!value->isValid())
            return QJsonValue(QJsonValue::Null);
        // A valid date with no valid time is written at midnight, so every written date has the
        // full yyyy-MM-ddTHH:mm:ss form.
        return QDateTime(value->date, value->time.isValid() ? value->time : QTime(0, 0)).toString(DateFormat);
    } else {
        return QJsonValue(*value);
    }
}

// Reads a field's value into field; the reason when the value is not of the field's type.
template <typename T> QString fromJson(const QString& name, const QJsonValue& json, std::optional<T>& field)
{
    // Null clears the field, so an explicit null overrides the default the rule started with; a
    // key that is absent never reaches this function and keeps the default.
    if (json.isNull()) {
        field.reset();
        return {};
    }
    if constexpr (std::is_same_v<T, bool>) {
        if (!json.isBool())
            return name + QStringLiteral(" must be true, false or null");
        field = json.toBool();
    } else if constexpr (std::is_same_v<T, int>) {
        // The value must be a number with no fraction that fits in an int. For example, 3.0 is
        // stored as 3, 2.5 fails the floor test, and 3e10 exceeds the int maximum.
        const double number = json.toDouble(0.5);
        if (!json.isDouble() || std::floor(number) != number || number < std::numeric_limits<int>::min()
            || number > std::numeric_limits<int>::max())
            return name + QStringLiteral(" must be a whole number or null");
        field = int(number);
    } else if constexpr (std::is_same_v<T, QString>) {
        // The day count is any text the days box held; a number written as such is taken as its text.
        if (json.isDouble() && name.endsWith(QLatin1String("WithinDaysValue")))
            field = QString::number(json.toDouble(), 'g', 17);
        else if (!json.isString())
            return name + QStringLiteral(" must be a text or null");
        else
            field = json.toString();
    } else {
        // What remains is RuleDateTime. toString gives empty text for a non-string, so parsing
        // fails, and both conditions are reported together by the check that follows.
        const QString text = json.toString();
        QDateTime dateTime = QDateTime::fromString(text, DateFormat);
        // A date with no time part, in the yyyy-MM-dd form, is also accepted and is read as
        // midnight.
        if (!dateTime.isValid())
            dateTime = QDateTime(QDate::fromString(text, QStringLiteral("yyyy-MM-dd")), QTime(0, 0));
        if (!json.isString() || !dateTime.isValid())
            return name + QStringLiteral(" must be a date as yyyy-MM-ddTHH:mm:ss or null");
        // Only the date and time are kept. Any time zone the QDateTime carries is dropped.
        field = RuleDateTime(dateTime.date(), dateTime.time());
    }
    // Every error path returns before assigning, so a wrongly typed value leaves the field as it
    // was.
    return {};
}

// The option indexes the dialog offers: three flag states, three importances, two attachment counts.
QStringList indexErrors(const FilingRule& rule)
{
    const struct
    {
        const char* name;
        std::optional<int> value;
        int options;
    } indexes[] = {
        { "FlagValueIndex", rule.FlagValueIndex, 3 },
        { "ImportanceValueIndex", rule.ImportanceValueIndex, 3 },
        { "AttachmentsValueIndex", rule.AttachmentsValueIndex, 2 },
    };
    QStringList errors;
    for (const auto& index : indexes) {
        // An unset index is not checked. For example, a FlagValueIndex of 3 with 3 options gives
        // "must be 0 to 2 or null".
        if (index.value && (*index.value < 0 || *index.value >= index.options))
            errors << QStringLiteral("%1 must be 0 to %2 or null")
                          .arg(QLatin1String(index.name))
                          .arg(index.options - 1);
    }
    return errors;
}

// One rule of the file and what is wrong with it.
QStringList readRule(ListKind kind, const QJsonObject& object, const QDateTime& now,
    const std::function<bool(const QString&)>& folderExists, FilingRule& rule)
{
    // Starting from the new-rule defaults for the kind at now means every field the object leaves
    // out keeps its default. FilingRuleActive is then set to true unless the object sets it.
    rule = defaultRule(kind, RuleDateTime(now));
    rule.FilingRuleActive = true;
    QStringList errors;
    // Collects every name forEachField visits, so the next loop can report keys that belong to no
    // field of this kind, such as ToCondition in an Inbox rule.
    QSet<QString> known;
    forEachField(kind, rule, [&](const QString& name, auto& field) {
        known.insert(name);
        const auto value = object.constFind(name);
        if (value == object.constEnd())
            return;
        // Every field is still visited after an error, so each wrongly typed field adds its own
        // message.
        if (const QString error = fromJson(name, *value, field); !error.isEmpty())
            errors << error;
    });
    // A key of the wrong kind or a misspelled one gives one error each, and the rule is refused.
    for (auto it = object.constBegin(); it != object.constEnd(); ++it) {
        if (!known.contains(it.key()))
            errors << QStringLiteral("%1 is no field of %2 rule")
                          .arg(it.key(),
                              kind == ListKind::Inbox ? QStringLiteral("an Inbox")
                                                      : QStringLiteral("a Sent Items"));
    }
    errors << indexErrors(rule);
    // The form and folder checks run only on a rule whose fields all read and whose indexes are in
    // range.
    if (!errors.isEmpty())
        return errors;

    // firstProblem gives at most one message, for the first failed check of the form filled from
    // this rule.
    if (const std::optional<FormProblem> problem = firstProblem(withRule(RuleForm(), rule, now), kind))
        errors << problem->message;
    const QString folder = rule.FilingRuleFilingFolder.value_or(QString());
    // An empty or unset folder skips the lookup, so folderExists is called only with a non-empty
    // name.
    if (!folder.isEmpty() && !folderExists(folder))
        errors << QStringLiteral("Your Filing Folder could not be found: ") + folder;
    return errors;
}

} // namespace

// Lists are written in the order given. A second list of the same kind replaces the first, because
// QJsonObject keeps one value per key. Each rule holds every field of its kind, unset ones as
// null.
QByteArray rulesToJson(const QList<RuleListRules>& lists)
{
    QJsonObject file;
    for (const RuleListRules& list : lists) {
        QJsonArray rules;
        for (const FilingRule& rule : list.rules) {
            QJsonObject object;
            forEachField(list.kind, rule,
                [&object](const QString& name, const auto& field) { object.insert(name, toJson(field)); });
            rules.append(object);
        }
        file.insert(listKindName(list.kind), rules);
    }
    // QJsonObject keeps its keys sorted, so the file's keys come out in alphabetical order, not in
    // visiting order.
    return QJsonDocument(file).toJson(QJsonDocument::Indented);
}

ReadRuleFile rulesFromJson(const QByteArray& json, const QDateTime& now,
    const std::function<bool(const QString& folder)>& folderExists)
{
    ReadRuleFile read;
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(json, &parseError);
    // Invalid JSON stops reading at once with one error giving Qt's reason and the byte offset.
    if (parseError.error != QJsonParseError::NoError) {
        read.errors << QStringLiteral("the file is not JSON: %1 at byte %2")
                           .arg(parseError.errorString())
                           .arg(parseError.offset);
        return read;
    }
    if (!document.isObject()) {
        read.errors << QStringLiteral("the file holds no object of rule lists");
        return read;
    }
    const QJsonObject file = document.object();
    // Keys are visited in QJsonObject's sorted order, so lists and errors come out in key order
    // rather than file order.
    for (auto it = file.constBegin(); it != file.constEnd(); ++it) {
        const QString& key = it.key();
        if (key != listKindName(ListKind::Inbox) && key != listKindName(ListKind::SentItems)) {
            read.errors << QStringLiteral("\"%1\" is no rule list: the lists are \"Inbox\" and \"SentItems\"")
                               .arg(key);
            continue;
        }
        // A list that is not an array is skipped with one error, and the other lists are still
        // read.
        if (!it->isArray()) {
            read.errors << QStringLiteral("\"%1\" must be an array of rules").arg(key);
            continue;
        }
        RuleListRules list;
        list.kind = key == listKindName(ListKind::Inbox) ? ListKind::Inbox : ListKind::SentItems;
        const QJsonArray rules = it->toArray();
        for (qsizetype i = 0; i < rules.size(); ++i) {
            // Rules are numbered from 1 in messages; for example, the third element under the key
            // Inbox gives "Inbox rule 3".
            QString place = QStringLiteral("%1 rule %2").arg(key).arg(i + 1);
            if (!rules[i].isObject()) {
                read.errors << place + QStringLiteral(" is not an object");
                continue;
            }
            const QJsonObject object = rules[i].toObject();
            // The title is added to the place only when it is text. A non-text title is reported
            // by readRule.
            if (const QJsonValue title = object.value(QStringLiteral("FilingRuleTitle")); title.isString())
                place += QStringLiteral(" (\"%1\")").arg(title.toString());
            FilingRule rule;
            for (const QString& error : readRule(list.kind, object, now, folderExists, rule))
                read.errors << place + QStringLiteral(": ") + error;
            // A rule is appended even when it has errors. Any error clears every list before
            // returning, so callers never see it.
            list.rules.append(rule);
        }
        read.lists.append(list);
    }
    // All or nothing: one error anywhere leaves read.lists empty, and read.errors holds every
    // message.
    if (!read.errors.isEmpty())
        read.lists.clear();
    return read;
}

} // namespace kx
