/*
 * Tests the streaming IMAP response parser and the readers that turn its responses into mailbox
 * data. The shown() helpers render a parsed Response back into one canonical line, so each test
 * compares text instead of structures: atoms are bare, strings are quoted and escaped, lists are
 * parenthesised, status codes are bracketed, and " !" is appended when the parser flagged the
 * response malformed. parsed() drives one ResponseParser through a series of feeds and drains
 * every complete response after each feed. one() parses a single response for the ResponseData
 * readers. Further tests cover modified UTF-7 mailbox names and the removal of login secrets from
 * the protocol log.
 */
#include "mailstore/imap/ResponseParser.h"

#include "mailstore/ModifiedUtf7.h"
#include "mailstore/imap/MailboxName.h"
#include "mailstore/imap/ProtocolLog.h"
#include "mailstore/imap/ResponseData.h"

#include <QTimeZone>
#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace kx::imap;

namespace {

// Renders raw bytes as the inside of a quoted string. A quote or backslash gets a backslash before
// it, printable ASCII is kept, CR and LF become \r and \n, and every other byte becomes \x plus
// two lowercase hex digits. For example, the bytes 0, 1, 2 become \x00\x01\x02.
std::string shown(const QByteArray& bytes)
{
    std::string out;
    for (const char c : bytes) {
        // The unsigned copy sends bytes at or above 0x7f to the hex branch and makes snprintf
        // print them as two digits rather than a sign-extended int.
        const auto u = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\')
            out += std::string("\\") + c;
        else if (u >= 0x20 && u < 0x7f)
            out += c;
        else if (c == '\r')
            out += "\\r";
        else if (c == '\n')
            out += "\\n";
        else {
            // One escaped byte needs four characters plus the terminator, so eight is enough.
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02x", u);
            out += hex;
        }
    }
    return out;
}

// A String value is quoted through the byte renderer, so a literal and a quoted string with the
// same contents show alike. This is why the {11} literal case expects "weird\"name)".
std::string shown(const Value& value)
{
    switch (value.kind) {
    case Value::Kind::Atom:
        return value.text.toStdString();
    case Value::Kind::String:
        return "\"" + shown(value.text) + "\"";
    case Value::Kind::Nil:
        return "NIL";
    case Value::Kind::List: {
        std::string out = "(";
        for (std::size_t i = 0; i < value.items.size(); ++i)
            out += (i ? " " : "") + shown(value.items[i]);
        return out + ")";
    }
    }
    // Reached only if kind holds a value outside the four enumerators handled above.
    return "?";
}

// A response in one line: "* 3 FETCH (UID 7)", "a1 OK [COPYUID 1 2 3] text", "+ text".
std::string shown(const Response& r)
{
    std::string out;
    switch (r.kind) {
    // Only the text follows the plus, so "+\r\n" shows as "+ " with its trailing space.
    case Response::Kind::Continuation:
        return "+ " + r.text.toStdString();
    case Response::Kind::Tagged:
        out = r.tag.toStdString();
        break;
    case Response::Kind::Untagged:
        out = "*";
        break;
    }
    // The message number, when there is one, follows the tag or star, as in "* 172 EXISTS".
    if (r.number)
        out += " " + std::to_string(*r.number);
    // Status responses show status, bracketed code with its arguments and text; any other kind
    // shows its name and items.
    if (r.isStatus()) {
        out += " " + r.status.toStdString();
        if (!r.code.isEmpty()) {
            out += " [" + r.code.toStdString();
            for (const Value& v : r.codeArgs)
                out += " " + shown(v);
            out += "]";
        }
        if (!r.text.isEmpty())
            out += " " + r.text.toStdString();
    } else if (!r.name.isEmpty()) {
        out += " " + r.name.toStdString();
        for (const Value& v : r.items)
            out += " " + shown(v);
    }
    // The marker follows whatever the parser salvaged, so tests check both the part read before a
    // fault and the fault itself.
    if (r.malformed())
        out += " !";
    return out;
}

// Takes every complete response after each feed, so one completed by a later feed still comes out
// in order. The final check ensures no bytes are left buffered as the start of another response.
// Default limits give the parser's own bounds.
std::vector<std::string> parsed(const std::vector<QByteArrayView>& feeds, ParserLimits limits = {})
{
    ResponseParser parser(limits);
    std::vector<std::string> out;
    for (const QByteArrayView feed : feeds) {
        parser.feed(feed);
        while (parser.hasResponse())
            out.push_back(shown(parser.take()));
    }
    EXPECT_FALSE(parser.midResponse());
    return out;
}

// Only the first complete response is returned. If none is complete, the failure is recorded and a
// default Response is returned, so the calling reader still runs.
Response one(const QByteArray& wire)
{
    ResponseParser parser;
    parser.feed(wire);
    EXPECT_TRUE(parser.hasResponse()) << wire.toStdString();
    return parser.hasResponse() ? parser.take() : Response {};
}

// One raw response and the single line shown() must produce for it.
struct WireCase
{
    QByteArray wire;
    std::string expected;
};

// Real responses (Dovecot's, and the examples of the protocol's definition).
const std::vector<WireCase> wireCases = {
    { "* OK [CAPABILITY IMAP4rev1 SASL-IR LOGIN-REFERRALS ID ENABLE IDLE LITERAL+ AUTH=PLAIN] Dovecot "
      "(Debian) "
      "ready.\r\n",
        "* OK [CAPABILITY IMAP4rev1 SASL-IR LOGIN-REFERRALS ID ENABLE IDLE LITERAL+ AUTH=PLAIN] Dovecot "
        "(Debian) "
        "ready." },
    { "a1 OK [CAPABILITY IMAP4rev1 MOVE UIDPLUS] Logged in\r\n",
        "a1 OK [CAPABILITY IMAP4rev1 MOVE UIDPLUS] Logged in" },
    { "a2 no [ALERT] Mailbox is full (quota)\r\n", "a2 NO [ALERT] Mailbox is full (quota)" },
    { "a3 BAD Error in IMAP command: unbalanced ( \"{5}\r\n",
        "a3 BAD Error in IMAP command: unbalanced ( \"{5}" },
    { "* LIST (\\HasNoChildren \\Sent) \"/\" Sent\r\n", "* LIST (\\HasNoChildren \\Sent) \"/\" Sent" },
    { "* LIST (\\HasNoChildren) \"/\" \"Entw&APw-rfe\"\r\n",
        "* LIST (\\HasNoChildren) \"/\" \"Entw&APw-rfe\"" },
    { "* LIST (\\Noselect) NIL \"\"\r\n", "* LIST (\\Noselect) NIL \"\"" },
    { "* LIST () \"/\" {11}\r\nweird\"name)\r\n", "* LIST () \"/\" \"weird\\\"name)\"" },
    { "* 172 EXISTS\r\n", "* 172 EXISTS" },
    { "* OK [UIDVALIDITY 3857529045] UIDs valid\r\n", "* OK [UIDVALIDITY 3857529045] UIDs valid" },
    { "* OK [PERMANENTFLAGS (\\Deleted \\Seen \\*)] Limited\r\n",
        "* OK [PERMANENTFLAGS (\\Deleted \\Seen \\*)] Limited" },
    { "* FLAGS (\\Answered \\Flagged \\Deleted \\Seen \\Draft $Completed)\r\n",
        "* FLAGS (\\Answered \\Flagged \\Deleted \\Seen \\Draft $Completed)" },
    { "a5 OK [COPYUID 38505 304,319:320 3956:3958] Done\r\n",
        "a5 OK [COPYUID 38505 304,319:320 3956:3958] Done" },
    { "* SEARCH 2 84 882\r\n", "* SEARCH 2 84 882" },
    { "* SEARCH\r\n", "* SEARCH" },
    { "+ idling\r\n", "+ idling" },
    { "+\r\n", "+ " },
    { "* BYE Logging out\r\n", "* BYE Logging out" },
    { "* 3 EXPUNGE\n", "* 3 EXPUNGE" },
    { "* 12 FETCH (UID 7 RFC822.SIZE 1234 FLAGS (\\Seen $Completed) INTERNALDATE \"07-Dec-2026 10:00:00 "
      "+0100\" "
      "BODY[HEADER.FIELDS (SUBJECT MESSAGE-ID)] {40}\r\nSubject: (a {5}\r\n\r\nMessage-ID: "
      "<a@b>\r\n\r\n)\r\n",
        "* 12 FETCH (UID 7 RFC822.SIZE 1234 FLAGS (\\Seen $Completed) INTERNALDATE \"07-Dec-2026 10:00:00 "
        "+0100\" "
        "BODY[HEADER.FIELDS (SUBJECT MESSAGE-ID)] \"Subject: (a {5}\\r\\n\\r\\nMessage-ID: "
        "<a@b>\\r\\n\\r\\n\")" },
    { "* 2 FETCH (UID 8 BODY[1] \"a \\\"quoted\\\" \\\\ text\" BODY[2]<0> NIL)\r\n",
        "* 2 FETCH (UID 8 BODY[1] \"a \\\"quoted\\\" \\\\ text\" BODY[2]<0> NIL)" },
    { "* 3 FETCH (UID 9 BINARY[1] ~{3}\r\n" + QByteArray("\0\1\2", 3) + ")\r\n",
        "* 3 FETCH (UID 9 BINARY[1] \"\\x00\\x01\\x02\")" },
    { "* 4 FETCH (UID 10 BODY[TEXT] {0}\r\n BODY[1] {2}\r\nab)\r\n",
        "* 4 FETCH (UID 10 BODY[TEXT] \"\" BODY[1] \"ab\")" },
    { "* 5 FETCH (BODYSTRUCTURE ((\"text\" \"plain\" (\"charset\" \"utf-8\") NIL NIL \"7bit\" 12 1 NIL NIL "
      "NIL "
      "NIL)(\"application\" \"pdf\" (\"name\" \"a.pdf\") NIL NIL \"base64\" 300 NIL (\"attachment\" "
      "(\"filename\" "
      "\"a.pdf\")) NIL NIL) \"mixed\" (\"boundary\" \"b1\") NIL NIL NIL))\r\n",
        "* 5 FETCH (BODYSTRUCTURE ((\"text\" \"plain\" (\"charset\" \"utf-8\") NIL NIL \"7bit\" 12 1 NIL NIL "
        "NIL "
        "NIL) (\"application\" \"pdf\" (\"name\" \"a.pdf\") NIL NIL \"base64\" 300 NIL (\"attachment\" "
        "(\"filename\" "
        "\"a.pdf\")) NIL NIL) \"mixed\" (\"boundary\" \"b1\") NIL NIL NIL))" },
};

} // namespace

