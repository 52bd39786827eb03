// The rule dialogs driven as the user drives them: real widgets under the offscreen platform,
// a real rule database and list files in a temporary application folder, a real Maildir root.

#include "AccessibleNames.h"
#include "app/AppInfo.h"
#include "app/SettingsKeys.h"
#include "filing/FolderPaths.h"
#include "mailstore/MaildirStore.h"
#include "rules/DropdownList.h"
#include "rules/RuleDatabase.h"
#include "rules/RuleLists.h"
#include "rules/RulePanel.h"
#include "support/MaildirFixture.h"
#include "support/MockClock.h"
#include "support/RuleFixture.h"
#include "support/ScriptedPrompter.h"
#include "ui/rules/FilingRuleDialog.h"
#include "ui/rules/RuleDialogOwner.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QMimeData>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>
#include <memory>

namespace kx::test {
namespace {

using ui::FilingRuleDialog;
using ui::RuleDialogMode;
using Kind = ScriptedPrompter::Kind;

// Drives FilingRuleDialog as a user would. The RuleDialogTest fixture builds a temporary
// application folder, the rule database, a Maildir tree with two stores, a scripted prompter, a
// fixed clock and a TestOwner standing in for the main window, and services() hands these to each
// dialog. open() builds and shows a new dialog in place of the last one. The helpers find controls
// by object name and press them with QTest mouse and key events, so the dialog's own handlers run.
// Results are read from widgets, the database, recent-list files and the prompter's recorded
// messages.
const QString NoLongerExists = QStringLiteral("The selected filing rule no longer exists.");

// The main window as the dialog sees it: its two rule lists over in-memory panels, and its corner.
class TestOwner : public ui::RuleDialogOwner
{
public:
    // Members are built in declaration order, so inbox, sentItems and failures already exist when
    // lists takes them; moving lists above them would hand it unbuilt objects.
    TestOwner(RuleDatabase& database, Prompter& prompter)
        : failures(messageBoxTeller(prompter))
        , lists(database, inbox, sentItems, prompter, failures)
    {
    }
    // Counts the refreshes the dialog asks for and rebuilds the in-memory panel of that kind,
    // which is where tests read the list lines and menu caption.
    void refreshRuleList(ListKind kind) override
    {
        ++refreshes;
        lists.refresh(kind);
    }
    // A fixed corner: the dialog is placed so that its frame ends there, as
    // EachKindHasItsNamesCaptionsAndLook checks.
    QPoint lowerRightCorner() const override { return { 1400, 1000 }; }

    MemoryRulePanel inbox;
    MemoryRulePanel sentItems;
    FailureSink failures;
    RuleLists lists;
    int refreshes = 0;
};

class RuleDialogTest : public ::testing::Test
{
public:
    // Every test starts with the application folder created, the database checked, and mail
    // folders under two stores, Mailbox and Work. Mailbox/Projects is made only as a parent of its
    // subfolders; a test that needs it to hold mail adds it itself.
    RuleDialogTest()
    {
        EXPECT_TRUE(app.ensureExists());
        database.check();
        for (const char* folder : { "Mailbox/INBOX", "Mailbox/Projects/Alpha", "Mailbox/Projects/Beta/Notes",
                 "Mailbox/archive", "Work/INBOX", "Work/Clients" })
            mail.addFolder(QString::fromLatin1(folder));
    }

    // Hands each dialog the fixture's app folder, database, folder paths, prompter, clock and
    // owner; tests read results back from these same members.
    ui::RuleDialogServices services() { return { app, database, folders, prompter, clock, owner }; }

    // Assigning a new dialog destroys the one before it. The wait for activation matters because
    // key presses, setFocus and the focus checks after a refused save depend on the dialog being
    // the active window.
    FilingRuleDialog& open(ListKind kind, RuleDialogMode mode = RuleDialogMode::Add, qint32 id = -1)
    {
        dialog = std::make_unique<FilingRuleDialog>(kind, mode, id, services());
        dialog->show();
        dialog->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(dialog.get()));
        return *dialog;
    }

    // A missing control records a non-fatal failure and yields null, so the test goes on and names
    // the control; click, choose and type assert before using it.
    template <class T> T* get(const QString& name)
    {
        T* widget = dialog->findChild<T*>(name);
        if (!widget)
            ADD_FAILURE() << "no control " << name.toStdString();
        return widget;
    }
    // The assertion makes a click on a hidden or disabled control fail the test instead of doing
    // nothing; the click lands at the widget's centre.
    void click(const QString& name)
    {
        QWidget* widget = get<QWidget>(name);
        ASSERT_TRUE(widget && widget->isVisible() && widget->isEnabled()) << name.toStdString();
        QTest::mouseClick(widget, Qt::LeftButton);
    }
    // Clicks only when the box differs from the wanted state, so calling it twice leaves the box
    // ticked rather than toggling it back; the box must also be visible and enabled, as click
    // asserts.
    void tick(const QString& name, bool ticked = true)
    {
        auto* box = get<QCheckBox>(name);
        if (box->isChecked() != ticked)
            click(name);
    }
    // Clicks an option button on its indicator.
    void choose(const QString& name)
    {
        auto* option = get<QRadioButton>(name);
        ASSERT_TRUE(option && option->isVisible() && option->isEnabled()) << name.toStdString();
        QTest::mouseClick(option, Qt::LeftButton, {}, QPoint(6, option->height() / 2));
        // The check catches a click that missed the indicator and left the option unchosen.
        EXPECT_TRUE(option->isChecked()) << name.toStdString();
    }
    // Finds the named line edit or, for an editable combo box, its line edit; casting a combo to
    // QLineEdit gives null, so the second lookup decides. The text is selected, deleted with
    // Backspace and typed key by key, so the dialog sees a user's edits; an empty text just clears
    // the box.
    void type(const QString& name, const QString& text)
    {
        QLineEdit* edit = qobject_cast<QLineEdit*>(get<QWidget>(name));
        if (auto* combo = qobject_cast<QComboBox*>(get<QWidget>(name)))
            edit = combo->lineEdit();
        ASSERT_NE(edit, nullptr);
        edit->selectAll();
        QTest::keyClick(edit, Qt::Key_Backspace);
        QTest::keyClicks(edit, text);
    }
    // A key pressed as a user's keyboard presses it: into the control that has the focus, once
    // the named control has taken it.
    void pressIn(const QString& name, Qt::Key key, Qt::KeyboardModifiers modifiers = {})
    {
        get<QWidget>(name)->setFocus();
        // The focus can end on a child of the named control, such as a combo box's line edit, so
        // the key goes to whatever QApplication reports as focused.
        QWidget* focus = QApplication::focusWidget();
        ASSERT_NE(focus, nullptr);
        QTest::keyClick(focus, key, modifiers);
    }
    QString text(const QString& name)
    {
        // Combo boxes report their current text; every other name is read as a line edit.
        if (auto* combo = qobject_cast<QComboBox*>(get<QWidget>(name)))
            return combo->currentText();
        return get<QLineEdit>(name)->text();
    }
    QStringList entries(const QString& comboName)
    {
        auto* combo = get<QComboBox>(comboName);
        QStringList list;
        // Entries are returned in the order the combo box holds them, which tests compare with the
        // recent-list files.
        for (int i = 0; i < combo->count(); ++i)
            list.append(combo->itemText(i));
        return list;
    }
    // cmdCondition(1) saves; in these tests cmdCondition(0) clears all settings and
    // cmdCondition(2) closes the dialog.
    void save() { click(QStringLiteral("cmdCondition(1)")); }

