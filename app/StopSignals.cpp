#include "app/StopSignals.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace kx {

namespace {

constexpr std::array<int, 3> Stops { SIGINT, SIGTERM, SIGHUP };

volatile std::sig_atomic_t firstCaught = 0;
// The pipe's two ends, -1 while no StopSignals lives. Read by the handler: lock-free atomics.
std::atomic<int> pipeWrite { -1 };
static_assert(std::atomic<int>::is_always_lock_free);
int pipeRead = -1;
std::array<struct sigaction, Stops.size()> previous {};

void caught(int signal)
{
    const int saved = errno;
    if (firstCaught == 0)
        firstCaught = signal;
    const int fd = pipeWrite.load();
    if (fd >= 0) {
        const unsigned char byte = static_cast<unsigned char>(signal);
        // A full pipe already holds a notice the event loop has yet to read.
        [[maybe_unused]] const ssize_t written = ::write(fd, &byte, 1);
    }
    errno = saved;
}

} // namespace

StopSignals::StopSignals(QObject* parent)
    : QObject(parent)
{
    firstCaught = 0;
    int fds[2];
    // Without an event loop (no application object) the first signal is only kept.
    if (QCoreApplication::instance() && ::pipe2(fds, O_CLOEXEC | O_NONBLOCK) == 0) {
        pipeRead = fds[0];
        pipeWrite = fds[1];
        m_notifier = new QSocketNotifier(pipeRead, QSocketNotifier::Read, this);
        connect(m_notifier, &QSocketNotifier::activated, this, &StopSignals::readPipe);
    }
    struct sigaction action
    {
    };
    action.sa_handler = &caught;
    sigemptyset(&action.sa_mask);
    // Interrupted system calls go on: the program stops at a point of its own choosing.
    action.sa_flags = SA_RESTART;
    for (std::size_t i = 0; i < Stops.size(); ++i)
        ::sigaction(Stops[i], &action, &previous[i]);
}

StopSignals::~StopSignals()
{
    for (std::size_t i = 0; i < Stops.size(); ++i)
        ::sigaction(Stops[i], &previous[i], nullptr);
    delete m_notifier;
    m_notifier = nullptr;
    const int fd = pipeWrite.exchange(-1);
    if (fd >= 0)
        ::close(fd);
    if (pipeRead >= 0)
        ::close(pipeRead);
    pipeRead = -1;
    firstCaught = 0;
}

int StopSignals::caughtSignal()
{
    return firstCaught;
}

void StopSignals::readPipe()
{
    unsigned char bytes[16];
    ssize_t got;
    while ((got = ::read(pipeRead, bytes, sizeof bytes)) > 0) {
        for (ssize_t i = 0; i < got; ++i)
            Q_EMIT stopAsked(int(bytes[i]));
    }
}

} // namespace kx
