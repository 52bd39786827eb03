/*
 * Checks the About dialog against a main window that carries the application's title and a red
 * 32-pixel icon, so the dialog's caption and picture can be traced back to that window. Tests
 * either build the dialog directly, without addresses, or show it through showAbout with the
 * published page and mail address. In the second case a zero-delay timer presses a button inside
 * the modal loop. RecordingShell records each address it is asked to open and can be made to fail.
 * ScriptedPrompter records each message the dialog shows, so a test can check both after the
 * dialog closes.
 */
#include "AccessibleNames.h"
#include "app/AppInfo.h"
#include "support/RecordingShell.h"
#include "support/ScriptedPrompter.h"
#include "ui/main/frmAbout.h"

#include <QApplication>
#include <QLabel>
#include <QMainWindow>
#include <QPainter>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <gmime/gmime.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

using namespace kx;
using kx::test::RecordingShell;
using kx::test::ScriptedPrompter;
using kx::ui::frmAbout;

namespace {

class AboutTest : public ::testing::Test
{
protected:
    // The window is the dialog's parent: its title gives the About caption and its plain red icon
    // gives the dialog's picture, which the colour test at pixel (5, 5) looks for.
    AboutTest()
    {
        mainWindow.setWindowTitle(AppTitle);
        QPixmap picture(32, 32);
        picture.fill(Qt::red);
        mainWindow.setWindowIcon(QIcon(picture));
    }

    // Shows About as the Help menu does (with the addresses a published project would give it),
    // presses a button while it is shown, and tells whether the dialog closed.
    bool pressWhileShown(const char* button)
    {
        // Stays false if the dialog cannot be found, because the failed ASSERT only leaves the
        // lambda.
        bool closed = false;
        // Queued before showAbout, so it fires once the modal loop is running and the dialog is
        // the active modal widget.
        QTimer::singleShot(0, [&] {
            auto* dialog = qobject_cast<frmAbout*>(QApplication::activeModalWidget());
            ASSERT_TRUE(dialog);
            QTest::mouseClick(dialog->findChild<QPushButton*>(QString::fromLatin1(button)), Qt::LeftButton);
            // Read straight after the click, before anything else runs, so it shows whether the
            // button itself closed the dialog.
            closed = !dialog->isVisible();
            // A button that leaves the dialog open is closed here so that showAbout returns and
            // the test can report the failure.
            if (!closed)
                dialog->close();
        });
        frmAbout::showAbout(shell, prompter, &mainWindow, Published);
        return closed;
    }

    // The page and mail address a published project would pass; the directly built dialogs get
    // none and show their placeholder texts.
    const ui::AboutAddresses Published { QStringLiteral("https://pages.test/kestrix"),
        QStringLiteral("mailto:kestrix@pages.test") };
    RecordingShell shell;
    ScriptedPrompter prompter;
    QMainWindow mainWindow;
};

// Looks a label up by object name. A missing label fails the test non-fatally and yields an empty
// string, so the remaining checks still run.
QString label(QWidget& dialog, const char* name)
{
    auto* found = dialog.findChild<QLabel*>(QString::fromLatin1(name));
    EXPECT_TRUE(found) << name;
    return found ? found->text() : QString();
}

} // namespace

TEST_F(AboutTest, CaptionIsTheTitleUpToItsVersion)
{
    // Everything from the first version onward is dropped, even when a second one follows, and a
    // title with no version is kept whole.
    EXPECT_EQ(frmAbout::caption(QStringLiteral("Kestrix v2.00")), QStringLiteral("About Kestrix"));
    EXPECT_EQ(frmAbout::caption(QStringLiteral("Kestrix v2.00 v3")), QStringLiteral("About Kestrix"));
    EXPECT_EQ(frmAbout::caption(QStringLiteral("Kestrix")), QStringLiteral("About Kestrix"));
}