    // A rule with a title and a folder that resolves: enough to pass every check.
    void titleAndFolder(const QString& title = QStringLiteral("Invoices"),
        const QString& folder = QStringLiteral("Mailbox/Projects/Alpha"))
    {
        type(QStringLiteral("txtFilingRuleTitle"), title);
        // Mailbox/Projects/Alpha is a mail folder the constructor made, so the default folder
        // resolves.
        type(QStringLiteral("txtFolderToManage"), folder);
    }

    // Reads only the first line of a recent-list file and splits it with parseDropdownLine; a file
    // that cannot be opened gives an empty list.
    QStringList listFile(const QString& name)
    {
        QFile file(app.listFile(name));
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return parseDropdownLine(QString::fromUtf8(file.readLine()).trimmed());
    }
    // Writes the list through WriteDropdownList from an in-memory box with no current text, so the
    // file has the form the dialog loads.
    void writeListFile(const QString& name, const QStringList& list)
    {
        MemoryDropdownBox box(QString(), list);
        ASSERT_TRUE(WriteDropdownList(box, app, name));
    }
    // Returns the messages shown so far and forgets them, so each check sees only what followed
    // the previous take.
    QList<ScriptedPrompter::Shown> takeShown()
    {
        QList<ScriptedPrompter::Shown> shown = prompter.shown;
        prompter.shown.clear();
        return shown;
    }
    // Counts the rows of both lists over a separate raw connection, so it reflects what was
    // written rather than what the dialog holds.
    int rowCount()
    {
        return RawDatabase(database.path()).value(QStringLiteral("select count(*) from FilingRules")).toInt();
    }

