#pragma once

#include "rules/FilingRule.h"

#include <QString>
#include <functional>

class QWidget;

namespace kx {
class FolderPaths;
class Prompter;
class Shell;
namespace mail {
class MailStore;
}
} // namespace kx

namespace kx::ui {

class RuleDialogOwner;

// What a rule dialog is opened with: the list, RuleDialogMode ("Add" or "Edit"), the rule it shows
// in "Edit" mode (the list's selection variable), and what it needs to save and to browse folders.
struct RuleDialogRequest
{
    ListKind kind = ListKind::Inbox;
    QString mode; // "Add" or "Edit"
    qint32 ruleId = -1;
    QString appFolder;
    mail::MailStore* store = nullptr;
    Prompter* prompter = nullptr;
    QWidget* parent = nullptr;
    RuleDialogOwner* owner = nullptr; // the window whose list follows each save
    FolderPaths* folders = nullptr; // the program's folder paths; null: the dialog's own
};

// What the Help menu's commands work with: the shell that opens documents and addresses, the
// folder the help document is looked for in (the program's), and the window they belong to.
struct HelpRequest
{
    Shell* shell = nullptr;
    Prompter* prompter = nullptr;
    QString programFolder;
    QWidget* parent = nullptr;
};

// What the folder location dialog is opened with: the folder being located, the location stored
// for it, the program's folder paths (browsing starts from a namespace they renew) and the window
// it belongs to.
struct LocationRequest
{
    ListKind kind = ListKind::Inbox;
    QString storedPath;
    FolderPaths* folders = nullptr;
    Prompter* prompter = nullptr;
    QWidget* parent = nullptr;
};

// The dialogs the main window opens, each modal: it returns when the dialog has closed. An empty
// function leaves the menu entries that open it disabled.
struct MainWindowDialogs
{
    // frmInboxFilingRule / frmSentItemsFilingRule.
    std::function<void(const RuleDialogRequest&)> ruleDialog;
    // frmConfigureKX for the Inbox or the Sent Items folder: the path chosen, empty when cancelled.
    std::function<QString(const LocationRequest& request)> locationDialog;
    // "Help File Contents" (the help document) and "About Kestrix" (frmAbout).
    std::function<void(const HelpRequest&)> helpContents;
    std::function<void(const HelpRequest&)> about;
};

// The dialogs of the program as they stand: the windows that exist, stand-ins for the others.
MainWindowDialogs programDialogs();

// Opens frmInboxFilingRule or frmSentItemsFilingRule for the request, modally.
void openFilingRuleDialog(const RuleDialogRequest& request);

// Opens frmConfigureKX for the request, modally, and returns the path chosen (empty when
// cancelled).
QString openLocationDialog(const LocationRequest& request);

} // namespace kx::ui
