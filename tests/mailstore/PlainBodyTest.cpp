// The direct reading of single-part plain-text bodies against GMime's full parse: for every
// message the direct reading takes, both must give the same body, byte for byte.
#include "mailstore/MaildirMessage.h"

#include <QByteArray>
#include <cstdio>
#include <gtest/gtest.h>
#include <random>

using namespace kx::mail::detail;

namespace {

// Renders at most the first 400 bytes of a message for failure output, with line breaks and bytes
// outside printable ASCII escaped.
std::string show(const QByteArray& bytes)
{
    std::string out;
    for (char c : bytes.left(400)) {
        const auto u = static_cast<unsigned char>(c);
        if (u == '\n')
            out += "\\n";
        else if (u == '\r')
            out += "\\r";
        else if (u < 0x20 || u >= 0x7F) {
            // "\xNN" and its terminating NUL need five bytes, so eight is enough.
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", u);
            out += hex;
        } else
            out += c;
    }
    return out;
}

// Both readings of one message agree; returns whether the direct reading took it.
bool expectSameBody(const QByteArray& message)
{
    // Three readings: GMime's full parse, the direct one (empty when it declines the message), and
    // parseBody, which is what callers get.
    const MessageBody gmime = parseBodyWithGMime(message);
    const std::optional<MessageBody> plain = parsePlainBody(message);
    const MessageBody served = parseBody(message);
    // Only a message the direct reading took can be compared with it, but the served reading must
    // match GMime for every message.
    if (plain) {
        EXPECT_EQ(plain->text, gmime.text) << show(message);
        EXPECT_EQ(plain->attachments, gmime.attachments) << show(message);
        EXPECT_EQ(plain->partsCut, gmime.partsCut) << show(message);
    }
    EXPECT_EQ(served.text, gmime.text) << show(message);
    EXPECT_EQ(served.attachments, gmime.attachments) << show(message);
    EXPECT_EQ(served.partsCut, gmime.partsCut) << show(message);
    return plain.has_value();
}

// The MIME headers must bring their own trailing "\n"; the "\n" added here is the blank line that
// ends the headers.
QByteArray message(const QByteArray& mimeHeaders, const QByteArray& body)
{
    return "From: a@example.com\nSubject: s\n" + mimeHeaders + "\n" + body;
}

} // namespace