// Each case is parsed whole, then split in two at every position from 0 to its full size, so an
// empty piece at either end is included, and then fed one byte at a time. All three must give the
// same line, so parser state must survive every feed boundary, including inside literals and their
// CRLF. The ASSERT in the split loop ends the test at the first bad split.
TEST(ResponseParser, ReadsRealResponsesWhereverTheBytesAreCut)
{
    for (const WireCase& c : wireCases) {
        const QByteArrayView wire(c.wire);
        EXPECT_EQ(parsed({ wire }), std::vector<std::string> { c.expected }) << c.wire.toStdString();
        // Cut in two at every byte, and fed one byte at a time.
        for (qsizetype cut = 0; cut <= wire.size(); ++cut)
            ASSERT_EQ(parsed({ wire.first(cut), wire.sliced(cut) }), std::vector<std::string> { c.expected })
                << "cut at " << cut << " of " << c.wire.toStdString();
        // One-byte views into c.wire, which stays alive for the whole loop body.
        std::vector<QByteArrayView> bytes;
        for (qsizetype i = 0; i < wire.size(); ++i)
            bytes.push_back(wire.sliced(i, 1));
        EXPECT_EQ(parsed(bytes), std::vector<std::string> { c.expected }) << c.wire.toStdString();
    }
}

