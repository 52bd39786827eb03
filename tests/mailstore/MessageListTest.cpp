// A folder's listing keeps each file name once; what it hands out must be the file as the
// directory named it, found by its unique name whatever its info part or subdirectory, and the
// store's look-up by identity must follow our own moves without a fresh listing going wrong.
#include "mailstore/MessageList.h"

#include "mailstore/MaildirStore.h"
#include "support/MaildirFixture.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace kx::mail;
using namespace kx::mail::detail;
using kx::test::MaildirFixture;
using kx::test::MessageFields;

namespace {

// Creates the file empty, or empties one already there; because ASSERT_TRUE returns only from this
// helper, a failed open marks the test failed but lets the caller carry on.
void touch(const QString& path)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << qPrintable(path);
}

} // namespace

// Listing order goes by the time taken from the leading digits, with no digits giving 0, and the
// unique name drops only a trailing ":2,…" info part, so ",S=120" stays in it.
TEST(MessageList, HandsOutEachFileAsNamedInOrderAndFindsItByItsUniqueName)
{
    QTemporaryDir dir;
    for (const char* sub : { "cur", "new", "tmp" })
        ASSERT_TRUE(QDir(dir.path()).mkpath(QLatin1String(sub)));
    // One file to create: its subdirectory and its raw name bytes.
    struct File
    {
        const char* sub;
        const char* name;
    };
    // Listed in an order the directory does not keep; the expected order follows.
    const File files[] = {
        { "cur", "1700000300.b.host:2,S" }, { "new", "1700000100.b.host" },
        { "cur", "1700000100.a.host:2,FS" }, { "cur", "odd-name" }, { "cur", "1700000300.a.host,S=120:2,Sa" },
        { "new", "1700000200.\xc3\xa9t\xc3\xa9.host" },
        { "cur", "99999999999999999999.long" }, // more digits than a time holds
    };
    for (const File& f : files)
        touch(dir.path() + QLatin1Char('/') + QLatin1String(f.sub) + QLatin1Char('/')
            + QString::fromUtf8(f.name));
    // None of these four entries may be listed: a dot-name in cur, any file in tmp, a directory in
    // cur, and a link in cur, even one pointing at a listed file.
    touch(dir.path() + QStringLiteral("/cur/.hidden"));
    touch(dir.path() + QStringLiteral("/tmp/1700000000.tmp.host"));
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("cur/1700000000.dir")));
    ASSERT_TRUE(QFile::link(
        dir.path() + QStringLiteral("/cur/odd-name"), dir.path() + QStringLiteral("/cur/1700000000.link")));

    // Both paths name the same folder here; the last check shows that a second path naming no
    // existing directory yields no list at all.
    const std::optional<MessageList> list = listMessages(dir.path(), dir.path());
    ASSERT_TRUE(list);

    struct Expected
    {
        QString sub, name, unique;
        qint64 time;
    };
    // Sorted by time, and on equal times .a before .b, whether the file sits in cur or new;
    // "odd-name" has no time and comes first, and twenty nines come out as eighteen nines, so that
    // entry still sorts last.
    const Expected expected[] = {
        { QStringLiteral("cur"), QStringLiteral("odd-name"), QStringLiteral("odd-name"), 0 },
        { QStringLiteral("cur"), QStringLiteral("1700000100.a.host:2,FS"),
            QStringLiteral("1700000100.a.host"), 1700000100 },
        { QStringLiteral("new"), QStringLiteral("1700000100.b.host"), QStringLiteral("1700000100.b.host"),
            1700000100 },
        { QStringLiteral("new"), QStringLiteral("1700000200.\u00e9t\u00e9.host"),
            QStringLiteral("1700000200.\u00e9t\u00e9.host"), 1700000200 },
        { QStringLiteral("cur"), QStringLiteral("1700000300.a.host,S=120:2,Sa"),
            QStringLiteral("1700000300.a.host,S=120"), 1700000300 },
        { QStringLiteral("cur"), QStringLiteral("1700000300.b.host:2,S"), QStringLiteral("1700000300.b.host"),
            1700000300 },
        { QStringLiteral("cur"), QStringLiteral("99999999999999999999.long"),
            QStringLiteral("99999999999999999999.long"), 999999999999999999 },
    };
    // Seven entries, so the hidden file, the tmp file, the directory and the link were all left
    // out.
    ASSERT_EQ(list->size(), qsizetype(std::size(expected)));
    for (qsizetype i = 0; i < list->size(); ++i) {
        SCOPED_TRACE(i);
        const MessageFile file = list->at(i);
        const Expected& want = expected[i];
        EXPECT_EQ(file.sub, want.sub);
        EXPECT_EQ(file.name, want.name);
        EXPECT_EQ(file.unique, want.unique);
        EXPECT_EQ(file.time, want.time);
        // find returns the position in the listing for the unique name, never for the full file
        // name.
        EXPECT_EQ(list->find(want.unique), i);
    }
    // Each of these must miss: a full name with its info part, prefixes of a unique name, a unique
    // name without its ",S=120", the entries the listing skips, and a null string.
    for (const QString& missing : { QStringLiteral("1700000100.a.host:2,FS"), QStringLiteral("1700000100"),
             QStringLiteral("1700000300.a.host"), QStringLiteral("odd-nam"), QStringLiteral(".hidden"),
             QStringLiteral("1700000000.tmp.host"), QStringLiteral("1700000000.link"), QString() })
        EXPECT_EQ(list->find(missing), -1) << qPrintable(missing);

    EXPECT_FALSE(listMessages(dir.path(), dir.path() + QStringLiteral("/nothing")));
}

