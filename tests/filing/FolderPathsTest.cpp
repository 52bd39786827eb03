/*
 * Tests how FolderPaths turns slash-separated folder paths into folders of a mail namespace, and
 * how it finds, keeps and re-finds the Inbox, Sent Items and filing folders. The fixture builds a
 * maildir tree with four folders under two top folders, a settings home in a temporary directory,
 * a store over the maildir root, and a scripted prompter that the failure sink reports to. Each
 * test writes a stored path with setSetting, calls an Establish method, and then checks the
 * current folder, the not-found flag and the messages the prompter recorded. Renaming a directory
 * on disk makes a folder already in hand stop working, so the tests can follow how FolderPaths
 * looks up the stored path again.
 */
#include "filing/FolderPaths.h"

#include "app/AppInfo.h"
#include "app/SettingsKeys.h"
#include "mailstore/MaildirStore.h"
#include "support/MaildirFixture.h"
#include "support/ScriptedPrompter.h"

#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace kx;
using kx::test::MaildirFixture;
using kx::test::ScriptedPrompter;

namespace {

// Each test gets a fresh temporary home and maildir tree, so settings and folders written by one
// test never reach another.
class FolderPathsTest : public ::testing::Test
{
protected:
    FolderPathsTest()
    {
        // Two top folders, "Store" and "Other", each hold an INBOX, so a path's first name has to
        // pick the store; "Store/Archive/2024" gives a path of three names.
        mail.addFolder(QStringLiteral("Store/INBOX"));
        mail.addFolder(QStringLiteral("Store/Sent"));
        mail.addFolder(QStringLiteral("Store/Archive/2024"));
        mail.addFolder(QStringLiteral("Other/INBOX"));
    }

    // Each call opens the main settings under the temporary home again and writes the value.
    // ASSERT_TRUE in a void helper ends only the helper, not the test that called it.
    void setSetting(SettingKey key, const QString& value)
    {
        ASSERT_TRUE(MainSettings(AppFolder(home.path())).setValue(key, value));
    }
    QString setting(SettingKey key) const
    {
        // The "<missing>" fallback keeps an absent key apart from one that is stored empty.
        return MainSettings(AppFolder(home.path())).storedText(key, QStringLiteral("<missing>"));
    }
    // Renames a folder's directory on disk within its parent: "Store/INBOX" renamed to "Renamed"
    // leaves "Store/Renamed", and a folder object resolved before no longer finds its directory.
    void renameDir(const QString& folderPath, const QString& newName)
    {
        QDir dir(mail.folderDir(folderPath));
        const QString from = dir.absolutePath();
        // `from` is taken before cdUp, so it still names the old directory, while
        // absoluteFilePath(newName) now names a sibling of it.
        dir.cdUp();
        ASSERT_TRUE(dir.rename(from, dir.absoluteFilePath(newName)));
    }

    // Members are built in declaration order: store reads mail.root(), failures reports through
    // prompter, and paths takes store and failures, so this order has to stay.
    QTemporaryDir home;
    MaildirFixture mail;
    mail::MaildirStore store { mail.root() };
    ScriptedPrompter prompter;
    FailureSink failures { messageBoxTeller(prompter) };
    FolderPaths paths { store, AppFolder(home.path()), failures };
};

// The message texts break their lines with CR LF pairs.
const QString LB = QStringLiteral("\r\n");

} // namespace

TEST_F(FolderPathsTest, ResolvesPathsOfTwoOrMoreNames)
{
    mail::NamespacePtr ns = store.createNamespace();
    EXPECT_EQ(
        FolderPaths::ResolveFolderPath(*ns, QStringLiteral("Store/INBOX"))->Name(), QStringLiteral("INBOX"));
    EXPECT_EQ(FolderPaths::ResolveFolderPath(*ns, QStringLiteral("Store/Archive/2024"))->Name(),
        QStringLiteral("2024"));
    // Both top folders hold an INBOX; the matching StoreID shows that "Other/INBOX" is looked up
    // in the store its first name gives.
    EXPECT_EQ(FolderPaths::ResolveFolderPath(*ns, QStringLiteral("Other/INBOX"))->StoreID(),
        ns->FolderByName(QStringLiteral("Other"))->StoreID());
}

TEST_F(FolderPathsTest, PathsThatNameNoFolderFail)
{
    mail::NamespacePtr ns = store.createNamespace();
    // Every path here throws MailStoreError: empty, a top folder alone, a trailing, doubled or
    // leading slash, an unknown store or folder, one name too many, and "..", which is taken as a
    // name and not as the parent.
    const QStringList bad = {
        QString(),
        QStringLiteral("Store"), // a store's top folder alone
        QStringLiteral("Store/"), // ends in "/"
        QStringLiteral("Store/INBOX/"),
        QStringLiteral("Store//INBOX"), // an empty name between
        QStringLiteral("/Store/INBOX"),
        QStringLiteral("Nowhere/INBOX"),
        QStringLiteral("Store/Nowhere"),
        QStringLiteral("Store/Archive/2024/Deeper"),
        QStringLiteral("Store/../Store/INBOX"),
    };
    for (const QString& path : bad)
        EXPECT_THROW(FolderPaths::ResolveFolderPath(*ns, path), mail::MailStoreError) << path.toStdString();
}

