#include "mailstore/MaildirItem.h"

#include "mailstore/DovecotKeywords.h"
#include "mailstore/MaildirFolder.h"

#include <QFile>
#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <new>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace kx::mail::detail {

MaildirItem::MaildirItem(std::shared_ptr<StoreState> st, FolderLocPtr folder, MessageFile file)
    : m_state(std::move(st))
    , m_folder(std::move(folder))
    , m_file(std::move(file))
{
}

// The S flag wherever the file is: a client may mark a message read and leave it in new/. A file
// in new/ without an info part has no flags, so it is unread.
bool MaildirItem::UnRead()
{
    return !flagsOf(m_file.name).contains(QLatin1Char('S'));
}

QDateTime MaildirItem::ReceivedTime()
{
    const struct stat& s = fileStat();
    if (s.st_mtim.tv_sec > 0)
        return QDateTime::fromSecsSinceEpoch(s.st_mtim.tv_sec);
    if (headers().topReceived().isValid())
        return headers().topReceived();
    return m_file.time > 0 ? QDateTime::fromSecsSinceEpoch(m_file.time) : QDateTime();
}

int MaildirItem::FlagStatus()
{
    const QString flags = flagsOf(m_file.name);
    if (flags.contains(QLatin1Char('F')))
        return FlagMarked;
    bool keywords = false;
    for (QChar c : flags)
        keywords = keywords || (c >= QLatin1Char('a') && c <= QLatin1Char('z'));
    if (!keywords)
        return FlagNone;
    const QHash<QChar, QString> byLetter = m_state->index.keywords(m_folder->dir);
    for (QChar c : flags) {
        if (byLetter.value(c).compare(QLatin1String("$Completed"), Qt::CaseInsensitive) == 0)
            return FlagComplete;
    }
    return FlagNone;
}

ItemPtr MaildirItem::Move(Folder& target)
{
    auto* folder = dynamic_cast<MaildirFolder*>(&target);
    if (!folder)
        return moveAcrossStores(*this, target);
    const FolderLocPtr to = folder->location();
    if (m_moved)
        notFound();
    // The message must still be there (found again when another client renamed it), looked at
    // through the source's directories as the store keeps them open: the move goes through the
    // very directories that hold this file.
    // A stat just taken by the look-up serves while nothing entered or left its directory since.
    FolderHandles& handles = m_state->handles;
    std::shared_ptr<const FolderHandles::Dirs> source;
    // One listed while its directory was watched, and not told of since, is the file listed; it
    // is looked at only where its identity is needed (by the move).
    std::optional<struct stat> found;
    if (m_seen && m_seen->name == m_file.name && handles.stillSeen(*m_seen)) {
        source = m_seen->through;
        found = m_seen->st;
    } else {
        m_stat.reset();
        found = fileStat(&source);
    }
    m_seen.reset();
    if (to->dir == m_folder->dir)
        return std::make_shared<MaildirItem>(*this);
    if (!source)
        throw MailStoreError(QStringLiteral("The message cannot be moved: ") + errnoText(ENOENT));

    // The target as the store keeps it open, while the sub the message goes into is still in its
    // place; else as a look at its path finds it now. What is kept of it but not where it was
    // opened is never used again; where places are not shown, kept directories serve while the
    // look saw the very directory kept, unchanged.
    std::shared_ptr<const FolderHandles::Dirs> targetDirs
        = to->dir.isEmpty() ? nullptr : handles.placed(to->dir, m_file.sub);
    if (!targetDirs) {
        const CachedListingPtr seen = to->dir.isEmpty() ? nullptr : m_state->walk().listing(to->dir);
        if (!seen || !seen->listing.maildir)
            throw MailStoreError(QStringLiteral("The folder %1 cannot hold messages.").arg(folder->Name()));
        if (handles.placesShown(to->dir))
            handles.forget(to->dir);
        targetDirs = handles.open(m_state->root, to->dir, seen.get());
        if (!targetDirs)
            throw MailStoreError(
                QStringLiteral("The target folder cannot take the message: ") + errnoText(errno));
    }

    // Keyword letters mean what each folder's dovecot-keywords says: the name goes across, in
    // the letter the target gives it. Flags without keyword letters need neither map.
    QString info = m_file.name.mid(m_file.unique.size());
    if (info.startsWith(QLatin1String(":2,"))) {
        const QString flags = info.mid(3);
        const bool keywords = std::any_of(flags.begin(), flags.end(),
            [](QChar c) { return c >= QLatin1Char('a') && c <= QLatin1Char('z'); });
        info = QStringLiteral(":2,")
            + (keywords ? translateKeywords(flags, m_state->index.keywords(m_folder->dir),
                   m_state->index.keywords(to->dir), m_state->root, to->dir)
                        : translateKeywords(flags, {}, {}, m_state->root, to->dir));
    }
    const QString targetName = withoutSyncFields(m_file.unique) + info;
    MoveEnds ends;
    ends.root = m_state->root;
    ends.sourceDir = m_folder->dir;
    ends.sourceSub = source->sub(m_file.sub);
    ends.targetDir = to->dir;
    ends.targetFolder = targetDirs->folder.get();
    ends.targetSub = targetDirs->sub(m_file.sub);
    ends.mayHold = [&](const QString& unique) { return handles.mayHold(to->dir, *targetDirs, unique); };
    const MessageFile movedFile
        = moveMessageFile(ends, m_file.sub, m_file.name, found, targetName, m_state->seams);
    handles.movedInto(to->dir, *targetDirs, movedFile, movedFile.name == targetName);
    m_state->index.noteMove(m_folder->dir, m_file.unique, to->dir, movedFile);
    auto moved = std::make_shared<MaildirItem>(m_state, to, movedFile);
    moved->m_stat = m_stat;
    moved->m_headers = m_headers;
    moved->m_body = m_body;
    m_moved = true;
    return moved;
}

