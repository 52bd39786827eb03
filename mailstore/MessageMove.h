#pragma once

#include "mailstore/MaildirFiles.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>

// Moving a message file between the folders of one mail root without ever overwriting, losing
// or doubling it, whatever file system the folders are on and wherever the program is killed.
namespace kx::mail::detail {

// The stages of a move, in order: a move across file systems writes its record, copies, places
// the copy and removes the source; a file system without no-replace renames links the file into
// place (Linked) before it unlinks the source.
enum class CrossMoveStep { RecordWritten, Copied, Placed, SourceRemoved, Linked };

struct MoveSeams
{
    // Stands in for renameat2 between folders: 0, or -1 with errno set. A test can refuse
    // RENAME_NOREPLACE (EINVAL, as NFS and many FUSE file systems do) or every rename (EXDEV).
    std::function<int(int fromDir, const char* from, int toDir, const char* to, unsigned flags)> rename;
    // Called after each stage of a move (a test throws to cut the move short there).
    std::function<void(CrossMoveStep)> afterStep;
};

// Moves the file sourceDir/sub/sourceName into targetDir/sub under targetName. A message never
// enters a folder that already holds its unique name in cur/ or new/: it then gets a fresh
// unique name (with the same info part). When the target folder already holds the very file (the
// same inode under its unique name, left by a move cut short between its link and its unlink),
// only the source's link is removed. Every directory is opened from the root down without
// following a link. Returns the file as placed. Throws MailStoreError on failure; the message
// is then still where it was.
MessageFile moveMessageFile(const QString& root, const QString& sourceDir, const QString& sub,
    const QString& sourceName, const QString& targetDir, const QString& targetName, const MoveSeams& seams);

// Finishes or rolls back the moves across file systems whose records lie in folderDir/tmp. A
// record is acted on only when it is consistent: it names a source and a target in two
// different folders of the root, its copy in this tmp/, and the message placed in the target
// (found by its unique name in cur/ or new/, whatever flags a client gave it since) has the
// source's content. Any other record is left where it is; the returned texts tell of each.
QStringList recoverMovesIn(const QString& root, const QString& folderDir);

} // namespace kx::mail::detail
