#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

// The IMAP client's reading of what a server sends: responses cut from a byte stream as it
// arrives, each a tree of values.
namespace kx::imap {

// One value of a response: an atom (numbers are atoms of digits), a string (quoted or literal),
// NIL or a parenthesised list.
struct Value
{
    enum class Kind : std::uint8_t { Atom, String, Nil, List };

    Kind kind = Kind::Nil;
    // The atom's text or the string's bytes (escapes of a quoted string removed).
    QByteArray text;
    std::vector<Value> items;

    [[nodiscard]] bool isAtom() const { return kind == Kind::Atom; }
    [[nodiscard]] bool isString() const { return kind == Kind::String; }
    [[nodiscard]] bool isNil() const { return kind == Kind::Nil; }
    [[nodiscard]] bool isList() const { return kind == Kind::List; }
    // An atom or a string: what IMAP calls an astring.
    [[nodiscard]] bool isText() const { return kind == Kind::Atom || kind == Kind::String; }
    // The atom compared without regard to ASCII case.
    [[nodiscard]] bool isAtom(QByteArrayView word) const;
    // The value of an atom of decimal digits that fits; nullopt for anything else.
    [[nodiscard]] std::optional<std::uint64_t> number() const;
    [[nodiscard]] std::optional<std::uint32_t> number32() const;
};

// One complete response of the server.
struct Response
{
    enum class Kind : std::uint8_t { Untagged, Tagged, Continuation };

    Kind kind = Kind::Untagged;
    QByteArray tag;
    // OK, NO, BAD, BYE or PREAUTH (upper case) for a status response; empty for data.
    QByteArray status;
    // The response code in brackets of a status response: its name in upper case and its
    // arguments ("[COPYUID 7 1:3 10:12]").
    QByteArray code;
    std::vector<Value> codeArgs;
    // The human-readable text of a status or continuation response.
    QByteArray text;
    // Data: the message number that leads "* 12 FETCH", the name in upper case ("FETCH",
    // "LIST", "CAPABILITY") and the values after it.
    std::optional<std::uint32_t> number;
    QByteArray name;
    std::vector<Value> items;
    // Why the response could not be read to its end; what was read before stays above, and the
    // stream goes on with the next response.
    QString error;

    [[nodiscard]] bool isStatus() const { return !status.isEmpty(); }
    [[nodiscard]] bool malformed() const { return !error.isEmpty(); }
};

// Bounds against a server that sends too much; a response past any of them is reported as
// malformed and skipped to its end.
struct ParserLimits
{
    int maxDepth = 64;
    qsizetype maxLineBytes = 16 * 1024 * 1024;
    qsizetype maxLiteralBytes = 256 * 1024 * 1024;
    qsizetype maxResponseBytes = 512 * 1024 * 1024;
    qsizetype maxValues = 8 * 1024 * 1024;
};

// Cuts responses from the bytes of a connection as they arrive. Lines are read into values as
// soon as they are complete and literals go straight into their value, so no response is ever
// held as a whole in one buffer.
class ResponseParser
{
public:
    explicit ResponseParser(ParserLimits limits = {});

    void feed(QByteArrayView bytes);
    [[nodiscard]] bool hasResponse() const { return !m_ready.empty(); }
    // The oldest complete response; only when hasResponse().
    Response take();
    // Bytes received that belong to no complete response yet.
    [[nodiscard]] bool midResponse() const;

private:
    enum class Phase : std::uint8_t { Start, Data, Skip };
    enum class Stop : std::uint8_t { LineEnd, Literal, Failed };

    void readLine(const char* begin, const char* end);
    void readHead(const char*& p, const char* end);
    void readValues(const char*& p, const char* end);
    Stop readTokens(const char*& p, const char* end, bool inCode);
    bool readStatusTail(const char*& p, const char* end);
    bool pushValue(Value&& value);
    void fail(const QString& why);
    void finish();
    void expectLiteral(qsizetype size);
    // The literal announced at the end of a line ("{12}", "~{12}"), or -1.
    static qsizetype literalAtEnd(const char* begin, const char* end);

    ParserLimits m_limits;
    std::deque<Response> m_ready;
    Response m_current;
    std::vector<std::vector<Value>> m_open;
    Phase m_phase = Phase::Start;
    QByteArray m_line;
    const char* m_lineStart = nullptr;
    bool m_lineTooLong = false;
    Value m_literal;
    qsizetype m_literalLeft = -1;
    bool m_literalDiscarded = false;
    qsizetype m_responseBytes = 0;
    qsizetype m_values = 0;
};

} // namespace kx::imap
