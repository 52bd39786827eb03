/*
 * Turns the bytes of a server connection into a queue of parsed IMAP responses, using one state
 * machine that can be fed pieces of any size. feed splits the stream into lines and announced
 * literals, and readLine reads each complete line. For a new response, readHead either finishes it
 * at once (continuations and status responses) or moves to the Data phase, where readTokens builds
 * the value tree on the stack of open lists m_open. A literal announced at a line's end pauses the
 * line; its bytes go into m_literal, and the next line carries on with the same response. Any
 * fault goes through fail, which records the first reason and switches to Skip, where lines and
 * literals are only consumed to find the response's end; finish then queues the response,
 * malformed or not, and resets every per-response counter.
 */
#include "mailstore/imap/ResponseParser.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <utility>

namespace kx::imap {

namespace {

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Where an atom stops: space, parentheses, a quote, a control character.
bool endsAtom(char c)
{
    // Compared as unsigned so that bytes of 0x80 and above, which a plain char may hold as
    // negative, are not taken for control characters.
    const auto u = static_cast<unsigned char>(c);
    return c == ' ' || c == '(' || c == ')' || c == '"' || u < 0x20 || u == 0x7f;
}

// Parses a run of decimal digits as an unsigned 64-bit value; nullopt when the run is empty, holds
// a non-digit, is longer than 20 characters (the length of UINT64_MAX) or overflows, so
// "18446744073709551616" is rejected by the check below.
std::optional<std::uint64_t> digits(const char* p, const char* end)
{
    if (p == end || end - p > 20)
        return std::nullopt;
    std::uint64_t value = 0;
    for (; p != end; ++p) {
        if (!isDigit(*p))
            return std::nullopt;
        const auto digit = static_cast<std::uint64_t>(*p - '0');
        // Checked before multiplying: value * 10 + digit stays within UINT64_MAX exactly when
        // value <= (UINT64_MAX - digit) / 10.
        if (value > (UINT64_MAX - digit) / 10)
            return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

bool isStatusWord(const QByteArray& upper)
{
    return upper == "OK" || upper == "NO" || upper == "BAD" || upper == "BYE" || upper == "PREAUTH";
}

// The bytes up to the next space or the end of the line.
QByteArray word(const char*& p, const char* end)
{
    const char* start = p;
    while (p != end && *p != ' ')
        ++p;
    return QByteArray(start, p - start);
}

} // namespace

bool Value::isAtom(QByteArrayView word) const
{
    return kind == Kind::Atom && text.compare(word, Qt::CaseInsensitive) == 0;
}

std::optional<std::uint64_t> Value::number() const
{
    // Only atoms count, so a quoted "12" is not a number.
    if (kind != Kind::Atom)
        return std::nullopt;
    return digits(text.constData(), text.constData() + text.size());
}

std::optional<std::uint32_t> Value::number32() const
{
    const auto value = number();
    // A value that fits 64 bits but not 32, such as 4294967296, gives nullopt rather than being
    // truncated.
    if (!value || *value > UINT32_MAX)
        return std::nullopt;
    return static_cast<std::uint32_t>(*value);
}

ResponseParser::ResponseParser(ParserLimits limits)
    : m_limits(limits)
{
}

Response ResponseParser::take()
{
    Response response = std::move(m_ready.front());
    m_ready.pop_front();
    return response;
}

bool ResponseParser::midResponse() const
{
    // True while a response has begun, a partial line is buffered, or literal bytes are still
    // awaited (m_literalLeft is -1 only outside a literal).
    return m_phase != Phase::Start || !m_line.isEmpty() || m_literalLeft >= 0;
}

void ResponseParser::feed(QByteArrayView bytes)
{
    const char* p = bytes.data();
    const char* const end = p + bytes.size();
    while (p != end) {
        // Inside a literal, bytes are counted off without looking for line breaks, since a literal
        // may hold any byte.
        if (m_literalLeft >= 0) {
            const auto now = std::min<qsizetype>(m_literalLeft, end - p);
            if (!m_literalDiscarded)
                m_literal.text.append(p, now);
            p += now;
            m_literalLeft -= now;
            if (m_literalLeft == 0) {
                m_literalLeft = -1;
                // Only a literal of a readable response becomes a value; m_literal is reset either
                // way so a discarded one keeps nothing.
                if (!m_literalDiscarded && m_phase == Phase::Data)
                    pushValue(std::exchange(m_literal, Value {}));
                m_literal = Value {};
            }
            continue;
        }
        const auto* newline = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(end - p)));
        // No line break yet: the partial line waits in m_line for the next feed.
        if (!newline) {
            m_line.append(p, end - p);
            if (m_line.size() > m_limits.maxLineBytes) {
                // Only the line's end still matters: it may announce a literal to skip.
                if (!m_lineTooLong)
                    fail(QStringLiteral("a line longer than %1 bytes").arg(m_limits.maxLineBytes));
                // Set so the error is reported once per line however many pieces it arrives in;
                // cleared below once the line ends.
                m_lineTooLong = true;
                m_line = m_line.right(32);
            }
            return;
        }
        const char* lineEnd = newline + 1;
        // With nothing buffered the line is read in place from the caller's bytes without copying;
        // otherwise the buffered start and this end are joined first.
        if (m_line.isEmpty()) {
            readLine(p, lineEnd);
        } else {
            m_line.append(p, lineEnd - p);
            const QByteArray line = std::exchange(m_line, QByteArray());
            readLine(line.constData(), line.constData() + line.size());
        }
        m_lineTooLong = false;
        p = lineEnd;
    }
}

void ResponseParser::readLine(const char* begin, const char* end)
{
    // Without its line break (a bare LF is taken as CRLF).
    --end;
    if (end != begin && end[-1] == '\r')
        --end;
    // The response's byte count covers its lines without line breaks plus the sizes of its
    // literals, which expectLiteral adds.
    m_responseBytes += end - begin;
    if (m_phase == Phase::Data && m_responseBytes > m_limits.maxResponseBytes)
        fail(QStringLiteral("a response longer than %1 bytes").arg(m_limits.maxResponseBytes));
    const bool tooLong = end - begin > m_limits.maxLineBytes;
    // Kept so readValues can look for a literal at the end of the whole line after a fault midway
    // through it.
    m_lineStart = begin;
    const char* p = begin;
    if (m_phase == Phase::Start) {
        if (p == end)
            return; // a blank line between responses says nothing
        readHead(p, end);
        // Still Start means readHead finished a continuation or status response from this one
        // line.
        if (m_phase == Phase::Start)
            return;
    }
    if (tooLong && m_phase == Phase::Data)
        fail(QStringLiteral("a line longer than %1 bytes").arg(m_limits.maxLineBytes));
    if (m_phase == Phase::Data) {
        readValues(p, end);
        return;
    }
    // In Skip, a line that announces a literal keeps the response open while the literal is
    // discarded; the first line that does not ends it, and finish queues it with its error.
    const qsizetype literal = literalAtEnd(p, end);
    if (literal >= 0)
        expectLiteral(literal);
    else
        finish();
}

// Reads the start of a new response; e.g. "* 12 FETCH (FLAGS ())" gives Untagged, number 12, name
// FETCH, and leaves p at the space before the list.
void ResponseParser::readHead(const char*& p, const char* end)
{
    // m_responseBytes holds only this line here, reset by the previous finish, so this catches a
    // first line longer than the response limit.
    if (m_responseBytes > m_limits.maxResponseBytes) {
        fail(QStringLiteral("a response longer than %1 bytes").arg(m_limits.maxResponseBytes));
        return;
    }
    // A continuation has no tag: its text after "+ " is taken whole and the response ends at once.
    if (*p == '+') {
        m_current.kind = Response::Kind::Continuation;
        ++p;
        if (p != end && *p == ' ')
            ++p;
        m_current.text = QByteArray(p, end - p);
        finish();
        return;
    }
    if (*p == '*') {
        m_current.kind = Response::Kind::Untagged;
        ++p;
    } else {
        m_current.kind = Response::Kind::Tagged;
        m_current.tag = word(p, end);
    }
    if (p == end || *p != ' ') {
        fail(QStringLiteral("a response that ends after its tag"));
        return;
    }
    ++p;
    QByteArray first = word(p, end);
    // Only untagged responses can lead with a message number; "* 4294967296 EXISTS" fails here
    // because the number exceeds 32 bits.
    if (m_current.kind == Response::Kind::Untagged && !first.isEmpty() && isDigit(first.front())) {
        Value number { Value::Kind::Atom, first, {} };
        m_current.number = number.number32();
        if (!m_current.number) {
            fail(QStringLiteral("a message number that is not a number: %1").arg(QString::fromLatin1(first)));
            return;
        }
        if (p == end) {
            fail(QStringLiteral("a message number without its data"));
            return;
        }
        ++p;
        first = word(p, end);
    }
    first = first.toUpper();
    if (isStatusWord(first)) {
        m_current.status = first;
        readStatusTail(p, end);
        finish();
        return;
    }
    if (m_current.kind == Response::Kind::Tagged) {
        fail(QStringLiteral("a tagged response that is neither OK, NO nor BAD"));
        return;
    }
    if (first.isEmpty()) {
        fail(QStringLiteral("a response without a name"));
        return;
    }
    m_current.name = first;
    m_phase = Phase::Data;
    // Data values go into a single top-level list that finish turns into the response's items.
    m_open.assign(1, {});
}

// Reads what follows a status word: an optional "[CODE args]", then the text; "[COPYUID 7 1:3
// 10:12] Done" gives code COPYUID, three atom arguments and text "Done". Faults go into
// m_current.error directly rather than through fail, so the phase stays and the caller still
// finishes the response.
bool ResponseParser::readStatusTail(const char*& p, const char* end)
{
    if (p != end && *p == ' ')
        ++p;
    if (p != end && *p == '[') {
        ++p;
        const char* start = p;
        while (p != end && *p != ' ' && *p != ']')
            ++p;
        m_current.code = QByteArray(start, p - start).toUpper();
        if (p != end && *p == ' ') {
            ++p;
            m_open.assign(1, {});
            const char* before = p;
            // The arguments are read as values up to the bracket that closes them.
            int depth = 0;
            bool closed = false;
            // Quoted strings are stepped over whole, escapes included, so a bracket inside one
            // does not count; a ']' closes the code only outside every parenthesis.
            while (p != end && !closed) {
                const char c = *p;
                if (c == '"') {
                    ++p;
                    while (p != end && *p != '"')
                        p += (*p == '\\' && p + 1 != end) ? 2 : 1;
                    if (p != end)
                        ++p;
                } else {
                    if (c == '(')
                        ++depth;
                    else if (c == ')')
                        --depth;
                    else if (c == ']' && depth <= 0)
                        closed = true;
                    ++p;
                }
            }
            // Without a closing bracket the arguments are dropped and the rest of the line becomes
            // the text.
            if (!closed) {
                m_current.error = QStringLiteral("a response code without its closing bracket");
                m_open.clear();
                m_current.text = QByteArray(before, end - before);
                p = end;
                return false;
            }
            const char* argsEnd = p - 1;
            const char* q = before;
            // Code mode keeps faults from switching to Skip; a literal or an unbalanced
            // parenthesis gives Failed, and whatever was read before it stays as the arguments.
            const bool ok = readTokens(q, argsEnd, true) == Stop::LineEnd;
            m_current.codeArgs = std::move(m_open.front());
            m_open.clear();
            if (!ok)
                m_current.error = QStringLiteral("a response code that cannot be read");
        } else if (p != end && *p == ']') {
            ++p;
        } else {
            m_current.error = QStringLiteral("a response code without its closing bracket");
        }
        if (p != end && *p == ' ')
            ++p;
    }
    m_current.text = QByteArray(p, end - p);
    p = end;
    return m_current.error.isEmpty();
}

void ResponseParser::readValues(const char*& p, const char* end)
{
    switch (readTokens(p, end, false)) {
    case Stop::Literal:
        return; // the line goes on after the literal
    case Stop::Failed: {
        // A pending literal means expectLiteral rejected it as too large and will discard its
        // bytes; the response ends on a later line.
        if (m_literalLeft >= 0)
            return; // a literal too large, skipped
        // Otherwise the fault came earlier in the line, but the line's last bytes may still
        // announce a literal that must be consumed before the next response.
        const qsizetype literal = literalAtEnd(m_lineStart, end);
        if (literal >= 0)
            expectLiteral(literal);
        else
            finish();
        return;
    }
    case Stop::LineEnd:
        // A line end inside an open list is a fault, yet the response is still queued, with its
        // lists closed by finish.
        if (m_open.size() > 1)
            fail(QStringLiteral("a list that is not closed"));
        finish();
        return;
    }
}

// Reads values into the open lists up to the end of the line or up to a literal announced at
// its end. On a fault the phase is then Skip (in a response code the fault is only returned).
ResponseParser::Stop ResponseParser::readTokens(const char*& p, const char* end, bool inCode)
{
    const auto failHere = [&](const QString& why) {
        if (!inCode)
            fail(why);
        return Stop::Failed;
    };
    while (true) {
        while (p != end && *p == ' ')
            ++p;
        if (p == end)
            return inCode && m_open.size() != 1 ? Stop::Failed : Stop::LineEnd;
        const char c = *p;
        if (c == '(') {
            // m_open counts the top-level list too, so with maxDepth 64 at most 64 lists can be
            // open inside it.
            if (static_cast<int>(m_open.size()) > m_limits.maxDepth)
                return failHere(QStringLiteral("lists nested deeper than %1").arg(m_limits.maxDepth));
            m_open.emplace_back();
            ++p;
        } else if (c == ')') {
            if (m_open.size() <= 1)
                return failHere(QStringLiteral("a list closed that was never opened"));
            Value list { Value::Kind::List, {}, std::move(m_open.back()) };
            m_open.pop_back();
            ++p;
            if (!pushValue(std::move(list)))
                return Stop::Failed;
        } else if (c == '"') {
            ++p;
            QByteArray text(""); // the empty string, unlike NIL, is not null
            while (true) {
                const char* start = p;
                // Runs between escapes are copied in one step; a backslash takes the next byte as
                // it is, so the quoted a\"b gives a"b.
                while (p != end && *p != '"' && *p != '\\')
                    ++p;
                text.append(start, p - start);
                if (p == end)
                    return failHere(QStringLiteral("a quoted string without its closing quote"));
                if (*p == '"') {
                    ++p;
                    break;
                }
                ++p;
                if (p == end)
                    return failHere(QStringLiteral("a quoted string without its closing quote"));
                text.append(*p);
                ++p;
            }
            if (!pushValue(Value { Value::Kind::String, std::move(text), {} }))
                return Stop::Failed;
        } else if (c == '{' || (c == '~' && p + 1 != end && p[1] == '{')) {
            if (inCode)
                return failHere(QStringLiteral("a literal inside a response code"));
            // The literal must close the line: the rest of it has to end in "{N}", and its bytes
            // follow the line break.
            const qsizetype literal = literalAtEnd(p, end);
            if (literal < 0)
                return failHere(QStringLiteral("a literal announced before the end of its line"));
            p = end;
            expectLiteral(literal);
            // A literal rejected by expectLiteral leaves the phase at Skip, and readValues then
            // finds m_literalLeft set.
            return m_phase == Phase::Data ? Stop::Literal : Stop::Failed;
        } else {
            const char* start = p;
            // Other bytes form an atom up to a delimiter; inside a response code a ']' ends it as
            // well.
            while (p != end && !endsAtom(*p)) {
                if (*p == ']' && inCode)
                    break;
                if (*p == '[') {
                    // A section ("BODY[HEADER.FIELDS (FROM TO)]<0>") belongs to its atom.
                    const auto* close
                        = static_cast<const char*>(std::memchr(p, ']', static_cast<size_t>(end - p)));
                    if (!close)
                        return failHere(QStringLiteral("a section without its closing bracket"));
                    p = close + 1;
                    // An optional partial range such as "<0.100>" after the section belongs to the
                    // atom too.
                    if (p != end && *p == '<') {
                        while (p != end && *p != '>')
                            ++p;
                        if (p == end)
                            return failHere(QStringLiteral("a partial range without its closing bracket"));
                        ++p;
                    }
                    continue;
                }
                ++p;
            }
            // Nothing consumed means the byte can start no value; only a control character gets
            // here.
            if (p == start)
                return failHere(QStringLiteral("an unexpected character (%1)")
                                    .arg(static_cast<int>(static_cast<unsigned char>(c))));
            QByteArray text(start, p - start);
            // NIL in any case becomes the Nil value with a null text, unlike the empty string
            // above.
            const bool nil = text.compare("NIL", Qt::CaseInsensitive) == 0;
            if (!pushValue(Value {
                    nil ? Value::Kind::Nil : Value::Kind::Atom, nil ? QByteArray() : std::move(text), {} }))
                return Stop::Failed;
        }
    }
}

bool ResponseParser::pushValue(Value&& value)
{
    // Counts every value of the response, nested ones and literals included; finish resets the
    // count.
    if (++m_values > m_limits.maxValues) {
        fail(QStringLiteral("more than %1 values in one response").arg(m_limits.maxValues));
        return false;
    }
    m_open.back().push_back(std::move(value));
    return true;
}

void ResponseParser::fail(const QString& why)
{
    // Only the first reason is kept, so a later fault in the same response does not hide the
    // cause.
    if (m_current.error.isEmpty())
        m_current.error = why;
    m_phase = Phase::Skip;
}

void ResponseParser::expectLiteral(qsizetype size)
{
    // Limits apply only while the response is readable; in Skip every literal is discarded
    // whatever its size.
    if (m_phase == Phase::Data && size > m_limits.maxLiteralBytes)
        fail(QStringLiteral("a literal of %1 bytes, more than %2").arg(size).arg(m_limits.maxLiteralBytes));
    if (m_phase == Phase::Data && m_responseBytes + size > m_limits.maxResponseBytes)
        fail(QStringLiteral("a response longer than %1 bytes").arg(m_limits.maxResponseBytes));
    m_responseBytes += size;
    m_literalDiscarded = m_phase != Phase::Data;
    m_literal = Value { Value::Kind::String, QByteArray(""), {} };
    // The reservation is capped at 1 MiB so that an announced size alone does not allocate memory
    // for bytes that may never arrive.
    if (!m_literalDiscarded)
        m_literal.text.reserve(std::min<qsizetype>(size, 1024 * 1024));
    // An empty literal has no bytes to wait for, so it is pushed at once and m_literalLeft stays
    // -1.
    if (size == 0) {
        if (!m_literalDiscarded)
            pushValue(std::exchange(m_literal, Value {}));
        return;
    }
    m_literalLeft = size;
}

// Reads "{N}" at the very end of the range, with an optional + or - before the closing brace; "* 1
// FETCH (BODY[] {12}" and "{12+}" give 12, while "{}" or "12}" give -1.
qsizetype ResponseParser::literalAtEnd(const char* begin, const char* end)
{
    if (end - begin < 3 || end[-1] != '}')
        return -1;
    const char* close = end - 1;
    const char* q = close;
    if (q != begin && (q[-1] == '+' || q[-1] == '-'))
        --q; // the client's non-synchronising form, tolerated from a server
    const char* digitsEnd = q;
    while (q != begin && isDigit(q[-1]))
        --q;
    if (q == digitsEnd || q == begin || q[-1] != '{')
        return -1;
    const auto value = digits(q, digitsEnd);
    // A count that does not parse or exceeds half of qsizetype's maximum becomes that half: larger
    // than any limit, so the response fails and the bytes are skipped, with room left to add it to
    // m_responseBytes.
    if (!value || *value > static_cast<std::uint64_t>(std::numeric_limits<qsizetype>::max() / 2))
        return std::numeric_limits<qsizetype>::max() / 2;
    return static_cast<qsizetype>(*value);
}

void ResponseParser::finish()
{
    // Lists still open after a fault are closed into their parents, so what was read stays in
    // items.
    if (!m_open.empty()) {
        while (m_open.size() > 1) {
            Value list { Value::Kind::List, {}, std::move(m_open.back()) };
            m_open.pop_back();
            m_open.back().push_back(std::move(list));
        }
        m_current.items = std::move(m_open.front());
    }
    m_ready.push_back(std::exchange(m_current, Response {}));
    m_open.clear();
    // Every per-response count is reset so the next response starts at Start with fresh limits.
    m_phase = Phase::Start;
    m_responseBytes = 0;
    m_values = 0;
}

} // namespace kx::imap