QString MaildirItem::path() const
{
    return m_folder->dir + QLatin1Char('/') + m_file.sub + QLatin1Char('/') + m_file.name;
}

void MaildirItem::unreadable(int error) const
{
    // Not a regular file (a FIFO, a device or a directory put where the message was) reads as
    // EINVAL: say what it is.
    const QString reason = error == EINVAL ? QStringLiteral("It is not a regular file.") : errnoText(error);
    throw MailStoreError(error == ENOENT ? MailStoreError::Kind::Gone : MailStoreError::Kind::Unreadable,
        QStringLiteral("The message %1 cannot be read: %2").arg(m_file.name, reason), reason);
}

// What is read of a message is bounded, so an allocation fails only when memory is short all the
// same: it then fails this message only, as one that cannot be read.
template <typename Read> void MaildirItem::withinMemory(Read read)
{
    try {
        read();
    } catch (const std::bad_alloc&) {
        unreadable(ENOMEM);
    }
}

template <typename T, typename Read> T MaildirItem::readWith(Read read)
{
    if (m_moved)
        notFound();
    std::optional<T> value = read(path());
    if (!value && errno == ENOENT) {
        // Another client changed its flags or moved it within the folder; when the folder holds
        // its unique name no longer, it is gone (ENOENT).
        const auto again = m_state->index.locate(m_folder->dir, m_file.unique, m_state->handles);
        if (!again)
            unreadable(errno);
        m_file = *again;
        value = read(path());
    }
    if (!value)
        unreadable(errno);
    return *value;
}

