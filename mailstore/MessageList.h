#pragma once

#include "mailstore/MaildirFiles.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace kx::mail::detail {

// The message files of one listing of a folder, in a fixed order: by the delivery time leading
// the name, then by name (cur/ and new/ together). Each file name is kept once, in the bytes the
// directory gave, with the length of its unique part; a MessageFile is made only when one is asked
// for. A folder of 100,000 messages costs a few megabytes.
class MessageList
{
public:
    qsizetype size() const { return qsizetype(m_entries.size()); }
    // The file at index (0 to size() - 1).
    MessageFile at(qsizetype index) const;
    // The index of the file of that unique name; -1 when there is none.
    qsizetype find(const QString& unique) const;

    // Adds a regular file of cur/ (inNew false) or new/ by its name as the directory gave it.
    void add(bool inNew, QByteArrayView name);
    // Puts the files in their order and prepares find; called once, after the last add.
    void finish();

private:
    struct Entry
    {
        qint64 time = 0; // the delivery time leading the name; 0 when it has none
        quint32 offset = 0; // where the name starts in m_names
        quint16 length = 0; // the name's length in bytes (a file name has at most 255)
        quint16 uniqueLength : 15 = 0; // the length of the part before the info part
        quint16 inNew : 1 = 0;
    };
    QByteArrayView nameOf(const Entry& e) const { return QByteArrayView(m_names).sliced(e.offset, e.length); }
    QByteArrayView uniqueOf(const Entry& e) const
    {
        return QByteArrayView(m_names).sliced(e.offset, e.uniqueLength);
    }

    QByteArray m_names;
    std::vector<Entry> m_entries;
    std::vector<quint32> m_byUnique; // indexes of m_entries ordered by unique name
};

// One readdir of cur/ and new/ of the Maildir dir (root or a folder below it, opened from the
// root down without following a link): regular files, hidden names and links left out. Fails
// (nullopt, errno set) when the folder cannot be listed. meanwhile, when set, is called after
// every ListingStep directory entries, between two reads of the directory's entries.
constexpr qsizetype ListingStep = 1024;
std::optional<MessageList> listMessages(
    const QString& root, const QString& dir, const std::function<void()>& meanwhile = {});

} // namespace kx::mail::detail
