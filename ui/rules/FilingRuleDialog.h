#pragma once

#include "app/AppFolder.h"
#include "mailstore/FolderBrowser.h"
#include "rules/FilingRule.h"
#include "rules/RuleForm.h"
#include "ui/Twips.h"

#include <QDialog>
#include <QMap>

class QCheckBox;
class QComboBox;
class QDateTimeEdit;
class QGroupBox;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;

namespace kx {
class Clock;
class FolderPaths;
class Prompter;
class RuleDatabase;
} // namespace kx

namespace kx::ui {

class RuleDialogOwner;

enum class RuleDialogMode { Add, Edit };

// What a rule dialog works with: the application folder (list files and settings), the rule
// database, the folder paths of the program (the target folder check and the namespace browsing
// starts from), the prompter, the clock and the window that opened it.
struct RuleDialogServices
{
    AppFolder appFolder;
    RuleDatabase& database;
    FolderPaths& folders;
    Prompter& prompter;
    const Clock& clock;
    RuleDialogOwner& owner;
};

// The rule dialog, frmInboxFilingRule or frmSentItemsFilingRule by its list kind: creates a rule
// ("Add") or shows the selected one for review and change ("Edit"), saves it to the rule
// database, and browses the mail folders for its target folder in its lower frame.
class FilingRuleDialog : public QDialog
{
    Q_OBJECT
public:
    // Builds and loads the dialog. In "Edit" mode ruleId names the rule shown; in "Add" mode it is
    // -1. Use open() to show one from a window.
    FilingRuleDialog(ListKind kind, RuleDialogMode mode, qint32 ruleId, const RuleDialogServices& services,
        QWidget* parent = nullptr);

    // Opens the dialog modally and releases it when it closes. In "Edit" mode an identifier that
    // names no stored rule shows "The selected filing rule no longer exists." and opens nothing.
    // False when the dialog was not opened.
    static bool open(ListKind kind, RuleDialogMode mode, qint32 ruleId, const RuleDialogServices& services,
        QWidget* parent);

    // "frmInboxFilingRule" or "frmSentItemsFilingRule".
    static QString formName(ListKind kind);

    ListKind kind() const { return m_kind; }
    RuleDialogMode mode() const { return m_mode; }
    int NewRuleSequenceNumber() const { return m_newRuleSequenceNumber; }

    // The controls as values, and back.
    RuleForm form() const;
    void setForm(const RuleForm& form);

    void SetDefaultConditionSettings();
    void ShowSelectedConditionSettings();
    // The checks before a save: true when the rule may be saved. Reports the first failure and
    // puts the focus on the control concerned.
    bool DataComplete();
    // Writes the controls into the rule database: a new row, or the reviewed rule rewritten.
    // False (reported) when the database failed.
    bool SaveConditionSettings();
    void UpdateFilingRuleTitleList();
    // Refreshes the opening window's list of the dialog's kind.
    void LoadFilingRules();

protected:
    void done(int result) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void build();
    void place();
    void placeAtOwnerCorner();
    void load();

    void cmdConditionClicked(int index);
    void saveRule();

    void cmdBrowseManageClicked();
    void BrowseFolders();
    void chooseHighlightedFolder();
    // Browses into the highlighted folder: the path box shows its path and a folder with
    // subfolders becomes the level on show. Nothing when none is highlighted or it went; refused
    // (and told) when the store fails or the folder has no subfolders and cannot hold messages.
    std::optional<mail::FolderBrowser::Choice> browseHighlighted(bool& refused);
    // Takes the highlighted folder (or, with none, the level on show) as the target. False, told,
    // when that folder cannot hold messages: browsing goes on from there.
    bool chooseTargetFolder();
    void refuseFolderWithoutMail(const QString& path);
    void fillFolderList(QList<mail::BrowseEntry> entries);
    void cmdSelectFolderClicked();
    void folderTyped();
    void folderPicked();
    void hideFolderList();
    void removeRecentEntry(QComboBox* box, const QString& listName);
    // Tells that a recent-value list file was just left unwritten (errno says why).
    void listNotWritten(const QString& listName);

    QWidget* control(const QString& name) const;

    ListKind m_kind;
    RuleDialogMode m_mode;
    qint32 m_ruleId;
    RuleDialogServices m_services;
    int m_newRuleSequenceNumber = 12000;
    bool m_folderTypedByHand = false;
    mail::FolderBrowser m_browser;
    TwipsLayout m_layout;

    QComboBox* txtFilingRuleTitle = nullptr;
    QComboBox* txtFolderToManage = nullptr;
    QMap<int, QRadioButton*> optContent;
    QMap<int, QLineEdit*> txtValue;
    QMap<int, QPushButton*> cmdCondition;
    QCheckBox* chkAddress = nullptr; // chkFrom or chkTo
    QCheckBox* chkCCBCC = nullptr;
    QCheckBox* chkSubject = nullptr;
    QCheckBox* chkBody = nullptr;
    QCheckBox* chkDate = nullptr; // chkReceived or chkSent
    QCheckBox* chkFlagStatus = nullptr;
    QCheckBox* chkImportance = nullptr;
    QCheckBox* chkAttachments = nullptr;
    QCheckBox* chkRepeat = nullptr;
    QDateTimeEdit* BeforeDate = nullptr;
    QDateTimeEdit* AfterDate = nullptr;
    QPushButton* cmdBrowseManage = nullptr;
    QPushButton* cmdSelectFolder = nullptr;
    QListWidget* FolderList = nullptr;
};

} // namespace kx::ui
