#include "mailstore/StoreLayout.h"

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

bool hasDotMaildir(TreeWalk& walk, const QString& dir)
{
    for (const DirEntry& e : walk.subdirectories(dir)) {
        if (e.name.startsWith(QLatin1Char('.')) && walk.isMaildir(e.path))
            return true;
    }
    return false;
}

bool containsMaildir(TreeWalk& walk, const QString& dir, int depth)
{
    if (depth > 4)
        return false;
    for (const DirEntry& e : walk.subdirectories(dir)) {
        if (e.name.startsWith(QLatin1Char('.')) || isSpecialName(e.name))
            continue;
        if (walk.isMaildir(e.path) || containsMaildir(walk, e.path, depth + 1))
            return true;
    }
    return false;
}

QList<FolderLocPtr> makeStores(TreeWalk& walk)
{
    const QString& root = walk.root();
    QList<FolderLocPtr> stores;
    if (walk.isMaildir(root)) {
        auto loc = std::make_shared<FolderLoc>();
        loc->store = root == QLatin1String("/") ? QStringLiteral("/") : QFileInfo(root).fileName();
        loc->storeDir = root;
        loc->plusPlus = true;
        stores.append(loc);
        return stores;
    }
    for (const DirEntry& e : walk.subdirectories(root)) {
        if (e.name.startsWith(QLatin1Char('.')) || isSpecialName(e.name))
            continue;
        const bool plusPlus = walk.isMaildir(e.path) || hasDotMaildir(walk, e.path);
        if (!plusPlus && !containsMaildir(walk, e.path, 0))
            continue;
        auto loc = std::make_shared<FolderLoc>();
        loc->store = e.name;
        loc->storeDir = e.path;
        loc->plusPlus = plusPlus;
        stores.append(loc);
    }
    sortFolders(stores);
    return stores;
}

QList<FolderLocPtr> makeChildren(TreeWalk& walk, const FolderLoc& parent)
{
    QList<FolderLocPtr> children;
    if (parent.plusPlus) {
        QMap<QString, std::shared_ptr<FolderLoc>> byName;
        auto child = [&](const QString& name) {
            auto& loc = byName[name];
            if (!loc) {
                loc = std::make_shared<FolderLoc>();
                loc->store = parent.store;
                loc->storeDir = parent.storeDir;
                loc->plusPlus = true;
                loc->names = parent.names;
                loc->names.append(name);
            }
            return loc;
        };
        const bool top = parent.names.isEmpty();
        if (top && walk.isMaildir(parent.storeDir))
            child(Inbox)->dir = parent.storeDir;
        for (const DirEntry& e : walk.subdirectories(parent.storeDir)) {
            if (!e.name.startsWith(QLatin1Char('.')))
                continue;
            const QStringList parts = e.name.mid(1).split(QLatin1Char('.'));
            if (parts.contains(QString()) || parts.size() <= parent.names.size()
                || parts.mid(0, parent.names.size()) != parent.names)
                continue;
            auto loc = child(parts.at(parent.names.size()));
            const bool direct = parts.size() == parent.names.size() + 1;
            if (direct && !(top && loc->names.first() == Inbox && !loc->dir.isEmpty()))
                loc->dir = e.path;
        }
        for (const auto& loc : byName)
            children.append(loc);
    } else {
        const QString dir = parent.names.isEmpty() ? parent.storeDir : parent.dir;
        if (dir.isEmpty())
            return children;
        for (const DirEntry& e : walk.subdirectories(dir)) {
            if (e.name.startsWith(QLatin1Char('.')) || isSpecialName(e.name))
                continue;
            auto loc = std::make_shared<FolderLoc>();
            loc->store = parent.store;
            loc->storeDir = parent.storeDir;
            loc->names = parent.names;
            loc->names.append(e.name);
            loc->dir = e.path;
            children.append(loc);
        }
    }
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
        return isRealDirectory(loc.dir);
    if (!isRealDirectory(loc.storeDir))
        return false;
    if (loc.names.isEmpty())
        return true;
    // A Maildir++ parent without a directory: still there while a subfolder names it.
    const QString prefix = QLatin1Char('.') + loc.names.join(QLatin1Char('.')) + QLatin1Char('.');
    TreeWalk walk = st.walk();
    for (const DirEntry& e : walk.subdirectories(loc.storeDir)) {
        if (e.name.startsWith(prefix))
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
