/*
 * Joins several mail stores into one. openMailStores builds a CombinedStore from an optional
 * Maildir store and one part per account. Each createNamespace asks every part for its namespace
 * and keeps those that answer. CombinedNamespace numbers the top-level folders of the reached
 * namespaces one after another and routes a name or store ID to the part that first gives that
 * top-level name. Failures and shadowed names are queued as notices, told once until things
 * change, and takeNotices hands them out along with each store's own notices.
 */
#include "mailstore/CombinedStore.h"

#include "mailstore/MaildirStore.h"

#include <QHash>
#include <algorithm>
#include <optional>

namespace kx::mail {

namespace {

// Every lookup that finds no part or no position ends here, and it always throws, so its callers
// need no return value.
[[noreturn]] void notFound()
{
    throw MailStoreError(QStringLiteral("The operation failed. An object could not be found."));
}

// The namespaces of the stores that could be reached, their top-level folders one list.
class CombinedNamespace final : public Namespace
{
public:
    explicit CombinedNamespace(std::vector<NamespacePtr> parts)
        : m_parts(std::move(parts))
    {
    }

    // Asks every part each time and caches nothing, so the total follows the parts' current
    // counts.
    int FolderCount() override
    {
        int count = 0;
        for (const NamespacePtr& part : m_parts)
            count += part->FolderCount();
        return count;
    }

    // Positions are 1-based across the parts in order. With parts of 3 and 2 folders, position 4
    // is past the first part (4 - 3 = 1), so it becomes position 1 of the second part. A position
    // outside 1..total throws.
    FolderPtr FolderAt(int position) override
    {
        for (const NamespacePtr& part : m_parts) {
            const int count = part->FolderCount();
            if (position >= 1 && position <= count)
                return part->FolderAt(position);
            position -= count;
        }
        notFound();
    }

    // Routes by the top-level name itself, so a name that two parts give always reaches the first
    // part.
    FolderPtr FolderByName(const QString& name) override { return owner(name).FolderByName(name); }

    FolderPtr folderByPath(const QStringList& names) override
    {
        // An empty path names no top-level folder to route by.
        if (names.isEmpty())
            notFound();
        return owner(names.first()).folderByPath(names);
    }

    ItemPtr GetItemFromID(const QString& entryId, const QString& storeId) override
    {
        // The store ID is looked up among the top-level names, so it reaches a part only when it
        // equals one of that part's top-level folder names.
        return owner(storeId).GetItemFromID(entryId, storeId);
    }

    // The parts (by their place in this namespace) with a top-level name that an earlier part
    // gives as well.
    std::vector<int> shadowedParts()
    {
        (void)owners();
        // m_shadowed is filled only as a side effect of the first owners() build above. Later
        // calls return the same list.
        return m_shadowed;
    }

private:
    // Which part holds each top-level name; the first part that names it wins.
    const QHash<QString, int>& owners()
    {
        // Built once on first use and never refreshed. The namespace keeps the top-level names its
        // parts gave at that moment, and createNamespace makes a fresh CombinedNamespace for each
        // call.
        if (!m_owners) {
            m_owners.emplace();
            for (int i = 0; i < int(m_parts.size()); ++i) {
                const int count = m_parts[std::size_t(i)]->FolderCount();
                for (int position = 1; position <= count; ++position) {
                    const QString name = m_parts[std::size_t(i)]->FolderAt(position)->Name();
                    // A name repeated within one part keeps that part as its owner and is not
                    // shadowing. Each part enters m_shadowed at most once. Example: part 0 gives
                    // {Inbox} and part 1 gives {Inbox, Work}: Inbox belongs to 0, part 1 is
                    // shadowed, and Work belongs to 1.
                    if (!m_owners->contains(name))
                        m_owners->insert(name, i);
                    else if (m_owners->value(name) != i && !std::ranges::count(m_shadowed, i))
                        m_shadowed.push_back(i);
                }
            }
        }
        return *m_owners;
    }

    Namespace& owner(const QString& topName)
    {
        const auto found = owners().constFind(topName);
        if (found == owners().constEnd())
            notFound();
        // The stored index is a position in m_parts.
        return *m_parts[std::size_t(*found)];
    }

