#include "MainWindowFixture.h"
#include "app/AppInfo.h"
#include "ui/main/frmAbout.h"

#include <QFile>
#include <QLabel>
#include <QTimer>

using namespace kx;
using kx::test::MainWindowTest;
using kx::test::ScriptedPrompter;

namespace {

using HelpMenuTest = MainWindowTest;

void writeHelpDocument(const QString& folder)
{
    QFile file(folder + QStringLiteral("/help.html"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("<!DOCTYPE html><title>Kestrix Help</title>");
}

} // namespace

TEST_F(HelpMenuTest, HelpFileContentsOpensTheDocumentBesideTheProgram)
{
    writeHelpDocument(programFolder.path());
    startWindow();
    triggerAction(QStringLiteral("mHelpContents"));
    ASSERT_EQ(shell.opened.size(), 1);
    EXPECT_EQ(shell.opened.first(), QUrl::fromLocalFile(programFolder.filePath(QStringLiteral("help.html"))));
    EXPECT_TRUE(prompter.shown.isEmpty());
}

TEST_F(HelpMenuTest, HelpFileContentsWithoutTheDocumentOrAProgramForItDoesNothingVisible)
{
    startWindow();
    triggerAction(QStringLiteral("mHelpContents"));
    EXPECT_TRUE(shell.opened.isEmpty());

    writeHelpDocument(programFolder.path());
    shell.fails = true;
    triggerAction(QStringLiteral("mHelpContents"));
    EXPECT_EQ(shell.opened.size(), 1);
    EXPECT_TRUE(prompter.shown.isEmpty());
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

TEST_F(HelpMenuTest, AboutOpensOverTheWindowAndClosesAfterAFailedVisit)
{
    startWindow();
    shell.fails = true;
    bool shown = false;
    QTimer::singleShot(0, [&] {
        auto* about = qobject_cast<ui::frmAbout*>(QApplication::activeModalWidget());
        ASSERT_NE(about, nullptr);
        shown = true;
        EXPECT_EQ(about->windowTitle(), QStringLiteral("About Kestrix"));
        EXPECT_EQ(about->parentWidget(), window.get());
        EXPECT_EQ(about->findChild<QLabel*>(QStringLiteral("Label1"))->text(), AppTitle);
        EXPECT_FALSE(about->findChild<QLabel*>(QStringLiteral("Image1"))->pixmap().isNull());
        QTest::mouseClick(about->findChild<QPushButton*>(QStringLiteral("cmdVisitWeb")), Qt::LeftButton);
        if (about->isVisible()) {
            ADD_FAILURE() << "About stayed open";
            about->close();
        }
    });
    triggerAction(QStringLiteral("mHelpAbout"));
    EXPECT_TRUE(shown);
    EXPECT_EQ(shell.opened, QList<QUrl> { QUrl(WebSiteAddress) });
    ASSERT_EQ(prompter.shown.size(), 1);
    EXPECT_EQ(prompter.shown.first().text, QStringLiteral("Initiation of a Browser Failed!  ... "));
    EXPECT_EQ(prompter.shown.first().title, AppTitle);
}
