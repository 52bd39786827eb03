/*
 * Tests a folder browser that walks a store's namespace one level at a time. browseTop lists the
 * top folders. Each call to choose takes an entry's position and the path built so far; it either
 * descends into that folder's subfolders or, for a folder without any, marks the path complete.
 * The fixture mixes nested and Maildir++ folders under one root so that both layouts are browsed
 * alike. Positions are taken from entries the browser returned, so a test browses before it
 * chooses.
 */
#include "mailstore/FolderBrowser.h"

#include "mailstore/MaildirStore.h"
#include "support/MaildirFixture.h"

#include <gtest/gtest.h>

using namespace kx;
using kx::test::MaildirFixture;

namespace {

class FolderBrowserTest : public ::testing::Test
{
protected:
    FolderBrowserTest()
    {
        mail.addFolder(QStringLiteral("Personal/INBOX"));
        mail.addFolder(QStringLiteral("Personal/Projects/Zeta"));
        mail.addFolder(QStringLiteral("Personal/Projects/Alpha/Notes"));
        mail.addFolder(QStringLiteral("Work/INBOX"));
        // The Lists folders use the Maildir++ layout, where subfolders are dotted directories, yet
        // they must browse as the same tree as the nested ones.
        mail.addFolder(QStringLiteral("Lists/INBOX"), MaildirFixture::Layout::MaildirPlusPlus);
        mail.addFolder(QStringLiteral("Lists/Debian/Devel"), MaildirFixture::Layout::MaildirPlusPlus);
    }

    // The position of the entry of that name.
    static int positionOf(const QList<mail::BrowseEntry>& entries, const QString& name)
    {
        for (const mail::BrowseEntry& entry : entries) {
            if (entry.name == name)
                return entry.position;
        }
        // A missing name records a failure but lets the test go on; the 0 returned is a position
        // that choose rejects.
        ADD_FAILURE() << "no entry " << name.toStdString();
        return 0;
    }
    static QStringList names(const QList<mail::BrowseEntry>& entries)
    {
        QStringList list;
        for (const mail::BrowseEntry& entry : entries)
            list.append(entry.name);
        // Sorted so that comparisons do not depend on the order in which the browser lists
        // entries.
        list.sort();
        return list;
    }

    MaildirFixture mail;
    // These members are built before the constructor body runs, so the store and namespace exist
    // before any folder is added to the fixture.
    mail::MaildirStore store { mail.root() };
    mail::NamespacePtr ns = store.createNamespace();
    mail::FolderBrowser browser;
};

} // namespace

TEST_F(FolderBrowserTest, EachEntryLeadsBackToItsFolderInTheCollection)
{
    const QList<mail::BrowseEntry> top = browser.browseTop(*ns);
    // One entry per top folder, and each position indexes ns->FolderAt directly.
    ASSERT_EQ(top.size(), ns->FolderCount());
    for (const mail::BrowseEntry& entry : top)
        EXPECT_EQ(ns->FolderAt(entry.position)->Name(), entry.name);
    EXPECT_EQ(names(top), (QStringList { "Lists", "Personal", "Work" }));
    // At the top level the separator is still empty; it becomes "/" once a level below the top is
    // shown.
    EXPECT_EQ(browser.pathSeparator(), QString());
}

TEST_F(FolderBrowserTest, ChoosingDescendsAndBuildsThePathUntilAFolderWithoutSubfolders)
{
    // At the top, the path so far is empty, so the result path is just the chosen name.
    auto choice = browser.choose(positionOf(browser.browseTop(*ns), "Personal"), QString());
    ASSERT_TRUE(choice);
    EXPECT_EQ(choice->path, QStringLiteral("Personal"));
    EXPECT_FALSE(choice->complete);
    EXPECT_EQ(names(choice->entries), (QStringList { "INBOX", "Projects" }));
    EXPECT_EQ(browser.pathSeparator(), QStringLiteral("/"));

    // Passing the previous path makes choose append the chosen name after the separator, as in
    // "Personal" becoming "Personal/Projects".
    choice = browser.choose(positionOf(choice->entries, "Projects"), choice->path);
    ASSERT_TRUE(choice);
    EXPECT_EQ(choice->path, QStringLiteral("Personal/Projects"));
    EXPECT_EQ(names(choice->entries), (QStringList { "Alpha", "Zeta" }));

    // A folder with subfolders goes down a level; one without completes the path and leaves the
    // level as it was, so another of its folders can still be chosen.
    const QList<mail::BrowseEntry> projects = choice->entries;
    choice = browser.choose(positionOf(projects, "Zeta"), choice->path);
    ASSERT_TRUE(choice);
    EXPECT_EQ(choice->path, QStringLiteral("Personal/Projects/Zeta"));
    EXPECT_TRUE(choice->complete);
    EXPECT_TRUE(choice->entries.isEmpty());
    EXPECT_EQ(browser.levelCount(), 2);

    // Browsing again starts at the top with an empty separator.
    browser.browseTop(*ns);
    EXPECT_EQ(browser.pathSeparator(), QString());
}

TEST_F(FolderBrowserTest, MaildirPlusPlusStoresBrowseLikeNestedOnes)
{
    auto choice = browser.choose(positionOf(browser.browseTop(*ns), "Lists"), QString());
    ASSERT_TRUE(choice);
    EXPECT_EQ(names(choice->entries), (QStringList { "Debian", "INBOX" }));
    choice = browser.choose(positionOf(choice->entries, "Debian"), choice->path);
    ASSERT_TRUE(choice);
    choice = browser.choose(positionOf(choice->entries, "Devel"), choice->path);
    ASSERT_TRUE(choice);
    EXPECT_EQ(choice->path, QStringLiteral("Lists/Debian/Devel"));
    EXPECT_TRUE(choice->complete);
}

TEST_F(FolderBrowserTest, PositionsOutsideTheLevelChooseNothing)
{
    const QList<mail::BrowseEntry> top = browser.browseTop(*ns);
    // 0 and -1 fall below the level and size+1 lies beyond it; none of them choose anything.
    for (int position : { 0, -1, static_cast<int>(top.size()) + 1 })
        EXPECT_FALSE(browser.choose(position, QString())) << position;
    // Before any browsing there is no level at all.
    EXPECT_FALSE(mail::FolderBrowser().choose(1, QString()));
}
