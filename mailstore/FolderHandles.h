#pragma once

#include "mailstore/MaildirFiles.h"
#include "mailstore/TreeWalk.h"

#include <QHash>
#include <QString>
#include <memory>
#include <optional>
#include <sys/inotify.h>
#include <sys/stat.h>

// The folders a store moves messages between, kept open: each folder's directory and its cur/
// and new/, opened once from the root down without following a link, and the unique names its
// cur/ and new/ hold, kept current by the kernel's notices of every name that enters or leaves
// them (inotify), so that a move neither walks a path again nor lists the target again.
namespace kx::mail::detail {

class FolderHandles
{
public:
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
        // The notices round (FolderHandles::takeNotices) in which cur/ (0) and new/ (1) were last
        // found in their places while the kernel watched them, the folder and every directory
        // above it up to the root; 0 when never.
        quint64 placedIn[2] = { 0, 0 };
        int watches[2] = { -1, -1 }; // the kernel's watches of cur/ and new/
    };

    // A stat of a file through kept directories, and what the kernel had told of them by then.
    struct Seen
    {
        std::shared_ptr<const Dirs> through;
        int sub = 0; // 0 cur/, 1 new/
        QString name;
        struct stat st
        {
        };
        quint64 round = 0;
        quint64 takes = 0; // notices taken by then
        bool statTaken = true; // false: seen as a listing made under watch (see listedSince)
    };

    // The state of a folder's directories before it is listed: kept open, found in their places
    // and watched, with the notices taken then. A file the listing found and no notice told of
    // since is still the file listed.
    struct Mark
    {
        std::shared_ptr<const Dirs> dirs;
        quint64 round = 0;
        quint64 takes = 0;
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
    // False where the kernel does not name the places of open directories (no /proc): placed()
    // then finds nothing, and kept directories serve by the stamps of open() alone.
    [[nodiscard]] bool placesShown() const { return m_placesShown; }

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

    // Forgets what is kept of dir (its directories were found to be other than the ones kept).
    void forget(const QString& dir);
    void clear();

    // False only when the cur/ and new/ of dir (open as dirs) surely hold no file whose unique
    // name without its sync fields is unique; true when they may (a caller then looks). As of the
    // notices last taken.
    bool mayHold(const QString& dir, const Dirs& dirs, const QString& unique);

private:
    struct Names;
    void drain();
    void note(const struct inotify_event& e, quint64 roundSeen);
    void noticesLost();
    bool watch(const Dirs& dirs, const std::shared_ptr<Names>& names);
    bool watchPlaces(const QString& dir, Dirs& dirs);
    bool foundInPlace(Dirs& dirs, int sub);
    void forgetNames(const QString& dir);

    QHash<QString, std::shared_ptr<Dirs>> m_dirs;
    bool m_placesShown = true; // the last directories opened were found in their places
    UniqueFd m_notify; // the inotify instance; invalid where there is none
    // Counts the notices rounds that told of a directory moved, removed or put in place, or that
    // may have lost a notice: what was found in its place in an earlier round is looked at again.
    quint64 m_round = 1;
    QString m_rootKnown; // the root found while its watch stood, in round m_rootRound
    quint64 m_rootRound = 0;
    quint64 m_takes = 0; // notices taken so far
    // (watch, name) of every name that entered or left a watched directory -> the take that told
    // of it last.
    // Only for the watches a look-up relies on, each from the take it was first relied on.
    QHash<quint64, quint64> m_touched;
    QHash<int, quint64> m_recordedFrom; // watch descriptor -> the take its names are told from
    [[nodiscard]] bool touchedAfter(int wd, const QString& name, quint64 take) const;
    void record(int wd);
    QHash<QString, std::shared_ptr<Names>> m_names; // folder dir -> the names of its cur/ and new/
    QHash<int, std::shared_ptr<Names>> m_byWatch; // watch descriptor -> the names it keeps
};

} // namespace kx::mail::detail