// Identities handed out before and after a move must resolve to the message's current file, in
// both directions, without the stale folder listing giving a wrong answer.
TEST(MessageList, LookUpByIdentityFollowsOurOwnMovesBothWays)
{
    MaildirFixture fx;
    const QString inbox = QStringLiteral("S/INBOX");
    const QString work = QStringLiteral("S/Work");
    for (const char* unique : { "1700000001.a", "1700000002.b", "1700000003.c" }) {
        MessageFields fields;
        fields.subject = QString::fromLatin1(unique);
        fields.uniqueName = QString::fromLatin1(unique);
        fx.addMessage(inbox, fields);
    }
    MessageFields there;
    there.subject = QStringLiteral("already there");
    there.uniqueName = QStringLiteral("1700000000.z");
    fx.addMessage(work, there);

    MaildirStore store(fx.root());
    NamespacePtr ns = store.createNamespace();
    FolderPtr source = ns->FolderByName(QStringLiteral("S"))->FolderByName(QStringLiteral("INBOX"));
    FolderPtr target = ns->FolderByName(QStringLiteral("S"))->FolderByName(QStringLiteral("Work"));
    ASSERT_EQ(target->ItemCount(), 1); // the target is listed and indexed before the moves
    // Every look-up below goes through this one store identity.
    const QString storeId = source->StoreID();

    // ItemAt counts from 1, so this is the second of the three messages.
    ItemPtr second = source->ItemAt(2);
    const QString fromId = second->EntryID();
    // The move hands back a new item whose identity differs from the one it had before.
    ItemPtr moved = second->Move(*target);
    ASSERT_TRUE(moved);
    const QString toId = moved->EntryID();

    // Moved away: no longer found where it was, found where it went; the others stay found.
    EXPECT_THROW(ns->GetItemFromID(fromId, storeId), MailStoreError);
    EXPECT_EQ(ns->GetItemFromID(toId, storeId)->Subject(), QStringLiteral("1700000002.b"));
    EXPECT_EQ(
        ns->GetItemFromID(source->ItemAt(1)->EntryID(), storeId)->Subject(), QStringLiteral("1700000001.a"));
    EXPECT_EQ(
        ns->GetItemFromID(source->ItemAt(3)->EntryID(), storeId)->Subject(), QStringLiteral("1700000003.c"));
    EXPECT_EQ(
        ns->GetItemFromID(target->ItemAt(1)->EntryID(), storeId)->Subject(), QStringLiteral("already there"));

    // Moved back: found in the first folder again and no longer in the second.
    ItemPtr back = ns->GetItemFromID(toId, storeId)->Move(*source);
    // Moving back yields yet another identity, and the one from the Work folder must now fail.
    ASSERT_TRUE(back);
    EXPECT_EQ(ns->GetItemFromID(back->EntryID(), storeId)->Subject(), QStringLiteral("1700000002.b"));
    EXPECT_THROW(ns->GetItemFromID(toId, storeId), MailStoreError);

    // A message put in by another client since the listing is found by a fresh listing.
    MessageFields later;
    later.subject = QStringLiteral("later");
    later.uniqueName = QStringLiteral("1700000009.later");
    fx.addMessage(inbox, later);
    // The identity is written out by hand as folder name, slash, unique name; this file is not in
    // the listing taken earlier, so the look-up only succeeds by listing the folder again.
    EXPECT_EQ(ns->GetItemFromID(QStringLiteral("INBOX/1700000009.later"), storeId)->Subject(),
        QStringLiteral("later"));
}

TEST(MessageList, ALongListingLetsItsCallerInMeanwhileAndListsTheSame)
{
    QTemporaryDir dir;
    for (const char* sub : { "cur", "new", "tmp" })
        ASSERT_TRUE(QDir(dir.path()).mkpath(QLatin1String(sub)));
    // Two whole steps plus ten, so the callback has at least two points at which it must be
    // called.
    const qsizetype files = ListingStep * 2 + 10;
    // Every third file goes in new with no info part, and times fall as i rises: i = 0 gets the
    // largest time and i = files - 1 gets 1700000001, so creation order is the reverse of listing
    // order.
    for (qsizetype i = 0; i < files; ++i)
        touch(dir.path() + (i % 3 == 0 ? QStringLiteral("/new/") : QStringLiteral("/cur/"))
            + QString::number(1700000000 + files - i) + QStringLiteral(".m") + QString::number(i)
            + QStringLiteral(".host") + (i % 3 == 0 ? QString() : QStringLiteral(":2,S")));

    int calls = 0;
    // The callback only counts its calls; the second listing, made with no callback, is the
    // reference.
    const std::optional<MessageList> seen = listMessages(dir.path(), dir.path(), [&] { ++calls; });
    const std::optional<MessageList> plain = listMessages(dir.path(), dir.path());
    ASSERT_TRUE(seen);
    ASSERT_TRUE(plain);
    // Every ListingStep entries of cur/ and new/ together.
    EXPECT_GE(calls, int(files / ListingStep));
    ASSERT_EQ(seen->size(), files);
    ASSERT_EQ(plain->size(), files);
    // Calling out during the listing must not change its contents or its order.
    for (qsizetype i = 0; i < files; ++i) {
        EXPECT_EQ(seen->at(i).name, plain->at(i).name);
        EXPECT_EQ(seen->at(i).sub, plain->at(i).sub);
    }
    // The first entry holds the smallest time, so sorting did reverse the creation order.
    EXPECT_LT(seen->at(0).time, seen->at(files - 1).time);
}