TEST_F(FolderPathsTest, EstablishResolvesTheStoredPathsAndKeepsThem)
{
    setSetting(keys::InboxFolder, QStringLiteral("Store/INBOX"));
    setSetting(keys::SentItemsFolder, QStringLiteral("Store/Sent"));
    paths.EstablishInbox();
    paths.EstablishSentItems();

    ASSERT_TRUE(paths.CurrentInboxFolder());
    ASSERT_TRUE(paths.CurrentSentItemsFolder());
    EXPECT_EQ(paths.CurrentInboxFolder()->Name(), QStringLiteral("INBOX"));
    EXPECT_EQ(paths.CurrentSentItemsFolder()->Name(), QStringLiteral("Sent"));
    EXPECT_FALSE(paths.InboxNotFound());
    EXPECT_FALSE(paths.SentItemsNotFound());
    EXPECT_TRUE(paths.mailNamespace());
    // With both paths found, nothing is shown, and the stored setting stays as it was written.
    EXPECT_TRUE(prompter.shown.isEmpty());
    EXPECT_EQ(setting(keys::InboxFolder), QStringLiteral("Store/INBOX"));
}

TEST_F(FolderPathsTest, FolderNotFoundMessagesAreExact)
{
    struct Case
    {
        SettingKey key;
        QString path;
        QString expected;
    };
    // Both not-found texts share one layout: the sentence, two line breaks, the instruction, two
    // breaks, the label and path, three breaks. Only the Sent Items text ends with the line about
    // the Locate command. An empty path and a top folder alone both count as not found.
    const QList<Case> cases = {
        { keys::InboxFolder, QStringLiteral("Store"),
            QStringLiteral("Your Inbox Folder could not be found.") + LB + LB
                + QStringLiteral("Using your mail program, please verify the current specification:") + LB
                + LB + QStringLiteral("Inbox Folder: Store") + LB + LB + LB },
        { keys::InboxFolder, QString(),
            QStringLiteral("Your Inbox Folder could not be found.") + LB + LB
                + QStringLiteral("Using your mail program, please verify the current specification:") + LB
                + LB + QStringLiteral("Inbox Folder: ") + LB + LB + LB },
        { keys::SentItemsFolder, QStringLiteral("Store/Sent/"),
            QStringLiteral("Your Sent Items Folder could not be found.") + LB + LB
                + QStringLiteral("Using your mail program, please verify the current specification:") + LB
                + LB + QStringLiteral("Sent Items Folder: Store/Sent/") + LB + LB + LB
                + QStringLiteral("Then use the 'File/Locate Your Sent Items Folder' "
                                 "option to specify the correct folder.") },
    };
    for (const Case& c : cases) {
        // A prompter, sink and FolderPaths of its own for each case, so exactly one message is
        // counted per case; they share the fixture's store and home, so setSetting reaches them.
        ScriptedPrompter seen;
        FailureSink told(messageBoxTeller(seen));
        FolderPaths fresh(store, AppFolder(home.path()), told);
        setSetting(c.key, c.path);
        const bool inbox = c.key == keys::InboxFolder;
        inbox ? fresh.EstablishInbox() : fresh.EstablishSentItems();

        EXPECT_TRUE(inbox ? fresh.InboxNotFound() : fresh.SentItemsNotFound());
        EXPECT_FALSE(inbox ? fresh.CurrentInboxFolder() : fresh.CurrentSentItemsFolder());
        ASSERT_EQ(seen.shown.size(), 1);
        EXPECT_EQ(seen.shown[0].kind, ScriptedPrompter::Kind::Information);
        EXPECT_EQ(seen.shown[0].text, c.expected);
        EXPECT_EQ(seen.shown[0].title, AppTitle);
    }
}

