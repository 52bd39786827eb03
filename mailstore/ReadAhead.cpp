#include "mailstore/ReadAhead.h"

#include <QFile>
#include <algorithm>

namespace kx::mail::detail {

ReadAhead::ReadAhead(QString root, QString dir, std::shared_ptr<const MessageList> files)
    : m_root(std::move(root))
    , m_dir(std::move(dir))
    , m_files(std::move(files))
    , m_thread([this] { run(); })
{
}

ReadAhead::~ReadAhead()
{
    {
        const std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_readerWakes.notify_all();
    m_thread.join();
}

std::optional<MessageRead> ReadAhead::take(qsizetype index)
{
    std::unique_lock lock(m_mutex);
    if (index < m_wanted || index >= m_files->size())
        return std::nullopt;
    m_wanted = index;
    m_next = std::max(m_next, index);
    while (!m_ready.empty() && m_ready.front().first < index)
        m_ready.pop_front();
    // Each side wakes the other only when it waits for what just happened: a wake-up is a call
    // into the kernel, a notice to nobody is not.
    const auto ready = [&] { return !m_ready.empty() && m_ready.front().first == index; };
    if (!ready()) {
        if (m_readerWaiting && readerMayGo())
            m_readerWakes.notify_one();
        // A taker that had to wait waits for a run of files, so that it does not wait (and is not
        // woken) again at the next one.
        m_takerWaitsFor = std::min(index + Window / 4, m_files->size() - 1);
        m_takerWaiting = true;
        m_takerWakes.wait(
            lock, [&] { return ready() && (m_ready.back().first >= m_takerWaitsFor || m_stop); });
        m_takerWaiting = false;
    }
    std::optional<MessageRead> read = std::move(m_ready.front().second);
    m_ready.pop_front();
    m_wanted = index + 1;
    const bool wake = m_readerWaiting && readerMayGo();
    lock.unlock();
    if (wake)
        m_readerWakes.notify_one();
    return read;
}

void ReadAhead::run()
{
    // cur/ and new/ opened once from the root down, each file then opened in them by its name.
    const UniqueFd folder = openDirBelow(m_root, m_dir);
    const UniqueFd cur = folder ? openSubdir(folder.get(), "cur") : UniqueFd();
    const UniqueFd fresh = folder ? openSubdir(folder.get(), "new") : UniqueFd();
    std::unique_lock lock(m_mutex);
    while (true) {
        if (!m_stop && !(m_next < m_files->size() && m_next < m_wanted + Window)) {
            m_readerWaiting = true;
            m_readerWakes.wait(lock, [&] { return readerMayGo(); });
            m_readerWaiting = false;
        }
        if (m_stop)
            return;
        const qsizetype index = m_next++;
        lock.unlock();
        std::optional<MessageRead> read;
        try {
            const MessageFile file = m_files->at(index);
            const UniqueFd& sub = file.sub == QLatin1String("new") ? fresh : cur;
            if (std::optional<MessageStart> start = sub
                    ? readMessageStartAt(sub.get(), QFile::encodeName(file.name))
                    : readMessageStart(
                        m_root, m_dir + QLatin1Char('/') + file.sub + QLatin1Char('/') + file.name)) {
                MessageHeaders headers = parseHeaders(start->bytes);
                read = MessageRead { std::move(*start), std::move(headers) };
            }
        } catch (...) {
            // Out of memory: the taker reads the file itself.
            read.reset();
        }
        lock.lock();
        if (index >= m_wanted) {
            m_ready.emplace_back(index, std::move(read));
            if (m_takerWaiting && index >= m_takerWaitsFor)
                m_takerWakes.notify_one();
        }
    }
}

} // namespace kx::mail::detail
