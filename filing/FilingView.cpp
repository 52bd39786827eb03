#include "filing/FilingView.h"

#include <QCoreApplication>
#include <QElapsedTimer>

namespace kx {

void processPendingEvents()
{
    if (!QCoreApplication::instance())
        return;
    // A run asks for this after every rule it tries, thousands of times a second. Looking at the
    // event queue every few milliseconds keeps the window just as responsive and costs far less
    // than a look after every rule.
    static QElapsedTimer sinceLast;
    constexpr qint64 intervalNs = 4'000'000;
    if (sinceLast.isValid() && sinceLast.nsecsElapsed() < intervalNs)
        return;
    QCoreApplication::processEvents();
    sinceLast.start();
}

} // namespace kx
