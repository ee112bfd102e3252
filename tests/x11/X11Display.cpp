#include "X11Display.h"

#include <poll.h>

#include <cstdlib>
#include <cstring>
#include <thread>

namespace Zovt::Test {

X11Display::X11Display()
{
    xcb_connection_t *connection = xcb_connect(nullptr, nullptr);
    // xcb_connect gives an object even when it fails, and that one has to be disconnected as well.
    if (xcb_connection_has_error(connection)) {
        xcb_disconnect(connection);
        return;
    }
    m_connection = connection;
    // The iterator starts at the server's first screen. The pointer leads into the connection's
    // own setup data, so it is not freed and ends with the connection.
    m_screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    // The answer to a ping goes to the root window, to whoever selects its structure events.
    const std::uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
    xcb_change_window_attributes(m_connection, m_screen->root, XCB_CW_EVENT_MASK, &mask);
    sync();
}

X11Display::~X11Display()
{
    if (m_connection)
        xcb_disconnect(m_connection);
}

std::uint32_t X11Display::atom(const std::string &name)
{
    xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(
        m_connection, xcb_intern_atom(m_connection, 0, std::uint16_t(name.size()), name.c_str()), nullptr);
    const std::uint32_t value = reply ? reply->atom : std::uint32_t(XCB_ATOM_NONE);
    std::free(reply);
    return value;
}

// The server handles a client's requests in order, so once the reply to this one is in, those sent
// before it have been handled. The focus itself is of no interest.
void X11Display::sync()
{
    std::free(xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr));
}

std::optional<std::chrono::milliseconds> X11Display::ping(std::uint32_t window,
                                                          std::chrono::milliseconds wait)
{
    const std::uint32_t protocols = atom("WM_PROTOCOLS");
    const std::uint32_t pingAtom = atom("_NET_WM_PING");
    // A new stamp for each ping keeps a late answer to an earlier one from passing for this one.
    const std::uint32_t stamp = m_pingStamp++;
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = window;
    message.type = protocols;
    message.data.data32[0] = pingAtom;
    message.data.data32[1] = stamp;
    message.data.data32[2] = window;

    const auto sent = std::chrono::steady_clock::now();
    xcb_send_event(m_connection, 0, window, XCB_EVENT_MASK_NO_EVENT,
                   reinterpret_cast<const char *>(&message));
    xcb_flush(m_connection);
    const auto deadline = sent + wait;
    while (std::chrono::steady_clock::now() < deadline) {
        while (xcb_generic_event_t *event = xcb_poll_for_event(m_connection)) {
            const auto *answer = reinterpret_cast<const xcb_client_message_event_t *>(event);
            // An event sent by a client has the top bit of response_type set: a client message,
            // 33, arrives as 161, and the mask brings it back to 33. The answer is the ping itself
            // with its window changed to the root, so the other fields must match what was sent.
            const bool ours = (event->response_type & 0x7f) == XCB_CLIENT_MESSAGE &&
                              answer->type == protocols && answer->data.data32[0] == pingAtom &&
                              answer->data.data32[1] == stamp && answer->window == m_screen->root;
            std::free(event);
            if (ours)
                return std::chrono::duration_cast<std::chrono::milliseconds>(
                    std::chrono::steady_clock::now() - sent);
        }
        // Sleeps until something arrives, but for 5 ms at most, so the deadline is looked at
        // regularly.
        pollfd p{xcb_get_file_descriptor(m_connection), POLLIN, 0};
        ::poll(&p, 1, 5);
    }
    return std::nullopt;
}

void X11Display::requestClose(std::uint32_t window)
{
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = window;
    message.type = atom("WM_PROTOCOLS");
    message.data.data32[0] = atom("WM_DELETE_WINDOW");
    message.data.data32[1] = XCB_CURRENT_TIME;
    xcb_send_event(m_connection, 0, window, XCB_EVENT_MASK_NO_EVENT,
                   reinterpret_cast<const char *>(&message));
    xcb_flush(m_connection);
}

int X11Display::cover(const ScreenRect &area, std::uint32_t rgb, std::chrono::milliseconds time)
{
    const xcb_window_t window = xcb_generate_id(m_connection);
    const std::uint32_t values[] = {rgb, 1};
    xcb_create_window(m_connection, XCB_COPY_FROM_PARENT, window, m_screen->root, std::int16_t(area.x),
                      std::int16_t(area.y), std::uint16_t(area.width), std::uint16_t(area.height), 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, m_screen->root_visual,
                      XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
    xcb_map_window(m_connection, window);
    sync();
    std::this_thread::sleep_for(time);
    // A window quick to repaint could otherwise leave nothing to count on a loaded machine, where
    // this client may wait its turn between the two requests.
    xcb_grab_server(m_connection);
    xcb_destroy_window(m_connection, window);
    const int left = countPixels(area, rgb);
    xcb_ungrab_server(m_connection);
    sync();
    return left;
}

int X11Display::countPixels(const ScreenRect &area, std::uint32_t rgb)
{
    xcb_get_image_reply_t *image = xcb_get_image_reply(
        m_connection,
        xcb_get_image(m_connection, XCB_IMAGE_FORMAT_Z_PIXMAP, m_screen->root, std::int16_t(area.x),
                      std::int16_t(area.y), std::uint16_t(area.width), std::uint16_t(area.height), ~0u),
        nullptr);
    // No image comes for an area that reaches beyond the screen, for instance; -1 keeps that apart
    // from a count of 0.
    if (!image)
        return -1;
    // A 24-bit screen keeps a pixel in 32 bits.
    const int bytes = xcb_get_image_data_length(image);
    const std::uint8_t *data = xcb_get_image_data(image);
    int count = 0;
    for (int i = 0; i + 4 <= bytes; i += 4) {
        std::uint32_t pixel;
        std::memcpy(&pixel, data + i, 4);
        // The top byte carries no colour, so 0x00ff0000 and 0xffff0000 both count as 0xff0000.
        if ((pixel & 0xffffff) == rgb)
            ++count;
    }
    std::free(image);
    return count;
}

} // namespace Zovt::Test
