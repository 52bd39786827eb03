// Renders the main window and the rule dialogs over the demo sample and writes the pictures that
// the README shows.
// Run under the offscreen platform by scripts/screenshots.sh.

#include "app/Clock.h"
#include "demo/DemoData.h"
#include "filing/FolderPaths.h"
#include "mailstore/MaildirStore.h"
#include "rules/RuleDatabase.h"
#include "ui/main/frmAbout.h"
#include "ui/main/frmConfigureKX.h"
#include "ui/main/frmMain.h"
#include "ui/main/frmRuleCheck.h"
#include "ui/rules/FilingRuleDialog.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QKeyEvent>
#include <QListWidget>
#include <QPalette>
#include <QPixmap>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTextStream>
#include <QTimer>

namespace {

bool save(QWidget& window, const QString& path)
{
    QCoreApplication::processEvents();
    const bool saved = window.grab().save(path);
    QTextStream(stdout) << (saved ? "wrote " : "could not write ") << path << '\n';
    return saved;
}

// Answers every question No and shows nothing: the pictures show the dialogs as they stand.
class SilentPrompter : public kx::Prompter
{
public:
    void information(const QString&, const QString&) override { }
    bool question(const QString&, const QString&) override { return false; }
};

class NoShell : public kx::Shell
{
public:
    bool open(const QUrl&) override { return false; }
};

// The location dialog browsing the first store, a folder of it highlighted.
bool locationDialog(const QString& path, kx::mail::MailStore& store, QWidget* mainWindow)
{
    SilentPrompter prompter;
    kx::FailureSink failures { kx::messageBoxTeller(prompter) };
    kx::ui::frmConfigureKX dialog(
        [&store] { return store.createNamespace(); }, prompter, failures, mainWindow);
    dialog.setFolderTexts(kx::ListKind::Inbox);
    dialog.setStoredLocation(QString());
    dialog.show();
    QTest::mouseClick(dialog.findChild<QPushButton*>(QStringLiteral("cmdBrowseManage")), Qt::LeftButton);
    auto* list = dialog.findChild<QListWidget*>(QStringLiteral("FolderList"));
    if (list->count() > 0) {
        const QPoint at = list->visualItemRect(list->item(0)).center();
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, at);
    }
    if (list->count() > 1)
        list->setCurrentRow(1);
    list->setFocus();
    return save(dialog, path);
}

bool aboutDialog(const QString& path, QWidget* mainWindow)
{
    SilentPrompter prompter;
    NoShell shell;
    kx::ui::frmAbout dialog(shell, prompter, mainWindow);
    dialog.show();
    return save(dialog, path);
}

// The Inbox rule dialog showing the first Inbox rule, and the Sent Items dialog browsing a store's
// folders for a new rule.
bool saveRuleDialogs(kx::ui::frmMain& window, const kx::AppFolder& appFolder, kx::mail::MailStore& store,
    const QString& outDir)
{
    using kx::ui::FilingRuleDialog;
    kx::RuleDatabase database(appFolder);
    SilentPrompter prompter;
    kx::FailureSink failures;
    kx::FolderPaths folders(store, appFolder, failures);
    const kx::SystemClock clock;
    const kx::ui::RuleDialogServices services { appFolder, database, folders, prompter, clock, window };
    const QList<kx::FilingRule> rules = database.listInOrder(kx::ListKind::Inbox);
    if (rules.isEmpty())
        return false;

    FilingRuleDialog review(
        kx::ListKind::Inbox, kx::ui::RuleDialogMode::Edit, rules.first().FilingRuleID, services, &window);
    review.show();
    bool ok = save(review, outDir + QStringLiteral("/rule-dialog-inbox.png"));
    review.close();

    FilingRuleDialog browsing(kx::ListKind::SentItems, kx::ui::RuleDialogMode::Add, -1, services, &window);
    browsing.findChild<QComboBox*>(QStringLiteral("txtFilingRuleTitle"))
        ->setEditText(QStringLiteral("Replies to clients"));
    browsing.show();
    browsing.findChild<QPushButton*>(QStringLiteral("cmdBrowseManage"))->click();
    auto* list = browsing.findChild<QListWidget*>(QStringLiteral("FolderList"));
    list->setCurrentRow(list->count() - 1);
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QCoreApplication::sendEvent(list, &enter);
    list->setCurrentRow(0);
    ok = save(browsing, outDir + QStringLiteral("/rule-dialog-sent-items-browsing.png")) && ok;
    browsing.close();
    return ok;
}

// The Inbox rule menu's Check Filing Rules: the dialog is pictured once it is open, then closed.
bool ruleCheckDialog(QWidget& window, const QString& path)
{
    bool saved = false;
    bool opened = false;
    QTimer::singleShot(0, &window, [&] {
        if (auto* dialog = qobject_cast<kx::ui::frmRuleCheck*>(QApplication::activeModalWidget())) {
            opened = true;
            saved = save(*dialog, path);
            dialog->accept();
        }
    });
    window.findChild<QAction*>(QStringLiteral("mInboxFilingRulesCheck"))->trigger();
    return opened && saved;
}

