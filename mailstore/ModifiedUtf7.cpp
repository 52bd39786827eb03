/*
 * Decodes IMAP modified UTF-7 folder names. decodeModifiedUtf7 copies printable ASCII through and
 * hands each "&…-" run to decodeShift. shownFolderName falls back to the raw name when decoding
 * fails.
 */
#include "mailstore/ModifiedUtf7.h"

namespace kx::mail::detail {

namespace {

// The value of a modified base64 letter ("," in place of "/"); -1 for any other character.
int base64Value(char16_t c)
{
    if (c >= u'A' && c <= u'Z')
        return c - u'A';
    if (c >= u'a' && c <= u'z')
        return c - u'a' + 26;
    if (c >= u'0' && c <= u'9')
        return c - u'0' + 52;
    if (c == u'+')
        return 62;
    if (c == u',')
        return 63;
    return -1;
}

bool printableAscii(char16_t c)
{
    return c >= 0x20 && c <= 0x7e;
}

// The UTF-16 text of one shift's letters; nullopt when they are not a whole, valid sequence.
std::optional<QString> decodeShift(QStringView letters)
{
    QString out;
    quint32 bits = 0;
    int count = 0;
    for (QChar letter : letters) {
        const int value = base64Value(letter.unicode());
        if (value < 0)
            return std::nullopt;
        // Each letter adds 6 bits, and every 16 bits give one UTF-16 unit. For example, "AOQ" is
        // 0, 14, 16, so bits is 912 after 18 bits; 912 >> 2 gives 0xE4 (ä), and 2 zero bits are
        // left over.
        bits = (bits << 6) | quint32(value);
        count += 6;
        if (count >= 16) {
            count -= 16;
            out.append(QChar(char16_t((bits >> count) & 0xffff)));
        }
    }
    // Fewer than 6 leftover bits are padding and must be zero; 6 or more would be a whole unused
    // letter.
    if (out.isEmpty() || count >= 6 || (bits & ((1u << count) - 1)) != 0)
        return std::nullopt;
    for (qsizetype i = 0; i < out.size(); ++i) {
        const QChar c = out.at(i);
        if (c.unicode() < 0x80)
            return std::nullopt; // ASCII stands for itself; control characters have no place
        if (c.isHighSurrogate()) {
            if (i + 1 >= out.size() || !out.at(i + 1).isLowSurrogate())
                return std::nullopt;
            ++i;
        } else if (c.isLowSurrogate()) {
            return std::nullopt;
        }
    }
    return out;
}

} // namespace

std::optional<QString> decodeModifiedUtf7(QStringView name)
{
    QString out;
    out.reserve(name.size());
    for (qsizetype i = 0; i < name.size(); ++i) {
        const char16_t c = name.at(i).unicode();
        if (!printableAscii(c))
            return std::nullopt;
        if (c != u'&') {
            out.append(QChar(c));
            continue;
        }
        // A shift ends at the next '-'; a base64 letter is never '-', so the first one found
        // closes it.
        const qsizetype end = name.indexOf(u'-', i + 1);
        if (end < 0)
            return std::nullopt;
        if (end == i + 1) {
            out.append(u'&');
        } else {
            const auto text = decodeShift(name.mid(i + 1, end - i - 1));
            if (!text)
                return std::nullopt;
            out.append(*text);
        }
        // Resumes after the '-', which the loop's ++i then steps past.
        i = end;
    }
    return out;
}

QString shownFolderName(const QString& onDisk)
{
    // A name with no '&' has no shift, so its non-ASCII (UTF-8) text is kept rather than rejected.
    if (!onDisk.contains(QLatin1Char('&')))
        return onDisk;
    return decodeModifiedUtf7(onDisk).value_or(onDisk);
}

} // namespace kx::mail::detail
