// How the main window answers while it files: a run over an Inbox of N messages (20,000 by
// default) started from the File Messages button under the offscreen platform, while a second
// thread posts an event to the window every 10 ms as a click would arrive. Reports the gaps between
// turns of the event loop, the delay from posting to handling of those events, and the gaps
// between repaints of the filing status line, each as the longest and the 99th percentile.
//
// usage: window_responsiveness_bench [N]

#include "app/AppFolder.h"
#include "app/SettingsKeys.h"
#include "mailstore/MaildirStore.h"
#include "rules/RuleDatabase.h"
#include "support/MaildirFixture.h"
#include "support/RuleFixture.h"
#include "ui/main/frmMain.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// One monotonic clock shared by the poster thread, the probe handler, the turn timer and the paint
// filter, so every recorded nanosecond value is on the same scale. It is started just before
// recording begins, and nothing is recorded while recording is false.
QElapsedTimer clockSinceStart;

// An event that carries the moment it was posted.
class ProbeEvent : public QEvent
{
public:
    static QEvent::Type type()
    {
        // The event type is registered once, by whichever thread calls first. Function-local
        // static initialisation is thread-safe, and this matters because the poster thread and the
        // main thread both call it.
        static const int registered = QEvent::registerEventType();
        return QEvent::Type(registered);
    }
    // posted is the clock reading taken on the poster thread at the moment the event is created,
    // just before it is queued.
    explicit ProbeEvent(qint64 postedNs)
        : QEvent(type())
        , posted(postedNs)
    {
    }
    qint64 posted;
};

// Records the event loop's turns, the probes' delays and the status line's repaints.
class Recorder : public QObject
{
public:
    bool recording = false;
    // Stays -1 until a turn first sees "Filed" in the panel's title. split() and the phase
    // durations count every time at or after it as phase two.
    qint64 phaseTwoFrom = -1; // ns: when the panel began to list the filed messages
    std::vector<qint64> turns; // ns
    std::vector<qint64> probeDelays; // ns
    std::vector<qint64> paints; // ns

protected:
    bool event(QEvent* e) override
    {
        // Probe events are consumed here whether or not recording is on, so probes handled after
        // recording stops are dropped unrecorded. The delay is handling time minus posting time:
        // posted at 1,000,000 ns and handled at 3,500,000 ns records 2,500,000 ns.
        if (e->type() == ProbeEvent::type()) {
            if (recording)
                probeDelays.push_back(clockSinceStart.nsecsElapsed() - static_cast<ProbeEvent*>(e)->posted);
            return true;
        }
        return QObject::event(e);
    }
    bool eventFilter(QObject* watched, QEvent* e) override
    {
        // The recorder filters only the filing status label, so each Paint it sees is one repaint
        // of that line. The event always goes on to the label.
        if (recording && e->type() == QEvent::Paint)
            paints.push_back(clockSinceStart.nsecsElapsed());
        return QObject::eventFilter(watched, e);
    }
};

// Turns n timestamps into n-1 gaps in milliseconds, and fewer than two timestamps give no gaps.
// For example 0, 4,000,000 and 15,000,000 ns give 4.0 and 11.0 ms.
std::vector<double> gapsMs(const std::vector<qint64>& times)
{
    std::vector<double> gaps;
    for (std::size_t i = 1; i < times.size(); ++i)
        gaps.push_back(double(times[i] - times[i - 1]) / 1e6);
    return gaps;
}

// Prints the rest of one table row: longest, 99th percentile and sample count. An empty label
// means the caller already printed the label cell.
void report(const char* what, std::vector<double> values)
{
    if (values.empty()) {
        // With no samples the row shows dashes and a count of 0, and returns before values.size()
        // - 1 is computed on an empty vector.
        std::printf("%s| - | - | 0 |\n", *what ? (std::string("| ") + what + " ").c_str() : "");
        return;
    }
    std::sort(values.begin(), values.end());
    // The p99 index is floor(size × 0.99), capped at the last element. For 100 values it is 99,
    // the largest; for 250 values it is 247.
    const double p99 = values[std::min(values.size() - 1, std::size_t(double(values.size()) * 0.99))];
    std::printf("%s| %.1f | %.1f | %zu |\n", *what ? (std::string("| ") + what + " ").c_str() : "",
        values.back(), p99, values.size());
}

} // namespace