const struct stat& MaildirItem::fileStat(std::shared_ptr<const FolderHandles::Dirs>* through)
{
    if (!m_stat) {
        m_stat = readWith<struct stat>([ this, through ](const QString&) -> std::optional<struct stat> {
            auto s
                = m_state->handles.statFile(m_state->root, m_folder->dir, m_file.sub, m_file.name, through);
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
MessageHeaders& MaildirItem::headers()
{
    if (!m_headers) {
        withinMemory([this] {
            MessageStart start = readWith<MessageStart>(
                [this](const QString& p) { return readMessageStart(m_state->root, p); });
            if (!m_stat)
                m_stat = start.st;
            if (m_state->beforeParse)
                m_state->beforeParse(m_file.name);
            m_headers = parseHeaders(start.bytes);
            if (start.whole && !m_body) {
                m_whole = std::move(start.bytes);
                m_wholeStat = start.st;
            }
        });
    }
    return *m_headers;
}

void MaildirItem::useRead(MessageRead read)
{
    m_stat = read.start.st;
    m_headers = std::move(read.headers);
    if (read.start.whole) {
        m_whole = std::move(read.start.bytes);
        m_wholeStat = read.start.st;
        m_wholeReadAhead = true;
    }
}

// The file as the header read kept it, while a stat shows it is still that file unchanged.
std::optional<QByteArray> MaildirItem::takeKeptFile()
{
    std::optional<QByteArray> kept = std::move(m_whole);
    m_whole.reset();
    if (!kept)
        return std::nullopt;
    // Read ahead for the decision this message is in: its header fields and its body then come
    // from that one read of the file, the state the whole decision is made on.
    if (std::exchange(m_wholeReadAhead, false))
        return kept;
    // Whether the file is still the one read is a look at the file alone: where its directory
    // is now is told by the next look that takes the notices.
    const auto now = m_state->handles.statFile(
        m_state->root, m_folder->dir, m_file.sub, m_file.name, nullptr, nullptr, false);
    const auto same = [](const struct timespec& a, const struct timespec& b) {
        return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
    };
    if (!now || now->st_ino != m_wholeStat.st_ino || now->st_dev != m_wholeStat.st_dev
        || now->st_size != m_wholeStat.st_size || !same(now->st_mtim, m_wholeStat.st_mtim)
        || !same(now->st_ctim, m_wholeStat.st_ctim))
        return std::nullopt;
    return kept;
}

const MessageBody& MaildirItem::body()
{
    if (!m_body) {
        withinMemory([this] {
            std::optional<QByteArray> message = takeKeptFile();
            if (!message)
                message
                    = readWith<QByteArray>([this](const QString& p) { return readFile(m_state->root, p); });
            if (m_state->beforeParse)
                m_state->beforeParse(m_file.name);
            if (!m_headers)
                m_headers = parseHeaders(*message);
            m_body = parseBody(*message);
        });
    }
    return *m_body;
}

// The whole file, however large: a copy into another store must lose nothing of it.
MessageCopy MaildirItem::copyOut()
{
    MessageCopy copy;
    copy.read = !UnRead();
    copy.flagStatus = FlagStatus();
    copy.received = ReceivedTime();
    withinMemory([&] {
        copy.bytes = readWith<QByteArray>([this](const QString& p) -> std::optional<QByteArray> {
            const UniqueFd fd = openBelow(m_state->root, p, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
            struct stat st
            {
            };
            if (!fd || fstat(fd.get(), &st) != 0)
                return std::nullopt;
            if (!S_ISREG(st.st_mode)) {
                errno = EINVAL;
                return std::nullopt;
            }
            QByteArray bytes;
            char buffer[65536];
            while (true) {
                const ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
                if (got < 0 && errno == EINTR)
                    continue;
                if (got < 0)
                    return std::nullopt;
                if (got == 0)
                    return bytes;
                bytes.append(buffer, qsizetype(got));
            }
        });
    });
    return copy;
}

void MaildirItem::removeAfterCopy()
{
    (void)readWith<bool>([this](const QString&) -> std::optional<bool> {
        const UniqueFd dir = openDirBelow(m_state->root, m_folder->dir + QLatin1Char('/') + m_file.sub);
        if (!dir || unlinkat(dir.get(), QFile::encodeName(m_file.name).constData(), 0) != 0)
            return std::nullopt;
        return true;
    });
    m_moved = true;
}

} // namespace kx::mail::detail
