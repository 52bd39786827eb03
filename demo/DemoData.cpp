/*
 * Writes a sample setup into a new folder: an application folder with two rule lists and a
 * settings file, and a mail folder of Maildir stores filled with generated messages. A fixed-seed
 * splitmix64 generator drives Corpus, so the same calls give the same messages, except for dates,
 * which are counted back from the given now. Corpus builds Message values, messageText turns one
 * into MIME text, and MaildirWriter delivers it through tmp into new or cur. The rules' target
 * folders and the settings' Inbox and Sent Items paths name folders that writeMail creates.
 * writeDemoData refuses folders that already hold files and writes rules, settings and mail in
 * that order, stopping at the first failure.
 */
#include "demo/DemoData.h"

#include "app/AppInfo.h"
#include "app/SettingsKeys.h"
#include "demo/MaildirDelivery.h"
#include "rules/RuleDatabase.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QLocale>
#include <QStringList>
#include <utility>

namespace kx {

namespace {

// ---- a fixed-seed generator: the same sample every time ---------------------------------------

class Random
{
public:
    // The same seed always gives the same sequence.
    explicit Random(quint64 seed)
        : m_state(seed)
    {
    }
    quint64 next()
    {
        // splitmix64
        quint64 z = (m_state += 0x9E3779B97F4A7C15ULL);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        return z ^ (z >> 31);
    }
    // n must be positive; the result is in 0..n-1, so below(151) gives 0 to 150.
    int below(int n) { return int(next() % quint64(n)); }
    // True in about p of 100 calls; percent(40) holds when below(100) is 0..39.
    bool percent(int p) { return below(100) < p; }
    // The list must not be empty.
    template <typename T> const T& pick(const QList<T>& list) { return list.at(below(int(list.size()))); }

private:
    quint64 m_state;
};

// A display name and an address; an empty name makes mailbox write the bare address.
struct Person
{
    QString name;
    QString address;
};

// sent and received are both set by Corpus::dates, with received the later of the two.
struct Message
{
    Person from;
    QList<Person> to;
    QList<Person> cc;
    QString subject;
    QString body;
    QDateTime sent;
    QDateTime received;
    bool read = true;
    // An outgoing message gets no Return-Path or Received header in messageText.
    bool outgoing = false; // a copy of mail sent by the user
    bool flagged = false;
    bool completed = false;
    // Read only by messageText, which writes the Importance and X-Priority headers for 0 and 2 and
    // nothing for 1.
    int importance = 1; // 0 low, 1 normal, 2 high
    // Only the file names are kept; attachmentContent makes each part's content from the name and
    // serial.
    QStringList attachments;
};

// ---- writing messages ---------------------------------------------------------------------------

QByteArray encodedWord(const QString& text)
{
    // Any character at or above 0x80 makes the whole text an RFC 2047 encoded word in UTF-8
    // base64; plain ASCII is returned unchanged.
    bool ascii = true;
    for (QChar ch : text)
        ascii = ascii && ch.unicode() < 0x80;
    if (ascii)
        return text.toLatin1();
    return "=?UTF-8?B?" + text.toUtf8().toBase64() + "?=";
}

QByteArray mailbox(const Person& p)
{
    if (p.name.isEmpty())
        return p.address.toLatin1();
    // An encoded word cannot go inside quotes, so only plain names are quoted, with backslash and
    // double quote escaped first.
    QByteArray name = encodedWord(p.name);
    if (!name.startsWith("=?")) {
        name.replace('\\', "\\\\").replace('"', "\\\"");
        name = '"' + name + '"';
    }
    return name + " <" + p.address.toLatin1() + ">";
}

QByteArray mailboxList(const QList<Person>& people)
{
    QByteArray out;
    for (const Person& p : people) {
        // The comma, newline and leading space fold the header, with each further address on a
        // continuation line.
        if (!out.isEmpty())
            out += ",\n ";
        out += mailbox(p);
    }
    return out;
}

QByteArray rfcDate(const QDateTime& t)
{
    // The offset is in minutes, for example 5400 seconds gives 90 and "+0130", and -18000 seconds
    // gives -300 and "-0500". The C locale keeps the day and month names in English whatever the
    // system locale.
    const int offset = t.offsetFromUtc() / 60;
    const int magnitude = offset < 0 ? -offset : offset;
    return QLocale::c().toString(t, QStringLiteral("ddd, dd MMM yyyy hh:mm:ss ")).toLatin1()
        + (offset < 0 ? "-" : "+") + QByteArray::number(magnitude / 60).rightJustified(2, '0')
        + QByteArray::number(magnitude % 60).rightJustified(2, '0');
}

QByteArray wrappedBase64(const QByteArray& data)
{
    // Splits the base64 text into lines of at most 76 characters, each ending in a newline; 100
    // characters give one line of 76 and one of 24.
    const QByteArray b64 = data.toBase64();
    QByteArray out;
    for (qsizetype i = 0; i < b64.size(); i += 76)
        out += b64.mid(i, 76) + '\n';
    return out;
}

// A small stand-in for the file an attachment would carry.
QByteArray attachmentContent(const QString& fileName, int serial)
{
    QByteArray content;
    if (fileName.endsWith(QLatin1String(".pdf")))
        content = "%PDF-1.4\n% Kestrix sample document\n";
    else
        content = "Kestrix sample attachment\n";
    // Twelve numbered lines that carry the name and serial, so each message's attachment differs.
    for (int i = 0; i < 12; ++i)
        content += "Line " + QByteArray::number(i) + " of " + fileName.toLatin1() + " #"
            + QByteArray::number(serial) + "\n";
    return content;
}

QByteArray contentType(const QString& fileName)
{
    if (fileName.endsWith(QLatin1String(".pdf")))
        return "application/pdf";
    if (fileName.endsWith(QLatin1String(".jpg")))
        return "image/jpeg";
    if (fileName.endsWith(QLatin1String(".ics")))
        return "text/calendar";
    return "application/octet-stream";
}

// serial is unique in a run and also makes the Message-ID and, with attachments, the MIME boundary
// unique.
QByteArray messageText(const Message& m, int serial)
{
    QByteArray out;
    if (!m.outgoing) { // a copy of sent mail was never delivered by a server
        out += "Return-Path: <" + m.from.address.toLatin1() + ">\n";
        out += "Received: from mx1.example.net (mx1.example.net [192.0.2.25])\n"
               "\tby mail.home.example with ESMTPS id k"
            + QByteArray::number(serial) + "\n\tfor <"
            + (m.to.isEmpty() ? QByteArray() : m.to.first().address.toLatin1()) + ">; " + rfcDate(m.received)
            + "\n";
    }
    out += "Date: " + rfcDate(m.sent) + "\n";
    out += "From: " + mailbox(m.from) + "\n";
    out += "To: " + mailboxList(m.to) + "\n";
    if (!m.cc.isEmpty())
        out += "Cc: " + mailboxList(m.cc) + "\n";
    out += "Subject: " + encodedWord(m.subject) + "\n";
    out += "Message-ID: <" + QByteArray::number(serial) + "." + QByteArray::number(m.sent.toSecsSinceEpoch())
        + "@demo.kestrix.example>\n";
    if (m.importance == 2)
        out += "Importance: High\nX-Priority: 1 (Highest)\n";
    else if (m.importance == 0)
        out += "Importance: Low\nX-Priority: 5 (Lowest)\n";
    out += "MIME-Version: 1.0\n";

    const QByteArray body = m.body.toUtf8();
    // Without attachments the body is the whole message; otherwise it becomes the first part of a
    // multipart/mixed message.
    if (m.attachments.isEmpty()) {
        out += "Content-Type: text/plain; charset=utf-8\nContent-Transfer-Encoding: 8bit\n\n" + body;
        return out;
    }
    // Deriving the boundary from the serial keeps it different between messages.
    const QByteArray boundary = "=_kestrix_demo_" + QByteArray::number(serial);
    out += "Content-Type: multipart/mixed; boundary=\"" + boundary + "\"\n\n";
    out += "This is a multi-part message in MIME format.\n\n";
    out += "--" + boundary + "\nContent-Type: text/plain; charset=utf-8\nContent-Transfer-Encoding: 8bit\n\n"
        + body + "\n";
    for (const QString& file : m.attachments) {
        const QByteArray name = file.toLatin1();
        out += "--" + boundary + "\nContent-Type: " + contentType(file) + "; name=\"" + name
            + "\"\nContent-Disposition: attachment; filename=\"" + name
            + "\"\nContent-Transfer-Encoding: base64\n\n" + wrappedBase64(attachmentContent(file, serial))
            + "\n";
    }
    // The closing delimiter, with two trailing dashes, ends the multipart body.
    out += "--" + boundary + "--\n";
    return out;
}

// Writes Maildir folders: delivers into tmp/, then renames into new/ (unread, no info) or cur/ with
// the flags, the file's modification time being the arrival time.
class MaildirWriter
{
public:
    explicit MaildirWriter(QString* error)
        : m_error(error)
    {
    }

