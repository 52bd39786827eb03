#pragma once

#include "mailstore/imap/ResponseParser.h"

#include <QByteArrayList>
#include <QDateTime>
#include <QMap>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>
#include <vector>

// Typed readings of the responses a filer needs.
namespace kx::imap {

// The capabilities of "* CAPABILITY ..." or of a [CAPABILITY ...] code, in upper case.
[[nodiscard]] QByteArrayList readCapabilities(const Response& response);

// One mailbox of "* LIST (attributes) separator name".
struct ListEntry
{
    QString name; // decoded from modified UTF-7 (as sent when it is not valid)
    QByteArray wireName; // as the server sent it, to name the mailbox in commands
    QChar separator; // null when the server has no hierarchy
    QByteArrayList attributes; // as sent ("\\HasNoChildren", "\\Sent")

    [[nodiscard]] bool hasAttribute(QByteArrayView attribute) const;
    [[nodiscard]] bool selectable() const;
    // The special use ("\\Sent", "\\Trash", ...) or empty.
    [[nodiscard]] QByteArray specialUse() const;
};

// The entry, or nullopt with a reason in *error.
[[nodiscard]] std::optional<ListEntry> readListEntry(const Response& response, QString* error);

// What SELECT or EXAMINE tells of a mailbox, gathered from its untagged responses and codes.
struct MailboxState
{
    std::optional<std::uint32_t> exists;
    std::optional<std::uint32_t> uidValidity;
    std::optional<std::uint32_t> uidNext;
    std::optional<std::uint64_t> highestModSeq;
    bool noModSeq = false;
    QByteArrayList flags;
    std::optional<QByteArrayList> permanentFlags;
    bool readOnly = false;

    // Takes what the response says of the mailbox; false when it says nothing of it.
    bool take(const Response& response);
};

// A UID set ("1:3,7") as its UIDs in order; nullopt when it is not one or holds more than
// maxCount UIDs.
[[nodiscard]] std::optional<std::vector<std::uint32_t>> readUidSet(
    QByteArrayView set, std::size_t maxCount = 1000000);
// The shortest UID set of uids (sorted and merged into ranges).
[[nodiscard]] QByteArray uidSetText(std::vector<std::uint32_t> uids);

// [COPYUID validity source destination]: the source UIDs and the UIDs of their copies, pair by
// pair.
struct CopyUid
{
    std::uint32_t uidValidity = 0;
    std::vector<std::uint32_t> source;
    std::vector<std::uint32_t> destination;
};
[[nodiscard]] std::optional<CopyUid> readCopyUid(const Response& response);

// [APPENDUID validity uid].
struct AppendUid
{
    std::uint32_t uidValidity = 0;
    std::uint32_t uid = 0;
};
[[nodiscard]] std::optional<AppendUid> readAppendUid(const Response& response);

// "* SEARCH 1 2 3" (a trailing "(MODSEQ n)" is left out).
[[nodiscard]] std::optional<std::vector<std::uint32_t>> readSearch(const Response& response);

// One part of a BODYSTRUCTURE, with its parts below it.
struct BodyPart
{
    QByteArray type; // lower case: "text", "multipart", "message"
    QByteArray subtype; // lower case: "plain", "mixed"
    QMap<QByteArray, QByteArray> parameters; // names in lower case
    QByteArray id;
    QByteArray description;
    QByteArray encoding; // lower case: "7bit", "base64", "quoted-printable"
    std::uint64_t size = 0;
    std::uint64_t lines = 0;
    QByteArray disposition; // lower case: "attachment", "inline" or empty
    QMap<QByteArray, QByteArray> dispositionParameters;
    // Where the part is, as BODY[...] names it: "1", "2.1"; "" for the message's only part and
    // "TEXT" parts of a message/rfc822 are not named apart.
    QByteArray section;
    std::vector<BodyPart> parts;

    [[nodiscard]] bool isMultipart() const { return type == "multipart"; }
    // The file name of the part from its disposition or its type's "name".
    [[nodiscard]] QByteArray fileName() const;
};

// One message of a FETCH response. Items that could not be read are told in errors, the others
// are kept.
struct FetchedMessage
{
    std::uint32_t sequence = 0;
    std::optional<std::uint32_t> uid;
    std::optional<QByteArrayList> flags;
    std::optional<QDateTime> internalDate;
    std::optional<std::uint64_t> size;
    std::optional<std::uint64_t> modSeq;
    std::optional<BodyPart> bodyStructure;
    // BODY[...] and BINARY[...] items by sectionKey(); NIL reads as a null array.
    QMap<QByteArray, QByteArray> sections;
    QStringList errors;

    [[nodiscard]] bool complete() const { return errors.isEmpty(); }
};

// The FETCH response as a message; errors names each item that failed.
[[nodiscard]] FetchedMessage readFetch(const Response& response);

// The key of a fetched section as the server names it back: "BODY.PEEK[header.fields (a b)]"
// and "BODY[HEADER.FIELDS (A B)]<0>" are both "BODY[HEADER.FIELDS (A B)]".
[[nodiscard]] QByteArray sectionKey(QByteArrayView item);

// INTERNALDATE ("17-Jul-1996 02:44:25 -0700").
[[nodiscard]] std::optional<QDateTime> readInternalDate(QByteArrayView text);

} // namespace kx::imap
