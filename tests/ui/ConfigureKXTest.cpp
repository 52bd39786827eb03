/*
 * Drives the folder-locating dialog against a temporary Maildir tree. Each test opens it through
 * frmConfigureKX::locate, as the main window does, and acts on it from a zero-delay timer that
 * fires once the modal loop runs. The fixture builds a Personal and a Work store with nested
 * folders. ScriptedPrompter records, in order, every question and message the dialog shows and
 * supplies scripted answers. Helpers find controls by object name, click list items at their drawn
 * centres and browse down level by level. The tests check the path box, the listed names, the
 * prompts shown and the path handed back.
 */
#include "AccessibleNames.h"
#include "app/AppInfo.h"
#include "mailstore/MaildirStore.h"
#include "support/MaildirFixture.h"
#include "support/ScriptedPrompter.h"
#include "ui/main/frmConfigureKX.h"

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMainWindow>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>

using namespace kx;
using kx::test::MaildirFixture;
using kx::test::ScriptedPrompter;
using kx::ui::frmConfigureKX;

namespace {

// Asked before a chosen folder is taken; a Yes from the prompter closes the dialog, and a No
// leaves it open with the choice shown.
const QString ReadyQuestion = QStringLiteral("Are you ready to proceed?");
// Told, as information, when Use Selected Folder is pressed with no folder in hand, including at
// the top level with a store single-clicked.
const QString CompleteSelection = QStringLiteral("You must complete your selection.");

class ConfigureKXTest : public ::testing::Test
{
protected:
    // The tree gives a top level of Personal and Work. Personal holds INBOX, Sent and Projects;
    // Projects holds Alpha and Beta; Beta holds Notes. Sent has no subfolders, which some tests
    // rely on.
    ConfigureKXTest()
    {
        mail.addFolder(QStringLiteral("Personal/INBOX"));
        mail.addFolder(QStringLiteral("Personal/Sent"));
        // Folders with subfolders that hold messages of their own too.
        mail.addFolder(QStringLiteral("Personal/Projects"));
        mail.addFolder(QStringLiteral("Personal/Projects/Alpha"));
        mail.addFolder(QStringLiteral("Personal/Projects/Beta"));
        mail.addFolder(QStringLiteral("Personal/Projects/Beta/Notes"));
        mail.addFolder(QStringLiteral("Work/INBOX"));
        // expectShown requires every prompt to carry this title.
        mainWindow.setWindowTitle(AppTitle);
    }

    // Runs the location command's dialog as the main window does and acts on it while it is
    // shown modally. Returns the path handed back (FolderToManage).
    QString locate(ListKind kind, const QString& storedPath, const std::function<void(frmConfigureKX&)>& act)
    {
        // Set only once the timer has found a modal frmConfigureKX. If it stays false, locate
        // returned without running the dialog modally.
        bool acted = false;
        // Queued before locate starts the modal loop, so the action runs inside that loop with the
        // dialog already shown.
        QTimer::singleShot(0, [&] {
            auto* dialog = qobject_cast<frmConfigureKX*>(QApplication::activeModalWidget());
            if (!dialog)
                return;
            acted = true;
            act(*dialog);
            // A dialog the action left open is shut as the close box would shut it, and stillOpen
            // records that. Tests on close-box behaviour depend on this, and they reset the flag
            // themselves because it is never cleared here.
            if (dialog->isVisible()) {
                stillOpen = true;
                dialog->close();
            }
        });
        // The store is reached through this callable, so a test can pass one that throws in its
        // place.
        const QString path = frmConfigureKX::locate(
            kind, storedPath, [this] { return store.createNamespace(); }, prompter, failures, &mainWindow);
        EXPECT_TRUE(acted) << "the dialog was not shown modally";
        return path;
    }