// Concatenated into one feed, the responses must be split at each line end and literal and
// returned in order. This includes the bare-LF EXPUNGE line.
TEST(ResponseParser, ReadsManyResponsesFedTogether)
{
    QByteArray all;
    std::vector<std::string> expected;
    for (const WireCase& c : wireCases) {
        all += c.wire;
        expected.push_back(c.expected);
    }
    EXPECT_EQ(parsed({ all }), expected);
}

// Each faulty response is followed by a good one in the same feed. The expected output is the
// faulty part read before the fault with " !", then the good response intact. In the literal case,
// the unclosed quote fails the line, but the announced {5} still consumes "ab)\r\n" and the lone
// ")" line closes it, so neither is read as a new response.
TEST(ResponseParser, AMalformedResponseFailsAloneAndTheStreamGoesOn)
{
    const QByteArray good = "* 9 FETCH (UID 20)\r\n";
    struct Case
    {
        const char* what;
        QByteArray wire;
        std::string expected;
    };
    const std::vector<Case> cases = {
        { "a list not closed", "* 5 FETCH (UID 11 FLAGS (\\Seen)\r\n",
            "* 5 FETCH (UID 11 FLAGS (\\Seen)) !" },
        { "a quoted string not closed", "* 6 FETCH (UID 12 BODY[1] \"unterminated)\r\n",
            "* 6 FETCH (UID 12 BODY[1]) !" },
        { "a closing parenthesis too many", "* 7 FETCH (UID 13))\r\n", "* 7 FETCH (UID 13) !" },
        { "a fault before a literal, which is skipped", "* 8 FETCH (UID \"x BODY[1] {5}\r\nab)\r\n)\r\n",
            "* 8 FETCH (UID) !" },
        { "a literal in the middle of a line", "* 8 FETCH (BODY[1] {5} UID 3)\r\n", "* 8 FETCH (BODY[1]) !" },
        { "a message number too large", "* 99999999999 FETCH (UID 1)\r\n", "* !" },
        { "a tagged response without a status", "a1 FETCH done\r\n", "a1 !" },
        { "a control character", QByteArray("* 4 FETCH (UID \x01)\r\n"), "* 4 FETCH (UID) !" },
    };
    // The good response must come out unchanged after every kind of fault.
    for (const Case& c : cases) {
        EXPECT_EQ(parsed({ c.wire + good }), (std::vector<std::string> { c.expected, "* 9 FETCH (UID 20)" }))
            << c.what;
    }
}

