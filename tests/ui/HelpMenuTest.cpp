/*
 * Checks the Help menu using the fixture's recording shell and prompter. Contents opens help.html
 * from the program folder, or shows a message naming the folder or file when the document is
 * missing or the shell fails to open it. About shows a modal dialog parented to the main window.
 */
#include "MainWindowFixture.h"
#include "app/AppInfo.h"
#include "app/Shell.h"
#include "ui/main/frmAbout.h"

#include <QDir>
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
    // ASSERT in a void helper returns from the helper only; the calling test goes on.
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

TEST_F(HelpMenuTest, HelpFileContentsWithoutTheDocumentOrAProgramForItTellsWhere)
{
    startWindow();
    triggerAction(QStringLiteral("mHelpContents"));
    // With no document, no open is attempted at all.
    EXPECT_TRUE(shell.opened.isEmpty());
    ASSERT_EQ(prompter.shown.size(), 1);
    EXPECT_EQ(prompter.shown.first().text, helpNotFoundText(programFolder.path()));
    prompter.shown.clear();

    writeHelpDocument(programFolder.path());
    // The shell records the open but reports failure, so the message names the cleaned file path.
    shell.fails = true;
    triggerAction(QStringLiteral("mHelpContents"));
    EXPECT_EQ(shell.opened.size(), 1);
    ASSERT_EQ(prompter.shown.size(), 1);
    EXPECT_EQ(prompter.shown.first().text,
        helpNotOpenedText(QDir::cleanPath(programFolder.filePath(QStringLiteral("help.html")))));
    EXPECT_EQ(prompter.shown.first().title, AppTitle);
}

TEST_F(HelpMenuTest, AboutOpensOverTheWindow)
{
    startWindow();
    bool shown = false;
    // No context object: the lambda fires inside the about dialog's modal loop and closes it,
    // letting triggerAction return.
    QTimer::singleShot(0, [&] {
        auto* about = qobject_cast<ui::frmAbout*>(QApplication::activeModalWidget());
        ASSERT_NE(about, nullptr);
        shown = true;
        EXPECT_EQ(about->windowTitle(), QStringLiteral("About Kestrix"));
        EXPECT_EQ(about->parentWidget(), window.get());
        EXPECT_EQ(about->findChild<QLabel*>(QStringLiteral("Label1"))->text(), AppTitle);
        EXPECT_FALSE(about->findChild<QLabel*>(QStringLiteral("Image1"))->pixmap().isNull());
        about->close();
    });
    triggerAction(QStringLiteral("mHelpAbout"));
    EXPECT_TRUE(shown);
    EXPECT_TRUE(shell.opened.isEmpty());
}
