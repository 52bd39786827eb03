/*
 * Reads parsed server responses (Value trees inside a Response) into typed results, from
 * capability lists and mailbox listings to whole FETCH messages with their body structure. Helpers
 * in the unnamed namespace throw ItemError when a field is missing or has the wrong shape.
 * readListEntry and readFetch catch it: the first gives up with a reason, the second notes the
 * item and goes on. The remaining readers never call these helpers; they report failure with
 * nullopt, false or an empty result.
 */
#include "mailstore/imap/ResponseData.h"

#include "mailstore/ModifiedUtf7.h"

#include <QTimeZone>
#include <algorithm>
#include <stdexcept>

namespace kx::imap {

namespace {

// A fault in one item's value; caught where the item is read.
struct ItemError : std::runtime_error
{
    using std::runtime_error::runtime_error;
};

// Every throw here is caught in readListEntry or in readFetch's per-item block.
[[noreturn]] void bad(const char* what)
{
    throw ItemError(what);
}

// Turns a field missing from the end of a list into an ItemError carrying the given reason,
// instead of an out-of-range read.
const Value& at(const std::vector<Value>& items, std::size_t i, const char* what)
{
    if (i >= items.size())
        bad(what);
    return items[i];
}

// A string, an atom or NIL (the empty text).
QByteArray nstring(const Value& value, const char* what)
{
    if (value.isNil())
        return {};
    if (!value.isText())
        bad(what);
    return value.text;
}

std::uint64_t number(const Value& value, const char* what)
{
    // An empty optional from number() means the value is not a number, and that is treated as a
    // fault.
    const auto n = value.number();
    if (!n)
        bad(what);
    return *n;
}

// "(name value name value)" or NIL, names in lower case.
QMap<QByteArray, QByteArray> parameters(const Value& value)
{
    QMap<QByteArray, QByteArray> result;
    if (value.isNil())
        return result;
    // An odd count would leave a name without its value.
    if (!value.isList() || value.items.size() % 2 != 0)
        bad("body parameters that are not pairs");
    // QMap::insert replaces, so a repeated name keeps its last value.
    for (std::size_t i = 0; i < value.items.size(); i += 2)
        result.insert(nstring(value.items[i], "a parameter name").toLower(),
            nstring(value.items[i + 1], "a parameter value"));
    return result;
}

// For example, prefix "2" and index 1 give "2.1", and an empty prefix gives just "1".
QByteArray joined(const QByteArray& prefix, std::size_t index)
{
    const QByteArray n = QByteArray::number(static_cast<qulonglong>(index));
    return prefix.isEmpty() ? n : prefix + '.' + n;
}

// The disposition and what follows it, from the first extension field after the MD5 (a single
// part) or after the parameters (a multipart).
void readDisposition(BodyPart& part, const std::vector<Value>& items, std::size_t i)
{
    // A missing or NIL disposition leaves disposition and its parameters empty.
    if (i >= items.size() || items[i].isNil())
        return;
    const Value& disposition = items[i];
    if (!disposition.isList() || disposition.items.empty())
        bad("a disposition that is not a list");
    part.disposition = nstring(disposition.items[0], "a disposition").toLower();
    if (disposition.items.size() > 1)
        part.dispositionParameters = parameters(disposition.items[1]);
}

// singleSection is the section a single part gets, and childPrefix is what a multipart's children
// are numbered under. From readFetch's call ("1", empty), a one-part message is section "1", while
// a multipart is "" with children "1", "2". A child multipart at "2" is called with ("2", "2"), so
// its children are "2.1", "2.2".
BodyPart readBody(const Value& value, const QByteArray& singleSection, const QByteArray& childPrefix)
{
    if (!value.isList() || value.items.empty())
        bad("a body that is not a list");
    const auto& items = value.items;
    BodyPart part;
    if (items[0].isList()) {
        part.type = "multipart";
        part.section = childPrefix;
        std::size_t i = 0;
        // The leading lists are the children; the first non-list is the subtype.
        for (; i < items.size() && items[i].isList(); ++i) {
            const QByteArray section = joined(childPrefix, i + 1);
            part.parts.push_back(readBody(items[i], section, section));
        }
        // A multipart made only of children has no index i left, so at() throws.
        part.subtype = nstring(at(items, i, "a multipart without its subtype"), "a subtype").toLower();
        if (i + 1 < items.size())
            part.parameters = parameters(items[i + 1]);
        // A multipart has no MD5, so its disposition sits right after the parameters.
        readDisposition(part, items, i + 2);
        return part;
    }
    part.section = singleSection;
    part.type = nstring(items[0], "a media type").toLower();
    part.subtype = nstring(at(items, 1, "a part without its subtype"), "a subtype").toLower();
    part.parameters = parameters(at(items, 2, "a part without its parameters"));
    part.id = nstring(at(items, 3, "a part without its id"), "a content id");
    part.description = nstring(at(items, 4, "a part without its description"), "a description");
    part.encoding = nstring(at(items, 5, "a part without its encoding"), "an encoding").toLower();
    part.size = number(at(items, 6, "a part without its size"), "a size that is not a number");
    // next is the index just after the size field; text and message parts add fields, and the MD5
    // sits at next.
    std::size_t next = 7;
    if (part.type == "text") {
        part.lines = number(at(items, 7, "a text part without its lines"), "lines that are not a number");
        next = 8;
    } else if (part.type == "message" && (part.subtype == "rfc822" || part.subtype == "global")) {
        // The envelope, the enclosed message's body and its lines.
        if (items.size() > 9 && items[8].isList()) {
            // The enclosed message gets singleSection + ".1" if it is single. If it is multipart,
            // its parts are numbered under the rfc822 part itself: "2.1", "2.2" for a part at "2".
            part.parts.push_back(readBody(items[8], singleSection + ".1", singleSection));
            part.lines = number(items[9], "lines that are not a number");
            next = 10;
        }
    }
    // Extension data: MD5, disposition, language, location.
    readDisposition(part, items, next + 1);
    return part;
}

QByteArrayList atoms(const Value& list, const char* what)
{
    // The whole list fails if it is not a list or any item in it is not text.
    if (!list.isList())
        bad(what);
    QByteArrayList result;
    result.reserve(static_cast<qsizetype>(list.items.size()));
    for (const Value& item : list.items) {
        if (!item.isText())
            bad(what);
        result.append(item.text);
    }
    return result;
}

} // namespace

QByteArrayList readCapabilities(const Response& response)
{
    const std::vector<Value>* items = nullptr;
    // The untagged CAPABILITY response is checked first, then a CAPABILITY response code. Only
    // atoms are kept, upper-cased so comparisons need no case folding.
    if (response.name == "CAPABILITY")
        items = &response.items;
    else if (response.code == "CAPABILITY")
        items = &response.codeArgs;
    QByteArrayList result;
    if (!items)
        return result;
    for (const Value& item : *items)
        if (item.isAtom())
            result.append(item.text.toUpper());
    return result;
}

bool ListEntry::hasAttribute(QByteArrayView attribute) const
{
    return std::any_of(attributes.begin(), attributes.end(),
        [&](const QByteArray& a) { return a.compare(attribute, Qt::CaseInsensitive) == 0; });
}

bool ListEntry::selectable() const
{
    // Both names are matched without regard to case, through hasAttribute.
    return !hasAttribute("\\Noselect") && !hasAttribute("\\NonExistent");
}

QByteArray ListEntry::specialUse() const
{
    // The first match in this order wins, and the table's own spelling is returned, not the
    // server's.
    static const char* const uses[]
        = { "\\All", "\\Archive", "\\Drafts", "\\Flagged", "\\Junk", "\\Sent", "\\Trash" };
    for (const char* use : uses)
        if (hasAttribute(use))
            return use;
    return {};
}

std::optional<ListEntry> readListEntry(const Response& response, QString* error)
{
    try {
        if (response.name != "LIST" && response.name != "LSUB")
            bad("not a LIST response");
        // The parser's own reason is passed on as the error text.
        if (response.malformed())
            throw ItemError(response.error.toStdString());
        ListEntry entry;
        entry.attributes = atoms(at(response.items, 0, "no attributes"), "attributes that are not a list");
        const Value& separator = at(response.items, 1, "no hierarchy separator");
        if (!separator.isNil()) {
            // The separator must be exactly one byte; NIL leaves it null.
            if (!separator.isText() || separator.text.size() != 1)
                bad("a hierarchy separator that is not one character");
            entry.separator = QChar::fromLatin1(separator.text.front());
        }
        const Value& name = at(response.items, 2, "no mailbox name");
        if (!name.isText())
            bad("a mailbox name that is not a string");
        entry.wireName = name.text;
        // INBOX is matched in any case and always shown as "INBOX", never decoded.
        if (entry.wireName.compare("INBOX", Qt::CaseInsensitive) == 0) {
            entry.name = QStringLiteral("INBOX");
        } else {
            const QString raw = QString::fromUtf8(entry.wireName);
            // A name that does not decode is shown as its raw UTF-8.
            entry.name = mail::detail::decodeModifiedUtf7(raw).value_or(raw);
        }
        return entry;
    } catch (const ItemError& e) {
        if (error)
            *error = QString::fromUtf8(e.what());
        return std::nullopt;
    }
}

bool MailboxState::take(const Response& response)
{
    // Only untagged EXISTS counts, and only when it carries a number.
    if (response.kind == Response::Kind::Untagged && response.name == "EXISTS" && response.number) {
        exists = response.number;
        return true;
    }
    if (response.name == "FLAGS" && !response.items.empty() && response.items[0].isList()) {
        // Each FLAGS response replaces the list, and non-atoms are skipped.
        flags.clear();
        for (const Value& flag : response.items[0].items)
            if (flag.isAtom())
                flags.append(flag.text);
        return true;
    }
    // The codes below are taken only from OK responses.
    if (response.status != "OK" || response.code.isEmpty())
        return false;
    const auto firstNumber = [&]() -> std::optional<std::uint64_t> {
        return response.codeArgs.empty() ? std::nullopt : response.codeArgs[0].number();
    };
    if (response.code == "UIDVALIDITY" || response.code == "UIDNEXT") {
        const auto n = firstNumber();
        // A value above 32 bits is refused rather than cut down.
        if (!n || *n > UINT32_MAX)
            return false;
        (response.code == "UIDVALIDITY" ? uidValidity : uidNext) = static_cast<std::uint32_t>(*n);
        return true;
    }
    if (response.code == "HIGHESTMODSEQ") {
        // A code without a number clears any earlier value and reports false.
        highestModSeq = firstNumber();
        return highestModSeq.has_value();
    }
    if (response.code == "NOMODSEQ") {
        noModSeq = true;
        return true;
    }
    // Like FLAGS, this replaces the earlier list and skips non-atoms.
    if (response.code == "PERMANENTFLAGS" && !response.codeArgs.empty() && response.codeArgs[0].isList()) {
        QByteArrayList list;
        for (const Value& flag : response.codeArgs[0].items)
            if (flag.isAtom())
                list.append(flag.text);
        permanentFlags = list;
        return true;
    }
    if (response.code == "READ-ONLY" || response.code == "READ-WRITE") {
        readOnly = response.code == "READ-ONLY";
        return true;
    }
    return false;
}

// Each comma-separated range is expanded in the order given, with no sorting or merging. For
// example "1:3,7" gives 1, 2, 3, 7, "5:3" gives 3, 4, 5, and "7,1:2" gives 7, 1, 2.
std::optional<std::vector<std::uint32_t>> readUidSet(QByteArrayView set, std::size_t maxCount)
{
    std::vector<std::uint32_t> result;
    if (set.isEmpty())
        return std::nullopt;
    for (const QByteArray& range : set.toByteArray().split(',')) {
        const qsizetype colon = range.indexOf(':');
        const Value first { Value::Kind::Atom, colon < 0 ? range : range.left(colon), {} };
        const Value last { Value::Kind::Atom, colon < 0 ? range : range.mid(colon + 1), {} };
        const auto a = first.number32();
        const auto b = last.number32();
        // UID 0 is refused, as is anything number32() cannot read.
        if (!a || !b || *a == 0 || *b == 0)
            return std::nullopt;
        const std::uint32_t low = std::min(*a, *b);
        const std::uint32_t high = std::max(*a, *b);
        // The size is counted in 64 bits before anything is expanded. This means "1:4294967295"
        // neither wraps nor fills memory; it fails the maxCount check.
        if (result.size() + (std::uint64_t { high } - low + 1) > maxCount)
            return std::nullopt;
        // A 64-bit counter lets the loop end when high is the largest 32-bit value.
        for (std::uint64_t uid = low; uid <= high; ++uid)
            result.push_back(static_cast<std::uint32_t>(uid));
    }
    return result;
}

// Takes a copy so it can sort and drop duplicates. For example, {7, 3, 1, 2, 2} becomes "1:3,7",
// and an empty vector gives empty text.
QByteArray uidSetText(std::vector<std::uint32_t> uids)
{
    std::sort(uids.begin(), uids.end());
    uids.erase(std::unique(uids.begin(), uids.end()), uids.end());
    QByteArray text;
    for (std::size_t i = 0; i < uids.size();) {
        std::size_t j = i;
        // j moves to the end of the run of consecutive UIDs starting at i.
        while (j + 1 < uids.size() && uids[j + 1] == uids[j] + 1)
            ++j;
        if (!text.isEmpty())
            text += ',';
        text += QByteArray::number(uids[i]);
        if (j > i)
            text += ':' + QByteArray::number(uids[j]);
        i = j + 1;
    }
    return text;
}

std::optional<CopyUid> readCopyUid(const Response& response)
{
    if (response.code != "COPYUID" || response.codeArgs.size() < 3)
        return std::nullopt;
    const auto validity = response.codeArgs[0].number32();
    if (!validity || !response.codeArgs[1].isAtom() || !response.codeArgs[2].isAtom())
        return std::nullopt;
    auto source = readUidSet(response.codeArgs[1].text);
    auto destination = readUidSet(response.codeArgs[2].text);
    // Equal counts let the source and destination UIDs be paired by position.
    if (!source || !destination || source->size() != destination->size())
        return std::nullopt;
    return CopyUid { *validity, std::move(*source), std::move(*destination) };
}

std::optional<AppendUid> readAppendUid(const Response& response)
{
    if (response.code != "APPENDUID" || response.codeArgs.size() < 2)
        return std::nullopt;
    const auto validity = response.codeArgs[0].number32();
    const auto uid = response.codeArgs[1].number32();
    if (!validity || !uid)
        return std::nullopt;
    return AppendUid { *validity, *uid };
}

std::optional<std::vector<std::uint32_t>> readSearch(const Response& response)
{
    if (response.name != "SEARCH" || response.malformed())
        return std::nullopt;
    std::vector<std::uint32_t> result;
    result.reserve(response.items.size());
    for (const Value& item : response.items) {
        // A list item, such as the MODSEQ annex, is skipped; any other item that is not a number
        // fails the whole response.
        if (item.isList())
            continue; // (MODSEQ n)
        const auto n = item.number32();
        if (!n)
            return std::nullopt;
        result.push_back(*n);
    }
    return result;
}

QByteArray BodyPart::fileName() const
{
    // The disposition's filename wins. Names are stored in lower case, so the lower-case keys find
    // any spelling the server used.
    const QByteArray name = dispositionParameters.value("filename");
    return name.isEmpty() ? parameters.value("name") : name;
}

QByteArray sectionKey(QByteArrayView item)
{
    QByteArray key = item.toByteArray().toUpper();
    // ".PEEK" is cut out, so "BODY.PEEK[" becomes "BODY[" and "BINARY.PEEK[" becomes "BINARY[".
    if (key.startsWith("BODY.PEEK["))
        key.remove(4, 5);
    else if (key.startsWith("BINARY.PEEK["))
        key.remove(6, 5);
    const qsizetype close = key.lastIndexOf(']');
    // Drops anything after the last "]", such as a partial "<0>". Keys without "]", such as
    // RFC822.TEXT, stay whole.
    if (close >= 0)
        key.truncate(close + 1);
    // simplified() collapses runs of spaces, so differently spaced field lists give one key.
    return key.simplified();
}

std::optional<QDateTime> readInternalDate(QByteArrayView text)
{
    // "dd-Mon-yyyy hh:mm:ss +zzzz", the day perhaps with a leading space.
    const QByteArray s = text.toByteArray().trimmed();
    static const char* const months[]
        = { "JAN", "FEB", "MAR", "APR", "MAY", "JUN", "JUL", "AUG", "SEP", "OCT", "NOV", "DEC" };
    const QList<QByteArray> parts = s.split(' ');
    if (parts.size() != 3)
        return std::nullopt;
    const QList<QByteArray> date = parts[0].split('-');
    const QList<QByteArray> time = parts[1].split(':');
    const QByteArray& zone = parts[2];
    if (date.size() != 3 || time.size() != 3 || zone.size() != 5 || (zone[0] != '+' && zone[0] != '-'))
        return std::nullopt;
    int month = 0;
    // The month name is matched in any case against the table.
    for (int i = 0; i < 12; ++i)
        if (date[1].toUpper() == months[i])
            month = i + 1;
    // Every number must read, or the date fails.
    bool ok[7] = {};
    const int day = date[0].toInt(&ok[0]);
    const int year = date[2].toInt(&ok[1]);
    const int hour = time[0].toInt(&ok[2]);
    const int minute = time[1].toInt(&ok[3]);
    const int second = time[2].toInt(&ok[4]);
    const int zoneHours = zone.mid(1, 2).toInt(&ok[5]);
    const int zoneMinutes = zone.mid(3, 2).toInt(&ok[6]);
    // Zone minutes above 59 are refused here; hours are left to the QTime and offset steps.
    if (month == 0 || std::find(std::begin(ok), std::end(ok), false) != std::end(ok) || zoneMinutes > 59)
        return std::nullopt;
    const QDate d(year, month, day);
    const QTime t(hour, minute, second);
    if (!d.isValid() || !t.isValid())
        return std::nullopt;
    // For example, "-0700" gives -(7 × 3600 + 0) = -25200 seconds.
    const int offset = (zone[0] == '-' ? -1 : 1) * (zoneHours * 3600 + zoneMinutes * 60);
    // The result carries a fixed UTC offset, not a named zone.
    return QDateTime(d, t, QTimeZone(offset));
}

FetchedMessage readFetch(const Response& response)
{
    FetchedMessage message;
    // Sequence 0 stands for a response without a number.
    message.sequence = response.number.value_or(0);
    // A malformed response is still read as far as its items go, with the parse error listed
    // first.
    if (response.malformed())
        message.errors.append(
            QStringLiteral("the response could not be read to its end: %1").arg(response.error));
    if (response.name != "FETCH" || !response.number) {
        message.errors.append(QStringLiteral("not a FETCH response"));
        return message;
    }
    if (response.items.empty() || !response.items[0].isList()) {
        message.errors.append(QStringLiteral("a FETCH response without its list of items"));
        return message;
    }
    const auto& items = response.items[0].items;
    // Items come as name, value pairs, hence the step of two.
    for (std::size_t i = 0; i < items.size(); i += 2) {
        const Value& name = items[i];
        if (!name.isAtom()) {
            message.errors.append(QStringLiteral("an item name that is not an atom"));
            break; // the pairs are out of step from here on
        }
        const QByteArray upper = name.text.toUpper();
        const QString shown = QString::fromLatin1(upper);
        if (i + 1 >= items.size()) {
            message.errors.append(QStringLiteral("%1: no value").arg(shown));
            break;
        }
        const Value& value = items[i + 1];
        try {
            if (upper == "UID") {
                message.uid = value.number32();
                // UID 0 is refused as well as a non-number; the bad value stays set in uid.
                if (!message.uid || *message.uid == 0)
                    bad("not a UID");
            } else if (upper == "FLAGS") {
                message.flags = atoms(value, "not a list of flags");
            } else if (upper == "INTERNALDATE") {
                if (!value.isString())
                    bad("not a quoted date");
                message.internalDate = readInternalDate(value.text);
                if (!message.internalDate)
                    bad("not a date");
            } else if (upper == "RFC822.SIZE") {
                message.size = number(value, "not a number");
            } else if (upper == "MODSEQ") {
                if (!value.isList() || value.items.size() != 1)
                    bad("not a list of one number");
                message.modSeq = number(value.items[0], "not a number");
            } else if (upper == "BODYSTRUCTURE" || upper == "BODY") {
                // Both names get the same reading, with the top part at section "1" or, when
                // multipart, children from "1".
                message.bodyStructure = readBody(value, "1", {});
            } else if (upper.startsWith("BODY[") || upper.startsWith("BINARY[")
                || upper.startsWith("RFC822")) {
                if (!value.isNil() && !value.isString())
                    bad("not a string");
                // Unknown item names fall through every branch and are ignored without an error.
                message.sections.insert(sectionKey(upper), value.isNil() ? QByteArray() : value.text);
            }
        } catch (const ItemError& e) {
            message.errors.append(QStringLiteral("%1: %2").arg(shown, QString::fromUtf8(e.what())));
        }
    }
    return message;
}

} // namespace kx::imap
