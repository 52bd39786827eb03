#include "mailstore/TreeWalk.h"

#include <QFile>
#include <algorithm>
#include <ctime>

namespace kx::mail::detail {

namespace {

qint64 nowNanoseconds()
{
    struct timespec now
    {
    };
    ::clock_gettime(CLOCK_REALTIME, &now);
    return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// How long before the read the directory must have last changed for its listing to serve later
// looks. A change time with a fraction of a second comes from a file system that keeps fine
// times: any change made after the read then shows in the stamp unless it fell in the same tick
// of the kernel's clock (a few milliseconds), so a tenth of a second is enough and a tree copied
// just before a run is not listed again on every look. Whole seconds may be all a file system
// keeps: then the full settle time holds.
} // namespace

qint64 settleTime(qint64 settle, qint64 changed)
{
    constexpr qint64 fineSettle = 100000000;
    return changed % 1000000000 != 0 ? std::min(settle, fineSettle) : settle;
}

CachedListingPtr TreeWalk::listing(const QString& dir)
{
    CachedListingPtr result = look(dir);
    for (Recorder* r : m_recorders)
        r->basis.append({ dir, result });
    return result;
}

bool TreeWalk::sameBasis(const FolderList& list)
{
    for (const auto& [dir, l] : list.basis) {
        if (listing(dir) != l)
            return false;
    }
    return true;
}

void TreeWalk::keep(const QString& key, const QList<FolderLocPtr>& made, Recorder& recorder)
{
    if (recorder.link)
        m_cache.folderLists.remove(key);
    else
        m_cache.folderLists.insert(
            key, std::make_shared<const FolderList>(FolderList { made, std::move(recorder.basis) }));
}

QList<DirEntry> TreeWalk::subdirectories(const QString& dir)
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

bool TreeWalk::isMaildir(const QString& dir)
{
    const CachedListingPtr l = listing(dir);
    return l && l->listing.maildir;
}

CachedListingPtr TreeWalk::look(const QString& dir)
{
    const auto seen = m_seen.constFind(dir);
    if (seen != m_seen.constEnd())
        return *seen;
    const CachedListingPtr cached = m_cache.listings.value(dir);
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
    if (auto read = readDirListing(m_root, dir)) {
        auto entry = std::make_shared<CachedListing>();
        entry->path = QFile::encodeName(dir);
        entry->settled
            = read->stamp.changed < now - settleTime(m_cache.settleNanoseconds, read->stamp.changed);
        entry->listing = std::move(*read);
        fresh = std::move(entry);
    }
    if (fresh)
        m_cache.listings.insert(dir, fresh);
    else
        m_cache.listings.remove(dir);
    m_seen.insert(dir, fresh);
    return fresh;
}

} // namespace kx::mail::detail
