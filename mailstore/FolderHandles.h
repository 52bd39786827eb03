#pragma once

#include "mailstore/MaildirFiles.h"
#include "mailstore/TreeWalk.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <memory>
#include <optional>
#include <sys/inotify.h>
#include <sys/stat.h>

// The folders a store moves messages between, kept open: each folder's directory and its cur/
// and new/, opened once from the root down without following a link, and the unique names its
// cur/ and new/ hold, kept current by the kernel's notices of every name that enters or leaves
// them (inotify), so that a move neither walks a path again nor lists the target again.
//
// What is trusted, and until when:
//  1. A folder's directories, once opened, serve every later move of the store while they are
//     where they were opened (2, 3). At most Keeping::maxFolders folders are kept: opening one
//     more lets every kept folder go at once, with every watch and every name told of (a fresh
//     notice instance), and the place changes move on (so 2, 5 and 7 look again).
//  2. A kept cur/ or new/ is in its place when the kernel names its descriptor by the path it
//     was opened at (/proc/self/fd): through real directories only, so a directory moved or
//     replaced, or a link put in the path, shows another name. Found so while the folder, its
//     cur/ and new/ and every directory up to the root are watched, it is trusted without a look
//     until the place changes move on: a notice that one of those directories moved or went, or
//     that a directory entered or left one of them.
//  3. A folder whose places the kernel does not name (no /proc) is never placed: its kept
//     directories serve only while a look at its path found the very directory kept, unchanged
//     and settled (open with a listing); each folder has its own mode, found when it is opened.
//  4. The unique names of a target's cur/ and new/ are counted from one listing made after their
//     watches stand, then kept by every notice of a name entering or leaving. A move asks
//     mayHold: "no" skips the listing of the target; the no-replace rename still refuses any
//     file of the same name.
//  5. A file a listing found, with its folder marked before that listing (markBeforeListing), is
//     taken as the file listed without a look while the place changes have not moved on and no
//     notice told of its name in its sub since the mark (listedSince). The move checks that
//     again once it has taken the notices (stillSeen), and looks at the file wherever its
//     identity matters (moveMessageFile).
//  6. Every look at a file takes the notices first, except a record's look-up (the move after
//     it checks again, 5) and the check that a file just read is unchanged.
//  7. The root, found at its canonical path once it and every directory above it are watched,
//     needs no look until the place changes move on (rootKnown).
//  8. A message not found under the name its folder's listing gave (another client deleted or
//     renamed it) is looked for among the names that entered the folder's cur/ and new/ since
//     the mark (enteredSince): where none has its unique name, it is gone, without a listing.
// The exceptions:
//  - No notice instance, or notices turned off (Keeping::notices), or a watch refused (the
//    kernel's limits): every place is looked at on each use (2), a target's names are counted
//    from one listing made after a stat of its cur/ and new/, and serve while a stat of each shows
//    the same stamp, taken when a later change was sure to show in it (settled: its change time
//    older than the settle time, or a file system seen to stamp fine times); our own move into
//    one counts its name and takes the stamps again at once (4), nothing listed is taken without
//    a look (5),
//    the root is looked at each time (7), and a message not found is looked for by a listing
//    (8; MessageIndex lets one such listing serve the misses that follow it for a while).
//  - A notice queue that overflowed, or a read of the notices that failed: every kept name
//    count is let go (listed again when next asked) and the place changes move on.
//  - More names told of than Keeping::maxToldNames: they are let go and the place changes move
//    on, so whatever relied on them looks again.
//  - Places not trusted (Keeping::trustPlaces false): every use of a kept directory looks at its
//    place (2), nothing listed is taken without a look (5) and the root is looked at (7).
//  - A folder found other than kept (open sees another stamp, placed finds it elsewhere): what
//    is kept of it is forgotten and it is opened afresh from the root down.
namespace kx::mail::detail {

class FolderHandles
{
public:
    // How much is kept and trusted (the defaults serve a store; tests trust less).
    struct Keeping
    {
        bool notices = true; // the kernel's notices are asked for
        qsizetype maxFolders = 256; // folders kept open at once
        bool trustPlaces = true; // a place found stays trusted until a notice tells otherwise
        qsizetype maxToldNames = qsizetype(1) << 18; // names told of kept for look-ups (a few MB)
    };

    // A folder's directories, open.
    struct Dirs
    {
        UniqueFd folder;
        UniqueFd cur;
        UniqueFd fresh; // new/
        DirStamp seen; // the folder directory as the look that opened it saw it

