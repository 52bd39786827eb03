// Figures for messages built to cost the most:
//  1. the text of an HTML-only body of 800 KB of "&" (each one the start of an entity that never
//     ends), and the same with "&#" and "&am", turned into text on their own and through a message;
//  2. peak memory while a sparse message of 1 GB is read (headers, body, attachment count) and
//     while a message of many small parts is read.
// Exits with status 1 when a step takes longer than a generous bound (linear work takes a few
// milliseconds; the quadratic search this guards against took tens of seconds) or the peak memory
// passes 100 MB.
//
// usage: bench_hostile [html bytes]   (default 800000)
#include "mailstore/MaildirMessage.h"
#include "mailstore/MaildirStore.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

using namespace kx::mail;

namespace {

constexpr double TimeBoundSeconds = 5.0;
constexpr qint64 MemoryBoundBytes = 100LL * 1024 * 1024;

bool failed = false;

// The resident set's high-water mark, in bytes (VmHWM of /proc/self/status).
qint64 peakResident()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong() * 1024;
    }
    return -1;
}

// Sets the high-water mark back to the current resident set, so the next step's peak is its own.
void resetPeak()
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
}

void timed(const char* what, double seconds)
{
    const bool over = seconds > TimeBoundSeconds;
    failed = failed || over;
    std::printf("%-60s %9.3f s%s\n", what, seconds, over ? "   OVER THE BOUND" : "");
}

void peak(const char* what, qint64 bytes)
{
    const bool over = bytes > MemoryBoundBytes;
    failed = failed || over;
    std::printf("%-60s %9.1f MB%s\n", what, double(bytes) / (1024 * 1024), over ? "   OVER THE BOUND" : "");
}

void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size()) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        std::exit(2);
    }
}

QByteArray header(const char* subject, const char* contentType)
{
    return QByteArray("From: Alice <alice@example.com>\nTo: bob@example.com\nSubject: ") + subject
        + "\nDate: Sun, 1 Mar 2026 09:30:00 +0000\nMIME-Version: 1.0\nContent-Type: " + contentType + "\n\n";
}

// Reads every property a rule may read from each message of the folder.
void readAll(const QString& root)
{
    MaildirStore store(root);
    FolderPtr inbox = store.createNamespace()
                          ->FolderByName(QStringLiteral("Bench"))
                          ->FolderByName(QStringLiteral("INBOX"));
    for (int i = 1; i <= inbox->ItemCount(); ++i) {
        ItemPtr item = inbox->ItemAt(i);
        item->Subject();
        item->Body();
        item->AttachmentCount();
    }
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const qsizetype htmlBytes = argc > 1 ? std::atoll(argv[1]) : 800000;

    for (const char* unit : { "&", "&#", "&am" }) {
        const QString html
            = QString::fromLatin1(QByteArray(unit).repeated(htmlBytes / qsizetype(std::strlen(unit))));
        QElapsedTimer t;
        t.start();
        const QString text = detail::htmlToText(html);
        const QByteArray what
            = QByteArray("htmlToText of ") + QByteArray::number(htmlBytes) + " bytes of \"" + unit + "\"";
        timed(what.constData(), double(t.nsecsElapsed()) / 1e9);
        if (text.size() != html.size())
            std::printf("  (text of %lld characters)\n", static_cast<long long>(text.size()));
    }

    QTemporaryDir dir;
    const QString inbox = dir.path() + QStringLiteral("/Bench/INBOX");
    for (const char* sub : { "/cur", "/new", "/tmp" })
        QDir().mkpath(inbox + QLatin1String(sub));

    // An HTML-only message of ampersands, read as a run reads it.
    writeFile(inbox + QStringLiteral("/cur/1.html:2,S"),
        header("ampersands", "text/html; charset=us-ascii") + QByteArray(htmlBytes, '&'));
    QElapsedTimer t;
    t.start();
    readAll(dir.path());
    timed("Body of an HTML-only message of ampersands", double(t.nsecsElapsed()) / 1e9);
    QFile::remove(inbox + QStringLiteral("/cur/1.html:2,S"));

    // A sparse message of 1 GB.
    const QString huge = inbox + QStringLiteral("/cur/2.huge:2,S");
    writeFile(huge, header("huge", "text/plain; charset=utf-8") + "the body starts here\n");
    if (::truncate(QFile::encodeName(huge).constData(), 1LL << 30) != 0)
        return 2;
    resetPeak();
    const qint64 before = peakResident();
    t.restart();
    readAll(dir.path());
    timed("read a sparse message of 1 GB", double(t.nsecsElapsed()) / 1e9);
    peak("peak memory reading it (above the start)", peakResident() - before);
    peak("peak memory of the process", peakResident());
    QFile::remove(huge);

    // A message of many small parts, 64 MB.
    QByteArray parts = header("parts", "multipart/mixed; boundary=\"b\"");
    const QByteArray part = "--b\nContent-Type: application/octet-stream\nContent-Disposition: attachment; "
                            "filename=\"a.bin\"\nContent-Transfer-Encoding: base64\n\nYWJj\n";
    while (parts.size() < 64 * 1024 * 1024)
        parts += part;
    parts += "--b--\n";
    writeFile(inbox + QStringLiteral("/cur/3.parts:2,S"), parts);
    parts.clear();
    parts.squeeze();
    resetPeak();
    const qint64 beforeParts = peakResident();
    t.restart();
    readAll(dir.path());
    timed("read a message of 64 MB of small parts", double(t.nsecsElapsed()) / 1e9);
    peak("peak memory reading it (above the start)", peakResident() - beforeParts);
    return failed ? 1 : 0;
}
