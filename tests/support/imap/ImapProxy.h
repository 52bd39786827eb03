#pragma once

#include <QByteArray>
#include <QByteArrayList>
#include <QMap>
#include <QMutex>
#include <memory>

class QThread;

namespace kx::test {

class ProxyWorker;

// A relay on 127.0.0.1 between the client and a server, on a thread of its own so that a client
// that waits synchronously does not stop it. It makes the server look like one without some
// extensions: it hides their capabilities, answers BAD to their commands and strips their
// response codes; it counts commands, round trips and bytes; and it drops the connection at the
// nth command of a kind.
class ImapProxy
{
public:
    explicit ImapProxy(quint16 serverPort);
    ~ImapProxy();
    ImapProxy(const ImapProxy&) = delete;
    ImapProxy& operator=(const ImapProxy&) = delete;

    [[nodiscard]] quint16 port() const;

    // Capabilities to hide ("MOVE", "UIDPLUS", "LITERAL+", "IDLE", "CONDSTORE", "QRESYNC",
    // "SPECIAL-USE"); their commands are answered BAD.
    void hide(const QByteArrayList& capabilities);
    // Response codes to strip ("COPYUID", "APPENDUID").
    void strip(const QByteArrayList& codes);
    // Drops the client's connection at the nth command named command ("UID MOVE", "EXPUNGE"),
    // counted from now. With forward the server gets the command first (and may carry it out);
    // else it never sees it.
    void dropAt(const QByteArray& command, int nth, bool forward);

    // Commands seen, by name ("UID FETCH"), including those answered BAD.
    [[nodiscard]] int commands(const QByteArray& name) const;
    // Times the client spoke after the server had: the round trips of the conversation.
    [[nodiscard]] int roundTrips() const;
    [[nodiscard]] qint64 bytesToServer() const;
    [[nodiscard]] qint64 bytesToClient() const;

    struct State
    {
        QByteArrayList hidden;
        QByteArrayList stripped;
        QByteArray dropCommand;
        int dropCountdown = 0;
        bool dropForward = false;
        QMap<QByteArray, int> commands;
        int roundTrips = 0;
        qint64 toServer = 0;
        qint64 toClient = 0;
    };

private:
    std::shared_ptr<QMutex> m_mutex;
    std::shared_ptr<State> m_state;
    std::unique_ptr<QThread> m_thread;
    ProxyWorker* m_worker = nullptr;
    quint16 m_port = 0;
};

} // namespace kx::test
