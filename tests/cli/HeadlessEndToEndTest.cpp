// The real kestrix program run on real folders: a fixture mail root with a real rule database and
// settings file, filed with "kestrix file", and runs killed half-way through their moves.

#include "app/AppInfo.h"
#include "app/SettingsKeys.h"
#include "cli/KestrixProcess.h"
#include "filing/FilingJournal.h"
#include "filing/FilingLog.h"
#include "filing/FolderPaths.h"
#include "rules/RuleDatabase.h"
#include "support/MaildirFixture.h"
#include "support/RuleFixture.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QLocale>
#include <QPair>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <algorithm>
#include <array>
#include <csignal>
#include <gtest/gtest.h>
#include <sys/stat.h>

// Texts in failure messages as text.
inline void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}

using namespace kx;
using kx::test::fileArgs;
using kx::test::isolatedEnvironment;
using kx::test::MaildirFixture;
using kx::test::MessageFields;
using kx::test::Outcome;
using kx::test::Program;
using kx::test::runKestrix;

namespace {

// The folder directory of a message file (the parent of its cur/, new/ or tmp/).
QString folderDirOf(const QString& messagePath)
{
    return QFileInfo(QFileInfo(messagePath).absolutePath()).absolutePath();
}

QString subfolderOf(const QString& messagePath)
{
    return QFileInfo(QFileInfo(messagePath).absolutePath()).fileName();
}

// Every message file of the mail root (cur/, new/ and tmp/ alike) by the Message-ID it holds;
// a file without one is listed under its own path.
QMultiHash<QString, QString> messagesById(const QString& root)
{
    static const QRegularExpression messageId(QStringLiteral("^Message-ID: *(<[^>\\n]*>)"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::MultilineOption);
    QMultiHash<QString, QString> found;
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString sub = subfolderOf(path);
        if (sub != QLatin1String("cur") && sub != QLatin1String("new") && sub != QLatin1String("tmp"))
            continue;
        QFile file(path);
        QString head;
        if (file.open(QIODevice::ReadOnly))
            head = QString::fromLatin1(file.read(8192));
        const QRegularExpressionMatch match = messageId.match(head);
        found.insert(match.hasMatch() ? match.captured(1) : QStringLiteral("(no Message-ID) ") + path, path);
    }
    return found;
}

// The program stops itself once it has moved moves messages: with how "kill" it is killed
// (SIGKILL), with "stop" it stops (SIGSTOP) until it is sent SIGCONT.
void stopAfterMoves(QProcessEnvironment& environment, int moves, const char* how)
{
    const QString preload = environment.value(QStringLiteral("LD_PRELOAD"));
    environment.insert(QStringLiteral("LD_PRELOAD"),
        QStringLiteral(KESTRIX_STOP_AFTER_MOVES_SHIM) + (preload.isEmpty() ? QString() : u':' + preload));
    const QString asan = environment.value(QStringLiteral("ASAN_OPTIONS"));
    environment.insert(QStringLiteral("ASAN_OPTIONS"),
        asan + (asan.isEmpty() ? QString() : QStringLiteral(":"))
            + QStringLiteral("verify_asan_link_order=0"));
    environment.insert(QStringLiteral("KESTRIX_TEST_STOP_AFTER_MOVES"), QString::number(moves));
    environment.insert(QStringLiteral("KESTRIX_TEST_STOP_HOW"), QString::fromLatin1(how));
}

// Waits until a process is stopped by a signal; false when it ends first.
bool waitUntilStopped(QProcess& process)
{
    const QString stat = QStringLiteral("/proc/%1/stat").arg(process.processId());
    while (process.state() != QProcess::NotRunning) {
        QFile file(stat);
        if (file.open(QIODevice::ReadOnly)) {
            // The state follows the parenthesised command name.
            const QByteArray line = file.readAll();
            const qsizetype close = line.lastIndexOf(')');
            if (close >= 0 && line.mid(close + 2, 1) == "T")
                return true;
        }
        process.waitForFinished(5);
    }
    return false;
}

// Checks that each expected message lies exactly once in the mail root, in cur/ or new/ of the
// folder expected of it (or of the folder allowed besides), and that the root holds nothing else.
// Lists the first faults found.
// The device and inode of a file, no link followed.
QPair<quint64, quint64> fileIdOf(const QString& path)
{
    struct stat st
    {
    };
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return {};
    return { quint64(st.st_dev), quint64(st.st_ino) };
}

// With linkedTwinAllowed, one message may stand in two folders as one file (two links to one
// inode: linked into place, its source not yet unlinked, as a move without no-replace renames
// leaves it when killed between the two).
::testing::AssertionResult eachMessageOnceWhereExpected(const MaildirFixture& mail,
    const QHash<QString, QString>& expected, const QString& alsoAllowed = QString(),
    bool linkedTwinAllowed = false)
{
    const bool linkedTwinAllowedAtStart = linkedTwinAllowed;
    const QMultiHash<QString, QString> found = messagesById(mail.root());
    QStringList faults;
    int faultCount = 0;
    const auto fault = [&](const QString& text) {
        if (++faultCount <= 20)
            faults.append(text);
    };
    for (auto it = expected.cbegin(); it != expected.cend(); ++it) {
        QStringList paths = found.values(it.key());
        if (linkedTwinAllowed && paths.size() == 2 && fileIdOf(paths[0]) == fileIdOf(paths[1])
            && fileIdOf(paths[0]) != QPair<quint64, quint64>()) {
            linkedTwinAllowed = false;
            // The one in the expected folder is checked below; the other must be its source.
            if (folderDirOf(paths[0]) != mail.folderDir(it.value()))
                paths.swapItemsAt(0, 1);
            if (folderDirOf(paths[1]) != mail.folderDir(alsoAllowed))
                fault(
                    QStringLiteral("%1 stands twice outside its source: %2").arg(it.key(), paths.join(u' ')));
            paths.removeLast();
        }
        if (paths.size() != 1) {
            fault(QStringLiteral("%1 found %2 times: %3")
                      .arg(it.key())
                      .arg(paths.size())
                      .arg(paths.join(u' ')));
            continue;
        }
        const QString& path = paths.first();
        const QString folder = folderDirOf(path);
        if (subfolderOf(path) == QLatin1String("tmp")
            || (folder != mail.folderDir(it.value())
                && (alsoAllowed.isEmpty() || folder != mail.folderDir(alsoAllowed))))
            fault(QStringLiteral("%1 should be in %2, lies at %3").arg(it.key(), it.value(), path));
    }
    // The move so cut short is known as ours by its record in the target's tmp/ (the next run
    // finishes it): one such record is allowed with the twin.
    bool recordAllowed = alsoAllowed.isEmpty() ? false : linkedTwinAllowedAtStart;
    for (auto it = found.cbegin(); it != found.cend(); ++it) {
        if (expected.contains(it.key()))
            continue;
        if (recordAllowed && subfolderOf(it.value()) == QLatin1String("tmp")
            && QFileInfo(it.value()).fileName().startsWith(QLatin1String("kestrix-move-"))) {
            recordAllowed = false;
            continue;
        }
        fault(QStringLiteral("unexpected file %1").arg(it.value()));
    }
    if (faultCount == 0)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << faultCount << " faults:\n" << faults.join(u'\n').toStdString();
}

QString countText(int count)
{
    return QLocale(QLocale::English).toString(count);
}

// A mail root, an application folder with its rule database and settings file, and where each
// message written must end up.
struct MailRootCase : ::testing::Test
{
    QTemporaryDir scratch;
    QString home = scratch.path() + QStringLiteral("/app");
    bool homeMade = QDir().mkpath(home); // the settings file may be written before the database
    MaildirFixture mail;
    RuleDatabase database { AppFolder(home) };
    QHash<QString, QString> expected; // Message-ID -> folder path
    QDateTime now = QDateTime::currentDateTime();
    int messageCount = 0;

