// After a real "kestrix file" run over a store laid out as Dovecot writes it, Dovecot itself
// (doveadm, run on its own: no daemon, no root) reads the tree: every message once, in the
// folder it was filed to, with its flags and keywords. Skipped where doveadm is not installed.

#include "app/SettingsKeys.h"
#include "cli/KestrixProcess.h"
#include "rules/RuleDatabase.h"
#include "support/MaildirFixture.h"
#include "support/RuleFixture.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMultiHash>
#include <QProcess>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

using namespace kx;
using kx::test::MaildirFixture;
using kx::test::MessageFields;

namespace {

// A message as doveadm fetched it: its mailbox and its flags and keywords (\Recent left out, as
// it only tells that this session saw the message first).
struct Fetched
{
    // The mailbox name as doveadm reports it, relative to the store directory, such as INBOX or
    // Lists/Qt.
    QString mailbox;
    // Flags and keywords are kept together, since both are read from the flags line.
    QSet<QString> flags;
};

// The user doveadm reads the mail as. Dovecot never gives mail to root: as root the tree is
// handed to nobody first.
struct MailUser
{
    // Starts as the test's own ids, which are replaced only when the test runs as root.
    uid_t uid = ::getuid();
    gid_t gid = ::getgid();
    QString name;
};

MailUser mailUser(const QString& tree)
{
    MailUser user;
    if (user.uid == 0) {
        // Fixed ids for the unprivileged user. Every path below is handed to them.
        user.uid = 65534;
        user.gid = 65534;
        // Hidden and system entries are included, so every entry in the tree changes owner,
        // dot-named or not.
        QDirIterator it(tree, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
            QDirIterator::Subdirectories);
        // The iterator does not return its starting folder, so the tree itself is added first.
        QStringList paths { tree };
        while (it.hasNext())
            paths.append(it.next());
        // lchown changes a symbolic link itself rather than what it points to.
        for (const QString& path : paths)
            EXPECT_EQ(::lchown(QFile::encodeName(path).constData(), user.uid, user.gid), 0)
                << qPrintable(path);
        // The owner gets full access and others get read and search.
        QFile::setPermissions(tree,
            QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadOther | QFile::ExeOther);
    }
    // getpwuid returns null when the id has no entry, and then a fixed name is used.
    const struct passwd* entry = ::getpwuid(user.uid);
    user.name = entry ? QString::fromLocal8Bit(entry->pw_name) : QStringLiteral("kestrix");
    return user;
}

// Every message of a store kept in Dovecot's default fs layout (the store directory is the
// INBOX), by Message-ID. Fails the test when doveadm does not read the tree cleanly.
QMultiHash<QString, Fetched> fetchAll(const QString& doveadm, const QString& storeDir, const QString& scratch)
{
    // The mail root is the store directory's parent. It is both the tree that is handed over and
    // the HOME doveadm runs with.
    const QString mailRoot = QFileInfo(storeDir).absolutePath();
    const MailUser user = mailUser(mailRoot);
    const QString config = scratch + QStringLiteral("/dovecot.conf");
    QFile file(config);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    // Maildir in the fs layout with the store directory as INBOX, and indexes kept in memory. Logs
    // go to standard error, where the check below looks for Error. Run and state folders sit under
    // scratch, and the lowest valid uid and gid equal the mail user's, so that user is accepted.
    file.write(QStringLiteral("mail_location = maildir:%1:LAYOUT=fs:INDEX=MEMORY\n"
                              "ssl = no\n"
                              "log_path = /dev/stderr\n"
                              "base_dir = %2/run\n"
                              "state_dir = %2/state\n"
                              "mail_uid = %3\n"
                              "mail_gid = %4\n"
                              "first_valid_uid = %3\n"
                              "first_valid_gid = %4\n")
                   .arg(storeDir, scratch)
                   .arg(user.uid)
                   .arg(user.gid)
                   .toUtf8());
    // Closed before doveadm starts, so the whole configuration is on disk.
    file.close();

    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("USER"), user.name);
    environment.insert(QStringLiteral("HOME"), mailRoot);
    process.setProcessEnvironment(environment);
    // Fetches every message with its mailbox name, its flags and its Message-ID header.
    process.start(doveadm,
        { QStringLiteral("-c"), config, QStringLiteral("fetch"),
            QStringLiteral("mailbox flags hdr.message-id"), QStringLiteral("all") });
    // If the start is not seen within 30 seconds, the finish is not waited for. Otherwise the wait
    // for the finish lasts up to 60 seconds.
    const bool finished = process.waitForStarted(30000) && process.waitForFinished(60000);
    const QString out = QString::fromUtf8(process.readAllStandardOutput());
    const QString err = QString::fromUtf8(process.readAllStandardError());
    EXPECT_TRUE(finished && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0)
        << "doveadm failed: " << err.toStdString();
    EXPECT_FALSE(err.contains(QStringLiteral("Error"))) << err.toStdString();