TEST_F(FolderPathsTest, CachedInboxStaysInUseWhileValid)
{
    setSetting(keys::InboxFolder, QStringLiteral("Store/INBOX"));
    paths.EstablishInbox();
    const mail::FolderPtr first = paths.CurrentInboxFolder();
    ASSERT_TRUE(first);

    // A changed setting is not even read while the folder in hand is valid.
    setSetting(keys::InboxFolder, QStringLiteral("Store/Nowhere"));
    // The folder in hand is still valid, so "Store/Nowhere" is never looked up and no message
    // appears.
    paths.EstablishInbox();
    EXPECT_EQ(paths.CurrentInboxFolder(), first);
    EXPECT_FALSE(paths.InboxNotFound());
    EXPECT_TRUE(prompter.shown.isEmpty());

    // Once the folder is gone its probe fails and the stored path is resolved
    // again.
    renameDir(QStringLiteral("Store/INBOX"), QStringLiteral("Renamed"));
    // The held folder now fails, the stored "Store/Nowhere" finds nothing, so the flag is set, the
    // old folder is kept and the message names the stored path, not the old one.
    paths.EstablishInbox();
    EXPECT_TRUE(paths.InboxNotFound());
    EXPECT_EQ(paths.CurrentInboxFolder(), first);
    ASSERT_EQ(prompter.shown.size(), 1);
    EXPECT_TRUE(prompter.shown[0].text.contains(QStringLiteral("Inbox Folder: Store/Nowhere")));

    setSetting(keys::InboxFolder, QStringLiteral("Store/Renamed"));
    paths.EstablishInbox();
    EXPECT_FALSE(paths.InboxNotFound());
    ASSERT_TRUE(paths.CurrentInboxFolder());
    EXPECT_EQ(paths.CurrentInboxFolder()->Name(), QStringLiteral("Renamed"));
}

TEST_F(FolderPathsTest, ForgottenFolderTakesTheNewPathAtOnce)
{
    setSetting(keys::SentItemsFolder, QStringLiteral("Store/Sent"));
    paths.EstablishSentItems();
    setSetting(keys::SentItemsFolder, QStringLiteral("Other/INBOX"));
    // forget drops the folder in hand, so the next Establish reads the setting even though
    // "Store/Sent" still exists.
    paths.forget(ListKind::SentItems);
    paths.EstablishSentItems();
    ASSERT_TRUE(paths.CurrentSentItemsFolder());
    EXPECT_EQ(paths.CurrentSentItemsFolder()->StoreID(),
        FolderPaths::ResolveFolderPath(*store.createNamespace(), QStringLiteral("Other/INBOX"))->StoreID());
    EXPECT_FALSE(paths.SentItemsNotFound());
    EXPECT_TRUE(prompter.shown.isEmpty());
}

TEST_F(FolderPathsTest, FailedTargetKeepsThePreviousFolder)
{
    paths.EstablishFilingFolder(QStringLiteral("Store/Archive/2024"));
    const mail::FolderPtr archive = paths.CurrentFilingFolder();
    ASSERT_TRUE(archive);
    EXPECT_EQ(archive->Name(), QStringLiteral("2024"));
    EXPECT_FALSE(paths.TargetFolderNotFound());
    // Kept so the later call can be shown to replace it.
    const mail::NamespacePtr firstNamespace = paths.mailNamespace();

    renameDir(QStringLiteral("Store/Archive"), QStringLiteral("Old"));
    // After "Store/Archive" becomes "Store/Old", the same target finds nothing: the flag is set,
    // the previous folder stays current, and the filing-folder message has no closing line.
    paths.EstablishFilingFolder(QStringLiteral("Store/Archive/2024"));
    EXPECT_TRUE(paths.TargetFolderNotFound());
    EXPECT_EQ(paths.CurrentFilingFolder(), archive);
    EXPECT_NE(paths.mailNamespace(),
        firstNamespace); // a new namespace for every target
    ASSERT_EQ(prompter.shown.size(), 1);
    EXPECT_EQ(prompter.shown[0].text,
        QStringLiteral("Your Filing Folder could not be found.") + LB + LB
            + QStringLiteral("Using your mail program, please verify the current specification:") + LB + LB
            + QStringLiteral("Filing Folder: Store/Archive/2024") + LB + LB + LB);
    EXPECT_EQ(prompter.shown[0].title, AppTitle);

    paths.EstablishFilingFolder(QStringLiteral("Store/Old/2024"));
    EXPECT_FALSE(paths.TargetFolderNotFound());
    ASSERT_TRUE(paths.CurrentFilingFolder());
    EXPECT_EQ(paths.CurrentFilingFolder()->Name(), QStringLiteral("2024"));
}

TEST_F(FolderPathsTest, FolderInHandThatCameBackClearsTheNotFoundFlag)
{
    setSetting(keys::InboxFolder, QStringLiteral("Store/INBOX"));
    paths.EstablishInbox();
    ASSERT_TRUE(paths.CurrentInboxFolder());

    renameDir(QStringLiteral("Store/INBOX"), QStringLiteral("Away"));
    paths.EstablishInbox();
    ASSERT_TRUE(paths.InboxNotFound());

    // The folder comes back under its name: the folder in hand is valid again, so the commands
    // that test the flag must not stop.
    QDir storeDir(mail.root() + QStringLiteral("/Store"));
    // Renames "Away" back to "INBOX" inside the store's directory; the relative names resolve
    // against storeDir.
    ASSERT_TRUE(storeDir.rename(QStringLiteral("Away"), QStringLiteral("INBOX")));
    paths.EstablishInbox();
    EXPECT_FALSE(paths.InboxNotFound());
    // Still one message: finding the folder in hand again clears the flag without showing
    // anything.
    EXPECT_EQ(prompter.shown.size(), 1);
}
