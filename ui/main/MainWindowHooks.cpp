#include "ui/main/MainWindowHooks.h"

#include "app/AppInfo.h"
#include "app/Shell.h"
#include "ui/main/frmAbout.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QVBoxLayout>

namespace kx::ui {

void showRuleDialogPlaceholder(const RuleDialogRequest& request)
{
    QDialog dialog(request.parent);
    dialog.setObjectName(request.kind == ListKind::Inbox ? QStringLiteral("frmInboxFilingRule")
                                                         : QStringLiteral("frmSentItemsFilingRule"));
    dialog.setWindowTitle(AppTitle);
    auto* layout = new QVBoxLayout(&dialog);
    layout->addWidget(new QLabel(QStringLiteral("The rule dialog is not built yet."), &dialog));
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, &dialog);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    layout->addWidget(buttons);
    dialog.exec();
}

MainWindowDialogs programDialogs()
{
    MainWindowDialogs dialogs;
    dialogs.ruleDialog = &showRuleDialogPlaceholder;
    dialogs.helpContents
        = [](const HelpRequest& request) { OpenHelpDocument(*request.shell, request.programFolder); };
    dialogs.about = [](const HelpRequest& request) {
        frmAbout::showAbout(*request.shell, *request.prompter, request.parent);
    };
    return dialogs;
}

} // namespace kx::ui
