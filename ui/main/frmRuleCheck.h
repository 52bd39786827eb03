#pragma once

#include "rules/FilingRule.h"

#include <QDialog>
#include <QStringList>

class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace kx::ui {

// The report of a rule menu's "Check Filing Rules": what is wrong with the list's rules, one finding
// a line, in a read-only text view that can be selected and copied, and a Close button.
class frmRuleCheck : public QDialog
{
    Q_OBJECT
public:
    frmRuleCheck(ListKind kind, const QStringList& findings, QWidget* parent = nullptr);

    // "Check Inbox Filing Rules" and "Check Sent Items Filing Rules".
    static QString caption(ListKind kind);
    // "Nothing is wrong with the Inbox filing rules." or "2 problems found in the Inbox filing rules:".
    static QString summary(ListKind kind, int findings);

private:
    QLabel* lblSummary;
    QPlainTextEdit* txtReport;
    QPushButton* cmdClose;
};

} // namespace kx::ui
