/*
 * Runs an IMAP session through a Connection object that lives on a thread of its own, while the
 * calling thread builds commands and waits for their answers. Client::submit turns a Command into
 * a Pending with a fresh tag and posts it to the Connection, which queues it, writes it segment by
 * segment, pauses at a literal or an awaited continuation request, and routes each parsed response
 * to the command it belongs to. Results cross back through Shared: the connection fills a Pending
 * under Shared::mutex and wakes Shared::changed, and Client::wait sleeps on that until the command
 * is done or the server has been silent too long. connectAndLogin greets, reads capabilities,
 * upgrades with STARTTLS when configured and logs in, and it comes before the other commands.
 */
#include "mailstore/imap/ImapClient.h"

#include "mailstore/imap/MailboxName.h"
#include "mailstore/imap/ProtocolLog.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QHostAddress>
#include <QMutex>
#include <QSslCertificate>
#include <QSslCipher>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QThread>
#include <QWaitCondition>
#include <algorithm>
#include <atomic>
#include <deque>

namespace kx::imap {

namespace detail {

// One command on its way: what to send, and what came back (under Shared::mutex).
struct Pending
{
    // Unique per client ("k1", "k2", ...); the server's tagged answer is matched against it to
    // finish this command.
    QByteArray tag;
    // The name given to Command, such as "UID FETCH"; untagged data is routed to a command by
    // matching the end of this name.
    QByteArray name;
    // Each segment but the last ends in a literal; the text of the next segment is sent only after
    // that literal's bytes.
    std::vector<Command::Segment> segments;
    // Keeps every line after the first, and the literals' contents, out of the protocol log.
    bool secret = false;
    // What a continuation request means once the command is sent: IDLE's "idling", or a
    // challenge of the login mechanism answered by the next of saslReplies (or an empty line).
    enum class Await { Nothing, Idle, Sasl };
    Await await = Await::Nothing;
    // Filled by the client before posting; each challenge of the server takes the front one.
    std::deque<QByteArray> saslReplies;
    // STARTTLS: done once the handshake is, not at the tagged OK.
    bool startTls = false;

    // Set once, under Shared::mutex; the waiting thread reads tagged, untagged and failure only
    // after seeing it.
    bool done = false;
    // Set when IDLE's continuation request arrives, so idle() can begin waiting for news.
    bool continued = false;
    // Untagged responses routed to this command while it was in flight.
    std::vector<Response> untagged;
    Response tagged;
    // Set in place of a usable tagged answer when the connection failed before the command
    // finished.
    std::optional<ImapError> failure;
};

// The connection thread writes here; the client thread reads under mutex and sleeps on changed.
struct Shared
{
    QMutex mutex;
    // Woken when a command finishes or continues, the greeting arrives, the connection breaks, or
    // an idling command gets news.
    QWaitCondition changed;
    // The server's first response, stored once by handle.
    std::optional<Response> greeting;
    // Why the connection is gone.
    std::optional<ImapError> broken;
    // Untagged responses that came while no command ran (the newest few).
    std::deque<Response> unsolicited;
    // Bumped on every socket read without the mutex; waitUntil restarts its silence deadline
    // whenever it has moved.
    std::atomic<quint64> activity { 0 };
    // Byte counters read by bytesSent and bytesReceived without taking the mutex, hence atomic.
    std::atomic<qint64> sent { 0 };
    std::atomic<qint64> received { 0 };
};

// The conversation on the client's own thread: the socket, the parser, the commands in flight.
class Connection : public QObject
{
public:
    // Built on the client's thread and moved to the worker thread before it starts; the protocol
    // log takes the configured path.
    Connection(std::shared_ptr<Shared> shared, AccountSettings settings)
        : m_shared(std::move(shared))
        , m_settings(std::move(settings))
        , m_log(m_settings.protocolLogPath)
    {
    }

    // Each public member runs on the connection's thread, reached through Client::post.
    void open();
    void submit(const std::shared_ptr<Pending>& pending);
    // On, literals are announced as {n+} and sent at once instead of waiting for the server's
    // go-ahead.
    void setLiteralPlus(bool on) { m_literalPlus = on; }
    void endIdle();
    void close(const ImapError& why);

private:
    void read();
    void socketFailed(QAbstractSocket::SocketError error);
    void certificateErrors(const QList<QSslError>& errors);
    void encrypted();
    void handle(Response&& response);
    void continuation();
    void pump();
    bool writeFrom(const std::shared_ptr<Pending>& pending, std::size_t segment);
    void writeLiteral(const Pending& pending, std::size_t segment);
    void write(const QByteArray& bytes);
    void finish(const std::shared_ptr<Pending>& pending, Response&& tagged);
    void failAll(const ImapError& why);
    [[nodiscard]] bool pinMatches() const;
    [[nodiscard]] QString server() const
    {
        return QStringLiteral("%1:%2").arg(m_settings.host).arg(m_settings.port);
    }