// Each limit is set low enough that one case breaks it: 100 nested parentheses against depth 8
// (the expected prefix keeps eight), a 17-byte literal against 16, a 400-byte atom against a
// 300-byte line (alone, or before a literal), and 25 numbers against 20 values.
TEST(ResponseParser, BoundsHostileInput)
{
    ParserLimits limits;
    limits.maxDepth = 8;
    limits.maxLineBytes = 300;
    limits.maxLiteralBytes = 16;
    limits.maxValues = 20;
    const QByteArray good = "* 9 FETCH (UID 20)\r\n";
    const std::vector<std::pair<QByteArray, std::string>> cases = {
        { "* 1 FETCH " + QByteArray(100, '(') + QByteArray(100, ')') + "\r\n", "* 1 FETCH ((((((((" },
        { "* 2 FETCH (BODY[1] {17}\r\n" + QByteArray(17, 'x') + ")\r\n", "* 2 FETCH (BODY[1])" },
        { "* 3 FETCH (FLAGS (" + QByteArray(400, 'f') + "))\r\n", "* 3 FETCH" },
        { "* 4 FETCH (BODY[1] " + QByteArray(400, 'y') + " {4}\r\nabcd)\r\n", "* 4 FETCH" },
        { "* SEARCH" + QByteArray(" 1").repeated(25) + "\r\n", "* SEARCH" + std::string(" 1").append(" 1") },
    };
    // Every case must give exactly two responses, the first malformed and the second the good one,
    // both whole and in pieces. The full expected prefix is checked only on the whole feed.
    for (const auto& [wire, start] : cases) {
        // Whole, and fed in pieces smaller than the longest line.
        std::vector<QByteArrayView> pieces;
        // Cuts the wire into 100-byte pieces with a shorter last one; a 250-byte wire gives 100,
        // 100 and 50.
        for (qsizetype i = 0; i < wire.size(); i += 100)
            pieces.push_back(QByteArrayView(wire).sliced(i, std::min<qsizetype>(100, wire.size() - i)));
        pieces.push_back(good);
        // Two feed plans: the whole wire then the good response, and the pieces, which already end
        // with the good response.
        for (const auto& feeds : { std::vector<QByteArrayView> { wire, good }, pieces }) {
            const auto out = parsed(feeds, limits);
            ASSERT_EQ(out.size(), 2U) << wire.left(60).toStdString();
            // Fed both ways, only the first character and the trailing " !" are required of the
            // faulty response.
            EXPECT_TRUE(out[0].starts_with(start.substr(0, 1)) && out[0].ends_with(" !")) << out[0];
            EXPECT_EQ(out[1], "* 9 FETCH (UID 20)");
        }
        // parsed() runs a second time only to print its result on failure.
        EXPECT_TRUE(parsed({ wire }, limits).front().starts_with(start)) << parsed({ wire }, limits).front();
    }
}

