/*
 * Gives the main window its dialog hooks: functions that open the filing rule dialog, the folder
 * location dialog, the help document and the About dialog, each fed by a request struct. The two
 * named openers return without opening anything when a pointer they dereference is null.
 */
#include "ui/main/MainWindowHooks.h"

#include "app/Clock.h"
#include "app/Shell.h"
#include "filing/FolderPaths.h"
#include "rules/RuleDatabase.h"
#include "ui/main/frmAbout.h"
#include "ui/main/frmConfigureKX.h"
#include "ui/rules/FilingRuleDialog.h"

namespace kx::ui {

void openFilingRuleDialog(const RuleDialogRequest& request)
{
    if (!request.store || !request.prompter || !request.owner)
        return;
    const AppFolder appFolder(request.appFolder);
    RuleDatabase database(appFolder);
    FailureSink ownFailures(messageBoxTeller(*request.prompter));
    FolderPaths ownFolders(*request.store, appFolder, ownFailures);
    // ownFolders is built either way, but it is used only when the request carries no program
    // folder paths; its failures then reach the user through message boxes from the request's
    // prompter.
    FolderPaths& folders = request.folders ? *request.folders : ownFolders;
    const SystemClock clock;
    // Any mode other than exactly "Edit", including an empty string, opens the dialog in Add mode.
    const RuleDialogMode mode
        = request.mode == QLatin1String("Edit") ? RuleDialogMode::Edit : RuleDialogMode::Add;
    FilingRuleDialog::open(request.kind, mode, request.ruleId,
        { appFolder, database, folders, *request.prompter, clock, *request.owner }, request.parent);
}

QString openLocationDialog(const LocationRequest& request)
{
    if (!request.folders || !request.prompter)
        return QString();
    FolderPaths* folders = request.folders;
    // The lambda renews the namespace each time browsing starts in the dialog. It holds the raw
    // folders pointer, so those folder paths must outlive the modal dialog.
    return frmConfigureKX::locate(
        request.kind, request.storedPath, [folders] { return folders->renewNamespace(); }, *request.prompter,
        folders->failures(), request.parent);
}

MainWindowDialogs programDialogs()
{
    MainWindowDialogs dialogs;
    dialogs.ruleDialog = &openFilingRuleDialog;
    dialogs.locationDialog = &openLocationDialog;
    dialogs.helpContents = [](const HelpRequest& request) {
        OpenHelpDocument(*request.shell, *request.prompter, request.programFolder);
    };
    dialogs.about = [](const HelpRequest& request) {
        frmAbout::showAbout(*request.shell, *request.prompter, request.parent);
    };
    return dialogs;
}

} // namespace kx::ui