TEST(PlainBody, CraftedMessagesMatchGMime)
{
    struct Case
    {
        const char* name;
        QByteArray raw;
        // A case whose direct reading takes or declines the message contrary to this flag fails,
        // even when all bodies agree.
        bool direct; // the direct reading takes it
    };
    const QByteArray many(2000, 'x');
    QByteArray manyDashes;
    // MessagePartLimit + 5 lines that open with "--"; this case expects the direct reading to
    // decline it.
    for (int i = 0; i < MessagePartLimit + 5; ++i)
        manyDashes += "--line\n";
    const Case cases[] = {
        { "no MIME headers", message("", "Hello\nworld\n"), true },
        { "no trailing line break", message("", "Hello"), true },
        { "empty body", message("Content-Type: text/plain\n", ""), true },
        { "blank first line", "\nbody only\n", true },
        { "7bit utf-8",
            message("Content-Type: text/plain; charset=utf-8\nContent-Transfer-Encoding: 7bit\n", "Hi\n"),
            true },
        { "8bit latin-1",
            message("Content-Type: text/plain; charset=\"ISO-8859-1\"\nContent-Transfer-Encoding: 8bit\n",
                "Gr\xFC\xDF"
                "e\n"),
            true },
        { "8bit undeclared not utf-8", message("Content-Transfer-Encoding: 8bit\n", "caf\xE9 \x80\n"), true },
        { "binary with NUL", message("Content-Transfer-Encoding: binary\n", QByteArray("a\0b\n", 4)), true },
        { "unknown charset", message("Content-Type: text/plain; charset=x-nothing\n", "caf\xC3\xA9\n"),
            true },
        { "koi8-r", message("Content-Type: text/plain; charset=koi8-r\n", "\xF0\xD2\xC9\xD7\xC5\xD4\n"),
            true },
        { "charset aliases", message("Content-Type: text/plain; charset=latin1\n", "caf\xE9\n"), true },
        { "utf8 without dash", message("Content-Type: text/plain; charset=UTF8\n", "caf\xC3\xA9\n"), true },
        { "cp1252", message("Content-Type: text/plain; charset=cp1252\n", "\x93q\x94 \x80\n"), true },
        { "iso-2022-jp", message("Content-Type: text/plain; charset=iso-2022-jp\n", "\x1B$B$3$s\x1B(B\n"),
            true },
        { "shift_jis", message("Content-Type: text/plain; charset=Shift_JIS\n", "\x82\xA0\x82\xA2\n"), true },
        { "gb2312 broken", message("Content-Type: text/plain; charset=gb2312\n", "\xB0\xA1\xFF\n"), true },
        { "charset with a colon", message("Content-Type: text/plain; charset=a:b\n", "x\n"), false },
        { "empty quoted charset", message("Content-Type: text/plain; charset=\"\"\n", "x\n"), false },
        { "encoded-word charset", message("Content-Type: text/plain; charset=\"=?utf-8?q?x?=\"\n", "x\n"),
            false },
        { "upper-case type and encoding",
            message("CONTENT-TYPE: TEXT/PLAIN; CHARSET=UTF-8\nContent-Transfer-Encoding: BASE64\n", "SGk=\n"),
            true },
        { "format flowed",
            message("Content-Type: text/plain; charset=utf-8; format=flowed; delsp=yes\n", "a \nb\n"), true },
        { "qp soft breaks and bytes",
            message(
                "Content-Type: text/plain; charset=iso-8859-1\nContent-Transfer-Encoding: quoted-printable\n",
                "caf=E9 =\nna=efve=3D\n"),
            true },
        { "qp stray equals",
            message("Content-Transfer-Encoding: quoted-printable\n", "a=zz b=4 c==41 d=\n=\n"), true },
        { "qp equals at the very end", message("Content-Transfer-Encoding: quoted-printable\n", "abc="),
            true },
        { "qp equals and one byte at the end",
            message("Content-Transfer-Encoding: quoted-printable\n", "abc=4"), true },
        { "qp trailing spaces", message("Content-Transfer-Encoding: quoted-printable\n", "a  \nb\t\n"),
            true },
        { "base64", message("Content-Transfer-Encoding: base64\n", "SGVsbG8g\nd29ybGQh\n"), true },
        { "base64 one pad", message("Content-Transfer-Encoding: base64\n", "SGVsbG8gd29ybGQ=\n"), true },
        { "base64 two pads", message("Content-Transfer-Encoding: base64\n", "SGVsbG8gd29ybA==\n"), true },
        { "base64 missing padding", message("Content-Transfer-Encoding: base64\n", "SGVsbG8gd29ybA\n"),
            false },
        { "base64 garbage", message("Content-Transfer-Encoding: base64\n", "SGVs*bG8=\n!!\n"), false },
        { "base64 data after padding", message("Content-Transfer-Encoding: base64\n", "SGk=SGk=\n"), false },
        { "base64 spaces", message("Content-Transfer-Encoding: base64\n", "SGVs bG8=\n"), false },
        { "long body", message("Content-Type: text/plain\n", many + "\n"), true },
        { "CRLF line ends", "Subject: s\r\nContent-Type: text/plain\r\n\r\nline\r\n", false },
        { "CR in the body", message("", "a\rb\n"), false },
        { "no end of headers", "Subject: s\nContent-Type: text/plain", false },
        { "folded content type", message("Content-Type: text/plain;\n charset=utf-8\n", "x\n"), false },
        { "comment in content type", message("Content-Type: text/plain (note); charset=utf-8\n", "x\n"),
            false },
        { "parameter with rfc2231", message("Content-Type: text/plain; charset*=utf-8''x\n", "x\n"), false },
        { "odd quoting", message("Content-Type: text/plain; charset=\"utf-8\n", "x\n"), false },
        { "trailing semicolon", message("Content-Type: text/plain;\n", "x\n"), false },
        { "repeated charset", message("Content-Type: text/plain; charset=utf-8; charset=koi8-r\n", "x\n"),
            false },
        { "named part", message("Content-Type: text/plain; name=a.txt\n", "x\n"), false },
        { "attachment", message("Content-Disposition: attachment\n", "x\n"), false },
        { "inline with filename", message("Content-Disposition: inline; filename=a.txt\n", "x\n"), false },
        { "html", message("Content-Type: text/html\n", "<p>x</p>\n"), false },
        { "rfc822", message("Content-Type: message/rfc822\n", "Subject: in\n\nx\n"), false },
        { "multipart", message("Content-Type: multipart/mixed; boundary=b\n", "--b\n\nx\n--b--\n"), false },
        { "uuencode", message("Content-Transfer-Encoding: x-uuencode\n", "begin 644 a\n`\nend\n"), false },
        { "two content types", message("Content-Type: text/plain\nContent-Type: text/html\n", "x\n"), false },
        { "space before colon", message("Content-Type : text/plain\n", "x\n"), false },
        { "too many part lines", message("Content-Type: text/plain\n", manyDashes), false },
    };
    // expectSameBody runs the body comparisons itself; this line checks only whether the direct
    // reading took the message.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(expectSameBody(c.raw), c.direct);
    }
}

