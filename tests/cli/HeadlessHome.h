#pragma once

#include "app/AppFolder.h"
#include "app/Settings.h"
#include "cli/HeadlessFiling.h"
#include "rules/RuleDatabase.h"
#include "support/MaildirFixture.h"
#include "support/RuleFixture.h"

#include <QTemporaryDir>
#include <QTextStream>
#include <functional>
#include <gtest/gtest.h>

namespace kx::test {

// An application folder and a mail tree in temporary folders, with the headless commands run in
// this process over them and their output kept.
struct HeadlessHome
{
    QTemporaryDir tmp;
    QString home = tmp.path() + QStringLiteral("/home");
    MaildirFixture mail;

    struct Output
    {
        int status = -1;
        QString out;
        QString err;
    };

    AppFolder appFolder() const { return AppFolder(home); }

    // Creates the application folder and the mail folders named.
    void prepare(std::initializer_list<const char*> folders)
    {
        for (const char* folder : folders)
            mail.addFolder(QString::fromLatin1(folder));
        ASSERT_TRUE(appFolder().ensureExists());
    }

    void writeSetting(const char* key, const QString& value) const
    {
        ASSERT_TRUE(WriteProfileValue(
            appFolder().settingsFile(), QStringLiteral("Main"), QString::fromLatin1(key), value));
    }

    // The settings the commands need: the Inbox at Work/INBOX, Sent Items at Work/Sent, read
    // messages filed and unread ones as asked.
    void writeFilingSettings(bool fileUnreadMessages) const
    {
        writeSetting("InboxFolder", QStringLiteral("Work/INBOX"));
        writeSetting("SentItemsFolder", QStringLiteral("Work/Sent"));
        writeSetting("FileReadMessages", QStringLiteral("1"));
        writeSetting("FileUnreadMessages", fileUnreadMessages ? QStringLiteral("1") : QStringLiteral("0"));
    }

    // Adds rules at the end of a list, in the order given.
    void addRules(ListKind kind, std::initializer_list<FilingRule> rules)
    {
        RuleDatabase database { appFolder() };
        int& sequence = kind == ListKind::Inbox ? m_inboxRules : m_sentItemsRules;
        for (const FilingRule& rule : rules)
            addRule(database, kind, rule, sequence++);
    }

    using Command
        = std::function<int(const cli::FileOptions&, const cli::Environment&, QTextStream&, QTextStream&)>;

    // Runs a command on this application folder and mail tree.
    Output run(const Command& command, cli::FileOptions options = {}) const
    {
        options.home = home;
        options.mailRoot = mail.root();
        Output result;
        QTextStream out(&result.out);
        QTextStream err(&result.err);
        result.status = command(options, {}, out, err);
        out.flush();
        err.flush();
        return result;
    }

private:
    int m_inboxRules = 0;
    int m_sentItemsRules = 0;
};

} // namespace kx::test