    bool ok() const { return m_ok; }

    // Keeps only the first error's text. Once m_ok is false, makeFolder and deliver do nothing, so
    // one check of ok() after a batch of calls is enough.
    bool fail(const QString& text)
    {
        if (m_ok && m_error)
            *m_error = text;
        m_ok = false;
        return false;
    }

    // Every folder gets cur, new and tmp. A Maildir++ subfolder also gets an empty maildirfolder
    // marker file.
    bool makeFolder(const QString& dir, bool maildirPlusPlus = false)
    {
        if (!m_ok)
            return false;
        for (const char* sub : { "cur", "new", "tmp" }) {
            if (!QDir().mkpath(dir + QLatin1Char('/') + QLatin1String(sub)))
                return fail(QStringLiteral("Cannot create the folder %1.").arg(dir));
        }
        if (maildirPlusPlus) {
            QFile marker(dir + QStringLiteral("/maildirfolder"));
            if (!marker.open(QIODevice::WriteOnly))
                return fail(QStringLiteral("Cannot write %1.").arg(marker.fileName()));
        }
        return true;
    }

    // The keyword file that names the private keyword $Completed as the letter "a".
    bool writeKeywords(const QString& dir)
    {
        QFile file(dir + QStringLiteral("/dovecot-keywords"));
        if (!file.open(QIODevice::WriteOnly) || file.write("0 $Completed\n") < 0)
            return fail(QStringLiteral("Cannot write %1.").arg(file.fileName()));
        return true;
    }

