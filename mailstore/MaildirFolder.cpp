/*
 * Serves one Maildir folder through the store's Folder interface, wrapping a folder location and
 * the store state it shares with the folders and items it creates. Children and the message list
 * are read at first use and then kept for the life of the object, so a fresh MaildirFolder from
 * folderAtPosition or folderNamed lists afresh. Items are built as MaildirItem objects over the
 * kept list and take prepared reads from a ReadAhead while a walk is on. copyIn writes a message
 * in with Maildir's delivery through tmp/ into cur/.
 */
#include "mailstore/MaildirFolder.h"

#include "mailstore/DovecotKeywords.h"
#include "mailstore/MaildirItem.h"

#include <QFile>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kx::mail::detail {

MaildirFolder::MaildirFolder(std::shared_ptr<StoreState> st, FolderLocPtr loc)
    : m_state(std::move(st))
    , m_loc(std::move(loc))
{
}

QString MaildirFolder::Name() const
{
    // A location with no folder names is the top folder of a store and is named after the store.
    return m_loc->names.isEmpty() ? m_loc->store : m_loc->names.last();
}

QString MaildirFolder::StoreID() const
{
    // Checked on every call, so a folder removed since it was listed no longer yields its store;
    // notFound handles that case.
    if (!stillThere(*m_state, *m_loc))
        notFound();
    return m_loc->store;
}

FolderPtr MaildirFolder::FolderAt(int position)
{
    return folderAtPosition(m_state, children(), position);
}

FolderPtr MaildirFolder::FolderByName(const QString& name)
{
    return folderNamed(m_state, children(), name);
}

ItemPtr MaildirFolder::ItemAt(int position)
{
    // Positions start at 1 and list indexes at 0. When the read-ahead holds a read for that index,
    // the read is handed to the new item with useRead.
    const MessageList& list = items();
    checkPosition(position, list.size());
    auto item = std::make_shared<MaildirItem>(m_state, m_loc, list.at(position - 1));
    if (m_readAhead) {
        if (std::optional<MessageRead> read = m_readAhead->take(position - 1))
            item->useRead(std::move(*read));
    }
    return item;
}

bool MaildirFolder::canHoldMail()
{
    return !m_loc->dir.isEmpty() && m_state->walk().isMaildir(m_loc->dir);
}

void MaildirFolder::readItemsAhead(bool on)
{
    // Turning it on while a read-ahead already runs keeps that one, and with zero or one item none
    // is started. items() is called first in the condition, so m_items is filled before it is
    // handed over.
    if (!on)
        m_readAhead.reset();
    else if (!m_readAhead && items().size() > 1)
        m_readAhead = std::make_unique<ReadAhead>(m_state->root, m_loc->dir, m_items);
}

const QList<FolderLocPtr>& MaildirFolder::children()
{
    // Listed once per folder object by a fresh tree walk; later calls return the kept list even if
    // the directory has changed since.
    if (!m_children) {
        TreeWalk walk = m_state->walk();
        m_children = listChildren(walk, *m_loc);
    }
    return *m_children;
}

// Ordered by the delivery time leading the file name, then by name (cur/ and new/ together).
const MessageList& MaildirFolder::items(const std::function<void()>& meanwhile)
{
    // When listing fails, m_items stays null and nothing is cached, so each later call lists again
    // and fails again. A location without a Maildir directory caches an empty list instead.
    if (!m_items) {
        // A folder that cannot be listed fails on every look, never reads as empty.
        if (!m_loc->dir.isEmpty() && m_state->walk().isMaildir(m_loc->dir)) {
            // Watched before it is listed, so that whatever happens to a listed file afterwards is told.
            std::optional<FolderHandles::Mark> mark
                = m_state->handles.markBeforeListing(m_state->root, m_loc->dir);
            std::optional<MessageList> files = listMessages(m_state->root, m_loc->dir, meanwhile);
            if (!files)
                throw MailStoreError(
                    QStringLiteral("The folder %1 cannot be read: %2").arg(Name(), errnoText(errno)));
            m_items = std::make_shared<const MessageList>(std::move(*files));
            // The index keeps the new list together with the mark taken before it was read.
            m_state->index.remember(m_loc->dir, m_items, std::move(mark));
        } else {
            m_items = std::make_shared<const MessageList>();
        }
    }
    return *m_items;
}

FolderPtr folderAtPosition(
    const std::shared_ptr<StoreState>& st, const QList<FolderLocPtr>& list, int position)
{
    // Each call makes a new folder object with its own caches; only st is shared.
    checkPosition(position, list.size());
    return std::make_shared<MaildirFolder>(st, list.at(position - 1));
}

