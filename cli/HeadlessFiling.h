#pragma once

#include "app/Accounts.h"
#include "cli/CommandLine.h"
#include "mailstore/CombinedStore.h"

#include <QList>
#include <QString>
#include <QTextStream>
#include <memory>

namespace kx::cli {

// What the command reads from the environment, handed in by the program's start.
struct Environment
{
    QString kestrixHome; // KESTRIX_HOME
    QString xdgDataHome; // XDG_DATA_HOME
    QString home; // HOME
    QString mailRoot; // KESTRIX_MAIL_ROOT
    QString mailRootSetting; // the per-user setting MailStore/Root
    QString userSettingsFile; // the file that holds it (Kestrix.conf)
    QList<Account> accounts; // the IMAP accounts of the per-user settings
    mail::AccountStoreFactory accountStores; // makes an account's store
    Keyring* keyring = nullptr; // where accounts without a command keep their password
};

// Exit statuses of the file command.
enum ExitStatus { ExitCompleted = 0, ExitStopped = 1, ExitUsage = 2 };

// Files once with no window, as the main window would right after start-up: both rule lists
// loaded from the rule database, the check boxes and the interval choice from the settings file,
// interval filing off, then the File Messages command of each folder named. Every status line is
// printed as it changes, every message and question as it is met (questions answered No), and
// with --list the lines of the filed messages, and every failure of a run (moves refused, a
// folder that cannot be listed, records of moves cut short left as they were) as a line on err.
// ExitCompleted when every run completed without a failure; ExitStopped when a precondition
// stopped a command, the mail store could not be reached or a failure was told.
// Every command also ends with ExitStopped when a file of the application folder could not be
// written (the settings file); the line that tells it goes to err.
int runFileCommand(
    const FileOptions& options, const Environment& environment, QTextStream& out, QTextStream& err);

// Checks both rule lists (see checkRuleLists) and prints what is wrong, list by list, with the
// title of each rule concerned. ExitCompleted when nothing is wrong; ExitStopped when anything is
// or the check could not be made. Of the options only --home and --mail-root count.
int runCheckCommand(
    const FileOptions& options, const Environment& environment, QTextStream& out, QTextStream& err);

// Explains how a run would treat one message of the Inbox (options.inbox) or Sent Items folder:
// the read/unread choice, then every rule line in order with each condition in force, the value it
// compared and whether it held, down to the rule that takes the message (for Sent Items,
// recipient by recipient). message is a message file of the folder (its path or file name,
// whatever flags the name carries now) or a Message-ID found there. Nothing is moved or written.
// ExitCompleted when the message was found and explained, else ExitStopped.
int runExplainCommand(const FileOptions& options, const QString& message, const Environment& environment,
    QTextStream& out, QTextStream& err);

// Puts back the messages of the last filing pass that moved anything (see undoLastPass) and prints
// what it put back and what it left. ExitCompleted when the pass is undone; ExitStopped when there
// is nothing to undo, the pass was undone before, or some message could not be put back now.
int runUndoCommand(
    const FileOptions& options, const Environment& environment, QTextStream& out, QTextStream& err);

// Sets the location of the Inbox and/or Sent Items folder as the location dialog's choice is set,
// after the same check: the path names a folder of the mail store. ExitCompleted when every
// location named was set.
int runLocateCommand(
    const LocateOptions& options, const Environment& environment, QTextStream& out, QTextStream& err);

// Why the mail root that the option, the environment or Kestrix.conf sets cannot be used, naming
// the path and which of them set it; empty when none sets one (the default folders are then
// looked for).
QString mailRootRefusal(const FileOptions& options, const Environment& environment);

// The mail store a command works on: the Maildir stores of the mail root, then one store for each
// account (see mail::openMailStores), its first namespace opened. Null when none can be opened,
// with the reason, naming the mail root and what set it, in refusal.
std::unique_ptr<mail::MailStore> openCommandStore(
    const FileOptions& options, const Environment& environment, QString* refusal);

// The application folder and the mail root the command works on.
QString appFolderFor(const FileOptions& options, const Environment& environment);
QString mailRootFor(const FileOptions& options, const Environment& environment);

} // namespace kx::cli
