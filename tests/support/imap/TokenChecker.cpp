#include "support/imap/TokenChecker.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QUrlQuery>

namespace kx::test {

class TokenCheckerWorker : public QObject
{
public:
    explicit TokenCheckerWorker(QByteArray token)
        : m_token(std::move(token))
    {
    }

    quint16 listen()
    {
        auto* server = new QTcpServer(this);
        connect(server, &QTcpServer::newConnection, this, [this, server] {
            while (QTcpSocket* socket = server->nextPendingConnection()) {
                socket->setParent(this);
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { answer(socket); });
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
        return server->listen(QHostAddress::LocalHost, 0) ? server->serverPort() : 0;
    }

private:
    // One HTTP request ("POST ... token=..."), answered once its body is complete.
    void answer(QTcpSocket* socket)
    {
        // Requests are buffered per socket, because one request may arrive over several reads.
        QByteArray& request = m_requests[socket];
        request += socket->readAll();
        const qsizetype headerEnd = request.indexOf("\r\n\r\n");
        if (headerEnd < 0)
            return;
        // 15 is the length of "content-length:". Without that header the body counts as empty, and
        // the request is answered as soon as the headers end.
        qsizetype length = 0;
        for (const QByteArray& line : request.left(headerEnd).split('\n'))
            if (line.toLower().startsWith("content-length:"))
                length = line.mid(15).trimmed().toLongLong();
        const QByteArray body = request.mid(headerEnd + 4);
        if (body.size() < length)
            return;
        const QUrlQuery form(QString::fromUtf8(body));
        QByteArray token = form.queryItemValue(QStringLiteral("token"), QUrl::FullyDecoded).toUtf8();
        // A token in the form wins; otherwise the text after "Authorization: Bearer " (22
        // characters) up to the end of that line is used.
        const qsizetype bearer = request.indexOf("Authorization: Bearer ");
        if (token.isEmpty() && bearer >= 0)
            token = request.mid(bearer + 22, request.indexOf("\r\n", bearer) - bearer - 22);
        // Every request gets status 200; only the JSON's active field tells Dovecot whether the
        // token is accepted.
        const QByteArray json
            = token == m_token ? R"({"active":true,"username":"kx"})" : R"({"active":false})";
        socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: "
            + QByteArray::number(json.size()) + "\r\nConnection: close\r\n\r\n" + json);
        socket->disconnectFromHost();
        m_requests.remove(socket);
    }

    QByteArray m_token;
    QHash<QTcpSocket*, QByteArray> m_requests;
};

TokenChecker::TokenChecker(QByteArray token)
    : m_thread(std::make_unique<QThread>())
{
    m_worker = new TokenCheckerWorker(std::move(token));
    m_worker->moveToThread(m_thread.get());
    m_thread->start();
    // Blocks until listen() has run on the worker thread, so m_port is set once the constructor
    // returns.
    QMetaObject::invokeMethod(
        m_worker, [this] { m_port = m_worker->listen(); }, Qt::BlockingQueuedConnection);
}

TokenChecker::~TokenChecker()
{
    QMetaObject::invokeMethod(
        m_worker, [worker = m_worker] { delete worker; }, Qt::BlockingQueuedConnection);
    m_thread->quit();
    m_thread->wait();
}

DovecotServer::Options TokenChecker::dovecotOptions() const
{
    DovecotServer::Options options;
    options.files.insert(QStringLiteral("oauth2.conf.ext"),
        "introspection_mode = post\n"
        "introspection_url = http://127.0.0.1:"
            + QByteArray::number(m_port)
            + "/introspect\n"
              "username_attribute = username\n"
              "active_attribute = active\n"
              "active_value = true\n");
    // Adds the token mechanisms next to plain and login, and points the passdb at the oauth2 file
    // under @ROOT@, which start() replaces with the server's folder.
    options.extraConfig = QStringLiteral("auth_mechanisms = plain login xoauth2 oauthbearer\n"
                                         "passdb {\n  driver = oauth2\n  mechanisms = xoauth2 oauthbearer\n"
                                         "  args = @ROOT@/oauth2.conf.ext\n}\n");
    return options;
}

} // namespace kx::test
