#pragma once

#include <QObject>

class QSocketNotifier;

namespace kx {

// SIGINT (Ctrl-C), SIGTERM (systemctl stop, the end of a session) and SIGHUP (a closed terminal)
// ask the program to end. While a StopSignals lives they are caught instead: the handler keeps the
// first one (caughtSignal()) and writes it to a pipe that the event loop watches, so that
// stopAsked is emitted there, outside the handler. What asked is then ended as its cancel ends
// it: a filing run finishes the move in hand and closes its journal. One lives at a time; when
// it goes, the signals are handled as before it came.
class StopSignals final : public QObject
{
    Q_OBJECT
public:
    explicit StopSignals(QObject* parent = nullptr);
    ~StopSignals() override;
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

    // The first stop signal caught while a StopSignals lives; 0 when none.
    static int caughtSignal();
    // The exit status of a program a signal ended: 128 and the signal's number (130 for SIGINT,
    // 143 for SIGTERM, 129 for SIGHUP).
    static int exitStatus(int signal) { return 128 + signal; }

Q_SIGNALS:
    // A stop signal was caught (emitted from the event loop, once for each signal).
    void stopAsked(int signal);

private:
    void readPipe();
    QSocketNotifier* m_notifier = nullptr;
};

} // namespace kx
