#include "filing/FilingUndo.h"

#include "filing/FilingRun.h"
#include "filing/FilingSession.h"

namespace kx {

namespace {

// The store a folder path lies in: its first name.
QString storeOf(const QString& folderPath)
{
    return folderPath.section(u'/', 0, 0);
}

// The message of that identity in that folder's store; nothing when it is not there.
mail::ItemPtr find(mail::Namespace& ns, const QString& entryId, const QString& folderPath)
{
    try {
        return ns.GetItemFromID(entryId, storeOf(folderPath));
    } catch (const mail::MailStoreError&) {
        return nullptr;
    }
}

QString lineOf(ListKind kind, mail::Item& item, const QString& fallback)
{
    try {
        return filedMessageLine(kind, item);
    } catch (const mail::MailStoreError&) {
        return fallback;
    }
}

} // namespace

UndoOutcome undoLastPass(FilingSession& session, const QDateTime& now)
{
    UndoOutcome outcome;
    const QString path = session.appFolder().filingJournalFile();
    const std::optional<FilingJournal> journal = readFilingJournal(path);
    if (!journal || journal->moves.isEmpty())
        return outcome;
    outcome.journal = *journal;
    if (journal->undone) {
        outcome.state = UndoOutcome::State::AlreadyUndone;
        return outcome;
    }

    bool complete = true;
    const mail::NamespacePtr ns = session.folders().renewNamespace();
    for (const JournalMove& move : journal->moves) {
        if (const mail::ItemPtr item = find(*ns, move.movedEntryId, move.targetPath)) {
            const QString line = lineOf(journal->kind, *item, move.movedEntryId);
            try {
                const mail::FolderPtr source = FolderPaths::ResolveFolderPath(*ns, move.sourcePath);
                item->Move(*source);
                outcome.putBack.append(line);
            } catch (const mail::MailStoreError& error) {
                outcome.left.append(line + QStringLiteral(": could not be put back in ") + move.sourcePath
                    + QStringLiteral(" (") + error.text() + QStringLiteral("); another undo tries again"));
                complete = false;
            }
            continue;
        }
        // Not in the folder it was filed to: put back by an undo cut short, or moved or deleted by
        // the user since.
        if (const mail::ItemPtr back = find(*ns, move.sourceEntryId, move.sourcePath)) {
            outcome.putBack.append(lineOf(journal->kind, *back, move.sourceEntryId));
            continue;
        }
        outcome.left.append(QStringLiteral("the message ") + move.movedEntryId
            + QStringLiteral(" is no longer in ") + move.targetPath
            + QStringLiteral(" (moved or deleted since): left alone"));
    }

    if (complete && markFilingJournalUndone(path, now)) {
        outcome.state = UndoOutcome::State::Done;
    } else {
        if (complete)
            outcome.left.append(QStringLiteral("the journal ") + path
                + QStringLiteral(" could not record the undo; another undo finds nothing more to move"));
        outcome.state = UndoOutcome::State::Incomplete;
    }
    return outcome;
}

} // namespace kx
