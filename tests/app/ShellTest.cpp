/*
 * Tests opening addresses and documents through a shell, finding and opening the help document,
 * and the content of the bundled help page. A RecordingShell keeps every URL it was handed in
 * `opened` and reports failure when `fails` is set. A ScriptedPrompter keeps each message it was
 * asked to show in `shown`. Each test reads these two records after the call under test to see
 * what reached the shell and what the user was told.
 */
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

// The failure text is compared for exact equality, including its double space and trailing dots,
// so it must change together with the message in the code under test.
const QString BrowserFailed = QStringLiteral("Initiation of a Browser Failed!  ... ");

// Creates the parent folders first because opening a QFile does not create missing directories; a
// failed ASSERT here ends only this helper, not the calling test.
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
    // Pairs the text handed to OpenWithShell with the exact URL the shell must receive for it.
    struct Case
    {
        QString target;
        QUrl url;
    };
    // The last path holds a space and a '#', which QUrl::fromLocalFile keeps as part of the path
    // rather than as a fragment, so a path must not be parsed as a URL string.
    const Case cases[] = {
        { QStringLiteral("https://pages.test/kestrix"), QUrl(QStringLiteral("https://pages.test/kestrix")) },
        { QStringLiteral("mailto:kestrix@pages.test"), QUrl(QStringLiteral("mailto:kestrix@pages.test")) },
        { QStringLiteral("/usr/share/kestrix/help.html"),
            QUrl::fromLocalFile(QStringLiteral("/usr/share/kestrix/help.html")) },
        { QStringLiteral("/tmp/a folder/with #hash.html"),
            QUrl::fromLocalFile(QStringLiteral("/tmp/a folder/with #hash.html")) },
    };
    for (const Case& c : cases) {
        // A new shell and prompter for each case, so the counts checked below start from zero.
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
    // The failing shell still records the URL, which is why `opened` holds one entry even though
    // the open failed.
    shell.fails = true;
    ScriptedPrompter prompter;
    OpenWithShell(shell, prompter, QStringLiteral("https://pages.test/kestrix"));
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
    // The space inside the host keeps this from being a usable URL: nothing is handed to the
    // shell, yet the user sees the same failure message as for a shell that fails.
    OpenWithShell(shell, prompter, QStringLiteral("http://exa mple.org"));
    EXPECT_TRUE(shell.opened.isEmpty());
    ASSERT_EQ(prompter.shown.size(), 1);
    EXPECT_EQ(prompter.shown.first().text, BrowserFailed);
}

TEST(HelpDocumentTest, IsFoundBesideTheProgramThenInTheSharedFolderOfItsPrefix)
{
    // Lays out a prefix with a bin folder, and later share/kestrix beside it, to match the two
    // places the document is looked for.
    QTemporaryDir prefix;
    const QString bin = prefix.filePath(QStringLiteral("bin"));
    QDir().mkpath(bin);
    EXPECT_EQ(findHelpDocument(bin), QString());

    const QString shared = prefix.filePath(QStringLiteral("share/kestrix/help.html"));
    writeFile(shared);
    // cleanPath normalises the expected path so that it compares equal to what findHelpDocument
    // returns.
    EXPECT_EQ(findHelpDocument(bin), QDir::cleanPath(shared));

    const QString beside = bin + QStringLiteral("/help.html");
    writeFile(beside);
    // The copy beside the program is preferred even though the shared copy still exists, which
    // shows the order of the search.
    EXPECT_EQ(findHelpDocument(bin), QDir::cleanPath(beside));
}

TEST(HelpDocumentTest, AFolderNamedLikeTheDocumentIsNoDocument)
{
    QTemporaryDir program;
    // A directory named help.html exists, but only a file counts, so the result stays empty.
    QDir(program.path()).mkdir(QStringLiteral("help.html"));
    EXPECT_EQ(findHelpDocument(program.path()), QString());
}

TEST(HelpDocumentTest, OpensThroughTheShellAndTellsWhereAMissingOrUnopenedDocumentIs)
{
    QTemporaryDir program;
    const QString bin = program.filePath(QStringLiteral("bin"));
    QDir().mkpath(bin);
    RecordingShell shell;
    ScriptedPrompter prompter;
    // With neither copy present, nothing is opened and one message names both places that were
    // searched.
    OpenHelpDocument(shell, prompter, bin);
    EXPECT_TRUE(shell.opened.isEmpty());
    ASSERT_EQ(prompter.shown.size(), 1);
    EXPECT_EQ(prompter.shown.first().text, helpNotFoundText(bin));
    EXPECT_EQ(prompter.shown.first().title, AppTitle);
    // Both places it is looked for are named, as paths a user can go to.
    EXPECT_TRUE(prompter.shown.first().text.contains(bin + QStringLiteral("/help.html")));
    EXPECT_TRUE(
        prompter.shown.first().text.contains(program.filePath(QStringLiteral("share/kestrix/help.html"))));
    // Only the prompter's record is cleared; the shell's `opened` keeps its entries across the
    // steps below.
    prompter.shown.clear();

    const QString document = bin + QStringLiteral("/help.html");
    writeFile(document);
    OpenHelpDocument(shell, prompter, bin);
    ASSERT_EQ(shell.opened.size(), 1);
    EXPECT_EQ(shell.opened.first(), QUrl::fromLocalFile(document));
    EXPECT_TRUE(prompter.shown.isEmpty());

    // A shell that fails: the path of the document and why it did not open.
    shell.fails = true;
    OpenHelpDocument(shell, prompter, bin);
    // Two entries, because the successful open from the step above is still recorded alongside
    // this failed one.
    EXPECT_EQ(shell.opened.size(), 2);
    ASSERT_EQ(prompter.shown.size(), 1);
    EXPECT_EQ(prompter.shown.first().text, helpNotOpenedText(document));
    EXPECT_TRUE(prompter.shown.first().text.contains(document));
    EXPECT_EQ(prompter.shown.first().title, AppTitle);
}

TEST(HelpDocumentTest, IsPlainHtmlWhoseLinksWithinItAllLeadSomewhere)
{
    // Reads the real help page from the source tree, relative to the test source folder, not a
    // copy made by the test.
    QFile file(QStringLiteral(QT_TESTCASE_SOURCEDIR "/../help/help.html"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString html = QString::fromUtf8(file.readAll());
    EXPECT_FALSE(html.contains(QStringLiteral("<script"), Qt::CaseInsensitive));
    // Rejects inline event-handler attributes such as ` onclick=`: whitespace, "on", lowercase
    // letters, optional spaces, then '='.
    EXPECT_FALSE(html.contains(QRegularExpression(QStringLiteral("\\son[a-z]+\\s*="))));

    QStringList ids;
    // Collects every id in the page, so each in-page link "#name" can be matched against an
    // existing anchor.
    for (const auto& match : QRegularExpression(QStringLiteral("id=\"([^\"]+)\"")).globalMatch(html))
        ids.append(match.captured(1));
    int links = 0;
    for (const auto& match : QRegularExpression(QStringLiteral("href=\"#([^\"]+)\"")).globalMatch(html)) {
        ++links;
        EXPECT_TRUE(ids.contains(match.captured(1))) << match.captured(1).toStdString();
    }
    // Requiring more than ten links keeps the check from passing when the link pattern matches
    // nothing at all.
    EXPECT_GT(links, 10);
}
