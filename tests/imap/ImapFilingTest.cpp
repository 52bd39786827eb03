/*
 * Files the same six messages twice, once from a Maildir INBOX and once from a Dovecot INBOX that
 * got the same files in the same order with matching flags and arrival times, and expects
 * identical results. Session wraps a FilingSession with in-memory rule panels, window, prompter
 * and a fixed clock. Its constructor writes the Inbox and Sent Items settings before anything
 * runs. The test then adds the same three rules to both sessions, sets the view state and runs
 * filing, and compares status lines, panel lines, logged targets and the server's folder counts.
 */
#include "app/AppFolder.h"
#include "app/Settings.h"
#include "app/SettingsKeys.h"
#include "filing/FilingSession.h"
#include "filing/FilingWindow.h"
#include "mailstore/MaildirStore.h"
#include "mailstore/imap/store/ImapStore.h"
#include "rules/RuleDatabase.h"
#include "rules/RulePanel.h"
#include "support/MaildirFixture.h"
#include "support/MockClock.h"
#include "support/RuleFixture.h"
#include "support/ScriptedPrompter.h"
#include "support/imap/DovecotServer.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace kx;
using kx::test::DovecotServer;
using kx::test::MaildirFixture;
using kx::test::MessageFields;

namespace {

// A filing session as the window makes one, over a store of the test's choice: the Inbox is
// Store/INBOX, every status line and every message shown is kept.
struct Session
{
    using Status = QPair<StatusLine, QString>;

    // The initializer hands session references to appFolder, view, both panels, prompter and
    // clock; members are built in declaration order and session is declared after all of them, so
    // it must stay below them.
    explicit Session(mail::MailStore& store)
        : session(appFolder, store, view, inboxRules, sentItemsRules, prompter, clock)
    {
        // Both settings point under "Store", which is the local fixture's root folder and also the
        // IMAP account's name, so the same folder paths resolve in either store.
        EXPECT_TRUE(MainSettings(appFolder).setValue(keys::InboxFolder, QStringLiteral("Store/INBOX")));
        EXPECT_TRUE(MainSettings(appFolder).setValue(keys::SentItemsFolder, QStringLiteral("Store/Sent")));
        // Every status line the session reports is appended in order, so the two sessions can be
        // compared line by line.
        view.statusChanged = [this](StatusLine line, const QString& text) {
            statuses.append({ line, text });
        };
    }

    void addRule(const FilingRule& rule)
    {
        // The rule's position is the panel's current count, so rules keep the order they were
        // added in. The returned id links the panel line to the database row.
        const qint32 id = test::addRule(session.database(), ListKind::Inbox, rule, inboxRules.count());
        // The panel line is a fixed prefix plus the rule's title; a rule without a title gets the
        // prefix alone.
        inboxRules.addLine(QStringLiteral("\u00D6-") + rule.FilingRuleTitle.value_or(QString()), id);
    }

    // The folder each logged message goes to, in the log's order (the identities differ by store).
    QStringList loggedTargets() const
    {
        // A missing log gives the single entry "<no log>", so two sessions that both wrote no log
        // still compare equal.
        QFile log(appFolder.filingLogFile());
        if (!log.open(QIODevice::ReadOnly))
            return { QStringLiteral("<no log>") };
        QStringList targets;
        // Blank lines are skipped. The target is the text after the last comma; a line with no
        // comma gives lastIndexOf -1, so mid(0) returns the whole line.
        for (const QByteArray& line : log.readAll().split('\n')) {
            if (!line.trimmed().isEmpty())
                targets.append(QString::fromUtf8(line.mid(line.lastIndexOf(',') + 1)));
        }
        return targets;
    }

    QTemporaryDir home;
    AppFolder appFolder { home.path() };
    test::ScriptedPrompter prompter;
    // Both sessions see the same fixed instant, so times in statuses or the log cannot differ
    // between them.
    test::MockClock clock { QDateTime(QDate(2026, 3, 10), QTime(15, 45, 30)) };
    MemoryRulePanel inboxRules;
    MemoryRulePanel sentItemsRules;
    MemoryFilingWindow view;
    FilingSession session;
    QList<Status> statuses;
};

// Texts of the panel's rows from index 0 up, used to compare what each session wrote into its
// Inbox panel.
QStringList lineTexts(const RulePanel& panel)
{
    QStringList lines;
    for (int i = 0; i < panel.count(); ++i)
        lines.append(panel.text(i));
    return lines;
}

} // namespace

