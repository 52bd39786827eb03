#include "mailstore/imap/store/ImapState.h"

#include <QScopeGuard>
#include <algorithm>

namespace kx::mail::detail {

namespace {

// The header fields the rules and the store read (the top Received header is not among them:
// the received time is INTERNALDATE).
const QByteArray HeaderFields = "BODY.PEEK[HEADER.FIELDS (FROM TO CC BCC SUBJECT DATE IMPORTANCE PRIORITY "
                                "X-PRIORITY X-MSMAIL-PRIORITY MESSAGE-ID)]";
const QByteArray MessageIdField = "BODY.PEEK[HEADER.FIELDS (MESSAGE-ID)]";

bool hasFlag(const QByteArrayList& flags, QByteArrayView flag)
{
    return std::any_of(flags.begin(), flags.end(),
        [&](const QByteArray& f) { return f.compare(flag, Qt::CaseInsensitive) == 0; });
}

} // namespace

QByteArray fieldItems(bool withStructure)
{
    return QByteArray("(UID FLAGS INTERNALDATE RFC822.SIZE ") + (withStructure ? "BODYSTRUCTURE " : "")
        + HeaderFields + ")";
}

QByteArray headerSectionKey()
{
    return imap::sectionKey(HeaderFields);
}

void takeFetched(ImapMessage& message, imap::FetchedMessage&& fetched)
{
    message.fetched = true;
    message.present = true;
    message.failure.clear();
    // Without its flags or its header fields the message cannot be judged; a structure that
    // could not be read leaves the attachments to be counted from the message itself.
    if (!fetched.flags || !fetched.sections.contains(headerSectionKey()))
        message.failure = fetched.errors.isEmpty() ? QStringLiteral("The server sent too little of it.")
                                                   : fetched.errors.join(QStringLiteral("; "));
    message.flags = fetched.flags.value_or(QByteArrayList());
    // In local time, as the local store gives a file's time.
    if (fetched.internalDate && fetched.internalDate->isValid())
        message.internalDate = QDateTime::fromSecsSinceEpoch(fetched.internalDate->toSecsSinceEpoch());
    message.structure = std::move(fetched.bodyStructure);
    message.headers = parseHeaders(fetched.sections.value(headerSectionKey()));
}

// As the local store's reading of a message walks its parts: multiparts are gone through, every
// other part (a message/rfc822 one as a whole) counts when its disposition is "attachment" or it
// carries a file name.
qint32 attachmentsOf(const imap::BodyPart& part)
{
    if (part.isMultipart()) {
        qint32 count = 0;
        for (const imap::BodyPart& child : part.parts)
            count += attachmentsOf(child);
        return count;
    }
    return (part.disposition == "attachment" || !part.fileName().isEmpty()) ? 1 : 0;
}

ImapState::ImapState(QString accountName, imap::AccountSettings accountSettings, CredentialsProvider provider,
    const QString& applicationFolder)
    : account(std::move(accountName))
    , settings(std::move(accountSettings))
    , credentials(std::move(provider))
    , journal(applicationFolder, account)
{
}

imap::Client& ImapState::client()
{
    if (m_client && m_client->connected())
        return *m_client;
    m_client.reset();
    m_selected.clear();
    auto fresh = std::make_unique<imap::Client>(settings);
    try {
        fresh->connectAndLogin(credentials ? credentials() : imap::Credentials {});
    } catch (const imap::ImapError& e) {
        throw MailStoreError(QStringLiteral("The account %1 cannot be reached: %2").arg(account, e.text()));
    }
    m_client = std::move(fresh);
    // Nothing is read or moved over a new connection before what the last one left in flight
    // is settled.
    reconcile();
    return *m_client;
}

void ImapState::failed(const imap::ImapError& e)
{
    if (e.outcomeUnknown()) {
        m_client.reset();
        m_selected.clear();
    }
    throw MailStoreError(QStringLiteral("The account %1: %2").arg(account, e.text()));
}

const imap::MailboxState& ImapState::select(const QString& mailbox)
{
    imap::Client& c = client();
    if (m_selected != mailbox) {
        m_selected.clear();
        m_selectedState = c.select(mailbox);
        m_selected = mailbox;
    }
    return m_selectedState;
}

void ImapState::selectListed(const QString& mailbox, std::uint32_t uidValidity, bool fresh)
{
    if (fresh && m_selected == mailbox)
        client().run(imap::Command("NOOP"));
    const imap::MailboxState& state = select(mailbox);
    if (state.uidValidity.value_or(0) != uidValidity)
        throw MailStoreError(
            QStringLiteral("The folder %1 of the account %2 was renumbered by the server since "
                           "it was listed (its UIDVALIDITY changed): nothing was moved or read "
                           "from it. Run again to file its messages.")
                .arg(mailbox, account));
}

MailboxNodePtr ImapState::listTree()
{
    const std::vector<imap::ListEntry> entries = run([](imap::Client& c) { return c.list(); });
    auto root = std::make_shared<MailboxNode>();
    root->name = account;
    for (const imap::ListEntry& entry : entries) {
        const QStringList names = entry.separator.isNull()
            ? QStringList { entry.name }
            : entry.name.split(entry.separator, Qt::SkipEmptyParts);
        if (names.isEmpty())
            continue;
        MailboxNode* node = root.get();
        for (qsizetype i = 0; i < names.size(); ++i) {
            // INBOX is one name whatever its case.
            const QString& name = names.at(i);
            const bool inbox = i == 0 && name.compare(QLatin1String("INBOX"), Qt::CaseInsensitive) == 0;
            auto found
                = std::find_if(node->children.begin(), node->children.end(), [&](const MailboxNodePtr& c) {
                      return inbox ? c->name.compare(name, Qt::CaseInsensitive) == 0 : c->name == name;
                  });
            if (found == node->children.end()) {
                auto child = std::make_shared<MailboxNode>();
                child->name = inbox ? QStringLiteral("INBOX") : name;
                child->path = node->path;
                child->path.append(child->name);
                node->children.push_back(child);
                found = node->children.end() - 1;
            }
            node = found->get();
        }
        node->serverName = entry.name;
        node->selectable = entry.selectable();
        node->specialUse = entry.specialUse();
    }
    // INBOX first, then by name.
    std::function<void(MailboxNode&)> order = [&](MailboxNode& node) {
        std::stable_sort(
            node.children.begin(), node.children.end(), [](const MailboxNodePtr& a, const MailboxNodePtr& b) {
                const bool aInbox = a->path.size() == 1 && a->name == QLatin1String("INBOX");
                const bool bInbox = b->path.size() == 1 && b->name == QLatin1String("INBOX");
                if (aInbox != bInbox)
                    return aInbox;
                return a->name < b->name;
            });
        for (const MailboxNodePtr& child : node.children)
            order(*child);
    };
    order(*root);
    return root;
}

std::vector<std::pair<std::uint32_t, bool>> ImapState::findMessageId(const QString& messageId)
{
    imap::Client& c = client();
    // HEADER search matches a substring: each candidate's own header decides.
    const std::vector<std::uint32_t> candidates = c.searchMessageId(messageId.toUtf8());
    std::vector<std::pair<std::uint32_t, bool>> found;
    if (candidates.empty())
        return found;
    const QByteArray key = imap::sectionKey(MessageIdField);
    c.uidFetch(candidates, "(UID FLAGS " + MessageIdField + ")", [&](imap::FetchedMessage&& m) {
        if (!m.uid)
            return;
        if (parseHeaders(m.sections.value(key)).messageId() != messageId)
            return;
        found.emplace_back(*m.uid, hasFlag(m.flags.value_or(QByteArrayList()), "\\Deleted"));
    });
    std::sort(found.begin(), found.end());
    return found;
}

void ImapState::removeFromSelected(const std::vector<std::uint32_t>& uids, const QString& mailbox)
{
    if (uids.empty())
        return;
    imap::Client& c = client();
    c.addFlags(uids, { "\\Deleted" });
    if (c.has("UIDPLUS")) {
        imap::Command expunge("UID EXPUNGE");
        expunge.arg(imap::uidSetText(uids));
        c.run(expunge);
        return;
    }
    const std::vector<std::uint32_t> marked = c.uidSearch("DELETED");
    const bool others = std::any_of(marked.begin(), marked.end(),
        [&](std::uint32_t uid) { return std::find(uids.begin(), uids.end(), uid) == uids.end(); });
    if (others) {
        noticeLeftMarked(mailbox);
        return;
    }
    c.run(imap::Command("EXPUNGE"));
}

void ImapState::noticeLeftMarked(const QString& mailbox)
{
    notice(QStringLiteral(
        "Messages filed from %1 of the account %2 are marked deleted there but not removed, "
        "because other messages of that folder are marked deleted too and the server cannot "
        "remove only some of them. Your mail program removes them when it expunges the folder.")
               .arg(mailbox, account));
}

void ImapState::notice(const QString& text)
{
    if (!notices.contains(text))
        notices.append(text);
}

void ImapState::reconcile()
{
    if (m_reconciling)
        return;
    const QList<JournaledMove> moves = journal.pending();
    if (moves.isEmpty())
        return;
    m_reconciling = true;
    const auto done = qScopeGuard([this] { m_reconciling = false; });
    for (const JournaledMove& move : moves) {
        try {
            reconcileOne(move);
        } catch (const imap::ImapError& e) {
            failed(e);
        }
        journal.finish(move);
    }
}

// Where the message of a move cut short is now decides: in both mailboxes, the source's copy is
// removed; in the target only, the move was made; in the source only, it was not, and the
// message is filed again by the next run.
void ImapState::reconcileOne(const JournaledMove& move)
{
    if (move.messageId.isEmpty()) {
        // Without a Message-ID only the source's UID tells: gone, the move was made; marked
        // deleted (as a copy is marked only once it was made), the copy stands and the source
        // goes; else it was not moved.
        const imap::MailboxState& state = select(move.source);
        if (state.uidValidity.value_or(0) != move.uidValidity)
            return;
        bool present = false;
        bool deleted = false;
        client().uidFetch({ move.uid }, "(UID FLAGS)", [&](imap::FetchedMessage&& m) {
            present = m.uid == move.uid;
            deleted = hasFlag(m.flags.value_or(QByteArrayList()), "\\Deleted");
        });
        if (present && deleted)
            removeFromSelected({ move.uid }, move.source);
        return;
    }
    select(move.target);
    const auto inTarget = findMessageId(move.messageId);
    const bool copied
        = std::any_of(inTarget.begin(), inTarget.end(), [](const auto& f) { return !f.second; });
    if (!copied)
        return; // not moved (left to be filed again), or gone from both by another hand
    const imap::MailboxState& source = select(move.source);
    const auto inSource = findMessageId(move.messageId);
    std::vector<std::uint32_t> remove;
    for (const auto& [uid, deleted] : inSource) {
        // The message the move took, by its UID while the mailbox keeps its numbering; else every
        // copy of the Message-ID there.
        (void)deleted;
        if (source.uidValidity.value_or(0) != move.uidValidity || uid == move.uid)
            remove.push_back(uid);
    }
    removeFromSelected(remove, move.source);
}

} // namespace kx::mail::detail
