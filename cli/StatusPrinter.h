#pragma once

#include "filing/FilingView.h"

#include <QString>
#include <QTextStream>

namespace kx::cli {

// How the file command shows a run: a terminal redraws the running counters in place; any other
// output (a pipe, a cron log, the journal) gets only their last value; verbose prints every
// change on a line of its own.
enum class OutputMode { Terminal, Plain, Verbose };

// Prints what a headless filing run shows. The lines that stay (the status lines, messages,
// questions, filed messages) are printed once each; the running counters ("12 Checked, 3
// Qualified") are one line that the next line that stays settles with the counters' last value.
class StatusPrinter
{
public:
    StatusPrinter(QTextStream& out, OutputMode mode);
    ~StatusPrinter();
    StatusPrinter(const StatusPrinter&) = delete;
    StatusPrinter& operator=(const StatusPrinter&) = delete;

    // A status line as the run sets it; an empty text clears the line and prints nothing.
    void status(StatusLine line, const QString& text);
    // A line that stays.
    void line(const QString& text);
    // Settles the counters; called at the end of the run.
    void finish();
    // Ends the terminal line the counters are drawn on, so that a line printed on another
    // stream to the same terminal (standard error) starts on a line of its own.
    void endTerminalLine();

private:
    void settleCounters();

    QTextStream& m_out;
    OutputMode m_mode;
    QString m_counters; // the counters' value not printed as a line yet
    QString m_lastGeneral;
    QString m_lastFiling;
};

} // namespace kx::cli
