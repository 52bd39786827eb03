#include "ui/main/MainWindowStart.h"

#include "app/AppFolder.h"
#include "app/AppInfo.h"
#include "app/SingleInstance.h"
#include "app/UserSettings.h"
#include "mailstore/MaildirStore.h"
#include "ui/MessageBoxPrompter.h"
#include "ui/main/frmMain.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>

namespace kx::ui {

LaunchedWindow::~LaunchedWindow()
{
    // The window goes first: it stores the lists while the lock is still held.
    window.reset();
    store.reset();
    lock.reset();
}

QString alreadyRunningMessage()
{
    return AppTitle
        + QStringLiteral(" is already running on your system ... we will terminate this launch request.");
}

QString mailRootQuestion()
{
    return QStringLiteral("Kestrix could not find your mail folders ... ")
        + QStringLiteral("would you like to choose the folder that holds them now?");
}

namespace {

// A store over root when its namespace lists at least one mail folder.
std::unique_ptr<mail::MaildirStore> usableStore(const QString& root)
{
    if (root.isEmpty() || !QDir(root).exists())
        return nullptr;
    auto store = std::make_unique<mail::MaildirStore>(root);
    try {
        const mail::NamespacePtr ns = store->createNamespace();
        if (!ns || ns->FolderCount() < 1)
            return nullptr;
    } catch (const mail::MailStoreError&) {
        return nullptr;
    }
    return store;
}

} // namespace

std::unique_ptr<LaunchedWindow> launchMainWindow(LaunchContext context)
{
    MessageBoxPrompter boxes;
    Prompter& prompter = context.prompter ? *context.prompter : boxes;

    auto launched = std::make_unique<LaunchedWindow>();
    const AppFolder folder(context.appFolder);
    if (!folder.ensureExists()) {
        prompter.information(
            QStringLiteral("Kestrix cannot create its application folder ") + context.appFolder, AppTitle);
        return nullptr;
    }
    launched->lock = std::make_unique<SingleInstanceLock>(folder);
    if (!launched->lock->tryLock()) {
        if (context.notice)
            context.notice(alreadyRunningMessage(), AppTitle);
        else
            boxes.notice(alreadyRunningMessage(), AppTitle);
        return nullptr;
    }

    launched->store = usableStore(context.mailRoot);
    if (!launched->store) {
        if (!prompter.question(mailRootQuestion(), AppTitle))
            return nullptr;
        const QString chosen = context.chooseMailRoot
            ? context.chooseMailRoot()
            : QFileDialog::getExistingDirectory(nullptr, AppTitle, QDir::homePath());
        launched->store = usableStore(chosen);
        if (!launched->store)
            return nullptr;
        // Not kept, the root is asked for again at the next start; this one goes on with it.
        if (context.storeMailRoot && !context.storeMailRoot(QDir(chosen).absolutePath()))
            prompter.writeFailed(userSettingsWriteFailure());
    }

    MainWindowOptions options;
    options.appFolder = context.appFolder;
    options.store = launched->store.get();
    options.prompter = context.prompter;
    options.dialogs = std::move(context.dialogs);
    options.logicalDpi = context.logicalDpi;
    launched->window = std::make_unique<frmMain>(std::move(options));
    QObject::connect(launched->window.get(), &frmMain::programEnded, QCoreApplication::instance(),
        &QCoreApplication::quit, Qt::QueuedConnection);
    return launched;
}

int runMainWindow(const QString& appFolder, const QString& mailRoot)
{
    LaunchContext context;
    context.appFolder = appFolder;
    context.mailRoot = mailRoot;
    context.storeMailRoot = &writeMailRootSetting;
    std::unique_ptr<LaunchedWindow> launched = launchMainWindow(std::move(context));
    if (!launched)
        return 1;
    launched->window->show();
    return QApplication::exec();
}

} // namespace kx::ui
