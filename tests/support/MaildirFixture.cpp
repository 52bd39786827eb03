/*
 * Builds maildir trees in a temporary or given root for tests and writes messages into them.
 * render turns MessageFields into MIME message bytes. addMessage collects flag letters, including
 * keyword letters kept in each folder's keywords file, chooses a unique name and stores the file
 * under cur or new through writeFile and deliverMessage. Each store's layout is fixed the first
 * time addFolder sees it, and folderDir maps folder paths through that layout. Free helpers give a
 * corpus of malformed messages and list or count what a folder holds.
 */
#include "MaildirFixture.h"

#include "demo/MaildirDelivery.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <algorithm>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kx::test {

namespace {

const QByteArray Nl = "\n";

// A display name with any of these characters is written as a quoted string in the From header.
bool needsQuotes(const QString& name)
{
    for (QChar c : name) {
        if (QStringLiteral("()<>[]:;@\\,.\"").contains(c))
            return true;
    }
    return false;
}

// Escapes only quote and backslash, working on the UTF-8 bytes.
QByteArray quoted(const QString& name)
{
    QByteArray out = "\"";
    for (char c : name.toUtf8()) {
        if (c == '"' || c == '\\')
            out += '\\';
        out += c;
    }
    return out + "\"";
}

// Compares addresses, so the raw bodyBytes replace only the body and never the html text. Latin-1
// style charsets are encoded byte per character, all others as UTF-8.
QByteArray textBytes(const MessageFields& fields, const QString& text)
{
    if (!fields.bodyBytes.isNull() && &text == &fields.body)
        return fields.bodyBytes;
    const QByteArray cs = fields.charset.toLower();
    if (cs == "iso-8859-1" || cs == "latin1" || cs == "windows-1252")
        return text.toLatin1();
    return text.toUtf8();
}

// Encodes '=', bytes above 126 and control bytes other than tab as =XX, for example '=' becomes
// "=3D". A space or tab before a newline or at the end is encoded too. A soft break "=\n" is
// inserted when a piece would take a line past 75 characters, and real newlines are kept.
QByteArray quotedPrintable(const QByteArray& in)
{
    QByteArray out;
    int lineLength = 0;
    auto put = [&](const QByteArray& piece) {
        if (lineLength + piece.size() > 75) {
            out += "=\n";
            lineLength = 0;
        }
        out += piece;
        lineLength += int(piece.size());
    };
    for (int i = 0; i < in.size(); ++i) {
        const auto c = static_cast<unsigned char>(in[i]);
        if (c == '\n') {
            out += '\n';
            lineLength = 0;
        } else if (c == '=' || c > 126 || (c < 32 && c != '\t')
            || ((c == ' ' || c == '\t') && (i + 1 == in.size() || in[i + 1] == '\n'))) {
            put("=" + QByteArray::number(c, 16).rightJustified(2, '0').toUpper());
        } else {
            put(QByteArray(1, char(c)));
        }
    }
    return out;
}

// Splits the base64 text into lines of 76 characters, each ending in a newline.
QByteArray base64Lines(const QByteArray& in)
{
    const QByteArray b64 = in.toBase64();
    QByteArray out;
    for (int i = 0; i < b64.size(); i += 76)
        out += b64.mid(i, 76) + Nl;
    return out;
}

struct Part
{
    QByteArray headers; // each line ending in "\n"
    QByteArray content;
};

// The charset parameter is added only when one is set. The transfer encoding and the encoded
// content both follow fields.bodyEncoding.
Part textPart(const MessageFields& fields, const QByteArray& subtype, const QByteArray& bytes)
{
    Part p;
    p.headers = "Content-Type: text/" + subtype;
    if (!fields.charset.isEmpty())
        p.headers += "; charset=" + fields.charset;
    p.headers += Nl;
    switch (fields.bodyEncoding) {
    case MessageFields::Encoding::EightBit:
        p.headers += "Content-Transfer-Encoding: 8bit\n";
        p.content = bytes;
        break;
    case MessageFields::Encoding::QuotedPrintable:
        p.headers += "Content-Transfer-Encoding: quoted-printable\n";
        p.content = quotedPrintable(bytes);
        break;
    case MessageFields::Encoding::Base64:
        p.headers += "Content-Transfer-Encoding: base64\n";
        p.content = base64Lines(bytes);
        break;
    }
    return p;
}

// Each part is preceded by "--boundary", and the closing "--boundary--" follows the last one.
Part multipart(const QByteArray& subtype, const QList<Part>& parts, const QByteArray& boundary)
{
    Part p;
    p.headers = "Content-Type: multipart/" + subtype + "; boundary=\"" + boundary + "\"\n";
    p.content = "This is a multi-part message in MIME format.\n";
    for (const Part& part : parts)
        p.content += "\n--" + boundary + Nl + part.headers + Nl + part.content;
    p.content += "\n--" + boundary + "--\n";
    return p;
}

QByteArray mailDate(const QDateTime& at)
{
    return at.toString(Qt::RFC2822Date).toLatin1();
}

} // namespace

