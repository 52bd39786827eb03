#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <stdexcept>

namespace kx::mail {

// The one failure of the mail store, carrying its readable text. Nothing else escapes the
// store: no GLib warning, no other exception type.
class MailStoreError : public std::runtime_error
{
public:
    // What befell a message: whether its file could not be read, and whether it was gone (moved
    // or deleted by another program since it was listed), which is no fault of anyone's.
    enum class Kind { Other, Unreadable, Gone };

    explicit MailStoreError(const QString& text)
        : MailStoreError(Kind::Other, text, text)
    {
    }
    // reason: why, without naming the message, so that alike failures can be told once.
    MailStoreError(Kind kind, const QString& text, const QString& reason)
        : std::runtime_error(text.toStdString())
        , m_kind(kind)
        , m_text(text)
        , m_reason(reason)
    {
    }
    QString text() const { return m_text; }
    Kind kind() const { return m_kind; }
    QString reason() const { return m_reason; }

private:
    Kind m_kind;
    QString m_text;
    QString m_reason;
};

// The text of a property that an item lacks.
inline const QString NotSupportedText = QStringLiteral("Object doesn't support this property or method");

class Folder;
class Item;
using FolderPtr = std::shared_ptr<Folder>;
using ItemPtr = std::shared_ptr<Item>;

struct Recipient
{
    QString address;
    QString name;
};

// Values of FlagStatus and Importance as the mail client gives them.
enum FlagStatusValue { FlagNone = 0, FlagComplete = 1, FlagMarked = 2 };
enum ImportanceValue { ImportanceLow = 0, ImportanceNormal = 1, ImportanceHigh = 2 };

// A message on its way from one store to another: its bytes as a message file holds them, what
// its flags say and when it arrived.
struct MessageCopy
{
    QByteArray bytes;
    bool read = false;
    int flagStatus = FlagNone;
    QDateTime received;
};

// One message (or any other item) of a folder. Every read may throw MailStoreError.
// Texts a message lacks read as the empty text.
class Item
{
public:
    virtual ~Item() = default;

    virtual QString EntryID() const = 0;
    virtual QString Subject() = 0;
    virtual bool UnRead() = 0;
    virtual QDateTime ReceivedTime() = 0;
    virtual QDateTime SentOn() = 0;
    virtual int FlagStatus() = 0;
    virtual int Importance() = 0;
    // Moves the item into target and returns the moved item.
    virtual ItemPtr Move(Folder& target) = 0;
    virtual void Save() = 0;

    // The reads of the safe mail item.
    virtual QString SenderEmailAddress() = 0; // sender entry: address
    virtual QString SenderEntryName() = 0; // sender entry: name
    virtual QString SenderName() = 0;
    virtual QString CC() = 0;
    virtual QString BCC() = 0;
    virtual QString Body() = 0;
    virtual QList<Recipient> Recipients() = 0; // To, then Cc, then Bcc, in order
    virtual qint32 AttachmentCount() = 0;
    // False when AttachmentCount counted only the parts up to a bound of the store: the message
    // holds at least that many attachments, perhaps more.
    virtual bool attachmentsAllCounted() { return true; }
    // The message's Message-ID header as it stands ("<id@host>"); empty when it has none.
    virtual QString InternetMessageID() = 0;

    // For a move into another store (moveAcrossStores): the whole message, and its removal from
    // this folder once its copy stands in the other store. A store that cannot give its items
    // away throws MailStoreError.
    virtual MessageCopy copyOut()
    {
        throw MailStoreError(QStringLiteral("The target is not a folder of this mail store."));
    }
    virtual void removeAfterCopy() { throw MailStoreError(QStringLiteral("The message cannot be removed.")); }
};

// One folder of a store.
class Folder
{
public:
    virtual ~Folder() = default;

    virtual QString Name() const = 0;
    // The identity of the folder's store; throws once the folder is gone.
    virtual QString StoreID() const = 0;

    // Children, positions 1 to FolderCount(), in a stable order.
    virtual int FolderCount() = 0;
    virtual FolderPtr FolderAt(int position) = 0;
    // The child of that exact name; throws when there is none.
    virtual FolderPtr FolderByName(const QString& name) = 0;

    // Items, positions 1 to ItemCount(), in a fixed order while none is moved.
    virtual int ItemCount() = 0;
    // ItemCount, calling meanwhile every so often while a long listing of the folder is read (a
    // window lets its events run there); the count and the order are ItemCount's.
    virtual int countItems(const std::function<void()>& meanwhile)
    {
        (void)meanwhile;
        return ItemCount();
    }
    virtual ItemPtr ItemAt(int position) = 0;
    // False for a folder that only groups others and cannot take a message: a Maildir++ parent
    // without a directory of its own, a plain directory of mail folders.
    virtual bool canHoldMail() { return true; }
    // While on, ItemAt is asked for the positions in turn (1, 2, 3...): the store may read the
    // items ahead on a thread of its own. Off again when the walk is over.
    virtual void readItemsAhead(bool on) { (void)on; }
    // Adds a message copied from another store and returns it once it is safely stored; throws
    // MailStoreError when the folder cannot take it.
    virtual ItemPtr copyIn(const MessageCopy& message)
    {
        (void)message;
        throw MailStoreError(
            QStringLiteral("The folder %1 cannot take a message of another mail store.").arg(Name()));
    }
};

// Moves item into target, a folder of another store: the copy is written and confirmed first,
// then the message is removed from its folder. Cut short between the two, the message stands in
// both folders; it is never in neither.
inline ItemPtr moveAcrossStores(Item& item, Folder& target)
{
    if (!target.canHoldMail())
        throw MailStoreError(QStringLiteral("The folder %1 cannot hold messages.").arg(target.Name()));
    ItemPtr moved = target.copyIn(item.copyOut());
    item.removeAfterCopy();
    return moved;
}

// The root of the folder tree (its top-level folders are the stores) and of look-up by identity.
class Namespace
{
public:
    virtual ~Namespace() = default;

    virtual int FolderCount() = 0;
    virtual FolderPtr FolderAt(int position) = 0;
    virtual FolderPtr FolderByName(const QString& name) = 0;
    virtual ItemPtr GetItemFromID(const QString& entryId, const QString& storeId) = 0;

    // The folder that FolderByName finds for names.first(), then FolderByName of each folder for
    // the next name in turn; throws when there is none. A store may answer from folders it keeps,
    // checked, rather than by looking at every folder on the way.
    virtual FolderPtr folderByPath(const QStringList& names)
    {
        if (names.isEmpty())
            throw MailStoreError(QStringLiteral("The operation failed. An object could not be found."));
        FolderPtr folder = FolderByName(names.first());
        for (qsizetype i = 1; i < names.size(); ++i)
            folder = folder->FolderByName(names.at(i));
        return folder;
    }
};
using NamespacePtr = std::shared_ptr<Namespace>;

// Creates a namespace: opens the mail root afresh. Throws MailStoreError when no store can
// be reached.
class MailStore
{
public:
    virtual ~MailStore() = default;
    virtual NamespacePtr createNamespace() = 0;

    // What the store met that it could not put right by itself and the user must hear of (such
    // as records of moves cut short that it left as they were), each text once: the texts are
    // forgotten when taken.
    virtual QStringList takeNotices() { return {}; }
};

} // namespace kx::mail
