#pragma once

#include "app/Settings.h"
#include "filing/FilingRun.h"
#include "filing/FilingView.h"
#include "mailstore/FolderPaths.h"
#include "mailstore/MaildirStore.h"
#include "rules/RuleDatabase.h"
#include "rules/RulePanel.h"
#include "support/MaildirFixture.h"
#include "support/MockClock.h"
#include "support/RuleFixture.h"
#include "support/ScriptedPrompter.h"

#include <QDir>
#include <QPair>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>

namespace kx::test {

// A filing run over a real Maildir root and a real rule database: Store/INBOX
// and Store/Sent are the stored locations, the rule lists are in-memory panels,
// every status line set is kept.
template <class View> class FilingHarness : public ::testing::Test
{
protected:
    using Status = QPair<StatusLine, QString>;

    FilingHarness()
    {
        for (const char* folder : { "Store/INBOX", "Store/Sent", "Store/Invoices", "Store/Friends" })
            mail.addFolder(QString::fromLatin1(folder));
        setSetting(QStringLiteral("InboxFolder"), QStringLiteral("Store/INBOX"));
        setSetting(QStringLiteral("SentItemsFolder"), QStringLiteral("Store/Sent"));
        view.statusChanged = [this](StatusLine line, const QString& text) {
            statuses.append({ line, text });
            if (onStatus)
                onStatus(line, text);
        };
    }

    void setSetting(const QString& key, const QString& value)
    {
        WriteSetting(home.path(), QStringLiteral("Kestrix"), QStringLiteral("Main"), key, value);
    }
    QString setting(const QString& key)
    {
        return ReadSetting(
            home.path(), QStringLiteral("Kestrix"), QStringLiteral("Main"), key, QStringLiteral("<missing>"));
    }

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
        FilingRule rule = makeRule(QStringLiteral("Subject ") + text, folder);
        rule.Subject.Condition = 1;
        rule.Subject.Value = text;
        return rule;
    }

    // A read message; each one arrives a minute after the one before, so the
    // folder order is known.
    QString addMessage(const QString& folder, const QString& subject, MessageSpec fields = {})
    {
        fields.subject = subject;
        if (fields.flags.isEmpty() && !fields.inNew)
            fields.flags = QStringLiteral("S");
        fields.date = QDateTime(QDate(2026, 3, 1), QTime(9, 0), Qt::UTC).addSecs(60 * ++m_messages);
        return mail.addMessage(folder, fields);
    }

    int messagesIn(const QString& folder) const
    {
        const QDir dir(mail.folderDir(folder));
        return int(QDir(dir.filePath(QStringLiteral("cur"))).entryList(QDir::Files).size()
            + QDir(dir.filePath(QStringLiteral("new"))).entryList(QDir::Files).size());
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

    QTemporaryDir home;
    MaildirFixture mail;
    mail::MaildirStore store { mail.root() };
    ScriptedPrompter prompter;
    MockClock clock { QDateTime(QDate(2026, 3, 10), QTime(15, 45, 30)) };
    FolderPaths folders { store, home.path(), prompter };
    RuleDatabase database { home.path() };
    MemoryRulePanel inboxRules;
    MemoryRulePanel sentItemsRules;
    View view;
    FilingRun run { view, folders, database, inboxRules, sentItemsRules, prompter, clock, home.path() };

    QList<Status> statuses;
    std::function<void(StatusLine, const QString&)> onStatus;

private:
    int m_messages = 0;
};

} // namespace kx::test