// readFetch reads past a bad item. The UID and size still come out when other items fail, and
// errors holds one entry per failing item, in order, each starting with the item's name. A UID
// that is not a number leaves uid empty but keeps the size. An unclosed list fails the whole
// response, so its error starts with "the response".
TEST(ResponseData, ReadsAFetchAndFailsOnlyItsBadItems)
{
    struct Case
    {
        QByteArray wire;
        std::optional<std::uint32_t> uid;
        std::optional<std::uint64_t> size;
        QStringList errors; // each error's item
    };
    const std::vector<Case> cases = {
        { "* 1 FETCH (UID 7 RFC822.SIZE 99 FLAGS (\\Seen) INTERNALDATE \" 7-Dec-2026 10:00:00 +0100\")\r\n",
            7, 99, {} },
        { "* 2 FETCH (UID 8 INTERNALDATE \"not a date\" RFC822.SIZE 99)\r\n", 8, 99, { "INTERNALDATE" } },
        { "* 3 FETCH (UID abc RFC822.SIZE 5)\r\n", std::nullopt, 5, { "UID" } },
        { "* 4 FETCH (UID 9 BODYSTRUCTURE (\"text\") RFC822.SIZE 6)\r\n", 9, 6, { "BODYSTRUCTURE" } },
        { "* 5 FETCH (UID 10 FLAGS \\Seen RFC822.SIZE 7)\r\n", 10, 7, { "FLAGS" } },
        { "* 6 FETCH (UID 11 BODY[1] (x) RFC822.SIZE 8 MODSEQ (12 13))\r\n", 11, 8, { "BODY[1]", "MODSEQ" } },
        { "* 7 FETCH (UID 12 RFC822.SIZE 9 FLAGS (\\Seen)\r\n", 12, 9, { "the response" } },
    };
    for (const Case& c : cases) {
        // The errors are counted first so the per-item prefix checks can index both lists.
        const FetchedMessage message = readFetch(one(c.wire));
        EXPECT_EQ(message.uid, c.uid) << c.wire.toStdString();
        EXPECT_EQ(message.size, c.size) << c.wire.toStdString();
        ASSERT_EQ(message.errors.size(), c.errors.size())
            << c.wire.toStdString() << message.errors.join('|').toStdString();
        for (qsizetype i = 0; i < c.errors.size(); ++i)
            EXPECT_TRUE(message.errors[i].startsWith(c.errors[i])) << message.errors[i].toStdString();
    }
}

// Reads sequence, MODSEQ, flags, date and header sections from one FETCH. The {20} literal is
// "Subject: Invoice" (16 bytes) plus two CRLFs.
TEST(ResponseData, ReadsTheFieldsOfAFetch)
{
    const FetchedMessage m = readFetch(one(
        "* 12 FETCH (UID 7 MODSEQ (41) FLAGS (\\Seen $Completed) INTERNALDATE \"07-Dec-2026 10:00:00 -0130\" "
        "BODY[HEADER.FIELDS (SUBJECT MESSAGE-ID)] {20}\r\nSubject: Invoice\r\n\r\n BODY[1]<0> NIL)\r\n"));
    EXPECT_TRUE(m.complete()) << m.errors.join('|').toStdString();
    EXPECT_EQ(m.sequence, 12U);
    EXPECT_EQ(m.modSeq, 41U);
    EXPECT_EQ(m.flags, (QByteArrayList { "\\Seen", "$Completed" }));
    ASSERT_TRUE(m.internalDate);
    // The -0130 offset means 10:00 local is 10:00 + 1:30 = 11:30 UTC.
    EXPECT_EQ(m.internalDate->toUTC(), QDateTime(QDate(2026, 12, 7), QTime(11, 30), Qt::UTC));
    // sectionKey turns a requested item with PEEK, lowercase names and extra spaces into the key
    // the response was stored under.
    EXPECT_EQ(m.sections.value(sectionKey("BODY.PEEK[header.fields (Subject   Message-ID)]")),
        "Subject: Invoice\r\n\r\n");
    // BODY[1]<0> NIL is stored under "BODY[1]" without its origin, present but with a null value.
    EXPECT_TRUE(m.sections.contains("BODY[1]"));
    EXPECT_TRUE(m.sections.value("BODY[1]").isNull());
}

