#include "support/imap/ImapProxy.h"

#include "mailstore/imap/WireFramer.h"

#include <QPointer>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

namespace kx::test {

namespace {

// The commands of each extension the proxy can hide.
bool belongsTo(const QByteArray& command, const QByteArray& line, const QByteArray& capability)
{
    // Maps a hidden capability to the commands it brings. For CONDSTORE and QRESYNC, a command
    // counts only when its line names the capability, as in ENABLE CONDSTORE. Any other name,
    // SPECIAL-USE included, refuses no command.
    if (capability == "MOVE")
        return command == "MOVE" || command == "UID MOVE";
    if (capability == "UIDPLUS")
        return command == "UID EXPUNGE";
    if (capability == "IDLE")
        return command == "IDLE";
    if (capability == "CONDSTORE" || capability == "QRESYNC")
        return (command == "ENABLE" || command == "SELECT" || command == "EXAMINE")
            && line.toUpper().contains(capability);
    // Any line ending in a non-synchronizing literal such as {12+} uses LITERAL+, whatever its
    // command.
    if (capability == "LITERAL+")
        return QRegularExpression(QStringLiteral("\\{\\d+\\+\\}\\r?\\n?$"))
            .match(QString::fromLatin1(line))
            .hasMatch();
    return false;
}

// "UID MOVE" of "a7 uid move 1:3 Archive", "NOOP" of "a8 NOOP"; empty for a line that is no
// command (a SASL answer, IDLE's DONE).
QByteArray commandName(const QByteArray& line)
{
    // The first word is the tag and is skipped, and names are uppercased, so counting and drop
    // matching ignore case; a line of one word yields an empty name.
    const QList<QByteArray> words = line.trimmed().split(' ');
    if (words.size() < 2)
        return {};
    QByteArray name = words[1].toUpper();
    if (name == "UID" && words.size() > 2)
        name += ' ' + words[2].toUpper();
    return name;
}

QByteArray tagOf(const QByteArray& line)
{
    // Everything before the first space; a line with no space comes back whole, because indexOf
    // gives -1 and left() of a negative count returns the entire array.
    return line.left(line.indexOf(' '));
}

} // namespace

// One client's connection and its own to the server.
class ProxySession : public QObject
{
public:
    // Takes ownership of the client socket by reparenting it and connects to the server at once;
    // bytes the client sends before that connection is up wait in m_pending. Client lines and
    // literals pass through clientLine and clientLiteral, server lines through serverLine, and
    // server literal bytes go straight to the client.
    ProxySession(QTcpSocket* client, quint16 serverPort, std::shared_ptr<QMutex> mutex,
        std::shared_ptr<ImapProxy::State> state)
        : m_client(client)
        , m_server(new QTcpSocket(this))
        , m_mutex(std::move(mutex))
        , m_state(std::move(state))
        , m_fromClient([this](const QByteArray& line) { clientLine(line); },
              [this](QByteArrayView bytes) { clientLiteral(bytes); })
        , m_fromServer([this](QByteArray line) { serverLine(std::move(line)); },
              [this](QByteArrayView bytes) { toClient(bytes.toByteArray()); })
    {
        m_client->setParent(this);
        // A round trip is counted when the client speaks after the server has. For example,
        // client, server, client, server, client gives 2.
        connect(m_client, &QTcpSocket::readyRead, this, [this] {
            const QByteArray bytes = m_client->readAll();
            {
                QMutexLocker lock(m_mutex.get());
                if (m_serverSpoke)
                    ++m_state->roundTrips;
                m_serverSpoke = false;
            }
            m_fromClient.feed(bytes);
        });
        connect(m_server, &QTcpSocket::readyRead, this, [this] {
            const QByteArray bytes = m_server->readAll();
            if (m_dropped) {
                // The client is gone: the server's answer is read to its end, then the session closes.
                m_server->disconnectFromHost();
                return;
            }
            m_serverSpoke = true;
            m_fromServer.feed(bytes);
        });
        connect(m_server, &QTcpSocket::connected, this,
            [this] { m_server->write(std::exchange(m_pending, QByteArray())); });
        connect(m_client, &QTcpSocket::disconnected, this, [this] { m_server->disconnectFromHost(); });
        // The session deletes itself only when the server side ends; a client disconnect closes
        // the server connection first, which leads here.
        connect(m_server, &QTcpSocket::disconnected, this, [this] {
            m_client->disconnectFromHost();
            deleteLater();
        });
        m_server->connectToHost(QHostAddress::LocalHost, serverPort);
    }

private:
    void toServer(const QByteArray& bytes)
    {
        {
            QMutexLocker lock(m_mutex.get());
            // Bytes count as sent even while they still wait in m_pending.
            m_state->toServer += bytes.size();
        }
        if (m_server->state() == QAbstractSocket::ConnectedState)
            m_server->write(bytes);
        else
            m_pending += bytes;
    }