// GMime reads a body in blocks of 4096 bytes: the padding of base64 reads the same both ways
// wherever such a block ends, before it, between its two "=", or after it.
TEST(PlainBody, Base64PaddingAcrossReadBlocks)
{
    // The blank line at the end of the header makes the body start right after it.
    const QByteArray head = "Content-Transfer-Encoding: base64\n\n";
    // Padding positions run from 4088 to 4100, so they cross offset 4096.
    for (int padAt = 4088; padAt <= 4100; ++padAt) {
        // "QQ==" ends with two pads and "QUI=" with one.
        for (const char* tail : { "QQ==", "QUI=" }) {
            // Line breaks before the data move it by one byte at a time; base64 skips them.
            const int lead = (padAt - 2) % 4;
            const QByteArray body
                = QByteArray(lead, '\n') + QByteArray("QUJD").repeated((padAt - 2 - lead) / 4) + tail;
            SCOPED_TRACE(padAt);
            // Every one of these well-formed bodies must also be taken by the direct reading.
            EXPECT_TRUE(expectSameBody(head + body + "\n"));
        }
    }
}

namespace {

// Built from mt19937 with a fixed seed, so each run yields the same messages, and a failing index
// from SCOPED_TRACE can be replayed.
struct Fuzzer
{
    std::mt19937 rng;
    explicit Fuzzer(unsigned seed)
        : rng(seed)
    {
    }

    // n must be positive, since rng() is taken modulo n.
    int below(int n) { return int(rng() % unsigned(n)); }
    template <typename T, size_t N> T pick(const T (&items)[N]) { return items[below(int(N))]; }

    // With text set, three bytes in four come from the common set and the fourth may be any byte;
    // sizeof common - 1 leaves out the string's terminating NUL.
    QByteArray randomBytes(int n, bool text)
    {
        static const char common[] = "abc xyz\n\n=-.:;\"\t";
        QByteArray out;
        for (int i = 0; i < n; ++i)
            out += text && below(4) != 0 ? common[below(int(sizeof common) - 1)] : char(below(256));
        return out;
    }

    // Whole pieces are appended until n is reached, so the result may run a few bytes past n; many
    // pieces are broken escapes, bare "=" or a CR.
    QByteArray quotedPrintable(int n)
    {
        static const char* const pieces[] = { "=41", "=e9", "=C3=A9", "=\n", "=", "=4", "=zz", "==", "=\n\n",
            " \n", "abc", "\n", "x", "=0A", "=3D", "=\t", "\xE9", "=\r" };
        QByteArray out;
        while (out.size() < n)
            out += pick(pieces);
        return out;
    }

    // damage 0 to 3 appends padding, inserts a stray character at a random place, or adds data
    // after "===", while 4 to 7, half the draws, rebuild a well-formed body.
    QByteArray base64(int n)
    {
        static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        QByteArray out;
        for (int i = 0; i < n; ++i) {
            out += alphabet[below(64)];
            if (below(60) == 0)
                out += '\n';
        }
        const int damage = below(8);
        if (damage == 0)
            out += "=";
        else if (damage == 1)
            out += "==";
        else if (damage == 2)
            out.insert(below(int(out.size()) + 1), pick({ "*", "=", " ", "==", "\t", "-" }));
        else if (damage == 3)
            out += "===\nQQ";
        else {
            // well formed: whole groups and proper padding
            QByteArray clean = out;
            // Line breaks are removed and a trailing partial group dropped, so only whole
            // four-character groups remain before padding.
            clean.replace('\n', QByteArray());
            clean.truncate(clean.size() / 4 * 4);
            if (!clean.isEmpty() && below(2) == 0)
                clean[clean.size() - 1] = '=';
            // This may overwrite a single pad set just above; either way the body ends with zero,
            // one or two "=".
            if (clean.size() >= 2 && below(3) == 0)
                clean[clean.size() - 2] = '=', clean[clean.size() - 1] = '=';
            out.clear();
            // Rewrapped as 76-character lines, each ending in a line break; an empty clean string
            // leaves the body empty.
            for (qsizetype i = 0; i < clean.size(); i += 76)
                out += clean.mid(i, 76) + "\n";
        }
        return out;
    }

