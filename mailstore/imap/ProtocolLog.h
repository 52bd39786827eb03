#pragma once

#include "mailstore/imap/WireFramer.h"

#include <QByteArray>
#include <QFile>
#include <QString>

namespace kx::imap {

// The conversation with a server written to a file, line by line ("C: " what the client sent,
// "S: " what the server sent). Secrets never reach it: a login's arguments and the answers to a
// server's challenges are replaced, and literals are written as their size only.
class ProtocolLog
{
public:
    // An empty path logs nothing. Fails quietly when the file cannot be opened: the log is an
    // aid, never a reason to stop.
    explicit ProtocolLog(const QString& path);

    [[nodiscard]] bool enabled() const { return m_file.isOpen(); }
    // A command line as sent; with secret the line is cut after its command name.
    void sent(QByteArrayView line, bool secret);
    void sentLiteral(qint64 size, bool secret);
    void received(QByteArrayView bytes);
    void note(const QString& text);

    // The line as the log shows it: "a1 LOGIN <secret removed>".
    static QByteArray withoutSecret(QByteArrayView line);

private:
    void write(const char* prefix, QByteArrayView line);

    QFile m_file;
    WireFramer m_framer;
};

} // namespace kx::imap