FolderPtr folderNamed(
    const std::shared_ptr<StoreState>& st, const QList<FolderLocPtr>& list, const QString& name)
{
    const FolderLocPtr folder = childNamed(list, name);
    if (!folder)
        notFound();
    return std::make_shared<MaildirFolder>(st, folder);
}

// Delivered as Maildir delivers: written whole into tmp/ under a fresh unique name and synced,
// then renamed into cur/ with its flags, never over another file.
ItemPtr MaildirFolder::copyIn(const MessageCopy& message)
{
    if (!canHoldMail())
        throw MailStoreError(QStringLiteral("The folder %1 cannot hold messages.").arg(Name()));
    const auto fail = [this](int error) {
        throw MailStoreError(
            QStringLiteral("The folder %1 cannot take the message: %2").arg(Name(), errnoText(error)));
    };
    const UniqueFd folder = openDirBelow(m_state->root, m_loc->dir);
    if (!folder)
        fail(errno);
    const UniqueFd tmp = openSubdir(folder.get(), "tmp");
    const UniqueFd cur = openSubdir(folder.get(), "cur");
    if (!tmp || !cur)
        fail(errno);

    QString flags;
    // The flags are added in ASCII order as Maildir requires, F before S: a read, marked message
    // gets "FS", a read one gets "S", and an unread, unmarked one gets none.
    if (message.flagStatus == FlagMarked)
        flags += QLatin1Char('F');
    if (message.read)
        flags += QLatin1Char('S');
    if (message.flagStatus == FlagComplete) {
        // The keyword in the letter this folder's dovecot-keywords gives it.
        flags = translateKeywords(flags + QLatin1Char('a'),
            { { QLatin1Char('a'), QStringLiteral("$Completed") } }, m_state->index.keywords(m_loc->dir),
            m_state->root, m_loc->dir);
    }
    // The tmp/ name carries no info part; the cur/ name adds ":2," and the flags.
    const QString unique = freshUniqueName();
    const QByteArray tmpName = QFile::encodeName(unique);
    const QByteArray curName = QFile::encodeName(unique + QStringLiteral(":2,") + flags);
    {
        // O_EXCL fails rather than reuse an existing tmp/ file of the same name. The descriptor
        // closes at the end of this block, after the sync.
        const UniqueFd file(openat(
            tmp.get(), tmpName.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!file)
            fail(errno);
        qsizetype written = 0;
        while (written < message.bytes.size()) {
            const ssize_t n = ::write(
                file.get(), message.bytes.constData() + written, size_t(message.bytes.size() - written));
            if (n < 0 && errno == EINTR)
                continue;
            // A write that returns 0 is taken as EIO. The partial tmp/ file is removed before
            // failing, as it is after a failed sync.
            if (n <= 0) {
                const int error = n < 0 ? errno : EIO;
                unlinkat(tmp.get(), tmpName.constData(), 0);
                fail(error);
            }
            written += n;
        }
        // The access and modification times both become the received time in whole seconds; a
        // failure of futimens is ignored.
        if (message.received.isValid()) {
            const struct timespec times[2]
                = { { message.received.toSecsSinceEpoch(), 0 }, { message.received.toSecsSinceEpoch(), 0 } };
            futimens(file.get(), times);
        }
        // The data reaches the disk before the name appears in cur/, so a crash cannot leave a
        // message there that is visible but incomplete.
        if (fsync(file.get()) != 0) {
            const int error = errno;
            unlinkat(tmp.get(), tmpName.constData(), 0);
            fail(error);
        }
    }
    if (renameat2(tmp.get(), tmpName.constData(), cur.get(), curName.constData(), RENAME_NOREPLACE) != 0) {
        // Without no-replace renames: a link (which never replaces a file), then tmp/'s name goes.
        const int error = errno;
        // EINVAL is taken as the no-replace flag being unsupported. Any other error, or a failed
        // link (EEXIST when the name is taken), removes the tmp/ file and fails with that error.
        if (error != EINVAL
            || linkat(tmp.get(), tmpName.constData(), cur.get(), curName.constData(), 0) != 0) {
            const int linkError = error == EINVAL ? errno : error;
            unlinkat(tmp.get(), tmpName.constData(), 0);
            fail(linkError);
        }
        unlinkat(tmp.get(), tmpName.constData(), 0);
    }
    // Syncing cur/ makes the new directory entry itself durable; the result of the sync is not
    // checked.
    fsync(cur.get());
    return std::make_shared<MaildirItem>(
        m_state, m_loc, messageFileOf(QStringLiteral("cur"), QFile::decodeName(curName)));
}

} // namespace kx::mail::detail