    // Looks a control up by type and object name. A miss is reported non-fatally with the name and
    // yields null.
    template <typename T> static T* control(QWidget& dialog, const char* name)
    {
        auto* found = dialog.findChild<T*>(QString::fromLatin1(name));
        EXPECT_TRUE(found) << name;
        return found;
    }
    static QListWidget* list(QWidget& dialog) { return control<QListWidget>(dialog, "FolderList"); }
    static QString pathBox(QWidget& dialog)
    {
        return control<QLineEdit>(dialog, "txtFolderToManage")->text();
    }
    static void click(QWidget& dialog, const char* button)
    {
        QTest::mouseClick(control<QPushButton>(dialog, button), Qt::LeftButton);
    }
    static QStringList entries(QWidget& dialog)
    {
        QStringList names;
        // The names are read in displayed row order, so comparing them with a list also checks the
        // sort.
        for (int row = 0; row < list(dialog)->count(); ++row)
            names.append(list(dialog)->item(row)->text());
        return names;
    }
    static QPoint itemCentre(QWidget& dialog, const QString& name)
    {
        // The name must match exactly one item; if nothing matches, a null point is returned.
        const QList<QListWidgetItem*> items = list(dialog)->findItems(name, Qt::MatchExactly);
        EXPECT_EQ(items.size(), 1) << name.toStdString();
        return items.isEmpty() ? QPoint() : list(dialog)->visualItemRect(items.first()).center();
    }
    static void clickItem(QWidget& dialog, const QString& name)
    {
        // Clicks the viewport at the item's centre, so the view's own mouse handling selects the
        // item as a user's click would.
        QTest::mouseClick(list(dialog)->viewport(), Qt::LeftButton, {}, itemCentre(dialog, name));
    }
    static void doubleClickItem(QWidget& dialog, const QString& name)
    {
        const QPoint at = itemCentre(dialog, name);
        // A plain click first, so the item is current and selected before the double click reaches
        // the view.
        QTest::mouseClick(list(dialog)->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(list(dialog)->viewport(), Qt::LeftButton, {}, at);
    }
    // Browses from the top down through the names given, each by a double click.
    static void browseDown(QWidget& dialog, const QStringList& names)
    {
        // Every browse starts from the top: this button empties the path box and lists the stores.
        click(dialog, "cmdBrowseManage");
        for (const QString& name : names)
            doubleClickItem(dialog, name);
    }

    void expectShown(const QList<std::pair<ScriptedPrompter::Kind, QString>>& expected)
    {
        // Fatal on a size mismatch, so the loop below never indexes past either list; an empty
        // list asserts that nothing was shown.
        ASSERT_EQ(prompter.shown.size(), expected.size());
        for (qsizetype i = 0; i < expected.size(); ++i) {
            EXPECT_EQ(prompter.shown.at(i).kind, expected.at(i).first) << i;
            EXPECT_EQ(prompter.shown.at(i).text, expected.at(i).second) << i;
            EXPECT_EQ(prompter.shown.at(i).title, AppTitle) << i;
        }
    }

    MaildirFixture mail;
    // Rooted in the fixture's temporary tree, so each test gets its own folders.
    mail::MaildirStore store { mail.root() };
    ScriptedPrompter prompter;
    // The window tells the store's failures in a message box, as the prompter's information.
    FailureSink failures { messageBoxTeller(prompter) };
    QMainWindow mainWindow;
    // Set by locate when the action left the dialog open and it had to be closed by the close box.
    bool stillOpen = false;
};

using Kind = ScriptedPrompter::Kind;

} // namespace

TEST_F(ConfigureKXTest, OpensWithTheTextsOfTheFolderBeingLocatedAndTheStoredLocation)
{
    // The second text puts two line breaks between its two sentences.
    const QString LB = LineBreak;
    struct Case
    {
        ListKind kind;
        QString which, first, second;
    };
    const Case cases[] = {
        { ListKind::Inbox, "Locating Your Inbox Folder",
            "Kestrix will process the eMail messages within a desired Inbox Folder and file them according "
            "to your filing rules.",
            "If you have not yet specified your Inbox Folder or if you wish to change your specification ... "
            "  Please use the browse facility below.  "
                + LB + LB
                + "Browse your currently configured mail folders and select your desired folder by double "
                  "clicking it on the list." },
        { ListKind::SentItems, "Locating Your Sent Items Folder",
            "Kestrix will process the eMail messages within a desired Sent Items Folder and file them "
            "according to your filing rules.",
            "If you have not yet specified your Sent Items Folder or if you wish to change your "
            "specification ...   Please use the browse facility below.  "
                + LB + LB
                + "Browse your currently configured mail folders and select your desired folder by double "
                  "clicking it on the list." },
    };
    // Both kinds open on the same stored path. Only the headings and texts differ, and the list
    // stays empty until browsing starts.
    for (const Case& c : cases) {
        locate(c.kind, QStringLiteral("Personal/Sent"), [&](frmConfigureKX& dialog) {
            EXPECT_EQ(control<QLabel>(dialog, "lblWhichFolder")->text(), c.which);
            EXPECT_TRUE(control<QLabel>(dialog, "lblWhichFolder")->font().bold());
            EXPECT_EQ(control<QLabel>(dialog, "lblBrowseFolders")->text(), c.first);
            EXPECT_EQ(control<QLabel>(dialog, "lblBrowseFolders2")->text(), c.second);
            EXPECT_EQ(dialog.windowTitle(), AppTitle);
            EXPECT_EQ(pathBox(dialog), QStringLiteral("Personal/Sent"));
            EXPECT_TRUE(list(dialog)->isVisible());
            EXPECT_EQ(list(dialog)->count(), 0);
            EXPECT_TRUE(control<QPushButton>(dialog, "cmdApply")->isVisible());
            EXPECT_EQ(control<QPushButton>(dialog, "cmdCancel")->text(), QStringLiteral("Cancel Selection"));
            EXPECT_EQ(control<QPushButton>(dialog, "cmdBrowseManage")->text(),
                QStringLiteral("Browse For Desired Folder"));
        });
    }
    // Opening and then closing with the close box asks nothing.
    EXPECT_TRUE(prompter.shown.isEmpty());
}

TEST_F(ConfigureKXTest, UseSelectedFolderAtOnceAsksAndKeepsTheStoredLocation)
{
    // One Yes, for the ready question.
    prompter.answers = { true };
    const QString path = locate(ListKind::Inbox, QStringLiteral("Personal/INBOX"),
        [](frmConfigureKX& dialog) { click(dialog, "cmdApply"); });
    // Without any browsing, Use Selected Folder takes the stored path.
    EXPECT_EQ(path, QStringLiteral("Personal/INBOX"));
    EXPECT_FALSE(stillOpen);
    expectShown({ { Kind::Question, ReadyQuestion } });
}

TEST_F(ConfigureKXTest, UseSelectedFolderWithNoLocationAsksToCompleteTheSelection)
{
    // With no stored path, there is nothing to use until a folder below the top level is chosen.
    const QString path = locate(ListKind::SentItems, QString(), [this](frmConfigureKX& dialog) {
        click(dialog, "cmdApply");
        EXPECT_TRUE(dialog.isVisible());
        // At the top level nothing is chosen yet, even with a folder single-clicked.
        click(dialog, "cmdBrowseManage");
        clickItem(dialog, QStringLiteral("Personal"));
        click(dialog, "cmdApply");
        EXPECT_TRUE(dialog.isVisible());
        // Two presses give two separate notices, one for the empty start and one for the
        // single-clicked store.
        expectShown({ { Kind::Information, CompleteSelection }, { Kind::Information, CompleteSelection } });
    });
    // Neither press closed the dialog, so the close box ended it.
    EXPECT_TRUE(stillOpen);
    // Closed with the close box: the location it was opened with, none.
    EXPECT_EQ(path, QString());
}

TEST_F(ConfigureKXTest, BrowsingListsEachLevelSortedAndBuildsThePath)
{
    // Names are sorted without regard to case, as the rule dialogs' browser sorts them.
    mail.addFolder(QStringLiteral("Personal/archive"));
    locate(ListKind::Inbox, QStringLiteral("Personal/INBOX"), [](frmConfigureKX& dialog) {
        click(dialog, "cmdBrowseManage");
        EXPECT_EQ(pathBox(dialog), QString());
        EXPECT_EQ(entries(dialog), (QStringList { "Personal", "Work" }));
        // A double click descends: the path box takes the folder's path and the list shows its
        // subfolders.
        doubleClickItem(dialog, QStringLiteral("Personal"));
        EXPECT_EQ(pathBox(dialog), QStringLiteral("Personal"));
        EXPECT_EQ(entries(dialog), (QStringList { "archive", "INBOX", "Projects", "Sent" }));
        doubleClickItem(dialog, QStringLiteral("Projects"));
        EXPECT_EQ(pathBox(dialog), QStringLiteral("Personal/Projects"));
        EXPECT_EQ(entries(dialog), (QStringList { "Alpha", "Beta" }));
        // Nothing has been single-clicked at this level yet.
        EXPECT_EQ(dialog.SelectedFolderName(), QString());

        // "Browse For Desired Folder" goes back to the top from anywhere.
        click(dialog, "cmdBrowseManage");
        EXPECT_EQ(pathBox(dialog), QString());
        EXPECT_EQ(entries(dialog), (QStringList { "Personal", "Work" }));
    });
}

TEST_F(ConfigureKXTest, ASingleClickedSubfolderIsAddedToThePath)
{
    prompter.answers = { true };
    const QString path = locate(ListKind::Inbox, QStringLiteral("Work/INBOX"), [](frmConfigureKX& dialog) {
        // The single-clicked name is added to the level's path "Personal/Projects", giving the
        // folder handed back.
        browseDown(dialog, { "Personal", "Projects" });
        clickItem(dialog, QStringLiteral("Beta"));
        EXPECT_EQ(dialog.SelectedFolderName(), QStringLiteral("Beta"));
        click(dialog, "cmdApply");
    });
    EXPECT_EQ(path, QStringLiteral("Personal/Projects/Beta"));
    expectShown({ { Kind::Question, ReadyQuestion } });
}

// A plain directory of mail folders and a Maildir++ parent without a directory of its own can be
// browsed into but hold no messages: neither is taken as the location.
TEST_F(ConfigureKXTest, AFolderThatOnlyHoldsOtherFoldersIsRefused)
{
    // Each store holds a real INBOX and a Lists folder with a Qt subfolder. The plain layout gives
    // Lists a directory with no mail; the Maildir++ layout gives it no directory at all.
    mail.addFolder(QStringLiteral("Plain/INBOX"));
    mail.addFolder(QStringLiteral("Plain/Lists/Qt"));
    mail.addFolder(QStringLiteral("Plus/INBOX"), MaildirFixture::Layout::MaildirPlusPlus);
    mail.addFolder(QStringLiteral("Plus/Lists/Qt"), MaildirFixture::Layout::MaildirPlusPlus);
    for (const char* storeName : { "Plain", "Plus" }) {
        // Labels any failure with the layout being checked.
        SCOPED_TRACE(storeName);
        prompter.shown.clear();
        // A single Yes, kept for the final choice of Qt.
        prompter.answers = { true };
        const QString lists = QLatin1String(storeName) + QStringLiteral("/Lists");
        const QString path
            = locate(ListKind::Inbox, QStringLiteral("Work/INBOX"), [&](frmConfigureKX& dialog) {
                  browseDown(dialog, { QLatin1String(storeName) });
                  clickItem(dialog, QStringLiteral("Lists"));
                  click(dialog, "cmdApply"); // single-clicked
                  EXPECT_TRUE(dialog.isVisible());
                  // The refusal leaves the stored location in force.
                  EXPECT_EQ(dialog.FolderToManage(), QStringLiteral("Work/INBOX"));
                  doubleClickItem(dialog, QStringLiteral("Lists"));
                  EXPECT_EQ(entries(dialog), QStringList { QStringLiteral("Qt") });
                  // With nothing single-clicked after descending, Apply means the level's own
                  // folder, and that is refused as well.
                  click(dialog, "cmdApply"); // the level's own folder
                  EXPECT_TRUE(dialog.isVisible());
                  expectShown({ { Kind::Information, frmConfigureKX::folderWithoutMailText(lists) },
                      { Kind::Information, frmConfigureKX::folderWithoutMailText(lists) } });
                  // A folder below it is taken as ever.
                  clickItem(dialog, QStringLiteral("Qt"));
                  click(dialog, "cmdApply");
              });
        // "Plain/Lists/Qt" or "Plus/Lists/Qt": two refusals and then one ready question, three
        // prompts in all.
        EXPECT_EQ(path, lists + QStringLiteral("/Qt"));
        EXPECT_EQ(prompter.shown.size(), 3);
        EXPECT_EQ(prompter.shown.value(2).text, ReadyQuestion);
    }
    // The refusal names the folder by its full path inside quotes.
    EXPECT_EQ(frmConfigureKX::folderWithoutMailText(QStringLiteral("Plain/Lists")),
        QStringLiteral("Kestrix cannot file from the folder \"Plain/Lists\": it only holds other folders."));
}

TEST_F(ConfigureKXTest, DescendingForgetsTheSingleClickedFolder)
{
    prompter.answers = { true };
    const QString path = locate(ListKind::Inbox, QString(), [](frmConfigureKX& dialog) {
        browseDown(dialog, { "Personal" });
        // Selected, then dropped when the list moves down a level.
        clickItem(dialog, QStringLiteral("Sent"));
        doubleClickItem(dialog, QStringLiteral("Projects"));
        EXPECT_EQ(dialog.SelectedFolderName(), QString());
        click(dialog, "cmdApply");
    });
    // The level's own path, not Sent and not Sent under Projects.
    EXPECT_EQ(path, QStringLiteral("Personal/Projects"));
}

TEST_F(ConfigureKXTest, AFolderWithoutSubfoldersHidesTheListAndIsUsedWithoutAQuestion)
{
    const QString path
        = locate(ListKind::SentItems, QStringLiteral("Work/INBOX"), [](frmConfigureKX& dialog) {
              // Sent has no subfolders, so double-clicking it ends the browse there.
              browseDown(dialog, { "Personal", "Sent" });
              EXPECT_TRUE(list(dialog)->isHidden());
              // Hidden and disabled, so the empty list cannot take clicks or focus.
              EXPECT_FALSE(list(dialog)->isEnabled());
              EXPECT_TRUE(control<QPushButton>(dialog, "cmdApply")->isVisible());
              EXPECT_EQ(pathBox(dialog), QStringLiteral("Personal/Sent"));
              // A folder reached this way is taken at once: no question, and the dialog closes.
              click(dialog, "cmdApply");
          });
    EXPECT_FALSE(stillOpen);
    EXPECT_EQ(path, QStringLiteral("Personal/Sent"));
    EXPECT_TRUE(prompter.shown.isEmpty());
}

TEST_F(ConfigureKXTest, EnterInTheListChoosesTheHighlightedFolderAndGoesNoFurther)
{
    const QString path = locate(ListKind::Inbox, QString(), [](frmConfigureKX& dialog) {
        click(dialog, "cmdBrowseManage");
        QListWidget* folders = list(dialog);
        // Enter is sent to the list itself, not to the dialog's default button.
        folders->setFocus();
        // Enter with nothing highlighted does nothing, and does not press a button either.
        QTest::keyClick(folders, Qt::Key_Return);
        EXPECT_TRUE(dialog.isVisible());
        EXPECT_EQ(pathBox(dialog), QString());

        clickItem(dialog, QStringLiteral("Personal"));
        // Return on a highlighted folder descends, as a double click does.
        QTest::keyClick(folders, Qt::Key_Return);
        EXPECT_TRUE(dialog.isVisible());
        EXPECT_EQ(pathBox(dialog), QStringLiteral("Personal"));
        clickItem(dialog, QStringLiteral("INBOX"));
        // The keypad Enter key behaves the same as Return.
        QTest::keyClick(folders, Qt::Key_Enter);
        EXPECT_TRUE(dialog.isVisible());
        EXPECT_EQ(pathBox(dialog), QStringLiteral("Personal/INBOX"));
        // INBOX has no subfolders, so descending into it hides the list.
        EXPECT_TRUE(folders->isHidden());
        click(dialog, "cmdApply");
    });
    EXPECT_EQ(path, QStringLiteral("Personal/INBOX"));
}

TEST_F(ConfigureKXTest, CancelSelectionHandsBackNothing)
{
    const QString path
        = locate(ListKind::Inbox, QStringLiteral("Personal/INBOX"), [](frmConfigureKX& dialog) {
              // Browsing has not changed the location, and Cancel hands back nothing anyway.
              browseDown(dialog, { "Work" });
              click(dialog, "cmdCancel");
          });
    // The button closed the dialog, so the close box was never needed.
    EXPECT_FALSE(stillOpen);
    EXPECT_EQ(path, QString());
}

TEST_F(ConfigureKXTest, TypingIntoThePathBoxChangesNothing)
{
    // Primes the clipboard, so Ctrl+V would paste a path if the box accepted input.
    QApplication::clipboard()->setText(QStringLiteral("Pasted/Folder"));
    const QString path
        = locate(ListKind::Inbox, QStringLiteral("Personal/INBOX"), [](frmConfigureKX& dialog) {
              auto* box = control<QLineEdit>(dialog, "txtFolderToManage");
              box->setFocus();
              QTest::keyClick(box, Qt::Key_End);
              QTest::keyClicks(box, QStringLiteral("/Extra"));
              QTest::keyClick(box, Qt::Key_Backspace);
              QTest::keyClick(box, Qt::Key_Home);
              QTest::keyClick(box, Qt::Key_Delete);
              QTest::keyClick(box, Qt::Key_V, Qt::ControlModifier);
              // Return in the box must not press a button and close the dialog.
              QTest::keyClick(box, Qt::Key_Return);
              EXPECT_TRUE(dialog.isVisible());
              // Typing, deleting and pasting all left the text as it was.
              EXPECT_EQ(box->text(), QStringLiteral("Personal/INBOX"));
              click(dialog, "cmdCancel");
          });
    EXPECT_EQ(path, QString());
}

TEST_F(ConfigureKXTest, AfterANoThePathNamesTheChosenFolderAndIsNeverDoubled)
{
    // Three Nos and then one Yes; the assertion at the end checks that exactly four questions were
    // asked.
    prompter.answers = { false, false, false, true };
    const QString path = locate(ListKind::Inbox, QString(), [](frmConfigureKX& dialog) {
        browseDown(dialog, { "Personal", "Projects" });
        clickItem(dialog, QStringLiteral("Alpha"));
        click(dialog, "cmdApply"); // No
        EXPECT_TRUE(dialog.isVisible());
        // After a No the chosen folder is shown and held, and the dialog stays open.
        EXPECT_EQ(pathBox(dialog), QStringLiteral("Personal/Projects/Alpha"));
        EXPECT_EQ(dialog.FolderToManage(), QStringLiteral("Personal/Projects/Alpha"));
        // Asking again about the same choice must not append Alpha a second time.
        click(dialog, "cmdApply"); // No again: the same folder
        EXPECT_EQ(dialog.FolderToManage(), QStringLiteral("Personal/Projects/Alpha"));

        // Another folder of the level single-clicked: that folder, not one below the first.
        clickItem(dialog, QStringLiteral("Beta"));
        click(dialog, "cmdApply"); // No
        EXPECT_EQ(dialog.FolderToManage(), QStringLiteral("Personal/Projects/Beta"));
        // Going down from there builds on the level's path.
        doubleClickItem(dialog, QStringLiteral("Beta"));
        EXPECT_EQ(pathBox(dialog), QStringLiteral("Personal/Projects/Beta"));
        EXPECT_EQ(entries(dialog), (QStringList { "Notes" }));
        // Nothing is single-clicked at Beta's level, so the level itself is taken.
        click(dialog, "cmdApply"); // Yes
    });
    EXPECT_EQ(path, QStringLiteral("Personal/Projects/Beta"));
    ASSERT_EQ(prompter.shown.size(), 4);
}

TEST_F(ConfigureKXTest, TheCloseBoxHandsBackTheLocationInHand)
{
    struct Case
    {
        const char* name;
        std::function<void(frmConfigureKX&)> act;
        QString expected;
    };
    // The close box hands back the location the dialog holds: the stored one, unchanged by
    // browsing, until a declined choice replaces it.
    const Case cases[] = {
        { "untouched", [](frmConfigureKX&) {}, QStringLiteral("Work/INBOX") },
        { "after browsing", [](frmConfigureKX& dialog) { browseDown(dialog, { "Personal" }); },
            QStringLiteral("Work/INBOX") },
        { "after a No",
            [](frmConfigureKX& dialog) {
                browseDown(dialog, { "Personal" });
                clickItem(dialog, QStringLiteral("Sent"));
                click(dialog, "cmdApply");
            },
            QStringLiteral("Personal/Sent") },
    };
    for (const Case& c : cases) {
        // Reset for each case, because locate never clears it.
        stillOpen = false;
        const QString path = locate(ListKind::Inbox, QStringLiteral("Work/INBOX"), c.act);
        EXPECT_TRUE(stillOpen) << c.name;
        EXPECT_EQ(path, c.expected) << c.name;
    }
}

TEST_F(ConfigureKXTest, EscapeCancelsAndKeepsTheFolderInForce)
{
    // Escape is "Cancel Selection", not the close box: whatever was browsed or declined, nothing
    // is handed back, so the folder in force when the dialog opened stays.
    struct Case
    {
        const char* name;
        std::function<void(frmConfigureKX&)> act;
    };
    const Case cases[] = {
        { "untouched", [](frmConfigureKX&) {} },
        { "after browsing", [](frmConfigureKX& dialog) { browseDown(dialog, { "Personal" }); } },
        { "after a No",
            [](frmConfigureKX& dialog) {
                browseDown(dialog, { "Personal" });
                clickItem(dialog, QStringLiteral("Sent"));
                click(dialog, "cmdApply");
            } },
        { "from the path box",
            [](frmConfigureKX& dialog) {
                browseDown(dialog, { "Personal" });
                clickItem(dialog, QStringLiteral("Sent"));
                click(dialog, "cmdApply");
                control<QLineEdit>(dialog, "txtFolderToManage")->setFocus();
            } },
    };
    for (const Case& c : cases) {
        stillOpen = false;
        // Used only by the cases that press Apply, and reset for each case.
        prompter.answers = { false };
        const QString path
            = locate(ListKind::Inbox, QStringLiteral("Work/INBOX"), [&](frmConfigureKX& dialog) {
                  // The window must be active before the action runs, so that a widget holds focus
                  // for the Escape below.
                  dialog.activateWindow();
                  EXPECT_TRUE(QTest::qWaitForWindowActive(&dialog));
                  c.act(dialog);
                  // Escape goes to whatever has focus: a button, the list after browsing, or the
                  // path box in the last case.
                  QWidget* focus = QApplication::focusWidget();
                  ASSERT_TRUE(focus) << c.name;
                  QTest::keyClick(focus, Qt::Key_Escape);
              });
        // Escape ended the dialog itself, so the close box was not used.
        EXPECT_FALSE(stillOpen) << c.name;
        EXPECT_EQ(path, QString()) << c.name;
    }
}

TEST_F(ConfigureKXTest, AccessibleNamesFollowTheCaptionsShown)
{
    // Checked twice because the visible controls change: once on opening, and once after browsing
    // into Sent, which hides the list.
    locate(ListKind::SentItems, QStringLiteral("Personal/Sent"), [](frmConfigureKX& dialog) {
        kx::test::expectNamesFollowCaptions(dialog);
        browseDown(dialog, { "Personal", "Sent" });
        kx::test::expectNamesFollowCaptions(dialog);
        click(dialog, "cmdCancel");
    });
}

TEST_F(ConfigureKXTest, AMailStoreThatCannotBeReachedIsToldAndLeavesTheListEmpty)
{
    // A timer of its own, because the store here is a factory that throws, which the fixture's
    // locate cannot take.
    bool acted = false;
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<frmConfigureKX*>(QApplication::activeModalWidget());
        ASSERT_TRUE(dialog);
        acted = true;
        click(*dialog, "cmdBrowseManage");
        EXPECT_EQ(list(*dialog)->count(), 0);
        click(*dialog, "cmdCancel");
    });
    // The failure goes to the session's sink with its kind, not to the prompter.
    QList<Failure> told;
    // A sink that only records, so the test can see the failure's kind and text.
    FailureSink recorded([&told](const Failure& failure) { told.append(failure); });
    frmConfigureKX::locate(
        ListKind::Inbox, QString(),
        []() -> mail::NamespacePtr { throw mail::MailStoreError(QStringLiteral("No mail folders.")); },
        prompter, recorded, &mainWindow);
    EXPECT_TRUE(acted);
    ASSERT_EQ(told.size(), 1);
    // The store error is passed on as mail that cannot be reached, with its message unchanged.
    EXPECT_EQ(told.first().kind, FailureKind::MailUnreachable);
    EXPECT_EQ(told.first().text, QStringLiteral("No mail folders."));
    // Nothing went to the prompter, because the failure was told only through the sink.
    expectShown({});
}
