#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <functional>

namespace kx::imap {

// Cuts one direction of an IMAP conversation into lines and the literals they announce, without
// reading the lines further: what a protocol log and a relay need to tell commands and data
// apart.
class WireFramer
{
public:
    // A line with its line break, or a piece of a literal's bytes.
    using LineHandler = std::function<void(QByteArray line)>;
    using LiteralHandler = std::function<void(QByteArrayView bytes)>;

    WireFramer(LineHandler onLine, LiteralHandler onLiteral);
    void feed(QByteArrayView bytes);

    // The size of the literal a line announces at its end ("{12}", "{12+}", "~{12}"), or -1.
    static qint64 announcedLiteral(QByteArrayView line);

private:
    LineHandler m_onLine;
    LiteralHandler m_onLiteral;
    QByteArray m_line;
    qint64 m_literalLeft = 0;
};

} // namespace kx::imap