// A dark colour scheme as a desktop gives one.
QPalette darkPalette()
{
    QPalette dark;
    dark.setColor(QPalette::Window, QColor(45, 45, 48));
    dark.setColor(QPalette::WindowText, QColor(235, 235, 235));
    dark.setColor(QPalette::Base, QColor(30, 30, 32));
    dark.setColor(QPalette::AlternateBase, QColor(45, 45, 48));
    dark.setColor(QPalette::Text, QColor(235, 235, 235));
    dark.setColor(QPalette::Button, QColor(60, 60, 64));
    dark.setColor(QPalette::ButtonText, QColor(235, 235, 235));
    dark.setColor(QPalette::ToolTipBase, QColor(60, 60, 40));
    dark.setColor(QPalette::ToolTipText, QColor(235, 235, 235));
    dark.setColor(QPalette::Highlight, QColor(42, 130, 218));
    dark.setColor(QPalette::HighlightedText, QColor(255, 255, 255));
    dark.setColor(QPalette::PlaceholderText, QColor(150, 150, 150));
    dark.setColor(QPalette::Disabled, QPalette::Text, QColor(130, 130, 130));
    dark.setColor(QPalette::Disabled, QPalette::WindowText, QColor(130, 130, 130));
    dark.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(130, 130, 130));
    dark.setColor(QPalette::Light, QColor(80, 80, 84));
    dark.setColor(QPalette::Midlight, QColor(70, 70, 74));
    dark.setColor(QPalette::Mid, QColor(50, 50, 54));
    dark.setColor(QPalette::Dark, QColor(25, 25, 27));
    dark.setColor(QPalette::Shadow, QColor(10, 10, 10));
    return dark;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const QString outDir = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("docs");
    // With --dark, the program as it starts under a dark colour scheme: the main window only.
    const bool dark = argc > 2 && QString::fromLocal8Bit(argv[2]) == QStringLiteral("--dark");
    if (dark) {
        QApplication::setStyle(QStringLiteral("Fusion"));
        QApplication::setPalette(darkPalette());
    }
    QDir().mkpath(outDir);

    QTemporaryDir sample;
    QString error;
    if (!sample.isValid() || !kx::writeDemoData(sample.path(), &error)) {
        QTextStream(stderr) << "could not write the demo sample: " << error << '\n';
        return 1;
    }
    const QString appFolder = sample.path() + QStringLiteral("/home");
    kx::mail::MaildirStore store(sample.path() + QStringLiteral("/mail"));

    kx::ui::MainWindowOptions options;
    options.appFolder = appFolder;
    options.store = &store;
    options.logicalDpi = 96;
    kx::ui::frmMain window(std::move(options));
    bool ok = true;
    QObject::connect(&window, &kx::ui::frmMain::startedUp, &window, [&] {
        if (dark) {
            ok = save(window, outDir + QStringLiteral("/main-window-dark.png")) && ok;
            window.close();
            return;
        }
        ok = save(window, outDir + QStringLiteral("/main-window-rules.png")) && ok;
        ok = locationDialog(outDir + QStringLiteral("/location-dialog.png"), store, &window) && ok;
        ok = aboutDialog(outDir + QStringLiteral("/about.png"), &window) && ok;
        ok = saveRuleDialogs(window, kx::AppFolder(appFolder), store, outDir) && ok;
        // The check of the Inbox rules, in its dialog, as the rule menu opens it.
        ok = ruleCheckDialog(window, outDir + QStringLiteral("/check-dialog.png")) && ok;
        // A preview of a run over the sample's Inbox: what each rule would take, nothing moved.
        window.findChild<QAction*>(QStringLiteral("mActionsPreview"))->trigger();
        // Scrolled to its end, where each rule's count and the total stand.
        window.findChild<QListWidget*>(QStringLiteral("lstInboxRules"))->scrollToBottom();
        ok = save(window, outDir + QStringLiteral("/main-window-preview.png")) && ok;
        // A run over the sample's Inbox: the panel lists what went where.
        window.findChild<QPushButton*>(QStringLiteral("cmdFileInboxMessages"))->click();
        ok = save(window, outDir + QStringLiteral("/main-window-filed.png")) && ok;
        // The interval facility switched on, its choices shown.
        window.findChild<QPushButton*>(QStringLiteral("cmdInboxDisplayRules"))->click();
        window.findChild<QCheckBox*>(QStringLiteral("chkFilingInterval"))->click();
        window.findChild<QCheckBox*>(QStringLiteral("chkIntervalChoice(1)"))->setChecked(true);
        ok = save(window, outDir + QStringLiteral("/main-window-interval.png")) && ok;
        // Closing writes the sample's settings file; leave the facility as the sample had it.
        window.findChild<QCheckBox*>(QStringLiteral("chkFilingInterval"))->click();
        // Active and inactive rules side by side: the second and the fourth rule switched off.
        auto* rules = window.findChild<QListWidget*>(QStringLiteral("lstInboxRules"));
        for (const int row : { 1, 3 }) {
            if (row >= rules->count())
                continue;
            const QRect line = rules->visualItemRect(rules->item(row));
            QTest::mouseClick(rules->viewport(), Qt::LeftButton, {}, line.center());
            window.findChild<QPushButton*>(QStringLiteral("cmdInboxFiling(13)"))->click();
        }
        ok = save(window, outDir + QStringLiteral("/main-window-rule-states.png")) && ok;
        window.close();
    });
    window.show();
    QTimer::singleShot(30000, &app, [&] {
        ok = false;
        QCoreApplication::quit();
    });
    app.exec();
    return ok ? 0 : 1;
}