    std::shared_ptr<Shared> m_shared;
    AccountSettings m_settings;
    // Parented to this object, so it lives and dies on the connection's thread; null until open.
    QSslSocket* m_socket = nullptr;
    ResponseParser m_parser;
    ProtocolLog m_log;
    // Submitted but not yet written, held back while another command is blocked.
    std::deque<std::shared_ptr<Pending>> m_unsent;
    // Written and waiting for their tagged answer, oldest first.
    std::deque<std::shared_ptr<Pending>> m_inFlight;
    // The command that waits for a continuation request: for the literal of segment
    // m_blockedSegment, or (m_blockedOnLiteral false) for what its await says.
    std::shared_ptr<Pending> m_blocked;
    std::size_t m_blockedSegment = 0;
    bool m_blockedOnLiteral = false;
    // A STARTTLS whose tagged OK came; encrypted() marks it done once the handshake completes.
    std::shared_ptr<Pending> m_tlsPending;
    // Reasons gathered from sslErrors, used to word a failed handshake as an untrusted
    // certificate.
    QStringList m_certificateReasons;
    // Text of the server's BYE, quoted in the message when the connection closes.
    QByteArray m_byeText;
    // False until the first response arrives, which is taken as the greeting whatever it says.
    bool m_greeted = false;
    bool m_literalPlus = false;
    // Set once by failAll; afterwards nothing more is written, submitted or handled.
    bool m_failed = false;
};

// Peer verification stays on and TLS below 1.2 is refused; only certificateErrors can waive
// errors, and only for a matching pin.
void Connection::open()
{
    m_socket = new QSslSocket(this);
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.setPeerVerifyMode(QSslSocket::VerifyPeer);
    configuration.setProtocol(QSsl::TlsV1_2OrLater);
    m_socket->setSslConfiguration(configuration);
    connect(m_socket, &QSslSocket::readyRead, this, &Connection::read);
    connect(m_socket, &QSslSocket::errorOccurred, this, &Connection::socketFailed);
    connect(m_socket, &QSslSocket::sslErrors, this, &Connection::certificateErrors);
    connect(m_socket, &QSslSocket::encrypted, this, &Connection::encrypted);
    // Any disconnection fails every open command; a BYE that came before it is quoted in the
    // reason.
    connect(m_socket, &QSslSocket::disconnected, this, [this] {
        QString text = QStringLiteral("The connection to %1 was closed").arg(server());
        if (!m_byeText.isEmpty())
            text += QStringLiteral(" (%1)").arg(QString::fromUtf8(m_byeText));
        failAll(ImapError(ImapError::Kind::ConnectionDropped, text));
    });
    m_log.note(QStringLiteral("connecting to %1").arg(server()));
    // Security::Tls starts encrypted at once; the other settings connect in the clear, and
    // StartTls upgrades later through startTls.
    if (m_settings.security == Security::Tls)
        m_socket->connectToHostEncrypted(m_settings.host, m_settings.port);
    else
        m_socket->connectToHost(m_settings.host, m_settings.port);
}

// After a failure a new command finishes at once with the reason the connection broke, so its
// waiter need not run into a timeout.
void Connection::submit(const std::shared_ptr<Pending>& pending)
{
    if (m_failed) {
        QMutexLocker lock(&m_shared->mutex);
        pending->failure = m_shared->broken;
        pending->done = true;
        m_shared->changed.wakeAll();
        return;
    }
    // Queued behind earlier commands and written as soon as nothing blocks.
    m_unsent.push_back(pending);
    pump();
}

// DONE ends IDLE; the server then sends the tagged answer that finishes the IDLE command.
void Connection::endIdle()
{
    if (m_failed)
        return;
    m_log.sent("DONE", false);
    write("DONE\r\n");
}

// Failing first means the disconnected signal that abort may raise finds m_failed set and leaves
// the recorded reason as it is.
void Connection::close(const ImapError& why)
{
    failAll(why);
    if (m_socket)
        m_socket->abort();
}

// Every read counts as activity, so a long answer that arrives in pieces keeps the client's wait
// alive.
void Connection::read()
{
    const QByteArray bytes = m_socket->readAll();
    m_shared->received += bytes.size();
    ++m_shared->activity;
    m_log.received(bytes);
    m_parser.feed(bytes);
    // Handling stops once a response has made the connection fail, since every queue has been
    // emptied by then.
    while (!m_failed && m_parser.hasResponse())
        handle(m_parser.take());
}

void Connection::socketFailed(QAbstractSocket::SocketError error)
{
    using Kind = ImapError::Kind;
    switch (error) {
    case QAbstractSocket::HostNotFoundError:
        failAll(
            ImapError(Kind::HostNotFound, QStringLiteral("The host %1 was not found.").arg(m_settings.host)));
        break;
    case QAbstractSocket::ConnectionRefusedError:
        failAll(
            ImapError(Kind::ConnectionRefused, QStringLiteral("%1 refused the connection.").arg(server())));
        break;
    // With reasons from sslErrors the failure names the certificate and its SHA-256 fingerprint in
    // hex, the form pinMatches compares against; otherwise it is a plain TLS failure.
    case QAbstractSocket::SslHandshakeFailedError:
        if (!m_certificateReasons.isEmpty())
            failAll(ImapError(Kind::CertificateNotTrusted,
                QStringLiteral("The certificate of %1 is not trusted: %2 (its SHA-256 fingerprint is %3).")
                    .arg(server(), m_certificateReasons.join(QStringLiteral("; ")),
                        QString::fromLatin1(
                            m_socket->peerCertificate().digest(QCryptographicHash::Sha256).toHex()))));
        else
            failAll(ImapError(Kind::Protocol,
                QStringLiteral("TLS with %1 failed: %2").arg(server(), m_socket->errorString())));
        break;
    case QAbstractSocket::RemoteHostClosedError:
        // RemoteHostClosedError is left to the disconnected handler, so the reason is given once.
        break; // told by disconnected, with the server's farewell if it sent one
    default:
        failAll(ImapError(Kind::ConnectionDropped,
            QStringLiteral("The connection to %1 failed: %2").arg(server(), m_socket->errorString())));
        break;
    }
}

// The pin is reduced to its hex digits in lower case, so separators and case do not matter:
// "AB:cd:01" becomes "abcd01". An empty pin or a missing certificate never matches.
bool Connection::pinMatches() const
{
    QByteArray pin;
    for (const char c : m_settings.pinnedSha256)
        if (std::isxdigit(static_cast<unsigned char>(c)))
            pin += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const QSslCertificate certificate = m_socket->peerCertificate();
    return !pin.isEmpty() && !certificate.isNull()
        && certificate.digest(QCryptographicHash::Sha256).toHex() == pin;
}

// A matching pin waives every verification error of this handshake; otherwise the errors are only
// recorded, the handshake fails, and socketFailed reports it with these reasons.
void Connection::certificateErrors(const QList<QSslError>& errors)
{
    if (pinMatches()) {
        m_log.note(QStringLiteral("the certificate is the one pinned for this account"));
        m_socket->ignoreSslErrors(errors);
        return;
    }
    for (const QSslError& error : errors)
        m_certificateReasons.append(error.errorString());
}

void Connection::encrypted()
{
    // A configured pin must also match a certificate that passed verification; a mismatch closes
    // the connection.
    if (!m_settings.pinnedSha256.isEmpty() && !pinMatches()) {
        const QByteArray actual = m_socket->peerCertificate().digest(QCryptographicHash::Sha256).toHex();
        close(ImapError(ImapError::Kind::CertificateNotTrusted,
            QStringLiteral("The certificate of %1 is not the one pinned for this account (its SHA-256 "
                           "fingerprint is %2).")
                .arg(server(), QString::fromLatin1(actual))));
        return;
    }
    m_log.note(QStringLiteral("TLS in place (%1)").arg(m_socket->sessionCipher().name()));
    // Only a STARTTLS command leaves a Pending here; with TLS from the start there is nothing to
    // finish.
    if (m_tlsPending) {
        QMutexLocker lock(&m_shared->mutex);
        m_tlsPending->done = true;
        m_tlsPending.reset();
        m_shared->changed.wakeAll();
    }
}

void Connection::handle(Response&& response)
{
    // The first response is the greeting; it answers no command.
    if (!m_greeted) {
        m_greeted = true;
        QMutexLocker lock(&m_shared->mutex);
        m_shared->greeting = std::move(response);
        m_shared->changed.wakeAll();
        return;
    }
    switch (response.kind) {
    case Response::Kind::Continuation:
        continuation();
        return;
    case Response::Kind::Tagged: {
        // A tagged answer finishes the in-flight command with that tag, wherever it stands in the
        // queue.
        const auto it = std::find_if(
            m_inFlight.begin(), m_inFlight.end(), [&](const auto& p) { return p->tag == response.tag; });
        if (it == m_inFlight.end()) {
            m_log.note(QStringLiteral("an answer to no command sent (tag %1)")
                           .arg(QString::fromLatin1(response.tag)));
            return;
        }
        const std::shared_ptr<Pending> pending = *it;
        m_inFlight.erase(it);
        // A command may be refused while waiting for a literal's or a challenge's go-ahead;
        // clearing m_blocked lets pump write the commands behind it.
        if (m_blocked == pending)
            m_blocked.reset();
        // After STARTTLS's OK the command stays open: its answer is stored, the parser reset and
        // the handshake started; encrypted() later marks it done.
        if (pending->startTls && response.status == "OK") {
            // Whatever followed the OK in the clear is dropped with the parser.
            {
                QMutexLocker lock(&m_shared->mutex);
                pending->tagged = std::move(response);
            }
            m_tlsPending = pending;
            m_parser = ResponseParser();
            m_socket->startClientEncryption();
            return;
        }
        finish(pending, std::move(response));
        // The finished command may have been the blocked one, so queued commands may go out now.
        pump();
        return;
    }
    case Response::Kind::Untagged:
        break;
    }
    // A BYE is kept for the disconnect message and also delivered like any untagged response.
    if (response.status == "BYE")
        m_byeText = response.text;
    QMutexLocker lock(&m_shared->mutex);
    // With no command in flight the response is kept as unsolicited, capped at the newest 1000.
    if (m_inFlight.empty()) {
        m_shared->unsolicited.push_back(std::move(response));
        if (m_shared->unsolicited.size() > 1000)
            m_shared->unsolicited.pop_front();
        return;
    }
    // Commands in flight together may be answered in any order: data goes to the oldest command
    // that asks for its kind ("* SEARCH" to "UID SEARCH"), anything else to the oldest of all.
    auto target = m_inFlight.front();
    // For example, a "FETCH" response goes to an in-flight "UID FETCH", since that name ends with
    // FETCH, and an "ESEARCH" to a "UID SEARCH".
    if (!response.name.isEmpty()) {
        const auto asking = std::find_if(m_inFlight.begin(), m_inFlight.end(), [&](const auto& p) {
            return p->name.endsWith(response.name)
                || (response.name == "ESEARCH" && p->name.endsWith("SEARCH"));
        });
        if (asking != m_inFlight.end())
            target = *asking;
    }
    target->untagged.push_back(std::move(response));
    // An idling command waits for its first untagged response, so it is woken now; others are
    // woken only when they finish.
    if (target->await == Pending::Await::Idle)
        m_shared->changed.wakeAll();
}

void Connection::continuation()
{
    const std::shared_ptr<Pending> pending = m_blocked;
    if (!pending) {
        m_log.note(QStringLiteral("a continuation request that no command waits for"));
        return;
    }
    // The server takes the literal: it is written, then the rest of the command; when the rest
    // goes out without blocking again, queued commands may follow.
    if (m_blockedOnLiteral) {
        m_blocked.reset();
        writeLiteral(*pending, m_blockedSegment);
        if (writeFrom(pending, m_blockedSegment + 1))
            pump();
        return;
    }
    if (pending->await == Pending::Await::Idle) {
        QMutexLocker lock(&m_shared->mutex);
        pending->continued = true;
        m_shared->changed.wakeAll();
        return;
    }
    // A challenge of the login mechanism: the initial response, or an empty one that ends a
    // failed exchange (XOAUTH2 sends its error this way).
    QByteArray reply;
    if (!pending->saslReplies.empty()) {
        reply = std::move(pending->saslReplies.front());
        pending->saslReplies.pop_front();
    }
    // An empty reply is logged as empty and any other as removed, so no credential reaches the
    // log.
    m_log.sent(reply.isEmpty() ? QByteArray() : QByteArray("<secret removed>"), false);
    write(reply + "\r\n");
}

void Connection::pump()
{
    // Writes queued commands in order until one blocks; each joins m_inFlight before its bytes go
    // out, so an answer to it can always be matched.
    while (!m_blocked && !m_unsent.empty() && !m_failed) {
        const std::shared_ptr<Pending> pending = m_unsent.front();
        m_unsent.pop_front();
        m_inFlight.push_back(pending);
        writeFrom(pending, 0);
    }
}

// Writes the command from segment on; false when it stops to wait for a continuation request.
bool Connection::writeFrom(const std::shared_ptr<Pending>& pending, std::size_t segment)
{
    const auto& segments = pending->segments;
    for (std::size_t i = segment; i < segments.size(); ++i) {
        // Only the first segment carries the tag. For example, an APPEND of 120 bytes gives "k3
        // APPEND INBOX {120}", or "{120+}" with LITERAL+.
        QByteArray line = i == 0 ? pending->tag + ' ' + segments[i].text : segments[i].text;
        if (segments[i].hasLiteral) {
            const QByteArray size = QByteArray::number(segments[i].literal.size());
            line += m_literalPlus ? '{' + size + "+}" : '{' + size + '}';
        }
        // A secret command logs only its first line, passed with the secret flag; its later lines
        // are not logged at all.
        if (i == 0 || !pending->secret)
            m_log.sent(line, pending->secret);
        write(line + "\r\n");
        if (!segments[i].hasLiteral)
            continue;
        // Without LITERAL+ the literal waits for the server's continuation request; continuation()
        // resumes from this segment.
        if (!m_literalPlus) {
            m_blocked = pending;
            m_blockedSegment = i;
            m_blockedOnLiteral = true;
            return false;
        }
        writeLiteral(*pending, i);
    }
    // A command that ends in a literal still needs its closing line break after the bytes.
    if (!segments.empty() && segments.back().hasLiteral)
        write("\r\n");
    // IDLE and AUTHENTICATE then wait for a continuation request; pump writes nothing more until
    // it has been handled.
    if (pending->await != Pending::Await::Nothing) {
        m_blocked = pending;
        m_blockedOnLiteral = false;
        return false;
    }
    return true;
}

void Connection::writeLiteral(const Pending& pending, std::size_t segment)
{
    const QByteArray& literal = pending.segments[segment].literal;
    m_log.sentLiteral(literal.size(), pending.secret);
    write(literal);
}

void Connection::write(const QByteArray& bytes)
{
    // Counted before the socket takes the bytes, so bytesSent counts what was handed to the
    // socket, not what the server received.
    m_shared->sent += bytes.size();
    m_socket->write(bytes);
}

void Connection::finish(const std::shared_ptr<Pending>& pending, Response&& tagged)
{
    QMutexLocker lock(&m_shared->mutex);
    pending->tagged = std::move(tagged);
    pending->done = true;
    m_shared->changed.wakeAll();
}

// Runs once: the first reason is kept and later ones are ignored.
void Connection::failAll(const ImapError& why)
{
    if (m_failed)
        return;
    m_failed = true;
    m_log.note(why.text());
    QMutexLocker lock(&m_shared->mutex);
    m_shared->broken = why;
    std::vector<std::shared_ptr<Pending>> all(m_inFlight.begin(), m_inFlight.end());
    all.insert(all.end(), m_unsent.begin(), m_unsent.end());
    if (m_tlsPending)
        all.push_back(m_tlsPending);
    for (const auto& pending : all) {
        if (pending->done)
            continue;
        // A dropped connection is told per command with its name, as "... during UID MOVE; the
        // outcome ...", since the server may have acted on it.
        if (why.kind() == ImapError::Kind::ConnectionDropped)
            pending->failure = ImapError(why.kind(),
                QStringLiteral("%1 during %2; the outcome of the command is unknown until "
                               "checked.")
                    .arg(why.text(), QString::fromLatin1(pending->name)));
        else
            pending->failure = why;
        pending->done = true;
    }
    // Emptying the queues and the blocked command keeps later responses and continuations from
    // reaching a failed command.
    m_inFlight.clear();
    m_unsent.clear();
    m_blocked.reset();
    m_tlsPending.reset();
    m_shared->changed.wakeAll();
}

} // namespace detail

using detail::Pending;

namespace {

bool containsNoCase(const QByteArrayList& list, QByteArrayView word)
{
    // Capabilities compare without regard to case, so "literal+" counts as LITERAL+.
    return std::any_of(list.begin(), list.end(),
        [&](const QByteArray& item) { return item.compare(word, Qt::CaseInsensitive) == 0; });
}

// A SASL name with "," and "=" escaped as OAUTHBEARER's GS2 header wants it.
QByteArray saslName(const QString& user)
{
    QByteArray name = user.toUtf8();
    // "=" is escaped before ",", so the "=" that "=2C" brings in is not escaped again: "a=b,c"
    // becomes "a=3Db=2Cc".
    name.replace("=", "=3D");
    name.replace(",", "=2C");
    return name;
}

} // namespace

Command::Command(QByteArrayView name)
    : m_name(name.toByteArray())
{
    // The command starts with its name; the tag is put in front only when writeFrom writes it.
    m_segments.push_back({ m_name, {}, false });
}

void Command::text(QByteArrayView text)
{
    // Text after a literal starts a new segment, which is sent once the literal is.
    if (m_segments.back().hasLiteral)
        m_segments.push_back({});
    m_segments.back().text += text;
}

Command& Command::arg(QByteArrayView text)
{
    this->text(" ");
    this->text(text);
    return *this;
}

Command& Command::string(QByteArrayView value)
{
    const bool quotable = std::all_of(value.begin(), value.end(), [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return u >= 0x20 && u < 0x7f;
    });
    if (!quotable)
        return literal(value.toByteArray());
    QByteArray quoted = "\"";
    for (const char c : value) {
        if (c == '"' || c == '\\')
            quoted += '\\';
        quoted += c;
    }
    quoted += '"';
    return arg(quoted);
}

Command& Command::mailbox(QStringView name)
{
    // INBOX in any case goes out bare as INBOX; other names are encoded in modified UTF-7 and then
    // sent as strings.
    if (name.compare(u"INBOX", Qt::CaseInsensitive) == 0)
        return arg("INBOX");
    return string(encodeModifiedUtf7(name));
}

Command& Command::literal(QByteArray bytes)
{
    // The space before the size announcement joins the current segment's text, and the bytes go
    // with that segment.
    text(" ");
    m_segments.back().literal = std::move(bytes);
    m_segments.back().hasLiteral = true;
    return *this;
}

Command& Command::secret()
{
    m_secret = true;
    return *this;
}

Client::Client(AccountSettings settings)
    : m_settings(std::move(settings))
    , m_shared(std::make_shared<detail::Shared>())
    , m_thread(std::make_unique<QThread>())
{
    m_thread->setObjectName(QStringLiteral("imap %1").arg(m_settings.host));
    // Moved to the worker thread before it starts, so its slots and its socket run there; nothing
    // connects until openConnection.
    m_connection = new detail::Connection(m_shared, m_settings);
    m_connection->moveToThread(m_thread.get());
    m_thread->start();
}

Client::~Client()
{
    // Blocks until the connection has failed its commands, aborted its socket and been deleted on
    // its own thread, and only then stops the thread.
    QMetaObject::invokeMethod(
        m_connection,
        [connection = m_connection] {
            connection->close(
                ImapError(ImapError::Kind::ConnectionDropped, QStringLiteral("The connection was closed")));
            delete connection;
        },
        Qt::BlockingQueuedConnection);
    m_thread->quit();
    m_thread->wait();
}

void Client::post(std::function<void(detail::Connection&)> work)
{
    // Queued onto the connection's thread; posts run there in the order they were made.
    QMetaObject::invokeMethod(
        m_connection, [connection = m_connection, work = std::move(work)] { work(*connection); },
        Qt::QueuedConnection);
}

QString Client::serverName() const
{
    return QStringLiteral("%1:%2").arg(m_settings.host).arg(m_settings.port);
}

bool Client::connected() const
{
    QMutexLocker lock(&m_shared->mutex);
    // Connected means greeted and not yet broken.
    return m_shared->greeting.has_value() && !m_shared->broken.has_value();
}

bool Client::has(QByteArrayView capability) const
{
    // m_capabilities is kept on the client's thread alone, so no lock is taken.
    return containsNoCase(m_capabilities, capability);
}

qint64 Client::bytesSent() const
{
    return m_shared->sent;
}

qint64 Client::bytesReceived() const
{
    return m_shared->received;
}

void Client::abortConnection()
{
    post([](detail::Connection& c) {
        c.close(ImapError(ImapError::Kind::ConnectionDropped, QStringLiteral("The connection was closed")));
    });
}

std::shared_ptr<Pending> Client::submit(const Command& command, const std::function<void(Pending&)>& setup)
{
    auto pending = std::make_shared<Pending>();
    // Tags count up from k1 within one client, each new command taking the next.
    pending->tag = "k" + QByteArray::number(static_cast<qulonglong>(++m_nextTag));
    pending->name = command.name();
    pending->segments = command.segments();
    pending->secret = command.isSecret();
    // setup adjusts the Pending before it is posted, that is, before the connection thread can see
    // it.
    if (setup)
        setup(*pending);
    post([pending](detail::Connection& c) { c.submit(pending); });
    return pending;
}

// silenceMs is a time without server activity, not a total: when bytes came, the deadline starts
// again. Waits are cut to 250 ms, so activity is seen even when nothing wakes the condition. With
// 30 s, a fetch that streams for minutes still succeeds, while a server silent for 30 s fails.
bool Client::waitUntil(const std::function<bool()>& condition, int silenceMs)
{
    QMutexLocker lock(&m_shared->mutex);
    quint64 activity = m_shared->activity;
    QDeadlineTimer deadline(silenceMs);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        m_shared->changed.wait(
            &m_shared->mutex, QDeadlineTimer(std::min<qint64>(deadline.remainingTime(), 250)));
        if (m_shared->activity != activity) {
            // The server is still talking: the silence starts again.
            activity = m_shared->activity;
            deadline = QDeadlineTimer(silenceMs);
        }
    }
    return true;
}

