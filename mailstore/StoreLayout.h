#pragma once

#include "mailstore/StoreState.h"

#include <QList>
#include <QString>
#include <QStringList>

// How the folders of the mail root are found: which directories are stores, the layout of each,
// and the children of a folder.
namespace kx::mail::detail {

// Where a folder lives. A store's top folder has no names; a Maildir++ parent that exists only
// through its subfolders (".A.B" without ".A") has no directory of its own.
struct FolderLoc
{
    QString store; // the store's name, its StoreID
    QString storeDir; // canonical
    bool plusPlus = false;
    QStringList names; // the folder's names below the store
    QString dir; // canonical; empty when the folder has no directory of its own
};

// The stores of the root, and the children of a folder, in a stable order (INBOX first, then by
// name).
QList<FolderLocPtr> listStores(TreeWalk& walk);
QList<FolderLocPtr> listChildren(TreeWalk& walk, const FolderLoc& parent);

// The folder of that exact name; null when there is none.
FolderLocPtr childNamed(const QList<FolderLocPtr>& folders, const QString& name);

// The folder's directory (or, for a Maildir++ parent without one, a subfolder that names it) is
// still there.
bool stillThere(StoreState& st, const FolderLoc& loc);

// The folder of a store by its names below the store; null when there is none.
FolderLocPtr resolveFolder(StoreState& st, const QString& store, const QStringList& names);

} // namespace kx::mail::detail
