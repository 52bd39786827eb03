#pragma once

#include "mailstore/MailStore.h"
#include "mailstore/StoreLayout.h"

#include <memory>
#include <optional>

namespace kx::mail::detail {

// The stores of the mail root as top-level folders (listed once, when first asked), and
// look-up of a message by its identities.
class MaildirNamespace : public Namespace
{
public:
    explicit MaildirNamespace(std::shared_ptr<StoreState> st);

    int FolderCount() override { return int(stores().size()); }
    FolderPtr FolderAt(int position) override;
    FolderPtr FolderByName(const QString& name) override;
    ItemPtr GetItemFromID(const QString& entryId, const QString& storeId) override;
    // From the store's kept folders, each checked by one look at its directory.
    FolderPtr folderByPath(const QStringList& names) override;

private:
    const QList<FolderLocPtr>& stores();

    std::shared_ptr<StoreState> m_state;
    std::optional<QList<FolderLocPtr>> m_stores;
};

} // namespace kx::mail::detail
