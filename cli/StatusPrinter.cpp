#include "cli/StatusPrinter.h"

namespace kx::cli {

namespace {

// The running counters of the decide phase: "<checked> Checked, <qualified> Qualified".
bool isCounters(StatusLine line, const QString& text)
{
    return line == StatusLine::Filing && text.endsWith(QLatin1String(" Qualified"));
}

// Carriage return and "erase to the end of the line": the counters drawn over themselves.
constexpr char RedrawLine[] = "\r\x1b[K";

} // namespace

StatusPrinter::StatusPrinter(QTextStream& out, OutputMode mode)
    : m_out(out)
    , m_mode(mode)
{
}

StatusPrinter::~StatusPrinter()
{
    finish();
}

void StatusPrinter::status(StatusLine line, const QString& text)
{
    QString& last = line == StatusLine::General ? m_lastGeneral : m_lastFiling;
    if (m_mode == OutputMode::Verbose) {
        if (!text.isEmpty())
            this->line(text);
        return;
    }
    if (text == last)
        return;
    last = text;
    if (text.isEmpty())
        return;
    if (!isCounters(line, text)) {
        this->line(text);
        return;
    }
    m_counters = text;
    if (m_mode == OutputMode::Terminal) {
        m_out << RedrawLine << text;
        m_out.flush();
    }
}

void StatusPrinter::line(const QString& text)
{
    settleCounters();
    m_out << text << '\n';
    m_out.flush();
}

void StatusPrinter::finish()
{
    settleCounters();
    m_out.flush();
}

void StatusPrinter::endTerminalLine()
{
    if (m_mode == OutputMode::Terminal)
        settleCounters();
    m_out.flush();
}

void StatusPrinter::settleCounters()
{
    if (m_counters.isNull())
        return;
    // On a terminal the counters are on the screen already and stay there; elsewhere their last
    // value is written now.
    if (m_mode == OutputMode::Terminal)
        m_out << '\n';
    else
        m_out << m_counters << '\n';
    m_counters = QString();
}

} // namespace kx::cli
