/*
 * Runs a private Dovecot for tests. start() checks for the binary and reads the configuration
 * template, then makes a temporary root with run, state, log and home folders, plus a self-signed
 * certificate when tls is set. It fills in the template's placeholders, writes the configuration
 * and a one-line passwd file, and launches Dovecot in the foreground in a session of its own. It
 * then waits until the chosen ports accept connections, and tries up to three times with fresh
 * ports and a fresh folder. stop() signals the whole process group, logText() gathers the logs for
 * failure reasons, and settings(), imapTestMessage() and deliver() let tests reach and fill the
 * server over plain IMAP.
 */
#include "support/imap/DovecotServer.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QSslCertificate>
#include <QTcpServer>
#include <QTcpSocket>
#include <csignal>
#include <grp.h>
#include <pwd.h>
#include <unistd.h>

namespace kx::test {

namespace {

const QString DovecotBinary = QStringLiteral("/usr/sbin/dovecot");

quint16 freePort()
{
    // Gets an unused port by listening on port 0 and reading back the port the system gave. The
    // probe closes on return, so the port is only free at that moment, and start() retries with
    // new ports when Dovecot does not come up. Returns 0 when listening fails.
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0))
        return 0;
    return probe.serverPort();
}

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    // True only when the file opened and every byte was written; a short write counts as failure.
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

bool portAnswers(quint16 port)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    // Waits at most 200 ms; the socket closes on return, so this only tells whether something
    // listens on the port.
    return socket.waitForConnected(200);
}

// Hands the folder and everything in it to uid/gid.
bool chownTree(const QString& path, uid_t uid, gid_t gid)
{
    // The folder itself is changed first, then its entries, hidden ones included. A symbolic link
    // to a folder is not descended into and takes the plain chown branch instead. The walk stops
    // at the first failure.
    if (::chown(QFile::encodeName(path).constData(), uid, gid) != 0)
        return false;
    const QDir dir(path);
    for (const QFileInfo& entry : dir.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden)) {
        if (entry.isDir() && !entry.isSymLink()
                ? !chownTree(entry.filePath(), uid, gid)
                : ::chown(QFile::encodeName(entry.filePath()).constData(), uid, gid) != 0)
            return false;
    }
    return true;
}

} // namespace

DovecotServer::~DovecotServer()
{
    stop();
}

bool DovecotServer::makeCertificate()
{
    QProcess openssl;
    openssl.setWorkingDirectory(root());
    openssl.start(QStringLiteral("openssl"),
        { QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
            QStringLiteral("rsa:2048"), QStringLiteral("-nodes"), QStringLiteral("-keyout"),
            QStringLiteral("key.pem"), QStringLiteral("-out"), QStringLiteral("cert.pem"),
            QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-subj"),
            QStringLiteral("/CN=localhost"), QStringLiteral("-addext"),
            QStringLiteral("subjectAltName=DNS:localhost,IP:127.0.0.1") });
    // A one-minute limit: a timeout, a crash or a nonzero exit all end with openssl's error output
    // in the reason.
    if (!openssl.waitForFinished(60000) || openssl.exitStatus() != QProcess::NormalExit
        || openssl.exitCode() != 0) {
        m_reason = QStringLiteral("openssl could not make a certificate: %1")
                       .arg(QString::fromLocal8Bit(openssl.readAllStandardError()));
        return false;
    }
    const auto certificates = QSslCertificate::fromPath(root() + QStringLiteral("/cert.pem"));
    if (certificates.isEmpty()) {
        m_reason = QStringLiteral("the certificate openssl made cannot be read");
        return false;
    }
    // Kept as hex so tests can compare the fingerprint of the certificate Dovecot serves.
    m_certificateSha256 = certificates.front().digest(QCryptographicHash::Sha256).toHex();
    return true;
}

