// The body through GMime's full parse: the MIME headers and the body handed to GMime's parser,
// the parts walked for the first plain-text part (or else the first HTML one) and the
// attachments; and the decoding of a part's text by its charset.
#include "mailstore/MaildirMessage.h"
#include "mailstore/MaildirMessageGMime.h"

#include <cstring>
#include <mutex>

namespace kx::mail::detail {

namespace {

// Installed by ensureGMime as the log handler for GMime's and GLib's domains, so their messages at
// every level, including those flagged fatal or recursive, reach this empty body and go nowhere.
void dropLog(const gchar*, GLogLevelFlags, const gchar*, gpointer)
{
}

// Code points of windows-1252 bytes 0x80 to 0x9F (undefined ones as in Latin-1).
const char16_t Cp1252High[32] = { 0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6,
    0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178 };

// Maps each byte to one UTF-16 unit: bytes 0x80 to 0x9F go through the table and every other byte
// becomes the code point of the same value. The output therefore has exactly as many characters as
// the input has bytes, and it never fails, which makes it the last resort of decodeBodyText.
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

// Validates exactly the array's length rather than stopping at a terminator.
bool isValidUtf8(const QByteArray& bytes)
{
    return g_utf8_validate_len(bytes.constData(), gsize(bytes.size()), nullptr);
}

// A part counts as an attachment when its disposition is "attachment" in any case, or when it
// names a file. For a leaf part, GMime's own filename lookup decides; for any other object, the
// raw filename or name parameter does.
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

// False when the object has no content type.
bool isText(GMimeObject* object, const char* subtype)
{
    GMimeContentType* type = g_mime_object_get_content_type(object);
    return type && g_mime_content_type_is_type(type, "text", subtype);
}

// Writing through GMime's data wrapper undoes the transfer encoding into a memory stream. The
// bytes are then decoded by the part's charset parameter. An absent charset is passed on as empty,
// which decodeBodyText reads as UTF-8 with a windows-1252 fallback.
QString partText(GMimePart* part)
{
    GMimeDataWrapper* content = g_mime_part_get_content(part);
    if (!content)
        return {};
    GPtr<GMimeStream> out(g_mime_stream_mem_new());
    g_mime_data_wrapper_write_to_stream(content, out.get());
    // The byte array belongs to the stream, so it is copied into a QByteArray before `out`
    // releases the stream at return.
    GByteArray* array = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(out.get()));
    if (!array)
        return {};
    const QByteArray bytes(reinterpret_cast<const char*>(array->data), qsizetype(array->len));
    const char* charset = g_mime_object_get_content_type_parameter(GMIME_OBJECT(part), "charset");
    return decodeBodyText(bytes, charset ? QByteArray(charset) : QByteArray());
}

// A depth-first walk in document order. It keeps the first non-attachment text/plain part, the
// first non-attachment text/html part and every attachment.
struct BodyWalk
{
    GMimePart* plain = nullptr;
    GMimePart* html = nullptr;
    QList<GMimeObject*> attachments;

    void visit(GMimeObject* object, int depth)
    {
        // The depth cap bounds the recursion on deeply nested multiparts; anything below 64 levels
        // is ignored.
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
        // Only leaf parts can supply text; other objects are reached only by the attachment check.
        // Once `plain` is set, later text/plain parts fall through to the html test and fail it,
        // so only the first of each kind is kept.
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
    // When no end of the header block is found, the whole message is scanned as header and no body
    // is appended.
    const qsizetype headerEnd = end < 0 ? message.size() : end;
    QByteArray out;
    out.reserve(message.size() - headerEnd + 512);
    bool keep = false;
    qsizetype pos = 0;
    // `keep` carries over continuation lines, so a folded Content-* field is kept whole and any
    // other folded field is dropped whole. For example, "Subject: x", "Content-Type: text/plain"
    // and a folded " charset=utf-8" keep only the last two lines.
    while (pos < headerEnd) {
        qsizetype nl = message.indexOf('\n', pos);
        if (nl < 0 || nl >= headerEnd)
            nl = headerEnd;
        const char first = message.at(pos);
        // A blank line ends the header even before headerEnd.
        if (first == '\n' || first == '\r')
            break;
        if (first != ' ' && first != '\t') {
            // Thirteen characters is the length of "mime-version:", enough to test both prefixes;
            // lowercasing makes the match case-insensitive.
            const QByteArray start = message.mid(pos, 13).toLower();
            keep = start.startsWith("content-") || start.startsWith("mime-version:");
        }
        if (keep) {
            // Each kept line is ended with a bare LF; a CR before the original LF stays inside the
            // copied text.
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

} // namespace

// The options are built once, under call_once, and shared by every caller; nothing here frees
// them.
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
        // With no callback set, parser warnings are not reported anywhere.
        g_mime_parser_options_set_warning_callback(options, nullptr, nullptr);
    });
    return options;
}

QString fromChars(const char* text)
{
    return text ? QString::fromUtf8(text) : QString();
}

// Silences the listed log domains before g_mime_init, once per process. parserOptions,
// parseBodyWithGMime and decodeBodyText call it before they touch GMime.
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

// Counts every line that starts with "--" as a possible boundary. When the count passes
// MessagePartLimit, it returns the offset of the line that passed it, so the caller can cut there;
// it returns -1 while within the limit. With a limit of 2, for example, the third such line's
// offset is returned.
qsizetype partBound(QByteArrayView mime)
{
    int partLines = 0;
    const char* const begin = mime.data();
    const char* const end = begin + mime.size();
    for (const char* line = begin; line < end;) {
        // Checking the remaining length first keeps line[1] inside the view.
        if (end - line >= 2 && line[0] == '-' && line[1] == '-' && ++partLines > MessagePartLimit)
            return line - begin;
        const auto* nl = static_cast<const char*>(std::memchr(line, '\n', size_t(end - line)));
        if (!nl)
            break;
        line = nl + 1;
    }
    return -1;
}

// The steps run in order: reduce to the MIME headers, cut at partBound (setting partsCut), parse,
// walk, then take the text. HTML is converted only when no plain part exists. An empty message or
// a failed parse gives an empty body; after a cut, partsCut is still set.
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
    // The message format makes the parser expect headers followed by a body.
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

// The charset name is trimmed and lowercased. Empty, UTF-8 and ASCII names skip conversion. Any
// other name goes through GMime's iconv, and a failed open or conversion falls back. For example,
// byte 0xE9 with no charset is not valid UTF-8, so it becomes U+00E9.
QString decodeBodyText(const QByteArray& bytes, const QByteArray& declaredCharset)
{
    const QByteArray charset = declaredCharset.trimmed().toLower();
    const bool unicodeOrAscii = charset.isEmpty() || charset == "utf-8" || charset == "utf8"
        || charset == "us-ascii" || charset == "ascii";
    if (!unicodeOrAscii) {
        ensureGMime();
        iconv_t cd = g_mime_iconv_open("UTF-8", charset.constData());
        // iconv_t(-1) is iconv's failure value for an unknown charset.
        if (cd != iconv_t(-1)) {
            GChars converted(g_mime_iconv_strndup(cd, bytes.constData(), size_t(bytes.size())));
            // Closed before the result is checked, so the descriptor is released on both paths.
            g_mime_iconv_close(cd);
            if (converted)
                return QString::fromUtf8(converted.get());
        }
    }
    return isValidUtf8(bytes) ? QString::fromUtf8(bytes) : fromWindows1252(bytes);
}

} // namespace kx::mail::detail
