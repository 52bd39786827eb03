#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>

namespace kx::test {

// One message to write, from named fields. Every field has a plain default, so a test sets
// only what it is about. Header texts are written as given (so a test may put its own encoded
// words or odd forms in them) unless encodeHeaders is set.
struct MessageFields
{
    enum class Encoding { EightBit, QuotedPrintable, Base64 };

    QString fromName = QStringLiteral("Alice Sender"); // empty: a bare address
    QString fromAddress = QStringLiteral("alice@example.com");
    bool noFrom = false; // leave the From header out
    // Each entry goes into the header as it stands: "Name <a@x>", "a@x" or a group
    // "Team: a@x, b@y;". Entries are joined with ", ".
    QStringList to { QStringLiteral("Bob Receiver <bob@example.com>") };
    QStringList cc;
    QStringList bcc;
    QString subject = QStringLiteral("Hello");
    bool encodeHeaders = false; // write the From name and the subject as RFC 2047 base64 words

    QString body = QStringLiteral("Hello there.\n"); // the text/plain part; empty with html: HTML only
    QString html; // a text/html part (alternative when body is set)
    QByteArray bodyBytes; // when set, the exact bytes of the text part (body is then ignored)
    QByteArray charset = "utf-8"; // declared charset of the text parts; empty: none declared
    Encoding bodyEncoding = Encoding::EightBit;
    int attachments = 0; // application/octet-stream parts with disposition attachment and a file name

    // Date header; invalid: none.
    QDateTime date = QDateTime(QDate(2026, 3, 1), QTime(9, 30), Qt::UTC);
    // Arrival: the file's modification time, the top Received header and the time in the
    // Maildir name. Invalid: the Date above (the file then keeps that as its modification time).
    QDateTime received;
    bool noReceivedHeader = false;

    QString flags; // Maildir flag letters such as "S" or "FS"
    QStringList keywords; // Dovecot keywords such as "$Completed", recorded in dovecot-keywords
    bool inNew = false; // deliver into new/ with no info part (an unread, unseen message)
    // With inNew: keep the info part (":2," and the flags) in new/, as a flag change by doveadm and
    // by some clients leaves a message there.
    bool infoInNew = false;
    // Extra headers, written after the standard ones in this order, e.g. {"Importance", "high"}.
    QList<QPair<QByteArray, QByteArray>> headers;

    // The Maildir unique name (the part before ":2,"); empty: a fresh one led by the arrival
    // time. A test may add sync-tool fields here ("1700000000.M1P2.host,U=17").
    QString uniqueName;
};

// A temporary mail root with stores and folders written as real Maildirs. Folder paths are
// named as the mail store names them: "Store/INBOX", "Store/Archive/2024". Each store has one
// layout, fixed by the first folder added to it:
//  - Nested: every folder is a directory with cur/new/tmp, subfolders are subdirectories
//    (ROOT/Store/Archive/2024/cur); parents made on the way are plain directories.
//  - MaildirPlusPlus: the store directory is the INBOX (ROOT/Store/cur), every other folder is
//    a dot directory (ROOT/Store/.Archive.2024/cur); parents are not created.
//  - InboxWithNested: Dovecot's default fs layout: the store directory is the INBOX
//    (ROOT/Store/cur), every other folder is nested below it (ROOT/Store/Archive/2024/cur);
//    parents made on the way are plain directories.
// Names are written to disk as given, so a test writes a name as a tool encodes it
// ("Re&AOc-us 2024").
// The temporary root is removed when the fixture goes.
class MaildirFixture
{
public:
    enum class Layout { Nested, MaildirPlusPlus, InboxWithNested };

    MaildirFixture();
    // Uses an existing directory as the root instead (it is not removed afterwards).
    explicit MaildirFixture(const QString& existingRoot);
    ~MaildirFixture();
    MaildirFixture(const MaildirFixture&) = delete;
    MaildirFixture& operator=(const MaildirFixture&) = delete;

    bool isValid() const { return !m_root.isEmpty(); }
    QString root() const { return m_root; }

    // Creates the folder (with cur/new/tmp) and returns its directory.
    QString addFolder(const QString& folderPath, Layout layout = Layout::Nested);
    // The directory of a folder path (whether or not it exists yet).
    QString folderDir(const QString& folderPath) const;

    // Writes a message into the folder (created, nested unless the store has a layout) and
    // returns the full path of the file.
    QString addMessage(const QString& folderPath, const MessageFields& fields = {});
    // Writes raw bytes as a message: into new/ when inNew, else into cur/ with the flags.
    QString addRawMessage(const QString& folderPath, const QByteArray& bytes,
        const QString& flags = QStringLiteral("S"), bool inNew = false, const QString& uniqueName = {});

    // The message file bytes a fields renders to (no Maildir involved).
    static QByteArray render(const MessageFields& fields);
    // An RFC 2047 encoded word (UTF-8, base64) of a text.
    static QByteArray encodedWord(const QString& text);

    // The folder's Dovecot keyword letter for a keyword, recorded in its dovecot-keywords file.
    QChar keywordLetter(const QString& folderPath, const QString& keyword);

    // A fresh unique name led by the given time ("1772357400.M5P123Q5.kestrix-test").
    QString freshUniqueName(const QDateTime& at);

private:
    QString storeOf(const QString& folderPath) const;
    QString writeFile(const QString& folderPath, const QByteArray& bytes, const QString& uniqueName,
        const QString& info, bool inNew, bool infoInNew, const QDateTime& mtime);

    std::unique_ptr<QTemporaryDir> m_tmp; // absent for an existing root
    QString m_root;
    QHash<QString, Layout> m_layouts;
    int m_counter = 0;
};

// Messages that a reader must survive. Names are short and stable ("empty", "binary-junk",
// "missing-boundary", ...); every one is a distinct kind of damage.
struct BrokenMessage
{
    QString name;
    QByteArray bytes;
};
QList<BrokenMessage> brokenMessages();

// Whatever stands in a directory but its subdirectories (files, FIFOs, sockets, dot files), by name.
QStringList filesIn(const QString& dir);

// The message files of a folder directory's cur/ and new/, "cur/name" or "new/name", by name: the
// regular files, or with EveryEntry whatever filesIn lists there.
inline constexpr bool EveryEntry = true;
QStringList messagesIn(const QString& folderDir, bool everyEntry = false);
QStringList messagesIn(const MaildirFixture& fx, const QString& folderPath, bool everyEntry = false);
// How many regular files a folder's cur/ and new/ hold.
int messageCount(const QString& folderDir);
int messageCount(const MaildirFixture& fx, const QString& folderPath);

} // namespace kx::test
