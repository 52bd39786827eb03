#include "mailstore/MaildirMessage.h"

#include <cstring>
#include <gmime/gmime.h>
#include <memory>
#include <mutex>
#include <strings.h>

namespace kx::mail::detail {

namespace {

struct GObjectUnref
{
    void operator()(gpointer p) const
    {
        if (p)
            g_object_unref(p);
    }
};
template <typename T> using GPtr = std::unique_ptr<T, GObjectUnref>;

struct GFree
{
    void operator()(gpointer p) const { g_free(p); }
};
using GChars = std::unique_ptr<char, GFree>;

void dropLog(const gchar*, GLogLevelFlags, const gchar*, gpointer)
{
}

GMimeParserOptions* parserOptions()
{
    static GMimeParserOptions* options = nullptr;
    static std::once_flag once;
    std::call_once(once, [] {
        ensureGMime();
        options = g_mime_parser_options_new();
        // Raw 8-bit header text that is not UTF-8 reads as windows-1252.
        static const char* fallback[] = { "UTF-8", "windows-1252", nullptr };
        g_mime_parser_options_set_fallback_charsets(options, fallback);
        g_mime_parser_options_set_rfc2047_compliance_mode(options, GMIME_RFC_COMPLIANCE_LOOSE);
        g_mime_parser_options_set_address_compliance_mode(options, GMIME_RFC_COMPLIANCE_LOOSE);
        g_mime_parser_options_set_parameter_compliance_mode(options, GMIME_RFC_COMPLIANCE_LOOSE);
        g_mime_parser_options_set_warning_callback(options, nullptr, nullptr);
    });
    return options;
}

QString fromChars(const char* text)
{
    return text ? QString::fromUtf8(text) : QString();
}

// A header value as a C string for GMime: cut at the first NUL byte.
QByteArray cString(const QByteArray& value)
{
    const qsizetype nul = value.indexOf('\0');
    return nul < 0 ? value : value.left(nul);
}

QString decodeHeaderText(const QByteArray& raw)
{
    if (raw.isEmpty())
        return {};
    GChars decoded(g_mime_utils_header_decode_text(parserOptions(), cString(raw).constData()));
    return fromChars(decoded.get());
}

QDateTime decodeDate(const QByteArray& raw)
{
    const QByteArray text = cString(raw).trimmed();
    if (text.isEmpty())
        return {};
    ensureGMime();
    GDateTime* date = g_mime_utils_header_decode_date(text.constData());
    if (!date)
        return {};
    const gint64 secs = g_date_time_to_unix(date);
    g_date_time_unref(date);
    return secs > 0 ? QDateTime::fromSecsSinceEpoch(secs) : QDateTime();
}

void appendMailboxes(InternetAddressList* list, QList<Recipient>& out, int depth = 0)
{
    if (!list || depth > 8)
        return;
    const int count = internet_address_list_length(list);
    for (int i = 0; i < count; ++i) {
        InternetAddress* address = internet_address_list_get_address(list, i);
        if (INTERNET_ADDRESS_IS_GROUP(address)) {
            appendMailboxes(
                internet_address_group_get_members(INTERNET_ADDRESS_GROUP(address)), out, depth + 1);
        } else if (INTERNET_ADDRESS_IS_MAILBOX(address)) {
            Recipient r;
            r.address = fromChars(internet_address_mailbox_get_addr(INTERNET_ADDRESS_MAILBOX(address)));
            r.name = fromChars(internet_address_get_name(address));
            if (r.name.isEmpty())
                r.name = r.address;
            out.append(r);
        }
    }
}

QList<Recipient> parseAddresses(const QByteArray& raw)
{
    QList<Recipient> out;
    if (raw.trimmed().isEmpty())
        return out;
    GPtr<InternetAddressList> list(internet_address_list_parse(parserOptions(), cString(raw).constData()));
    appendMailboxes(list.get(), out);
    return out;
}

int importanceOf(const QByteArray& importance, const QByteArray& priority, const QByteArray& xPriority,
    const QByteArray& msPriority, bool hasImportance, bool hasPriority, bool hasXPriority, bool hasMsPriority)
{
    auto word = [](const QByteArray& v) { return v.trimmed().toLower(); };
    if (hasImportance) {
        const QByteArray v = word(importance);
        return v == "high" ? ImportanceHigh : v == "low" ? ImportanceLow : ImportanceNormal;
    }
    if (hasPriority) {
        const QByteArray v = word(priority);
        return v == "urgent" ? ImportanceHigh : v == "non-urgent" ? ImportanceLow : ImportanceNormal;
    }
    if (hasXPriority) {
        const QByteArray v = word(xPriority);
        const char digit = v.isEmpty() ? '3' : v.at(0);
        return (digit == '1' || digit == '2') ? ImportanceHigh
            : (digit == '4' || digit == '5')  ? ImportanceLow
                                              : ImportanceNormal;
    }
    if (hasMsPriority) {
        const QByteArray v = word(msPriority);
        return v == "high" ? ImportanceHigh : v == "low" ? ImportanceLow : ImportanceNormal;
    }
    return ImportanceNormal;
}

// Code points of windows-1252 bytes 0x80 to 0x9F (undefined ones as in Latin-1).
const char16_t Cp1252High[32] = { 0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6,
    0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178 };

QString fromWindows1252(const QByteArray& bytes)
{
    QString out;
    out.reserve(bytes.size());
    for (char ch : bytes) {
        const auto c = static_cast<unsigned char>(ch);
        out += (c >= 0x80 && c < 0xA0) ? QChar(Cp1252High[c - 0x80]) : QChar(c);
    }
    return out;
}

bool isValidUtf8(const QByteArray& bytes)
{
    return g_utf8_validate_len(bytes.constData(), gsize(bytes.size()), nullptr);
}

bool isAttachment(GMimeObject* object)
{
    const char* disposition = g_mime_object_get_disposition(object);
    if (disposition && g_ascii_strcasecmp(disposition, "attachment") == 0)
        return true;
    if (GMIME_IS_PART(object))
        return g_mime_part_get_filename(GMIME_PART(object)) != nullptr;
    return g_mime_object_get_content_disposition_parameter(object, "filename")
        || g_mime_object_get_content_type_parameter(object, "name");
}

bool isText(GMimeObject* object, const char* subtype)
{
    GMimeContentType* type = g_mime_object_get_content_type(object);
    return type && g_mime_content_type_is_type(type, "text", subtype);
}

QString partText(GMimePart* part)
{
    GMimeDataWrapper* content = g_mime_part_get_content(part);
    if (!content)
        return {};
    GPtr<GMimeStream> out(g_mime_stream_mem_new());
    g_mime_data_wrapper_write_to_stream(content, out.get());
    GByteArray* array = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(out.get()));
    if (!array)
        return {};
    const QByteArray bytes(reinterpret_cast<const char*>(array->data), qsizetype(array->len));
    const char* charset = g_mime_object_get_content_type_parameter(GMIME_OBJECT(part), "charset");
    return decodeBodyText(bytes, charset ? QByteArray(charset) : QByteArray());
}

struct BodyWalk
{
    GMimePart* plain = nullptr;
    GMimePart* html = nullptr;
    QList<GMimeObject*> attachments;