bool DovecotServer::start(const Options& options)
{
    // A second start() first tears down any Dovecot this object still runs.
    stop();
    if (!QFile::exists(DovecotBinary)) {
        m_reason = QStringLiteral("Dovecot is not installed (%1; Debian's dovecot-imapd)").arg(DovecotBinary);
        return false;
    }
    QFile templateFile(QStringLiteral(KESTRIX_DOVECOT_TEMPLATE));
    if (!templateFile.open(QIODevice::ReadOnly)) {
        m_reason
            = QStringLiteral("the configuration template %1 cannot be read").arg(templateFile.fileName());
        return false;
    }
    const QByteArray configTemplate = templateFile.readAll();
    // Replacing m_dir removes the previous temporary folder, since QTemporaryDir deletes its
    // folder when destroyed.
    m_dir = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/kestrix-dovecot-XXXXXX"));
    if (!m_dir->isValid()) {
        m_reason = QStringLiteral("no temporary folder");
        return false;
    }
    for (const char* sub : { "run", "state", "log", "home" })
        QDir(root()).mkpath(QString::fromLatin1(sub));
    if (options.tls && !makeCertificate())
        return false;

    // Dovecot will not serve as root: then it runs as nobody, and the folder is handed over.
    const bool asRoot = ::geteuid() == 0;
    uid_t uid = ::geteuid();
    gid_t gid = ::getegid();
    if (asRoot) {
        const passwd* nobody = ::getpwnam("nobody");
        if (!nobody) {
            m_reason = QStringLiteral("running as root, and there is no user nobody to run Dovecot as");
            return false;
        }
        uid = nobody->pw_uid;
        gid = nobody->pw_gid;
    }
    // The configuration names the user and group by name, so both ids must resolve: nobody's ids
    // as root, otherwise the test's own.
    const passwd* who = ::getpwuid(uid);
    const group* grp = ::getgrgid(gid);
    if (!who || !grp) {
        m_reason = QStringLiteral("the user or group that would run Dovecot has no name");
        return false;
    }

    // Up to three attempts, each with newly chosen ports, since a port freePort() found may be
    // taken before Dovecot binds it.
    for (int attempt = 0; attempt < 3; ++attempt) {
        m_port = freePort();
        m_tlsPort = options.tls ? freePort() : 0;
        QByteArray config = configTemplate;
        // Each placeholder is replaced wherever it occurs. With tls, @SSLFILES@ becomes ssl_cert
        // and ssl_key lines whose leading < makes Dovecot read the files' contents; without tls it
        // becomes nothing.
        config.replace("@ROOT@", QFile::encodeName(root()))
            .replace("@TLSPORT@", QByteArray::number(m_tlsPort))
            .replace("@PORT@", QByteArray::number(m_port))
            .replace("@USER@", who->pw_name)
            .replace("@GROUP@", grp->gr_name)
            .replace("@SSL@", options.tls ? "yes" : "no")
            .replace("@SSLFILES@",
                options.tls ? "ssl_cert = <" + QFile::encodeName(root()) + "/cert.pem\nssl_key = <"
                        + QFile::encodeName(root()) + "/key.pem"
                            : QByteArray());
        // extraConfig follows the whole template, so its lines come last in the file.
        config += options.extraConfig.toUtf8() + '\n';
        // The passwd file holds the single user with a password in the PLAIN scheme and the
        // remaining fields empty.
        if (!writeFile(root() + QStringLiteral("/dovecot.conf"), config)
            || !writeFile(root() + QStringLiteral("/passwd"), "kx:{PLAIN}" + password() + "::::::\n")) {
            m_reason = QStringLiteral("the configuration cannot be written");
            return false;
        }
        // As root, the configuration, passwd and certificate files are written root-owned, so the
        // tree is handed to nobody on every attempt, after the files are rewritten.
        if (asRoot && !chownTree(root(), uid, gid)) {
            m_reason = QStringLiteral("the temporary folder cannot be handed to nobody");
            return false;
        }
        m_process = std::make_unique<QProcess>();
        // A process group of its own, so that stop() reaches the master and all its children.
        m_process->setChildProcessModifier([] { ::setsid(); });
        // Output and errors both go to log/stdout, which logText() reads back.
        m_process->setProcessChannelMode(QProcess::MergedChannels);
        m_process->setStandardOutputFile(root() + QStringLiteral("/log/stdout"));
        // -F keeps Dovecot in the foreground, so the QProcess is the master itself and its exit is
        // seen.
        const QStringList dovecot { DovecotBinary, QStringLiteral("-F"), QStringLiteral("-c"),
            root() + QStringLiteral("/dovecot.conf") };
        // setpriv switches to the chosen uid and gid and clears supplementary groups before
        // running Dovecot, so the master never runs as root.
        if (asRoot)
            m_process->start(QStringLiteral("setpriv"),
                QStringList { QStringLiteral("--reuid=%1").arg(uid), QStringLiteral("--regid=%1").arg(gid),
                    QStringLiteral("--clear-groups") }
                    + dovecot);
        else
            m_process->start(dovecot.front(), dovecot.mid(1));
        if (!m_process->waitForStarted(5000)) {
            m_reason = QStringLiteral("Dovecot did not start: %1").arg(m_process->errorString());
            return false;
        }
        // Polls for up to 10 s. Each turn waits 50 ms for Dovecot to exit, and the loop ends early
        // if it did. Otherwise it succeeds once the plain port, and with tls also the TLS port,
        // accepts a connection.
        const QDeadlineTimer deadline(10000);
        while (!deadline.hasExpired() && !m_process->waitForFinished(50)) {
            if (portAnswers(m_port) && (!options.tls || portAnswers(m_tlsPort)))
                return true;
        }
        // The logs are read before m_dir is replaced, because replacing it deletes them. A fresh
        // folder and certificate are then prepared for the next attempt, and after the third
        // failure the reason from the last attempt remains.
        m_reason = QStringLiteral("Dovecot did not listen on 127.0.0.1:%1: %2").arg(m_port).arg(logText());
        stop();
        m_dir = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/kestrix-dovecot-XXXXXX"));
        for (const char* sub : { "run", "state", "log", "home" })
            QDir(root()).mkpath(QString::fromLatin1(sub));
        if (options.tls && !makeCertificate())
            return false;
    }
    return false;
}

