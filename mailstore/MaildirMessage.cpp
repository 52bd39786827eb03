// The header scan: one pass over the header block keeps the raw value of each field of
// interest, decoded through GMime when first asked.
#include "mailstore/MaildirMessage.h"
#include "mailstore/MaildirMessageGMime.h"

#include <cstring>

namespace kx::mail::detail {

namespace {

// A header value as a C string for GMime: cut at the first NUL byte.
QByteArray cString(const QByteArray& value)
{
    // GMime takes C strings, so bytes after an embedded NUL are dropped here rather than passed
    // on; a value with no NUL is returned unchanged.
    const qsizetype nul = value.indexOf('\0');
    return nul < 0 ? value : value.left(nul);
}

QString decodeHeaderText(const QByteArray& raw)
{
    // An absent or empty field decodes to an empty string without calling GMime.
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
    // GMime's date decoder needs the library started, and this path takes no parser options, so it
    // starts GMime itself.
    ensureGMime();
    GDateTime* date = g_mime_utils_header_decode_date(text.constData());
    if (!date)
        return {};
    const gint64 secs = g_date_time_to_unix(date);
    g_date_time_unref(date);
    // A time at or before the epoch counts as no date, so a Date of 1 Jan 1970 or earlier reads as
    // invalid, the same as a missing one.
    return secs > 0 ? QDateTime::fromSecsSinceEpoch(secs) : QDateTime();
}

void appendMailboxes(InternetAddressList* list, QList<Recipient>& out, int depth = 0)
{
    // Groups nested more than eight deep add nothing: a group's members are read at depth 1, and a
    // list met at depth 9 is skipped, which bounds the recursion on a crafted header.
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
            // fromName promises the address when there is no display name, so the address is
            // copied into the name here.
            if (r.name.isEmpty())
                r.name = r.address;
            out.append(r);
        }
    }
}

QList<Recipient> parseAddresses(const QByteArray& raw)
{
    QList<Recipient> out;
    // A whitespace-only field gives no recipients without a GMime parse.
    if (raw.trimmed().isEmpty())
        return out;
    GPtr<InternetAddressList> list(internet_address_list_parse(parserOptions(), cString(raw).constData()));
    appendMailboxes(list.get(), out);
    return out;
}

// Only the first header present in the order Importance, Priority, X-Priority, X-MSMail-Priority
// decides. An unknown value there still wins: Importance "foo" with X-Priority "1" gives Normal.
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
        // Only the first character counts, so "2 (High)" is High, and an empty value counts as 3,
        // Normal.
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

} // namespace

qsizetype headerBlockLength(const QByteArray& bytes, qsizetype from)
{
    // A message that begins with a blank line has an empty header block of just that line; this
    // check looks at the start whatever from is.
    if (bytes.startsWith('\n'))
        return 1;
    if (bytes.startsWith("\r\n"))
        return 2;
    while (true) {
        const qsizetype nl = bytes.indexOf('\n', from);
        if (nl < 0)
            return -1;
        // The blank line is a line break followed directly by LF or CRLF: for "A: b\n\nbody" the
        // break at 4 is followed by '\n', giving 6.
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
    // Without a complete block, all of the bytes are scanned as headers, so a truncated start
    // still yields the fields it holds.
    const qsizetype size = end < 0 ? headerBlock.size() : end;
    int current = -1; // the field the previous line started, or -1
    qsizetype pos = 0;
    while (pos < size) {
        qsizetype nl = headerBlock.indexOf('\n', pos);
        // Lines are cut at size, so nothing past the blank line that ends the block is scanned.
        if (nl < 0 || nl > size)
            nl = size;
        qsizetype lineEnd = nl;
        // The CR of a CRLF ending is dropped so field values carry no trailing '\r'.
        if (lineEnd > pos && headerBlock.at(lineEnd - 1) == '\r')
            --lineEnd;
        const char* line = headerBlock.constData() + pos;
        const qsizetype length = lineEnd - pos;
        pos = nl + 1;
        if (length == 0)
            break;
        // A folded line is appended with its leading whitespace but without the line break, so
        // "Subject: a" then " b" gives "a b". It is dropped when the field it continues is not
        // tracked.
        if (line[0] == ' ' || line[0] == '\t') {
            if (current >= 0)
                values[current].append(line, length);
            continue;
        }
        // Reset before matching, so continuations of an untracked field never join the previous
        // tracked one.
        current = -1;
        const char* colon = static_cast<const char*>(std::memchr(line, ':', size_t(length)));
        if (!colon)
            continue;
        const qsizetype nameLength = colon - line;
        for (int f = 0; f < Count; ++f) {
            // Only the first header of each name is kept; for Received that is the topmost. The
            // name must match exactly in length, case aside, so "Subject :" matches nothing.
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
    // The Message-ID is kept as Latin-1 and trimmed, with no RFC 2047 decoding.
    m_messageId = QString::fromLatin1(values[MessageId].trimmed());
    if (present[Received]) {
        // The date of a Received header follows its last semicolon; with no semicolon, topReceived
        // stays invalid.
        const qsizetype semicolon = values[Received].lastIndexOf(';');
        if (semicolon >= 0)
            m_rawReceivedDate = values[Received].mid(semicolon + 1);
    }
    m_importance = importanceOf(values[Importance], values[Priority], values[XPriority], values[MsPriority],
        present[Importance], present[Priority], present[XPriority], present[MsPriority]);
}

const QString& MessageHeaders::subject()
{
    // The cached optional is set even when the result is empty, so each field is decoded at most
    // once.
    if (!m_subject)
        m_subject = decodeHeaderText(m_rawSubject);
    return *m_subject;
}

void MessageHeaders::decodeFrom()
{
    if (m_from)
        return;
    const QList<Recipient> from = parseAddresses(m_rawFrom);
    // With no mailbox in From, address and name are both empty.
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
        // Duplicates across To, Cc and Bcc are kept as they appear.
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

} // namespace kx::mail::detail