    void setSetting(SettingKey key, const QString& value)
    {
        ASSERT_TRUE(MainSettings(AppFolder(home)).setValue(key, value));
    }

    // Adds the rules in list order; the titles listed in inactive are switched off.
    void addRules(ListKind kind, const QList<FilingRule>& rules, const QStringList& inactive = {})
    {
        QList<RuleDatabase::ListedRule> order;
        for (const FilingRule& rule : rules) {
            const qint32 id = kx::test::addRule(database, kind, rule, int(order.size()));
            order.append({ id, !inactive.contains(rule.FilingRuleTitle.value_or(QString())) });
        }
        database.storeListOrder(kind, order);
    }

    // A message delivered a day ago (unless its fields say otherwise), read unless it is in new/
    // or has flags of its own, with a Message-ID of its own; it must end up in endsIn.
    QString add(const QString& folder, MessageFields fields, const QString& endsIn)
    {
        const QString id = QStringLiteral("<m%1@e2e.kestrix.test>").arg(++messageCount);
        fields.headers.append({ "Message-ID", id.toLatin1() });
        if (!fields.received.isValid())
            fields.received = now.addDays(-1);
        fields.date = fields.received.addSecs(-300);
        if (fields.flags.isEmpty() && !fields.inNew)
            fields.flags = QStringLiteral("S");
        mail.addMessage(folder, fields);
        expected.insert(id, endsIn);
        return id;
    }
};

FilingRule textRule(const QString& title, const QString& folder, TextCondition FilingRule::*field,
    const QString& value, bool contains = true)
{
    FilingRule rule = kx::test::makeRule(title, folder);
    TextCondition& condition = rule.*field;
    condition.Condition = 1;
    condition.Contains = contains;
    condition.StartsWith = !contains;
    condition.Value = value;
    return rule;
}

MessageFields from(const QString& name, const QString& address, const QString& subject)
{
    MessageFields fields;
    fields.fromName = name;
    fields.fromAddress = address;
    fields.subject = subject;
    return fields;
}

MessageFields sentTo(const QStringList& to, const QString& subject, const QStringList& cc = {})
{
    MessageFields fields;
    fields.fromName = QStringLiteral("Pat Owner");
    fields.fromAddress = QStringLiteral("pat@work.example");
    fields.to = to;
    fields.cc = cc;
    fields.subject = subject;
    return fields;
}

// Two stores, one in each layout: Work (nested) holds the Inbox, Sent Items and some targets,
// Archive (Maildir++) the rest. Both rule lists, an inactive rule in each, a target that does not
// resolve, a wildcard rule last in the Inbox list.
struct FilingEndToEnd : MailRootCase
{
    const QString inbox = QStringLiteral("Work/INBOX");
    const QString sent = QStringLiteral("Work/Sent Items");
    const QString missingTarget = QStringLiteral("Archive/No Such Folder");
    QString bossReview, qtThread, dana, friendWithLegal;

