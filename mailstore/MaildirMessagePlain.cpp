// The direct reading of a message of one plain-text part: its Content-Type and transfer
// encoding read, and quoted-printable and base64 decoded, exactly as GMime would, without
// building GMime's object tree. Anything it is not sure of is left to GMime.
#include "mailstore/MaildirMessage.h"

#include <cstring>
#include <glib.h>

namespace kx::mail::detail {

namespace {

// The transfer encodings the plain reading decodes itself.
enum class PlainEncoding { Raw, QuotedPrintable, Base64 };

bool sameWord(const char* text, qsizetype length, const char* word)
{
    return qsizetype(std::strlen(word)) == length && g_ascii_strncasecmp(text, word, gsize(length)) == 0;
}

// A character of a parameter name or value the plain reading accepts: letters, digits and a few
// marks that mean nothing special in a header.
bool isPlainTokenChar(char c)
{
    return g_ascii_isalnum(c) || c == '-' || c == '_' || c == '.' || c == '+';
}

QByteArrayView trimmedView(QByteArrayView text)
{
    while (!text.isEmpty() && (text.front() == ' ' || text.front() == '\t'))
        text = text.sliced(1);
    while (!text.isEmpty() && (text.back() == ' ' || text.back() == '\t'))
        text.chop(1);
    return text;
}

// Reads a Content-Type value of the form `text/plain` followed by `; name=value` parameters,
// each value a plain token or one in double quotes. Sets charset to the charset parameter.
// False for any other type, any parameter of another form, a repeated one, or a name (which
// makes the part an attachment).
bool readPlainContentType(QByteArrayView value, QByteArray& charset)
{
    value = trimmedView(value);
    constexpr QByteArrayView type("text/plain");
    if (value.size() < type.size() || g_ascii_strncasecmp(value.data(), type.data(), gsize(type.size())) != 0)
        return false;
    QByteArrayView rest = value.sliced(type.size());
    QList<QByteArray> names;
    while (!rest.isEmpty()) {
        rest = trimmedView(rest);
        if (rest.isEmpty() || rest.front() != ';')
            return false;
        rest = trimmedView(rest.sliced(1));
        qsizetype n = 0;
        while (n < rest.size() && isPlainTokenChar(rest[n]))
            ++n;
        if (n == 0 || n >= rest.size() || rest[n] != '=')
            return false;
        const QByteArray name = rest.first(n).toByteArray().toLower();
        if (names.contains(name) || name == "name")
            return false;
        names.append(name);
        rest = rest.sliced(n + 1);
        const bool quoted = !rest.isEmpty() && rest.front() == '"';
        if (quoted)
            rest = rest.sliced(1);
        qsizetype v = 0;
        while (v < rest.size() && isPlainTokenChar(rest[v]))
            ++v;
        if (v == 0)
            return false;
        const QByteArrayView parameter = rest.first(v);
        rest = rest.sliced(v);
        if (quoted) {
            if (rest.isEmpty() || rest.front() != '"')
                return false;
            rest = rest.sliced(1);
        }
        if (name == "charset")
            charset = parameter.toByteArray();
    }
    return true;
}

bool readPlainEncoding(QByteArrayView value, PlainEncoding& encoding)
{
    value = trimmedView(value);
    const auto is = [&](const char* word) { return sameWord(value.data(), value.size(), word); };
    if (is("7bit") || is("8bit") || is("binary"))
        encoding = PlainEncoding::Raw;
    else if (is("quoted-printable"))
        encoding = PlainEncoding::QuotedPrintable;
    else if (is("base64"))
        encoding = PlainEncoding::Base64;
    else
        return false;
    return true;
}

// Quoted-printable as GMime decodes it: "=" and two hex digits is a byte, "=" and a line break
// is a soft break, any other "=" and the two bytes after it stay as they are, and a "=" with
// fewer than two bytes after it at the end is dropped with them. Trailing spaces stay.
QByteArray decodeQuotedPrintable(QByteArrayView in)
{
    // No sequence decodes to more bytes than it has.
    QByteArray out(in.size(), Qt::Uninitialized);
    char* o = out.data();
    const char* p = in.data();
    const char* const end = p + in.size();
    while (p < end) {
        const auto* eq = static_cast<const char*>(std::memchr(p, '=', size_t(end - p)));
        const char* const run = eq ? eq : end;
        std::memcpy(o, p, size_t(run - p));
        o += run - p;
        if (!eq)
            break;
        p = eq + 1;
        if (p < end && *p == '\n') {
            ++p;
            continue;
        }
        if (end - p < 2)
            break;
        const char first = p[0];
        const char second = p[1];
        p += 2;
        if (g_ascii_isxdigit(first) && g_ascii_isxdigit(second)) {
            *o++ = char(g_ascii_xdigit_value(first) << 4 | g_ascii_xdigit_value(second));
        } else {
            *o++ = '=';
            *o++ = first;
            *o++ = second;
        }
    }
    out.truncate(o - out.constData());
    return out;
}

int base64Value(char c)
{
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    return -1;
}

// Well-formed base64: only the alphabet and line breaks, whole groups of four, and "=" only as
// the padding of the last group. Anything else is left to GMime and its own reading of broken
// base64.
std::optional<QByteArray> decodeBase64(QByteArrayView in)
{
    QByteArray out;
    out.reserve(in.size() / 4 * 3);
    quint32 saved = 0;
    int count = 0; // characters of the present group
    int padding = 0;
    for (qsizetype i = 0; i < in.size(); ++i) {
        const char c = in[i];
        if (c == '\n')
            continue;
        if (c == '=') {
            ++padding;
            saved <<= 6;
            ++count;
        } else {
            const int value = base64Value(c);
            if (value < 0 || padding > 0)
                return std::nullopt;
            saved = saved << 6 | quint32(value);
            ++count;
        }
        if (count == 4) {
            if (padding > 2)
                return std::nullopt;
            out.append(char(saved >> 16));
            if (padding < 2)
                out.append(char(saved >> 8 & 0xFF));
            if (padding < 1)
                out.append(char(saved & 0xFF));
            saved = 0;
            count = 0;
            if (padding > 0) {
                // The padding ends the data: only line breaks may follow.
                for (qsizetype j = i + 1; j < in.size(); ++j)
                    if (in[j] != '\n')
                        return std::nullopt;
                return out;
            }
        }
    }
    if (count != 0)
        return std::nullopt;
    return out;
}

} // namespace

MessageBody parseBody(const QByteArray& message)
{
    if (message.isEmpty())
        return {};
    if (std::optional<MessageBody> plain = parsePlainBody(message))
        return std::move(*plain);
    return parseBodyWithGMime(message);
}

std::optional<MessageBody> parsePlainBody(const QByteArray& message)
{
    // Line ends of CR LF take GMime's own reading.
    if (message.contains('\r'))
        return std::nullopt;
    const qsizetype headerEnd = headerBlockLength(message);
    if (headerEnd < 0)
        return std::nullopt;
    bool hasType = false;
    bool hasEncoding = false;
    QByteArray charset;
    auto encoding = PlainEncoding::Raw;
    bool mimeField = false; // the field the previous line began is one the body parse reads
    qsizetype pos = 0;
    while (pos < headerEnd) {
        qsizetype nl = message.indexOf('\n', pos);
        if (nl < 0 || nl >= headerEnd)
            nl = headerEnd;
        const char* line = message.constData() + pos;
        const qsizetype length = nl - pos;
        pos = nl + 1;
        if (length == 0)
            break;
        if (line[0] == ' ' || line[0] == '\t') {
            // A folded Content-* field takes GMime's own reading.
            if (mimeField)
                return std::nullopt;
            continue;
        }
        mimeField = length >= 8 && g_ascii_strncasecmp(line, "content-", 8) == 0;
        if (!mimeField)
            continue;
        const auto* colon = static_cast<const char*>(std::memchr(line, ':', size_t(length)));
        if (!colon)
            return std::nullopt;
        const QByteArrayView value(colon + 1, line + length - colon - 1);
        if (sameWord(line, colon - line, "content-type")) {
            if (hasType || !readPlainContentType(value, charset))
                return std::nullopt;
            hasType = true;
        } else if (sameWord(line, colon - line, "content-transfer-encoding")) {
            if (hasEncoding || !readPlainEncoding(value, encoding))
                return std::nullopt;
            hasEncoding = true;
        } else {
            return std::nullopt;
        }
    }
    const QByteArrayView content = QByteArrayView(message).sliced(headerEnd);
    if (partBound(content) >= 0)
        return std::nullopt;
    MessageBody body;
    switch (encoding) {
    case PlainEncoding::Raw:
        body.text = decodeBodyText(content.toByteArray(), charset);
        break;
    case PlainEncoding::QuotedPrintable:
        body.text = decodeBodyText(decodeQuotedPrintable(content), charset);
        break;
    case PlainEncoding::Base64: {
        const std::optional<QByteArray> bytes = decodeBase64(content);
        if (!bytes)
            return std::nullopt;
        body.text = decodeBodyText(*bytes, charset);
        break;
    }
    }
    return body;
}

} // namespace kx::mail::detail
