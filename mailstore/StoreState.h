#pragma once

#include "mailstore/FolderHandles.h"
#include "mailstore/MailStore.h"
#include "mailstore/MaildirFiles.h"
#include "mailstore/MessageIndex.h"
#include "mailstore/MessageMove.h"
#include "mailstore/TreeWalk.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <functional>
#include <sys/types.h>

namespace kx::mail::detail {

// What a store's namespaces, folders and items share: the canonical root, the test seams, and
// caches that are checked on every use (a directory's listing by a stat of the directory, a
// cached folder by a stat of its directory, an indexed message by a stat of its file) and
// rebuilt on a miss. Used from the store's one thread, so nothing here is locked.
struct StoreState
{
    QString configuredRoot;
    MoveSeams seams;
    std::function<void(const QString& fileName)> beforeParse; // MaildirStoreOptions::beforeParse

    QString root; // canonical, set by createNamespace
    dev_t rootDevice = 0; // the directory the configured root led to
    ino_t rootInode = 0;
    bool recovered = false;
    QStringList recoveryNotes; // move records the recovery left, with why
    QStringList notices; // the same, one text per folder, until taken
    ListingCache listings;
    QHash<QString, FolderLocPtr> folders; // store and names -> folder
    MessageIndex index;
    FolderHandles handles; // the folders moved between, kept open

    // A fresh look at the tree under the current root.
    TreeWalk walk() { return TreeWalk(listings, root); }
};

inline const QString NotFoundText = QStringLiteral("The operation failed. An object could not be found.");
inline const QString OutOfBoundsText = QStringLiteral("Array index out of bounds.");

[[noreturn]] inline void notFound()
{
    throw MailStoreError(NotFoundText);
}

// Position is 1-based, as the collections of the mail client count.
inline void checkPosition(int position, qsizetype count)
{
    if (position < 1 || position > count)
        throw MailStoreError(OutOfBoundsText);
}

} // namespace kx::mail::detail