QByteArray MaildirFixture::encodedWord(const QString& text)
{
    return "=?utf-8?B?" + text.toUtf8().toBase64() + "?=";
}

QByteArray MaildirFixture::render(const MessageFields& fields)
{
    QByteArray head;
    // The arrival time is the received time, or the Date when no received time is set. It stamps
    // the Received header and, through addMessage, the file's mtime and unique name.
    const QDateTime arrival = fields.received.isValid() ? fields.received : fields.date;
    if (arrival.isValid() && !fields.noReceivedHeader)
        head += "Received: from mx.example.net by mail.example.com;\n\t" + mailDate(arrival) + Nl;
    if (!fields.noFrom) {
        head += "From: ";
        // The address alone when there is no name, otherwise name and address, with the name
        // written as an encoded word, quoted or plain.
        if (fields.fromName.isEmpty())
            head += fields.fromAddress.toUtf8();
        else if (fields.encodeHeaders)
            head += encodedWord(fields.fromName) + " <" + fields.fromAddress.toUtf8() + ">";
        else if (needsQuotes(fields.fromName))
            head += quoted(fields.fromName) + " <" + fields.fromAddress.toUtf8() + ">";
        else
            head += fields.fromName.toUtf8() + " <" + fields.fromAddress.toUtf8() + ">";
        head += Nl;
    }
    if (!fields.to.isEmpty())
        head += "To: " + fields.to.join(QStringLiteral(", ")).toUtf8() + Nl;
    if (!fields.cc.isEmpty())
        head += "Cc: " + fields.cc.join(QStringLiteral(", ")).toUtf8() + Nl;
    if (!fields.bcc.isEmpty())
        head += "Bcc: " + fields.bcc.join(QStringLiteral(", ")).toUtf8() + Nl;
    head += "Subject: " + (fields.encodeHeaders ? encodedWord(fields.subject) : fields.subject.toUtf8()) + Nl;
    if (fields.date.isValid())
        head += "Date: " + mailDate(fields.date) + Nl;
    head += "MIME-Version: 1.0\n";
    for (const auto& [name, value] : fields.headers)
        head += name + ": " + value + Nl;

    QList<Part> content;
    // A null bodyBytes means no raw body, while an empty but non-null one still makes a text part.
    const bool hasText = !fields.body.isEmpty() || !fields.bodyBytes.isNull();
    if (hasText)
        content.append(textPart(fields, "plain", textBytes(fields, fields.body)));
    if (!fields.html.isEmpty())
        content.append(textPart(fields, "html", textBytes(fields, fields.html)));
    // A message with neither text nor html still gets an empty text/plain part.
    if (content.isEmpty())
        content.append(textPart(fields, "plain", {}));
    // A single text part stands alone, and plain plus html become multipart/alternative.
    Part top = content.size() == 1 ? content.first() : multipart("alternative", content, "=_alt_boundary");
    // Attachments wrap the text in multipart/mixed, numbered file1.bin upward, each with small
    // base64 content that differs between them.
    if (fields.attachments > 0) {
        QList<Part> parts { top };
        for (int i = 1; i <= fields.attachments; ++i) {
            const QByteArray file = "file" + QByteArray::number(i) + ".bin";
            Part a;
            a.headers = "Content-Type: application/octet-stream; name=\"" + file
                + "\"\nContent-Disposition: attachment; filename=\"" + file
                + "\"\nContent-Transfer-Encoding: base64\n";
            a.content = base64Lines(QByteArray("attachment ") + QByteArray::number(i) + QByteArray(40, 'x'));
            parts.append(a);
        }
        top = multipart("mixed", parts, "=_mixed_boundary");
    }
    return head + top.headers + Nl + top.content;
}

