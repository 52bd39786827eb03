#pragma once

#include "mailstore/imap/ResponseData.h"
#include "mailstore/imap/ResponseParser.h"

#include <QByteArray>
#include <QByteArrayList>
#include <QDateTime>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

class QThread;

namespace kx::imap {

// How the connection is protected: TLS from the first byte (port 993), STARTTLS on the plain
// port (143), or nothing at all (allowed to a loopback address only).
enum class Security { Tls, StartTls, None };

enum class LoginMechanism { Automatic, Login, Plain, XOAuth2, OAuthBearer };

// One account's connection settings. No secret lives here.
struct AccountSettings
{
    QString host;
    quint16 port = 993;
    Security security = Security::Tls;
    QString user;
    LoginMechanism mechanism = LoginMechanism::Automatic;
    // The SHA-256 fingerprint of the one certificate to accept for this account although it is
    // not trusted (hex digits; colons and spaces are ignored). Empty: trust as the system does.
    QByteArray pinnedSha256;
    // Extensions not to use although the server announces them ("MOVE", "UIDPLUS", "LITERAL+",
    // "IDLE", "CONDSTORE", "QRESYNC", "SPECIAL-USE", "SASL-IR").
    QByteArrayList disabledExtensions;
    // How long the server may stay silent before a command fails.
    int timeoutSeconds = 60;
    // Where the conversation is written with its secrets removed; empty for no log.
    QString protocolLogPath;
};

// The password, or the OAuth 2 access token when isToken. Kept only as long as the login.
struct Credentials
{
    QByteArray secret;
    bool isToken = false;
};

class ImapError : public std::runtime_error
{
public:
    enum class Kind {
        HostNotFound,
        ConnectionRefused,
        PlainTextRefused,
        CertificateNotTrusted,
        LoginRefused,
        ConnectionDropped,
        Timeout,
        CommandRefused,
        Unsupported,
        Protocol,
    };

    ImapError(Kind kind, const QString& text)
        : std::runtime_error(text.toStdString())
        , m_kind(kind)
        , m_text(text)
    {
    }
    [[nodiscard]] Kind kind() const { return m_kind; }
    [[nodiscard]] QString text() const { return m_text; }
    // When the connection went while the command was on its way, the server may have carried
    // it out: its outcome is unknown until checked.
    [[nodiscard]] bool outcomeUnknown() const
    {
        return m_kind == Kind::ConnectionDropped || m_kind == Kind::Timeout;
    }

private:
    Kind m_kind;
    QString m_text;
};

// A command without its tag: its name, then arguments. Strings go quoted when they can and as
// literals when they must.
class Command
{
public:
    explicit Command(QByteArrayView name);

    // An argument sent as it stands: a number, a UID set, a parenthesised list of items.
    Command& arg(QByteArrayView text);
    // A string argument (an astring or a search key's value).
    Command& string(QByteArrayView text);
    // A mailbox name, in modified UTF-7.
    Command& mailbox(QStringView name);
    // Bytes sent as a literal whatever they hold (a message to APPEND).
    Command& literal(QByteArray bytes);
    // The arguments are secret: the protocol log shows none of them.
    Command& secret();

    [[nodiscard]] const QByteArray& name() const { return m_name; }

    // One stretch of the command line, followed by a literal when hasLiteral.
    struct Segment
    {
        QByteArray text;
        QByteArray literal;
        bool hasLiteral = false;
    };
    [[nodiscard]] const std::vector<Segment>& segments() const { return m_segments; }
    [[nodiscard]] bool isSecret() const { return m_secret; }

private:
    void text(QByteArrayView text);

    QByteArray m_name;
    std::vector<Segment> m_segments;
    bool m_secret = false;
};

// What a command brought back: its tagged status response and the untagged responses that came
// while it ran.
struct CommandResult
{
    Response tagged;
    std::vector<Response> untagged;
};

// How a move was carried out.
struct MoveOutcome
{
    enum class Path { Move, CopyAndUidExpunge, CopyAndExpunge };
    Path path = Path::Move;
    // The copies' UIDs when the server told them.
    std::optional<CopyUid> copyUid;
    // Without UIDPLUS, when other messages of the folder were already marked deleted: the moved
    // messages are left marked deleted (and copied) rather than expunge the others with them.
    bool leftMarkedDeleted = false;
};

namespace detail {
class Connection;
struct Shared;
struct Pending;
} // namespace detail

// An IMAP connection for synchronous callers. The conversation runs on a thread of its own with
// its own event loop; each call sends its commands there (several in flight where they can be)
// and waits for their answers. Every failure is thrown as ImapError.
class Client
{
public:
    explicit Client(AccountSettings settings);
    ~Client();
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    // Connects, protects the connection as the settings say, logs in and reads the capabilities
    // again.
    void connectAndLogin(const Credentials& credentials);
    // Logs out and closes the connection.
    void logout();
    [[nodiscard]] bool connected() const;