    // Declaration order is construction order: home must exist before app uses its path, app
    // before database, mail before store, failures before folders, and database and prompter
    // before owner.
    QTemporaryDir home;
    AppFolder app { home.path() };
    RuleDatabase database { app };
    MaildirFixture mail;
    mail::MaildirStore store { mail.root() };
    ScriptedPrompter prompter;
    // The target message of a rule shows as the window shows every failure.
    FailureSink failures { messageBoxTeller(prompter) };
    FolderPaths folders { store, app, failures };
    // A fixed time, so the dialog's default BeforeDate(0) equals clock.now() in every run.
    MockClock clock { QDateTime(QDate(2026, 3, 10), QTime(14, 45, 30)) };
    TestOwner owner { database, prompter };
    // The dialog most recently opened; tests reset it to close it before opening another kind.
    std::unique_ptr<FilingRuleDialog> dialog;
};

// ---- building, loading, placing ---------------------------------------------------------------

TEST_F(RuleDialogTest, EachKindHasItsNamesCaptionsAndLook)
{
    for (const ListKind kind : { ListKind::Inbox, ListKind::SentItems }) {
        const bool inbox = kind == ListKind::Inbox;
        open(kind);
        SCOPED_TRACE(dialog->objectName().toStdString());
        EXPECT_EQ(dialog->objectName(), inbox ? "frmInboxFilingRule" : "frmSentItemsFilingRule");
        EXPECT_EQ(dialog->windowTitle(), inbox ? "Inbox Filing Rule" : "Sent Items Filing Rule");
        // Both kinds share these object names; only the From or To box and the Received or Sent
        // box differ, and those are checked next.
        for (const char* name : { "txtFilingRuleTitle", "txtFolderToManage", "cmdBrowseManage",
                 "cmdSelectFolder", "FolderList", "chkRepeat", "chkCCBCC", "chkSubject", "chkBody",
                 "chkFlagStatus", "chkImportance", "chkAttachments", "fmeFromField", "fmeCCBCC",
                 "fmeSubjectField", "fmeBody", "fmeReceivedTime", "fmeSpecial", "fmeFlagStatus",
                 "fmeImportance", "fmeAttachments", "Label1(0)", "lblGeneral(1)", "BeforeDate(0)",
                 "AfterDate(0)", "cmdCondition(0)", "cmdCondition(1)", "cmdCondition(2)" })
            EXPECT_NE(dialog->findChild<QWidget*>(QString::fromLatin1(name)), nullptr) << name;
        EXPECT_NE(dialog->findChild<QCheckBox*>(inbox ? "chkFrom" : "chkTo"), nullptr);
        EXPECT_NE(dialog->findChild<QCheckBox*>(inbox ? "chkReceived" : "chkSent"), nullptr);
        // The option buttons and text boxes keep their indexes, gaps included.
        for (int index = 0; index <= 23; ++index) {
            // Indexes 2, 3, 9, 10 and 11 have no option button; each of the other nineteen from 0
            // to 23 must exist.
            const bool gap = index == 2 || index == 3 || (index >= 9 && index <= 11);
            EXPECT_EQ(
                dialog->findChild<QRadioButton*>(QStringLiteral("optContent(%1)").arg(index)) != nullptr,
                !gap)
                << index;
        }
        // The text boxes are numbered 0, 2, 3, 5 and 6; the tests below use 0 for From or To, 2
        // for Subject, 3 for the day count, 5 for CC or BCC and 6 for Body.
        for (int index : { 0, 2, 3, 5, 6 })
            EXPECT_NE(dialog->findChild<QLineEdit*>(QStringLiteral("txtValue(%1)").arg(index)), nullptr)
                << index;
        EXPECT_EQ(get<QRadioButton>("optContent(7)")->text(), "More Than             Days Ago");
        EXPECT_EQ(get<QDateTimeEdit>("BeforeDate(0)")->toolTip(),
            "Date Of The Shipping Charge ... or ... Date Range Start Date");
        EXPECT_TRUE(get<QDateTimeEdit>("AfterDate(0)")->calendarPopup());
        EXPECT_EQ(get<QWidget>("fmeFromField")->property("title").toString().trimmed(),
            inbox ? "\"From\"" : "\"To\" [First \"Recipient <=> Rule\" Match Will Control]");
        EXPECT_EQ(get<QPushButton>("cmdSelectFolder")->text(), inbox ? "Select" : "Save In Dropdown List");
        // The folder browser and its Select button stay hidden until browsing starts or a folder
        // is typed.
        EXPECT_FALSE(get<QWidget>("cmdSelectFolder")->isVisible());
        EXPECT_FALSE(get<QWidget>("FolderList")->isVisible());
        // The Inbox dialog's condition boxes take dropped text, the Sent Items dialog's do not.
        for (int index : { 0, 2, 5, 6 })
            EXPECT_EQ(get<QLineEdit>(QStringLiteral("txtValue(%1)").arg(index))->acceptDrops(), inbox)
                << index;
        // Inbox takes the palette's tooltip base for the list background, Sent Items a fixed light
        // yellow.
        const QPalette palette = get<QWidget>("FolderList")->palette();
        EXPECT_EQ(palette.color(QPalette::Base),
            inbox ? palette.color(QPalette::ToolTipBase) : QColor(255, 255, 192));
        // Its lower right corner lies on the owner's.
        EXPECT_EQ(dialog->frameGeometry().topLeft()
                + QPoint(dialog->frameGeometry().width(), dialog->frameGeometry().height()),
            owner.lowerRightCorner());
        // Before any save the counter stands at 12000; the first rule saved takes 12001.
        EXPECT_EQ(dialog->NewRuleSequenceNumber(), 12000);
        // The commands along the bottom show their captions whole.
        for (const char* name : { "cmdCondition(0)", "cmdCondition(1)" }) {
            const auto* command = get<QPushButton>(QLatin1String(name));
            EXPECT_LE(
                command->fontMetrics().horizontalAdvance(command->text()), command->contentsRect().width())
                << name;
        }
        // The Keep Form Open box, too, must be wide enough for its whole caption.
        EXPECT_LE(get<QCheckBox>("chkRepeat")->sizeHint().width(), get<QCheckBox>("chkRepeat")->width());
        // Destroyed before the next kind, so the next open starts afresh.
        dialog.reset();
    }
}

TEST_F(RuleDialogTest, DroppedTextLandsInAnInboxConditionBox)
{
    open(ListKind::Inbox);
    QLineEdit* from = get<QLineEdit>("txtValue(0)");
    QMimeData data;
    data.setText(QStringLiteral("billing@example.com"));
    const QPoint at = from->rect().center();
    // The drag is simulated by sending the enter and drop events straight to the box, enter first
    // as in a real drag.
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(from, &enter);
    QDropEvent drop(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(from, &drop);
    EXPECT_EQ(from->text(), "billing@example.com");
}

TEST_F(RuleDialogTest, OpensWithTheDefaultsAndTheRecentLists)
{
    writeListFile(FilingRuleTitlesList, { QStringLiteral("Invoices"), QStringLiteral("Friends") });
    writeListFile(FilingFoldersList, { QStringLiteral("Mailbox/archive") });
    open(ListKind::Inbox);
    // Recent lists written beforehand fill the combo boxes, but neither box takes an entry as its
    // text.
    EXPECT_EQ(entries("txtFilingRuleTitle"), QStringList({ "Invoices", "Friends" }));
    EXPECT_EQ(entries("txtFolderToManage"), QStringList({ "Mailbox/archive" }));
    EXPECT_EQ(text("txtFilingRuleTitle"), "");
    EXPECT_EQ(text("txtFolderToManage"), "");
    // Default choices: option 1 for the address, option 7 with a day count of 2 for the date, and
    // options 17, 21 and 22 for flag, importance and attachments.
    EXPECT_TRUE(get<QRadioButton>("optContent(1)")->isChecked());
    EXPECT_TRUE(get<QRadioButton>("optContent(7)")->isChecked());
    EXPECT_EQ(text("txtValue(3)"), "2");
    EXPECT_EQ(get<QDateTimeEdit>("BeforeDate(0)")->dateTime(), clock.now());
    EXPECT_TRUE(get<QRadioButton>("optContent(17)")->isChecked());
    EXPECT_TRUE(get<QRadioButton>("optContent(21)")->isChecked());
    EXPECT_TRUE(get<QRadioButton>("optContent(22)")->isChecked());
    EXPECT_FALSE(get<QCheckBox>("chkFrom")->isChecked());
    EXPECT_TRUE(prompter.shown.isEmpty());
}

// ---- saving and showing back ------------------------------------------------------------------

TEST_F(RuleDialogTest, EveryConditionIsSavedAndShownBack)
{
    for (const ListKind kind : { ListKind::Inbox, ListKind::SentItems }) {
        const bool inbox = kind == ListKind::Inbox;
        SCOPED_TRACE(inbox ? "Inbox" : "Sent Items");
        open(kind);
        // Every condition is ticked, most with a non-default option, so the round trip covers each
        // control.
        titleAndFolder(inbox ? QStringLiteral("Everything in") : QStringLiteral("Everything out"));
        tick(inbox ? "chkFrom" : "chkTo");
        choose("optContent(0)");
        type("txtValue(0)", "boss@");
        tick("chkCCBCC");
        type("txtValue(5)", "team");
        tick("chkSubject");
        choose("optContent(5)");
        type("txtValue(2)", "[Invoice]");
        tick("chkBody");
        // Whitespace alone counts as a Body value: it is stored as typed, not trimmed.
        type("txtValue(6)", "  ");
        tick(inbox ? "chkReceived" : "chkSent");
        choose("optContent(6)");
        const QDateTime before(QDate(2025, 11, 3), QTime(8, 15, 0));
        const QDateTime after(QDate(2024, 2, 29), QTime(23, 5, 0));
        get<QDateTimeEdit>("BeforeDate(0)")->setDateTime(before);
        get<QDateTimeEdit>("AfterDate(0)")->setDateTime(after);
        tick("chkFlagStatus");
        choose("optContent(18)");
        tick("chkImportance");
        choose("optContent(19)");
        tick("chkAttachments");
        choose("optContent(23)");
        // Unticked so the save closes the dialog.
        tick("chkRepeat", false);
        const RuleForm entered = dialog->form();
        save();
        EXPECT_TRUE(prompter.shown.isEmpty()) << prompter.shown.value(0).text.toStdString();
        EXPECT_FALSE(dialog->isVisible());

        const QList<FilingRule> rules = database.listInOrder(kind);
        ASSERT_EQ(rules.size(), 1);
        const FilingRule& rule = rules.first();
        EXPECT_EQ(rule.FilingRuleList, listKindName(kind));
        EXPECT_EQ(rule.FilingRuleSequenceNumber, 12001);
        EXPECT_EQ(rule.FilingRuleActive, true);
        // Choosing optContent(0) and optContent(5) stores the second field true and the third
        // false; CC and Body, left on their default options, store the reverse.
        EXPECT_EQ(rule.Address, (TextCondition { 1, true, false, QStringLiteral("boss@") }));
        EXPECT_EQ(rule.CCBCC, (TextCondition { 1, false, true, QStringLiteral("team") }));
        EXPECT_EQ(rule.Subject, (TextCondition { 1, true, false, QStringLiteral("[Invoice]") }));
        EXPECT_EQ(rule.Body, (TextCondition { 1, false, true, QStringLiteral("  ") }));
        // optContent(6) sets the fourth field and both dates are stored, while the day count keeps
        // its default text "2".
        EXPECT_EQ(rule.Date, (DateCondition { 1, false, QStringLiteral("2"), true, before, false, after }));
        // optContent(18), optContent(19) and optContent(23) are stored as flag 2, importance 2 and
        // attachments 1.
        EXPECT_EQ(rule.FlagValueIndex, 2);
        EXPECT_EQ(rule.ImportanceValueIndex, 2);
        EXPECT_EQ(rule.AttachmentsValueIndex, 1);
        EXPECT_EQ(rule.FlagStatus, true);
        // The address of a Sent Items rule goes to the To columns.
        EXPECT_EQ(RawDatabase(database.path())
                      .value(QStringLiteral("select %1 from FilingRules where FilingRuleID = %2")
                                 .arg(inbox ? "FromValue" : "ToValue")
                                 .arg(rule.FilingRuleID))
                      .toString(),
            "boss@");

        // Reviewing it shows every control as it was entered.
        open(kind, RuleDialogMode::Edit, rule.FilingRuleID);
        EXPECT_EQ(dialog->form(), entered);
        EXPECT_TRUE(get<QRadioButton>("optContent(6)")->isChecked());
        EXPECT_EQ(get<QDateTimeEdit>("BeforeDate(0)")->dateTime(), before);
        EXPECT_EQ(get<QDateTimeEdit>("AfterDate(0)")->dateTime(), after);
        dialog.reset();
    }
}

TEST_F(RuleDialogTest, NullsAndStrayCodesFromAnotherProgramAreShown)
{
    RawDatabase raw(database.path());
    // Only these columns are given, so title, folder, the address and date fields and the rest
    // stay Null. Flag code 7, importance 1 with status 0, attachments -1, and subject condition 2
    // with both options 0 are the odd values under test.
    raw.exec(
        QStringLiteral("insert into FilingRules (FilingRuleList, FilingRuleSequenceNumber, FilingRuleActive, "
                       "FlagStatus, FlagValueIndex, ImportanceStatus, ImportanceValueIndex, "
                       "AttachmentsValueIndex, SubjectCondition, SubjectStartsWith, SubjectContains) "
                       "values ('Inbox', 4, 1, 1, 7, 0, 1, -1, 2, 0, 0)"));
    // It is the only row, so the largest identifier is the one just inserted.
    const qint32 id = raw.value(QStringLiteral("select max(FilingRuleID) from FilingRules")).toInt();
    open(ListKind::Inbox, RuleDialogMode::Edit, id);
    // Loading the odd values raises no message.
    EXPECT_TRUE(prompter.shown.isEmpty());
    const RuleForm shown = dialog->form();
    EXPECT_EQ(shown.title, "");
    EXPECT_EQ(shown.folder, "");
    // Null boxes are clear; a stored 2 puts the condition in force, as the filing run takes it.
    EXPECT_FALSE(shown.address.inForce);
    EXPECT_TRUE(shown.subject.inForce);
    // Options whose fields are all false or Null leave their group with none chosen.
    EXPECT_FALSE(get<QRadioButton>("optContent(5)")->isChecked());
    EXPECT_FALSE(get<QRadioButton>("optContent(4)")->isChecked());
    EXPECT_FALSE(get<QRadioButton>("optContent(0)")->isChecked());
    EXPECT_FALSE(get<QRadioButton>("optContent(1)")->isChecked());
    EXPECT_FALSE(get<QRadioButton>("optContent(7)")->isChecked());
    // A Null day count shows empty rather than the default 2, and a Null date shows the clock's
    // time.
    EXPECT_EQ(text("txtValue(3)"), "");
    EXPECT_EQ(get<QDateTimeEdit>("BeforeDate(0)")->dateTime(), clock.now());
    // A flag code beyond the options leaves "No Flag"; importance 1 chooses "Low".
    EXPECT_TRUE(get<QCheckBox>("chkFlagStatus")->isChecked());
    EXPECT_TRUE(get<QRadioButton>("optContent(17)")->isChecked());
    EXPECT_TRUE(get<QRadioButton>("optContent(20)")->isChecked());
    // Attachments -1 shows optContent(22), the same button a new rule starts with.
    EXPECT_TRUE(get<QRadioButton>("optContent(22)")->isChecked());

    // Saved back, the row keeps its identity and takes the options as shown.
    titleAndFolder(QStringLiteral("Repaired"));
    // The subject stays in force, so it needs a value before the save passes.
    type("txtValue(2)", "x");
    save();
    ASSERT_TRUE(prompter.shown.isEmpty()) << prompter.shown.value(0).text.toStdString();
    const FilingRule rule = *database.ruleById(id);
    // Edit mode updates the same row: its sequence number 4 stays and the row count stays 1.
    EXPECT_EQ(rule.FilingRuleSequenceNumber, 4);
    EXPECT_EQ(rule.FilingRuleTitle, "Repaired");
    // With no subject option chosen, both option fields are saved false.
    EXPECT_EQ(rule.Subject, (TextCondition { 1, false, false, QStringLiteral("x") }));
    EXPECT_EQ(rowCount(), 1);
}

TEST_F(RuleDialogTest, EditRewritesTheReviewedRuleAndCloses)
{
    // addRule stores the rule with sequence number 7 and returns its identifier.
    const qint32 id = addRule(
        database, ListKind::Inbox, makeRule(QStringLiteral("Old"), QStringLiteral("Work/INBOX")), 7);
    open(ListKind::Inbox, RuleDialogMode::Edit, id);
    EXPECT_EQ(text("txtFilingRuleTitle"), "Old");
    // Clear All Settings empties the loaded title as well.
    click("cmdCondition(0)");
    EXPECT_EQ(text("txtFilingRuleTitle"), "");
    titleAndFolder(QStringLiteral("New"), QStringLiteral("Work/Clients"));
    tick("chkSubject");
    type("txtValue(2)", "Quote");
    save();
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(rowCount(), 1);
    const FilingRule rule = *database.ruleById(id);
    EXPECT_EQ(rule.FilingRuleTitle, "New");
    EXPECT_EQ(rule.FilingRuleFilingFolder, "Work/Clients");
    // Editing keeps the sequence number the rule already had.
    EXPECT_EQ(rule.FilingRuleSequenceNumber, 7);
    EXPECT_EQ(rule.Subject.Value, "Quote");
    EXPECT_EQ(owner.refreshes, 0); // the main window reloads after the dialog closes
}

TEST_F(RuleDialogTest, KeepFormOpenAddsRuleAfterRuleAndTheListFollows)
{
    open(ListKind::Inbox);
    EXPECT_TRUE(get<QCheckBox>("chkRepeat")->isChecked()); // ticked the first time
    const QStringList titles { QStringLiteral("First"), QStringLiteral("Second") };
    for (int i = 0; i < titles.size(); ++i) {
        titleAndFolder(titles[i]);
        tick("chkFrom");
        type("txtValue(0)", titles[i].toLower() + QStringLiteral("@example.com"));
        save();
        ASSERT_TRUE(prompter.shown.isEmpty()) << prompter.shown.value(0).text.toStdString();
        EXPECT_TRUE(dialog->isVisible());
        // The counter shows the number just given: 12001 after the first save and 12002 after the
        // second, matching the rules' sequence numbers checked below.
        EXPECT_EQ(dialog->NewRuleSequenceNumber(), 12001 + i);
        // Cleared for the next rule, the From box left ticked.
        EXPECT_EQ(text("txtFilingRuleTitle"), "");
        EXPECT_EQ(text("txtValue(0)"), "");
        EXPECT_TRUE(get<QCheckBox>("chkFrom")->isChecked());
        // The saved title heads the recent titles at once.
        EXPECT_EQ(entries("txtFilingRuleTitle").first(), titles[i]);
        // The main window's list shows the new rule last, with the count in its menu.
        ASSERT_EQ(owner.inbox.count(), i + 1);
        EXPECT_EQ(
            owner.inbox.text(i), QStringLiteral("\u00D6-%1 (F) => Mailbox/Projects/Alpha").arg(titles[i]));
        EXPECT_EQ(owner.inbox.menuCaption(), QStringLiteral("Inbox Filing Rules (%1)").arg(i + 1));
    }
    const QList<FilingRule> rules = database.listInOrder(ListKind::Inbox);
    ASSERT_EQ(rules.size(), 2);
    EXPECT_EQ(rules[0].FilingRuleSequenceNumber, 12001);
    EXPECT_EQ(rules[1].FilingRuleSequenceNumber, 12002);
    // The recent titles file lists the newest first.
    EXPECT_EQ(listFile(FilingRuleTitlesList), QStringList({ "Second", "First" }));

    // "Clear All Settings" leaves the From box ticked, so a save without its text is refused.
    click("cmdCondition(0)");
    titleAndFolder(QStringLiteral("Third"));
    save();
    EXPECT_EQ(takeShown().value(0).text, "From Value Required.");
    EXPECT_EQ(rowCount(), 2);

    // Closed with the box clear, the next opening has it clear; the Sent Items dialog never keeps it.
    tick("chkRepeat", false);
    // Closing writes the Keep Form Open state to the settings; "?" is the fallback, so a key that
    // was never written would read as "?".
    click("cmdCondition(2)");
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(MainSettings(app).storedText(SettingKey::RepeatRuleDefinitions, "?"), "0");
    open(ListKind::Inbox);
    EXPECT_FALSE(get<QCheckBox>("chkRepeat")->isChecked());
    titleAndFolder(QStringLiteral("Alone"));
    save();
    EXPECT_FALSE(dialog->isVisible()); // a save without Keep Form Open closes
    EXPECT_EQ(rowCount(), 3);

    // With the stored value forced to 1, the Sent Items dialog still opens unticked, and ticking
    // the box and closing leaves the stored value at 1.
    ASSERT_TRUE(MainSettings(app).setValue(SettingKey::RepeatRuleDefinitions, "1"));
    open(ListKind::SentItems);
    EXPECT_FALSE(get<QCheckBox>("chkRepeat")->isChecked());
    tick("chkRepeat");
    click("cmdCondition(2)");
    EXPECT_EQ(MainSettings(app).storedText(SettingKey::RepeatRuleDefinitions, "?"), "1");
}

TEST_F(RuleDialogTest, OpeningFromTheWindow)
{
    // An identifier that names no rule (a filing log line carries 0) opens nothing.
    EXPECT_FALSE(FilingRuleDialog::open(ListKind::Inbox, RuleDialogMode::Edit, 0, services(), nullptr));
    ASSERT_EQ(prompter.shown.size(), 1);
    EXPECT_EQ(prompter.shown[0].text, NoLongerExists);
    EXPECT_EQ(prompter.shown[0].title, AppTitle);

    const qint32 id = addRule(
        database, ListKind::SentItems, makeRule(QStringLiteral("Out"), QStringLiteral("Work/INBOX")), 1);
    QString seen;
    // FilingRuleDialog::open runs the dialog modally and returns after it closes, so this callback
    // is queued first. It runs inside the modal loop, records the dialog's name and title, and
    // closes it with cmdCondition(2).
    QTimer::singleShot(0, [&] {
        auto* shown = qobject_cast<FilingRuleDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(shown, nullptr);
        seen = shown->objectName() + u' ' + shown->findChild<QComboBox*>("txtFilingRuleTitle")->currentText();
        shown->findChild<QPushButton*>("cmdCondition(2)")->click();
    });
    // True once a dialog for an existing rule has been shown and closed; seen shows which kind and
    // rule it displayed.
    EXPECT_TRUE(FilingRuleDialog::open(ListKind::SentItems, RuleDialogMode::Edit, id, services(), nullptr));
    EXPECT_EQ(seen, "frmSentItemsFilingRule Out");
}

// ---- validation -------------------------------------------------------------------------------

TEST_F(RuleDialogTest, EachCheckReportsItsMessageAndFocus)
{
    // One row per check: the dialog kind, how to fill it, the message expected and the control
    // that must hold the focus afterwards.
    struct Case
    {
        const char* what;
        ListKind kind;
        std::function<void(RuleDialogTest&)> fill;
        QString message; // empty: saved
        QString focus;
    };
    // Builds a filler for the Received condition with the given day count and option, on a title
    // and folder that pass. The default option 7 uses the count; option 6 saves even with letters
    // in it.
    const auto days = [](const char* count, const char* option = "optContent(7)") {
        return [=](RuleDialogTest& t) {
            t.titleAndFolder();
            t.tick(QStringLiteral("chkReceived"));
            t.choose(QString::fromLatin1(option));
            // A count of 0.4 or 0.5 is refused as zero while 0.6 and -3 pass; 40000 lies outside
            // -32768 to 32767 and is refused.
            t.type(QStringLiteral("txtValue(3)"), QString::fromLatin1(count));
        };
    };
    const ListKind inbox = ListKind::Inbox;
    // The table shows the order of the checks: an empty title is reported before an empty folder,
    // and From before Subject when both are empty.
    const QList<Case> cases = {
        { "nothing", inbox, [](RuleDialogTest&) {}, "Filing Rule Title must be supplied.",
            "txtFilingRuleTitle" },
        { "no folder", inbox, [](RuleDialogTest& t) { t.type("txtFilingRuleTitle", "T"); },
            "Filing Folder must be supplied.", "txtFolderToManage" },
        { "From and Subject empty", inbox,
            [](RuleDialogTest& t) {
                t.titleAndFolder();
                t.tick("chkFrom");
                t.tick("chkSubject");
            },
            "From Value Required.", "txtValue(0)" },
        { "To empty", ListKind::SentItems,
            [](RuleDialogTest& t) {
                t.titleAndFolder();
                t.tick("chkTo");
            },
            "To Value Required.", "txtValue(0)" },
        { "CC empty", inbox,
            [](RuleDialogTest& t) {
                t.titleAndFolder();
                t.tick("chkCCBCC");
            },
            "CC Or BCC Value Required.", "txtValue(5)" },
        { "Subject empty", inbox,
            [](RuleDialogTest& t) {
                t.titleAndFolder();
                t.tick("chkSubject");
            },
            "Subject Value Required.", "txtValue(2)" },
        { "Body empty", inbox,
            [](RuleDialogTest& t) {
                t.titleAndFolder();
                t.tick("chkBody");
            },
            "Body Value Required.", "txtValue(6)" },
        { "days empty", inbox, days(""), "Received Within Days Value Required.", "txtValue(3)" },
        { "days letters", inbox, days("two"), "Received Within Days Value Must Be Numeric.", "txtValue(3)" },
        { "days 0", inbox, days("0"), "Received Within Days Value Cannot Be Zero.", "txtValue(3)" },
        { "days 0.4", inbox, days("0.4"), "Received Within Days Value Cannot Be Zero.", "txtValue(3)" },
        { "days 0.5", inbox, days("0.5"), "Received Within Days Value Cannot Be Zero.", "txtValue(3)" },
        { "days 0.6", inbox, days("0.6"), "", "" },
        { "days -3", inbox, days("-3"), "", "" },
        { "days beyond 16 bits", inbox, days("40000"),
            "Received Within Days Value Must Lie Between -32768 And 32767.", "txtValue(3)" },
        { "letters with Before", inbox, days("two", "optContent(6)"), "", "" },
        { "Sent days empty", ListKind::SentItems,
            [](RuleDialogTest& t) {
                // Sent Items ticks chkSent and keeps the default option; typing an empty text
                // clears the default count.
                t.titleAndFolder();
                t.tick("chkSent");
                t.type("txtValue(3)", "");
            },
            "Sent Within Days Value Required.", "txtValue(3)" },
        { "Sent days letters", ListKind::SentItems,
            [](RuleDialogTest& t) {
                t.titleAndFolder();
                t.tick("chkSent");
                t.type("txtValue(3)", "x");
            },
            "Sent Within Days Value Must Be Numeric.", "txtValue(3)" },
        { "Sent days zero", ListKind::SentItems,
            [](RuleDialogTest& t) {
                t.titleAndFolder();
                t.tick("chkSent");
                t.type("txtValue(3)", "0");
            },
            "Sent Within Days Value Cannot Be Zero.", "txtValue(3)" },
        { "a store alone", inbox,
            [](RuleDialogTest& t) {
                // The store name alone is refused as a target. The Body condition keeps the rule
                // from being a wildcard, so only the folder refusal is shown.
                t.titleAndFolder(QStringLiteral("T"), QStringLiteral("Mailbox"));
                t.tick("chkBody");
                t.type("txtValue(6)", "b");
            },
            FolderPaths::targetNotFoundMessage("Mailbox"), "txtFolderToManage" },
        { "no such subfolder", inbox,
            [](RuleDialogTest& t) {
                // A subfolder that does not exist under an existing parent is refused the same
                // way.
                t.titleAndFolder(QStringLiteral("T"), QStringLiteral("Mailbox/Projects/Gamma"));
                t.tick("chkBody");
                t.type("txtValue(6)", "b");
            },
            FolderPaths::targetNotFoundMessage("Mailbox/Projects/Gamma"), "txtFolderToManage" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        open(c.kind);
        tick("chkRepeat", false);
        c.fill(*this);
        // Counted after filling and just before the save, so a refused save must leave the count
        // unchanged and a passing one must add exactly one row.
        const int rows = rowCount();
        const RuleForm before = dialog->form();
        save();
        const QList<ScriptedPrompter::Shown> shown = takeShown();
        if (c.message.isEmpty()) {
            EXPECT_TRUE(shown.isEmpty()) << shown.value(0).text.toStdString();
            EXPECT_EQ(rowCount(), rows + 1);
            continue;
        }
        ASSERT_EQ(shown.size(), 1);
        EXPECT_EQ(shown[0].kind, Kind::Information);
        EXPECT_EQ(shown[0].text, c.message);
        EXPECT_EQ(shown[0].title, AppTitle);
        EXPECT_EQ(rowCount(), rows);
        EXPECT_TRUE(dialog->isVisible());
        // A refused save leaves every control as it was filled.
        EXPECT_EQ(dialog->form(), before);
        QWidget* focus = QApplication::focusWidget();
        ASSERT_NE(focus, nullptr);
        const QWidget* expected = get<QWidget>(c.focus);
        // The focus may sit on a child of the expected control, such as the line edit inside a
        // combo box.
        EXPECT_TRUE(focus == expected || expected->isAncestorOf(focus)) << focus->objectName().toStdString();
    }
    // The message starts the same whatever path it names.
    EXPECT_TRUE(
        FolderPaths::targetNotFoundMessage("X/Y").startsWith("Your Filing Folder could not be found."));
}

TEST_F(RuleDialogTest, ARuleWithoutConditionsIsAWildcardAfterANotice)
{
    const QString notice = QStringLiteral(
        "You have not specified any filing conditions; thus, this rule will  provide a 'WildCard' filing "
        "rule.\r\n\r\n"
        "This is a good technique filing left over (unfiled) messages to a desired folder.\r\n\r\n"
        "There should only be one such 'WildCard' rule and it should be at the bottom of the filing rules "
        "list.");
    for (const ListKind kind : { ListKind::Inbox, ListKind::SentItems }) {
        open(kind);
        tick("chkRepeat", false);
        titleAndFolder(QStringLiteral("Everything else"), QStringLiteral("Mailbox/archive"));
        save();
        const QList<ScriptedPrompter::Shown> shown = takeShown();
        ASSERT_EQ(shown.size(), 1);
        EXPECT_EQ(shown[0].kind, Kind::Information);
        EXPECT_EQ(shown[0].text, notice);
        // Only the Inbox notice carries its own title; Sent Items uses the application title.
        EXPECT_EQ(
            shown[0].title, kind == ListKind::Inbox ? QStringLiteral("WildCard Filing Rule?") : AppTitle);
        EXPECT_EQ(database.listInOrder(kind).size(), 1);

        // A wildcard whose folder does not resolve is noticed, then refused.
        open(kind);
        titleAndFolder(QStringLiteral("Lost"), QStringLiteral("Mailbox/Nowhere"));
        save();
        const QList<ScriptedPrompter::Shown> refused = takeShown();
        // The notice comes first and the folder refusal second, and no row is added.
        ASSERT_EQ(refused.size(), 2);
        EXPECT_EQ(refused[1].text, FolderPaths::targetNotFoundMessage("Mailbox/Nowhere"));
        EXPECT_EQ(database.listInOrder(kind).size(), 1);
    }
}

// ---- recent titles and folders ----------------------------------------------------------------

TEST_F(RuleDialogTest, RecentTitlesMoveToTheTopAndShiftDeleteRemovesThem)
{
    writeListFile(FilingRuleTitlesList,
        { QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("Invoices"), QStringLiteral("C") });
    open(ListKind::Inbox);
    // Saving a title already in the list moves it to the top instead of adding it twice, in the
    // combo box and the file alike.
    titleAndFolder(QStringLiteral("Invoices"));
    save();
    EXPECT_EQ(entries("txtFilingRuleTitle"), QStringList({ "Invoices", "A", "B", "C" }));
    EXPECT_EQ(listFile(FilingRuleTitlesList), QStringList({ "Invoices", "A", "B", "C" }));
    // Discards the wildcard notice this condition-free rule raised.
    takeShown();

    type("txtFilingRuleTitle", "B");
    pressIn("txtFilingRuleTitle", Qt::Key_Delete); // without Shift: nothing special
    EXPECT_TRUE(prompter.shown.isEmpty());
    // answers holds the prompter's replies to its questions in turn: the first Shift+Delete is
    // answered No and changes nothing.
    prompter.answers = { false };
    pressIn("txtFilingRuleTitle", Qt::Key_Delete, Qt::ShiftModifier);
    EXPECT_EQ(entries("txtFilingRuleTitle"), QStringList({ "Invoices", "A", "B", "C" }));
    EXPECT_EQ(listFile(FilingRuleTitlesList), QStringList({ "Invoices", "A", "B", "C" }));
    prompter.answers = { true };
    // Answered Yes, the entry matching the text, B, is removed from both the combo box and the
    // file.
    pressIn("txtFilingRuleTitle", Qt::Key_Delete, Qt::ShiftModifier);
    const QList<ScriptedPrompter::Shown> shown = takeShown();
    // Both Shift+Delete presses asked, the refused one included.
    ASSERT_EQ(shown.size(), 2);
    for (const auto& question : shown) {
        EXPECT_EQ(question.kind, Kind::Question);
        EXPECT_EQ(question.text, "Delete This Item?");
        EXPECT_EQ(question.title, AppTitle);
    }
    EXPECT_EQ(entries("txtFilingRuleTitle"), QStringList({ "Invoices", "A", "C" }));
    EXPECT_EQ(listFile(FilingRuleTitlesList), QStringList({ "Invoices", "A", "C" }));
}

TEST_F(RuleDialogTest, RecentFoldersAreKeptWithSaveInDropdownListAndRemovedWithShiftDelete)
{
    writeListFile(FilingFoldersList, { QStringLiteral("Work/INBOX"), QStringLiteral("Mailbox/archive") });
    open(ListKind::Inbox);
    // Saving a rule does not touch the recent folders.
    titleAndFolder(QStringLiteral("T"), QStringLiteral("Work/Clients"));
    // Typing a folder shows the button that keeps it in the recent list.
    EXPECT_TRUE(get<QWidget>("cmdSelectFolder")->isVisible());
    EXPECT_EQ(get<QPushButton>("cmdSelectFolder")->text(), "Save In Dropdown List");
    save();
    takeShown();
    // The folder list file still holds only what was written before.
    EXPECT_EQ(listFile(FilingFoldersList), QStringList({ "Work/INBOX", "Mailbox/archive" }));

    type("txtFolderToManage", "Mailbox/archive");
    // Keeping a folder moves it to the top, saves the file and hides the button, whose caption
    // goes back to Select while hidden.
    click("cmdSelectFolder");
    EXPECT_FALSE(get<QWidget>("cmdSelectFolder")->isVisible());
    EXPECT_EQ(get<QPushButton>("cmdSelectFolder")->text(), "Select");
    EXPECT_EQ(entries("txtFolderToManage"), QStringList({ "Mailbox/archive", "Work/INBOX" }));
    EXPECT_EQ(listFile(FilingFoldersList), QStringList({ "Mailbox/archive", "Work/INBOX" }));

    // Picking from the list: idle, the button hidden.
    type("txtFolderToManage", "x");
    EXPECT_TRUE(get<QWidget>("cmdSelectFolder")->isVisible());
    auto* combo = get<QComboBox>("txtFolderToManage");
    combo->showPopup();
    QAbstractItemView* popup = combo->view();
    // Row 1 of the popup is Work/INBOX, second now that Mailbox/archive has moved up.
    QTest::mouseClick(
        popup->viewport(), Qt::LeftButton, {}, popup->visualRect(popup->model()->index(1, 0)).center());
    EXPECT_EQ(text("txtFolderToManage"), "Work/INBOX");
    EXPECT_FALSE(get<QWidget>("cmdSelectFolder")->isVisible());
    EXPECT_EQ(get<QPushButton>("cmdSelectFolder")->text(), "Save In Dropdown List");

    prompter.answers = { true };
    // Shift+Delete removes the entry matching the current text, here Work/INBOX.
    pressIn("txtFolderToManage", Qt::Key_Delete, Qt::ShiftModifier);
    EXPECT_EQ(takeShown().value(0).text, "Delete This Item?");
    EXPECT_EQ(entries("txtFolderToManage"), QStringList({ "Mailbox/archive" }));
    EXPECT_EQ(listFile(FilingFoldersList), QStringList({ "Mailbox/archive" }));
    EXPECT_EQ(text("txtFolderToManage"), "Work/INBOX"); // the keystroke was consumed
}

// ---- the folder browser -----------------------------------------------------------------------

class FolderBrowsing : public RuleDialogTest
{
protected:
    QListWidget* list() { return get<QListWidget>("FolderList"); }
    QStringList names()
    {
        QStringList shown;
        for (int i = 0; i < list()->count(); ++i)
            shown.append(list()->item(i)->text());
        return shown;
    }
    // Exactly one entry must bear the name; otherwise the failure is recorded and null is
    // returned.
    QListWidgetItem* item(const QString& name)
    {
        const QList<QListWidgetItem*> found = list()->findItems(name, Qt::MatchExactly);
        if (found.size() != 1)
            ADD_FAILURE() << "no entry " << name.toStdString();
        return found.value(0);
    }
    void highlight(const QString& name) { list()->setCurrentItem(item(name)); }
    // The entry is scrolled into view first, since a row outside the viewport has no point to
    // click. The single click makes it current before the double click, as a user's first press
    // does.
    void doubleClick(const QString& name)
    {
        QListWidgetItem* entry = item(name);
        ASSERT_NE(entry, nullptr);
        list()->scrollToItem(entry);
        const QPoint at = list()->visualItemRect(entry).center();
        QTest::mouseClick(list()->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(list()->viewport(), Qt::LeftButton, {}, at);
    }
    QString selectCaption() { return get<QPushButton>("cmdSelectFolder")->text(); }
    bool listShown() { return list()->isVisible(); }
};

TEST_F(FolderBrowsing, DownToAFolderWithoutSubfolders)
{
    open(ListKind::Inbox);
    type("txtFolderToManage", "typed before");
    // Browsing clears the typed folder and lists the stores at the top level.
    click("cmdBrowseManage");
    EXPECT_TRUE(listShown());
    EXPECT_TRUE(list()->isEnabled());
    EXPECT_EQ(selectCaption(), "Select");
    EXPECT_EQ(text("txtFolderToManage"), "");
    EXPECT_EQ(names(), QStringList({ "Mailbox", "Work" }));
    // Each entry carries its folder's position among the namespace's folders.
    for (int i = 0; i < list()->count(); ++i) {
        // The position is looked up in the namespace renewed from the Maildir, and the folder
        // found there must bear the entry's name.
        const int position = list()->item(i)->data(Qt::UserRole).toInt();
        EXPECT_EQ(folders.renewNamespace()->FolderAt(position)->Name(), list()->item(i)->text());
    }

    // Double-clicking a folder with subfolders lists them and writes its path into the folder box.
    doubleClick("Mailbox");
    EXPECT_EQ(names(), QStringList({ "archive", "INBOX", "Projects" }));
    EXPECT_EQ(text("txtFolderToManage"), "Mailbox");
    doubleClick("Projects");
    EXPECT_EQ(text("txtFolderToManage"), "Mailbox/Projects");
    EXPECT_EQ(names(), QStringList({ "Alpha", "Beta" }));
    highlight("Alpha");
    QTest::keyClick(list(), Qt::Key_Return); // Enter chooses, and goes no further
    EXPECT_EQ(text("txtFolderToManage"), "Mailbox/Projects/Alpha");
    EXPECT_FALSE(listShown());
    // Choosing ends browsing: the list is hidden and disabled, and the button offers to keep the
    // folder.
    EXPECT_FALSE(list()->isEnabled());
    EXPECT_EQ(selectCaption(), "Save In Dropdown List");
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_TRUE(prompter.shown.isEmpty());

    // The browsed path is saved as the rule's folder.
    tick("chkRepeat", false);
    type("txtFilingRuleTitle", "Alpha mail");
    save();
    takeShown();
    EXPECT_EQ(
        database.listInOrder(ListKind::Inbox).value(0).FilingRuleFilingFolder, "Mailbox/Projects/Alpha");
}

TEST_F(FolderBrowsing, SelectMakesAFolderWithSubfoldersTheTarget)
{
    mail.addFolder(QStringLiteral("Mailbox/Projects")); // a mail folder of its own as well
    open(ListKind::Inbox);
    click("cmdBrowseManage");
    click("cmdSelectFolder"); // nothing highlighted at the top level
    EXPECT_EQ(text("txtFolderToManage"), "");
    EXPECT_FALSE(listShown());
    EXPECT_EQ(selectCaption(), "Save In Dropdown List");

    click("cmdBrowseManage");
    doubleClick("Mailbox");
    // Highlighted, not double-clicked: Select chooses a folder that holds mail even when it has
    // subfolders.
    highlight("Projects");
    click("cmdSelectFolder");
    EXPECT_EQ(text("txtFolderToManage"), "Mailbox/Projects");
    EXPECT_FALSE(listShown());
    EXPECT_EQ(selectCaption(), "Save In Dropdown List");
    // A second press of the same button, now Save In Dropdown List, keeps the path as the only
    // recent folder and hides the button.
    click("cmdSelectFolder");
    EXPECT_EQ(listFile(FilingFoldersList), QStringList({ "Mailbox/Projects" }));
    EXPECT_FALSE(get<QWidget>("cmdSelectFolder")->isVisible());
}

TEST_F(FolderBrowsing, AFolderThatCannotHoldMailIsBrowsedIntoButNeverChosen)
{
    // Mailbox/Projects is a plain directory of mail folders; Plus/Lists a Maildir++ parent
    // without a directory of its own; Mailbox/Empty a plain directory with nothing in it.
    mail.addFolder(QStringLiteral("Plus/INBOX"), MaildirFixture::Layout::MaildirPlusPlus);
    mail.addFolder(QStringLiteral("Plus/Lists/Qt"), MaildirFixture::Layout::MaildirPlusPlus);
    ASSERT_TRUE(QDir(mail.root()).mkpath(QStringLiteral("Mailbox/Empty")));
    // The refusal names the path that was tried.
    const auto refusal = [](const QString& path) {
        return QStringLiteral("Messages cannot be filed into the folder \"%1\": it only holds other folders.")
            .arg(path);
    };
    open(ListKind::Inbox);
    click("cmdBrowseManage");
    doubleClick("Mailbox");
    // An empty plain directory is refused on double-click, and browsing stays at Mailbox.
    doubleClick("Empty");
    EXPECT_EQ(takeShown().value(0).text, refusal("Mailbox/Empty"));
    EXPECT_TRUE(listShown());
    EXPECT_EQ(text("txtFolderToManage"), "Mailbox");

    // "Select" on a folder of folders goes into it and chooses nothing.
    highlight("Projects");
    click("cmdSelectFolder");
    EXPECT_EQ(takeShown().value(0).text, refusal("Mailbox/Projects"));
    EXPECT_TRUE(listShown());
    EXPECT_EQ(selectCaption(), "Select");
    EXPECT_EQ(names(), QStringList({ "Alpha", "Beta" }));

    click("cmdBrowseManage");
    doubleClick("Plus");
    doubleClick("Lists");
    EXPECT_EQ(names(), QStringList({ "Qt" }));
    click("cmdSelectFolder"); // nothing highlighted: the level's own folder
    EXPECT_EQ(takeShown().value(0).text, refusal("Plus/Lists"));
    EXPECT_TRUE(listShown());
    // Qt has no subfolders and holds mail, so the double-click chooses it and ends browsing.
    doubleClick("Qt");
    EXPECT_EQ(text("txtFolderToManage"), "Plus/Lists/Qt");
    EXPECT_FALSE(listShown());
    EXPECT_TRUE(prompter.shown.isEmpty());
}

TEST_F(RuleDialogTest, ARuleIsRefusedATargetThatCannotHoldMail)
{
    mail.addFolder(QStringLiteral("Plus/INBOX"), MaildirFixture::Layout::MaildirPlusPlus);
    mail.addFolder(QStringLiteral("Plus/Lists/Qt"), MaildirFixture::Layout::MaildirPlusPlus);
    struct Case
    {
        QString folder;
        bool saved;
    };
    // Parents that only hold folders are refused as targets, while the mail folders under them are
    // saved.
    const Case cases[] = {
        { QStringLiteral("Mailbox/Projects"), false },
        { QStringLiteral("Plus/Lists"), false },
        { QStringLiteral("Mailbox/Projects/Alpha"), true },
        { QStringLiteral("Plus/Lists/Qt"), true },
    };
    for (const Case& c : cases) {
        const int before = rowCount();
        open(ListKind::Inbox);
        titleAndFolder(QStringLiteral("Into ") + c.folder, c.folder);
        save();
        const QList<ScriptedPrompter::Shown> shown = takeShown();
        EXPECT_EQ(rowCount(), before + (c.saved ? 1 : 0)) << c.folder.toStdString();
        // These rules have no conditions, so the wildcard notice may come first; the refusal, if
        // any, is the last message.
        EXPECT_EQ(
            !shown.isEmpty() && shown.last().text == FolderPaths::targetNotFoundMessage(c.folder), !c.saved)
            << c.folder.toStdString();
    }
}

TEST_F(FolderBrowsing, AccessibleNamesFollowTheCaptionsShown)
{
    for (const ListKind kind : { ListKind::Inbox, ListKind::SentItems }) {
        SCOPED_TRACE(kind == ListKind::Inbox ? "Inbox" : "Sent Items");
        open(kind);
        // Checked with the captions a new dialog shows, and again after browsing has changed the
        // Select caption.
        expectNamesFollowCaptions(*dialog);
        // "Select" turns into "Save In Dropdown List" and back: the name announced follows.
        click("cmdBrowseManage");
        EXPECT_EQ(announcedName(*get<QWidget>("cmdSelectFolder")), QStringLiteral("Select"));
        // Work/Clients has no subfolders, so the second double-click chooses it and the button's
        // caption changes.
        doubleClick("Work");
        doubleClick("Clients");
        EXPECT_EQ(announcedName(*get<QWidget>("cmdSelectFolder")), QStringLiteral("Save In Dropdown List"));
        expectNamesFollowCaptions(*dialog);
    }
}

TEST_F(FolderBrowsing, TypingDiffersBetweenTheDialogs)
{
    // Inbox: typing ends browsing.
    open(ListKind::Inbox);
    click("cmdBrowseManage");
    // Typed straight into the line edit, so the dialog sees the edits as typing.
    QTest::keyClicks(get<QComboBox>("txtFolderToManage")->lineEdit(), "Work/");
    EXPECT_FALSE(listShown());
    EXPECT_EQ(selectCaption(), "Save In Dropdown List");
    EXPECT_TRUE(get<QWidget>("cmdSelectFolder")->isVisible());

    // Sent Items: the list stays, and "Select" hides it without adding the highlighted name.
    open(ListKind::SentItems);
    click("cmdBrowseManage");
    highlight("Work");
    QTest::keyClicks(get<QComboBox>("txtFolderToManage")->lineEdit(), "Work/Clients");
    EXPECT_TRUE(listShown());
    EXPECT_EQ(selectCaption(), "Select");
    // Select ends browsing with the typed path, not the highlighted Work.
    click("cmdSelectFolder");
    EXPECT_FALSE(listShown());
    EXPECT_EQ(text("txtFolderToManage"), "Work/Clients");
    EXPECT_EQ(selectCaption(), "Save In Dropdown List");
    // Keeping Work/Clients turns the caption back to Select.
    click("cmdSelectFolder");
    EXPECT_EQ(selectCaption(), "Select");

    // Typing after a kept path shows "Select": the first press turns it, the second keeps the path.
    QTest::keyClicks(get<QComboBox>("txtFolderToManage")->lineEdit(), "X");
    EXPECT_TRUE(get<QWidget>("cmdSelectFolder")->isVisible());
    EXPECT_EQ(selectCaption(), "Select");
    click("cmdSelectFolder");
    EXPECT_EQ(selectCaption(), "Save In Dropdown List");
    EXPECT_EQ(listFile(FilingFoldersList), QStringList({ "Work/Clients" }));
    click("cmdSelectFolder");
    // Newest first: the kept path goes above the earlier one.
    EXPECT_EQ(listFile(FilingFoldersList), QStringList({ "Work/ClientsX", "Work/Clients" }));
}

TEST_F(FolderBrowsing, HundredsOfFoldersListAtOnce)
{
    // Zero-padded to three digits so name order matches number order, from Folder 000 to Folder
    // 399.
    for (int i = 0; i < 400; ++i)
        mail.addFolder(QStringLiteral("Big/Folder %1").arg(i, 3, 10, QLatin1Char('0')));
    open(ListKind::Inbox);
    click("cmdBrowseManage");
    doubleClick("Big");
    // All 400 are listed after one double-click, in name order.
    ASSERT_EQ(list()->count(), 400);
    EXPECT_EQ(list()->item(0)->text(), "Folder 000");
    EXPECT_EQ(list()->item(399)->text(), "Folder 399");
    // Folder 250 lies beyond the first screen; doubleClick scrolls to it before clicking.
    doubleClick("Folder 250");
    EXPECT_EQ(text("txtFolderToManage"), "Big/Folder 250");
}

} // namespace
} // namespace kx::test