// Canonical path, so paths built from the root compare equal to resolved ones. An invalid
// temporary directory leaves the root empty.
MaildirFixture::MaildirFixture()
    : m_tmp(std::make_unique<QTemporaryDir>())
{
    if (m_tmp->isValid())
        m_root = QDir(m_tmp->path()).canonicalPath();
}

// Uses an existing tree without a temporary directory, so nothing is removed when the fixture goes
// away.
MaildirFixture::MaildirFixture(const QString& existingRoot)
    : m_root(QDir(existingRoot).absolutePath())
{
}

MaildirFixture::~MaildirFixture() = default;

QString MaildirFixture::storeOf(const QString& folderPath) const
{
    return folderPath.section(QLatin1Char('/'), 0, 0);
}

// Nested maps "S/A/B" to root/S/A/B, while MaildirPlusPlus maps it to root/S/.A.B. In any layout
// other than Nested, the store itself and "S/INBOX" are the store directory.
QString MaildirFixture::folderDir(const QString& folderPath) const
{
    const QString store = storeOf(folderPath);
    const QStringList rest
        = folderPath.section(QLatin1Char('/'), 1).split(QLatin1Char('/'), Qt::SkipEmptyParts);
    const QString storeDir = m_root + QLatin1Char('/') + store;
    const Layout layout = m_layouts.value(store, Layout::Nested);
    if (layout != Layout::Nested && (rest.isEmpty() || rest == QStringList { QStringLiteral("INBOX") }))
        return storeDir;
    if (layout == Layout::MaildirPlusPlus)
        return storeDir + QStringLiteral("/.") + rest.join(QLatin1Char('.'));
    return rest.isEmpty() ? storeDir : storeDir + QLatin1Char('/') + rest.join(QLatin1Char('/'));
}

// Only the first layout given for a store is kept, and later calls reuse it whatever they pass.
// Creating cur, new and tmp again is harmless.
QString MaildirFixture::addFolder(const QString& folderPath, Layout layout)
{
    const QString store = storeOf(folderPath);
    if (!m_layouts.contains(store))
        m_layouts.insert(store, layout);
    const QString dir = folderDir(folderPath);
    QDir d;
    for (const char* sub : { "cur", "new", "tmp" })
        d.mkpath(dir + QLatin1Char('/') + QLatin1String(sub));
    // A Maildir++ subfolder, unlike the store root, gets an empty maildirfolder file.
    if (m_layouts.value(store) == Layout::MaildirPlusPlus && dir != m_root + QLatin1Char('/') + store) {
        QFile marker(dir + QStringLiteral("/maildirfolder"));
        if (marker.open(QIODevice::WriteOnly))
            marker.close();
    }
    return dir;
}

// The counter appears twice. For example, seconds 1700000000, counter 3 and pid 42 give
// "1700000000.M3P42Q3.kestrix-test", and the counter keeps names unique within one second.
QString MaildirFixture::freshUniqueName(const QDateTime& at)
{
    ++m_counter;
    const qint64 secs = at.isValid() ? at.toSecsSinceEpoch() : QDateTime::currentSecsSinceEpoch();
    return QStringLiteral("%1.M%2P%3Q%2.kestrix-test").arg(secs).arg(m_counter).arg(::getpid());
}