TEST_F(AboutTest, ShowsItsTextsTheAddressesAndTheLibrariesItRunsOn)
{
    // Built without addresses, so both address labels show their placeholders.
    frmAbout dialog(shell, prompter, &mainWindow);
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("About Kestrix"));
    EXPECT_EQ(label(dialog, "Label1"), QStringLiteral("Kestrix v2.00"));
    EXPECT_EQ(label(dialog, "Label2(1)"), QStringLiteral("For Linux Desktops"));
    EXPECT_EQ(label(dialog, "Label6"), QStringLiteral("Filing Your Email Messages ..."));
    EXPECT_EQ(label(dialog, "Label7"), QStringLiteral("Works With Your Maildir Folders !"));
    EXPECT_EQ(label(dialog, "Label3(0)"), QStringLiteral("No project page yet"));
    EXPECT_EQ(label(dialog, "Label3(1)"), QStringLiteral("No contact address yet"));
    EXPECT_EQ(
        dialog.findChild<QPushButton*>(QStringLiteral("cmdVisitWeb"))->text(), QStringLiteral("Visit Now"));
    EXPECT_EQ(dialog.findChild<QPushButton*>(QStringLiteral("cmdEmail"))->text(), QStringLiteral("Send Now"));

    // The versions of the libraries as they run, not as the headers said.
    const QString libraries = QStringLiteral("Qt %1, GMime %2.%3.%4, SQLite %5")
                                  .arg(QString::fromLatin1(qVersion()))
                                  .arg(gmime_major_version)
                                  .arg(gmime_minor_version)
                                  .arg(gmime_micro_version)
                                  .arg(QString::fromLatin1(sqlite3_libversion()));
    EXPECT_EQ(label(dialog, "Label5"), libraries);

    auto* title = dialog.findChild<QLabel*>(QStringLiteral("Label1"));
    EXPECT_TRUE(title->font().bold());
    EXPECT_TRUE(title->font().italic());
    // 15.75 points, kept exactly as a fractional size.
    EXPECT_DOUBLE_EQ(title->font().pointSizeF(), 15.75);
    EXPECT_EQ(title->palette().color(QPalette::WindowText), QColor(0, 0, 128));

    // The program's icon, in the dialog's caption and as its picture.
    auto* image = dialog.findChild<QLabel*>(QStringLiteral("Image1"));
    // Fatal, because the pixel read below needs an image to read from.
    ASSERT_FALSE(image->pixmap().isNull());
    // Red proves that the picture is the main window's icon.
    EXPECT_EQ(image->pixmap().toImage().pixelColor(5, 5), QColor(Qt::red));
    EXPECT_FALSE(dialog.windowIcon().isNull());
}

TEST_F(AboutTest, EachButtonOpensItsAddressAndClosesTheDialog)
{
    // Each press must open its address and close the dialog in the same click.
    EXPECT_TRUE(pressWhileShown("cmdVisitWeb"));
    EXPECT_TRUE(pressWhileShown("cmdEmail"));
    // The shell receives both addresses in the order the buttons were pressed, with the mail
    // address still carrying its mailto scheme.
    EXPECT_EQ(shell.opened,
        (QList<QUrl> { QUrl(QStringLiteral("https://pages.test/kestrix")),
            QUrl(QStringLiteral("mailto:kestrix@pages.test")) }));
    // A shell that succeeds leads to no message.
    EXPECT_TRUE(prompter.shown.isEmpty());

    // With addresses given, the labels show the page as it is and the mail address without its
    // scheme.
    frmAbout dialog(shell, prompter, &mainWindow, Published);
    EXPECT_EQ(label(dialog, "Label3(0)"), QStringLiteral("https://pages.test/kestrix"));
    EXPECT_EQ(label(dialog, "Label3(1)"), QStringLiteral("kestrix@pages.test"));
}

TEST_F(AboutTest, WithoutAProjectPageOrContactTheButtonsAreDisabledAndSaySo)
{
    // The program has no page of its own yet: no button opens a made-up address.
    frmAbout dialog(shell, prompter, &mainWindow);
    struct Case
    {
        const char* button;
        QString tip;
    };
    const Case cases[] = {
        { "cmdVisitWeb", QStringLiteral("Kestrix has no project page yet.") },
        { "cmdEmail", QStringLiteral("Kestrix has no contact address yet.") },
    };
    // Shown, so that the final visibility check means the clicks on the disabled buttons left the
    // dialog open.
    dialog.show();
    for (const Case& c : cases) {
        auto* button = dialog.findChild<QPushButton*>(QString::fromLatin1(c.button));
        ASSERT_TRUE(button) << c.button;
        EXPECT_FALSE(button->isEnabled()) << c.button;
        EXPECT_EQ(button->toolTip(), c.tip) << c.button;
        // A click on a disabled button must neither open an address nor close the dialog.
        QTest::mouseClick(button, Qt::LeftButton);
    }
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_TRUE(shell.opened.isEmpty());
    EXPECT_TRUE(prompter.shown.isEmpty());
}

TEST_F(AboutTest, AShellThatFailsIsToldAndTheDialogStillCloses)
{
    // From here on, every open the shell is asked for reports failure.
    shell.fails = true;
    for (const char* button : { "cmdVisitWeb", "cmdEmail" }) {
        // Cleared per button, so each press must account for exactly one message.
        prompter.shown.clear();
        EXPECT_TRUE(pressWhileShown(button)) << button;
        ASSERT_EQ(prompter.shown.size(), 1) << button;
        // The failure is told with the application's title as the box's title.
        EXPECT_EQ(prompter.shown.first().text, QStringLiteral("Initiation of a Browser Failed!  ... "));
        EXPECT_EQ(prompter.shown.first().title, AppTitle);
    }
    // Both addresses were still handed to the shell, even though each open failed.
    EXPECT_EQ(shell.opened.size(), 2);
}

TEST_F(AboutTest, AccessibleNamesFollowTheCaptionsShown)
{
    frmAbout dialog(shell, prompter, &mainWindow);
    // Shown, because the name check only looks at controls visible to the dialog.
    dialog.show();
    kx::test::expectNamesFollowCaptions(dialog);
    // The picture has no caption, so its short description is what the screen reader announces.
    EXPECT_EQ(kx::test::announcedName(*dialog.findChild<QWidget*>(QStringLiteral("Image1"))),
        QStringLiteral("Kestrix icon"));
}
