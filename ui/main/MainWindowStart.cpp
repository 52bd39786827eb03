/*
 * Starts the program's main window. launchMainWindow makes sure the application folder exists,
 * takes the single-instance lock, opens a mail store that lists at least one folder (asking the
 * user for a mail root when none does), and builds frmMain over it. LaunchedWindow keeps the lock,
 * the store and the window alive together. endWithSession ties the window to the desktop session's
 * end and to stop signals. runMainWindow chains these steps, shows the window and runs the event
 * loop, and any failure on the way is reported through a FailureSink and ends the launch with
 * null.
 */
#include "ui/main/MainWindowStart.h"

#include "app/AppFolder.h"
#include "app/AppInfo.h"
#include "app/SingleInstance.h"
#include "app/StopSignals.h"
#include "app/UserSettings.h"
#include "ui/MessageBoxPrompter.h"
#include "ui/main/frmMain.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QGuiApplication>
#include <QTimer>

namespace kx::ui {

LaunchedWindow::~LaunchedWindow()
{
    // The window goes first: it stores the lists while the lock is still held.
    window.reset();
    // The members are released in reverse declaration order, the same order member destruction
    // would take, written out here: the store outlives the window that works on it, and the lock
    // is given up last.
    store.reset();
    lock.reset();
}

QString mailRootQuestion()
{
    return QStringLiteral("Kestrix could not find your mail folders ... ")
        + QStringLiteral("would you like to choose the folder that holds them now?");
}

namespace {

// The stores of root and of the accounts when their namespace lists at least one mail folder.
std::unique_ptr<mail::MailStore> usableStore(
    const QString& root, const MailAccounts& accounts, const QString& appFolder)
{
    // A root that is empty or names no existing directory is left out; with no accounts either,
    // there is nothing to open.
    const bool local = !root.isEmpty() && QDir(root).exists();
    if (!local && accounts.accounts.isEmpty())
        return nullptr;
    std::unique_ptr<mail::MailStore> store = mail::openMailStores(
        local ? root : QString(), accounts.accounts, accounts.makeStore, accounts.keyring, appFolder);
    try {
        // Opening a namespace shows whether the store can be reached. A null namespace, a
        // namespace with no folders, or a MailStoreError each give null, which leads the caller to
        // ask for a root.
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
    // The window later receives context.prompter exactly as given, possibly null; this local box
    // prompter serves only the launch.
    Prompter& prompter = context.prompter ? *context.prompter : boxes;

    // The default teller sends a Locked failure (another instance running) to boxes.notice even
    // when a prompter was supplied; every other failure goes to prompter.information.
    FailureSink failures(context.tellFailure ? context.tellFailure : [&](const Failure& failure) {
        if (failure.kind == FailureKind::Locked)
            boxes.notice(failure.text, AppTitle);
        else
            prompter.information(failure.text, AppTitle);
    });

    auto launched = std::make_unique<LaunchedWindow>();
    const AppFolder folder(context.appFolder);
    if (!folder.ensureExists()) {
        failures.tell(FailureKind::NotWritten,
            QStringLiteral("Kestrix cannot create its application folder ") + context.appFolder);
        return nullptr;
    }
    // The lock is taken before any mail is opened. Returning null here destroys launched, and the
    // lock goes with it.
    launched->lock = std::make_unique<SingleInstanceLock>(folder);
    if (!launched->lock->tryLock()) {
        failures.tell(FailureKind::Locked, alreadyRunningMessage());
        return nullptr;
    }

    launched->store = usableStore(context.mailRoot, context.accounts, context.appFolder);
    if (!launched->store) {
        // Declining the question ends the launch. Otherwise the chosen folder is tried with the
        // same accounts, and a store that is still unusable gives null.
        if (!prompter.question(mailRootQuestion(), AppTitle))
            return nullptr;
        const QString chosen = context.chooseMailRoot
            ? context.chooseMailRoot()
            : QFileDialog::getExistingDirectory(nullptr, AppTitle, QDir::homePath());
        launched->store = usableStore(chosen, context.accounts, context.appFolder);
        if (!launched->store)
            return nullptr;
        // Not kept, the root is asked for again at the next start; this one goes on with it.
        if (context.storeMailRoot && !context.storeMailRoot(QDir(chosen).absolutePath()))
            failures.tell(FailureKind::NotWritten, userSettingsWriteFailure());
    }

    MainWindowOptions options;
    options.appFolder = context.appFolder;
    options.store = launched->store.get();
    // The window gets the caller's prompter, not the local message-box one, which dies when this
    // function returns.
    options.prompter = context.prompter;
    options.dialogs = std::move(context.dialogs);
    options.logicalDpi = context.logicalDpi;
    launched->window = std::make_unique<frmMain>(std::move(options));
    // Queued, so quit runs from the event loop after the code emitting programEnded has returned.
    QObject::connect(launched->window.get(), &frmMain::programEnded, QCoreApplication::instance(),
        &QCoreApplication::quit, Qt::QueuedConnection);
    return launched;
}

void endWithSession(frmMain& window, StopSignals& stops, std::function<void(int status)> exit)
{
    // qGuiApp is null without a GUI application; only stop signals are then wired.
    if (QGuiApplication* application = qGuiApp)
        QObject::connect(application, &QGuiApplication::commitDataRequest, &window,
            [&window] { window.session().cancelRun(); });
    if (!exit)
        exit = [](int status) { QCoreApplication::exit(status); };
    // exit is captured by copy, so the default set above survives this function.
    QObject::connect(&stops, &StopSignals::stopAsked, &window, [&window, exit](int signal) {
        window.session().cancelRun();
        window.close();
        // The run in progress ends at its next look at the cancel; then the window is closed
        // (a window in the tray is closed too) and the program ends.
        auto* waiting = new QTimer(&window);
        QObject::connect(waiting, &QTimer::timeout, &window, [&window, waiting, exit, signal] {
            if (window.filing())
                return;
            waiting->stop();
            waiting->deleteLater();
            window.close();
            exit(StopSignals::exitStatus(signal));
        });
        waiting->start(10);
    });
}

int runMainWindow(const QString& appFolder, const QString& mailRoot, MailAccounts accounts)
{
    StopSignals stops;
    LaunchContext context;
    context.appFolder = appFolder;
    context.mailRoot = mailRoot;
    context.accounts = std::move(accounts);
    context.storeMailRoot = &writeMailRootSetting;
    std::unique_ptr<LaunchedWindow> launched = launchMainWindow(std::move(context));
    // A stop signal during the launch ends the program before its window is shown.
    if (const int signal = StopSignals::caughtSignal())
        return StopSignals::exitStatus(signal);
    // A launch that ended with null gives exit status 1.
    if (!launched)
        return 1;
    // Wired before the window is shown, so a signal that arrives once it is visible is already
    // handled.
    endWithSession(*launched->window, stops);
    launched->window->show();
    const int status = QApplication::exec();
    // A signal caught while the event loop ran overrides exec's status with the signal's own
    // status.
    if (const int signal = StopSignals::caughtSignal())
        return StopSignals::exitStatus(signal);
    return status;
}

} // namespace kx::ui