void DovecotServer::stop()
{
    // Nothing is signalled when there is no process or it has already ended; m_process is reset
    // either way.
    if (m_process && m_process->state() != QProcess::NotRunning) {
        // SIGTERM to the master and its children at once; the master lingers for seconds after
        // its children are gone, and has nothing left to save by then.
        const auto group = static_cast<pid_t>(m_process->processId());
        ::kill(-group, SIGTERM);
        // 300 ms of grace after SIGTERM, then SIGKILL to the group and up to 5 s for it to take
        // effect.
        if (!m_process->waitForFinished(300)) {
            ::kill(-group, SIGKILL);
            m_process->waitForFinished(5000);
        }
    }
    m_process.reset();
}

QString DovecotServer::logText() const
{
    // Dovecot's own log followed by its console output. Files that cannot be opened are skipped,
    // so the result may be empty.
    QString text;
    for (const char* name : { "/log/dovecot.log", "/log/stdout" }) {
        QFile file(root() + QString::fromLatin1(name));
        if (file.open(QIODevice::ReadOnly))
            text += QString::fromUtf8(file.readAll());
    }
    return text;
}

imap::AccountSettings DovecotServer::settings() const
{
    imap::AccountSettings settings;
    settings.host = QStringLiteral("127.0.0.1");
    // Always port() with Security::None, even when the server was started with tls.
    settings.port = m_port;
    settings.security = imap::Security::None;
    settings.user = user();
    settings.timeoutSeconds = 20;
    return settings;
}

QByteArray imapTestMessage(const QByteArray& messageId, const QString& subject, const QByteArray& body)
{
    // Header lines end in CRLF and a blank line separates the body, as the message format
    // requires; the subject goes in as raw UTF-8 without header encoding.
    return "From: Ann <ann@example.com>\r\n"
           "To: Bob <bob@example.com>\r\n"
           "Subject: "
        + subject.toUtf8()
        + "\r\n"
          "Date: Mon, 7 Dec 2026 10:00:00 +0100\r\n"
          "Message-ID: "
        + messageId
        + "\r\n"
          "MIME-Version: 1.0\r\n"
          "Content-Type: text/plain; charset=utf-8\r\n"
          "\r\n"
        + body;
}

void deliver(const DovecotServer& server, const QString& mailbox, const std::vector<QByteArray>& messages)
{
    imap::Client client(server.settings());
    client.connectAndLogin(server.credentials());
    // INBOX always exists and its name is case-insensitive, so it is never created.
    if (mailbox.compare(QStringLiteral("INBOX"), Qt::CaseInsensitive) != 0) {
        bool exists = false;
        // LIST with an empty reference and the mailbox as pattern; only an entry whose name equals
        // mailbox exactly counts as existing.
        for (const auto& entry : client.list(u"", mailbox))
            exists = exists || entry.name == mailbox;
        if (!exists)
            client.create(mailbox);
    }
    // Messages are appended in the given order, one APPEND each, and what each append returns is
    // ignored.
    for (const QByteArray& message : messages)
        (void)client.append(mailbox, message);
    client.logout();
}

} // namespace kx::test
