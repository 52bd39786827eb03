#pragma once

#include "mailstore/MaildirFiles.h"

#include <QHash>
#include <QList>
#include <QString>
#include <memory>
#include <utility>
#include <vector>

// The directory listings the store keeps, and one look at the folder tree that uses them.
namespace kx::mail::detail {

struct FolderLoc;
using FolderLocPtr = std::shared_ptr<const FolderLoc>;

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

// How long before a look a directory must have last changed (its change time, in nanoseconds)
// for a change after the look to be sure to show in its stamp: settle, or a tenth of a second
// where the change time has a fraction of a second.
qint64 settleTime(qint64 settle, qint64 changed);

// The listings kept between walks, checked on every use and rebuilt on a miss.
struct ListingCache
{
    qint64 settleNanoseconds = 2000000000;
    QHash<QString, CachedListingPtr> listings; // directory -> its listing
    QHash<QString, FolderListPtr> folderLists; // stores, or a folder -> its children

    void clear()
    {
        listings.clear();
        folderLists.clear();
    }
};

// One look at the folder tree, for one operation: each directory is checked at most once, by one
// lstat against its cached listing, or read afresh. Paths are canonical paths inside the root
// found by listing; links are resolved (and confined to the root) on every look.
class TreeWalk
{
public:
    TreeWalk(ListingCache& cache, QString root)
        : m_cache(cache)
        , m_root(std::move(root))
    {
    }

    const QString& root() const { return m_root; }

    // The listing of dir; null when dir is not a real directory that can be read.
    CachedListingPtr listing(const QString& dir);

    // A list of folders that make() builds from listings of this walk, under key: served from the
    // cache while every listing it was made from is still the one this walk sees, else made
    // afresh and kept, unless a link was followed on the way (links are resolved again on every
    // look).
    template <typename Make> QList<FolderLocPtr> folders(const QString& key, Make make)
    {
        if (const FolderListPtr cached = m_cache.folderLists.value(key); cached && sameBasis(*cached))
            return cached->folders;
        Recorder recorder;
        m_recorders.push_back(&recorder);
        QList<FolderLocPtr> made = make();
        m_recorders.pop_back();
        keep(key, made, recorder);
        return made;
    }

    // The subdirectories of dir with their canonical paths; links are followed only to a real
    // directory inside the root.
    QList<DirEntry> subdirectories(const QString& dir);

    // cur/ and new/ are real directories.
    bool isMaildir(const QString& dir);

private:
    struct Recorder
    {
        QList<std::pair<QString, CachedListingPtr>> basis;
        bool link = false;
    };

    bool sameBasis(const FolderList& list);
    void keep(const QString& key, const QList<FolderLocPtr>& made, Recorder& recorder);
    CachedListingPtr look(const QString& dir);

    ListingCache& m_cache;
    QString m_root;
    QHash<QString, CachedListingPtr> m_seen;
    std::vector<Recorder*> m_recorders;
};

} // namespace kx::mail::detail
