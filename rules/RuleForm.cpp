/*
 * Converts between a stored FilingRule and RuleForm, the plain values the rule dialog's controls
 * hold, and checks a form before it is saved. withRule lays a stored rule over a current form, and
 * withDefaults does the same with defaultRule while keeping the five text and date boxes.
 * ruleFromForm writes every control back into a rule. firstProblem runs the save checks in a fixed
 * order and stops at the first failure, and hasCondition with the wildcard texts covers a rule
 * without any condition.
 */
#include "rules/RuleForm.h"

#include "app/AppInfo.h"
#include "app/NumericText.h"

#include <initializer_list>

namespace kx {

namespace {

// An option button of a group set from a stored field: true chooses it and clears the others of
// its group; false or Null clears it alone.
void setOption(std::initializer_list<bool*> group, bool* option, std::optional<bool> value)
{
    // A Null value counts as false. Each option of a group is set in turn, so a later true field
    // wins over an earlier one, and a group whose fields are all false ends with no option chosen.
    if (value.value_or(false)) {
        for (bool* other : group)
            *other = false;
        *option = true;
    } else {
        *option = false;
    }
}

void showText(RuleForm::Text& text, const TextCondition& stored)
{
    // Any non-zero stored value ticks the box, not only 1.
    text.inForce = stored.Condition.value_or(0) != 0;
    // startsWith is set before contains, so a row with both fields true shows contains chosen.
    setOption({ &text.startsWith, &text.contains }, &text.startsWith, stored.StartsWith);
    setOption({ &text.startsWith, &text.contains }, &text.contains, stored.Contains);
    text.value = stored.Value.value_or(QString());
}

void showStatus(RuleForm::Status& status, std::optional<bool> inForce, std::optional<int> index, int options)
{
    status.inForce = inForce.value_or(false);
    // A Null or out-of-range index leaves status.index as it was. With 3 options, a stored 3 or -1
    // keeps the current choice.
    if (index && *index >= 0 && *index < options)
        status.index = *index;
}

// A date picker shows now until a stored date is put in; a Null or unreadable one leaves it so.
QDateTime dateOrNow(const std::optional<RuleDateTime>& stored, const QDateTime& now)
{
    if (!stored || !stored->isValid())
        return now;
    // A date without a readable time is shown at midnight.
    return QDateTime(stored->date, stored->time.isValid() ? stored->time : QTime(0, 0));
}

TextCondition savedText(const RuleForm::Text& text)
{
    // The box is saved as 1 or 0; the option states and the text go in exactly as they stand.
    return { text.inForce ? 1 : 0, text.startsWith, text.contains, text.value };
}

} // namespace

RuleForm withDefaults(const RuleForm& current, ListKind kind, const QDateTime& now)
{
    // withRule overwrites the five text and date boxes from the default rule, so they are put back
    // from current. The three status boxes keep the default rule's state.
    RuleForm form = withRule(current, defaultRule(kind, now), now);
    form.address.inForce = current.address.inForce;
    form.ccbcc.inForce = current.ccbcc.inForce;
    form.subject.inForce = current.subject.inForce;
    form.body.inForce = current.body.inForce;
    form.date.inForce = current.date.inForce;
    return form;
}

RuleForm withRule(const RuleForm& current, const FilingRule& rule, const QDateTime& now)
{
    // Starting from current is what keeps a status index that the stored rule cannot supply.
    RuleForm form = current;
    form.title = rule.FilingRuleTitle.value_or(QString());
    showText(form.address, rule.Address);
    showText(form.ccbcc, rule.CCBCC);
    showText(form.subject, rule.Subject);
    showText(form.body, rule.Body);

    RuleForm::Date& date = form.date;
    const DateCondition& stored = rule.Date;
    // The three date options form one group, set in frame order, so a later true field (after over
    // before over withinDays) decides.
    const std::initializer_list<bool*> dateOptions { &date.withinDays, &date.before, &date.after };
    date.inForce = stored.Condition.value_or(0) != 0;
    setOption(dateOptions, &date.withinDays, stored.WithinDays);
    date.days = stored.WithinDaysValue.value_or(QString());
    setOption(dateOptions, &date.before, stored.BeforeDate);
    // A Null date shows now; ruleFromForm later saves that shown date as it is.
    date.beforeDate = dateOrNow(stored.BeforeDateValue, now);
    setOption(dateOptions, &date.after, stored.AfterDate);
    date.afterDate = dateOrNow(stored.AfterDateValue, now);

    // Flag and importance have three options and attachments two, matching the index meanings in
    // RuleForm::Status.
    showStatus(form.flag, rule.FlagStatus, rule.FlagValueIndex, 3);
    showStatus(form.importance, rule.ImportanceStatus, rule.ImportanceValueIndex, 3);
    showStatus(form.attachments, rule.AttachmentsStatus, rule.AttachmentsValueIndex, 2);
    form.folder = rule.FilingRuleFilingFolder.value_or(QString());
    return form;
}

FilingRule ruleFromForm(const RuleForm& form)
{
    FilingRule rule;
    rule.FilingRuleTitle = form.title;
    rule.FilingRuleFilingFolder = form.folder;
    rule.Address = savedText(form.address);
    rule.CCBCC = savedText(form.ccbcc);
    rule.Subject = savedText(form.subject);
    rule.Body = savedText(form.body);
    const RuleForm::Date& date = form.date;
    // The day count and both dates are saved even when their option is not chosen.
    rule.Date = { date.inForce ? 1 : 0, date.withinDays, date.days, date.before, date.beforeDate, date.after,
        date.afterDate };
    rule.FlagStatus = form.flag.inForce;
    rule.FlagValueIndex = form.flag.index;
    rule.ImportanceStatus = form.importance.inForce;
    rule.ImportanceValueIndex = form.importance.index;
    rule.AttachmentsStatus = form.attachments.inForce;
    rule.AttachmentsValueIndex = form.attachments.index;
    return rule;
}

std::optional<FormProblem> firstProblem(const RuleForm& form, ListKind kind)
{
    const bool inbox = kind == ListKind::Inbox;
    // Title and folder are checked before any condition, so only an empty title is reported when
    // both are missing.
    if (form.title.isEmpty())
        return FormProblem { QStringLiteral("Filing Rule Title must be supplied."), controls::Title };
    if (form.folder.isEmpty())
        return FormProblem { QStringLiteral("Filing Folder must be supplied."), controls::Folder };

    // The rows refer to the form and to the controls names, so they are used only inside this
    // call.
    const struct
    {
        const RuleForm::Text& text;
        QString message;
        const QString& focus;
    } texts[] = {
        { form.address, inbox ? QStringLiteral("From Value Required.") : QStringLiteral("To Value Required."),
            controls::AddressValue },
        { form.ccbcc, QStringLiteral("CC Or BCC Value Required."), controls::CCBCCValue },
        { form.subject, QStringLiteral("Subject Value Required."), controls::SubjectValue },
        { form.body, QStringLiteral("Body Value Required."), controls::BodyValue },
    };
    for (const auto& text : texts) {
        // Only an empty text is missing: blanks pass.
        if (text.text.inForce && text.text.value.isEmpty())
            return FormProblem { text.message, text.focus };
    }

    // The day count is checked only when Days Ago is chosen under a ticked date box; a Before or
    // After choice needs no check.
    if (form.date.inForce && form.date.withinDays) {
        const QString field = inbox ? QStringLiteral("Received") : QStringLiteral("Sent");
        const auto problem = [&](const QString& what) {
            return FormProblem { field + QStringLiteral(" Within Days Value ") + what, controls::DaysValue };
        };
        if (form.date.days.isEmpty())
            return problem(QStringLiteral("Required."));
        // Text that is not a number gives nothing here and fails the check.
        const std::optional<double> days = numericValue(form.date.days);
        if (!days)
            return problem(QStringLiteral("Must Be Numeric."));
        // The rounding catches fractions too: "0.4" and "0.5" both round to 0 and fail, while
        // "1.5" rounds to 2 and passes.
        if (roundHalfToEven(*days) == 0.0)
            return problem(QStringLiteral("Cannot Be Zero."));
        // A day count beyond 16 bits could never be compared with a date.
        if (!toInt16(*days))
            return problem(QStringLiteral("Must Lie Between -32768 And 32767."));
    }
    return std::nullopt;
}

bool hasCondition(const RuleForm& form)
{
    // False means the rule will file every message, which is when the wildcard notice applies.
    return form.address.inForce || form.ccbcc.inForce || form.subject.inForce || form.body.inForce
        || form.date.inForce || form.flag.inForce || form.importance.inForce || form.attachments.inForce;
}

QString wildcardNotice()
{
    return QStringLiteral("You have not specified any filing conditions; thus, this rule will ")
        + QStringLiteral(" provide a 'WildCard' filing rule.") + LineBreak + LineBreak
        + QStringLiteral("This is a good technique ")
        + QStringLiteral("filing left over (unfiled) messages to a desired folder.") + LineBreak + LineBreak
        + QStringLiteral("There should only be one such 'WildCard' rule and it should ")
        + QStringLiteral("be at the bottom of the filing rules list.");
}

QString wildcardTitle(ListKind kind)
{
    // Only the Inbox has its own title; Sent Items uses the application title.
    return kind == ListKind::Inbox ? QStringLiteral("WildCard Filing Rule?") : AppTitle;
}

} // namespace kx