QChar MaildirFixture::keywordLetter(const QString& folderPath, const QString& keyword)
{
    const QString file = addFolder(folderPath, m_layouts.value(storeOf(folderPath), Layout::Nested))
        + QStringLiteral("/dovecot-keywords");
    QFile in(file);
    QByteArray text;
    if (in.open(QIODevice::ReadOnly))
        text = in.readAll();
    int next = 0;
    for (const QByteArray& line : text.split('\n')) {
        const int space = line.indexOf(' ');
        // Skips empty lines and lines that start with a space.
        if (space <= 0)
            continue;
        const int index = line.left(space).toInt();
        if (QString::fromUtf8(line.mid(space + 1)) == keyword)
            return QLatin1Char(char('a' + index));
        next = std::max(next, index + 1);
    }
    text += QByteArray::number(next) + ' ' + keyword.toUtf8() + Nl;
    // QSaveFile replaces the file in one commit, so no reader sees half a file.
    QSaveFile out(file);
    if (out.open(QIODevice::WriteOnly)) {
        out.write(text);
        out.commit();
    }
    return QLatin1Char(char('a' + next));
}

QString MaildirFixture::writeFile(const QString& folderPath, const QByteArray& bytes,
    const QString& uniqueName, const QString& info, bool inNew, bool infoInNew, const QDateTime& mtime)
{
    const QString dir = addFolder(folderPath, m_layouts.value(storeOf(folderPath), Layout::Nested));
    // A message in new has no ":2," info part unless infoInNew asks for one.
    const QString name = inNew && !infoInNew ? uniqueName : uniqueName + QStringLiteral(":2,") + info;
    return deliverMessage(dir, bytes, inNew ? MaildirSubfolder::New : MaildirSubfolder::Cur, name, mtime);
}

QString MaildirFixture::addMessage(const QString& folderPath, const MessageFields& fields)
{
    const QDateTime arrival = fields.received.isValid() ? fields.received : fields.date;
    QString letters = fields.flags;
    for (const QString& keyword : fields.keywords)
        letters += keywordLetter(folderPath, keyword);
    // Sorts and removes duplicates, so a keyword letter that repeats a flag letter, or a repeated
    // keyword, appears once in the info.
    std::sort(letters.begin(), letters.end());
    letters.erase(std::unique(letters.begin(), letters.end()), letters.end());
    const QString unique = fields.uniqueName.isEmpty() ? freshUniqueName(arrival) : fields.uniqueName;
    return writeFile(folderPath, render(fields), unique, letters, fields.inNew, fields.infoInNew, arrival);
}

QString MaildirFixture::addRawMessage(const QString& folderPath, const QByteArray& bytes,
    const QString& flags, bool inNew, const QString& uniqueName)
{
    const QString unique
        = uniqueName.isEmpty() ? freshUniqueName(QDateTime::currentDateTimeUtc()) : uniqueName;
    return writeFile(folderPath, bytes, unique, flags, inNew, false, {});
}

