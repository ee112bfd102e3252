#pragma once

#include "platform/WaitPump.h"

#include <QElapsedTimer>

#include <chrono>

namespace Zovt::Test {

// A caller that wants the wait for `patience`, then gives it up; it notes how often and how
// regularly it was pumped.
class GivingUpPump : public Platform::WaitPump
{
public:
    explicit GivingUpPump(std::chrono::milliseconds patience) : m_patience(patience) { m_clock.start(); }

    bool pump() override
    {
        const qint64 now = m_clock.elapsed();
        m_longestGap = std::max(m_longestGap, now - m_last);
        m_last = now;
        ++m_calls;
        return now < m_patience.count();
    }

    int calls() const { return m_calls; }
    // The longest time without a pump, from the start to the last call.
    qint64 longestGapMs() const { return m_longestGap; }
    qint64 elapsedMs() const { return m_clock.elapsed(); }

private:
    std::chrono::milliseconds m_patience;
    QElapsedTimer m_clock;
    qint64 m_last = 0;
    qint64 m_longestGap = 0;
    int m_calls = 0;
};

} // namespace Zovt::Test