CommandResult Client::wait(const std::shared_ptr<Pending>& pending)
{
    if (!waitUntil([&] { return pending->done; }, m_settings.timeoutSeconds * 1000)) {
        // On timeout the connection is aborted, since the server's state is unknown; every other
        // waiting command then fails too.
        abortConnection();
        throw ImapError(ImapError::Kind::Timeout,
            QStringLiteral("%1 did not answer %2 within %3 seconds; the outcome of the command is unknown "
                           "until checked.")
                .arg(serverName(), QString::fromLatin1(pending->name))
                .arg(m_settings.timeoutSeconds));
    }
    QMutexLocker lock(&m_shared->mutex);
    // A failure recorded by failAll reaches the caller as that very error.
    if (pending->failure)
        throw *pending->failure;
    return CommandResult { std::move(pending->tagged), std::move(pending->untagged) };
}

CommandResult Client::checked(CommandResult result, const Command& command)
{
    // Only OK passes; NO and BAD answers become CommandRefused with the server's text.
    if (result.tagged.status != "OK")
        throw ImapError(ImapError::Kind::CommandRefused,
            QStringLiteral("%1 refused %2: %3")
                .arg(serverName(), QString::fromLatin1(command.name()),
                    QString::fromUtf8(result.tagged.text)));
    return result;
}