    QMultiHash<QString, Fetched> found;
    // Records are split on form feeds, and each record's fields on line breaks.
    for (const QString& record : out.split(u'\f', Qt::SkipEmptyParts)) {
        Fetched fetched;
        QString messageId;
        for (const QString& line : record.split(u'\n', Qt::SkipEmptyParts)) {
            // The mid offsets are the prefix lengths: 9 for "mailbox: ", 7 for "flags: " and 16
            // for "hdr.message-id: ".
            if (line.startsWith(QLatin1String("mailbox: ")))
                fetched.mailbox = line.mid(9);
            else if (line.startsWith(QLatin1String("flags: ")))
                for (const QString& flag : line.mid(7).split(u' ', Qt::SkipEmptyParts))
                    fetched.flags.insert(flag);
            else if (line.startsWith(QLatin1String("hdr.message-id: ")))
                messageId = line.mid(16).trimmed();
        }
        fetched.flags.remove(QStringLiteral("\\Recent"));
        // A record with no mailbox line is ignored. Repeats of one Message-ID are all kept, so a
        // message seen twice shows up in the count.
        if (!fetched.mailbox.isEmpty())
            found.insert(messageId, fetched);
    }
    return found;
}

std::string flagText(const QSet<QString>& flags)
{
    // Sorted so that equal sets give the same text whatever their hash order, and failure messages
    // read plainly.
    QStringList sorted(flags.cbegin(), flags.cend());
    sorted.sort();
    return sorted.join(u' ').toStdString();
}

FilingRule subjectRule(const QString& text, const QString& folder)
{
    // The same text serves as the rule's name and as the subject text it matches.
    return kx::test::subjectRule(text, folder, text);
}

} // namespace