    // The serial grows once for each delivery, and with it the Message-ID, boundary and unique
    // file name.
    bool deliver(const QString& dir, const Message& m)
    {
        if (!m_ok)
            return false;
        const int serial = ++m_serial;
        const QByteArray text = messageText(m, serial);
        // The unique name is built from the arrival time in seconds, a number derived from the
        // serial, and the serial itself.
        const QString unique = QStringLiteral("%1.M%2P4242Q%3.demo")
                                   .arg(m.received.toSecsSinceEpoch())
                                   .arg(serial * 7919 % 1000000)
                                   .arg(serial);
        // Flags are added in ASCII order, F then S then a, as the Maildir info part expects.
        QString flags;
        if (m.flagged)
            flags += QLatin1Char('F');
        if (m.read)
            flags += QLatin1Char('S');
        if (m.completed)
            flags += QLatin1Char('a');
        // Only a message that is unread, unflagged and not completed goes to new without an info
        // part. A flagged unread message goes to cur as "unique:2,F".
        const bool inNew = !m.read && !m.flagged && !m.completed;
        QString failure;
        // deliverMessage returning an empty result counts as a failure, with its reason in
        // failure.
        if (deliverMessage(dir, text, inNew ? MaildirSubfolder::New : MaildirSubfolder::Cur,
                inNew ? unique : unique + QStringLiteral(":2,") + flags, m.received, &failure)
                .isEmpty())
            return fail(failure);
        return true;
    }

private:
    QString* m_error;
    bool m_ok = true;
    int m_serial = 0;
};

// ---- the people and the messages -----------------------------------------------------------------

const Person Me { QStringLiteral("Sam Taylor"), QStringLiteral("sam.taylor@home.example") };
const Person Team { QStringLiteral("Apollo Team"), QStringLiteral("team@work.example") };

// Each helper builds its list on each call; Random::pick only reads it.
QList<Person> colleagues()
{
    return { { QStringLiteral("Alice Martin"), QStringLiteral("alice.martin@work.example") },
        { QStringLiteral("Bruno Keller"), QStringLiteral("bruno.keller@work.example") },
        { QStringLiteral("Chloé Durand"), QStringLiteral("chloe.durand@work.example") },
        { QStringLiteral("Dev Patel"), QStringLiteral("dev.patel@work.example") },
        { QStringLiteral("Erin O'Neill"), QStringLiteral("erin.oneill@work.example") } };
}

QList<Person> family()
{
    return { { QStringLiteral("Mum"), QStringLiteral("mum@family.example") },
        { QStringLiteral("Dad"), QStringLiteral("dad@family.example") },
        { QStringLiteral("Jo Taylor"), QStringLiteral("jo@family.example") } };
}

QList<Person> friends()
{
    return { { QStringLiteral("Kim Nguyen"), QStringLiteral("kim.nguyen@mailbox.example") },
        { QStringLiteral("Lars Øberg"), QStringLiteral("lars@fjord.example") },
        { QStringLiteral("María García"), QStringLiteral("maria.garcia@correo.example") },
        { QStringLiteral("Tom Becker"), QStringLiteral("tbecker@post.example") },
        { QStringLiteral("Priya Shah"), QStringLiteral("priya@studio.example") } };
}

QList<Person> listPeople()
{
    return { { QStringLiteral("Jan Novak"), QStringLiteral("jan.novak@devmail.example") },
        { QStringLiteral("Sofia Rossi"), QStringLiteral("srossi@code.example") },
        { QStringLiteral("Wei Chen"), QStringLiteral("wei@hacker.example") },
        { QStringLiteral("Olivier Petit"), QStringLiteral("opetit@libre.example") } };
}

// Every method draws from the one shared generator, so changing the order or number of calls
// changes every message generated after that point.
class Corpus
{
public:
    Corpus(const QDateTime& now, quint64 seed)
        : m_now(now)
        , m_random(seed)
    {
    }

