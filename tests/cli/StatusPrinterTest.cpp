/*
 * Tests how StatusPrinter shows one filing pass in each output mode. print() plays the fixed Pass
 * events into a printer that writes to a string, calling status() for events with text and line()
 * for those without. It returns everything printed once the printer is destroyed. The single test
 * compares that text with the expected text for Plain, Terminal and Verbose.
 */
#include "cli/StatusPrinter.h"

#include <QList>
#include <gtest/gtest.h>

using kx::StatusLine;
using kx::cli::OutputMode;
using kx::cli::StatusPrinter;

namespace {

struct Event
{
    StatusLine line;
    const char* text; // nullptr: a line that stays, printed by line()
    // Read only when text is null, in which case the event's line kind is not passed on.
    const char* staying = nullptr;
};

// A pass as the filing run shows it: a status, the counters growing, a message in between, the
// counters cleared by the next status, the end lines.
const QList<Event> Pass = {
    { StatusLine::General, "Processing Inbox @ 10:00:00" },
    { StatusLine::Filing, "" },
    { StatusLine::Filing, "1 Checked, 0 Qualified" },
    { StatusLine::Filing, "2 Checked, 1 Qualified" },
    { StatusLine::General, nullptr, "Kestrix v2.00: A message [answered No]" },
    { StatusLine::Filing, "3 Checked, 1 Qualified" },
    { StatusLine::General, "Inbox Processing Completed @ 10:00:01" },
    { StatusLine::Filing, "1 Messages To Be Filed" },
    { StatusLine::Filing, "1 Messages To Be Filed" },
    { StatusLine::Filing, "1 Messages Were Filed" },
    { StatusLine::General, "Processing Sent Items @ 10:00:02" },
    { StatusLine::Filing, "0 Checked, 0 Qualified" },
};

// The inner block destroys the printer before the stream and before text is returned, so whatever
// its destructor writes is part of the result.
QString print(OutputMode mode)
{
    QString text;
    {
        QTextStream out(&text);
        StatusPrinter printer(out, mode);
        for (const Event& event : Pass) {
            if (event.text)
                printer.status(event.line, QString::fromUtf8(event.text));
            else
                printer.line(QString::fromUtf8(event.staying));
        }
    } // the printer settles the counters when it goes
    return text;
}

} // namespace

// Plain prints the last counter before each general status or lasting line and drops repeats, so
// "1 Checked, 0 Qualified" and the second "1 Messages To Be Filed" never appear. Terminal writes
// each Checked counter after a carriage return and an erase-to-end-of-line sequence, adding a
// newline only when another line follows or the printer goes. Verbose prints every non-empty
// status, repeats included. In all three modes the empty Filing status prints nothing.
TEST(StatusPrinter, EachModeShowsTheLinesThatStayOnceAndTheCountersItsWay)
{
    const struct
    {
        OutputMode mode;
        QString expected;
    } cases[] = {
        { OutputMode::Plain,
            QStringLiteral("Processing Inbox @ 10:00:00\n"
                           "2 Checked, 1 Qualified\n"
                           "Kestrix v2.00: A message [answered No]\n"
                           "3 Checked, 1 Qualified\n"
                           "Inbox Processing Completed @ 10:00:01\n"
                           "1 Messages To Be Filed\n"
                           "1 Messages Were Filed\n"
                           "Processing Sent Items @ 10:00:02\n"
                           "0 Checked, 0 Qualified\n") },
        { OutputMode::Terminal,
            QStringLiteral("Processing Inbox @ 10:00:00\n"
                           "\r\x1b[K1 Checked, 0 Qualified\r\x1b[K2 Checked, 1 Qualified\n"
                           "Kestrix v2.00: A message [answered No]\n"
                           "\r\x1b[K3 Checked, 1 Qualified\n"
                           "Inbox Processing Completed @ 10:00:01\n"
                           "1 Messages To Be Filed\n"
                           "1 Messages Were Filed\n"
                           "Processing Sent Items @ 10:00:02\n"
                           "\r\x1b[K0 Checked, 0 Qualified\n") },
        { OutputMode::Verbose,
            QStringLiteral("Processing Inbox @ 10:00:00\n"
                           "1 Checked, 0 Qualified\n"
                           "2 Checked, 1 Qualified\n"
                           "Kestrix v2.00: A message [answered No]\n"
                           "3 Checked, 1 Qualified\n"
                           "Inbox Processing Completed @ 10:00:01\n"
                           "1 Messages To Be Filed\n"
                           "1 Messages To Be Filed\n"
                           "1 Messages Were Filed\n"
                           "Processing Sent Items @ 10:00:02\n"
                           "0 Checked, 0 Qualified\n") },
    };
    for (const auto& c : cases)
        EXPECT_EQ(print(c.mode).toStdString(), c.expected.toStdString()) << int(c.mode);
}