CommandResult Client::run(const Command& command)
{
    return checked(wait(submit(command)), command);
}

std::vector<CommandResult> Client::runPipelined(const std::vector<Command>& commands)
{
    std::vector<std::shared_ptr<Pending>> pending;
    // All commands are posted before the first wait, so they go out back to back; each one is
    // waited for even after a failure, and the first error is thrown once all have ended.
    pending.reserve(commands.size());
    for (const Command& command : commands)
        pending.push_back(submit(command));
    std::vector<CommandResult> results;
    std::optional<ImapError> first;
    for (std::size_t i = 0; i < pending.size(); ++i) {
        try {
            results.push_back(checked(wait(pending[i]), commands[i]));
        } catch (const ImapError& e) {
            if (!first)
                first = e;
        }
    }
    if (first)
        throw *first;
    return results;
}

void Client::openConnection()
{
    // Both checks come before anything is posted, so a refused setting never opens a socket.
    if (m_settings.security == Security::None && !isLoopbackHost(m_settings.host))
        throw ImapError(ImapError::Kind::PlainTextRefused,
            QStringLiteral("A connection without TLS is allowed only to this computer; %1 needs TLS or "
                           "STARTTLS.")
                .arg(m_settings.host));
    if (m_settings.security != Security::None && !QSslSocket::supportsSsl())
        throw ImapError(ImapError::Kind::Unsupported, QStringLiteral("TLS is not available on this system."));
    post([](detail::Connection& c) { c.open(); });
    const bool answered
        = waitUntil([&] { return m_shared->greeting || m_shared->broken; }, m_settings.timeoutSeconds * 1000);
    QMutexLocker lock(&m_shared->mutex);
    // broken is checked first, so a failure that came with or without a greeting is reported as
    // itself.
    if (m_shared->broken)
        throw *m_shared->broken;
    if (!answered) {
        lock.unlock();
        abortConnection();
        throw ImapError(ImapError::Kind::Timeout,
            QStringLiteral("%1 did not greet within %2 seconds.")
                .arg(serverName())
                .arg(m_settings.timeoutSeconds));
    }
    const Response greeting = *m_shared->greeting;
    lock.unlock();
    // Only OK and PREAUTH greetings start a session; anything else drops the connection.
    if (greeting.status != "OK" && greeting.status != "PREAUTH") {
        abortConnection();
        throw ImapError(ImapError::Kind::ConnectionRefused,
            QStringLiteral("%1 refused the session: %2").arg(serverName(), QString::fromUtf8(greeting.text)));
    }
    // PREAUTH would leave a logged-in session in the clear before STARTTLS could protect it, so
    // the connection is dropped.
    if (greeting.status == "PREAUTH" && m_settings.security == Security::StartTls) {
        abortConnection();
        throw ImapError(ImapError::Kind::Protocol,
            QStringLiteral("%1 logged in before STARTTLS could protect the connection.").arg(serverName()));
    }
    // When the greeting names no capabilities this leaves the list empty, and connectAndLogin asks
    // with a CAPABILITY command.
    setCapabilities(imap::readCapabilities(greeting));
}