// Section numbers come from position in the tree: parts of the nested alternative are 1.1 and 1.2,
// and the body inside the message/rfc822 part is 3.1.
TEST(ResponseData, ReadsABodyStructureIntoItsTree)
{
    // A message with a text and an HTML alternative, an attached PDF and a forwarded message.
    const FetchedMessage m = readFetch(one(
        "* 1 FETCH (UID 3 BODYSTRUCTURE (((\"text\" \"plain\" (\"charset\" \"utf-8\") NIL NIL "
        "\"quoted-printable\" 120 4 "
        "NIL NIL NIL NIL)(\"text\" \"html\" (\"charset\" \"utf-8\") NIL NIL \"7bit\" 300 8 NIL NIL NIL NIL) "
        "\"alternative\" (\"boundary\" \"b2\") NIL NIL NIL)(\"application\" \"pdf\" (\"name\" "
        "\"Invoice.pdf\") NIL "
        "NIL \"base64\" 5000 NIL (\"attachment\" (\"filename\" \"Rechnung.pdf\")) NIL NIL)(\"message\" "
        "\"rfc822\" NIL "
        "NIL NIL \"7bit\" 800 (NIL \"Fwd\" NIL NIL NIL NIL NIL NIL NIL NIL) (\"text\" \"plain\" (\"charset\" "
        "\"us-ascii\") NIL NIL \"7bit\" 20 1 NIL NIL NIL NIL) 30 NIL (\"inline\" NIL) NIL NIL) \"mixed\" "
        "(\"boundary\" \"b1\") NIL NIL NIL))\r\n"));
    ASSERT_TRUE(m.complete()) << m.errors.join('|').toStdString();
    ASSERT_TRUE(m.bodyStructure);
    const BodyPart& root = *m.bodyStructure;
    EXPECT_EQ(root.subtype, "mixed");
    EXPECT_EQ(root.parameters.value("boundary"), "b1");
    ASSERT_EQ(root.parts.size(), 3U);
    const BodyPart& alternative = root.parts[0];
    EXPECT_TRUE(alternative.isMultipart());
    ASSERT_EQ(alternative.parts.size(), 2U);
    EXPECT_EQ(alternative.parts[0].section, "1.1");
    EXPECT_EQ(alternative.parts[0].encoding, "quoted-printable");
    EXPECT_EQ(alternative.parts[0].lines, 4U);
    EXPECT_EQ(alternative.parts[1].section, "1.2");
    EXPECT_EQ(alternative.parts[1].subtype, "html");
    const BodyPart& pdf = root.parts[1];
    EXPECT_EQ(pdf.section, "2");
    EXPECT_EQ(pdf.disposition, "attachment");
    // The file name comes from the disposition's filename parameter, not the type's name
    // parameter, which differs here.
    EXPECT_EQ(pdf.fileName(), "Rechnung.pdf");
    EXPECT_EQ(pdf.size, 5000U);
    const BodyPart& forwarded = root.parts[2];
    EXPECT_EQ(forwarded.section, "3");
    EXPECT_EQ(forwarded.disposition, "inline");
    ASSERT_EQ(forwarded.parts.size(), 1U);
    EXPECT_EQ(forwarded.parts[0].section, "3.1");
    EXPECT_EQ(forwarded.parts[0].parameters.value("charset"), "us-ascii");

    // A single-part structure without extension fields gets section "1", and its type and
    // parameter names are lowercased while parameter values are kept.
    const FetchedMessage single = readFetch(one(
        "* 2 FETCH (BODYSTRUCTURE (\"TEXT\" \"PLAIN\" (\"CHARSET\" \"utf-8\") NIL NIL \"7BIT\" 5 1))\r\n"));
    ASSERT_TRUE(single.bodyStructure);
    EXPECT_EQ(single.bodyStructure->section, "1");
    EXPECT_EQ(single.bodyStructure->type, "text");
    EXPECT_EQ(single.bodyStructure->parameters.value("charset"), "utf-8");
}

