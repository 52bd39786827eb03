#include "mailstore/MaildirStore.h"

#include "mailstore/MaildirMessage.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMap>
#include <QSet>
#include <QUrl>
#include <algorithm>
#include <climits>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <optional>
#include <vector>

namespace kx::mail {

namespace detail {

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
using FolderLocPtr = std::shared_ptr<const FolderLoc>;

struct KeywordFile
{
    qint64 mtime = -1;
    qint64 size = -1;
    QHash<QChar, QString> byLetter;
};

// A directory's listing as the store keeps it. It serves while a stat of the directory shows
// the same stamp, and only once the directory had stood unchanged for a while when it was read:
// a change made in the same tick of the file system's clock as the read may leave the stamp
// as it was, so a listing of a directory that changed just before is read afresh next time.
struct CachedListing
{
    QByteArray path; // the directory, encoded for the system calls
    DirListing listing;
    bool settled = false;
};
using CachedListingPtr = std::shared_ptr<const CachedListing>;

// Folders made from directory listings (the stores, or the children of one folder), with the
// listings they were made from: they serve while a walk sees the very same listings.
struct FolderList
{
    QList<FolderLocPtr> folders;
    QList<std::pair<QString, CachedListingPtr>> basis;
};
using FolderListPtr = std::shared_ptr<const FolderList>;

// What the store's namespaces share: the canonical root, the test seams, and caches that are
// checked on every use (a directory's listing by a stat of the directory, a cached folder by a
// stat of its directory, an indexed message by a stat of its file) and rebuilt on a miss.
struct StoreState
{
    QString configuredRoot;
    MoveSeams seams;
    qint64 settleNanoseconds = 2000000000;