void Client::startTls()
{
    if (!has("STARTTLS")) {
        abortConnection();
        throw ImapError(ImapError::Kind::Unsupported,
            QStringLiteral("%1 does not offer STARTTLS; use TLS or another port.").arg(serverName()));
    }
    const Command command("STARTTLS");
    checked(wait(submit(command, [](Pending& p) { p.startTls = true; })), command);
    // Capabilities told in the clear no longer count after the upgrade; connectAndLogin reads them
    // again.
    m_capabilities.clear();
}

void Client::readCapabilities(const CommandResult* after)
{
    // A CAPABILITY code on the tagged answer, as a login may send, is used as is; otherwise the
    // command is run and its first CAPABILITY response taken.
    if (after && after->tagged.code == "CAPABILITY") {
        setCapabilities(imap::readCapabilities(after->tagged));
        return;
    }
    for (const Response& response : run(Command("CAPABILITY")).untagged)
        if (response.name == "CAPABILITY") {
            setCapabilities(imap::readCapabilities(response));
            return;
        }
    throw ImapError(
        ImapError::Kind::Protocol, QStringLiteral("%1 did not tell its capabilities.").arg(serverName()));
}

void Client::setCapabilities(QByteArrayList capabilities)
{
    // Disabled extensions are removed before anything checks them, so has() never reports them.
    capabilities.removeIf([&](const QByteArray& capability) {
        return containsNoCase(m_settings.disabledExtensions, capability);
    });
    m_capabilities = std::move(capabilities);
    const bool literalPlus = has("LITERAL+");
    // Posted behind the commands already posted, so those are still written with the earlier
    // setting.
    post([literalPlus](detail::Connection& c) { c.setLiteralPlus(literalPlus); });
}

