#pragma once

#include <QDateTime>

namespace kx {

// Time is injected: date conditions, status times and the interval read a clock.
class Clock
{
public:
    virtual ~Clock() = default;
    virtual QDateTime now() const = 0;
};

class SystemClock final : public Clock
{
public:
    QDateTime now() const override { return QDateTime::currentDateTime(); }
};

} // namespace kx