    void toClient(const QByteArray& bytes)
    {
        {
            QMutexLocker lock(m_mutex.get());
            m_state->toClient += bytes.size();
        }
        m_client->write(bytes);
    }

    void clientLine(const QByteArray& line)
    {
        if (m_dropped)
            return;
        const bool continues = m_continues;
        // m_continues records whether this line announced a literal, so the next line is read as
        // the rest of the same command rather than a new one.
        m_continues = imap::WireFramer::announcedLiteral(line) >= 0;
        // A continuation is forwarded unless its command was refused. Swallowing lasts while
        // further literals are announced, so a refused command with two literals is swallowed
        // through both.
        if (continues) {
            if (!m_swallow)
                toServer(line);
            m_swallow = m_swallow && m_continues;
            return;
        }
        m_swallow = false;
        const QByteArray name = commandName(line);
        bool refuse = false;
        bool drop = false;
        bool forward = false;
        {
            QMutexLocker lock(m_mutex.get());
            if (!name.isEmpty())
                ++m_state->commands[name];
            for (const QByteArray& hidden : m_state->hidden)
                refuse = refuse || belongsTo(name, line, hidden);
            // The countdown moves only on unrefused commands of the drop kind, and 0 disables
            // dropping. For example, dropAt("EXPUNGE", 2, ...) lets the first EXPUNGE through and
            // acts on the second.
            if (!refuse && !name.isEmpty() && name == m_state->dropCommand && m_state->dropCountdown > 0
                && --m_state->dropCountdown == 0) {
                drop = true;
                forward = m_state->dropForward;
            }
        }
        // The client gets BAD under its own tag and the server never sees the line; if the line
        // announced a literal, its data and continuation are swallowed too.
        if (refuse) {
            toClient(tagOf(line) + " BAD Unknown command.\r\n");
            m_swallow = m_continues;
            return;
        }
        // With forward, the server still gets the command, and its answer is read and discarded;
        // without it, the server connection closes. Either way the client is cut off at once and
        // its later lines are ignored.
        if (drop) {
            if (forward)
                toServer(line);
            else
                m_server->disconnectFromHost();
            m_dropped = true;
            m_client->abort();
            return;
        }
        toServer(line);
    }

    void clientLiteral(QByteArrayView bytes)
    {
        // Literal bytes share the fate of the command line that announced them.
        if (!m_swallow && !m_dropped)
            toServer(bytes.toByteArray());
    }

    void serverLine(QByteArray line)
    {
        QByteArrayList hidden;
        QByteArrayList stripped;
        {
            // The lists are copied under the lock, so the regular expressions run without holding
            // it.
            QMutexLocker lock(m_mutex.get());
            hidden = m_state->hidden;
            stripped = m_state->stripped;
        }
        if (line.toUpper().contains("CAPABILITY")) {
            for (const QByteArray& capability : hidden) {
                // The capability and its leading space go only when a space, ], CR or LF follows,
                // so the whole word must match. Hiding IDLE turns "* CAPABILITY IMAP4rev1 IDLE
                // MOVE" into "* CAPABILITY IMAP4rev1 MOVE", and [CAPABILITY ...] codes in OK lines
                // are changed too.
                const QRegularExpression word(
                    QStringLiteral(" %1(?=[ \\]\\r\\n])")
                        .arg(QRegularExpression::escape(QString::fromLatin1(capability))),
                    QRegularExpression::CaseInsensitiveOption);
                line = QString::fromLatin1(line).remove(word).toLatin1();
            }
        }
        for (const QByteArray& code : stripped) {
            // Removes a bracketed code, its arguments and one following space. Stripping APPENDUID
            // turns "a3 OK [APPENDUID 38505 3955] APPEND completed" into "a3 OK APPEND completed".
            const QRegularExpression bracket(
                QStringLiteral("\\[%1 [^\\]]*\\] ?").arg(QString::fromLatin1(code)),
                QRegularExpression::CaseInsensitiveOption);
            line = QString::fromLatin1(line).remove(bracket).toLatin1();
        }
        // Only untagged LIST replies lose special-use flags, and only before the first closing
        // parenthesis. Removing \Sent from "(\Sent \HasNoChildren)" leaves "( \HasNoChildren)",
        // which the replace turns into "(\HasNoChildren)".
        if (hidden.contains("SPECIAL-USE") && line.startsWith("* LIST (")) {
            static const QRegularExpression uses(
                QStringLiteral("\\s*\\\\(Sent|Trash|Drafts|Junk|Archive|All|Flagged)\\b"));
            const qsizetype close = line.indexOf(')');
            QString attributes = QString::fromLatin1(line.left(close));
            attributes.remove(uses);
            line = attributes.replace(QStringLiteral("( "), QStringLiteral("(")).toLatin1() + line.mid(close);
        }
        toClient(line);
    }