// MailboxState::take returns true for each response it uses, including the tagged OK whose
// READ-ONLY code sets readOnly.
TEST(ResponseData, ReadsMailboxStateListAndCodes)
{
    MailboxState state;
    for (const char* line :
        { "* 172 EXISTS\r\n", "* FLAGS (\\Seen \\Deleted)\r\n", "* OK [UIDVALIDITY 3857529045] x\r\n",
            "* OK [UIDNEXT 4392] x\r\n", "* OK [HIGHESTMODSEQ 715194045007] x\r\n",
            "* OK [PERMANENTFLAGS (\\Seen \\*)] x\r\n", "a1 OK [READ-ONLY] EXAMINE completed\r\n" })
        EXPECT_TRUE(state.take(one(line))) << line;
    // An OK without a response code carries nothing for the state, so take returns false.
    EXPECT_FALSE(state.take(one("* OK Still here\r\n")));
    EXPECT_EQ(state.exists, 172U);
    EXPECT_EQ(state.uidValidity, 3857529045U);
    EXPECT_EQ(state.uidNext, 4392U);
    EXPECT_EQ(state.highestModSeq, 715194045007U);
    EXPECT_EQ(state.flags, (QByteArrayList { "\\Seen", "\\Deleted" }));
    EXPECT_EQ(state.permanentFlags, (QByteArrayList { "\\Seen", "\\*" }));
    EXPECT_TRUE(state.readOnly);

    QString error;
    const auto sent
        = readListEntry(one("* LIST (\\HasNoChildren \\Sent) \".\" \"Gesendete Objekte\"\r\n"), &error);
    ASSERT_TRUE(sent) << error.toStdString();
    EXPECT_EQ(sent->name, QStringLiteral("Gesendete Objekte"));
    EXPECT_EQ(sent->separator, QChar(u'.'));
    EXPECT_EQ(sent->specialUse(), "\\Sent");
    const auto drafts
        = readListEntry(one("* LIST (\\HasNoChildren) \"/\" \"Archiv/Entw&APw-rfe\"\r\n"), &error);
    ASSERT_TRUE(drafts);
    // The name is decoded from modified UTF-7 while wireName keeps the bytes as sent.
    EXPECT_EQ(drafts->name, QStringLiteral("Archiv/Entwürfe"));
    EXPECT_EQ(drafts->wireName, "Archiv/Entw&APw-rfe");
    // A NIL separator gives a null QChar, lowercase "inbox" is normalised to "INBOX", and
    // \Noselect makes the entry unselectable.
    const auto inbox = readListEntry(one("* LIST (\\Noselect) NIL inbox\r\n"), &error);
    ASSERT_TRUE(inbox);
    EXPECT_EQ(inbox->name, QStringLiteral("INBOX"));
    EXPECT_TRUE(inbox->separator.isNull());
    EXPECT_FALSE(inbox->selectable());
    // A separator longer than one character is rejected, and the reason is written to error.
    EXPECT_FALSE(readListEntry(one("* LIST (\\HasNoChildren) \"//\" x\r\n"), &error));
    EXPECT_FALSE(error.isEmpty());

    // Both UID sets are expanded, so 304,319:320 becomes 304, 319, 320 against 3956 to 3958.
    const auto copy = readCopyUid(one("a5 OK [COPYUID 38505 304,319:320 3956:3958] Done\r\n"));
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->uidValidity, 38505U);
    EXPECT_EQ(copy->source, (std::vector<std::uint32_t> { 304, 319, 320 }));
    EXPECT_EQ(copy->destination, (std::vector<std::uint32_t> { 3956, 3957, 3958 }));
    // Two source UIDs against one destination UID do not pair up, so no result is given.
    EXPECT_FALSE(readCopyUid(one("a5 OK [COPYUID 38505 304,319 3956] Done\r\n")));
    const auto append = readAppendUid(one("a6 OK [APPENDUID 38505 3955] APPEND completed\r\n"));
    ASSERT_TRUE(append);
    EXPECT_EQ(append->uid, 3955U);
    // Capability names are uppercased.
    EXPECT_EQ(readCapabilities(one("* CAPABILITY IMAP4rev1 move literal+\r\n")),
        (QByteArrayList { "IMAP4REV1", "MOVE", "LITERAL+" }));
    // The trailing (MODSEQ ...) group is skipped, while a number that does not parse fails the
    // whole search.
    EXPECT_EQ(
        readSearch(one("* SEARCH 2 84 (MODSEQ 917162500)\r\n")), (std::vector<std::uint32_t> { 2, 84 }));
    EXPECT_FALSE(readSearch(one("* SEARCH 2 x\r\n")));
}

