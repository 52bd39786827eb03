#pragma once

#include "filing/FilingJournal.h"
#include "mailstore/MailStore.h"

#include <QDateTime>
#include <QStringList>
#include <functional>

namespace kx {

// What undoing the last filing pass did.
struct UndoOutcome
{
    enum class State {
        NothingToUndo, // no journal, or a journal without moves
        AlreadyUndone, // the journal's pass was undone before
        Done, // every move of the pass was undone or accounted for
        Incomplete, // some moves could not be undone now; another undo tries them again
        Declined, // the confirmation said no: nothing was moved
    };
    State state = State::NothingToUndo;
    FilingJournal journal;
    QStringList putBack; // "From ~ Subject" lines of the messages back where they came from
    QStringList left; // each message not put back, by its line and folder, and why
    // The pass was cut short (its journal has no end): a message it moved after its last journal
    // line is not in the journal and cannot be put back.
    bool cutShort = false;
    // Why the journal could not be read (a link, a FIFO); the state is then NothingToUndo.
    QString failure;

    // True when everything the pass moved is known to be back: done, nothing left, not cut short.
    bool everythingPutBack() const { return state == State::Done && left.isEmpty() && !cutShort; }
};

// Puts back the messages of the last filing pass that moved anything, by the journal at
// journalPath, in a namespace newNamespace gives (it throws mail::MailStoreError): each one
// still in the folder it was filed to goes back to the folder it came from, with the mail store's
// own moves (never over another file, never doubled), its flags and arrival time kept. A message
// found back in its first folder already (an undo cut short) counts as put back; one the user has
// moved or deleted since is left alone and named. A pass cut short is undone as far as its journal
// goes, and the outcome says so. Once every move is accounted for, the journal records that its
// pass was undone, so a pass is undone once. When there is a pass to undo, confirm (when given) is
// asked first with its journal; false leaves everything as it was. A stop signal ends the undo
// between two moves (another undo finishes it).
UndoOutcome undoLastPass(const QString& journalPath, const std::function<mail::NamespacePtr()>& newNamespace,
    const QDateTime& now, const std::function<bool(const FilingJournal& journal)>& confirm = {});

// "The last filing pass (Inbox, 2026-03-01 09:30)": the pass a journal holds, by its folder and
// the local time it started.
QString filingPassName(const FilingJournal& journal);

// Why an undo moved nothing, when the journal was the reason: "There is no filing pass to undo.",
// "The last filing pass (...) was undone already (2026-03-01 10:00)." or why the journal cannot
// be read; empty otherwise.
QString undoRefusal(const UndoOutcome& outcome);

// What an undo did, line by line: that the pass was cut short when it was, "Put back: " and each
// message's line, "Left: " and each message left with its folder and the reason, then the count,
// "3 Messages Were Put Back".
QStringList undoReportLines(const UndoOutcome& outcome);

} // namespace kx
