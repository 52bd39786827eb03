#pragma once

#include "app/Clock.h"

namespace kx::test {

// A clock that stands where the test puts it.
class MockClock : public Clock
{
public:
    explicit MockClock(QDateTime at = QDateTime(QDate(2026, 3, 10), QTime(12, 0)))
        : current(std::move(at))
    {
    }
    QDateTime now() const override { return current; }
    QDateTime current;
};

} // namespace kx::test
