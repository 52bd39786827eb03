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
    QStringList left; // what was left alone, and why
};

// Puts back the messages of the last filing pass that moved anything, by the journal at
// journalPath, in a namespace newNamespace gives (it throws mail::MailStoreError): each one
// still in the folder it was filed to goes back to the folder it came from, with the mail store's
// own moves (never over another file, never doubled), its flags and arrival time kept. A message
// found back in its first folder already (an undo cut short) counts as put back; one the user has
// moved or deleted since is left alone and named. Once every move is accounted for, the journal
// records that its pass was undone, so a pass is undone once. When there is a pass to undo,
// confirm (when given) is asked first with its journal; false leaves everything as it was.
UndoOutcome undoLastPass(const QString& journalPath, const std::function<mail::NamespacePtr()>& newNamespace,
    const QDateTime& now, const std::function<bool(const FilingJournal& journal)>& confirm = {});

// "The last filing pass (Inbox, 2026-03-01 09:30)": the pass a journal holds, by its folder and
// the local time it started.
QString filingPassName(const FilingJournal& journal);

// Why an undo moved nothing, when the journal was the reason: "There is no filing pass to undo."
// or "The last filing pass (...) was undone already (2026-03-01 10:00)."; empty otherwise.
QString undoRefusal(const UndoOutcome& outcome);

// What an undo did, line by line: "Put back: " and each message's line, "Left: " and each message
// left with the reason, then the count, "3 Messages Were Put Back".
QStringList undoReportLines(const UndoOutcome& outcome);

} // namespace kx
