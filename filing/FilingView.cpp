#include "filing/FilingView.h"

#include <QCoreApplication>

namespace kx {

void processPendingEvents()
{
    if (QCoreApplication::instance())
        QCoreApplication::processEvents();
}

} // namespace kx