    QByteArray message()
    {
        // Half the messages have only headers of the forms the direct reading takes, so that its
        // decoding is compared often; the others mix in every form it must leave to GMime.
        static const char* const plainTypes[] = { nullptr, "text/plain", "TEXT/Plain",
            "text/plain; charset=utf-8", "text/plain; charset=\"iso-8859-1\"",
            "text/plain; charset=windows-1252", "text/plain; charset=koi8-r",
            "text/plain; charset=us-ascii; format=flowed", "text/plain; charset=bogus" };
        static const char* const oddTypes[] = { "text/plain; charset=utf-8 (c)", "text/plain; charset*=utf-8",
            "text/plain;\n\tcharset=utf-8", "text/plain; charset=\"utf-8", "text/plain; name=x.txt",
            "text/html", "text/plain;", " text/plain ; charset = utf-8", "text/plainx",
            "text/plain; charset=\"=?utf-8?q?x?=\"", "application/octet-stream" };
        static const char* const plainEncodings[] = { nullptr, "7bit", "8bit", "8BIT", "binary",
            "quoted-printable", "Quoted-Printable", "base64", " base64 " };
        static const char* const oddEncodings[]
            = { "x-uuencode", "qp", "base64 (x)", "quoted-printable\n x" };
        static const char* const dispositions[] = { "inline", "attachment", "inline; filename=a.txt" };
        // In plain messages only forms the direct reading accepts are drawn; the others mix odd
        // types, encodings, dispositions, CRLF line ends and missing blank lines.
        const bool plain = below(2) == 0;
        const char* type = plain || below(2) == 0 ? pick(plainTypes) : pick(oddTypes);
        const char* encoding = plain || below(2) == 0 ? pick(plainEncodings) : pick(oddEncodings);
        const char* disposition = !plain && below(3) == 0 ? pick(dispositions) : nullptr;
        const bool crlf = !plain && below(6) == 0;
        QByteArray head = "From: a@example.com\nSubject: fuzz\n";
        if (type)
            head += QByteArray("Content-Type: ") + type + "\n";
        if (encoding)
            head += QByteArray("Content-Transfer-Encoding: ") + encoding + "\n";
        if (disposition)
            head += QByteArray("Content-Disposition: ") + disposition + "\n";
        if (!plain && below(10) == 0)
            head += "Content-Language: en\n";
        // One body in five is 4000 to 4299 bytes long, so it reaches past 4096; the rest stay
        // below 300.
        const int size = below(5) == 0 ? 4000 + below(300) : below(300);
        QByteArray body;
        // Trimming and lower-casing lets " base64 " and "Quoted-Printable" get bodies in their own
        // encoding; no encoding header gives an empty string, which falls back to random bytes.
        const QByteArray e = QByteArray(encoding ? encoding : "").trimmed().toLower();
        if (e == "quoted-printable")
            body = quotedPrintable(size);
        else if (e == "base64")
            body = base64(size);
        else
            body = randomBytes(size, below(3) != 0);
        if (plain) // a carriage return anywhere takes GMime's reading
            body.replace('\r', '\x0B');
        // Both head and body switch line ends, and this happens only in messages not marked plain.
        if (crlf) {
            head.replace("\n", "\r\n");
            body.replace("\n", "\r\n");
        }
        if (!plain && below(15) == 0)
            return head + body; // no blank line
        return head + (crlf ? "\r\n" : "\n") + body;
    }
};

} // namespace

TEST(PlainBody, FuzzedMessagesMatchGMime)
{
    Fuzzer fuzz(20240601);
    int direct = 0;
    const int total = 4000;
    for (int i = 0; i < total; ++i) {
        const QByteArray raw = fuzz.message();
        SCOPED_TRACE(i);
        direct += expectSameBody(raw) ? 1 : 0;
        // Stops at the first failing message, so the trace shows a single index to replay.
        if (HasFailure())
            break;
    }
    // The comparison means something only where the direct reading took the message.
    EXPECT_GT(direct, total / 3);
}
