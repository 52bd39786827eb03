#pragma once

#include "mailstore/MaildirFiles.h"
#include "mailstore/TreeWalk.h"

#include <QHash>
#include <QString>
#include <memory>
#include <optional>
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

        int sub(const QString& name) const { return name == QLatin1String("new") ? fresh.get() : cur.get(); }
        // Where cur/ and new/ were opened: each descriptor's name under /proc/self/fd, and the
        // path the kernel gives for it while the directory is still in that place.
        QByteArray curLink, freshLink, curPlace, freshPlace;
    };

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
    [[nodiscard]] std::shared_ptr<const Dirs> placed(const QString& dir, const QString& sub) const;
    // False where the kernel does not name the places of open directories (no /proc): placed()
    // then finds nothing, and kept directories serve by the stamps of open() alone.
    [[nodiscard]] bool placesShown() const { return m_placesShown; }

    // The stat of the file name in the sub (cur or new) of dir, no link followed, through the
    // kept directories while that sub is in its place, else through dir opened afresh from the
    // root down. through, when given, is set to the directories the stat went through. nullopt
    // with errno set on failure.
    std::optional<struct stat> statFile(const QString& root, const QString& dir, const QString& sub,
        const QString& name, std::shared_ptr<const Dirs>* through = nullptr);

    // Forgets what is kept of dir (its directories were found to be other than the ones kept).
    void forget(const QString& dir);
    void clear();

    // False only when the cur/ and new/ of dir (open as dirs) surely hold no file whose unique
    // name without its sync fields is unique; true when they may (a caller then looks).
    bool mayHold(const QString& dir, const Dirs& dirs, const QString& unique);

private:
    struct Names;
    void drain();
    bool watch(const Dirs& dirs, const std::shared_ptr<Names>& names);
    void forgetNames(const QString& dir);

    QHash<QString, std::shared_ptr<Dirs>> m_dirs;
    bool m_placesShown = true; // the last directories opened were found in their places
    UniqueFd m_notify; // the inotify instance; invalid where there is none
    QHash<QString, std::shared_ptr<Names>> m_names; // folder dir -> the names of its cur/ and new/
    QHash<int, std::shared_ptr<Names>> m_byWatch; // watch descriptor -> the names it keeps
};

} // namespace kx::mail::detail
