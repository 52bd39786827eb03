/*
 * Splits one direction of a byte stream into complete lines and the literal bytes they announce,
 * passing each to a callback. feed keeps a partial line in m_line until its line break arrives;
 * after each line, announcedLiteral sets m_literalLeft, and that many following bytes go to the
 * literal handler in pieces, whatever they contain.
 */
#include "mailstore/imap/WireFramer.h"

#include <algorithm>

namespace kx::imap {

WireFramer::WireFramer(LineHandler onLine, LiteralHandler onLiteral)
    : m_onLine(std::move(onLine))
    , m_onLiteral(std::move(onLiteral))
{
}

void WireFramer::feed(QByteArrayView bytes)
{
    while (!bytes.isEmpty()) {
        if (m_literalLeft > 0) {
            const qint64 now = std::min<qint64>(m_literalLeft, bytes.size());
            m_onLiteral(bytes.first(now));
            m_literalLeft -= now;
            bytes = bytes.sliced(now);
            continue;
        }
        const qsizetype newline = bytes.indexOf('\n');
        if (newline < 0) {
            m_line.append(bytes);
            return;
        }
        m_line.append(bytes.first(newline + 1));
        bytes = bytes.sliced(newline + 1);
        QByteArray line = std::exchange(m_line, QByteArray());
        // The count is set before the line handler runs; -1 from announcedLiteral becomes 0,
        // meaning no literal.
        m_literalLeft = std::max<qint64>(0, announcedLiteral(line));
        m_onLine(std::move(line));
    }
}

qint64 WireFramer::announcedLiteral(QByteArrayView line)
{
    while (!line.isEmpty() && (line.back() == '\n' || line.back() == '\r'))
        line.chop(1);
    if (!line.endsWith('}'))
        return -1;
    line.chop(1);
    if (line.endsWith('+') || line.endsWith('-'))
        line.chop(1);
    const qsizetype open = line.lastIndexOf('{');
    // At most 18 digits may sit between the braces, so value cannot overflow qint64; "{}" and
    // "{abc}" give -1.
    if (open < 0 || open == line.size() - 1 || line.size() - open > 19)
        return -1;
    qint64 value = 0;
    for (const char c : line.sliced(open + 1)) {
        if (c < '0' || c > '9')
            return -1;
        value = value * 10 + (c - '0');
    }
    return value;
}

} // namespace kx::imap
