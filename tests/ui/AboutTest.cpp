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
    AboutTest()
    {
        mainWindow.setWindowTitle(AppTitle);
        QPixmap picture(32, 32);
        picture.fill(Qt::red);
        mainWindow.setWindowIcon(QIcon(picture));
    }

    // Shows About as the Help menu does, presses a button while it is shown, and tells whether
    // the dialog closed.
    bool pressWhileShown(const char* button)
    {
        bool closed = false;
        QTimer::singleShot(0, [&] {
            auto* dialog = qobject_cast<frmAbout*>(QApplication::activeModalWidget());
            ASSERT_TRUE(dialog);
            QTest::mouseClick(dialog->findChild<QPushButton*>(QString::fromLatin1(button)), Qt::LeftButton);
            closed = !dialog->isVisible();
            if (!closed)
                dialog->close();
        });
        frmAbout::showAbout(shell, prompter, &mainWindow);
        return closed;
    }

    RecordingShell shell;
    ScriptedPrompter prompter;
    QMainWindow mainWindow;
};

QString label(QWidget& dialog, const char* name)
{
    auto* found = dialog.findChild<QLabel*>(QString::fromLatin1(name));
    EXPECT_TRUE(found) << name;
    return found ? found->text() : QString();
}

} // namespace

TEST_F(AboutTest, CaptionIsTheTitleUpToItsVersion)
{
    EXPECT_EQ(frmAbout::caption(QStringLiteral("Kestrix v2.00")), QStringLiteral("About Kestrix"));
    EXPECT_EQ(frmAbout::caption(QStringLiteral("Kestrix v2.00 v3")), QStringLiteral("About Kestrix"));
    EXPECT_EQ(frmAbout::caption(QStringLiteral("Kestrix")), QStringLiteral("About Kestrix"));
}

TEST_F(AboutTest, ShowsItsTextsTheAddressesAndTheLibrariesItRunsOn)
{
    frmAbout dialog(shell, prompter, &mainWindow);
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("About Kestrix"));
    EXPECT_EQ(label(dialog, "Label1"), QStringLiteral("Kestrix v2.00"));
    EXPECT_EQ(label(dialog, "Label2(1)"), QStringLiteral("For Linux Desktops"));
    EXPECT_EQ(label(dialog, "Label6"), QStringLiteral("Filing Your Email Messages ..."));
    EXPECT_EQ(label(dialog, "Label7"), QStringLiteral("Works With Your Maildir Folders !"));
    EXPECT_EQ(label(dialog, "Label3(0)"), QStringLiteral("https://kestrix.example.org"));
    EXPECT_EQ(label(dialog, "Label3(1)"), QStringLiteral("support@kestrix.example.org"));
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
    EXPECT_DOUBLE_EQ(title->font().pointSizeF(), 15.75);
    EXPECT_EQ(title->palette().color(QPalette::WindowText), QColor(0, 0, 128));

    // The program's icon, in the dialog's caption and as its picture.
    auto* image = dialog.findChild<QLabel*>(QStringLiteral("Image1"));
    ASSERT_FALSE(image->pixmap().isNull());
    EXPECT_EQ(image->pixmap().toImage().pixelColor(5, 5), QColor(Qt::red));
    EXPECT_FALSE(dialog.windowIcon().isNull());
}

TEST_F(AboutTest, EachButtonOpensItsAddressAndClosesTheDialog)
{
    EXPECT_TRUE(pressWhileShown("cmdVisitWeb"));
    EXPECT_TRUE(pressWhileShown("cmdEmail"));
    EXPECT_EQ(shell.opened,
        (QList<QUrl> { QUrl(QStringLiteral("https://kestrix.example.org")),
            QUrl(QStringLiteral("mailto:support@kestrix.example.org")) }));
    EXPECT_TRUE(prompter.shown.isEmpty());
}

TEST_F(AboutTest, AShellThatFailsIsToldAndTheDialogStillCloses)
{
    shell.fails = true;
    for (const char* button : { "cmdVisitWeb", "cmdEmail" }) {
        prompter.shown.clear();
        EXPECT_TRUE(pressWhileShown(button)) << button;
        ASSERT_EQ(prompter.shown.size(), 1) << button;
        EXPECT_EQ(prompter.shown.first().text, QStringLiteral("Initiation of a Browser Failed!  ... "));
        EXPECT_EQ(prompter.shown.first().title, AppTitle);
    }
    EXPECT_EQ(shell.opened.size(), 2);
}