    std::mutex mutex;
    QString root; // canonical, set by createNamespace
    dev_t rootDevice = 0; // the directory the configured root led to
    ino_t rootInode = 0;
    bool recovered = false;
    QHash<QString, CachedListingPtr> listings; // directory -> its listing
    QHash<QString, FolderListPtr> folderLists; // stores, or a folder -> its children
    QHash<QString, FolderLocPtr> folders; // store and names -> folder
    QHash<QString, QHash<QString, MessageFile>> indexes; // folder dir -> unique name -> file
    QHash<QString, KeywordFile> keywords; // folder dir -> dovecot-keywords
};

qint64 nowNanoseconds()
{
    struct timespec now
    {
    };
    ::clock_gettime(CLOCK_REALTIME, &now);
    return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// One look at the folder tree, for one operation: each directory is checked at most once, by one
// lstat against its cached listing, or read afresh. Paths are canonical paths inside the root
// found by listing; links are resolved (and confined to the root) on every look.
class TreeWalk
{
public:
    TreeWalk(StoreState& st, QString root)
        : m_state(st)
        , m_root(std::move(root))
    {
    }

    const QString& root() const { return m_root; }

    // The listing of dir; null when dir is not a real directory that can be read.
    CachedListingPtr listing(const QString& dir)
    {
        CachedListingPtr result = look(dir);
        for (Recorder* r : m_recorders)
            r->basis.append({ dir, result });
        return result;
    }

    // A list of folders that make() builds from listings of this walk, under key: served from the
    // store's cache while every listing it was made from is still the one this walk sees, else
    // made afresh and kept, unless a link was followed on the way (links are resolved again on
    // every look).
    template <typename Make> QList<FolderLocPtr> folders(const QString& key, Make make)
    {
        FolderListPtr cached;
        {
            std::lock_guard lock(m_state.mutex);
            cached = m_state.folderLists.value(key);
        }
        if (cached) {
            bool same = true;
            for (const auto& [dir, l] : cached->basis) {
                if (listing(dir) != l) {
                    same = false;
                    break;
                }
            }
            if (same)
                return cached->folders;
        }
        Recorder recorder;
        m_recorders.push_back(&recorder);
        QList<FolderLocPtr> made = make();
        m_recorders.pop_back();
        std::lock_guard lock(m_state.mutex);
        if (recorder.link)
            m_state.folderLists.remove(key);
        else
            m_state.folderLists.insert(
                key, std::make_shared<const FolderList>(FolderList { made, std::move(recorder.basis) }));
        return made;
    }

    // The subdirectories of dir with their canonical paths; links are followed only to a real
    // directory inside the root.
    QList<DirEntry> subdirectories(const QString& dir)
    {
        QList<DirEntry> out;
        const CachedListingPtr l = listing(dir);
        if (!l)
            return out;
        out.reserve(l->listing.entries.size());
        for (const DirListing::Entry& e : l->listing.entries) {
            const QString path = dir + QLatin1Char('/') + e.name;
            if (!e.link) {
                out.append({ e.name, path });
            } else {
                for (Recorder* r : m_recorders)
                    r->link = true;
                const QString target = linkedDirectory(path, m_root);
                if (!target.isEmpty())
                    out.append({ e.name, target });
            }
        }
        return out;
    }

    // cur/ and new/ are real directories.
    bool isMaildir(const QString& dir)
    {
        const CachedListingPtr l = listing(dir);
        return l && l->listing.maildir;
    }

private:
    struct Recorder
    {
        QList<std::pair<QString, CachedListingPtr>> basis;
        bool link = false;
    };

    CachedListingPtr look(const QString& dir)
    {
        const auto seen = m_seen.constFind(dir);
        if (seen != m_seen.constEnd())
            return *seen;
        CachedListingPtr cached;
        {
            std::lock_guard lock(m_state.mutex);
            cached = m_state.listings.value(dir);
        }
        if (cached && cached->settled) {
            struct stat st
            {
            };
            if (::lstat(cached->path.constData(), &st) == 0 && S_ISDIR(st.st_mode)
                && stampOf(st) == cached->listing.stamp) {
                m_seen.insert(dir, cached);
                return cached;
            }
        }
        const qint64 now = nowNanoseconds();
        CachedListingPtr fresh;
        if (auto read = readDirListing(dir)) {
            auto entry = std::make_shared<CachedListing>();
            entry->path = QFile::encodeName(dir);
            entry->settled = read->stamp.changed < now - m_state.settleNanoseconds;
            entry->listing = std::move(*read);
            fresh = std::move(entry);
        }
        {
            std::lock_guard lock(m_state.mutex);
            if (fresh)
                m_state.listings.insert(dir, fresh);
            else
                m_state.listings.remove(dir);
        }
        m_seen.insert(dir, fresh);
        return fresh;
    }

    StoreState& m_state;
    QString m_root;
    QHash<QString, CachedListingPtr> m_seen;
    std::vector<Recorder*> m_recorders;
};

} // namespace detail

using namespace detail;

namespace {

const QString NotFoundText = QStringLiteral("The operation failed. An object could not be found.");
const QString OutOfBoundsText = QStringLiteral("Array index out of bounds.");
const QString Inbox = QStringLiteral("INBOX");

[[noreturn]] void notFound()
{
    throw MailStoreError(NotFoundText);
}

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

bool stillThere(StoreState& st, const QString& root, const FolderLoc& loc)
{
    if (!loc.dir.isEmpty())
        return isRealDirectory(loc.dir);
    if (!isRealDirectory(loc.storeDir))
        return false;
    if (loc.names.isEmpty())
        return true;
    // A Maildir++ parent without a directory: still there while a subfolder names it.
    const QString prefix = QLatin1Char('.') + loc.names.join(QLatin1Char('.')) + QLatin1Char('.');
    TreeWalk walk(st, root);
    for (const DirEntry& e : walk.subdirectories(loc.storeDir)) {
        if (e.name.startsWith(prefix))
            return true;
    }
    return false;
}

QString folderKey(const QString& store, const QStringList& names)
{
    return store + QChar(0x1f) + names.join(QChar(0x1f));
}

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

RootDir currentRoot(StoreState& st)
{
    const QString& configured = st.configuredRoot;
    struct stat s
    {
    };
    if (configured.isEmpty() || ::stat(QFile::encodeName(configured).constData(), &s) != 0
        || !S_ISDIR(s.st_mode))
        return {};
    QString known;
    {
        std::lock_guard lock(st.mutex);
        if (!st.root.isEmpty() && st.rootDevice == s.st_dev && st.rootInode == s.st_ino)
            known = st.root;
    }
    if (!known.isEmpty()) {
        if (known == configured)
            return { known, s.st_dev, s.st_ino };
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

QString rootOf(StoreState& st)
{
    std::lock_guard lock(st.mutex);
    return st.root;
}

FolderLocPtr resolveFolder(StoreState& st, const QString& store, const QStringList& names)
{
    const QString root = rootOf(st);
    FolderLocPtr cached;
    {
        std::lock_guard lock(st.mutex);
        cached = st.folders.value(folderKey(store, names));
    }
    if (cached && stillThere(st, root, *cached))
        return cached;
    TreeWalk walk(st, root);
    FolderLocPtr loc = childNamed(listStores(walk), store);
    for (const QString& name : names) {
        if (!loc)
            return nullptr;
        loc = childNamed(listChildren(walk, *loc), name);
    }
    if (loc) {
        std::lock_guard lock(st.mutex);
        st.folders.insert(folderKey(store, names), loc);
    }
    return loc;
}

void rememberListing(StoreState& st, const QString& dir, const QList<MessageFile>& files)
{
    QHash<QString, MessageFile> index;
    index.reserve(files.size());
    for (const MessageFile& f : files)
        index.insert(f.unique, f);
    std::lock_guard lock(st.mutex);
    st.indexes.insert(dir, std::move(index));
}

// The file of a message by its unique name: from the index when the file is still there,
// else from a fresh listing of the folder.
std::optional<MessageFile> locate(StoreState& st, const QString& dir, const QString& unique)
{
    std::optional<MessageFile> hit;
    {
        std::lock_guard lock(st.mutex);
        const auto index = st.indexes.constFind(dir);
        if (index != st.indexes.constEnd()) {
            const auto file = index->constFind(unique);
            if (file != index->constEnd())
                hit = *file;
        }
    }
    if (hit) {
        const auto s = statNoFollow(dir + QLatin1Char('/') + hit->sub + QLatin1Char('/') + hit->name);
        if (s && S_ISREG(s->st_mode))
            return hit;
    }
    const auto files = scanMessages(dir);
    if (!files)
        return std::nullopt;
    rememberListing(st, dir, *files);
    for (const MessageFile& f : *files) {
        if (f.unique == unique)
            return f;
    }
    return std::nullopt;
}

void noteMove(StoreState& st, const QString& fromDir, const QString& fromUnique, const QString& toDir,
    const MessageFile& to)
{
    std::lock_guard lock(st.mutex);
    auto from = st.indexes.find(fromDir);
    if (from != st.indexes.end())
        from->remove(fromUnique);
    auto target = st.indexes.find(toDir);
    if (target != st.indexes.end())
        target->insert(to.unique, to);
}

QHash<QChar, QString> keywordsOf(StoreState& st, const QString& dir)
{
    const QString path = dir + QStringLiteral("/dovecot-keywords");
    const auto s = statNoFollow(path);
    if (!s || !S_ISREG(s->st_mode))
        return {};
    const qint64 mtime = qint64(s->st_mtim.tv_sec) * 1000000000 + s->st_mtim.tv_nsec;
    {
        std::lock_guard lock(st.mutex);
        const auto cached = st.keywords.constFind(dir);
        if (cached != st.keywords.constEnd() && cached->mtime == mtime && cached->size == qint64(s->st_size))
            return cached->byLetter;
    }
    KeywordFile file;
    file.mtime = mtime;
    file.size = qint64(s->st_size);
    if (const auto text = readFile(path)) {
        for (const QByteArray& line : text->split('\n')) {
            const qsizetype space = line.indexOf(' ');
            bool ok = false;
            const int index = line.left(space).toInt(&ok);
            if (space > 0 && ok && index >= 0 && index < 26)
                file.byLetter.insert(
                    QLatin1Char(char('a' + index)), QString::fromUtf8(line.mid(space + 1)).trimmed());
        }
    }
    std::lock_guard lock(st.mutex);
    st.keywords.insert(dir, file);
    return file.byLetter;
}

QString encodeEntryId(const QStringList& names, const QString& unique)
{
    QByteArrayList parts;
    for (const QString& name : names)
        parts.append(QUrl::toPercentEncoding(name));
    parts.append(QUrl::toPercentEncoding(unique));
    return QString::fromLatin1(parts.join('/'));
}

bool decodeEntryId(const QString& entryId, QStringList& names, QString& unique)
{
    const QList<QByteArray> parts = entryId.toUtf8().split('/');
    if (parts.size() < 2)
        return false;
    for (const QByteArray& part : parts) {
        const QString text = QUrl::fromPercentEncoding(part);
        if (text.isEmpty())
            return false;
        names.append(text);
    }
    unique = names.takeLast();
    return true;
}

void recoverAll(StoreState& st, const QString& root)
{
    TreeWalk tree(st, root);
    QSet<QString> seen;
    std::function<void(const FolderLoc&, int)> walk = [&](const FolderLoc& loc, int depth) {
        if (!loc.dir.isEmpty()) {
            if (seen.contains(loc.dir))
                return;
            seen.insert(loc.dir);
            recoverMovesIn(root, loc.dir);
        }
        if (depth < 32) {
            for (const FolderLocPtr& child : listChildren(tree, loc))
                walk(*child, depth + 1);
        }
    };
    for (const FolderLocPtr& store : listStores(tree))
        walk(*store, 0);
}

class MaildirFolder;

class MaildirItem : public Item
{
public:
    MaildirItem(std::shared_ptr<StoreState> st, FolderLocPtr folder, MessageFile file)
        : m_state(std::move(st))
        , m_folder(std::move(folder))
        , m_file(std::move(file))
    {
    }

    QString EntryID() const override { return encodeEntryId(m_folder->names, m_file.unique); }
    QString Subject() override { return headers().subject(); }
    bool UnRead() override
    {
        return m_file.sub == QLatin1String("new") || !flagsOf(m_file.name).contains(QLatin1Char('S'));
    }
    QDateTime ReceivedTime() override
    {
        const struct stat& s = fileStat();
        if (s.st_mtim.tv_sec > 0)
            return QDateTime::fromSecsSinceEpoch(s.st_mtim.tv_sec);
        if (headers().topReceived().isValid())
            return headers().topReceived();
        return m_file.time > 0 ? QDateTime::fromSecsSinceEpoch(m_file.time) : QDateTime();
    }
    QDateTime SentOn() override { return headers().sentOn(); }
    int FlagStatus() override
    {
        const QString flags = flagsOf(m_file.name);
        if (flags.contains(QLatin1Char('F')))
            return FlagMarked;
        bool keywords = false;
        for (QChar c : flags)
            keywords = keywords || (c >= QLatin1Char('a') && c <= QLatin1Char('z'));
        if (!keywords)
            return FlagNone;
        const QHash<QChar, QString> byLetter = keywordsOf(*m_state, m_folder->dir);
        for (QChar c : flags) {
            if (byLetter.value(c).compare(QLatin1String("$Completed"), Qt::CaseInsensitive) == 0)
                return FlagComplete;
        }
        return FlagNone;
    }
    int Importance() override { return headers().importance(); }
    ItemPtr Move(Folder& target) override;
    void Save() override { }

    QString SenderEmailAddress() override { return headers().fromAddress(); }
    QString SenderEntryName() override { return headers().fromName(); }
    QString SenderName() override { return headers().fromName(); }
    QString CC() override { return headers().ccLine(); }
    QString BCC() override { return headers().bccLine(); }
    QString Body() override { return body().text; }
    QList<Recipient> Recipients() override { return headers().recipients(); }
    qint32 AttachmentCount() override { return body().attachments; }

private:
    QString path() const
    {
        return m_folder->dir + QLatin1Char('/') + m_file.sub + QLatin1Char('/') + m_file.name;
    }

    [[noreturn]] void unreadable(int error) const
    {
        throw MailStoreError(
            QStringLiteral("The message %1 cannot be read: %2").arg(m_file.name, errnoText(error)));
    }

    // Runs read on the file's path; when the file is gone (another client changed its flags or
    // moved it within the folder) finds it again by its unique name and reads once more.
    template <typename T, typename Read> T readWith(Read read)
    {
        if (m_moved)
            notFound();
        std::optional<T> value = read(path());
        if (!value && errno == ENOENT) {
            if (const auto again = locate(*m_state, m_folder->dir, m_file.unique)) {
                m_file = *again;
                value = read(path());
            }
        }
        if (!value)
            unreadable(errno);
        return *value;
    }

    const struct stat& fileStat()
    {
        if (!m_stat) {
            m_stat = readWith<struct stat>([](const QString& p) -> std::optional<struct stat> {
                auto s = statNoFollow(p);
                if (s && !S_ISREG(s->st_mode)) {
                    errno = EINVAL;
                    return std::nullopt;
                }
                return s;
            });
        }
        return *m_stat;
    }

    // The header block comes from one open and read of the file; a small file is read whole and
    // kept, so that a later body read needs no second read while the file stands unchanged.
    MessageHeaders& headers()
    {
        if (!m_headers) {
            MessageStart start = readWith<MessageStart>(readMessageStart);
            if (!m_stat)
                m_stat = start.st;
            m_headers = parseHeaders(start.bytes);
            if (start.whole && !m_body) {
                m_whole = std::move(start.bytes);
                m_wholeStat = start.st;
            }
        }
        return *m_headers;
    }

    // The file as the header read kept it, while a stat shows it is still that file unchanged.
    std::optional<QByteArray> takeKeptFile()
    {
        std::optional<QByteArray> kept = std::move(m_whole);
        m_whole.reset();
        if (!kept)
            return std::nullopt;
        const auto now = statNoFollow(path());
        const auto same = [](const struct timespec& a, const struct timespec& b) {
            return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
        };
        if (!now || now->st_ino != m_wholeStat.st_ino || now->st_dev != m_wholeStat.st_dev
            || now->st_size != m_wholeStat.st_size || !same(now->st_mtim, m_wholeStat.st_mtim)
            || !same(now->st_ctim, m_wholeStat.st_ctim))
            return std::nullopt;
        return kept;
    }

    const MessageBody& body()
    {
        if (!m_body) {
            std::optional<QByteArray> message = takeKeptFile();
            if (!message)
                message = readWith<QByteArray>(readFile);
            if (!m_headers)
                m_headers = parseHeaders(*message);
            m_body = parseBody(*message);
        }
        return *m_body;
    }

    std::shared_ptr<StoreState> m_state;
    FolderLocPtr m_folder;
    MessageFile m_file;
    bool m_moved = false;
    std::optional<struct stat> m_stat;
    std::optional<MessageHeaders> m_headers;
    std::optional<MessageBody> m_body;
    std::optional<QByteArray> m_whole;
    struct stat m_wholeStat
    {
    };
};

class MaildirFolder : public Folder
{
public:
    MaildirFolder(std::shared_ptr<StoreState> st, FolderLocPtr loc)
        : m_state(std::move(st))
        , m_loc(std::move(loc))
    {
    }

    const FolderLocPtr& location() const { return m_loc; }

    QString Name() const override { return m_loc->names.isEmpty() ? m_loc->store : m_loc->names.last(); }
    QString StoreID() const override
    {
        if (!stillThere(*m_state, rootOf(*m_state), *m_loc))
            notFound();
        return m_loc->store;
    }
    int FolderCount() override { return int(children().size()); }
    FolderPtr FolderAt(int position) override
    {
        const auto& list = children();
        if (position < 1 || position > list.size())
            throw MailStoreError(OutOfBoundsText);
        return std::make_shared<MaildirFolder>(m_state, list.at(position - 1));
    }
    FolderPtr FolderByName(const QString& name) override
    {
        const FolderLocPtr child = childNamed(children(), name);
        if (!child)
            notFound();
        return std::make_shared<MaildirFolder>(m_state, child);
    }
    int ItemCount() override { return int(items().size()); }
    ItemPtr ItemAt(int position) override
    {
        const auto& list = items();
        if (position < 1 || position > list.size())
            throw MailStoreError(OutOfBoundsText);
        return std::make_shared<MaildirItem>(m_state, m_loc, list.at(position - 1));
    }

private:
    const QList<FolderLocPtr>& children()
    {
        if (!m_children) {
            TreeWalk walk(*m_state, rootOf(*m_state));
            m_children = listChildren(walk, *m_loc);
        }
        return *m_children;
    }

    const QList<MessageFile>& items()
    {
        if (!m_items) {
            m_items.emplace();
            if (!m_loc->dir.isEmpty() && TreeWalk(*m_state, rootOf(*m_state)).isMaildir(m_loc->dir)) {
                auto files = scanMessages(m_loc->dir);
                if (!files)
                    throw MailStoreError(
                        QStringLiteral("The folder %1 cannot be read: %2").arg(Name(), errnoText(errno)));
                std::sort(files->begin(), files->end(), [](const MessageFile& a, const MessageFile& b) {
                    return a.time != b.time ? a.time < b.time : a.name < b.name;
                });
                rememberListing(*m_state, m_loc->dir, *files);
                m_items = std::move(*files);
            }
        }
        return *m_items;
    }

    std::shared_ptr<StoreState> m_state;
    FolderLocPtr m_loc;
    std::optional<QList<FolderLocPtr>> m_children;
    std::optional<QList<MessageFile>> m_items;
};

ItemPtr MaildirItem::Move(Folder& target)
{
    auto* folder = dynamic_cast<MaildirFolder*>(&target);
    if (!folder)
        throw MailStoreError(QStringLiteral("The target is not a folder of this mail store."));
    const FolderLocPtr to = folder->location();
    if (to->dir.isEmpty() || !TreeWalk(*m_state, rootOf(*m_state)).isMaildir(to->dir))
        throw MailStoreError(QStringLiteral("The folder %1 cannot hold messages.").arg(folder->Name()));
    if (m_moved)
        notFound();
    // The message must still be there (found again when another client renamed it).
    m_stat.reset();
    fileStat();
    if (to->dir == m_folder->dir)
        return std::make_shared<MaildirItem>(*this);

    const QString root = rootOf(*m_state);
    const QString targetName = withoutSyncFields(m_file.unique) + m_file.name.mid(m_file.unique.size());
    const QString placed
        = moveMessageFile(root, m_folder->dir, m_file.sub, m_file.name, to->dir, targetName, m_state->seams);
    const MessageFile movedFile = messageFileOf(m_file.sub, placed);
    noteMove(*m_state, m_folder->dir, m_file.unique, to->dir, movedFile);
    auto moved = std::make_shared<MaildirItem>(m_state, to, movedFile);
    moved->m_stat = m_stat;
    moved->m_headers = m_headers;
    moved->m_body = m_body;
    m_moved = true;
    return moved;
}

class MaildirNamespace : public Namespace
{
public:
    explicit MaildirNamespace(std::shared_ptr<StoreState> st)
        : m_state(std::move(st))
    {
    }

    int FolderCount() override { return int(stores().size()); }
    FolderPtr FolderAt(int position) override
    {
        const auto& list = stores();
        if (position < 1 || position > list.size())
            throw MailStoreError(OutOfBoundsText);
        return std::make_shared<MaildirFolder>(m_state, list.at(position - 1));
    }
    FolderPtr FolderByName(const QString& name) override
    {
        const FolderLocPtr store = childNamed(stores(), name);
        if (!store)
            notFound();
        return std::make_shared<MaildirFolder>(m_state, store);
    }
    ItemPtr GetItemFromID(const QString& entryId, const QString& storeId) override
    {
        QStringList names;
        QString unique;
        if (!decodeEntryId(entryId, names, unique))
            notFound();
        const FolderLocPtr folder = resolveFolder(*m_state, storeId, names);
        if (!folder || folder->dir.isEmpty())
            notFound();
        const auto file = locate(*m_state, folder->dir, unique);
        if (!file)
            notFound();
        return std::make_shared<MaildirItem>(m_state, folder, *file);
    }

private:
    const QList<FolderLocPtr>& stores()
    {
        if (!m_stores) {
            TreeWalk walk(*m_state, rootOf(*m_state));
            m_stores = listStores(walk);
        }
        return *m_stores;
    }

    std::shared_ptr<StoreState> m_state;
    std::optional<QList<FolderLocPtr>> m_stores;
};

} // namespace

MaildirStore::MaildirStore(const QString& mailRoot)
    : m_state(std::make_shared<StoreState>())
{
    m_state->configuredRoot = mailRoot;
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
    bool recover = false;
    {
        std::lock_guard lock(m_state->mutex);
        if (m_state->root != root) {
            m_state->root = root;
            m_state->listings.clear();
            m_state->folderLists.clear();
            m_state->folders.clear();
            m_state->indexes.clear();
            m_state->keywords.clear();
        }
        m_state->rootDevice = current.device;
        m_state->rootInode = current.inode;
        recover = !m_state->recovered;
        m_state->recovered = true;
    }
    if (recover)
        recoverAll(*m_state, root);
    return std::make_shared<MaildirNamespace>(m_state);
}

void MaildirStore::recoverInterruptedMoves()
{
    const QString root = canonicalRoot(m_state->configuredRoot);
    if (!root.isEmpty())
        recoverAll(*m_state, root);
}

void MaildirStore::setListingSettleTime(std::chrono::nanoseconds settle)
{
    m_state->settleNanoseconds = settle.count();
}

void MaildirStore::setMoveHooks(MoveHooks hooks)
{
    m_state->seams = std::move(hooks);
}

QString findMailRoot(const QString& envRoot, const QString& settingRoot, const QString& home)
{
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
    if (!envRoot.isEmpty())
        return usable(envRoot);
    if (!settingRoot.isEmpty())
        return usable(settingRoot);
    if (home.isEmpty())
        return {};
    for (const char* name : { "Mail", ".mail", "Maildir" }) {
        const QString path = usable(home + QLatin1Char('/') + QLatin1String(name));
        if (!path.isEmpty())
            return path;
    }
    return {};
}

} // namespace kx::mail
