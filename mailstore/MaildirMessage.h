#pragma once

#include "mailstore/MailStore.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

// Reading one message file: the header fields and the body the mail store serves. GMime does
// the decoding; nothing here prints, throws or crashes on a damaged message: what cannot be
// read reads as empty.
namespace kx::mail::detail {

struct MessageHeaders
{
    QString subject; // decoded, unfolded
    QString fromAddress; // the first mailbox of From (groups flattened)
    QString fromName; // its display name, or the address when it has none
    QList<Recipient> recipients; // To, then Cc, then Bcc, groups flattened
    QString ccLine; // the decoded, unfolded Cc value
    QString bccLine; // the decoded, unfolded Bcc value
    QDateTime sentOn; // Date; invalid when missing or unreadable
    QDateTime topReceived; // the date of the top Received header; invalid when none
    int importance = ImportanceNormal;
};

struct MessageBody
{
    QString text; // the decoded plain text
    qint32 attachments = 0;
};

// The length of the header block (up to and including the blank line that ends it), or -1
// when bytes hold no complete header block yet. from: where to start looking for the line
// break that begins the blank line.
qsizetype headerBlockLength(const QByteArray& bytes, qsizetype from = 0);

// Header fields from the header block of a message (the whole file works as well).
MessageHeaders parseHeaders(const QByteArray& headerBlock);

// Body text and attachment count from the whole message file.
MessageBody parseBody(const QByteArray& message);

// Text of a body part: declared charset when it converts, else UTF-8 when valid, else
// windows-1252.
QString decodeBodyText(const QByteArray& bytes, const QByteArray& declaredCharset);

// Readable text of an HTML document: tags dropped, block ends as line breaks, entities decoded,
// scripts and styles left out.
QString htmlToText(const QString& html);

// Starts GMime once for the process and silences GLib's log output.
void ensureGMime();

} // namespace kx::mail::detail
