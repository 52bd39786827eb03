// The rule dialogs opened by the main window's commands, with the window's list behind them.

#include "MainWindowFixture.h"
#include "ui/rules/FilingRuleDialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QTimer>

namespace kx::test {
namespace {

// Drives the filing rule dialogs the way the main window opens them. withDialog installs a
// ruleDialogAction that first queues a zero-delay timer and then opens the dialog modally, so the
// timer's callback runs inside the modal loop. That callback hands the active dialog to the test's
// act, closes it with cmdCondition(2) if act left it open, and counts the visit in dialogsActedOn.
// Each test then checks the dialog, the window's rule list and menu caption, and the rows in the
// database.
class RuleDialogFromWindow : public MainWindowTest
{
protected:
    // Opens the real dialogs; act runs on the dialog once it is shown modally.
    void withDialog(const std::function<void(ui::FilingRuleDialog&)>& act)
    {
        ruleDialogAction = [this, act](const ui::RuleDialogRequest& request) {
            // The timer has to be queued before openFilingRuleDialog, which does not return until
            // the dialog closes; with a zero delay it fires once the dialog is the active modal
            // widget.
            QTimer::singleShot(0, [this, act] {
                auto* dialog = qobject_cast<ui::FilingRuleDialog*>(QApplication::activeModalWidget());
                ASSERT_NE(dialog, nullptr);
                act(*dialog);
                // A save without Keep Form Open has already hidden the dialog; otherwise it is
                // closed here so the modal call can return.
                if (dialog->isVisible())
                    dialog->findChild<QPushButton*>(QStringLiteral("cmdCondition(2)"))->click();
                // Reached only after act has run, since a failed ASSERT_NE returns from the
                // callback first; a test expecting 1 therefore fails when no dialog appeared.
                ++dialogsActedOn;
            });
            ui::openFilingRuleDialog(request);
        };
    }
    static void type(ui::FilingRuleDialog& dialog, const QString& name, const QString& text)
    {
        QLineEdit* edit = dialog.findChild<QLineEdit*>(name);
        if (auto* combo = dialog.findChild<QComboBox*>(name))
            edit = combo->lineEdit();
        ASSERT_NE(edit, nullptr) << name.toStdString();
        edit->selectAll();
        // Select-all then Backspace empties the box as keystrokes would, and the text is then
        // typed key by key so the dialog reacts as it does to a user's typing.
        QTest::keyClick(edit, Qt::Key_Backspace);
        QTest::keyClicks(edit, text);
    }
    static void click(ui::FilingRuleDialog& dialog, const QString& name)
    {
        QWidget* control = dialog.findChild<QWidget*>(name);
        ASSERT_NE(control, nullptr) << name.toStdString();
        // Six pixels in from the left at mid-height lands on a check box's indicator rather than
        // the middle of a wide control.
        QTest::mouseClick(control, Qt::LeftButton, {}, QPoint(6, control->height() / 2));
    }
    QString menuTitle(const char* name) const { return child<QMenu>(QLatin1String(name))->title(); }

    int dialogsActedOn = 0;
};

TEST_F(RuleDialogFromWindow, AddKeepsTheDialogOpenWhileTheListFollowsEachSave)
{
    addStandardRules();
    ui::frmMain& w = startWindow();
    withDialog([&](ui::FilingRuleDialog& dialog) {
        EXPECT_EQ(dialog.objectName(), "frmInboxFilingRule");
        EXPECT_EQ(dialog.frameGeometry().bottomRight(), w.frameGeometry().bottomRight());
        for (const QString& title : { QStringLiteral("Invoices"), QStringLiteral("Tickets") }) {
            type(dialog, "txtFilingRuleTitle", title);
            type(dialog, "txtFolderToManage", "Personal/Receipts");
            auto* subject = dialog.findChild<QCheckBox*>(QStringLiteral("chkSubject"));
            if (!subject->isChecked()) // a save leaves it ticked for the next rule
                click(dialog, "chkSubject");
            type(dialog, "txtValue(2)", title);
            click(dialog, "cmdCondition(1)");
            EXPECT_TRUE(dialog.isVisible());
            EXPECT_EQ(lines(ListKind::Inbox).last(),
                QStringLiteral("\u00D6-%1 (S) => Personal/Receipts").arg(title));
        }
        // The three standard Inbox rules plus the two just added.
        EXPECT_EQ(lines(ListKind::Inbox).size(), 5);
        EXPECT_EQ(menuTitle("mInboxFilingRules"), "&Inbox Filing Rules (5)");
    });
    // command(0) opens the Add dialog, and the click returns only after the dialog has closed, so
    // the checks below see the final state.
    QTest::mouseClick(command(0), Qt::LeftButton);
    EXPECT_EQ(dialogsActedOn, 1);
    EXPECT_TRUE(prompter.shown.isEmpty()) << prompter.shown.value(0).text.toStdString();
    const QList<FilingRule> rules = database->listInOrder(ListKind::Inbox);
    ASSERT_EQ(rules.size(), 5);
    // The two new rules are numbered on from 12000, after the standard ones.
    EXPECT_EQ(rules[3].FilingRuleSequenceNumber, 12001);
    EXPECT_EQ(rules[4].FilingRuleSequenceNumber, 12002);
    EXPECT_EQ(rules[4].FilingRuleTitle, "Tickets");
    EXPECT_EQ(lines(ListKind::Inbox).size(), 5);
}

TEST_F(RuleDialogFromWindow, ReviewShowsTheSelectedRuleAndTheWindowShowsTheChange)
{
    addStandardRules();
    ui::frmMain& w = startWindow();
    for (const ListKind kind : { ListKind::Inbox, ListKind::SentItems }) {
        const bool inbox = kind == ListKind::Inbox;
        const QString title = inbox ? QStringLiteral("Receipts") : QStringLiteral("Clients");
        // act captures title and kind by reference; these stay valid because the dialog opens and
        // closes within doubleClickLine in this same iteration.
        withDialog([&](ui::FilingRuleDialog& dialog) {
            EXPECT_EQ(dialog.objectName(), ui::FilingRuleDialog::formName(kind));
            EXPECT_EQ(dialog.form().title, title);
            type(dialog, "txtFilingRuleTitle", title + QStringLiteral(" kept"));
            click(dialog, "cmdCondition(1)"); // a wildcard: the notice, then the save closes the dialog
            EXPECT_FALSE(dialog.isVisible());
        });
        if (!inbox)
            w.chooseMessageFolder(1);
        doubleClickLine(kind, title);
        // (WC) marks the retitled rule as a wildcard in the window's list.
        EXPECT_TRUE(lines(kind).join(u'\n').contains(title + QStringLiteral(" kept (WC)")));
        // Exactly one message, the wildcard notice, is expected. It is cleared so the next kind
        // starts counting from none.
        ASSERT_EQ(prompter.shown.size(), 1);
        EXPECT_TRUE(prompter.shown.at(0).text.startsWith("You have not specified any filing conditions"));
        prompter.shown.clear();
    }
    EXPECT_EQ(dialogsActedOn, 2);
}

} // namespace
} // namespace kx::test
