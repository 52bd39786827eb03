#include "mailstore/imap/store/ImapItem.h"

#include "mailstore/MaildirFiles.h"
#include "mailstore/StoreState.h"

#include <QUrl>
#include <algorithm>

namespace kx::mail::detail {

namespace {

bool hasFlag(const QByteArrayList& flags, QByteArrayView flag)
{
    return std::any_of(flags.begin(), flags.end(),
        [&](const QByteArray& f) { return f.compare(flag, Qt::CaseInsensitive) == 0; });
}

} // namespace

QString encodeImapEntryId(const QString& mailbox, std::uint32_t uidValidity, std::uint32_t uid)
{
    return QString::number(uidValidity) + QLatin1Char('.') + QString::number(uid) + QLatin1Char('.')
        + QString::fromLatin1(QUrl::toPercentEncoding(mailbox));
}

bool decodeImapEntryId(
    const QString& entryId, QString& mailbox, std::uint32_t& uidValidity, std::uint32_t& uid)
{
    const QStringList parts = entryId.split(QLatin1Char('.'));
    if (parts.size() != 3)
        return false;
    bool validityRead = false;
    bool uidRead = false;
    uidValidity = parts.at(0).toUInt(&validityRead);
    uid = parts.at(1).toUInt(&uidRead);
    mailbox = QUrl::fromPercentEncoding(parts.at(2).toLatin1());
    return validityRead && uidRead && uid > 0 && !mailbox.isEmpty();
}

ImapItem::ImapItem(MailboxListingPtr listing, std::size_t index)
    : m_listing(std::move(listing))
    , m_index(index)
{
}

QString ImapItem::EntryID() const
{
    return encodeImapEntryId(m_listing->mailbox, m_listing->uidValidity, uid());
}

void ImapItem::gone() const
{
    const QString reason = QStringLiteral("It is no longer in the folder.");
    throw MailStoreError(MailStoreError::Kind::Gone,
        QStringLiteral("The message %1 of %2 cannot be read: %3")
            .arg(QString::number(uid()), m_listing->mailbox, reason),
        reason);
}

ImapMessage& ImapItem::data()
{
    if (m_moved)
        notFound();
    ImapMessage& message = *m_listing->messages[m_index];
    if (!message.fetched)
        m_listing->fill(m_index);
    if (!message.present)
        gone();
    if (!message.failure.isEmpty())
        throw MailStoreError(MailStoreError::Kind::Unreadable,
            QStringLiteral("The message %1 of %2 cannot be read: %3")
                .arg(QString::number(uid()), m_listing->mailbox, message.failure),
            message.failure);
    return message;
}

bool ImapItem::UnRead()
{
    return !hasFlag(data().flags, "\\Seen");
}

// As the local store maps its flags: \Flagged marks, else the $Completed keyword completes.
int ImapItem::FlagStatus()
{
    const QByteArrayList& flags = data().flags;
    if (hasFlag(flags, "\\Flagged"))
        return FlagMarked;
    return hasFlag(flags, "$Completed") ? FlagComplete : FlagNone;
}

const MessageBody& ImapItem::body()
{
    ImapMessage& message = data();
    if (!message.body) {
        QByteArray bytes;
        bool found = false;
        // As much as the local store reads of a message file (lines end in CRLF on the wire, so
        // up to twice as many bytes hold as much), cut to the same bound once the lines are
        // LF again.
        const QByteArray item = "BODY.PEEK[]<0." + QByteArray::number(2 * MessageReadLimit) + ">";
        const QByteArray key = imap::sectionKey(item);
        m_listing->state->run([&](imap::Client& c) {
            m_listing->state->selectListed(m_listing->mailbox, m_listing->uidValidity);
            c.uidFetch({ uid() }, "(UID " + item + ")", [&](imap::FetchedMessage&& m) {
                if (m.uid != uid())
                    return;
                found = true;
                bytes = m.sections.value(key);
            });
            return 0;
        });
        if (!found)
            gone();
        // The wire ends lines with CRLF; a message file on this system ends them with LF, as
        // the server keeps it, and the local store's reading gives the text so.
        bytes.replace("\r\n", "\n");
        bytes.truncate(MessageReadLimit);
        message.body = parseBody(bytes);
    }
    return *message.body;
}

qint32 ImapItem::AttachmentCount()
{
    ImapMessage& message = data();
    return message.structure ? attachmentsOf(*message.structure) : body().attachments;
}

ItemPtr ImapItem::Move(Folder& target)
{
    auto* folder = dynamic_cast<ImapFolder*>(&target);
    if (folder && folder->state() == m_listing->state)
        return moveWithinAccount(*folder);
    return moveAcrossStores(*this, target);
}

MessageCopy ImapItem::copyOut()
{
    ImapMessage& message = data();
    MessageCopy copy;
    copy.read = hasFlag(message.flags, "\\Seen");
    copy.flagStatus = FlagStatus();
    copy.received = message.internalDate;
    bool found = false;
    const QByteArray key = imap::sectionKey("BODY.PEEK[]");
    m_listing->state->run([&](imap::Client& c) {
        m_listing->state->selectListed(m_listing->mailbox, m_listing->uidValidity, true);
        c.uidFetch({ uid() }, "(UID BODY.PEEK[])", [&](imap::FetchedMessage&& m) {
            if (m.uid != uid() || !m.sections.contains(key))
                return;
            found = true;
            copy.bytes = m.sections.value(key);
        });
        return 0;
    });
    if (!found)
        gone();
    // A message file on this system ends its lines with LF.
    copy.bytes.replace("\r\n", "\n");
    return copy;
}

void ImapItem::removeAfterCopy()
{
    const std::shared_ptr<ImapState>& state = m_listing->state;
    state->run([&](imap::Client&) {
        state->selectListed(m_listing->mailbox, m_listing->uidValidity);
        state->removeFromSelected({ uid() }, m_listing->mailbox);
        return 0;
    });
    m_moved = true;
}

ItemPtr ImapItem::moveWithinAccount(ImapFolder& target)
{
    const std::shared_ptr<ImapState>& state = m_listing->state;
    if (!target.canHoldMail())
        throw MailStoreError(QStringLiteral("The folder %1 cannot hold messages.").arg(target.Name()));
    const QString to = target.node()->serverName;
    if (to == m_listing->mailbox)
        return std::make_shared<ImapItem>(*this);
    // The message must still be there, under the numbering it was listed with; its Message-ID
    // is what finds it again when the outcome of the move is not known.
    ImapMessage& message = data();
    JournaledMove move;
    move.source = m_listing->mailbox;
    move.uidValidity = m_listing->uidValidity;
    move.uid = uid();
    move.target = to;
    move.messageId = message.headers->messageId();

    std::optional<imap::MoveOutcome> outcome;
    try {
        state->run([&](imap::Client& c) {
            state->selectListed(move.source, move.uidValidity, true);
            state->journal.begin(move);
            outcome = c.move({ move.uid }, to);
            return 0;
        });
    } catch (const MailStoreError&) {
        // The move failed part-way or its outcome is unknown: it is settled now where the server
        // can be reached, else over the next connection.
        try {
            state->run([&](imap::Client&) {
                state->reconcile();
                return 0;
            });
        } catch (const MailStoreError&) {
        }
        throw;
    }
    // Where the copy went: by COPYUID, else by its Message-ID in the target.
    std::uint32_t validity = outcome->copyUid ? outcome->copyUid->uidValidity : 0;
    std::uint32_t movedUid = 0;
    if (outcome->copyUid && !outcome->copyUid->destination.empty())
        movedUid = outcome->copyUid->destination.front();
    if (!movedUid && !move.messageId.isEmpty()) {
        state->run([&](imap::Client&) {
            validity = state->select(to).uidValidity.value_or(0);
            const auto found = state->findMessageId(move.messageId);
            for (const auto& [foundUid, deleted] : found) {
                if (!deleted)
                    movedUid = foundUid;
            }
            return 0;
        });
    }
    state->journal.finish(move);
    m_moved = true;
    // Told moved but found in neither: the server had no such message (another client removed it
    // since it was read), which is no move.
    if (!movedUid && !move.messageId.isEmpty())
        gone();
    if (outcome->leftMarkedDeleted)
        state->noticeLeftMarked(move.source);
    if (!movedUid)
        return nullptr;
    MailboxListingPtr moved = singleListing(state, to, validity, movedUid);
    *moved->messages.front() = message;
    return std::make_shared<ImapItem>(moved, 0);
}

} // namespace kx::mail::detail