QList<BrokenMessage> brokenMessages()
{
    QList<BrokenMessage> corpus;
    corpus.append({ QStringLiteral("empty"), QByteArray("") });
    corpus.append({ QStringLiteral("no-from"),
        QByteArray("To: bob@example.com\nSubject: nobody sent this\n"
                   "Date: Sun, 01 Mar 2026 09:30:00 +0000\n\nBody.\n") });
    corpus.append({ QStringLiteral("headers-only"),
        QByteArray("From: a@example.com\nSubject: no body and no blank line") });
    QByteArray junk;
    // A fixed seed, so the junk bytes are the same on every run.
    quint32 seed = 12345;
    for (int i = 0; i < 4096; ++i) {
        seed = seed * 1103515245u + 12345u;
        junk += char((seed >> 16) & 0xff);
    }
    corpus.append({ QStringLiteral("binary-junk"), junk });
    static const char nuls[] = "From: Nul\0 Person <nul@example.com>\nSubject: before\0after\nTo: b\0@x\n\n"
                               "body\0with\0nuls\n";
    // sizeof minus 1 drops only the final terminator and keeps the NUL bytes inside the text.
    corpus.append({ QStringLiteral("nul-bytes"), QByteArray(nuls, sizeof(nuls) - 1) });
    corpus.append({ QStringLiteral("missing-boundary"),
        QByteArray("From: a@example.com\nSubject: no boundary\nMIME-Version: 1.0\n"
                   "Content-Type: multipart/mixed\n\n--x\nContent-Type: text/plain\n\nlost\n--x--\n") });
    corpus.append({ QStringLiteral("unclosed-multipart"),
        QByteArray("From: a@example.com\nSubject: never closed\nMIME-Version: 1.0\n"
                   "Content-Type: multipart/mixed; boundary=b1\n\n--b1\n"
                   "Content-Type: multipart/alternative; boundary=b2\n\n--b2\n"
                   "Content-Type: text/plain\n\ntext that never ends\n--b1\nContent-Type") });
    corpus.append({ QStringLiteral("unknown-charset"),
        QByteArray("From: a@example.com\nSubject: =?x-no-such-charset?Q?=E9t=E9?=\nMIME-Version: 1.0\n"
                   "Content-Type: text/plain; charset=x-no-such-charset\n"
                   "Content-Transfer-Encoding: 8bit\n\n\xe9t\xe9 \xff\xfe\n") });
    corpus.append({ QStringLiteral("wrong-charset"),
        QByteArray("From: a@example.com\nSubject: declared ascii\nMIME-Version: 1.0\n"
                   "Content-Type: text/plain; charset=us-ascii\nContent-Transfer-Encoding: 7bit\n\n"
                   "caf\xc3\xa9 and \xe9t\xe9\n") });
    corpus.append({ QStringLiteral("bad-encodings"),
        QByteArray("From: =?utf-8?B?!!!not base64?= <a@example.com>\nSubject: =?utf-8?Q?trunc=C3?=\n"
                   "MIME-Version: 1.0\nContent-Type: text/plain\n"
                   "Content-Transfer-Encoding: base64\n\n@@@@ not base64 at all =\n") });
    corpus.append({ QStringLiteral("bad-addresses"),
        QByteArray("From: <<<@@@>>> \"unterminated\nTo: ;;;,,,:<>\nCc: group: ; ,\n"
                   "Date: not a date at all\nReceived: junk; also not a date\nSubject: odd\n\nx\n") });
    QByteArray huge = "From: a@example.com\nSubject: big header\nX-Huge: ";
    // 60000 folded continuation lines of 70 characters make one header of several megabytes.
    for (int i = 0; i < 60000; ++i)
        huge += QByteArray(70, 'h') + "\n ";
    huge += "end\n\nsmall body\n";
    corpus.append({ QStringLiteral("huge-header"), huge });
    QByteArray deep = "From: a@example.com\nSubject: deep\nMIME-Version: 1.0\n";
    // 300 nested multipart levels, each with its own boundary, none of them ever closed.
    for (int i = 0; i < 300; ++i)
        deep += "Content-Type: multipart/mixed; boundary=d" + QByteArray::number(i) + "\n\n--d"
            + QByteArray::number(i) + "\n";
    deep += "Content-Type: text/plain\n\ndeepest\n";
    corpus.append({ QStringLiteral("deep-nesting"), deep });
    return corpus;
}

QStringList filesIn(const QString& dir)
{
    // Includes hidden and system entries, sorted by name.
    return QDir(dir).entryList(QDir::Files | QDir::System | QDir::Hidden, QDir::Name);
}

// Lists cur before new, each sorted by name and prefixed with its subfolder. everyEntry adds
// hidden and system entries too, while tmp is never listed.
QStringList messagesIn(const QString& folderDir, bool everyEntry)
{
    QStringList out;
    for (const QString& sub : { QStringLiteral("cur"), QStringLiteral("new") }) {
        const QString dir = folderDir + QLatin1Char('/') + sub;
        const QStringList names = everyEntry ? filesIn(dir) : QDir(dir).entryList(QDir::Files, QDir::Name);
        for (const QString& name : names)
            out.append(sub + QLatin1Char('/') + name);
    }
    return out;
}

QStringList messagesIn(const MaildirFixture& fx, const QString& folderPath, bool everyEntry)
{
    return messagesIn(fx.folderDir(folderPath), everyEntry);
}

// Counts only the ordinary files in cur and new.
int messageCount(const QString& folderDir)
{
    return int(messagesIn(folderDir).size());
}

int messageCount(const MaildirFixture& fx, const QString& folderPath)
{
    return messageCount(fx.folderDir(folderPath));
}

} // namespace kx::test