    QTcpSocket* m_client;
    QTcpSocket* m_server;
    std::shared_ptr<QMutex> m_mutex;
    std::shared_ptr<ImapProxy::State> m_state;
    imap::WireFramer m_fromClient;
    imap::WireFramer m_fromServer;
    QByteArray m_pending;
    bool m_serverSpoke = false;
    bool m_continues = false;
    bool m_swallow = false;
    bool m_dropped = false;
};

// Lives on the proxy thread, so its listener and the sessions it creates belong to that thread and
// their socket signals are handled there.
class ProxyWorker : public QObject
{
public:
    ProxyWorker(quint16 serverPort, std::shared_ptr<QMutex> mutex, std::shared_ptr<ImapProxy::State> state)
        : m_serverPort(serverPort)
        , m_mutex(std::move(mutex))
        , m_state(std::move(state))
    {
    }

    quint16 listen()
    {
        m_listener = new QTcpServer(this);
        connect(m_listener, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* client = m_listener->nextPendingConnection())
                new ProxySession(client, m_serverPort, m_mutex, m_state);
        });
        // Port 0 lets the system choose; 0 comes back when listening fails.
        return m_listener->listen(QHostAddress::LocalHost, 0) ? m_listener->serverPort() : 0;
    }

private:
    quint16 m_serverPort;
    std::shared_ptr<QMutex> m_mutex;
    std::shared_ptr<ImapProxy::State> m_state;
    QTcpServer* m_listener = nullptr;
};

ImapProxy::ImapProxy(quint16 serverPort)
    : m_mutex(std::make_shared<QMutex>())
    , m_state(std::make_shared<State>())
    , m_thread(std::make_unique<QThread>())
{
    // The worker is moved before the thread starts. The blocking call runs listen() on the proxy
    // thread and returns only once m_port is set, so port() is valid when the constructor ends.
    m_worker = new ProxyWorker(serverPort, m_mutex, m_state);
    m_worker->moveToThread(m_thread.get());
    m_thread->start();
    QMetaObject::invokeMethod(
        m_worker, [this] { m_port = m_worker->listen(); }, Qt::BlockingQueuedConnection);
}

ImapProxy::~ImapProxy()
{
    // The worker and its listener are deleted on their own thread before that thread stops.
    QMetaObject::invokeMethod(
        m_worker, [worker = m_worker] { delete worker; }, Qt::BlockingQueuedConnection);
    m_thread->quit();
    m_thread->wait();
}

quint16 ImapProxy::port() const
{
    return m_port;
}

void ImapProxy::hide(const QByteArrayList& capabilities)
{
    QMutexLocker lock(m_mutex.get());
    // Replaces the whole list. Sessions read it on every line, so the change also applies to
    // connections already open.
    m_state->hidden = capabilities;
}

void ImapProxy::strip(const QByteArrayList& codes)
{
    QMutexLocker lock(m_mutex.get());
    m_state->stripped = codes;
}

void ImapProxy::dropAt(const QByteArray& command, int nth, bool forward)
{
    QMutexLocker lock(m_mutex.get());
    // nth counts from this call, and a new call replaces any earlier drop.
    m_state->dropCommand = command.toUpper();
    m_state->dropCountdown = nth;
    m_state->dropForward = forward;
}

int ImapProxy::commands(const QByteArray& name) const
{
    QMutexLocker lock(m_mutex.get());
    // Names were stored uppercase, so the lookup uppercases too; a name never seen gives 0.
    return m_state->commands.value(name.toUpper());
}

int ImapProxy::roundTrips() const
{
    QMutexLocker lock(m_mutex.get());
    return m_state->roundTrips;
}

qint64 ImapProxy::bytesToServer() const
{
    QMutexLocker lock(m_mutex.get());
    return m_state->toServer;
}

qint64 ImapProxy::bytesToClient() const
{
    QMutexLocker lock(m_mutex.get());
    return m_state->toClient;
}

} // namespace kx::test