        [[nodiscard]] int sub(const QString& name) const
        {
            return name == QLatin1String("new") ? fresh.get() : cur.get();
        }
        // Where cur/ and new/ were opened: each descriptor's name under /proc/self/fd, and the
        // path the kernel gives for it while the directory is still in that place.
        QByteArray curLink, freshLink, curPlace, freshPlace;
        QString root, dir; // the root the folder was opened below, and the folder's directory
        // The place changes (m_placeChanges) as they stood when cur/ (0) and new/ (1) were last
        // found in their places while the kernel watched them, the folder and every directory
        // above it up to the root; 0 when never.
        quint64 placedIn[2] = { 0, 0 };
        int watches[2] = { -1, -1 }; // the kernel's watches of cur/ and new/
        bool placeShown = false; // the kernel names where these directories are (/proc)
    };

    // A stat of a file through kept directories, and what the kernel had told of them by then.
    struct Seen
    {
        std::shared_ptr<const Dirs> through;
        int sub = 0; // 0 cur/, 1 new/
        QString name;
        // The stat taken; nullopt where the file was seen in a listing made under watch and not
        // looked at since (see listedSince).
        std::optional<struct stat> st;
        quint64 placeChanges = 0; // the place changes by then
        quint64 noticeTakes = 0; // the notices taken by then
    };

    // The state of a folder's directories before it is listed: kept open, found in their places
    // and watched, with the notices taken then. A file the listing found and no notice told of
    // since is still the file listed.
    struct Mark
    {
        std::shared_ptr<const Dirs> dirs;
        quint64 placeChanges = 0;
        quint64 noticeTakes = 0;
    };
    // Takes the notices and gives the mark of dir, nullopt where its directories cannot be kept,
    // placed and watched.
    std::optional<Mark> markBeforeListing(const QString& root, const QString& dir);
    // What a look-up may take as seen without a look at the file: the file name in the sub, as
    // listed under mark, while the notices taken so far tell of no directory moved and of no
    // file of that name entering or leaving the sub since the mark. A move checks it again with
    // stillSeen, after taking the notices.
    [[nodiscard]] std::optional<Seen> listedSince(
        const Mark& mark, const QString& sub, const QString& name) const;

    // The files of that unique name (the part of the name before its info) that entered the
    // cur/ or new/ of mark's folder since the mark, as the notices tell (taken first): the last
    // name that entered each. nullopt when the notices cannot tell: the place changes moved on
    // since the mark, the folder's directories are no longer the ones kept, or the names told of
    // were let go since. A file the listing did not find and none of these names is not there.
    std::optional<QList<MessageFile>> enteredSince(const Mark& mark, const QString& unique);

    FolderHandles();
    ~FolderHandles();
    FolderHandles(const FolderHandles&) = delete;
    FolderHandles& operator=(const FolderHandles&) = delete;

    // The open directories of dir, a folder at or below root. Kept ones serve while the caller's
    // last look at the path (seen) found the very directory, unchanged, that they were opened as
    // (a cur/ or new/ replaced changes its stamp), and found it settled (a change in the same
    // tick of the clock may leave the stamp as it was); else dir is opened afresh and must be the
    // directory seen. Without seen, kept ones serve as they are (the caller checks them
    // otherwise). Null with errno set when it cannot be opened.
    std::shared_ptr<const Dirs> open(const QString& root, const QString& dir, const CachedListing* seen);

    // The kept directories of dir while its sub (cur or new) is still in its place: the kernel
    // names the kept directory by the path it is reached at now, through real directories only,
    // so a directory moved or replaced, or a link put in the path above it, shows another name.
    // Null when nothing is kept of dir or the sub is not where it was opened.
    // Found in its place once, it stays so without a look of its own until a notice of the kernel
    // tells that one of those directories moved or went, or that a directory entered or left one
    // of them (takeNotices), or until notices may have been lost.
    [[nodiscard]] std::shared_ptr<const Dirs> placed(const QString& dir, const QString& sub);
    // True while the kept cur/ of dir is known to be in its place without a look (see placed).
    [[nodiscard]] bool knownInPlace(const QString& dir) const;
    // True while the root, found last at root with nothing above or at it moved since, needs no
    // look: set by rootFound.
    [[nodiscard]] bool rootKnown(const QString& root) const;
    // Asks the kernel to tell every move or removal of root and the directories above it; true
    // when it will. The caller looks at the root again afterwards and calls rootFound when that
    // look finds the same directory.
    [[nodiscard]] bool watchRoot(const QString& root);
    void rootFound(const QString& root);
    // Takes the kernel's notices: names entering and leaving the watched cur/ and new/, and
    // directories moved, removed or put in place. Every look at a file takes them first, except a
    // record's look-up, which the move after it checks again once it has taken them, and the check
    // that a file just read is unchanged (see statFile).
    void takeNotices();
    // False where the kernel does not name the places of dir's open directories (no /proc), or
    // nothing is kept of dir: placed() then finds nothing, and kept directories serve by the
    // stamps of open() alone.
    [[nodiscard]] bool placesShown(const QString& dir) const;