    Random& random() { return m_random; }

    // A time between minDays and maxDays before now, in working hours more often than not.
    void dates(Message& m, int minDays, int maxDays)
    {
        // A day count between minDays and maxDays inclusive, and an hour from 7 to 21.
        const int days = minDays + m_random.below(maxDays - minDays + 1);
        QDateTime t = m_now.addDays(-days);
        t.setTime(QTime(7 + m_random.below(15), m_random.below(60), m_random.below(60)));
        // Nothing may arrive later than ten minutes before now. A time past that limit is moved to
        // 10 to 70 minutes before now.
        if (t > m_now.addSecs(-600))
            t = m_now.addSecs(-600 - m_random.below(3600));
        m.received = t;
        // The message was sent 20 to 919 seconds before it arrived.
        m.sent = t.addSecs(-(20 + m_random.below(900)));
    }

    Message receipt()
    {
        static const QStringList shops
            = { QStringLiteral("Orders"), QStringLiteral("Book Corner"), QStringLiteral("Garden Supplies") };
        Message m;
        const QString shop = m_random.pick(shops);
        m.from = { shop, QStringLiteral("orders@shop.example") };
        m.to = { Me };
        // The order number is from 100000 to 999999. The total is 5 to 204 euros, with cents
        // padded to two digits.
        const int order = 100000 + m_random.below(900000);
        m.subject = m_random.percent(50) ? QStringLiteral("Your order #%1 has shipped").arg(order)
                                         : QStringLiteral("Receipt for order #%1").arg(order);
        m.body = QStringLiteral(
            "Hello Sam,\n\nThank you for shopping at %1.\nOrder number: %2\nTotal: %3.%4 EUR\n\n"
            "Your receipt is attached.\n\nKind regards,\n%1\n")
                     .arg(shop)
                     .arg(order)
                     .arg(5 + m_random.below(200))
                     .arg(m_random.below(100), 2, 10, QLatin1Char('0'));
        m.attachments = { QStringLiteral("receipt-%1.pdf").arg(order) };
        dates(m, 0, 150);
        return m;
    }

    Message listPost()
    {
        static const QStringList topics = { QStringLiteral("QListWidget item data after sort"),
            QStringLiteral("Building with Ninja on Debian 12"), QStringLiteral("QTimer precision on Linux"),
            QStringLiteral("Offscreen platform in CI"), QStringLiteral("QSettings and atomic writes"),
            QStringLiteral("Tray icon without a tray") };
        Message m;
        m.from = m_random.pick(listPeople());
        m.to = { { QStringLiteral("Qt Interest"), QStringLiteral("interest@lists.qt.example") } };
        m.subject = QStringLiteral("[qt-interest] ")
            + (m_random.percent(60) ? QStringLiteral("Re: ") : QString()) + m_random.pick(topics);
        m.body
            = QStringLiteral("Hi all,\n\nI had a look at this today; it works for me with the patch below.\n"
                             "Could someone on another distribution try it?\n\nThanks,\n")
            + m.from.name + QStringLiteral("\n\n-- \nInterest mailing list\n");
        dates(m, 0, 150);
        m.read = m_random.percent(70);
        return m;
    }

