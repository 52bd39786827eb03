/*
 * Turns a mailbox name into the bytes sent to the server. Printable ASCII is copied, with "&"
 * followed by "-". Each run of other UTF-16 units is packed six bits at a time between "&" and
 * "-".
 */
#include "mailstore/imap/MailboxName.h"

namespace kx::imap {

QByteArray encodeModifiedUtf7(QStringView name)
{
    // The 64 letters, indexed by each six-bit group.
    static const char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+,";
    QByteArray out;
    out.reserve(name.size());
    qsizetype i = 0;
    while (i < name.size()) {
        const char16_t c = name[i].unicode();
        if (c >= 0x20 && c <= 0x7e) {
            out += static_cast<char>(c);
            if (c == u'&')
                out += '-';
            ++i;
            continue;
        }
        // A run of characters that cannot stand for themselves, in base64 of their UTF-16.
        out += '&';
        quint32 bits = 0;
        int count = 0;
        while (i < name.size() && (name[i].unicode() < 0x20 || name[i].unicode() > 0x7e)) {
            bits = (bits << 16) | name[i].unicode();
            count += 16;
            while (count >= 6) {
                count -= 6;
                out += letters[(bits >> count) & 0x3f];
            }
            // Only the count low bits not yet written are kept. For example, one unit adds 16
            // bits, two letters take 12, and 4 remain for the next unit.
            bits &= (1u << count) - 1;
            ++i;
        }
        // Leftover bits are padded with zeros on the right to make one last letter.
        if (count > 0)
            out += letters[(bits << (6 - count)) & 0x3f];
        out += '-';
    }
    return out;
}

} // namespace kx::imap
