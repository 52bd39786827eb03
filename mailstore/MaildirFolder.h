#pragma once

#include "mailstore/MailStore.h"
#include "mailstore/MessageList.h"
#include "mailstore/ReadAhead.h"
#include "mailstore/StoreLayout.h"

#include <memory>
#include <optional>

namespace kx::mail::detail {

// One folder of a store. Its children and its items are listed once, when first asked; take
// the folder again to see later changes.
class MaildirFolder : public Folder
{
public:
    MaildirFolder(std::shared_ptr<StoreState> st, FolderLocPtr loc);

    const FolderLocPtr& location() const { return m_loc; }

    QString Name() const override;
    QString StoreID() const override;
    int FolderCount() override { return int(children().size()); }
    FolderPtr FolderAt(int position) override;
    FolderPtr FolderByName(const QString& name) override;
    int ItemCount() override { return int(items().size()); }
    int countItems(const std::function<void()>& meanwhile) override { return int(items(meanwhile).size()); }
    ItemPtr ItemAt(int position) override;
    bool canHoldMail() override;
    void readItemsAhead(bool on) override;
    ItemPtr copyIn(const MessageCopy& message) override;

private:
    const QList<FolderLocPtr>& children();
    const MessageList& items(const std::function<void()>& meanwhile = {});

    std::shared_ptr<StoreState> m_state;
    FolderLocPtr m_loc;
    std::optional<QList<FolderLocPtr>> m_children;
    std::shared_ptr<const MessageList> m_items; // shared with the store's index
    std::unique_ptr<ReadAhead> m_readAhead;
};

// The folder at a position (1 to the count) of a list of folders, and the folder of that exact
// name; both throw when there is none.
FolderPtr folderAtPosition(
    const std::shared_ptr<StoreState>& st, const QList<FolderLocPtr>& list, int position);
FolderPtr folderNamed(
    const std::shared_ptr<StoreState>& st, const QList<FolderLocPtr>& list, const QString& name);

} // namespace kx::mail::detail