void Client::authenticate(const Credentials& credentials)
{
    LoginMechanism mechanism = m_settings.mechanism;
    // A token prefers OAUTHBEARER over XOAUTH2 and fails when neither is offered; a password takes
    // PLAIN when offered, else the LOGIN command.
    if (mechanism == LoginMechanism::Automatic) {
        if (credentials.isToken)
            mechanism = has("AUTH=OAUTHBEARER") ? LoginMechanism::OAuthBearer
                : has("AUTH=XOAUTH2")           ? LoginMechanism::XOAuth2
                                                : LoginMechanism::Automatic;
        else
            mechanism = has("AUTH=PLAIN") ? LoginMechanism::Plain : LoginMechanism::Login;
        if (mechanism == LoginMechanism::Automatic)
            throw ImapError(ImapError::Kind::Unsupported,
                QStringLiteral("%1 offers no login with an access token (XOAUTH2 or OAUTHBEARER).")
                    .arg(serverName()));
    }
    const QByteArray user = m_settings.user.toUtf8();
    QByteArray mechanismName;
    QByteArray initial;
    switch (mechanism) {
    case LoginMechanism::Automatic:
    case LoginMechanism::Login:
        break;
    case LoginMechanism::Plain:
        mechanismName = "PLAIN";
        // An empty authorization identity, then user and secret, each part after a NUL.
        initial = QByteArray(1, '\0') + user + QByteArray(1, '\0') + credentials.secret;
        break;
    case LoginMechanism::XOAuth2:
        mechanismName = "XOAUTH2";
        // The parts are separated by \x01, and two more end the message.
        initial = "user=" + user + "\x01" + "auth=Bearer " + credentials.secret + "\x01\x01";
        break;
    case LoginMechanism::OAuthBearer:
        mechanismName = "OAUTHBEARER";
        // The GS2 header "n,a=user," comes first, then host, port and bearer fields, each ended by
        // \x01, with one more at the end.
        initial = "n,a=" + saslName(m_settings.user) + ",\x01" + "host=" + m_settings.host.toUtf8() + "\x01"
            + "port=" + QByteArray::number(m_settings.port) + "\x01" + "auth=Bearer " + credentials.secret
            + "\x01\x01";
        break;
    }
    CommandResult result;
    // No mechanism name means the LOGIN command with user and secret sent as strings.
    if (mechanismName.isEmpty()) {
        if (has("LOGINDISABLED"))
            throw ImapError(ImapError::Kind::LoginRefused,
                QStringLiteral("%1 does not take a password on this connection.").arg(serverName()));
        Command command("LOGIN");
        command.string(user).string(credentials.secret).secret();
        result = wait(submit(command));
    } else {
        if (!has("AUTH=" + mechanismName))
            throw ImapError(ImapError::Kind::Unsupported,
                QStringLiteral("%1 does not offer the login %2.")
                    .arg(serverName(), QString::fromLatin1(mechanismName)));
        // With SASL-IR the initial response goes inside the command; otherwise it is queued as the
        // reply to the server's first challenge.
        const bool inline_ = has("SASL-IR");
        const QByteArray encoded = initial.toBase64();
        Command command("AUTHENTICATE");
        command.arg(mechanismName);
        if (inline_)
            command.arg(encoded);
        command.secret();
        result = wait(submit(command, [&](Pending& p) {
            p.await = Pending::Await::Sasl;
            if (!inline_)
                p.saslReplies.push_back(encoded);
        }));
    }
    // Any answer but OK is a refused login, including a SASL exchange that a failed challenge
    // ended with an empty reply.
    if (result.tagged.status != "OK")
        throw ImapError(ImapError::Kind::LoginRefused,
            QStringLiteral("%1 refused the login of %2: %3")
                .arg(serverName(), m_settings.user, QString::fromUtf8(result.tagged.text)));
    // A login answer may carry fresh capabilities; without them readCapabilities asks.
    readCapabilities(&result);
}