    Message newsletter()
    {
        static const QList<Person> senders
            = { { QStringLiteral("The Weekly Digest"), QStringLiteral("newsletter@digest.example") },
                  { QStringLiteral("City Museum"), QStringLiteral("newsletter@museum.example") } };
        Message m;
        m.from = m_random.pick(senders);
        m.to = { Me };
        m.subject = QStringLiteral("%1 — issue %2").arg(m.from.name).arg(100 + m_random.below(300));
        m.body = QStringLiteral(
            "This week: five stories worth your time, an interview and the events calendar.\n\n"
            "To unsubscribe, follow the link at the bottom of this message.\n");
        m.importance = 0;
        dates(m, 0, 150);
        m.read = m_random.percent(40);
        return m;
    }

    Message booking()
    {
        static const QList<Person> senders
            = { { QStringLiteral("Rail Bookings"), QStringLiteral("noreply@rail.example") },
                  { QStringLiteral("Harbour Hotel"), QStringLiteral("reservations@harbourhotel.example") } };
        static const QStringList places = { QStringLiteral("Lyon"), QStringLiteral("Bergen"),
            QStringLiteral("Porto"), QStringLiteral("Edinburgh") };
        Message m;
        m.from = m_random.pick(senders);
        m.to = { Me };
        const QString place = m_random.pick(places);
        m.subject = QStringLiteral("Your trip to %1").arg(place);
        m.body = QStringLiteral("Dear Sam Taylor,\n\nThank you for your booking.\n\nBooking reference: K%1X\n"
                                "Destination: %2\n\nPlease keep this message for your journey.\n")
                     .arg(1000 + m_random.below(9000))
                     .arg(place);
        if (m_random.percent(50))
            m.attachments = { QStringLiteral("itinerary.ics") };
        dates(m, 0, 150);
        return m;
    }

    Message scan()
    {
        Message m;
        m.from = { QStringLiteral("Office Scanner"), QStringLiteral("scanner@work.example") };
        m.to = { Me };
        m.subject = QStringLiteral("Scanned documents");
        m.body = QStringLiteral("Scanned pages from the second-floor device are attached.\n");
        // Six to eight pages, named scan-01.pdf upward.
        const int pages = 6 + m_random.below(3);
        for (int i = 1; i <= pages; ++i)
            m.attachments.append(QStringLiteral("scan-%1.pdf").arg(i, 2, 10, QLatin1Char('0')));
        dates(m, 0, 150);
        return m;
    }

    Message colleagueMail()
    {
        static const QStringList subjects
            = { QStringLiteral("Apollo status for this week"), QStringLiteral("Review of the release notes"),
                  QStringLiteral("Budget figures"), QStringLiteral("Meeting moved to Thursday"),
                  QStringLiteral("Customer feedback"), QStringLiteral("Server maintenance window") };
        Message m;
        m.from = m_random.pick(colleagues());
        m.to = { Me };
        // The team is copied 40% of the time, and another colleague is added 20% of the time.
        if (m_random.percent(40))
            m.cc = { Team };
        if (m_random.percent(20))
            m.cc.append(m_random.pick(colleagues()));
        m.subject = m_random.pick(subjects);
        m.body
            = QStringLiteral("Hi Sam,\n\nQuick note about \"%1\". Let me know what you think.\n\nBest,\n%2\n")
                  .arg(m.subject, m.from.name.section(QLatin1Char(' '), 0, 0));
        if (m_random.percent(15))
            m.importance = 2;
        if (m_random.percent(20))
            m.attachments = { QStringLiteral("notes.pdf") };
        dates(m, 0, 150);
        m.read = m_random.percent(80);
        return m;
    }

    Message personal()
    {
        static const QStringList subjects
            = { QStringLiteral("Sunday lunch?"), QStringLiteral("Photos from the weekend"),
                  QStringLiteral("Birthday plans"), QStringLiteral("Can you call me back?"),
                  QStringLiteral("Recipe you asked for"), QStringLiteral("Holiday dates") };
        Message m;
        m.from = m_random.percent(50) ? m_random.pick(family()) : m_random.pick(friends());
        m.to = { Me };
        m.subject = m_random.pick(subjects);
        m.body = QStringLiteral("Hi Sam,\n\n%1 Talk soon!\n\n%2\n")
                     .arg(QStringLiteral("Hope you are well."), m.from.name.section(QLatin1Char(' '), 0, 0));
        if (m.subject.startsWith(QLatin1String("Photos")))
            m.attachments = { QStringLiteral("IMG_2041.jpg"), QStringLiteral("IMG_2042.jpg") };
        dates(m, 0, 150);
        m.read = m_random.percent(75);
        m.flagged = m_random.percent(25);
        // A flagged message is never also completed.
        m.completed = !m.flagged && m_random.percent(10);
        return m;
    }

