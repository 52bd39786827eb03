#pragma once

#include "mailstore/MessageMove.h"

#include <chrono>
#include <functional>

namespace kx::mail {

using CrossMoveStep = detail::CrossMoveStep;
using MoveHooks = detail::MoveSeams;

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
};

} // namespace kx::mail
