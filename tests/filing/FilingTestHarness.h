#pragma once

#include "app/SettingsKeys.h"
#include "filing/FilingSession.h"
#include "filing/FilingWindow.h"
#include "mailstore/MaildirStore.h"
#include "mailstore/MaildirStoreOptions.h"
#include "rules/RuleDatabase.h"
#include "rules/RulePanel.h"
#include "support/MaildirFixture.h"
#include "support/MockClock.h"
#include "support/RuleFixture.h"
#include "support/ScriptedPrompter.h"

#include <QDir>
#include <QFile>
#include <QPair>
#include <QTemporaryDir>
#include <cstdio>
#include <functional>
#include <gtest/gtest.h>

namespace kx::test {

// A file that writes its first bytes and then fails as a full disk does.
class FailingFile final : public QFile
{
public:
    FailingFile(const QString& path, qint64 capacity)
        : QFile(path)
        , m_left(capacity)
    {
    }

protected:
    qint64 writeData(const char* data, qint64 length) override
    {
        if (length > m_left) {
            if (m_left > 0)
                QFile::writeData(data, m_left);
            m_left = 0;
            return -1;
        }
        m_left -= length;
        return QFile::writeData(data, length);
    }

private:
    qint64 m_left;
};

// A filing session over a real Maildir root and a real rule database: Store/INBOX
// and Store/Sent are the stored locations, the rule lists are in-memory panels,
// the window is held in memory, every status line set is kept.
class FilingHarness : public ::testing::Test
{
protected:
    using Status = QPair<StatusLine, QString>;

    FilingHarness()
    {
        for (const char* folder : { "Store/INBOX", "Store/Sent", "Store/Invoices", "Store/Friends" })
            mail.addFolder(QString::fromLatin1(folder));
        setSetting(keys::InboxFolder, QStringLiteral("Store/INBOX"));
        setSetting(keys::SentItemsFolder, QStringLiteral("Store/Sent"));
        view.statusChanged = [this](StatusLine line, const QString& text) {
            statuses.append({ line, text });
            if (onStatus)
                onStatus(line, text);
        };
    }

    void setSetting(SettingKey key, const QString& value)
    {
        ASSERT_TRUE(MainSettings(appFolder).setValue(key, value));
    }
    QString setting(SettingKey key) const
    {
        return MainSettings(appFolder).storedText(key, QStringLiteral("<missing>"));
    }

    // A run as the window starts it, with the controls as they are now.
    void performRun() { run.PerformFilingProcessNow(view.state, onInterval); }

    MemoryRulePanel& panel(ListKind kind) { return kind == ListKind::Inbox ? inboxRules : sentItemsRules; }

    // Saves the rule and lists it at the end of its panel, as the rule list shows
    // it.
    qint32 addRule(ListKind kind, const FilingRule& rule, bool active = true)
    {
        const qint32 id = kx::test::addRule(database, kind, rule, panel(kind).count());
        panel(kind).addLine((active ? QStringLiteral("\u00D6-") : QStringLiteral("\u00D8-"))
                + rule.FilingRuleTitle.value_or(QString()),
            id);
        return id;
    }
    // A rule that takes every message whose subject contains the text.
    static FilingRule subjectRule(const QString& text, const QString& folder)
    {
        return test::subjectRule(QStringLiteral("Subject ") + text, folder, text);
    }

    // A read message; each one arrives a minute after the one before, so the
    // folder order is known.
    QString addMessage(const QString& folder, const QString& subject, MessageFields fields = {})
    {
        fields.subject = subject;
        if (fields.flags.isEmpty() && !fields.inNew)
            fields.flags = QStringLiteral("S");
        fields.date = QDateTime(QDate(2026, 3, 1), QTime(9, 0), Qt::UTC).addSecs(qint64(60) * ++m_messages);
        return mail.addMessage(folder, fields);
    }

    int messagesIn(const QString& folder) const
    {
        const QDir dir(mail.folderDir(folder));
        return int(QDir(dir.filePath(QStringLiteral("cur"))).entryList(QDir::Files).size()
            + QDir(dir.filePath(QStringLiteral("new"))).entryList(QDir::Files).size());
    }

    // Every message and question shown, in order, with its text and title.
    void expectShown(const QList<ScriptedPrompter::Shown>& expected)
    {
        ASSERT_EQ(prompter.shown.size(), expected.size());
        for (qsizetype i = 0; i < expected.size(); ++i) {
            EXPECT_EQ(prompter.shown[i].kind, expected[i].kind) << i;
            EXPECT_EQ(prompter.shown[i].text, expected[i].text) << i;
            EXPECT_EQ(prompter.shown[i].title, expected[i].title) << i;
        }
    }

    QStringList texts(StatusLine line) const
    {
        QStringList result;
        for (const Status& status : statuses) {
            if (status.first == line)
                result.append(status.second);
        }
        return result;
    }

    // The session's run writes its filing log through a file that refuses every byte past this
    // many (a nearly full disk); -1: a plain file.
    qint64 logFailsAfter = -1;
    FilingRun::Options runOptions()
    {
        FilingRun::Options options;
        options.openLog = [this](const QString& path) -> std::unique_ptr<QFileDevice> {
            if (logFailsAfter < 0)
                return std::make_unique<QFile>(path);
            return std::make_unique<FailingFile>(path, logFailsAfter);
        };
        return options;
    }

    // Stand-ins a test may set for the store's renames between folders (a rename that fails with
    // EXDEV makes the move one across file systems) and for the parse of a message (one that
    // throws std::bad_alloc stands for memory that runs out); unset, the store does its own.
    std::function<int(int fromDir, const char* from, int toDir, const char* to, unsigned flags)>
        renameBetweenFolders;
    std::function<void(const QString& fileName)> beforeParse;
    mail::MaildirStoreOptions storeOptions()
    {
        mail::MaildirStoreOptions options;
        options.moveHooks.rename
            = [this](int fromDir, const char* from, int toDir, const char* to, unsigned flags) {
                  return renameBetweenFolders ? renameBetweenFolders(fromDir, from, toDir, to, flags)
                                              : ::renameat2(fromDir, from, toDir, to, flags);
              };
        options.beforeParse = [this](const QString& fileName) {
            if (beforeParse)
                beforeParse(fileName);
        };
        return options;
    }

    QTemporaryDir home;
    AppFolder appFolder { home.path() };
    MaildirFixture mail;
    mail::MaildirStore store { mail.root(), storeOptions() };
    ScriptedPrompter prompter;
    MockClock clock { QDateTime(QDate(2026, 3, 10), QTime(15, 45, 30)) };
    MemoryRulePanel inboxRules;
    MemoryRulePanel sentItemsRules;
    MemoryFilingWindow view;
    bool onInterval = false; // the next performRun() belongs to interval filing
    FilingSession session { appFolder, store, view, inboxRules, sentItemsRules, prompter, clock,
        runOptions() };
    FolderPaths& folders = session.folders();
    RuleDatabase& database = session.database();
    RuleLists& lists = session.lists();
    FilingRun& run = session.run();
    FilingCommands& commands = session.commands();
    IntervalFiling& intervals = session.intervals();

    QList<Status> statuses;
    std::function<void(StatusLine, const QString&)> onStatus;

private:
    int m_messages = 0;
};

} // namespace kx::test