    void visit(GMimeObject* object, int depth)
    {
        if (!object || depth > 64)
            return;
        if (GMIME_IS_MULTIPART(object)) {
            GMimeMultipart* multipart = GMIME_MULTIPART(object);
            const int count = g_mime_multipart_get_count(multipart);
            for (int i = 0; i < count; ++i)
                visit(g_mime_multipart_get_part(multipart, i), depth + 1);
            return;
        }
        const bool attachment = isAttachment(object);
        if (GMIME_IS_PART(object) && !attachment) {
            if (!plain && isText(object, "plain")) {
                plain = GMIME_PART(object);
                return;
            }
            if (!html && isText(object, "html"))
                html = GMIME_PART(object);
        }
        if (attachment)
            attachments.append(object);
    }
};

// The message with only its MIME headers (Content-*, MIME-Version) and the body: all the body
// parse needs, and GMime then never works through a long header it has no use for.
QByteArray mimeOnly(const QByteArray& message)
{
    const qsizetype end = headerBlockLength(message);
    const qsizetype headerEnd = end < 0 ? message.size() : end;
    QByteArray out;
    out.reserve(message.size() - headerEnd + 512);
    bool keep = false;
    qsizetype pos = 0;
    while (pos < headerEnd) {
        qsizetype nl = message.indexOf('\n', pos);
        if (nl < 0 || nl >= headerEnd)
            nl = headerEnd;
        const char first = message.at(pos);
        if (first == '\n' || first == '\r')
            break;
        if (first != ' ' && first != '\t') {
            const QByteArray start = message.mid(pos, 13).toLower();
            keep = start.startsWith("content-") || start.startsWith("mime-version:");
        }
        if (keep) {
            out.append(message.constData() + pos, nl - pos);
            out.append('\n');
        }
        pos = nl + 1;
    }
    out.append('\n');
    if (end >= 0)
        out.append(message.constData() + end, message.size() - end);
    return out;
}

// Where the parse of a message stops: the start of the line past MessagePartLimit that may begin
// a part, or -1 when there is none and the whole message is parsed. Every part starts with a
// delimiter line ("--" and its boundary), so the parts parsed are at most the limit.
qsizetype partBound(QByteArrayView mime)
{
    int partLines = 0;
    const char* const begin = mime.data();
    const char* const end = begin + mime.size();
    for (const char* line = begin; line < end;) {
        if (end - line >= 2 && line[0] == '-' && line[1] == '-' && ++partLines > MessagePartLimit)
            return line - begin;
        const auto* nl = static_cast<const char*>(std::memchr(line, '\n', size_t(end - line)));
        if (!nl)
            break;
        line = nl + 1;
    }
    return -1;
}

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

void ensureGMime()
{
    static std::once_flag once;
    std::call_once(once, [] {
        const auto levels = GLogLevelFlags(G_LOG_LEVEL_MASK | G_LOG_FLAG_FATAL | G_LOG_FLAG_RECURSION);
        for (const char* domain : { "GMime", "gmime", "GLib", "GLib-GObject", "GLib-GIO" })
            g_log_set_handler(domain, levels, dropLog, nullptr);
        g_mime_init();
    });
}

qsizetype headerBlockLength(const QByteArray& bytes, qsizetype from)
{
    if (bytes.startsWith('\n'))
        return 1;
    if (bytes.startsWith("\r\n"))
        return 2;
    while (true) {
        const qsizetype nl = bytes.indexOf('\n', from);
        if (nl < 0)
            return -1;
        if (nl + 1 < bytes.size() && bytes.at(nl + 1) == '\n')
            return nl + 2;
        if (nl + 2 < bytes.size() && bytes.at(nl + 1) == '\r' && bytes.at(nl + 2) == '\n')
            return nl + 3;
        from = nl + 1;
    }
}

MessageHeaders::MessageHeaders(const QByteArray& headerBlock)
{
    // The raw value of each header of interest (the first of its name), unfolded by removing
    // the line breaks only, without the whitespace after the colon.
    enum Field {
        From,
        To,
        Cc,
        Bcc,
        Subject,
        Date,
        Received,
        Importance,
        Priority,
        XPriority,
        MsPriority,
        MessageId,
        Count
    };
    static const char* const names[Count] = { "from", "to", "cc", "bcc", "subject", "date", "received",
        "importance", "priority", "x-priority", "x-msmail-priority", "message-id" };
    QByteArray values[Count];
    bool present[Count] = {};

    const qsizetype end = headerBlockLength(headerBlock);
    const qsizetype size = end < 0 ? headerBlock.size() : end;
    int current = -1; // the field the previous line started, or -1
    qsizetype pos = 0;
    while (pos < size) {
        qsizetype nl = headerBlock.indexOf('\n', pos);
        if (nl < 0 || nl > size)
            nl = size;
        qsizetype lineEnd = nl;
        if (lineEnd > pos && headerBlock.at(lineEnd - 1) == '\r')
            --lineEnd;
        const char* line = headerBlock.constData() + pos;
        const qsizetype length = lineEnd - pos;
        pos = nl + 1;
        if (length == 0)
            break;
        if (line[0] == ' ' || line[0] == '\t') {
            if (current >= 0)
                values[current].append(line, length);
            continue;
        }
        current = -1;
        const char* colon = static_cast<const char*>(std::memchr(line, ':', size_t(length)));
        if (!colon)
            continue;
        const qsizetype nameLength = colon - line;
        for (int f = 0; f < Count; ++f) {
            if (!present[f] && qsizetype(std::strlen(names[f])) == nameLength
                && g_ascii_strncasecmp(line, names[f], gsize(nameLength)) == 0) {
                const char* value = colon + 1;
                while (value < line + length && (*value == ' ' || *value == '\t'))
                    ++value;
                values[f] = QByteArray(value, line + length - value);
                present[f] = true;
                current = f;
                break;
            }
        }
    }

    m_rawSubject = values[Subject];
    m_rawFrom = values[From];
    m_rawTo = values[To];
    m_rawCc = values[Cc];
    m_rawBcc = values[Bcc];
    m_rawDate = values[Date];
    m_messageId = QString::fromLatin1(values[MessageId].trimmed());
    if (present[Received]) {
        const qsizetype semicolon = values[Received].lastIndexOf(';');
        if (semicolon >= 0)
            m_rawReceivedDate = values[Received].mid(semicolon + 1);
    }
    m_importance = importanceOf(values[Importance], values[Priority], values[XPriority], values[MsPriority],
        present[Importance], present[Priority], present[XPriority], present[MsPriority]);
}

const QString& MessageHeaders::subject()
{
    if (!m_subject)
        m_subject = decodeHeaderText(m_rawSubject);
    return *m_subject;
}

void MessageHeaders::decodeFrom()
{
    if (m_from)
        return;
    const QList<Recipient> from = parseAddresses(m_rawFrom);
    m_from = from.isEmpty() ? Recipient() : from.first();
}

const QString& MessageHeaders::fromAddress()
{
    decodeFrom();
    return m_from->address;
}

const QString& MessageHeaders::fromName()
{
    decodeFrom();
    return m_from->name;
}

const QList<Recipient>& MessageHeaders::recipients()
{
    if (!m_recipients) {
        m_recipients = parseAddresses(m_rawTo);
        *m_recipients += parseAddresses(m_rawCc);
        *m_recipients += parseAddresses(m_rawBcc);
    }
    return *m_recipients;
}

const QString& MessageHeaders::ccLine()
{
    if (!m_ccLine)
        m_ccLine = decodeHeaderText(m_rawCc);
    return *m_ccLine;
}

const QString& MessageHeaders::bccLine()
{
    if (!m_bccLine)
        m_bccLine = decodeHeaderText(m_rawBcc);
    return *m_bccLine;
}

const QDateTime& MessageHeaders::sentOn()
{
    if (!m_sentOn)
        m_sentOn = decodeDate(m_rawDate);
    return *m_sentOn;
}

const QDateTime& MessageHeaders::topReceived()
{
    if (!m_topReceived)
        m_topReceived = decodeDate(m_rawReceivedDate);
    return *m_topReceived;
}

MessageBody parseBody(const QByteArray& message)
{
    if (message.isEmpty())
        return {};
    if (std::optional<MessageBody> plain = parsePlainBody(message))
        return std::move(*plain);
    return parseBodyWithGMime(message);
}

MessageBody parseBodyWithGMime(const QByteArray& message)
{
    MessageBody body;
    if (message.isEmpty())
        return body;
    ensureGMime();
    QByteArray mime = mimeOnly(message);
    const qsizetype bound = partBound(mime);
    if (bound >= 0) {
        mime.truncate(bound);
        body.partsCut = true;
    }
    GPtr<GMimeStream> stream(g_mime_stream_mem_new_with_buffer(mime.constData(), size_t(mime.size())));
    GPtr<GMimeParser> parser(g_mime_parser_new_with_stream(stream.get()));
    g_mime_parser_set_format(parser.get(), GMIME_FORMAT_MESSAGE);
    GPtr<GMimeMessage> parsed(g_mime_parser_construct_message(parser.get(), parserOptions()));
    if (!parsed)
        return body;
    BodyWalk walk;
    walk.visit(g_mime_message_get_mime_part(parsed.get()), 0);
    if (walk.plain)
        body.text = partText(walk.plain);
    else if (walk.html)
        body.text = htmlToText(partText(walk.html));
    body.attachments = qint32(walk.attachments.size());
    return body;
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

QString decodeBodyText(const QByteArray& bytes, const QByteArray& declaredCharset)
{
    const QByteArray charset = declaredCharset.trimmed().toLower();
    const bool unicodeOrAscii = charset.isEmpty() || charset == "utf-8" || charset == "utf8"
        || charset == "us-ascii" || charset == "ascii";
    if (!unicodeOrAscii) {
        ensureGMime();
        iconv_t cd = g_mime_iconv_open("UTF-8", charset.constData());
        if (cd != iconv_t(-1)) {
            GChars converted(g_mime_iconv_strndup(cd, bytes.constData(), size_t(bytes.size())));
            g_mime_iconv_close(cd);
            if (converted)
                return QString::fromUtf8(converted.get());
        }
    }
    return isValidUtf8(bytes) ? QString::fromUtf8(bytes) : fromWindows1252(bytes);
}

QString htmlToText(const QString& html)
{
    static const QStringList blocks { QStringLiteral("p"), QStringLiteral("div"), QStringLiteral("tr"),
        QStringLiteral("li"), QStringLiteral("ul"), QStringLiteral("ol"), QStringLiteral("table"),
        QStringLiteral("h1"), QStringLiteral("h2"), QStringLiteral("h3"), QStringLiteral("h4"),
        QStringLiteral("h5"), QStringLiteral("h6"), QStringLiteral("pre"), QStringLiteral("blockquote"),
        QStringLiteral("hr"), QStringLiteral("body"), QStringLiteral("title") };
    static const QList<QPair<QString, QChar>> entities { { QStringLiteral("amp"), QLatin1Char('&') },
        { QStringLiteral("lt"), QLatin1Char('<') }, { QStringLiteral("gt"), QLatin1Char('>') },
        { QStringLiteral("quot"), QLatin1Char('"') }, { QStringLiteral("apos"), QLatin1Char('\'') },
        { QStringLiteral("nbsp"), QLatin1Char(' ') }, { QStringLiteral("copy"), QChar(0xA9) },
        { QStringLiteral("reg"), QChar(0xAE) }, { QStringLiteral("euro"), QChar(0x20AC) },
        { QStringLiteral("hellip"), QChar(0x2026) }, { QStringLiteral("ndash"), QChar(0x2013) },
        { QStringLiteral("mdash"), QChar(0x2014) }, { QStringLiteral("lsquo"), QChar(0x2018) },
        { QStringLiteral("rsquo"), QChar(0x2019) }, { QStringLiteral("ldquo"), QChar(0x201C) },
        { QStringLiteral("rdquo"), QChar(0x201D) } };

    QString out;
    out.reserve(html.size());
    QString skipping; // the element whose content is left out (script, style, title)
    bool pendingSpace = false;
    auto newline = [&] {
        while (out.endsWith(QLatin1Char(' ')))
            out.chop(1);
        if (!out.isEmpty() && !out.endsWith(QStringLiteral("\n\n")))
            out += QLatin1Char('\n');
        pendingSpace = false;
    };
    const qsizetype n = html.size();
    qsizetype i = 0;
    while (i < n) {
        const QChar c = html.at(i);
        if (c == QLatin1Char('<')) {
            if (html.mid(i, 4) == QStringLiteral("<!--")) {
                const qsizetype close = html.indexOf(QStringLiteral("-->"), i + 4);
                i = close < 0 ? n : close + 3;
                continue;
            }
            const qsizetype close = html.indexOf(QLatin1Char('>'), i + 1);
            if (close < 0)
                break;
            QStringView tag = QStringView(html).mid(i + 1, close - i - 1).trimmed();
            i = close + 1;
            const bool closing = tag.startsWith(QLatin1Char('/'));
            if (closing)
                tag = tag.mid(1);
            qsizetype nameLength = 0;
            while (nameLength < tag.size() && tag.at(nameLength).isLetterOrNumber())
                ++nameLength;
            const QString name = tag.left(nameLength).toString().toLower();
            if (!skipping.isEmpty()) {
                if (closing && name == skipping)
                    skipping.clear();
                continue;
            }
            if (!closing
                && (name == QLatin1String("script") || name == QLatin1String("style")
                    || name == QLatin1String("title"))) {
                if (!tag.endsWith(QLatin1Char('/')))
                    skipping = name;
                continue;
            }
            if (name == QLatin1String("br")) {
                while (out.endsWith(QLatin1Char(' ')))
                    out.chop(1);
                out += QLatin1Char('\n');
                pendingSpace = false;
            } else if (blocks.contains(name)) {
                newline();
            } else if (name == QLatin1String("td") || name == QLatin1String("th")) {
                pendingSpace = true;
            }
            continue;
        }
        if (!skipping.isEmpty()) {
            ++i;
            continue;
        }
        if (c.isSpace()) {
            pendingSpace = true;
            ++i;
            continue;
        }
        if (pendingSpace && !out.isEmpty() && !out.endsWith(QLatin1Char('\n')))
            out += QLatin1Char(' ');
        pendingSpace = false;
        if (c == QLatin1Char('&')) {
            // An entity is short: look for its end only in the few characters that may hold it,
            // so a text of many "&" costs no more than its length.
            const qsizetype semi = QStringView(html).mid(i + 1, 10).indexOf(QLatin1Char(';')) + i + 1;
            if (semi > i + 1) {
                const QString entity = html.mid(i + 1, semi - i - 1);
                bool known = false;
                if (entity.startsWith(QLatin1Char('#'))) {
                    bool ok = false;
                    const uint code = entity.startsWith(QStringLiteral("#x"), Qt::CaseInsensitive)
                        ? entity.mid(2).toUInt(&ok, 16)
                        : entity.mid(1).toUInt(&ok, 10);
                    if (ok && code > 0 && code <= 0x10FFFF && !(code >= 0xD800 && code < 0xE000)) {
                        const char32_t cp = code;
                        out += QString::fromUcs4(&cp, 1);
                        known = true;
                    }
                } else {
                    for (const auto& [entityName, ch] : entities) {
                        if (entity == entityName) {
                            out += ch;
                            known = true;
                            break;
                        }
                    }
                }
                if (known) {
                    i = semi + 1;
                    continue;
                }
            }
        }
        out += c;
        ++i;
    }
    while (out.endsWith(QLatin1Char('\n')) || out.endsWith(QLatin1Char(' ')))
        out.chop(1);
    return out;
}

} // namespace kx::mail::detail