    std::vector<NamespacePtr> m_parts;
    // Empty until owners() first runs.
    std::optional<QHash<QString, int>> m_owners;
    std::vector<int> m_shadowed;
};

// Prefers the text carried by store and secret errors, because what() is only decoded as local
// 8-bit.
QString failureText(const std::exception& error)
{
    if (const auto* store = dynamic_cast<const MailStoreError*>(&error))
        return store->text();
    if (const auto* secret = dynamic_cast<const SecretError*>(&error))
        return secret->text();
    return QString::fromLocal8Bit(error.what());
}

} // namespace

CombinedStore::CombinedStore(std::unique_ptr<MailStore> local, QString localTitle, std::vector<Part> accounts)
{
    // The local part goes first, so its top-level names win over accounts that give the same name.
    // The indices fixed here are the keys of both told-sets.
    if (local)
        m_parts.push_back({ std::move(localTitle), std::move(local) });
    for (Part& part : accounts)
        m_parts.push_back(std::move(part));
}

CombinedStore::~CombinedStore() = default;

NamespacePtr CombinedStore::createNamespace()
{
    std::vector<NamespacePtr> reached;
    std::vector<int> reachedParts;
    QString firstFailure;
    for (int i = 0; i < int(m_parts.size()); ++i) {
        Part& part = m_parts[std::size_t(i)];
        try {
            // A missing store, a null namespace or any thrown std::exception makes this part
            // unreachable without failing the others.
            if (!part.store)
                throw MailStoreError(part.missing);
            NamespacePtr ns = part.store->createNamespace();
            if (!ns)
                throw MailStoreError(QStringLiteral("it gave no folders"));
            reached.push_back(std::move(ns));
            reachedParts.push_back(i);
            // Being reached clears the told mark, so a later failure of the same part is told
            // again.
            m_toldUnreachable.remove(i);
        } catch (const std::exception& error) {
            const QString text = QStringLiteral("Kestrix could not reach ") + part.title
                + QStringLiteral(": ") + failureText(error);
            // The first failure is kept as the message for when no part can be reached at all.
            if (firstFailure.isEmpty())
                firstFailure = text;
            if (!m_toldUnreachable.contains(i)) {
                m_toldUnreachable.insert(i);
                m_notices.append(text + QStringLiteral(" Its folders are left out until it can be reached."));
            }
        }
    }
    // Throws only when no part was reached, which includes having no parts.
    if (reached.empty())
        throw MailStoreError(
            firstFailure.isEmpty() ? QStringLiteral("Kestrix has no mail store to open.") : firstFailure);

    auto combined = std::make_shared<CombinedNamespace>(std::move(reached));
    // A top-level name that two stores give is the first one's: the later store's folders under
    // it cannot be reached, which the user hears of once.
    for (const int shadowed : combined->shadowedParts()) {
        // shadowedParts gives positions among the reached namespaces, and reachedParts maps them
        // back. Example: part 0 failed and parts 1 and 2 were reached, so reached position 1 is
        // part 2.
        const int part = reachedParts[std::size_t(shadowed)];
        // m_toldShadowed is never cleared, so each part's shadowing is told once for the life of
        // the store.
        if (m_toldShadowed.contains(part))
            continue;
        m_toldShadowed.insert(part);
        m_notices.append(QStringLiteral("The folders of ") + m_parts[std::size_t(part)].title
            + QStringLiteral(" cannot be reached: a store of the same name comes before it. Give it "
                             "another name."));
    }
    return combined;
}

QStringList CombinedStore::takeNotices()
{
    // Emptying m_notices here hands each notice out only once.
    QStringList notices = std::exchange(m_notices, {});
    for (Part& part : m_parts)
        if (part.store)
            notices += part.store->takeNotices();
    return notices;
}

std::unique_ptr<MailStore> openMailStores(const QString& mailRoot, const QList<Account>& accounts,
    const AccountStoreFactory& makeAccountStore, Keyring* keyring, const QString& appFolder,
    const QString& protocolLog)
{
    std::unique_ptr<MailStore> local
        = mailRoot.isEmpty() ? nullptr : std::make_unique<MaildirStore>(mailRoot);
    // With no accounts, the Maildir store is returned directly without a combining layer. It is
    // null when mailRoot is empty too.
    if (accounts.isEmpty())
        return local;
    std::vector<CombinedStore::Part> parts;
    // The account is taken by value, so setting its log path and folder leaves the caller's list
    // as it was.
    for (Account account : accounts) {
        account.protocolLogPath = protocolLog;
        account.applicationFolder = appFolder;
        // The braces set missing to empty, overriding the member's default. The lines below fill
        // it only when no store results.
        CombinedStore::Part part { QStringLiteral("the account ") + account.name, nullptr, {} };
        try {
            // An empty factory leaves the store null, and that counts as unsupported.
            if (makeAccountStore)
                part.store = makeAccountStore(account, credentialSource(account, keyring));
            if (!part.store)
                part.missing = QStringLiteral("this build of Kestrix does not read IMAP accounts");
        } catch (const std::exception& error) {
            // A store that fails as it is made is one that cannot be reached.
            part.missing = failureText(error);
        }
        parts.push_back(std::move(part));
    }
    return std::make_unique<CombinedStore>(
        std::move(local), QStringLiteral("the mail root ") + mailRoot, std::move(parts));
}

} // namespace kx::mail