void Client::connectAndLogin(const Credentials& credentials)
{
    openConnection();
    bool preauthenticated = false;
    {
        QMutexLocker lock(&m_shared->mutex);
        // Read under the mutex, since the connection thread wrote it.
        preauthenticated = m_shared->greeting && m_shared->greeting->status == "PREAUTH";
    }
    if (m_capabilities.isEmpty())
        readCapabilities(nullptr);
    if (m_settings.security == Security::StartTls) {
        startTls();
        readCapabilities(nullptr);
    }
    // A preauthenticated session skips the login and reads its capabilities afresh.
    if (preauthenticated)
        readCapabilities(nullptr);
    else
        authenticate(credentials);
}

void Client::logout()
{
    // Without a live session there is nothing to log out of.
    if (!connected())
        return;
    try {
        (void)wait(submit(Command("LOGOUT")));
    } catch (const ImapError&) {
        // The server may close before its answer is read; the session is over either way.
    }
    // The socket is aborted whatever LOGOUT's answer was, then up to 5 s are spent waiting for the
    // connection to record that it broke.
    abortConnection();
    (void)waitUntil([&] { return m_shared->broken.has_value(); }, 5000);
}

std::vector<ListEntry> Client::list(QStringView reference, QStringView pattern)
{
    Command command("LIST");
    command.string(encodeModifiedUtf7(reference)).string(encodeModifiedUtf7(pattern));
    std::vector<ListEntry> entries;
    const bool specialUse = has("SPECIAL-USE");
    for (const Response& response : run(command).untagged) {
        if (response.name != "LIST")
            continue;
        QString error;
        auto entry = readListEntry(response, &error);
        if (!entry)
            throw ImapError(ImapError::Kind::Protocol,
                QStringLiteral("%1 sent a folder list that cannot be read: %2").arg(serverName(), error));
        // Without SPECIAL-USE advertised, attributes that ListEntry::specialUse recognises are
        // stripped, each tested through an entry holding only that attribute.
        if (!specialUse)
            entry->attributes.removeIf([&](const QByteArray& a) {
                ListEntry one;
                one.attributes = { a };
                return !one.specialUse().isEmpty();
            });
        entries.push_back(std::move(*entry));
    }
    return entries;
}

MailboxState Client::select(QStringView mailbox, bool readOnly)
{
    // EXAMINE opens the mailbox read-only; the state is gathered from every untagged response,
    // then from the tagged one.
    Command command(readOnly ? "EXAMINE" : "SELECT");
    command.mailbox(mailbox);
    const CommandResult result = run(command);
    MailboxState state;
    for (const Response& response : result.untagged)
        state.take(response);
    state.take(result.tagged);
    return state;
}

void Client::create(QStringView mailbox)
{
    Command command("CREATE");
    command.mailbox(mailbox);
    run(command);
}

void Client::uidFetch(const std::vector<std::uint32_t>& uids, QByteArrayView items,
    const std::function<void(FetchedMessage&&)>& each, std::size_t batchSize)
{
    // UIDs are sorted and duplicates removed, then split into batches of batchSize, at least 1. At
    // most two batches are in flight, so the server works on the next while the messages of the
    // one before go to each. 250 UIDs with batchSize 100 give batches of 100, 100 and 50; the
    // third is sent once the first is handled.
    std::vector<std::uint32_t> sorted = uids;
    std::sort(sorted.begin(), sorted.end());
    sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
    batchSize = std::max<std::size_t>(batchSize, 1);
    std::deque<std::pair<Command, std::shared_ptr<Pending>>> inFlight;
    std::size_t next = 0;
    while (next < sorted.size() || !inFlight.empty()) {
        while (inFlight.size() < 2 && next < sorted.size()) {
            const std::size_t end = std::min(sorted.size(), next + batchSize);
            Command command("UID FETCH");
            command
                .arg(uidSetText({ sorted.begin() + static_cast<std::ptrdiff_t>(next),
                    sorted.begin() + static_cast<std::ptrdiff_t>(end) }))
                .arg(items);
            auto pending = submit(command);
            inFlight.emplace_back(std::move(command), std::move(pending));
            next = end;
        }
        // Batches are finished in the order sent, so each sees the messages batch by batch in
        // ascending UID ranges.
        const CommandResult result = checked(wait(inFlight.front().second), inFlight.front().first);
        inFlight.pop_front();
        for (const Response& response : result.untagged)
            if (response.name == "FETCH")
                each(readFetch(response));
    }
}

std::vector<std::uint32_t> Client::uidSearch(QByteArrayView criteria)
{
    Command command("UID SEARCH");
    command.arg(criteria);
    return searchResult(run(command));
}

std::vector<std::uint32_t> Client::searchMessageId(QByteArrayView messageId)
{
    Command command("UID SEARCH");
    command.arg("HEADER Message-ID").string(messageId);
    return searchResult(run(command));
}

std::vector<std::uint32_t> Client::searchResult(const CommandResult& result)
{
    std::vector<std::uint32_t> uids;
    // UIDs from every SEARCH response are gathered and returned in ascending order; other
    // responses are skipped.
    for (const Response& response : result.untagged) {
        if (response.name != "SEARCH")
            continue;
        const auto found = readSearch(response);
        if (!found)
            throw ImapError(ImapError::Kind::Protocol,
                QStringLiteral("%1 sent a search result that cannot be read.").arg(serverName()));
        uids.insert(uids.end(), found->begin(), found->end());
    }
    std::sort(uids.begin(), uids.end());
    return uids;
}

