#include "app/Shell.h"

#include "app/AppInfo.h"
#include "support/RecordingShell.h"
#include "support/ScriptedPrompter.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace kx;
using kx::test::RecordingShell;
using kx::test::ScriptedPrompter;

namespace {

const QString BrowserFailed = QStringLiteral("Initiation of a Browser Failed!  ... ");

void writeFile(const QString& path)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("<html></html>");
}

} // namespace

TEST(OpenWithShellTest, OpensAddressesAndDocumentsAsTheShellExpectsThem)
{
    struct Case
    {
        QString target;
        QUrl url;
    };
    const Case cases[] = {
        { WebSiteAddress, QUrl(QStringLiteral("https://kestrix.example.org")) },
        { MailToAddress, QUrl(QStringLiteral("mailto:support@kestrix.example.org")) },
        { QStringLiteral("/usr/share/kestrix/help.html"),
            QUrl::fromLocalFile(QStringLiteral("/usr/share/kestrix/help.html")) },
        { QStringLiteral("/tmp/a folder/with #hash.html"),
            QUrl::fromLocalFile(QStringLiteral("/tmp/a folder/with #hash.html")) },
    };
    for (const Case& c : cases) {
        RecordingShell shell;
        ScriptedPrompter prompter;
        OpenWithShell(shell, prompter, c.target);
        ASSERT_EQ(shell.opened.size(), 1) << c.target.toStdString();
        EXPECT_EQ(shell.opened.first(), c.url) << c.target.toStdString();
        EXPECT_TRUE(shell.opened.first().isLocalFile() == c.target.startsWith(u'/'));
        EXPECT_TRUE(prompter.shown.isEmpty());
    }
}

TEST(OpenWithShellTest, AnEmptyTargetOpensNothing)
{
    RecordingShell shell;
    ScriptedPrompter prompter;
    OpenWithShell(shell, prompter, QString());
    EXPECT_TRUE(shell.opened.isEmpty());
    EXPECT_TRUE(prompter.shown.isEmpty());
}

TEST(OpenWithShellTest, AFailedOpenIsToldOnce)
{
    RecordingShell shell;
    shell.fails = true;
    ScriptedPrompter prompter;
    OpenWithShell(shell, prompter, WebSiteAddress);
    EXPECT_EQ(shell.opened.size(), 1);
    ASSERT_EQ(prompter.shown.size(), 1);
    EXPECT_EQ(prompter.shown.first().kind, ScriptedPrompter::Kind::Information);
    EXPECT_EQ(prompter.shown.first().text, BrowserFailed);
    EXPECT_EQ(prompter.shown.first().title, AppTitle);
}

TEST(OpenWithShellTest, AnAddressThatIsNoUrlIsToldAsAFailure)
{
    RecordingShell shell;
    ScriptedPrompter prompter;
    OpenWithShell(shell, prompter, QStringLiteral("http://exa mple.org"));
    EXPECT_TRUE(shell.opened.isEmpty());
    ASSERT_EQ(prompter.shown.size(), 1);
    EXPECT_EQ(prompter.shown.first().text, BrowserFailed);
}

TEST(HelpDocumentTest, IsFoundBesideTheProgramThenInTheSharedFolderOfItsPrefix)
{
    QTemporaryDir prefix;
    const QString bin = prefix.filePath(QStringLiteral("bin"));
    QDir().mkpath(bin);
    EXPECT_EQ(findHelpDocument(bin), QString());

    const QString shared = prefix.filePath(QStringLiteral("share/kestrix/help.html"));
    writeFile(shared);
    EXPECT_EQ(findHelpDocument(bin), QDir::cleanPath(shared));

    const QString beside = bin + QStringLiteral("/help.html");
    writeFile(beside);
    EXPECT_EQ(findHelpDocument(bin), QDir::cleanPath(beside));
}

TEST(HelpDocumentTest, AFolderNamedLikeTheDocumentIsNoDocument)
{
    QTemporaryDir program;
    QDir(program.path()).mkdir(QStringLiteral("help.html"));
    EXPECT_EQ(findHelpDocument(program.path()), QString());
}

TEST(HelpDocumentTest, OpensThroughTheShellAndAMissingOrUnopenedDocumentDoesNothingVisible)
{
    QTemporaryDir program;
    RecordingShell shell;
    OpenHelpDocument(shell, program.path());
    EXPECT_TRUE(shell.opened.isEmpty());

    writeFile(program.filePath(QStringLiteral("help.html")));
    OpenHelpDocument(shell, program.path());
    ASSERT_EQ(shell.opened.size(), 1);
    EXPECT_EQ(shell.opened.first(), QUrl::fromLocalFile(program.filePath(QStringLiteral("help.html"))));

    // A shell that fails: nothing to tell, and there is no prompter to tell it with.
    shell.fails = true;
    OpenHelpDocument(shell, program.path());
    EXPECT_EQ(shell.opened.size(), 2);
}

TEST(HelpDocumentTest, IsPlainHtmlWhoseLinksWithinItAllLeadSomewhere)
{
    QFile file(QStringLiteral(QT_TESTCASE_SOURCEDIR "/../help/help.html"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString html = QString::fromUtf8(file.readAll());
    EXPECT_FALSE(html.contains(QStringLiteral("<script"), Qt::CaseInsensitive));
    EXPECT_FALSE(html.contains(QRegularExpression(QStringLiteral("\\son[a-z]+\\s*="))));

    QStringList ids;
    for (const auto& match : QRegularExpression(QStringLiteral("id=\"([^\"]+)\"")).globalMatch(html))
        ids.append(match.captured(1));
    int links = 0;
    for (const auto& match : QRegularExpression(QStringLiteral("href=\"#([^\"]+)\"")).globalMatch(html)) {
        ++links;
        EXPECT_TRUE(ids.contains(match.captured(1))) << match.captured(1).toStdString();
    }
    EXPECT_GT(links, 10);
}
