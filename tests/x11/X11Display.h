#pragma once

#include <xcb/xcb.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace Zovt::Test {

struct ScreenRect
{
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

// A client of the X server of its own, doing to a window what a window manager and other windows
// do: ping it, ask it to close, cover it.
class X11Display
{
public:
    X11Display();
    ~X11Display();
    X11Display(const X11Display &) = delete;
    X11Display &operator=(const X11Display &) = delete;

    bool connected() const { return m_connection != nullptr; }

    // Sends _NET_WM_PING to the window and waits for its answer on the root window, as a window
    // manager does; the time it took, or nothing within `wait`.
    std::optional<std::chrono::milliseconds> ping(std::uint32_t window, std::chrono::milliseconds wait);
    // The window manager's close: WM_DELETE_WINDOW.
    void requestClose(std::uint32_t window);
    // Maps a window of one colour over `area`, keeps it there for `time`, then takes it away; how
    // many pixels of that colour the area kept the moment the cover went, before any window could
    // repaint.
    int cover(const ScreenRect &area, std::uint32_t rgb, std::chrono::milliseconds time);
    // How many pixels of `area` on the screen have this colour.
    int countPixels(const ScreenRect &area, std::uint32_t rgb);

private:
    std::uint32_t atom(const std::string &name);
    void sync();

    xcb_connection_t *m_connection = nullptr;
    xcb_screen_t *m_screen = nullptr;
    std::uint32_t m_pingStamp = 1;
};

} // namespace Zovt::Test
