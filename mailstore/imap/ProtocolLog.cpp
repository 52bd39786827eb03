/*
 * Writes a timestamped transcript of one connection to a file. Client lines go straight to
 * write(). Received bytes go through a WireFramer whose line callback writes each line with the
 * "S: " prefix. Every public call first checks enabled(), so an empty path or a failed open costs
 * only that check.
 */
#include "mailstore/imap/ProtocolLog.h"

#include <QDateTime>

namespace kx::imap {

ProtocolLog::ProtocolLog(const QString& path)
    : m_file(path)
    , m_framer([this](const QByteArray& line) { write("S: ", line); }, [](QByteArrayView) {})
{
    if (!path.isEmpty())
        (void)m_file.open(QIODevice::WriteOnly | QIODevice::Append);
}

void ProtocolLog::sent(QByteArrayView line, bool secret)
{
    if (enabled())
        write("C: ", secret ? QByteArrayView(withoutSecret(line)) : line);
}

void ProtocolLog::sentLiteral(qint64 size, bool secret)
{
    if (enabled())
        write("C: ", secret ? QByteArray("<secret removed>") : "<" + QByteArray::number(size) + " bytes>");
}

void ProtocolLog::received(QByteArrayView bytes)
{
    if (!enabled())
        return;
    m_framer.feed(bytes);
}

void ProtocolLog::note(const QString& text)
{
    if (enabled())
        write("-- ", text.toUtf8());
}

QByteArray ProtocolLog::withoutSecret(QByteArrayView line)
{
    // The tag and the command name stay (with AUTHENTICATE also the mechanism).
    QByteArrayView rest = line;
    QByteArray kept;
    // AUTHENTICATE keeps three words, for example "a1 AUTHENTICATE PLAIN <secret removed>". Any
    // other command keeps two.
    const int words = line.toByteArray().toUpper().contains(" AUTHENTICATE ") ? 3 : 2;
    for (int i = 0; i < words && !rest.isEmpty(); ++i) {
        const qsizetype space = rest.indexOf(' ');
        const QByteArrayView word = space < 0 ? rest : rest.first(space);
        kept += word;
        kept += ' ';
        // A line with fewer words than kept is copied whole before the marker.
        rest = space < 0 ? QByteArrayView() : rest.sliced(space + 1);
    }
    return kept + "<secret removed>";
}

void ProtocolLog::write(const char* prefix, QByteArrayView line)
{
    // Trailing CR and LF are dropped, so each entry ends with the single newline added below.
    while (!line.isEmpty() && (line.back() == '\n' || line.back() == '\r'))
        line.chop(1);
    const qint64 announced = WireFramer::announcedLiteral(line);
    QByteArray out = QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs).toLatin1() + ' ' + prefix;
    out += line;
    // Only server lines get the size note; a client literal is already logged as its size by
    // sentLiteral.
    if (announced > 0 && prefix[0] == 'S')
        out += " <" + QByteArray::number(announced) + " bytes follow>";
    out += '\n';
    m_file.write(out);
    // Flushing after each line keeps the file complete up to the last exchange if the process
    // stops.
    m_file.flush();
}

} // namespace kx::imap