    // The stat of the file name in the sub (cur or new) of dir, no link followed, through the
    // kept directories while that sub is in its place, else through dir opened afresh from the
    // root down. through, when given, is set to the directories the stat went through. nullopt
    // with errno set on failure. The notices are taken first unless notices is false (a look
    // that a move checks again, or a look for the same file as one just read). seen, when
    // given, is set when the stat went through directories found in their places.
    std::optional<struct stat> statFile(const QString& root, const QString& dir, const QString& sub,
        const QString& name, std::shared_ptr<const Dirs>* through = nullptr,
        std::optional<Seen>* seen = nullptr, bool notices = true);
    // True while what seen saw still stands: the notices taken now are the first since, and they
    // tell of no directory moved and of no file of that name entering or leaving its sub.
    [[nodiscard]] bool stillSeen(const Seen& seen);

    // How often what was kept was let go for each of the exceptions above.
    struct Lettings
    {
        quint64 folders = 0; // every kept folder, one more being opened beyond maxFolders
        quint64 notices = 0; // the names kept, notices lost (a queue overflow, a failed read)
        quint64 toldNames = 0; // the names told of, beyond maxToldNames
    };
    [[nodiscard]] const Lettings& lettings() const { return m_lettings; }

    // Forgets what is kept of dir (its directories were found to be other than the ones kept).
    void forget(const QString& dir);
    void clear();
    // Keeps and trusts as keeping says from now on; what is kept is let go (clear).
    void keep(const Keeping& keeping);
    // How long a directory must have stood unchanged for its stamp to tell every later change
    // (see settleTime), where its file system is not seen to stamp with fine times.
    void settleAfter(qint64 nanoseconds) { m_settleNanoseconds = nanoseconds; }

    // False only when the cur/ and new/ of dir (open as dirs) surely hold no file whose unique
    // name without its sync fields is unique; true when they may (a caller then looks). As of the
    // notices last taken, or without notices as a stat of cur/ and new/ finds them now.
    bool mayHold(const QString& dir, const Dirs& dirs, const QString& unique);
    // Our own move placed file in dir (open as dirs) right after mayHold answered for it, under
    // the name asked for or not (asAsked). Without notices the names kept count it and take the
    // stamps again; with them the notices tell.
    void movedInto(const QString& dir, const Dirs& dirs, const MessageFile& file, bool asAsked);
    // Listings of a target's cur/ and new/ for the unique names they hold: to count them for
    // mayHold, and where mayHold sent a move to look for itself.
    [[nodiscard]] quint64 targetListings() const { return m_targetListings; }

private:
    struct Names;
    void drain();
    void note(const struct inotify_event& e, quint64 roundSeen);
    void noticesLost();
    bool watch(const Dirs& dirs, const std::shared_ptr<Names>& names);
    bool countNames(const Dirs& dirs, Names& names);
    bool takeStamps(const Dirs& dirs, Names& names);
    bool watchPlaces(const QString& dir, Dirs& dirs);
    bool foundInPlace(Dirs& dirs, int sub);
    void forgetNames(const QString& dir);

    [[nodiscard]] UniqueFd newNoticeInstance() const;
    // True when places are trusted at all and one found at placeChanges still stands.
    [[nodiscard]] bool trusted(quint64 placeChanges) const;

    Keeping m_keeping;
    QHash<QString, std::shared_ptr<Dirs>> m_dirs;
    UniqueFd m_notify; // the inotify instance; invalid where there is none
    // The place changes: counts the takes of the notices that told of a directory moved, removed
    // or put in place, or that may have lost a notice, and every letting go of what was kept
    // (one however many notices of a take tell of it). What was found in its place before the
    // count last moved on is looked at again.
    quint64 m_placeChanges = 1;
    QString m_rootKnown; // the root found while its watch stood, at place changes m_rootPlaceChanges
    quint64 m_rootPlaceChanges = 0;
    quint64 m_noticeTakes = 0; // how many times the notices were taken
    Lettings m_lettings;
    quint64 m_targetListings = 0;
    qint64 m_settleNanoseconds = 2000000000;
    QSet<dev_t> m_fineTimes; // file systems seen to stamp a change after a look with a fine time
    // (watch, name) of every name that entered or left a watched directory -> the take that told
    // of it last.
    // Only for the watches a look-up relies on, each from the take it was first relied on.
    QHash<quint64, quint64> m_touched;
    QHash<int, quint64> m_recordedFrom; // watch descriptor -> the take its names are told from
    // (watch, unique name) -> the last file name of that unique name that entered the watched
    // directory; for the same watches as m_touched, let go with it.
    QHash<quint64, QByteArray> m_entered;
    [[nodiscard]] bool touchedAfter(int wd, const QString& name, quint64 take) const;
    void record(int wd);
    QHash<QString, std::shared_ptr<Names>> m_names; // folder dir -> the names of its cur/ and new/
    QHash<int, std::shared_ptr<Names>> m_byWatch; // watch descriptor -> the names it keeps
};

} // namespace kx::mail::detail
