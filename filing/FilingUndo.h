#pragma once

#include "filing/FilingJournal.h"

#include <QDateTime>
#include <QStringList>

namespace kx {

class FilingSession;

// What undoing the last filing pass did.
struct UndoOutcome
{
    enum class State {
        NothingToUndo, // no journal, or a journal without moves
        AlreadyUndone, // the journal's pass was undone before
        Done, // every move of the pass was undone or accounted for
        Incomplete, // some moves could not be undone now; another undo tries them again
    };
    State state = State::NothingToUndo;
    FilingJournal journal;
    QStringList putBack; // "From ~ Subject" lines of the messages back where they came from
    QStringList left; // what was left alone, and why
};

// Puts back the messages of the last filing pass that moved anything, by its journal: each one
// still in the folder it was filed to goes back to the folder it came from, with the mail store's
// own moves (never over another file, never doubled), its flags and arrival time kept. A message
// found back in its first folder already (an undo cut short) counts as put back; one the user has
// moved or deleted since is left alone and named. Once every move is accounted for, the journal
// records that its pass was undone, so a pass is undone once.
UndoOutcome undoLastPass(FilingSession& session, const QDateTime& now);

} // namespace kx
