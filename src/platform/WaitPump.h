#pragma once

#include <chrono>

namespace Zovt::Platform {

// What a blocking wait runs between its slices, handed in from above: it keeps the caller's world
// going (a window paints and answers its window manager) and says whether the caller still wants
// the wait. The layers know nothing of what it does.
class WaitPump
{
public:
    virtual ~WaitPump() = default;
    // False once the caller gave the wait up: the wait then ends at once as cancelled. Called
    // often; the pump decides how often it really does anything.
    virtual bool pump() = 0;
};

// The longest a wait sleeps before it pumps again.
constexpr std::chrono::milliseconds WaitSlice{20};

// Pumps, if there is a pump: false when the wait is to end.
inline bool keepWaiting(WaitPump *pump)
{
    return !pump || pump->pump();
}

} // namespace Zovt::Platform