    Message sentMail()
    {
        static const QStringList subjects
            = { QStringLiteral("Re: Sunday lunch?"), QStringLiteral("Re: Apollo status for this week"),
                  QStringLiteral("Draft agenda"), QStringLiteral("Re: Budget figures"),
                  QStringLiteral("Thanks!"), QStringLiteral("Quick question") };
        Message m;
        m.from = Me;
        m.outgoing = true;
        // 0 picks family, 1 a colleague and 2 a friend; only mail to a colleague may copy the
        // team.
        const int kind = m_random.below(3);
        if (kind == 0)
            m.to = { m_random.pick(family()) };
        else if (kind == 1)
            m.to = { m_random.pick(colleagues()) };
        else
            m.to = { m_random.pick(friends()) };
        if (m_random.percent(25))
            m.to.append(m_random.pick(friends()));
        if (kind == 1 && m_random.percent(40))
            m.cc = { Team };
        m.subject = m_random.pick(subjects);
        m.body = QStringLiteral("Hello,\n\nSee my notes below.\n\nSam\n");
        dates(m, 0, 150);
        return m;
    }

private:
    QDateTime m_now;
    Random m_random;
};

// ---- the rules ----------------------------------------------------------------------------------

TextCondition text(bool contains, const QString& value)
{
    // The second and third fields are always set opposite each other from contains, and the first
    // is 1.
    return { 1, !contains, contains, value };
}

// A rule as the rule dialog stores it with every condition clear.
FilingRule blankRule(ListKind kind, const QString& title, const QString& folder, const QDateTime& now)
{
    // defaultRule sets every condition clear; each rule below then sets only its own conditions.
    FilingRule r = defaultRule(kind, now);
    r.FilingRuleTitle = title;
    r.FilingRuleFilingFolder = folder;
    return r;
}

struct DemoRule
{
    FilingRule rule;
    bool active = true;
};

QList<DemoRule> inboxRules(const QDateTime& now)
{
    QList<DemoRule> rules;
    // set changes the blank rule before it is appended; active defaults to true.
    auto add = [&](const QString& title, const QString& folder, auto&& set, bool active = true) {
        FilingRule r = blankRule(ListKind::Inbox, title, folder, now);
        set(r);
        rules.append({ r, active });
    };
    add(QStringLiteral("Shop receipts"), QStringLiteral("Personal/Receipts"),
        [](FilingRule& r) { r.Address = text(true, QStringLiteral("@shop.example")); });
    add(QStringLiteral("Qt interest list"), QStringLiteral("Personal/Lists/Qt"),
        [](FilingRule& r) { r.Subject = text(false, QStringLiteral("[qt-interest]")); });
    add(QStringLiteral("Newsletters"), QStringLiteral("Personal/Lists/Newsletters"),
        [](FilingRule& r) { r.Address = text(false, QStringLiteral("newsletter@")); });
    add(QStringLiteral("Travel bookings"), QStringLiteral("Personal/Travel"),
        [](FilingRule& r) { r.Body = text(true, QStringLiteral("Booking reference")); });
    add(QStringLiteral("Scanner batches"), QStringLiteral("Work/Scans"), [](FilingRule& r) {
        r.AttachmentsStatus = true;
        r.AttachmentsValueIndex = 1;
    });
    add(QStringLiteral("Urgent work"), QStringLiteral("Work/Priority"), [](FilingRule& r) {
        r.ImportanceStatus = true;
        r.ImportanceValueIndex = 2;
    });
    add(
        QStringLiteral("Team copies this month"), QStringLiteral("Work/Team"),
        [&now](FilingRule& r) {
            r.CCBCC = text(true, QStringLiteral("team@work.example"));
            r.Date.Condition = 1;
            r.Date.WithinDays = false;
            r.Date.AfterDate = true;
            r.Date.AfterDateValue = now.addDays(-30);
        },
        false);
    add(QStringLiteral("Follow up"), QStringLiteral("Personal/Follow Up"), [](FilingRule& r) {
        r.FlagStatus = true;
        r.FlagValueIndex = 1;
    });
    add(QStringLiteral("Older than two months"), QStringLiteral("Personal/Archive"), [](FilingRule& r) {
        r.Date.Condition = 1;
        r.Date.WithinDays = true;
        // The day count is stored as text.
        r.Date.WithinDaysValue = QStringLiteral("60");
    });
    // No condition set, so this last rule catches what the rules above leave.
    add(QStringLiteral("Everything else"), QStringLiteral("Personal/Unsorted"), [](FilingRule&) {});
    return rules;
}

QList<DemoRule> sentItemsRules(const QDateTime& now)
{
    QList<DemoRule> rules;
    auto add = [&](const QString& title, const QString& folder, auto&& set) {
        FilingRule r = blankRule(ListKind::SentItems, title, folder, now);
        set(r);
        rules.append({ r, true });
    };
    add(QStringLiteral("To Alice"), QStringLiteral("Work/Colleagues/Alice"),
        [](FilingRule& r) { r.Address = text(false, QStringLiteral("Alice Martin [alice")); });
    add(QStringLiteral("To colleagues"), QStringLiteral("Work/Colleagues"),
        [](FilingRule& r) { r.Address = text(true, QStringLiteral("@work.example")); });
    add(QStringLiteral("To the family"), QStringLiteral("Personal/Family"),
        [](FilingRule& r) { r.Address = text(true, QStringLiteral("@family.example")); });
    add(QStringLiteral("Sent before this quarter"), QStringLiteral("Personal/Sent Archive"),
        [&now](FilingRule& r) {
            r.Date.Condition = 1;
            r.Date.WithinDays = false;
            r.Date.BeforeDate = true;
            r.Date.BeforeDateValue = now.addDays(-90);
        });
    add(QStringLiteral("All other sent mail"), QStringLiteral("Personal/Sent Filed"), [](FilingRule&) {});
    return rules;
}

// Each rule is saved with its position, and the identifiers the database returns, with each active
// state, become the stored list order. Any RuleDatabaseError stops both lists and its text goes to
// error.
bool writeRules(const AppFolder& home, const QDateTime& now, QString* error)
{
    try {
        RuleDatabase database(home);
        for (ListKind kind : { ListKind::Inbox, ListKind::SentItems }) {
            const QList<DemoRule> rules = kind == ListKind::Inbox ? inboxRules(now) : sentItemsRules(now);
            QList<RuleDatabase::ListedRule> lines;
            for (int i = 0; i < rules.size(); ++i) {
                const qint32 id = database.saveRule(kind, rules.at(i).rule, i);
                lines.append({ id, rules.at(i).active });
            }
            database.storeListOrder(kind, lines);
        }
    } catch (const RuleDatabaseError& e) {
        if (error)
            *error = e.text();
        return false;
    }
    return true;
}

bool writeSettings(const AppFolder& home, QString* error)
{
    // The two folder paths name folders that writeMail creates under Personal.
    MainSettings settings(home);
    const QList<std::pair<SettingKey, QString>> values
        = { { keys::InboxFolder, QStringLiteral("Personal/INBOX") },
              { keys::SentItemsFolder, QStringLiteral("Personal/Sent") },
              { keys::FileReadMessages, checkText(true) }, { keys::FileUnreadMessages, checkText(true) },
              { keys::SentItemsFilingChoice, checkText(true) } };
    for (const auto& [key, value] : values) {
        // The first value that cannot be written stops the loop; values set before it stay
        // written.
        if (!settings.setValue(key, value)) {
            if (error)
                *error = settings.writeFailure();
            return false;
        }
    }
    return true;
}

bool writeMail(const QString& root, const QDateTime& now, QString* error)
{
    MaildirWriter out(error);
    // The seed is fixed so that the sample is the same each run, apart from dates counted from
    // now.
    Corpus corpus(now, 20260310);
    Random& random = corpus.random();

    // Personal: nested folders, one directory a folder.
    const QString personal = root + QStringLiteral("/Personal");
    // Personal folders are nested directories, so a folder like "Lists/Qt" is a path of its own.
    for (const char* name :
        { "INBOX", "Sent", "Drafts", "Trash", "Receipts", "Lists", "Lists/Qt", "Lists/Newsletters", "Travel",
            "Follow Up", "Archive", "Unsorted", "Family", "Sent Archive", "Sent Filed" })
        out.makeFolder(personal + QLatin1Char('/') + QLatin1String(name));
    // Only this INBOX gets the keyword file, and only messages delivered here carry the completed
    // flag.
    out.writeKeywords(personal + QStringLiteral("/INBOX"));

    // Work: Maildir++, the store directory is its INBOX and subfolders are dot folders.
    const QString work = root + QStringLiteral("/Work");
    out.makeFolder(work);
    for (const char* name : { ".Sent", ".Scans", ".Priority", ".Team", ".Colleagues", ".Colleagues.Alice",
             ".Projects", ".Projects.Apollo" })
        out.makeFolder(work + QLatin1Char('/') + QLatin1String(name), true);
    // Any folder failure stops here, before any message is written.
    if (!out.ok())
        return false;

    const QString inbox = personal + QStringLiteral("/INBOX");
    // below(100) picks the kind: 0-11 receipts, 12-29 list posts, 30-37 newsletters, 38-42
    // bookings, 43-45 scans, 46-69 colleagues, 70-99 personal mail. Each loop also stops at the
    // first failed delivery.
    for (int i = 0; i < 240 && out.ok(); ++i) {
        const int kind = random.below(100);
        Message m = kind < 12 ? corpus.receipt()
            : kind < 30       ? corpus.listPost()
            : kind < 38       ? corpus.newsletter()
            : kind < 43       ? corpus.booking()
            : kind < 46       ? corpus.scan()
            : kind < 70       ? corpus.colleagueMail()
                              : corpus.personal();
        // Recent mail is more often still unread.
        if (m.received.daysTo(now) < 10 && random.percent(40))
            m.read = false;
        out.deliver(inbox, m);
    }
    for (int i = 0; i < 90 && out.ok(); ++i)
        out.deliver(personal + QStringLiteral("/Sent"), corpus.sentMail());
    for (int i = 0; i < 12 && out.ok(); ++i)
        out.deliver(personal + QStringLiteral("/Receipts"), corpus.receipt());
    for (int i = 0; i < 15 && out.ok(); ++i)
        out.deliver(personal + QStringLiteral("/Lists/Qt"), corpus.listPost());
    for (int i = 0; i < 60 && out.ok(); ++i)
        out.deliver(work, corpus.colleagueMail());
    for (int i = 0; i < 20 && out.ok(); ++i) {
        Message m = corpus.sentMail();
        // Work copies of sent mail come from the work address and go to one colleague. A team copy
        // from sentMail may still remain.
        m.from = { Me.name, QStringLiteral("sam.taylor@work.example") };
        m.to = { random.pick(colleagues()) };
        out.deliver(work + QStringLiteral("/.Sent"), m);
    }
    for (int i = 0; i < 10 && out.ok(); ++i)
        out.deliver(work + QStringLiteral("/.Projects.Apollo"), corpus.colleagueMail());
    return out.ok();
}

// True when path does not exist or is an empty folder.
bool isFreshFolder(const QString& path)
{
    // A path that exists but is a file is not fresh. Hidden and system entries count, so a folder
    // holding only dot files is not empty either.
    const QFileInfo info(path);
    if (!info.exists())
        return true;
    return info.isDir()
        && QDir(path).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
}

} // namespace

bool writeDemoData(const QString& dir, QString* error)
{
    // Uses the current time; the other overload takes now, so the output can be reproduced.
    return writeDemoData(dir, QDateTime::currentDateTime(), error);
}

bool writeDemoData(const QString& dir, const QDateTime& now, QString* error)
{
    const AppFolder home(dir + QStringLiteral("/home"));
    const QString mail = dir + QStringLiteral("/mail");
    // Both folders are checked before anything is created, so a refused folder leaves the disk
    // unchanged.
    for (const QString& path : { home.path(), mail }) {
        if (!isFreshFolder(path)) {
            if (error)
                *error
                    = QStringLiteral("%1 already holds files; choose a new folder for the sample.").arg(path);
            return false;
        }
    }
    if (!home.ensureExists() || !QDir().mkpath(mail)) {
        if (error)
            *error = QStringLiteral("Cannot create the folders in %1.").arg(dir);
        return false;
    }
    // Each step runs only when the one before succeeded. A later failure leaves what the earlier
    // steps wrote in place.
    return writeRules(home, now, error) && writeSettings(home, error) && writeMail(mail, now, error);
}

} // namespace kx
