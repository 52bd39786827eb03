#pragma once

#include "app/Settings.h"
#include "app/SettingsKeys.h"
#include "mailstore/MaildirStore.h"
#include "rules/RuleDatabase.h"
#include "support/MaildirFixture.h"
#include "support/RecordingShell.h"
#include "support/RuleFixture.h"
#include "support/ScriptedPrompter.h"
#include "ui/WindowsColour.h"
#include "ui/main/frmMain.h"

#include <QAction>
#include <QApplication>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>

// Texts in test failures as text.
inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace kx::test {

// The real main window over a small world in a temporary folder: an application folder with a
// rule database, a mail root with an Inbox and a Sent Items folder, a scripted prompter and rule
// dialogs that record how they were opened. Each test starts from this world afresh.
class MainWindowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(home.isValid());
        appFolder = home.path();
        mail.addFolder(QStringLiteral("Personal/INBOX"));
        mail.addFolder(QStringLiteral("Personal/Sent"));
        mail.addFolder(QStringLiteral("Personal/Receipts"));
        store = std::make_unique<mail::MaildirStore>(mail.root());
        database = std::make_unique<RuleDatabase>(AppFolder(appFolder));
        settings
            = std::make_unique<PreparedSettings>(PreparedSettings { MainSettings(AppFolder(appFolder)) });
    }

    void TearDown() override
    {
        if (window)
            window->close();
        window.reset();
    }

    // Three Inbox rules (the middle one inactive) and two Sent Items rules.
    void addStandardRules()
    {
        receiptsId = addRule(*database, ListKind::Inbox,
            makeRule(QStringLiteral("Receipts"), QStringLiteral("Personal/Receipts")), 0);
        FilingRule inactive = makeRule(QStringLiteral("Dormant"), QStringLiteral("Personal/Receipts"));
        dormantId = addRule(*database, ListKind::Inbox, inactive, 1);
        RawDatabase(AppFolder(appFolder).ruleDatabaseFile())
            .exec(QStringLiteral("UPDATE FilingRules SET FilingRuleActive = 0 WHERE FilingRuleID = %1")
                      .arg(dormantId));
        lastId = addRule(*database, ListKind::Inbox,
            makeRule(QStringLiteral("Everything"), QStringLiteral("Personal/Receipts")), 2);
        teamId = addRule(*database, ListKind::SentItems,
            makeRule(QStringLiteral("Team"), QStringLiteral("Personal/Receipts")), 0);
        clientsId = addRule(*database, ListKind::SentItems,
            makeRule(QStringLiteral("Clients"), QStringLiteral("Personal/Receipts")), 1);
    }

    // Makes the window and waits until its first activation has done its work.
    ui::frmMain& startWindow(double dpi = 96)
    {
        ui::MainWindowOptions options;
        options.appFolder = appFolder;
        options.store = store.get();
        options.prompter = &prompter;
        options.shell = &shell;
        options.programFolder = programFolder.path();
        options.logicalDpi = dpi;
        options.clock = windowClock;
        options.dialogs.ruleDialog = [this](const ui::RuleDialogRequest& request) {
            ruleDialogs.append(request);
            if (ruleDialogAction)
                ruleDialogAction(request);
        };
        window = std::make_unique<ui::frmMain>(std::move(options));
        QSignalSpy started(window.get(), &ui::frmMain::startedUp);
        window->show();
        EXPECT_TRUE(started.wait(5000));
        return *window;
    }

    template <class T> T* child(const QString& name) const
    {
        T* found = window->findChild<T*>(name);
        EXPECT_NE(found, nullptr) << name.toStdString();
        return found;
    }

    QListWidget* list(ListKind kind) const
    {
        return child<QListWidget>(
            kind == ListKind::Inbox ? QStringLiteral("lstInboxRules") : QStringLiteral("lstSentItemsRules"));
    }

    QPushButton* command(int index) const
    {
        return child<QPushButton>(QStringLiteral("cmdInboxFiling(%1)").arg(index));
    }

    // Finds a menu entry by name, checks that it can be chosen, and chooses it.
    void triggerAction(const QString& name)
    {
        QAction* entry = child<QAction>(name);
        ASSERT_NE(entry, nullptr);
        ASSERT_TRUE(entry->isEnabled()) << name.toStdString();
        entry->trigger();
    }

    // Clicks the list line whose text contains the given text, at the centre of its rectangle.
    void clickLine(ListKind kind, const QString& text, Qt::MouseButton button = Qt::LeftButton)
    {
        QListWidget* box = list(kind);
        const QList<QListWidgetItem*> found = box->findItems(text, Qt::MatchContains);
        ASSERT_FALSE(found.isEmpty()) << text.toStdString();
        const QRect rect = box->visualItemRect(found.first());
        QTest::mouseClick(box->viewport(), button, {}, rect.center());
    }

    void doubleClickLine(ListKind kind, const QString& text)
    {
        QListWidget* box = list(kind);
        const QList<QListWidgetItem*> found = box->findItems(text, Qt::MatchContains);
        ASSERT_FALSE(found.isEmpty()) << text.toStdString();
        const QPoint centre = box->visualItemRect(found.first()).center();
        QTest::mouseClick(box->viewport(), Qt::LeftButton, {}, centre);
        QTest::mouseDClick(box->viewport(), Qt::LeftButton, {}, centre);
    }

    QStringList lines(ListKind kind) const
    {
        QStringList texts;
        for (int i = 0; i < list(kind)->count(); ++i)
            texts.append(list(kind)->item(i)->text());
        return texts;
    }

    // The settings file as it stands, key by key ("" for a key not written).
    QString stored(SettingKey key) const { return settings->storedText(key); }

    QTemporaryDir home;
    QString appFolder;
    MaildirFixture mail;
    std::unique_ptr<mail::MaildirStore> store;
    std::unique_ptr<RuleDatabase> database;
    // The settings file as a test prepares it: a value that cannot be written fails the test.
    struct PreparedSettings
    {
        MainSettings file;
        void setValue(SettingKey key, const QString& value) { ASSERT_TRUE(file.setValue(key, value)); }
        void setCheck(SettingKey key, bool ticked) { ASSERT_TRUE(file.setCheck(key, ticked)); }
        QString storedText(SettingKey key) const { return file.storedText(key); }
    };
    std::unique_ptr<PreparedSettings> settings;
    ScriptedPrompter prompter;
    RecordingShell shell;
    QTemporaryDir programFolder; // where the help document is looked for
    QList<ui::RuleDialogRequest> ruleDialogs;
    std::function<void(const ui::RuleDialogRequest&)> ruleDialogAction;
    const Clock* windowClock = nullptr; // null: the system clock
    std::unique_ptr<ui::frmMain> window;

    qint32 receiptsId = 0;
    qint32 dormantId = 0;
    qint32 lastId = 0;
    qint32 teamId = 0;
    qint32 clientsId = 0;
};

} // namespace kx::test
