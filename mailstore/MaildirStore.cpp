/*
 * Opens a maildir mail root and keeps its state in one StoreState shared with every namespace it
 * creates. createNamespace finds the current root, reusing the last canonical path while the
 * handles report it unmoved, and otherwise uses stat and realpath. When the root has changed, it
 * drops cached listings, folders, index and handles. Recovery of interrupted moves runs once per
 * store, and its leftovers are kept as notes and notices.
 */
#include "mailstore/MaildirStore.h"

#include "mailstore/MaildirNamespace.h"
#include "mailstore/MaildirStoreOptions.h"
#include "mailstore/MessageIndex.h"
#include "mailstore/StoreLayout.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <climits>
#include <cstdlib>
#include <functional>
#include <utility>

namespace kx::mail {

using namespace detail;

namespace {

// realpath resolves symlinks and ".." into an absolute path. The result is empty when realpath
// fails or the result is not a directory.
QString canonicalRoot(const QString& configured)
{
    if (configured.isEmpty())
        return {};
    char resolved[PATH_MAX];
    if (!::realpath(QFile::encodeName(configured).constData(), resolved))
        return {};
    const QString root = QFile::decodeName(resolved);
    return QFileInfo(root).isDir() ? root : QString();
}

// The canonical root and the directory it is. realpath runs only when the configured root no
// longer leads to the directory found last time (or that canonical path no longer names it).
struct RootDir
{
    QString path;
    dev_t device = 0;
    ino_t inode = 0;
};

RootDir lookAtRoot(StoreState& st);

// While the root is named by its canonical path and neither it nor a directory above it moved
// or went since it was found, it is the root found then, without a look.
RootDir currentRoot(StoreState& st)
{
    // Fast path: the handles still vouch for the root, and the configured path is already the
    // canonical one.
    if (st.handles.rootKnown(st.configuredRoot) && st.root == st.configuredRoot)
        return { st.root, st.rootDevice, st.rootInode };
    RootDir found = lookAtRoot(st);
    // Watches are set only when the configured path is itself canonical.
    if (!found.path.isEmpty() && found.path == st.configuredRoot && st.handles.watchRoot(found.path)) {
        // Looked at again once the watches stand, so a move between the look and them is seen.
        struct stat again
        {
        };
        if (::stat(QFile::encodeName(found.path).constData(), &again) == 0 && again.st_dev == found.device
            && again.st_ino == found.inode)
            st.handles.rootFound(found.path);
    }
    return found;
}

RootDir lookAtRoot(StoreState& st)
{
    const QString& configured = st.configuredRoot;
    struct stat s
    {
    };
    if (configured.isEmpty() || ::stat(QFile::encodeName(configured).constData(), &s) != 0
        || !S_ISDIR(s.st_mode))
        return {};
    // The same directory by device and inode as the one found last time.
    const bool same = !st.root.isEmpty() && st.rootDevice == s.st_dev && st.rootInode == s.st_ino;
    if (same) {
        const QString& known = st.root;
        if (known == configured)
            return { known, s.st_dev, s.st_ino };
        // The configured path differs from the known canonical one. The known path is reused
        // without realpath only if, unfollowed, it still names that same directory.
        const auto again = statNoFollow(known);
        if (again && S_ISDIR(again->st_mode) && again->st_dev == s.st_dev && again->st_ino == s.st_ino)
            return { known, s.st_dev, s.st_ino };
    }
    const QString path = canonicalRoot(configured);
    const auto canonical = path.isEmpty() ? std::nullopt : statNoFollow(path);
    if (!canonical || !S_ISDIR(canonical->st_mode))
        return {};
    return { path, canonical->st_dev, canonical->st_ino };
}

// One text for the records of a folder that the recovery left.
QString leftRecordsNotice(const QString& folderDir, int count)
{
    const QString where = folderDir + QStringLiteral("/tmp");
    if (count == 1)
        return QStringLiteral("A record of a move cut short was left as it is in %1: it does not describe a "
                              "move that can be finished or undone safely. The messages it names were left "
                              "where they are.")
            .arg(where);
    return QStringLiteral("%1 records of moves cut short were left as they are in %2: they do not describe "
                          "moves that can be finished or undone safely. The messages they name were left "
                          "where they are.")
        .arg(count)
        .arg(where);
}

// Clears earlier notes and notices, then walks every store and its descendants to depth 32. Each
// directory is visited once even when reached along two paths, and one notice is added per folder
// that had records left.
void recoverAll(StoreState& st, const QString& root)
{
    st.recoveryNotes.clear();
    st.notices.clear();
    TreeWalk tree(st.listings, root);
    QSet<QString> seen;
    std::function<void(const FolderLoc&, int)> walk = [&](const FolderLoc& loc, int depth) {
        if (!loc.dir.isEmpty()) {
            if (seen.contains(loc.dir))
                return;
            seen.insert(loc.dir);
            const QStringList left = recoverMovesIn(root, loc.dir);
            st.recoveryNotes += left;
            if (!left.isEmpty())
                st.notices.append(leftRecordsNotice(loc.dir, int(left.size())));
        }
        if (depth < 32) {
            for (const FolderLocPtr& child : listChildren(tree, loc))
                walk(*child, depth + 1);
        }
    };
    for (const FolderLocPtr& store : listStores(tree))
        walk(*store, 0);
}

} // namespace

MaildirStore::MaildirStore(const QString& mailRoot)
    : MaildirStore(mailRoot, MaildirStoreOptions {})
{
}

MaildirStore::MaildirStore(const QString& mailRoot, const MaildirStoreOptions& options)
    : m_state(std::make_shared<StoreState>())
{
    m_state->configuredRoot = mailRoot;
    m_state->seams = options.moveHooks;
    m_state->beforeParse = options.beforeParse;
    m_state->listings.settleNanoseconds = options.listingSettleTime.count();
    // The settle time is passed on as nanoseconds to both the listings and the handles.
    m_state->handles.settleAfter(options.listingSettleTime.count());
    m_state->index.missWindow = options.missedListingServes;
    m_state->handles.keep(options.keptFolders);
}

MaildirStore::~MaildirStore() = default;

QString MaildirStore::mailRoot() const
{
    return m_state->configuredRoot;
}

NamespacePtr MaildirStore::createNamespace()
{
    const RootDir current = currentRoot(*m_state);
    const QString& root = current.path;
    if (root.isEmpty()) {
        if (m_state->configuredRoot.isEmpty())
            throw MailStoreError(QStringLiteral("No mail folder was found."));
        throw MailStoreError(
            QStringLiteral("The mail folder %1 cannot be opened.").arg(m_state->configuredRoot));
    }
    // Cached listings, folders, index and handles describe the old root, so a changed root drops
    // them all.
    if (m_state->root != root) {
        m_state->root = root;
        m_state->listings.clear();
        m_state->folders.clear();
        m_state->index.clear(root);
        m_state->handles.clear();
    }
    m_state->rootDevice = current.device;
    m_state->rootInode = current.inode;
    // The flag is set before recovery runs, so only the first successful createNamespace recovers.
    const bool recover = !m_state->recovered;
    m_state->recovered = true;
    if (recover)
        recoverAll(*m_state, root);
    return std::make_shared<MaildirNamespace>(m_state);
}

QStringList MaildirStore::movesLeftUnrecovered() const
{
    return m_state->recoveryNotes;
}

QStringList MaildirStore::takeNotices()
{
    // Hands over the notices and leaves the list empty, so each notice is returned once.
    return std::exchange(m_state->notices, {});
}

MaildirStoreFigures MaildirStore::figures() const
{
    const detail::FolderHandles::Lettings& let = m_state->handles.lettings();
    return { m_state->index.listings(), m_state->handles.targetListings(), let.folders, let.notices,
        let.toldNames };
}

void MaildirStore::recoverInterruptedMoves()
{
    // Unlike createNamespace, this always runs realpath and touches neither the root state nor the
    // recovered flag.
    const QString root = canonicalRoot(m_state->configuredRoot);
    if (!root.isEmpty())
        recoverAll(*m_state, root);
}

QString findMailRoot(const QString& envRoot, const QString& settingRoot, const QString& home)
{
    // Expands "~", rejects relative paths, cleans the path and requires an existing directory. For
    // example, "~/Mail" with home "/home/u" gives "/home/u/Mail".
    auto usable = [&](QString path) -> QString {
        if (path == QLatin1String("~"))
            path = home;
        else if (path.startsWith(QLatin1String("~/")))
            path = home + path.mid(1);
        if (QDir::isRelativePath(path))
            return {};
        path = QDir::cleanPath(path);
        return QFileInfo(path).isDir() ? path : QString();
    };
    // A set environment root wins even when unusable: an empty result is returned without trying
    // the setting or the defaults.
    if (!envRoot.isEmpty())
        return usable(envRoot);
    if (!settingRoot.isEmpty())
        return usable(settingRoot);
    if (home.isEmpty())
        return {};
    // The first of these names that exists as a directory under home is the root.
    for (const char* name : { "Mail", ".mail", "Maildir" }) {
        const QString path = usable(home + QLatin1Char('/') + QLatin1String(name));
        if (!path.isEmpty())
            return path;
    }
    return {};
}

bool entryIdNamesFile(const QString& entryId, const QString& fileName)
{
    QStringList names;
    QString unique;
    // True only when the ID decodes, its unique part is non-empty, and that part equals the unique
    // part of the file name.
    return decodeEntryId(entryId, names, unique) && !unique.isEmpty() && unique == detail::uniqueOf(fileName);
}

} // namespace kx::mail
