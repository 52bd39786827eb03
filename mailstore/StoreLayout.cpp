#include "mailstore/StoreLayout.h"

#include "mailstore/ModifiedUtf7.h"

#include <QFileInfo>
#include <QMap>
#include <algorithm>

namespace kx::mail::detail {

namespace {

const QString Inbox = QStringLiteral("INBOX");

bool isSpecialName(const QString& name)
{
    return name == QLatin1String("cur") || name == QLatin1String("new") || name == QLatin1String("tmp");
}

void sortFolders(QList<FolderLocPtr>& folders)
{
    std::sort(folders.begin(), folders.end(), [](const FolderLocPtr& a, const FolderLocPtr& b) {
        const QString& na = a->names.isEmpty() ? a->store : a->names.last();
        const QString& nb = b->names.isEmpty() ? b->store : b->names.last();
        const bool ia = na == Inbox;
        const bool ib = nb == Inbox;
        if (ia != ib)
            return ia;
        return na < nb;
    });
}

bool isHidden(const QString& name)
{
    return name.startsWith(QLatin1Char('.'));
}

bool hasDotMaildir(TreeWalk& walk, const QString& dir)
{
    for (const DirEntry& e : walk.subdirectories(dir)) {
        if (isHidden(e.name) && walk.isMaildir(e.path))
            return true;
    }
    return false;
}

bool containsMaildir(TreeWalk& walk, const QString& dir, int depth)
{
    if (depth > 4)
        return false;
    for (const DirEntry& e : walk.subdirectories(dir)) {
        if (isHidden(e.name) || isSpecialName(e.name))
            continue;
        if (walk.isMaildir(e.path) || containsMaildir(walk, e.path, depth + 1))
            return true;
    }
    return false;
}

// The folder names a Maildir++ directory name stands for (".A.B": A, then B), as shown; empty
// when it names no folder.
QStringList dotNames(const QString& dirName)
{
    if (!isHidden(dirName))
        return {};
    QStringList parts = dirName.mid(1).split(QLatin1Char('.'));
    if (parts.contains(QString()))
        return {};
    for (QString& part : parts)
        part = shownFolderName(part);
    return parts;
}

std::shared_ptr<FolderLoc> childOf(const FolderLoc& parent, const QString& name)
{
    auto loc = std::make_shared<FolderLoc>();
    loc->store = parent.store;
    loc->storeDir = parent.storeDir;
    loc->names = parent.names;
    loc->names.append(name);
    return loc;
}

// Maildir++ folders below parent: the store's ".A.B" directories that are Maildirs, named by
// their dot-separated names; a parent that has no Maildir of its own is there through its
// subfolders. At the top, the store directory itself is the INBOX when it is a Maildir.
QList<FolderLocPtr> dotChildren(TreeWalk& walk, const FolderLoc& parent)
{
    QMap<QString, std::shared_ptr<FolderLoc>> byName;
    auto child = [&](const QString& name) {
        auto& loc = byName[name];
        if (!loc) {
            loc = childOf(parent, name);
            loc->plusPlus = true;
        }
        return loc;
    };
    const bool top = parent.names.isEmpty();
    if (top && walk.isMaildir(parent.storeDir))
        child(Inbox)->dir = parent.storeDir;
    const qsizetype depth = parent.names.size();
    for (const DirEntry& e : walk.subdirectories(parent.storeDir)) {
        const QStringList parts = dotNames(e.name);
        if (parts.size() <= depth || parts.mid(0, depth) != parent.names || !walk.isMaildir(e.path))
            continue;
        auto loc = child(parts.at(depth));
        const bool direct = parts.size() == depth + 1;
        if (direct && !(top && loc->names.first() == Inbox && !loc->dir.isEmpty()))
            loc->dir = e.path;
    }
    QList<FolderLocPtr> children;
    for (const auto& loc : byName)
        children.append(loc);
    return children;
}

// Nested folders in dir: its subdirectories but the hidden ones and cur/new/tmp. Where dir is
// itself a Maildir, only those that are or hold Maildirs: a mail server keeps directories of its
// own there.
QList<FolderLocPtr> nestedChildren(TreeWalk& walk, const FolderLoc& parent, const QString& dir, bool mailOnly)
{
    QList<FolderLocPtr> children;
    if (dir.isEmpty())
        return children;
    for (const DirEntry& e : walk.subdirectories(dir)) {
        if (isHidden(e.name) || isSpecialName(e.name))
            continue;
        if (mailOnly && !walk.isMaildir(e.path) && !containsMaildir(walk, e.path, 0))
            continue;
        auto loc = childOf(parent, shownFolderName(e.name));
        loc->dir = e.path;
        children.append(loc);
    }
    return children;
}

// The top folders of a store, from what its directory holds, so that one odd directory does not
// hide the rest: the store directory itself as the INBOX when it is a Maildir, its Maildir++ dot
// folders, and its nested folders. A nested folder wins over a dot folder of the same name, the
// store directory over both for the INBOX.
QList<FolderLocPtr> storeChildren(TreeWalk& walk, const FolderLoc& store)
{
    const bool ownInbox = walk.isMaildir(store.storeDir);
    QList<FolderLocPtr> children = nestedChildren(walk, store, store.storeDir, ownInbox);
    for (const FolderLocPtr& dot : dotChildren(walk, store)) {
        const QString& name = dot->names.last();
        const bool inbox = name == Inbox && dot->dir == store.storeDir;
        const auto same = std::find_if(children.begin(), children.end(),
            [&](const FolderLocPtr& nested) { return nested->names.last() == name; });
        if (same == children.end())
            children.append(dot);
        else if (inbox)
            *same = dot;
    }
    return children;
}

QList<FolderLocPtr> makeStores(TreeWalk& walk)
{
    const QString& root = walk.root();
    QList<FolderLocPtr> stores;
    if (walk.isMaildir(root)) {
        auto loc = std::make_shared<FolderLoc>();
        loc->store = root == QLatin1String("/") ? QStringLiteral("/") : QFileInfo(root).fileName();
        loc->storeDir = root;
        stores.append(loc);
        return stores;
    }
    for (const DirEntry& e : walk.subdirectories(root)) {
        if (isHidden(e.name) || isSpecialName(e.name))
            continue;
        if (!walk.isMaildir(e.path) && !hasDotMaildir(walk, e.path) && !containsMaildir(walk, e.path, 0))
            continue;
        auto loc = std::make_shared<FolderLoc>();
        loc->store = e.name;
        loc->storeDir = e.path;
        stores.append(loc);
    }
    sortFolders(stores);
    return stores;
}

QList<FolderLocPtr> makeChildren(TreeWalk& walk, const FolderLoc& parent)
{
    QList<FolderLocPtr> children;
    if (parent.names.isEmpty())
        children = storeChildren(walk, parent);
    else if (parent.plusPlus)
        children = dotChildren(walk, parent);
    else
        children = nestedChildren(walk, parent, parent.dir, false);
    sortFolders(children);
    return children;
}

QString folderKey(const QString& store, const QStringList& names)
{
    return store + QChar(0x1f) + names.join(QChar(0x1f));
}

} // namespace

QList<FolderLocPtr> listStores(TreeWalk& walk)
{
    return walk.folders(QString(), [&] { return makeStores(walk); });
}

QList<FolderLocPtr> listChildren(TreeWalk& walk, const FolderLoc& parent)
{
    // Paths and names never hold a NUL character.
    const QChar sep(0);
    const QString key = parent.store + sep + parent.storeDir + sep + QChar(parent.plusPlus ? u'+' : u'-')
        + sep + parent.dir + sep + parent.names.join(QLatin1Char('/'));
    return walk.folders(key, [&] { return makeChildren(walk, parent); });
}

FolderLocPtr childNamed(const QList<FolderLocPtr>& folders, const QString& name)
{
    for (const FolderLocPtr& f : folders) {
        if ((f->names.isEmpty() ? f->store : f->names.last()) == name)
            return f;
    }
    return nullptr;
}

bool stillThere(StoreState& st, const FolderLoc& loc)
{
    if (!loc.dir.isEmpty())
        return st.handles.knownInPlace(loc.dir) || isRealDirectory(loc.dir);
    if (!isRealDirectory(loc.storeDir))
        return false;
    if (loc.names.isEmpty())
        return true;
    // A Maildir++ parent without a directory: still there while a subfolder names it.
    TreeWalk walk = st.walk();
    const qsizetype depth = loc.names.size();
    for (const DirEntry& e : walk.subdirectories(loc.storeDir)) {
        const QStringList parts = dotNames(e.name);
        if (parts.size() > depth && parts.mid(0, depth) == loc.names)
            return true;
    }
    return false;
}

FolderLocPtr resolveFolder(StoreState& st, const QString& store, const QStringList& names)
{
    const QString key = folderKey(store, names);
    if (const FolderLocPtr cached = st.folders.value(key); cached && stillThere(st, *cached))
        return cached;
    TreeWalk walk = st.walk();
    FolderLocPtr loc = childNamed(listStores(walk), store);
    for (const QString& name : names) {
        if (!loc)
            return nullptr;
        loc = childNamed(listChildren(walk, *loc), name);
    }
    if (loc)
        st.folders.insert(key, loc);
    return loc;
}

} // namespace kx::mail::detail