MoveOutcome Client::move(const std::vector<std::uint32_t>& uids, QStringView target)
{
    MoveOutcome outcome;
    if (uids.empty())
        return outcome;
    const QByteArray set = uidSetText(uids);
    // COPYUID is looked for on the tagged answer first, then on the untagged ones; nullopt when
    // the server sent none.
    const auto copyUidOf = [](const CommandResult& result) -> std::optional<CopyUid> {
        if (auto copy = readCopyUid(result.tagged))
            return copy;
        for (const Response& response : result.untagged)
            if (auto copy = readCopyUid(response))
                return copy;
        return std::nullopt;
    };
    // MOVE does it in one command; otherwise the messages are copied and then marked deleted.
    if (has("MOVE")) {
        Command command("UID MOVE");
        command.arg(set).mailbox(target);
        outcome.copyUid = copyUidOf(run(command));
        return outcome;
    }
    Command copy("UID COPY");
    copy.arg(set).mailbox(target);
    outcome.copyUid = copyUidOf(run(copy));
    Command mark("UID STORE");
    mark.arg(set).arg("+FLAGS.SILENT (\\Deleted)");
    // With UIDPLUS the expunge is limited to these UIDs, so other deleted messages stay.
    if (has("UIDPLUS")) {
        outcome.path = MoveOutcome::Path::CopyAndUidExpunge;
        Command expunge("UID EXPUNGE");
        expunge.arg(set);
        runPipelined({ mark, expunge });
        return outcome;
    }
    // EXPUNGE removes every message marked deleted: only when no other one is.
    outcome.path = MoveOutcome::Path::CopyAndExpunge;
    Command deleted("UID SEARCH");
    deleted.arg("DELETED");
    const auto results = runPipelined({ mark, deleted });
    // told means the server answered the search at all. Moving 5 and 6 when the search finds 5, 6
    // and 9: 9 is another message, so nothing is expunged and leftMarkedDeleted is set.
    const bool told = std::any_of(results[1].untagged.begin(), results[1].untagged.end(),
        [](const Response& r) { return r.name == "SEARCH"; });
    const std::vector<std::uint32_t> marked = searchResult(results[1]);
    const bool othersMarked = std::any_of(marked.begin(), marked.end(),
        [&](std::uint32_t uid) { return std::find(uids.begin(), uids.end(), uid) == uids.end(); });
    if (!told || othersMarked) {
        outcome.leftMarkedDeleted = true;
        return outcome;
    }
    run(Command("EXPUNGE"));
    return outcome;
}

std::optional<AppendUid> Client::append(QStringView mailbox, const QByteArray& message,
    const QByteArrayList& flags, const QDateTime& internalDate)
{
    Command command("APPEND");
    command.mailbox(mailbox);
    // Flags and the internal date are optional; the message always goes as a literal at the end.
    if (!flags.isEmpty())
        command.arg("(" + flags.join(' ') + ")");
    if (internalDate.isValid())
        command.arg("\"" + internalDateText(internalDate) + "\"");
    command.literal(message);
    return readAppendUid(run(command).tagged);
}

void Client::addFlags(const std::vector<std::uint32_t>& uids, const QByteArrayList& flags)
{
    Command command("UID STORE");
    command.arg(uidSetText(uids)).arg("+FLAGS.SILENT (" + flags.join(' ') + ")");
    run(command);
}

std::vector<Response> Client::idle(int maxWaitMs)
{
    if (!has("IDLE"))
        throw ImapError(
            ImapError::Kind::Unsupported, QStringLiteral("%1 does not offer IDLE.").arg(serverName()));
    const Command command("IDLE");
    const auto pending = submit(command, [](Pending& p) { p.await = Pending::Await::Idle; });
    // Either the continuation that starts IDLE or an early tagged answer ends this wait.
    if (!waitUntil([&] { return pending->continued || pending->done; }, m_settings.timeoutSeconds * 1000)) {
        abortConnection();
        throw ImapError(ImapError::Kind::Timeout, QStringLiteral("%1 did not start IDLE.").arg(serverName()));
    }
    QDeadlineTimer deadline(maxWaitMs);
    {
        QMutexLocker lock(&m_shared->mutex);
        // The wait ends at the first untagged response, when the command ends, or after maxWaitMs.
        while (!pending->done && pending->untagged.empty() && !deadline.hasExpired())
            m_shared->changed.wait(&m_shared->mutex, deadline);
    }
    // DONE is sent even when nothing came; the tagged answer then finishes the command, and every
    // untagged response gathered meanwhile is returned.
    post([](detail::Connection& c) { c.endIdle(); });
    return checked(wait(pending), command).untagged;
}

bool isLoopbackHost(const QString& host)
{
    QHostAddress address;
    // A literal IP address counts when it is a loopback address; any other name only when it is
    // "localhost", without resolving it.
    if (address.setAddress(host))
        return address.isLoopback();
    return host.compare(QStringLiteral("localhost"), Qt::CaseInsensitive) == 0;
}

QByteArray internalDateText(const QDateTime& time)
{
    static const char* const months[]
        = { "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec" };
    const QDate date = time.date();
    const int offset = time.offsetFromUtc();
    const int minutes = std::abs(offset) / 60;
    // Gives dd-Mon-yyyy hh:mm:ss followed by the UTC offset as a sign and four digits; an offset
    // of -16200 s gives 270 minutes, so "-0430".
    return QStringLiteral("%1-%2-%3 %4 %5%6%7")
        .arg(date.day(), 2, 10, QLatin1Char('0'))
        .arg(QLatin1String(months[date.month() - 1]))
        .arg(date.year(), 4, 10, QLatin1Char('0'))
        .arg(time.time().toString(QStringLiteral("hh:mm:ss")))
        .arg(offset < 0 ? QLatin1Char('-') : QLatin1Char('+'))
        .arg(minutes / 60, 2, 10, QLatin1Char('0'))
        .arg(minutes % 60, 2, 10, QLatin1Char('0'))
        .toLatin1();
}

} // namespace kx::imap
