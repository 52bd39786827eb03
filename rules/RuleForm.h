#pragma once

#include "rules/FilingRule.h"

#include <QDateTime>
#include <QString>
#include <optional>

namespace kx {

// What the rule dialog's controls hold, as plain values: the title and folder texts, and for each
// condition its check box and the state of each option button of its frame. An option group may
// have no option chosen (a row that another program wrote with every option false); the status
// groups (flag, importance, attachments) always have one chosen, given by its index.
struct RuleForm
{
    struct Text
    {
        bool inForce = false;
        bool startsWith = false;
        bool contains = true;
        QString value;
        bool operator==(const Text&) const = default;
    };
    struct Date
    {
        bool inForce = false;
        bool withinDays = true;
        QString days = QStringLiteral("2");
        bool before = false;
        QDateTime beforeDate;
        bool after = false;
        QDateTime afterDate;
        bool operator==(const Date&) const = default;
    };
    struct Status
    {
        bool inForce = false;
        int index = 0; // flag: 0 no flag, 1 marked, 2 complete; importance: 0 normal, 1 low, 2 high;
                       // attachments: 0 one to five, 1 six or more
        bool operator==(const Status&) const = default;
    };

    QString title;
    QString folder;
    Text address; // From (Inbox) or To (Sent Items)
    Text ccbcc;
    Text subject;
    Text body;
    Date date; // Received (Inbox) or Sent (Sent Items)
    Status flag;
    Status importance;
    Status attachments;

    bool operator==(const RuleForm&) const = default;
};

// The defaults of a new rule of the list (defaultRule) put in, but for the five condition boxes of
// the text and date frames, which keep their state.
RuleForm withDefaults(const RuleForm& current, ListKind kind, const QDateTime& now);

// A stored rule put into the form as the dialog shows it. Each option takes its own field in the
// order of the frame (a true field chooses it, a false or Null one clears it), so the stored choice
// ends up chosen. A Null text or day count shows empty, a Null date shows now, a Null box or status
// shows clear; a status index outside its options leaves that group as it was in current.
RuleForm withRule(const RuleForm& current, const FilingRule& rule, const QDateTime& now);

// The rule the form saves: every field from its control, whether or not its condition is in force.
// Identifier, list, sequence number and active state are left for the store to decide.
FilingRule ruleFromForm(const RuleForm& form);

// The names of the controls a failed check sends the focus to.
namespace controls {
inline const QString Title = QStringLiteral("txtFilingRuleTitle");
inline const QString Folder = QStringLiteral("txtFolderToManage");
inline const QString AddressValue = QStringLiteral("txtValue(0)");
inline const QString SubjectValue = QStringLiteral("txtValue(2)");
inline const QString DaysValue = QStringLiteral("txtValue(3)");
inline const QString CCBCCValue = QStringLiteral("txtValue(5)");
inline const QString BodyValue = QStringLiteral("txtValue(6)");
} // namespace controls

// The first check of a rule before it is saved that fails: its message and the control that gets
// the focus. The checks in order: title, folder, the text of each text condition in force, and with
// "Days Ago" chosen under a ticked date box a day count that is given, numeric, fits 16 bits and is
// not 0 once rounded (halves to the even number). Nothing when every check passes.
struct FormProblem
{
    QString message;
    QString focus;
};
std::optional<FormProblem> firstProblem(const RuleForm& form, ListKind kind);

// True when any of the eight condition boxes is ticked.
bool hasCondition(const RuleForm& form);

// The notice shown for a rule without conditions, and its title.
QString wildcardNotice();
QString wildcardTitle(ListKind kind);

} // namespace kx
