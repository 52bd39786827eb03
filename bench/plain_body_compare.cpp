// Reads every message of a Maildir tree both ways, directly where the message is one plain-text
// part and through GMime's full parse, and counts the messages whose bodies differ. Prints how
// many messages were read, how many the direct reading took, how many differ, and the time of
// each reading over the messages the direct one took. Exits with status 1 on any difference.
//
// usage: plain_body_compare <mail root>
#include "mailstore/MaildirMessage.h"

#include <QCoreApplication>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <cstdio>

using namespace kx::mail::detail;

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: plain_body_compare <mail root>\n");
        return 2;
    }
    qint64 read = 0, direct = 0, differ = 0, directNs = 0, gmimeNs = 0;
    QDirIterator it(
        QString::fromLocal8Bit(argv[1]), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString dir = it.fileInfo().dir().dirName();
        if (dir != QLatin1String("cur") && dir != QLatin1String("new"))
            continue;
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QByteArray message = file.readAll();
        ++read;
        QElapsedTimer timer;
        timer.start();
        const std::optional<MessageBody> plain = parsePlainBody(message);
        const qint64 plainTime = timer.nsecsElapsed();
        if (!plain)
            continue;
        ++direct;
        timer.restart();
        const MessageBody gmime = parseBodyWithGMime(message);
        gmimeNs += timer.nsecsElapsed();
        directNs += plainTime;
        if (plain->text != gmime.text || plain->attachments != gmime.attachments
            || plain->partsCut != gmime.partsCut) {
            ++differ;
            std::printf("differs: %s\n", qPrintable(path));
        }
    }
    std::printf("messages read %lld, read directly %lld, differing %lld\n", read, direct, differ);
    std::printf("over those read directly: direct %.3f s, GMime %.3f s\n", double(directNs) / 1e9,
        double(gmimeNs) / 1e9);
    return differ == 0 ? 0 : 1;
}
