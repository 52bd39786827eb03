#pragma once

#include "mailstore/MaildirFiles.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <sys/stat.h>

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

// The two folders of a move: their paths below the root (for the records of a move across file
// systems) and their directories, open. mayHold, when set, answers for the target: false only
// when its cur/ and new/ surely hold no file of that unique name (sync fields left out); else
// they are listed to find out.
struct MoveEnds
{
    QString root;
    QString sourceDir;
    int sourceSub = -1; // sourceDir/sub
    QString targetDir;
    int targetFolder = -1;
    int targetSub = -1; // targetDir/sub
    std::function<bool(const QString& unique)> mayHold;
};

// Moves the file sourceName of the source's sub (cur or new) into the target's sub under
// targetName. sourceStat: the file as the caller found it there, a regular file; nullopt where
// the caller took it from a listing without a look at it (it is looked at here when its identity
// is needed). A message never enters a folder that already holds its unique name in cur/ or
// new/: it then gets a fresh unique name (with the same info part). Only when the target holds
// the very file (the same inode under its unique name) and the record of our own move of it is
// still in the target's tmp/ (a move cut short between its link and its unlink) is just the
// source's link removed: a hard-linked copy without one is another message. Returns the file as
// placed. Throws MailStoreError on failure; the message is then still where it was.
MessageFile moveMessageFile(const MoveEnds& ends, const QString& sub, const QString& sourceName,
    std::optional<struct stat> sourceStat, const QString& targetName, const MoveSeams& seams);

// Finishes or rolls back the moves across file systems whose records lie in folderDir/tmp. A
// record is acted on only when it is consistent: it names a source and a target in two
// different folders of the root, its copy in this tmp/, and the message placed in the target
// (found by its unique name in cur/ or new/, whatever flags a client gave it since) has the
// source's content. Any other record is left where it is; the returned texts tell of each.
QStringList recoverMovesIn(const QString& root, const QString& folderDir);

} // namespace kx::mail::detail
