#pragma once

#include "mailstore/MaildirFiles.h"
#include "mailstore/MaildirMessage.h"
#include "mailstore/MessageList.h"

#include <QString>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

namespace kx::mail::detail {

// A message file as one open read it, with its header fields scanned.
struct MessageRead
{
    MessageStart start;
    MessageHeaders headers;
};

// Reads the message files of one folder listing on a thread of its own, in the listing's order
// and at most Window files ahead of the one last taken, so that reading the files and scanning
// their headers overlaps the work on the messages before them. The reads are taken in order
// from one other thread; a file the thread could not read is left to the taker to read itself.
class ReadAhead
{
public:
    static constexpr qsizetype Window = 32;

    // root: the store's root, files are opened from it down; dir: the folder's directory; files:
    // its listing.
    ReadAhead(QString root, QString dir, std::shared_ptr<const MessageList> files);
    ~ReadAhead();
    ReadAhead(const ReadAhead&) = delete;
    ReadAhead& operator=(const ReadAhead&) = delete;

    // The read of the file at index (0 to the listing's size - 1), waiting while the thread reads
    // it; files skipped over are never read. nullopt when the thread could not read the file, or
    // for an index before one already taken.
    std::optional<MessageRead> take(qsizetype index);

private:
    void run();
    // The thread, once it stopped with the window full, goes on when half of it is free again: it
    // is woken once for a run of files rather than for each.
    [[nodiscard]] bool readerMayGo() const
    {
        return m_stop || (m_next < m_files->size() && m_next - m_wanted <= Window / 2);
    }

    const QString m_root;
    const QString m_dir;
    const std::shared_ptr<const MessageList> m_files;

    std::mutex m_mutex;
    std::condition_variable m_readerWakes; // the thread waits on it for room in the window
    std::condition_variable m_takerWakes; // the taker waits on it for the file it takes
    bool m_readerWaiting = false;
    bool m_takerWaiting = false;
    qsizetype m_takerWaitsFor = 0; // the last index the waiting taker waits to be read
    std::deque<std::pair<qsizetype, std::optional<MessageRead>>> m_ready; // in index order
    qsizetype m_next = 0; // the next index the thread reads
    qsizetype m_wanted = 0; // the lowest index still to be taken
    bool m_stop = false;
    std::thread m_thread; // started last, once the rest is in place
};

} // namespace kx::mail::detail
