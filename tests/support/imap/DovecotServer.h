#pragma once

#include "mailstore/imap/ImapClient.h"

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <memory>

namespace kx::test {

// A Dovecot of the test's own on 127.0.0.1: its configuration, mail and logs in a temporary
// folder, started in the foreground as the test's child (as an unprivileged user when the test
// runs as root, for Dovecot refuses to serve as root) and stopped by its process id. One user,
// "kx", whose mail is a Maildir with INBOX, Sent (\Sent), Trash and Drafts.
class DovecotServer
{
public:
    struct Options
    {
        // Also serve TLS (implicit on tlsPort(), STARTTLS on port()) with a self-signed
        // certificate for "localhost" and 127.0.0.1.
        bool tls = false;
        // Lines added to the configuration.
        QString extraConfig;
    };

    DovecotServer() = default;
    ~DovecotServer();
    DovecotServer(const DovecotServer&) = delete;
    DovecotServer& operator=(const DovecotServer&) = delete;

    // Starts and waits for the port; false with reason() when Dovecot cannot run here.
    bool start(const Options& options);
    bool start() { return start(Options {}); }
    void stop();
    [[nodiscard]] QString reason() const { return m_reason; }

    [[nodiscard]] quint16 port() const { return m_port; }
    [[nodiscard]] quint16 tlsPort() const { return m_tlsPort; }
    [[nodiscard]] QString user() const { return QStringLiteral("kx"); }
    [[nodiscard]] static QByteArray password() { return "k3str1x-Pa55"; }
    [[nodiscard]] QString root() const { return m_dir ? m_dir->path() : QString(); }
    [[nodiscard]] QString logText() const;
    // The SHA-256 fingerprint of the served certificate (hex), with tls.
    [[nodiscard]] QByteArray certificateSha256() const { return m_certificateSha256; }

    // Settings for a plain connection to the server as "kx".
    [[nodiscard]] imap::AccountSettings settings() const;
    [[nodiscard]] imap::Credentials credentials() const { return { password(), false }; }

private:
    bool makeCertificate();

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<QProcess> m_process;
    quint16 m_port = 0;
    quint16 m_tlsPort = 0;
    QByteArray m_certificateSha256;
    QString m_reason;
};

// A real message with the given Message-ID and subject, as a mail client would write it.
[[nodiscard]] QByteArray imapTestMessage(
    const QByteArray& messageId, const QString& subject, const QByteArray& body = "Hello.\r\n");

// Delivers messages into mailbox of the server (creating it unless it is INBOX) by APPEND.
void deliver(const DovecotServer& server, const QString& mailbox, const std::vector<QByteArray>& messages);

} // namespace kx::test
