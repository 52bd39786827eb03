#pragma once

#include "app/Accounts.h"
#include "app/Failures.h"
#include "mailstore/CombinedStore.h"
#include "ui/main/MainWindowHooks.h"

#include <QString>
#include <functional>
#include <memory>

namespace kx {
class Prompter;
class StopSignals;
class SingleInstanceLock;
} // namespace kx

namespace kx::ui {

class frmMain;

// The IMAP accounts whose folders are filed beside the Maildir stores, and how their stores are
// made and their passwords had.
struct MailAccounts
{
    QList<Account> accounts;
    mail::AccountStoreFactory makeStore;
    Keyring* keyring = nullptr;
};

// What the program's start hands the window's launch: the folders it found and the ways to talk
// to the user before the window exists.
struct LaunchContext
{
    QString appFolder;
    QString mailRoot; // empty when none could be found
    MailAccounts accounts;
    Prompter* prompter = nullptr; // the mail-root question; null: message boxes
    // Where the launch tells what stops it or goes wrong on the way (another instance holds the
    // lock, the application folder cannot be made, a chosen mail root cannot be kept). Null: a
    // message box, with no icon for the second instance and the information icon otherwise.
    FailureSink::Teller tellFailure;
    // The directory chooser for the mail root: the folder chosen, empty when cancelled.
    std::function<QString()> chooseMailRoot;
    // Keeps a chosen mail root as the per-user MailStore/Root; false when it could not.
    std::function<bool(const QString& root)> storeMailRoot;
    MainWindowDialogs dialogs = programDialogs();
    double logicalDpi = 0;
};

// The window with what it works on, alive together.
struct LaunchedWindow
{
    std::unique_ptr<SingleInstanceLock> lock;
    std::unique_ptr<mail::MailStore> store;
    std::unique_ptr<frmMain> window;
    ~LaunchedWindow();
};

// The question asked when no mail root can be reached.
QString mailRootQuestion();

// Loading the main window up to its first showing: one instance only (a second launch shows the
// message and ends, the first left as it was), the mail store reached (or the user asked to choose
// its folder), then the window made. Null when the launch ends; nothing is then written.
std::unique_ptr<LaunchedWindow> launchMainWindow(LaunchContext context);

// Ends the window as the end of the desktop session or a stop signal (SIGINT, SIGTERM, SIGHUP)
// asks: a filing run in progress is cancelled (the move in hand completes, its journal is closed).
// After a stop signal the window then closes as its close box closes it, and once no run is left
// exit is called with the signal's exit status (QCoreApplication::exit when not given).
void endWithSession(frmMain& window, StopSignals& stops, std::function<void(int status)> exit = {});

// The program with its window: launches it, shows it and runs until it closes. The exit status.
int runMainWindow(const QString& appFolder, const QString& mailRoot, MailAccounts accounts = {});

} // namespace kx::ui
