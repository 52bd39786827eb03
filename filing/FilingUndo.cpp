/*
 * Undoes the last filing pass from its journal and turns the outcome into text for the window or
 * the command. undoLastPass reads the journal, returns early when it is missing, empty, already
 * undone or declined, and otherwise walks each move in journal order. Each message is looked for
 * in its target folder, then in its source folder. The journal is marked undone only when no move
 * failed and no stop signal came. undoRefusal and undoReportLines only read the resulting
 * UndoOutcome.
 */
#include "filing/FilingUndo.h"

#include "app/StopSignals.h"
#include "filing/FilingRun.h"
#include "filing/FolderPaths.h"

namespace kx {

namespace {

// The store a folder path lies in: its first name.
QString storeOf(const QString& folderPath)
{
    // For "Mailbox/Inbox/Clients" this gives "Mailbox"; a path without a slash is its own store
    // name.
    return folderPath.section(u'/', 0, 0);
}

// The message of that identity in that folder's store; nothing when it is not there.
mail::ItemPtr find(mail::Namespace& ns, const QString& entryId, const QString& folderPath)
{
    // A lookup failure is treated as absence, so a missing message and an unreachable one take the
    // same branch in the caller.
    try {
        return ns.GetItemFromID(entryId, storeOf(folderPath));
    } catch (const mail::MailStoreError&) {
        return nullptr;
    }
}

// The message's own line when the store can still read it, else the fallback, so one unreadable
// message does not end the undo.
QString lineOf(ListKind kind, mail::Item& item, const QString& fallback)
{
    try {
        return filedMessageLine(kind, item);
    } catch (const mail::MailStoreError&) {
        return fallback;
    }
}

} // namespace

QString filingPassName(const FilingJournal& journal)
{
    return QStringLiteral("The last filing pass (") + displayName(journal.kind) + QStringLiteral(", ")
        + journal.started.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm")) + u')';
}

// Only the two states in which the journal itself stopped the undo give text; a declined, done or
// incomplete undo gives the empty string.
QString undoRefusal(const UndoOutcome& outcome)
{
    switch (outcome.state) {
    case UndoOutcome::State::NothingToUndo:
        return outcome.failure.isEmpty() ? QStringLiteral("There is no filing pass to undo.")
                                         : outcome.failure;
    case UndoOutcome::State::AlreadyUndone:
        return filingPassName(outcome.journal) + QStringLiteral(" was undone already (")
            + outcome.journal.undone.value_or(QDateTime())
                  .toLocalTime()
                  .toString(QStringLiteral("yyyy-MM-dd HH:mm"))
            + QStringLiteral(").");
    case UndoOutcome::State::Done:
    case UndoOutcome::State::Incomplete:
    case UndoOutcome::State::Declined:
        break;
    }
    return QString();
}

// The count line is always last, "0 Messages Were Put Back" included, so a report never comes out
// empty.
QStringList undoReportLines(const UndoOutcome& outcome)
{
    QStringList lines;
    if (outcome.cutShort)
        lines.append(
            QStringLiteral("The filing pass was cut short: a message it moved after the last line of "
                           "its journal is not in the journal and cannot be put back."));
    for (const QString& line : outcome.putBack)
        lines.append(QStringLiteral("Put back: ") + line);
    for (const QString& line : outcome.left)
        lines.append(QStringLiteral("Left: ") + line);
    lines.append(formatCount(int(outcome.putBack.size())) + QStringLiteral(" Messages Were Put Back"));
    return lines;
}

UndoOutcome undoLastPass(const QString& journalPath, const std::function<mail::NamespacePtr()>& newNamespace,
    const QDateTime& now, const std::function<bool(const FilingJournal&)>& confirm)
{
    UndoOutcome outcome;
    // A missing or empty journal returns NothingToUndo without copying the journal into the
    // outcome; a read failure is left in outcome.failure.
    const std::optional<FilingJournal> journal = readFilingJournal(journalPath, &outcome.failure);
    if (!journal || journal->moves.isEmpty())
        return outcome;
    outcome.journal = *journal;
    if (journal->undone) {
        outcome.state = UndoOutcome::State::AlreadyUndone;
        return outcome;
    }
    // Confirm is asked only after the already-undone check, so the user is never asked about a
    // pass that cannot be undone.
    if (confirm && !confirm(*journal)) {
        outcome.state = UndoOutcome::State::Declined;
        return outcome;
    }
    outcome.cutShort = !journal->ended;

    bool complete = true;
    // The namespace is made only once the undo will really go ahead.
    const mail::NamespacePtr ns = newNamespace();
    for (const JournalMove& move : journal->moves) {
        // Asked to stop, the undo ends between two moves; another undo goes on from here.
        if (StopSignals::caughtSignal() != 0) {
            complete = false;
            break;
        }
        // A message is named by the line the journal kept, else by its identity.
        const QString named
            = move.line.isEmpty() ? QStringLiteral("the message ") + move.movedEntryId : move.line;
        // The journal keeps the identity the message has after its move, and the search is in the
        // store of the target folder.
        if (const mail::ItemPtr item = find(*ns, move.movedEntryId, move.targetPath)) {
            const QString line = lineOf(journal->kind, *item, named);
            try {
                const mail::FolderPtr source = FolderPaths::ResolveFolderPath(*ns, move.sourcePath);
                item->Move(*source);
                outcome.putBack.append(line);
            } catch (const mail::MailStoreError& error) {
                outcome.left.append(line + QStringLiteral(": could not be put back from ") + move.targetPath
                    + QStringLiteral(" into ") + move.sourcePath + QStringLiteral(" (") + error.text()
                    + QStringLiteral("); another undo tries again"));
                // Only a failed move or a stop signal clears complete; a message the user moved or
                // deleted does not, so such a pass still ends Done.
                complete = false;
            }
            continue;
        }
        // Not in the folder it was filed to: put back by an undo cut short, or moved or deleted by
        // the user since.
        if (const mail::ItemPtr back = find(*ns, move.sourceEntryId, move.sourcePath)) {
            outcome.putBack.append(lineOf(journal->kind, *back, named));
            continue;
        }
        outcome.left.append(named + QStringLiteral(": no longer in ") + move.targetPath
            + QStringLiteral(" (moved or deleted since), left alone"));
    }

    // With three moves, one put back, one already in its source and one gone, putBack holds two
    // lines and left one. The state is Done if the mark is written, yet everythingPutBack is
    // false.
    if (complete && markFilingJournalUndone(*journal, now)) {
        outcome.state = UndoOutcome::State::Done;
    } else {
        // Every move is back but the mark failed: a later undo would find each message in its
        // source and count it put back again.
        if (complete)
            outcome.left.append(QStringLiteral("the journal ") + journal->file
                + QStringLiteral(" could not record the undo; another undo finds nothing more to move"));
        outcome.state = UndoOutcome::State::Incomplete;
    }
    return outcome;
}

} // namespace kx
