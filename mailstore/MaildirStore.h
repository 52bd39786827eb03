#pragma once

#include "mailstore/MailStore.h"

#include <QString>
#include <QStringList>
#include <memory>

namespace kx::mail {

namespace detail {
struct StoreState;
}

struct MaildirStoreOptions;

// The mail store over local Maildir folders under one mail root.
//
// Stores are the subdirectories of the root that hold mail folders; when the root itself is a
// Maildir it is the one store (named after the root directory). The top folders of a store are
// read from what its directory holds, so that one odd directory does not hide the rest:
//  - the store directory itself is the INBOX when it is a Maildir;
//  - Maildir++: ".A.B" directories that are Maildirs (children of the store: A; A's child: B);
//  - nested: the other subdirectories (only those that hold mail where the store directory is
//    a Maildir), each folder a directory with cur/new/tmp, subfolders its subdirectories. This
//    covers Dovecot's default fs layout, whose store directory is the INBOX.
// A nested folder wins over a dot folder of the same name; below the top each folder keeps the
// layout it was found in. A name on disk that is valid modified UTF-7 (as IMAP servers and sync
// tools write names) is shown and matched as its Unicode text; any other name as it stands.
// Children are always found by listing; nothing outside the (canonical) mail root is read,
// moved or written, whatever a name or identity holds.
//
// The store keeps what its namespaces list, so that a new namespace for every look-up costs a
// few stats rather than listings: each directory's listing serves while one lstat shows the
// same stamp (device, inode, links, size, modification and change time in nanoseconds), once
// it had stood unchanged for the settle time when it was read; the stores and each folder's
// children serve while they rest on those very listings. Links are resolved and confined to
// the root on every look. The message index behind GetItemFromID is kept up to date by our
// own moves and checked by a stat of the message file.
//
// Identities: StoreID is the store's name; EntryID names the folder (its names below the
// store, percent-encoded, joined by "/") and the Maildir unique name, so it survives a flag
// change by another client. Items of a folder are listed once per folder object, ordered by
// the delivery time leading the file name, then by name (cur/ and new/ together); take the
// folder again to see later changes.
//
// Reading UnRead, FlagStatus and ReceivedTime opens no file; the first header property opens
// and reads the file once (a small file whole, kept for the body while a stat shows it
// unchanged; a large one up to the end of its header block) and each field is decoded when
// first asked; Body and AttachmentCount parse the message once. A message that cannot
// be read fails (MailStoreError) for that item only. SentOn is an invalid QDateTime when the
// message has no readable Date.
//
// A store and everything it hands out (namespaces, folders, items) share their caches without
// locks: use them from one thread only, the one that made the store.
// What a store did so far, for tests and benchmarks.
struct MaildirStoreFigures
{
    quint64 folderListings = 0; // listings of a folder's messages (its cur/ and new/ read whole)
    // Listings of a move's target for the unique names it holds (FolderHandles::targetListings).
    quint64 targetListings = 0;
    // Times the kept folders let go of what they kept (mailstore/FolderHandles.h): every folder,
    // one more being opened than are kept; the names kept, notices being lost (a queue overflow);
    // the names told of, more being told of than are kept.
    quint64 keptFoldersLetGo = 0;
    quint64 noticesLost = 0;
    quint64 toldNamesLetGo = 0;
};

class MaildirStore : public MailStore
{
public:
    explicit MaildirStore(const QString& mailRoot);
    // With stand-ins and times other than the defaults (mailstore/MaildirStoreOptions.h).
    MaildirStore(const QString& mailRoot, const MaildirStoreOptions& options);
    ~MaildirStore() override;

    // Opens the mail root afresh (cheap: nothing is scanned until asked). The first call also
    // finishes moves across file systems that an earlier run left half-done. Throws
    // MailStoreError when the root cannot be opened.
    NamespacePtr createNamespace() override;

    QString mailRoot() const;

    // Finishes or undoes every half-done move across file systems under the root.
    void recoverInterruptedMoves();

    // The records of half-done moves that the last recovery left where they were because they
    // did not describe a move it could finish or undo safely, each told in a sentence.
    QStringList movesLeftUnrecovered() const;

    // The records the recovery left, told once: one text for each folder that holds any, with
    // their count and where they lie.
    QStringList takeNotices() override;

    [[nodiscard]] MaildirStoreFigures figures() const;

private:
    std::shared_ptr<detail::StoreState> m_state;
};

// The mail root: envRoot ($KESTRIX_MAIL_ROOT) when set, else settingRoot (the per-user setting
// MailStore/Root), else the first of home/Mail, home/.mail, home/Maildir that exists. A root
// that is set but is not a directory is not usable and is not passed over for a later one.
// A leading "~/" is taken as home. Empty when none is usable.
QString findMailRoot(const QString& envRoot, const QString& settingRoot, const QString& home);

// Whether an item's EntryID names the message of that file name: the unique part of the name
// counts, whatever flags the name carries now.
bool entryIdNamesFile(const QString& entryId, const QString& fileName);

} // namespace kx::mail