// The same messages in a Maildir INBOX and in the INBOX of an account named like the local store
// are filed by the same rules with the same counts, status lines, filed lines and log.
TEST(ImapFiling, FilesAnImapInboxAsTheSameMessagesInMaildir)
{
    // When Dovecot cannot start, the test fails if the server is marked as required and is skipped
    // otherwise.
    DovecotServer server;
    if (!server.start()) {
        if (DovecotServer::required())
            FAIL() << "Dovecot could not be started: " << server.reason().toStdString();
        GTEST_SKIP() << "Dovecot could not be started, so filing an IMAP Inbox is not tried: "
                     << server.reason().toStdString();
    }
    // The local tree gets the Inbox, Sent Items and both rule targets; on the server the two
    // targets are created by delivering no messages into them.
    MaildirFixture fx;
    for (const char* folder : { "Store/INBOX", "Store/Sent", "Store/Invoices", "Store/Friends" })
        fx.addFolder(QString::fromLatin1(folder));
    test::deliver(server, QStringLiteral("Invoices"), {});
    test::deliver(server, QStringLiteral("Friends"), {});

    struct Message
    {
        const char* subject;
        const char* from;
        const char* body;
        const char* flags;
    };
    // The expected counts follow from these rows: the three "Invoice" subjects go to Invoices
    // (Invoice 2 is from bob, but the subject rule comes first), Lunch and Weather go to Friends,
    // and Nothing stays, so 5 are filed.
    const std::vector<Message> messages = {
        { "Invoice 1", "ann@example.com", "Please pay.\n", "S" },
        { "Lunch", "bob@example.com", "Bring an umbrella.\n", "S" },
        { "Weather", "carol@example.com", "The umbrella stays home.\n", "S" },
        { "Invoice 2", "bob@example.com", "Twice.\n", "" },
        { "Nothing", "dave@example.com", "Nothing at all.\n", "S" },
        { "Invoice 3", "erin@example.com", "Third.\n", "FS" },
    };
    QHash<QString, QByteArray> files;
    int minute = 0;
    for (const Message& m : messages) {
        MessageFields f;
        f.subject = QString::fromUtf8(m.subject);
        f.fromAddress = QString::fromUtf8(m.from);
        f.body = QString::fromUtf8(m.body);
        f.flags = QString::fromUtf8(m.flags);
        // A message with no flags is put in the Maildir "new" directory, so it reads as unread;
        // the others carry S.
        f.inNew = f.flags.isEmpty();
        // Each message is one minute later than the one before, 09:01 to 09:06 UTC, so the arrival
        // order is unambiguous.
        f.date = QDateTime(QDate(2026, 3, 1), QTime(9, 0), Qt::UTC).addSecs(qint64(60) * ++minute);
        const QString path = fx.addMessage(QStringLiteral("Store/INBOX"), f);
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        // The raw bytes are kept by file name so the append loop below can find the file behind
        // each local item.
        files.insert(QFileInfo(path).fileName(), file.readAll());
    }

    mail::MaildirStore local(fx.root());
    {
        // The server gets the files in the local folder's order, with their flags and arrival.
        imap::Client client(server.settings());
        client.connectAndLogin(server.credentials());
        const mail::FolderPtr inbox
            = local.createNamespace()->folderByPath({ QStringLiteral("Store"), QStringLiteral("INBOX") });
        // The loop walks the local INBOX by position and appends in that order, so the server's
        // INBOX lists the messages in the same order.
        for (int p = 1; p <= inbox->ItemCount(); ++p) {
            const mail::ItemPtr item = inbox->ItemAt(p);
            for (auto it = files.begin(); it != files.end(); ++it) {
                if (!mail::entryIdNamesFile(item->EntryID(), it.key()))
                    continue;
                QByteArrayList flags;
                // Read items get \Seen and marked items get \Flagged; Invoice 3, with flags "FS",
                // gets both.
                if (!item->UnRead())
                    flags.append("\\Seen");
                if (item->FlagStatus() == mail::FlagMarked)
                    flags.append("\\Flagged");
                (void)client.append(u"INBOX", it.value(), flags, item->ReceivedTime());
            }
        }
    }
    const imap::Credentials credentials = server.credentials();
    QTemporaryDir accountHome;
    // The account is named "Store" so its INBOX is Store/INBOX, the same path as the local Inbox.
    // The credentials are copied into the lambda, so it does not depend on server staying
    // unchanged.
    mail::ImapStore remote(
        QStringLiteral("Store"), server.settings(), [credentials] { return credentials; },
        accountHome.path());

    Session here(local);
    Session there(remote);
    for (Session* side : { &here, &there }) {
        side->addRule(test::subjectRule(
            QStringLiteral("Invoices"), QStringLiteral("Store/Invoices"), QStringLiteral("Invoice")));
        FilingRule umbrella = test::makeRule(QStringLiteral("Umbrella"), QStringLiteral("Store/Friends"));
        umbrella.Body.Condition = 1;
        umbrella.Body.Contains = true;
        umbrella.Body.Value = QStringLiteral("umbrella");
        side->addRule(umbrella);
        FilingRule bob = test::makeRule(QStringLiteral("Bob"), QStringLiteral("Store/Friends"));
        bob.Address.Condition = 1;
        bob.Address.Contains = true;
        bob.Address.Value = QStringLiteral("bob@");
        side->addRule(bob);
        // Both read and unread messages are filed from the Inbox; Invoice 2, which has no S flag,
        // is only filed because fileUnread is set.
        side->view.state.displayed = ListKind::Inbox;
        side->view.state.fileRead = true;
        side->view.state.fileUnread = true;
        side->session.run().PerformFilingProcessNow(side->view.state, false);
    }

    // Each session's own results are compared, so both filing paths must report the same status
    // lines, panel lines and log targets.
    EXPECT_EQ(there.statuses, here.statuses);
    EXPECT_EQ(lineTexts(there.inboxRules), lineTexts(here.inboxRules));
    EXPECT_EQ(there.loggedTargets(), here.loggedTargets());
    EXPECT_TRUE(there.prompter.shown.isEmpty());
    EXPECT_TRUE(here.prompter.shown.isEmpty());
    // 5 is the three invoices plus Lunch and Weather.
    EXPECT_EQ(here.view.filingStatus(), QStringLiteral("5 Messages Were Filed"));
    const mail::NamespacePtr ns = remote.createNamespace();
    // Expected server counts after filing: the one unmatched message in INBOX, 3 in Invoices and 2
    // in Friends.
    for (const auto& [folder, count] : std::vector<std::pair<QString, int>> { { QStringLiteral("INBOX"), 1 },
             { QStringLiteral("Invoices"), 3 }, { QStringLiteral("Friends"), 2 } })
        EXPECT_EQ(ns->folderByPath({ QStringLiteral("Store"), folder })->ItemCount(), count)
            << folder.toStdString();
}