// Ranges expand in either order ("5:3" gives 3, 4, 5). An empty set, zero, "*", an empty element
// and a range past the expansion bound are rejected. uidSetText sorts, drops duplicates and joins
// consecutive runs: 7,1,3,2,9,10,2 gives 1,2,3,7,9,10, so "1:3,7,9:10". The top of the 32-bit
// range is written without wrapping.
TEST(ResponseData, ReadsAndWritesUidSets)
{
    const std::vector<std::pair<QByteArray, std::optional<std::vector<std::uint32_t>>>> cases = {
        { "1:3,7", std::vector<std::uint32_t> { 1, 2, 3, 7 } },
        { "5:3", std::vector<std::uint32_t> { 3, 4, 5 } }, { "9", std::vector<std::uint32_t> { 9 } },
        { "", std::nullopt }, { "0", std::nullopt }, { "1:*", std::nullopt }, { "1,,2", std::nullopt },
        { "1:4294967295", std::nullopt }, // past the bound on what a set may expand to
    };
    for (const auto& [text, uids] : cases)
        EXPECT_EQ(readUidSet(text), uids) << text.toStdString();
    EXPECT_EQ(uidSetText({ 7, 1, 3, 2, 9, 10, 2 }), "1:3,7,9:10");
    EXPECT_EQ(uidSetText({ 4294967295U, 4294967294U }), "4294967294:4294967295");
}

// Valid dates are compared in UTC: 02:44:25 at -0700 is 09:44:25 UTC. The rejected texts are 29
// February of a non-leap year, an unknown month, a time without seconds and an offset without a
// sign.
TEST(ResponseData, ReadsInternalDates)
{
    const std::vector<std::pair<QByteArray, QDateTime>> cases = {
        { "17-Jul-1996 02:44:25 -0700", QDateTime(QDate(1996, 7, 17), QTime(9, 44, 25), Qt::UTC) },
        { " 7-Dec-2026 10:00:00 +0100", QDateTime(QDate(2026, 12, 7), QTime(9, 0), Qt::UTC) },
        { "29-Feb-2023 10:00:00 +0000", {} },
        { "07-Foo-2026 10:00:00 +0100", {} },
        { "07-Dec-2026 10:00 +0100", {} },
        { "07-Dec-2026 10:00:00 0100", {} },
    };
    for (const auto& [text, expected] : cases) {
        const auto date = readInternalDate(text);
        EXPECT_EQ(date.has_value(), expected.isValid()) << text.toStdString();
        if (date && expected.isValid()) {
            EXPECT_EQ(date->toUTC(), expected) << text.toStdString();
        }
    }
    // A half-hour offset, -5:30, is -19800 seconds from UTC.
    const QDateTime time(QDate(2026, 3, 5), QTime(8, 4, 9), QTimeZone(-5 * 3600 - 1800));
    EXPECT_EQ(kx::imap::readInternalDate("05-Mar-2026 08:04:09 -0530"), time);
}

// Each name must encode to its wire form and decode back to itself. A literal "&" is written "&-",
// and a character outside the Basic Multilingual Plane is encoded through its surrogate pair.
TEST(MailboxName, EncodesWhatTheDecoderReads)
{
    const std::vector<std::pair<QString, QByteArray>> cases = {
        { QStringLiteral("INBOX"), "INBOX" },
        { QStringLiteral("Entwürfe"), "Entw&APw-rfe" },
        { QStringLiteral("R&D"), "R&-D" },
        { QStringLiteral("~peter/mail/台北/日本語"), "~peter/mail/&U,BTFw-/&ZeVnLIqe-" },
        { QStringLiteral("Fotos 📷"), "Fotos &2D3c9w-" },
        { QStringLiteral("ü"), "&APw-" },
    };
    for (const auto& [name, wire] : cases) {
        EXPECT_EQ(encodeModifiedUtf7(name), wire) << name.toStdString();
        EXPECT_EQ(kx::mail::detail::decodeModifiedUtf7(QString::fromLatin1(wire)), name)
            << wire.toStdString();
    }
}

// For LOGIN, everything after the command word, user included, is replaced, and so is an announced
// literal. For AUTHENTICATE, the mechanism is kept and what follows it is replaced. The command
// word matches in any case and is kept as written.
TEST(ProtocolLog, RemovesTheSecretsOfALogin)
{
    const std::vector<std::pair<QByteArray, QByteArray>> cases = {
        { "k2 LOGIN \"kx\" \"hunter2\"", "k2 LOGIN <secret removed>" },
        { "k2 LOGIN kx {7}", "k2 LOGIN <secret removed>" },
        { "k3 AUTHENTICATE PLAIN AGt4AGh1bnRlcjI=", "k3 AUTHENTICATE PLAIN <secret removed>" },
        { "k3 authenticate XOAUTH2 dXNlcj1reAFhdXRo", "k3 authenticate XOAUTH2 <secret removed>" },
    };
    for (const auto& [line, logged] : cases)
        EXPECT_EQ(ProtocolLog::withoutSecret(line), logged);
}