    // The capabilities in use: the server's after login, less those the settings turn off.
    [[nodiscard]] const QByteArrayList& capabilities() const { return m_capabilities; }
    [[nodiscard]] bool has(QByteArrayView capability) const;

    // Any command, its tagged answer OK (else CommandRefused).
    CommandResult run(const Command& command);
    // Several commands sent together, answered in order.
    std::vector<CommandResult> runPipelined(const std::vector<Command>& commands);

    [[nodiscard]] std::vector<ListEntry> list(QStringView reference = u"", QStringView pattern = u"*");
    MailboxState select(QStringView mailbox, bool readOnly = false);
    void create(QStringView mailbox);
    // UID FETCH of items ("(UID FLAGS BODYSTRUCTURE)") for uids in batches of up to batchSize,
    // two batches in flight; each message is handed over in the order it arrives.
    void uidFetch(const std::vector<std::uint32_t>& uids, QByteArrayView items,
        const std::function<void(FetchedMessage&&)>& each, std::size_t batchSize = 1000);
    // UID SEARCH with the criteria as they stand ("DELETED", "UID 1:5").
    [[nodiscard]] std::vector<std::uint32_t> uidSearch(QByteArrayView criteria);
    // The UIDs of the selected mailbox whose Message-ID header holds messageId.
    [[nodiscard]] std::vector<std::uint32_t> searchMessageId(QByteArrayView messageId);
    // Moves the messages of the selected mailbox into target by the best path the server offers.
    MoveOutcome move(const std::vector<std::uint32_t>& uids, QStringView target);
    // Adds a message to mailbox; the new UID when the server tells it.
    std::optional<AppendUid> append(QStringView mailbox, const QByteArray& message,
        const QByteArrayList& flags = {}, const QDateTime& internalDate = {});
    // UID STORE uids +FLAGS.SILENT (flags).
    void addFlags(const std::vector<std::uint32_t>& uids, const QByteArrayList& flags);
    // Waits in IDLE until the server tells of a change or maxWaitMs passed; the untagged
    // responses it sent.
    std::vector<Response> idle(int maxWaitMs);

    // The bytes sent and received so far.
    [[nodiscard]] qint64 bytesSent() const;
    [[nodiscard]] qint64 bytesReceived() const;

private:
    std::shared_ptr<detail::Pending> submit(
        const Command& command, const std::function<void(detail::Pending&)>& setup = {});
    CommandResult wait(const std::shared_ptr<detail::Pending>& pending);
    // Waits (under the shared lock) until condition holds; false when the server stayed silent
    // for silenceMs first.
    bool waitUntil(const std::function<bool()>& condition, int silenceMs);
    std::vector<std::uint32_t> searchResult(const CommandResult& result);
    CommandResult checked(CommandResult result, const Command& command);
    void openConnection();
    void startTls();
    void authenticate(const Credentials& credentials);
    void readCapabilities(const CommandResult* after);
    void setCapabilities(QByteArrayList capabilities);
    void post(std::function<void(detail::Connection&)> work);
    void abortConnection();
    [[nodiscard]] QString serverName() const;

    AccountSettings m_settings;
    std::shared_ptr<detail::Shared> m_shared;
    std::unique_ptr<QThread> m_thread;
    detail::Connection* m_connection = nullptr;
    QByteArrayList m_capabilities;
    std::uint64_t m_nextTag = 0;
};

// Whether a plain connection to host is allowed: a loopback address or "localhost".
[[nodiscard]] bool isLoopbackHost(const QString& host);

// A date as APPEND and INTERNALDATE write it ("17-Jul-1996 02:44:25 -0700").
[[nodiscard]] QByteArray internalDateText(const QDateTime& time);

} // namespace kx::imap