    void SetUp() override
    {
        for (const char* folder : { "Work/INBOX", "Work/Sent Items", "Work/Urgent", "Work/Clients",
                 "Work/Legal", "Work/Newsletters", "Work/Projects/Apollo", "Work/Old Mail" })
            mail.addFolder(QString::fromLatin1(folder), MaildirFixture::Layout::Nested);
        for (const char* folder : { "Archive/INBOX", "Archive/Receipts", "Archive/Lists", "Archive/Lists/Qt",
                 "Archive/Everything Else" })
            mail.addFolder(QString::fromLatin1(folder), MaildirFixture::Layout::MaildirPlusPlus);
        setSetting(keys::InboxFolder, inbox);
        setSetting(keys::SentItemsFolder, sent);

        FilingRule importance
            = kx::test::makeRule(QStringLiteral("High importance"), QStringLiteral("Work/Urgent"));
        importance.ImportanceStatus = true;
        importance.ImportanceValueIndex = 2;
        FilingRule old = kx::test::makeRule(QStringLiteral("Old mail"), QStringLiteral("Work/Old Mail"));
        old.Date.Condition = 1;
        old.Date.WithinDays = true;
        old.Date.WithinDaysValue = QStringLiteral("60");
        addRules(ListKind::Inbox,
            { textRule(QStringLiteral("Receipts"), QStringLiteral("Archive/Receipts"), &FilingRule::Subject,
                  QStringLiteral("Receipt for order")),
                textRule(QStringLiteral("Qt list"), QStringLiteral("Archive/Lists/Qt"), &FilingRule::Subject,
                    QStringLiteral("[qt-interest]"), false),
                textRule(QStringLiteral("Boss"), QStringLiteral("Work/Urgent"), &FilingRule::Address,
                    QStringLiteral("@boss.example")),
                textRule(QStringLiteral("Newsletters"), QStringLiteral("Work/Newsletters"),
                    &FilingRule::Subject, QStringLiteral("Newsletter")),
                textRule(
                    QStringLiteral("Orphans"), missingTarget, &FilingRule::Subject, QStringLiteral("Orphan")),
                textRule(QStringLiteral("Apollo"), QStringLiteral("Work/Projects/Apollo"), &FilingRule::Body,
                    QStringLiteral("Apollo")),
                importance, old,
                kx::test::makeRule(
                    QStringLiteral("Everything else"), QStringLiteral("Archive/Everything Else")) },
            { QStringLiteral("Newsletters") });
        addRules(ListKind::SentItems,
            { textRule(QStringLiteral("Clients"), QStringLiteral("Work/Clients"), &FilingRule::Address,
                  QStringLiteral("@client.example")),
                textRule(QStringLiteral("Legal copies"), QStringLiteral("Work/Legal"), &FilingRule::CCBCC,
                    QStringLiteral("legal@")),
                kx::test::makeRule(QStringLiteral("All sent mail"), QStringLiteral("Work/Old Mail")) },
            { QStringLiteral("All sent mail") });

        const QString receipts = QStringLiteral("Archive/Receipts");
        const QString rest = QStringLiteral("Archive/Everything Else");
        const QString urgent = QStringLiteral("Work/Urgent");
        for (int i = 1; i <= 3; ++i)
            add(inbox,
                from(QStringLiteral("Book Corner"), QStringLiteral("orders@books.example"),
                    QStringLiteral("Receipt for order #100%1").arg(i)),
                receipts);
        for (int i = 1; i <= 3; ++i) {
            const QString id = add(inbox,
                from(QStringLiteral("Wei Chen"), QStringLiteral("wei@lists.example"),
                    QStringLiteral("[qt-interest] Topic %1").arg(i)),
                QStringLiteral("Archive/Lists/Qt"));
            if (i == 1)
                qtThread = id;
        }
        // Starts With: the list tag further in does not count.
        add(inbox,
            from(QStringLiteral("Wei Chen"), QStringLiteral("wei@lists.example"),
                QStringLiteral("Re: [qt-interest] Topic 1")),
            rest);
        bossReview = add(inbox,
            from(QStringLiteral("Carol Boss"), QStringLiteral("carol@boss.example"),
                QStringLiteral("Quarterly review")),
            urgent);
        add(inbox,
            from(
                QStringLiteral("Carol Boss"), QStringLiteral("carol@boss.example"), QStringLiteral("Budget")),
            urgent);
        // The newsletter rule is inactive: the wildcard takes them.
        for (int i = 1; i <= 2; ++i)
            add(inbox,
                from(QStringLiteral("News Desk"), QStringLiteral("news@daily.example"),
                    QStringLiteral("Weekly Newsletter #%1").arg(i)),
                rest);
        // The target folder does not exist: these stay in the Inbox.
        for (int i = 1; i <= 2; ++i)
            add(inbox,
                from(QStringLiteral("Orphan Sender"), QStringLiteral("orphan@nowhere.example"),
                    QStringLiteral("Orphan report %1").arg(i)),
                inbox);
        for (int i = 1; i <= 2; ++i) {
            MessageFields fields = from(QStringLiteral("Dev Patel"), QStringLiteral("dev@work.example"),
                QStringLiteral("Status update %1").arg(i));
            fields.body = QStringLiteral("The Apollo launch slipped a week.\n");
            add(inbox, fields, QStringLiteral("Work/Projects/Apollo"));
        }
        for (const auto& header : { QPair<QByteArray, QByteArray>("Importance", "high"),
                 QPair<QByteArray, QByteArray>("X-Priority", "1 (Highest)") }) {
            MessageFields fields = from(QStringLiteral("Ops"), QStringLiteral("ops@work.example"),
                QStringLiteral("Server down: ") + QString::fromLatin1(header.first));
            fields.headers.append(header);
            add(inbox, fields, urgent);
        }
        for (int i = 1; i <= 2; ++i) {
            MessageFields fields = from(QStringLiteral("Mum"), QStringLiteral("mum@home.example"),
                QStringLiteral("Old letter %1").arg(i));
            fields.received = now.addDays(-90);
            add(inbox, fields, QStringLiteral("Work/Old Mail"));
        }
        MessageFields photos
            = from(QStringLiteral("Dad"), QStringLiteral("dad@home.example"), QStringLiteral("Photos"));
        photos.attachments = 2;
        add(inbox, photos, rest);
        for (int i = 1; i <= 6; ++i) {
            MessageFields fields = from(QStringLiteral("Erin O'Neill"),
                QStringLiteral("erin@friends.example"), QStringLiteral("Lunch on day %1?").arg(i));
            fields.encodeHeaders = i % 2 == 0;
            add(inbox, fields, rest);
        }
        // Unread messages stay: by default only read messages are filed.
        for (int i = 1; i <= 3; ++i) {
            MessageFields fields = from(QStringLiteral("Carol Boss"), QStringLiteral("carol@boss.example"),
                QStringLiteral("Unread %1").arg(i));
            fields.inNew = true;
            add(inbox, fields, inbox);
        }
        MessageFields flaggedUnread = from(
            QStringLiteral("Carol Boss"), QStringLiteral("carol@boss.example"), QStringLiteral("Flagged"));
        flaggedUnread.flags = QStringLiteral("F");
        add(inbox, flaggedUnread, inbox);
        // A message with damaged headers is still taken by the wildcard rule.
        const QString brokenId = QStringLiteral("<broken@e2e.kestrix.test>");
        mail.addRawMessage(inbox,
            "From: <<<@@@>>> \"unterminated\nTo: ;;;,,,:<>\nDate: not a date\nSubject: odd\nMessage-ID: "
                + brokenId.toLatin1() + "\n\nx\n");
        expected.insert(brokenId, rest);

        const QString clients = QStringLiteral("Work/Clients");
        dana = add(sent,
            sentTo({ QStringLiteral("Dana Client <dana@client.example>") }, QStringLiteral("Proposal")),
            clients);
        add(sent, sentTo({ QStringLiteral("Dana Client <dana@client.example>") }, QStringLiteral("Invoice")),
            clients);
        // The second recipient is taken by the first rule.
        add(sent,
            sentTo({ QStringLiteral("Friend <friend@home.example>"),
                       QStringLiteral("Eve <eve@client.example>") },
                QStringLiteral("Introductions")),
            clients);
        add(sent,
            sentTo({ QStringLiteral("Friend <friend@home.example>") }, QStringLiteral("Contract"),
                { QStringLiteral("Legal Team <legal@work.example>") }),
            QStringLiteral("Work/Legal"));
        // Each recipient in turn: the first one, the friend, is taken by the legal rule (CC line)
        // before the client further on is tried against the first rule.
        friendWithLegal = add(sent,
            sentTo({ QStringLiteral("Friend <friend@home.example>"),
                       QStringLiteral("Eve <eve@client.example>") },
                QStringLiteral("Terms"), { QStringLiteral("legal@work.example") }),
            QStringLiteral("Work/Legal"));
        for (int i = 1; i <= 2; ++i)
            add(sent,
                sentTo(
                    { QStringLiteral("Friend <friend@home.example>") }, QStringLiteral("Weekend %1").arg(i)),
                sent);
        add(sent, sentTo({}, QStringLiteral("Draft without recipients")), sent);
    }