int main(int argc, char** argv)
{
    // Set before QApplication is built, because the platform plugin is chosen in its constructor.
    // This way the window needs no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // An argument that is not a number converts to 0 messages.
    const int count = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 20000;

    QTemporaryDir home;
    kx::test::MaildirFixture mail;
    const kx::AppFolder folder(home.path());
    (void)folder.ensureExists();
    mail.addFolder(QStringLiteral("Personal/INBOX"));
    const QStringList targets { QStringLiteral("Invoices"), QStringLiteral("Lists"), QStringLiteral("Travel"),
        QStringLiteral("Team"), QStringLiteral("Archive") };
    for (const QString& target : targets)
        mail.addFolder(QStringLiteral("Personal/") + target);
    std::fprintf(stderr, "writing %d messages ...\n", count);
    // Every fourth message (i = 0, 4, 8, …) gets an Invoice subject, so 5,000 of the default
    // 20,000 match the invoices rule. Senders cycle over 50 addresses.
    for (int i = 0; i < count; ++i) {
        kx::test::MessageFields message;
        message.subject = QStringLiteral("%1 number %2")
                              .arg(i % 4 == 0 ? QStringLiteral("Invoice") : QStringLiteral("Note"))
                              .arg(i);
        message.fromAddress = QStringLiteral("sender%1@example.com").arg(i % 50);
        message.body = QStringLiteral("Line one of message %1.\nLine two.\n").arg(i);
        message.flags = QStringLiteral("S");
        mail.addMessage(QStringLiteral("Personal/INBOX"), message);
    }

    kx::RuleDatabase database(folder);
    // Ten rules that take nothing, then one that takes the invoices: most messages are tried
    // against every rule.
    for (int i = 0; i < 10; ++i) {
        kx::FilingRule rule
            = kx::test::makeRule(QStringLiteral("Rule %1").arg(i), QStringLiteral("Personal/Lists"));
        rule.Subject.Condition = 1;
        rule.Subject.Value = QStringLiteral("never-%1").arg(i);
        kx::test::addRule(database, kx::ListKind::Inbox, rule, i);
    }
    kx::FilingRule invoices
        = kx::test::makeRule(QStringLiteral("Invoices"), QStringLiteral("Personal/Invoices"));
    invoices.Subject.Condition = 1;
    invoices.Subject.Value = QStringLiteral("Invoice");
    kx::test::addRule(database, kx::ListKind::Inbox, invoices, 10);
    kx::MainSettings settings(folder);
    // A failure to write the Inbox setting ends the bench with status 1 before any window exists.
    if (!settings.setValue(kx::keys::InboxFolder, QStringLiteral("Personal/INBOX"))) {
        std::fprintf(stderr, "%s\n", qPrintable(settings.writeFailure()));
        return 1;
    }

    kx::mail::MaildirStore store(mail.root());
    kx::ui::MainWindowOptions options;
    options.appFolder = home.path();
    options.store = &store;
    options.logicalDpi = 96;
    kx::ui::frmMain window(std::move(options));
    window.show();
    // Processes events for 200 ms so the window's start-up work settles before anything is
    // recorded.
    QTest::qWait(200);

    Recorder recorder;
    window.findChild<QLabel*>(QStringLiteral("lblFilingStatus"))->installEventFilter(&recorder);
    QTimer turn;
    // A zero-interval timer fires on each pass of the event loop, so the gap between its timeouts
    // shows how long one turn held the main thread.
    turn.setInterval(0);
    auto* panel = window.findChild<QWidget*>(QStringLiteral("fmeInboxFiling"));
    QObject::connect(&turn, &QTimer::timeout, &recorder, [&recorder, panel] {
        if (!recorder.recording)
            return;
        recorder.turns.push_back(clockSinceStart.nsecsElapsed());
        // The first turn whose panel title contains "Filed" marks phase two. The check runs only
        // while phaseTwoFrom is negative, so later turns never move it.
        if (recorder.phaseTwoFrom < 0 && panel->property("title").toString().contains(QLatin1String("Filed")))
            recorder.phaseTwoFrom = recorder.turns.back();
    });
    turn.start();

    clockSinceStart.start();
    std::atomic<bool> posting { true };
    QThread* poster = QThread::create([&] {
        while (posting) {
            // postEvent queues the probe for the recorder's thread, which is the main one. The
            // measured delay therefore includes any time the loop spends busy before it gets to
            // the probe.
            QCoreApplication::postEvent(&recorder, new ProbeEvent(clockSinceStart.nsecsElapsed()));
            QThread::msleep(10);
        }
    });

    std::fprintf(stderr, "filing ...\n");
    recorder.recording = true;
    poster->start();
    QElapsedTimer wall;
    wall.start();
    // seconds is the wall time until mouseClick returns. Turns, probes and paints are recorded
    // during the run only if the event loop is turned while filing goes on.
    QTest::mouseClick(window.findChild<QPushButton*>(QStringLiteral("cmdFileInboxMessages")), Qt::LeftButton);
    const double seconds = double(wall.nsecsElapsed()) / 1e9;
    // Recording stops before the poster is told to stop, so probes posted after this point are
    // dropped.
    recorder.recording = false;
    posting = false;
    // The thread is joined before it is deleted. posting is atomic because both threads touch it.
    poster->wait();
    delete poster;

    std::printf("%d messages, run %.2f s; %s / %s\n", count, seconds,
        qPrintable(window.findChild<QLabel*>(QStringLiteral("lblGeneralStatus"))->text()),
        qPrintable(window.findChild<QLabel*>(QStringLiteral("lblFilingStatus"))->text()));
    std::printf("| measure | longest ms | p99 ms | samples |\n|---|---|---|---|\n");
    // The first phase (rules tried, the log written) and the second (messages moved) apart.
    const auto split = [&recorder](const std::vector<qint64>& times, bool second) {
        std::vector<qint64> part;
        for (qint64 t : times)
            if ((recorder.phaseTwoFrom >= 0 && t >= recorder.phaseTwoFrom) == second)
                part.push_back(t);
        return part;
    };
    std::printf("phase 1 %.2f s, phase 2 %.2f s\n",
        double(recorder.phaseTwoFrom - (recorder.turns.empty() ? 0 : recorder.turns.front())) / 1e9,
        double((recorder.turns.empty() ? 0 : recorder.turns.back()) - recorder.phaseTwoFrom) / 1e9);
    for (bool second : { false, true }) {
        const char* phase = second ? "phase 2" : "phase 1";
        std::printf("| %s: gap between event-loop turns ", phase);
        // The label cell is printed just above, so report is given an empty label and adds only
        // the value cells.
        report("", gapsMs(split(recorder.turns, second)));
    }
    if (qEnvironmentVariableIsSet("BENCH_VERBOSE")) {
        const std::vector<qint64>& t = recorder.turns;
        for (std::size_t i = 1; i < t.size(); ++i)
            if (t[i] - t[i - 1] > 50'000'000)
                std::printf("long gap %.1f ms at %.3f s after the first turn\n",
                    double(t[i] - t[i - 1]) / 1e6, double(t[i - 1] - t.front()) / 1e9);
    }
    std::vector<double> delays;
    for (qint64 ns : recorder.probeDelays)
        delays.push_back(double(ns) / 1e6);
    // Probe delays cover the whole run and are not split by phase.
    report("posted event to handled (one every 10 ms, whole run)", delays);
    std::printf("| phase 1: gap between repaints of the filing status line ");
    // Only the repaints in phase one are reported.
    report("", gapsMs(split(recorder.paints, false)));
    window.close();
    return 0;
}
