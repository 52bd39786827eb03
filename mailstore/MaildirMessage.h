#pragma once

#include "mailstore/MailStore.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QDateTime>
#include <QList>
#include <QString>
#include <optional>

// Reading one message file: the header fields and the body the mail store serves. GMime does
// the decoding; nothing here prints, throws or crashes on a damaged message: what cannot be
// read reads as empty.
namespace kx::mail::detail {

// The header fields the mail store serves. One scan of the header block keeps the raw value of
// each field of interest; each is decoded (RFC 2047, addresses, dates) when first asked, so a
// rule that reads only the sender never pays for the recipients or the dates.
class MessageHeaders
{
public:
    MessageHeaders() = default;
    // Scans the header block of a message (the whole file works as well).
    explicit MessageHeaders(const QByteArray& headerBlock);

    const QString& subject(); // decoded, unfolded
    const QString& fromAddress(); // the first mailbox of From (groups flattened)
    const QString& fromName(); // its display name, or the address when it has none
    const QList<Recipient>& recipients(); // To, then Cc, then Bcc, groups flattened
    const QString& ccLine(); // the decoded, unfolded Cc value
    const QString& bccLine(); // the decoded, unfolded Bcc value
    const QDateTime& sentOn(); // Date; invalid when missing or unreadable
    const QDateTime& topReceived(); // the date of the top Received header; invalid when none
    [[nodiscard]] int importance() const { return m_importance; }
    // The Message-ID as it stands, brackets kept.
    [[nodiscard]] const QString& messageId() const { return m_messageId; }

private:
    void decodeFrom();

    QByteArray m_rawSubject, m_rawFrom, m_rawTo, m_rawCc, m_rawBcc, m_rawDate, m_rawReceivedDate;
    int m_importance = ImportanceNormal;
    QString m_messageId;
    std::optional<QString> m_subject, m_ccLine, m_bccLine;
    std::optional<Recipient> m_from;
    std::optional<QList<Recipient>> m_recipients;
    std::optional<QDateTime> m_sentOn, m_topReceived;
};

// The most lines that may begin a part (those that start with "--") a message is parsed up to.
// Each parsed part costs a few kilobytes whatever its size, so a message of tiny parts would
// cost some thirty times what is read of it; the parts from the line past the bound on are
// neither parsed nor counted, and the body text ends there.
inline constexpr int MessagePartLimit = 1000;

// Where the parse of a message stops: the start of the line past MessagePartLimit that may begin
// a part, or -1 when there is none and the whole message is parsed. Every part starts with a
// delimiter line ("--" and its boundary), so the parts parsed are at most the limit.
qsizetype partBound(QByteArrayView mime);

struct MessageBody
{
    QString text; // the decoded plain text
    qint32 attachments = 0;
    // The message went on past MessagePartLimit: it holds at least attachments attachments.
    bool partsCut = false;
};

// The length of the header block (up to and including the blank line that ends it), or -1
// when bytes hold no complete header block yet. from: where to start looking for the line
// break that begins the blank line.
qsizetype headerBlockLength(const QByteArray& bytes, qsizetype from = 0);

// Header fields from the header block of a message (the whole file works as well).
inline MessageHeaders parseHeaders(const QByteArray& headerBlock)
{
    return MessageHeaders(headerBlock);
}

// Body text and attachment count from the whole message file. A message of one text/plain part
// in a plain transfer encoding is decoded directly (parsePlainBody); every other message goes
// through GMime (parseBodyWithGMime). Both give the same result for every message the first takes.
MessageBody parseBody(const QByteArray& message);

// The body of a message of one plain-text part whose headers and transfer encoding are simple
// enough to decode exactly as GMime would, without building GMime's object tree; nothing when
// the message is of any other kind, or has anything in it that this reading is not sure of.
std::optional<MessageBody> parsePlainBody(const QByteArray& message);

// The body as GMime's full parse gives it, whatever the message.
MessageBody parseBodyWithGMime(const QByteArray& message);

// Text of a body part: declared charset when it converts, else UTF-8 when valid, else
// windows-1252.
QString decodeBodyText(const QByteArray& bytes, const QByteArray& declaredCharset);

// Readable text of an HTML document: tags dropped, block ends as line breaks, entities decoded,
// scripts and styles left out.
QString htmlToText(const QString& html);

// Starts GMime once for the process and silences GLib's log output.
void ensureGMime();

} // namespace kx::mail::detail
