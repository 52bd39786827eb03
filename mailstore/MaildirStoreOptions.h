#pragma once

#include "mailstore/FolderHandles.h"
#include "mailstore/MessageMove.h"

#include <chrono>
#include <functional>

namespace kx::mail {

using CrossMoveStep = detail::CrossMoveStep;
using MoveHooks = detail::MoveSeams;
using KeptFolders = detail::FolderHandles::Keeping;

// Kept folders that trust nothing: no notices of the kernel, one folder kept open at a time, and
// every kept directory's place looked at on each use. A store made so looks at everything it
// would otherwise take on trust; its tests must pass all the same.
inline KeptFolders keptFoldersTrustingNothing()
{
    KeptFolders kept;
    kept.notices = false;
    kept.maxFolders = 1;
    kept.trustPlaces = false;
    return kept;
}

// How a MaildirStore is made other than by default; tests use it.
struct MaildirStoreOptions
{
    // Stand-ins for the rename between folders and a call after each stage of a move across
    // file systems (a test can fail the rename with EXDEV, or throw to cut a move short).
    MoveHooks moveHooks;

    // Called with a message file's name before what was read of it is parsed (its header block,
    // or the message for its body): a test throws std::bad_alloc there to stand for an allocation
    // that fails.
    std::function<void(const QString& fileName)> beforeParse;

    // How long a directory must have stood unchanged when it was listed before its kept listing
    // serves later look-ups (checked then by one stat of the directory). Two seconds by default,
    // beyond the timestamp granularity of common file systems; at most a tenth of a second where
    // the directory's change time has a fraction of a second (the file system keeps fine times);
    // a negative time makes every listing serve at once.
    std::chrono::nanoseconds listingSettleTime = std::chrono::seconds(2);

    // Without the kernel's notices, how long a folder's listing made for a look-up that missed
    // (a message gone since the folder was listed) tells the look-ups that miss after it that a
    // message it does not hold is gone, in place of a listing for each.
    std::chrono::nanoseconds missedListingServes = std::chrono::seconds(2);

    // What the store keeps of the folders it moves between, and how far it trusts it
    // (mailstore/FolderHandles.h says what is trusted until when).
    KeptFolders keptFolders;
};

} // namespace kx::mail