    // Where a message lies now, or empty when it is not found exactly once.
    QString folderDirOfMessage(const QString& id) const
    {
        const QStringList paths = messagesById(mail.root()).values(id);
        return paths.size() == 1 ? folderDirOf(paths.first()) : QString();
    }
};

TEST_F(FilingEndToEnd, FilesBothFoldersByTheRulesAndReportsEachStep)
{
    const int inboxMessages = kx::test::messageCount(mail, inbox);
    const int sentMessages = kx::test::messageCount(mail, sent);
    ASSERT_EQ(inboxMessages, 31);
    ASSERT_EQ(sentMessages, 8);

    const Outcome run
        = runKestrix(fileArgs(home, mail.root(),
                         { QStringLiteral("--inbox"), QStringLiteral("--sent"), QStringLiteral("--list") }),
            scratch.path());
    ASSERT_FALSE(run.crashed) << run.err.toStdString();
    // The rule whose target folder does not exist fails its messages: told once, on standard
    // error, with their count, and the command ends with status 1.
    EXPECT_EQ(run.exitCode, 1) << run.out.toStdString() << run.err.toStdString();
    EXPECT_EQ(run.err,
        QStringLiteral("2 Inbox messages could not be filed in ") + missingTarget + QStringLiteral(". ")
            + FolderPaths::targetMissingReason() + QStringLiteral(" They were left where they were.\n"));

    EXPECT_TRUE(eachMessageOnceWhereExpected(mail, expected));
    EXPECT_EQ(folderDirOfMessage(bossReview), mail.folderDir(QStringLiteral("Work/Urgent")));
    EXPECT_EQ(folderDirOfMessage(qtThread), mail.folderDir(QStringLiteral("Archive/Lists/Qt")));
    EXPECT_EQ(folderDirOfMessage(dana), mail.folderDir(QStringLiteral("Work/Clients")));
    EXPECT_EQ(folderDirOfMessage(friendWithLegal), mail.folderDir(QStringLiteral("Work/Legal")));
    EXPECT_EQ(kx::test::messageCount(mail, inbox), 6); // two orphans, four unread
    EXPECT_EQ(kx::test::messageCount(mail, sent), 3);

    const QStringList lines = run.lines();
    const auto at = [&lines](const QString& line) { return lines.indexOf(line); };
    static const QRegularExpression processing(
        QStringLiteral("^Processing (Inbox|Sent Items) @ (0[1-9]|1[0-2]):[0-5][0-9] (AM|PM)$"));
    QStringList passes;
    for (const QString& line : lines) {
        const QRegularExpressionMatch match = processing.match(line);
        if (match.hasMatch())
            passes.append(match.captured(1));
    }
    EXPECT_EQ(passes, (QStringList { QStringLiteral("Inbox"), QStringLiteral("Sent Items") }))
        << run.out.toStdString();

    // Inbox: 27 read messages qualify, the two orphans are not moved; Sent Items: five of eight.
    const qsizetype inboxCounted = at(QStringLiteral("31 Checked, 27 Qualified"));
    const qsizetype inboxToBeFiled = at(QStringLiteral("27 Messages To Be Filed"));
    const qsizetype inboxFiled = at(QStringLiteral("25 Messages Were Filed"));
    const qsizetype sentCounted = at(QStringLiteral("8 Checked, 5 Qualified"));
    const qsizetype sentToBeFiled = at(QStringLiteral("5 Messages To Be Filed"));
    const qsizetype sentFiled = at(QStringLiteral("5 Messages Were Filed"));
    EXPECT_GE(inboxCounted, 0) << run.out.toStdString();
    EXPECT_GT(inboxToBeFiled, inboxCounted);
    EXPECT_GT(inboxFiled, inboxToBeFiled);
    EXPECT_GT(sentCounted, inboxFiled);
    EXPECT_GT(sentToBeFiled, sentCounted);
    EXPECT_GT(sentFiled, sentToBeFiled);

    // The filed-message lines: sender (Inbox) or first recipient (Sent Items), subject, target.
    const QPair<QString, QString> filed[] = {
        { QStringLiteral("Carol Boss ~ Quarterly review"), QStringLiteral("    Filed In: Work/Urgent") },
        { QStringLiteral("Wei Chen ~ [qt-interest] Topic 1"),
            QStringLiteral("    Filed In: Archive/Lists/Qt") },
        { QStringLiteral("Orphan Sender ~ Orphan report 2"),
            QStringLiteral("    Filed In: Archive/No Such Folder") },
        { QStringLiteral("Dana Client ~ Proposal"), QStringLiteral("    Filed In: Work/Clients") },
        { QStringLiteral("Friend ~ Terms"), QStringLiteral("    Filed In: Work/Legal") },
    };
    for (const auto& [message, target] : filed) {
        const qsizetype line = at(message);
        EXPECT_GE(line, 0) << message.toStdString();
        EXPECT_EQ(lines.value(line + 1), target) << message.toStdString();
    }
    EXPECT_EQ(lines.filter(QRegularExpression(QStringLiteral("^    Filed In: "))).size(), 27 + 5);

    // No message box is printed on standard output.
    EXPECT_TRUE(
        lines.filter(QRegularExpression(QStringLiteral("^") + QRegularExpression::escape(AppTitle + u':')))
            .isEmpty())
        << run.out.toStdString();

    // The log of the last pass: the Sent Items records only.
    QFile logFile(AppFolder(home).filingLogFile());
    ASSERT_TRUE(logFile.open(QIODevice::ReadOnly));
    QStringList targets;
    for (const QString& line :
        QString::fromUtf8(logFile.readAll()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts)) {
        const std::optional<FilingLogRecord> record = parseFilingLogRecord(line);
        ASSERT_TRUE(record) << line.toStdString();
        EXPECT_EQ(record->storeId, QStringLiteral("Work"));
        targets.append(record->folderPath);
    }
    std::sort(targets.begin(), targets.end());
    EXPECT_EQ(targets,
        (QStringList { QStringLiteral("Work/Clients"), QStringLiteral("Work/Clients"),
            QStringLiteral("Work/Clients"), QStringLiteral("Work/Legal"), QStringLiteral("Work/Legal") }));
}

TEST_F(FilingEndToEnd, ExitStatusTellsAStoppedCommandAndAUsageError)
{
    struct Case
    {
        const char* name;
        QStringList args;
        std::optional<SettingKey> unsetSetting; // emptied in the settings file first
        int status;
        QString printed; // a line of the output, or of the errors when it starts with "!"
    };
    const QString noRoot = scratch.path() + QStringLiteral("/no-such-mail-root");
    const QList<Case> cases {
        { "unknown option", { QStringLiteral("file"), QStringLiteral("--bogus") }, {}, 2,
            QStringLiteral("!kestrix: unknown option: --bogus") },
        { "folder missing after --home", { QStringLiteral("file"), QStringLiteral("--home") }, {}, 2,
            QStringLiteral("!kestrix: --home needs a folder") },
        { "no Inbox location", fileArgs(home, mail.root(), {}), keys::InboxFolder, 1,
            u'!' + FolderPaths::locationNotSetMessage(ListKind::Inbox) },
        { "no Sent Items location", fileArgs(home, mail.root(), { QStringLiteral("--sent") }),
            keys::SentItemsFolder, 1, u'!' + FolderPaths::locationNotSetMessage(ListKind::SentItems) },
        { "mail root missing", fileArgs(home, noRoot, {}), {}, 1, {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        setSetting(keys::InboxFolder, inbox);
        setSetting(keys::SentItemsFolder, sent);
        if (c.unsetSetting)
            setSetting(*c.unsetSetting, QString());
        const Outcome run = runKestrix(c.args, scratch.path());
        ASSERT_FALSE(run.crashed) << run.err.toStdString();
        EXPECT_EQ(run.exitCode, c.status) << run.out.toStdString() << run.err.toStdString();
        if (c.printed.startsWith(u'!')) {
            EXPECT_TRUE(run.err.split(u'\n').contains(c.printed.mid(1))) << run.err.toStdString();
        } else if (!c.printed.isEmpty()) {
            EXPECT_TRUE(run.lines().contains(c.printed)) << run.out.toStdString();
        } else {
            EXPECT_FALSE(run.err.isEmpty());
        }
        // Nothing was moved.
        EXPECT_EQ(kx::test::messageCount(mail, inbox), 31);
        EXPECT_EQ(kx::test::messageCount(mail, sent), 8);
    }
}

// A folder of a few thousand small messages, each taken by one of three rules.
class ManyMessages : public MailRootCase
{
protected:
    static constexpr int Messages = 2400;
    const QString inbox = QStringLiteral("Store/INBOX");

    void SetUp() override
    {
        for (const char* folder : { "Store/INBOX", "Store/Red", "Store/Green", "Store/Other" })
            mail.addFolder(QString::fromLatin1(folder));
        setSetting(keys::InboxFolder, inbox);
        addRules(ListKind::Inbox,
            { textRule(QStringLiteral("Red"), QStringLiteral("Store/Red"), &FilingRule::Subject,
                  QStringLiteral("[red]")),
                textRule(QStringLiteral("Green"), QStringLiteral("Store/Green"), &FilingRule::Subject,
                    QStringLiteral("[green]")),
                kx::test::makeRule(QStringLiteral("Rest"), QStringLiteral("Store/Other")) });
        static const char* const tags[] = { "[red]", "[green]", "[blue]" };
        static const char* const targets[] = { "Store/Red", "Store/Green", "Store/Other" };
        for (int i = 0; i < Messages; ++i) {
            MessageFields fields;
            fields.subject = QStringLiteral("Message %1 %2")
                                 .arg(i, 4, 10, QLatin1Char('0'))
                                 .arg(QLatin1String(tags[i % 3]));
            fields.body = QStringLiteral("Short body %1.\n").arg(i);
            fields.received = now.addSecs(-86400 + i);
            add(inbox, fields, QString::fromLatin1(targets[i % 3]));
        }
    }

    // Starts a run that prints nowhere; with stopAfter (a count of moves and how the program
    // stops), it stops itself there.
    void start(QProcess& process, const QPair<int, const char*>& stopAfter = {})
    {
        QProcessEnvironment environment = isolatedEnvironment(scratch.path());
        if (stopAfter.first > 0)
            stopAfterMoves(environment, stopAfter.first, stopAfter.second);
        process.setProcessEnvironment(environment);
        process.setStandardOutputFile(QProcess::nullDevice());
        process.setStandardErrorFile(scratch.path() + QStringLiteral("/first-run.err"));
        process.start(Program, fileArgs(home, mail.root(), {}));
    }
};

TEST_F(ManyMessages, ASecondRunIsRefusedWhileTheFirstFiles)
{
    // The first run stops itself (SIGSTOP) after its first move, holding the lock, until the
    // second has run.
    QProcess first;
    start(first, { 1, "stop" });
    ASSERT_TRUE(first.waitForStarted(30000));
    ASSERT_TRUE(waitUntilStopped(first)) << "the first run ended without stopping";

    const Outcome second = runKestrix(fileArgs(home, mail.root(), {}), scratch.path());
    ::kill(pid_t(first.processId()), SIGCONT);
    ASSERT_TRUE(first.waitForFinished(300000));
    EXPECT_EQ(first.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(first.exitCode(), 0);

    EXPECT_EQ(second.exitCode, 1);
    EXPECT_TRUE(second.err.contains(AppTitle + QStringLiteral(" is already running on your system")))
        << second.err.toStdString();
    EXPECT_TRUE(eachMessageOnceWhereExpected(mail, expected));
}

// Filed by a run that is killed once a given number of messages has left the Inbox, then by a
// run to the end.
// The kill point, and whether the file system lacks RENAME_NOREPLACE (moves then link the file
// into place and unlink the source).
class KilledRun : public ManyMessages, public ::testing::WithParamInterface<std::tuple<double, bool>>
{
protected:
    void SetUp() override
    {
        ManyMessages::SetUp();
        if (std::get<1>(GetParam())) {
            // The program and every run of it below see a file system without no-replace renames.
            m_saved
                = { qgetenv("LD_PRELOAD"), qgetenv("ASAN_OPTIONS"), qgetenv("KESTRIX_TEST_REFUSAL_MARK") };
            qputenv("LD_PRELOAD", KESTRIX_NO_NOREPLACE_SHIM);
            qputenv(
                "ASAN_OPTIONS", m_saved[1] + (m_saved[1].isEmpty() ? "" : ":") + "verify_asan_link_order=0");
            qputenv("KESTRIX_TEST_REFUSAL_MARK", QFile::encodeName(refusalMark()));
        }
    }
    void TearDown() override
    {
        if (std::get<1>(GetParam())) {
            const char* names[] = { "LD_PRELOAD", "ASAN_OPTIONS", "KESTRIX_TEST_REFUSAL_MARK" };
            for (int i = 0; i < 3; ++i) {
                if (m_saved[i].isEmpty())
                    qunsetenv(names[i]);
                else
                    qputenv(names[i], m_saved[i]);
            }
        }
        ManyMessages::TearDown();
    }
    QString refusalMark() const { return scratch.path() + QStringLiteral("/no-replace-refused"); }

private:
    std::array<QByteArray, 3> m_saved;
};

TEST_P(KilledRun, EveryMessageEndsUpOnceInItsFolder)
{
    ASSERT_EQ(kx::test::messageCount(mail, inbox), Messages);
    const int killAfter = std::max(1, int(std::get<0>(GetParam()) * Messages));

    QProcess process;
    start(process, { killAfter, "kill" });
    ASSERT_TRUE(process.waitForStarted(30000));
    ASSERT_TRUE(process.waitForFinished(300000));
    // The run was killed at its kill point; it did not end by itself.
    ASSERT_EQ(process.exitStatus(), QProcess::CrashExit) << "exit code " << process.exitCode();
    const int left = kx::test::messageCount(mail, inbox);
    SCOPED_TRACE(QStringLiteral("messages left in the Inbox: %1").arg(left).toStdString());
    // Without no-replace renames the kill falls between the link into place and the unlink of the
    // source, which the Inbox then still names.
    EXPECT_EQ(left, Messages - killAfter + (std::get<1>(GetParam()) ? 1 : 0));

    // Every message lies in the Inbox or in its target, never in both, never half-written. Without
    // no-replace renames the one message being moved may stand in both as one file (linked into
    // place, its source not yet unlinked): the run after puts that right, as checked below.
    EXPECT_TRUE(eachMessageOnceWhereExpected(mail, expected, inbox, std::get<1>(GetParam())));

    const Outcome rerun = runKestrix(fileArgs(home, mail.root(), {}), scratch.path());
    ASSERT_FALSE(rerun.crashed) << rerun.err.toStdString();
    EXPECT_EQ(rerun.exitCode, 0) << rerun.err.toStdString();
    const QStringList lines = rerun.lines();
    // Without no-replace renames the next run first finishes the move cut short by its record, so
    // the message it left named in the Inbox is not filed again.
    const int toFile = left - (std::get<1>(GetParam()) ? 1 : 0);
    if (toFile > 0) {
        EXPECT_TRUE(lines.contains(countText(toFile) + QStringLiteral(" Messages To Be Filed")))
            << lines.join(u'\n').toStdString();
        EXPECT_TRUE(lines.contains(countText(toFile) + QStringLiteral(" Messages Were Filed")));
    } else {
        EXPECT_TRUE(lines.contains(QStringLiteral("There were no Inbox Messages Found!")));
    }

    EXPECT_EQ(kx::test::messageCount(mail, inbox), 0);
    EXPECT_TRUE(eachMessageOnceWhereExpected(mail, expected));
    if (std::get<1>(GetParam())) {
        EXPECT_TRUE(QFile::exists(refusalMark())) << "the moves never met a refused RENAME_NOREPLACE";
    }
}

// Killed as phase 2 begins, a third and two thirds of the way through, and just before its end;
// with and without RENAME_NOREPLACE.
INSTANTIATE_TEST_SUITE_P(
    KillPoints, KilledRun, ::testing::Combine(::testing::Values(0.0, 0.33, 0.67, 0.98), ::testing::Bool()));

// A run files everything; an undo is killed once a given number of messages is back in the Inbox;
// a second undo finishes the job.
class KilledUndo : public ManyMessages, public ::testing::WithParamInterface<double>
{
};

TEST_P(KilledUndo, ASecondUndoPutsEveryMessageBackOnce)
{
    const Outcome filed = runKestrix(fileArgs(home, mail.root(), {}), scratch.path());
    ASSERT_EQ(filed.exitCode, 0) << filed.err.toStdString();
    ASSERT_EQ(kx::test::messageCount(mail, inbox), 0);
    const QStringList undoArgs { QStringLiteral("undo"), QStringLiteral("--home"), home,
        QStringLiteral("--mail-root"), mail.root() };
    const int killAfter = std::max(1, int(GetParam() * Messages));

    QProcess process;
    QProcessEnvironment environment = isolatedEnvironment(scratch.path());
    stopAfterMoves(environment, killAfter, "kill");
    process.setProcessEnvironment(environment);
    process.setStandardOutputFile(QProcess::nullDevice());
    process.start(Program, undoArgs);
    ASSERT_TRUE(process.waitForStarted(30000));
    ASSERT_TRUE(process.waitForFinished(300000));
    // The undo was killed at its kill point; it did not end by itself.
    ASSERT_EQ(process.exitStatus(), QProcess::CrashExit) << "exit code " << process.exitCode();
    EXPECT_EQ(kx::test::messageCount(mail, inbox), killAfter);
    // Every message lies in its target or back in the Inbox, never both.
    EXPECT_TRUE(eachMessageOnceWhereExpected(mail, expected, inbox));

    // Cut short, the second undo finishes.
    const Outcome second = runKestrix(undoArgs, scratch.path());
    EXPECT_EQ(second.exitCode, 0) << second.err.toStdString();
    EXPECT_TRUE(second.lines().contains(countText(Messages) + QStringLiteral(" Messages Were Put Back")))
        << second.out.toStdString();
    QHash<QString, QString> allInInbox = expected;
    for (QString& folder : allInInbox)
        folder = inbox;
    EXPECT_TRUE(eachMessageOnceWhereExpected(mail, allInInbox));

    const Outcome third = runKestrix(undoArgs, scratch.path());
    EXPECT_EQ(third.exitCode, 1);
    EXPECT_TRUE(third.err.contains(QStringLiteral("was undone already"))) << third.err.toStdString();
}

// Killed as the undo begins, half-way and near its end.
INSTANTIATE_TEST_SUITE_P(KillPoints, KilledUndo, ::testing::Values(0.0, 0.5, 0.95));

// A run stopped by a signal at one move of its pass, then undone. The signal comes from the
// program itself at its Nth message move (the shim raises it in the renameat2 call), before the
// rename or once it is done.
constexpr int SignalledMessages = 9;

struct SignalledPassCase
{
    const char* name;
    int signal;
    int atMove;
    bool afterRename;
};

void PrintTo(const SignalledPassCase& c, std::ostream* os)
{
    *os << c.name;
}

class SignalledPass : public MailRootCase, public ::testing::WithParamInterface<SignalledPassCase>
{
protected:
    static constexpr int Messages = SignalledMessages;
    const QString inbox = QStringLiteral("Store/INBOX");

    void SetUp() override
    {
        for (const char* folder : { "Store/INBOX", "Store/Red", "Store/Other" })
            mail.addFolder(QString::fromLatin1(folder));
        setSetting(keys::InboxFolder, inbox);
        addRules(ListKind::Inbox,
            { textRule(QStringLiteral("Red"), QStringLiteral("Store/Red"), &FilingRule::Subject,
                  QStringLiteral("[red]")),
                kx::test::makeRule(QStringLiteral("Rest"), QStringLiteral("Store/Other")) });
        for (int i = 0; i < Messages; ++i) {
            MessageFields fields = from(QStringLiteral("Sender %1").arg(i), QStringLiteral("s@example.com"),
                QStringLiteral("Message %1%2").arg(i).arg(i % 2 == 0 ? QStringLiteral(" [red]") : QString()));
            fields.received = now.addSecs(-86400 + i);
            add(inbox, fields, inbox); // where each one ends up once undone
        }
    }

    QString mark() const { return scratch.path() + QStringLiteral("/signal-sent"); }

    // Files the Inbox with the shim loaded and the signal of the case set.
    Outcome fileWithSignal()
    {
        const SignalledPassCase& c = GetParam();
        const char* names[] = { "LD_PRELOAD", "ASAN_OPTIONS", "KESTRIX_TEST_SIGNAL",
            "KESTRIX_TEST_SIGNAL_AT_RENAME", "KESTRIX_TEST_SIGNAL_AFTER", "KESTRIX_TEST_SIGNAL_MARK" };
        QByteArrayList saved;
        for (const char* name : names)
            saved.append(qgetenv(name));
        qputenv("LD_PRELOAD", KESTRIX_SIGNAL_AT_RENAME_SHIM);
        qputenv("ASAN_OPTIONS", saved[1] + (saved[1].isEmpty() ? "" : ":") + "verify_asan_link_order=0");
        qputenv("KESTRIX_TEST_SIGNAL", QByteArray::number(c.signal));
        qputenv("KESTRIX_TEST_SIGNAL_AT_RENAME", QByteArray::number(c.atMove));
        if (c.afterRename)
            qputenv("KESTRIX_TEST_SIGNAL_AFTER", "1");
        else
            qunsetenv("KESTRIX_TEST_SIGNAL_AFTER");
        qputenv("KESTRIX_TEST_SIGNAL_MARK", QFile::encodeName(mark()));
        const Outcome run = runKestrix(fileArgs(home, mail.root(), {}), scratch.path());
        for (int i = 0; i < int(std::size(names)); ++i) {
            if (saved[i].isEmpty())
                qunsetenv(names[i]);
            else
                qputenv(names[i], saved[i]);
        }
        return run;
    }
};

TEST_P(SignalledPass, UndoPutsBackEveryMessageTheJournalHolds)
{
    const SignalledPassCase& c = GetParam();
    const Outcome run = fileWithSignal();
    ASSERT_TRUE(QFile::exists(mark())) << "the signal was never sent: " << run.out.toStdString();
    const int moved = Messages - kx::test::messageCount(mail, inbox);
    // A kill -9 before the rename leaves that message where it was; otherwise the move in hand is
    // made, and a caught signal stops the pass before the next one.
    EXPECT_EQ(moved, c.signal == SIGKILL && !c.afterRename ? c.atMove - 1 : c.atMove)
        << run.out.toStdString();
    const std::optional<FilingJournal> journal = readFilingJournal(AppFolder(home).filingJournalFile());
    if (c.signal == SIGKILL) {
        EXPECT_TRUE(run.crashed);
        if (journal) {
            EXPECT_FALSE(journal->ended);
        }
    } else {
        EXPECT_FALSE(run.crashed);
        EXPECT_EQ(run.exitCode, 128 + c.signal) << run.err.toStdString();
        EXPECT_TRUE(run.out.contains(QStringLiteral("Processing Canceled @"))) << run.out.toStdString();
        ASSERT_TRUE(journal);
        EXPECT_TRUE(journal->ended);
    }
    // Every move made but a kill -9's move in hand is in the journal, once.
    const int lost = c.signal == SIGKILL && c.afterRename ? 1 : 0;
    EXPECT_EQ(journal ? int(journal->moves.size()) : 0, moved - lost);

    const Outcome undo = runKestrix({ QStringLiteral("undo"), QStringLiteral("--home"), home,
                                        QStringLiteral("--mail-root"), mail.root() },
        scratch.path());
    ASSERT_FALSE(undo.crashed) << undo.err.toStdString();
    const QStringList lines = undo.lines();
    const bool cutShort
        = lines.contains(QStringLiteral("The filing pass was cut short: a message it moved after "
                                        "the last line of its journal is not in the journal and "
                                        "cannot be put back."));
    if (moved - lost == 0) {
        EXPECT_EQ(undo.exitCode, 1);
        EXPECT_TRUE(undo.err.contains(QStringLiteral("There is no filing pass to undo.")))
            << undo.err.toStdString();
    } else {
        EXPECT_TRUE(lines.contains(countText(moved - lost) + QStringLiteral(" Messages Were Put Back")))
            << undo.out.toStdString();
        // Only a pass that was killed says it was cut short, and ends with status 1.
        EXPECT_EQ(cutShort, c.signal == SIGKILL) << undo.out.toStdString();
        EXPECT_EQ(undo.exitCode, c.signal == SIGKILL ? 1 : 0) << undo.out.toStdString();
    }
    EXPECT_EQ(kx::test::messageCount(mail, inbox), Messages - lost);
    if (lost == 0) {
        EXPECT_TRUE(eachMessageOnceWhereExpected(mail, expected));
    }
}

INSTANTIATE_TEST_SUITE_P(Signals, SignalledPass,
    ::testing::Values(SignalledPassCase { "KillAtFirstMove", SIGKILL, 1, false },
        SignalledPassCase { "KillAtMiddleMove", SIGKILL, 5, false },
        SignalledPassCase { "KillAtLastMove", SIGKILL, SignalledMessages, false },
        SignalledPassCase { "KillAfterMiddleMove", SIGKILL, 5, true },
        SignalledPassCase { "InterruptAtFirstMove", SIGINT, 1, false },
        SignalledPassCase { "InterruptAtMiddleMove", SIGINT, 5, false },
        SignalledPassCase { "InterruptAfterLastMove", SIGINT, SignalledMessages, true },
        SignalledPassCase { "TerminateAtFirstMove", SIGTERM, 1, false },
        SignalledPassCase { "TerminateAtMiddleMove", SIGTERM, 5, false },
        SignalledPassCase { "TerminateAtLastMove", SIGTERM, SignalledMessages, false },
        SignalledPassCase { "HangUpAtMiddleMove", SIGHUP, 5, false }),
    [](const ::testing::TestParamInfo<SignalledPassCase>& param) { return std::string(param.param.name); });

} // namespace