TEST(DoveadmReadsTheTree, EachMessageOnceWithItsFlagsAndKeywordsAfterARun)
{
    const QString doveadm = QStandardPaths::findExecutable(QStringLiteral("doveadm"));
    if (doveadm.isEmpty())
        GTEST_SKIP() << "doveadm is not installed (dovecot-core)";

    QTemporaryDir scratch;
    const QString home = scratch.path() + QStringLiteral("/app");
    ASSERT_TRUE(QDir().mkpath(home));
    MaildirFixture mail;
    mail.addFolder(QStringLiteral("Personal/INBOX"), MaildirFixture::Layout::InboxWithNested);
    for (const char* folder : { "Personal/Sent", "Personal/Archive", "Personal/Lists/Qt" })
        mail.addFolder(QString::fromLatin1(folder));
    // "Reçus 2024" as Dovecot names it on disk; its keyword map matches the Inbox's.
    const QString receipts = QStringLiteral("Personal/Re&AOc-us 2024");
    // The folder is created under its encoded on-disk name, while the rule and doveadm use the
    // readable name.
    mail.addFolder(receipts);
    mail.keywordLetter(receipts, QStringLiteral("$Completed"));
    mail.keywordLetter(receipts, QStringLiteral("$Forwarded"));

    struct Expected
    {
        QString mailbox;
        QSet<QString> flags;
    };
    QHash<QString, Expected> expected; // Message-ID -> where doveadm must see it
    const auto add = [&](const QString& subject, MessageFields fields, const QString& mailbox,
                         const QSet<QString>& flags) {
        // Ids are numbered from the count so far, so the five messages get m1 to m5.
        const QString id = QStringLiteral("<m%1@dovecot.kestrix.test>").arg(expected.size() + 1);
        fields.subject = subject;
        fields.headers.append({ "Message-ID", id.toLatin1() });
        // Received one day ago, and dated five minutes before that.
        fields.received = QDateTime::currentDateTime().addDays(-1);
        fields.date = fields.received.addSecs(-300);
        // Every message starts in the Inbox, and only the rules move it.
        mail.addMessage(QStringLiteral("Personal/INBOX"), fields);
        expected.insert(id, { mailbox, flags });
    };
    MessageFields completed;
    completed.flags = QStringLiteral("S");
    completed.keywords = { QStringLiteral("$Completed"), QStringLiteral("$Forwarded") };
    // Matches the Receipt rule. Seen and both keywords must still be there after the move.
    add(QStringLiteral("Receipt 1"), completed, QStringLiteral("Reçus 2024"),
        { QStringLiteral("\\Seen"), QStringLiteral("$Completed"), QStringLiteral("$Forwarded") });
    MessageFields flagged;
    flagged.flags = QStringLiteral("FS");
    add(QStringLiteral("[qt-interest] models"), flagged, QStringLiteral("Lists/Qt"),
        { QStringLiteral("\\Flagged"), QStringLiteral("\\Seen") });
    // A read message left in new with infoInNew set. It matches Archive this and must arrive in
    // Archive, marked seen.
    MessageFields readInNew;
    readInNew.inNew = true;
    readInNew.infoInNew = true;
    readInNew.flags = QStringLiteral("S");
    add(QStringLiteral("Archive this"), readInNew, QStringLiteral("Archive"), { QStringLiteral("\\Seen") });
    MessageFields unread;
    unread.inNew = true;
    // Its subject also holds Archive this, yet it is expected to stay in INBOX with no flags.
    add(QStringLiteral("Archive this later"), unread, QStringLiteral("INBOX"), {});
    MessageFields answered;
    answered.flags = QStringLiteral("RS");
    // Matches no rule. The Maildir R and S flags must read back as \Answered and \Seen.
    add(QStringLiteral("No rule for this"), answered, QStringLiteral("INBOX"),
        { QStringLiteral("\\Answered"), QStringLiteral("\\Seen") });

    RuleDatabase database { AppFolder(home) };
    QList<RuleDatabase::ListedRule> order;
    // Each rule is added at the next position, 0 to 2, and the stored list order follows the order
    // of adding.
    for (const FilingRule& rule :
        { subjectRule(QStringLiteral("Receipt"), QStringLiteral("Personal/Reçus 2024")),
            subjectRule(QStringLiteral("[qt-interest]"), QStringLiteral("Personal/Lists/Qt")),
            subjectRule(QStringLiteral("Archive this"), QStringLiteral("Personal/Archive")) })
        order.append({ kx::test::addRule(database, ListKind::Inbox, rule, int(order.size())), true });
    database.storeListOrder(ListKind::Inbox, order);
    MainSettings settings { AppFolder(home) };
    ASSERT_TRUE(settings.setValue(keys::InboxFolder, QStringLiteral("Personal/INBOX")));
    ASSERT_TRUE(settings.setValue(keys::SentItemsFolder, QStringLiteral("Personal/Sent")));

    // The real program runs a filing pass with the app home and mail root set above.
    const kx::test::Outcome run
        = kx::test::runKestrix(kx::test::fileArgs(home, mail.root(), {}), scratch.path());
    ASSERT_EQ(run.exitCode, 0) << run.out.toStdString() << run.err.toStdString();

    // doveadm reads the Personal store directory after the run.
    const QMultiHash<QString, Fetched> found
        = fetchAll(doveadm, mail.folderDir(QStringLiteral("Personal")), scratch.path());
    for (auto it = expected.cbegin(); it != expected.cend(); ++it) {
        SCOPED_TRACE(it.key().toStdString());
        const QList<Fetched> seen = found.values(it.key());
        // Exactly one copy per Message-ID: none lost and none duplicated.
        ASSERT_EQ(seen.size(), 1);
        EXPECT_EQ(seen.first().mailbox.toStdString(), it->mailbox.toStdString());
        EXPECT_EQ(flagText(seen.first().flags), flagText(it->flags));
    }
    // The totals must match too, so doveadm sees no message beyond the five expected.
    EXPECT_EQ(found.size(), expected.size());
}
