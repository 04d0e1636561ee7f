/*
 * Connects to the display, takes the tray selection on a hidden window of its own and announces it
 * on the root window, then hands the connection to a thread that counts dock requests until the
 * destructor sets m_stop and joins it. WaitForDock and DockRequests read the atomic count from the
 * test's thread while Run writes it.
 */
#include "tests/support/tray_host.h"

#include <cstdlib>
#include <poll.h>

namespace testsupport {

namespace {

// An empty argument falls back to $DISPLAY, and to an empty name when that is unset too.
std::string DisplayOrDefault(const std::string& display) {
    if (!display.empty()) return display;
    const char* fromEnvironment = std::getenv("DISPLAY");
    return fromEnvironment ? fromEnvironment : "";
}

} // namespace

TrayHost::TrayHost(const std::string& display) : m_x(DisplayOrDefault(display)) {
    if (!m_x.Ok()) return;
    xcb_connection_t* c = m_x.Raw();
    m_opcode = m_x.Atom("_NET_SYSTEM_TRAY_OPCODE");
    const xcb_atom_t selection = m_x.Atom("_NET_SYSTEM_TRAY_S0");
    const xcb_window_t window = xcb_generate_id(c);
    xcb_create_window(c, XCB_COPY_FROM_PARENT, window, m_x.Root(), 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                      XCB_COPY_FROM_PARENT, 0, nullptr);
    // The 1x1 input-only window exists only to own the selection; when the connection closes the
    // window goes, and the selection with it.
    xcb_set_selection_owner(c, window, selection, XCB_CURRENT_TIME);
    xcb_client_message_event_t ev{};
    ev.response_type = XCB_CLIENT_MESSAGE;
    ev.format = 32;
    ev.window = m_x.Root();
    ev.type = m_x.Atom("MANAGER");
    // The MANAGER message carries the timestamp, the selection atom and the owner window, in that
    // order, in its 32-bit data.
    ev.data.data32[0] = XCB_CURRENT_TIME;
    ev.data.data32[1] = selection;
    ev.data.data32[2] = window;
    xcb_send_event(c, 0, m_x.Root(), XCB_EVENT_MASK_STRUCTURE_NOTIFY, reinterpret_cast<const char*>(&ev));
    xcb_flush(c);
    // From here on only the thread uses the connection.
    m_thread = std::thread([this] { Run(); });
}

TrayHost::~TrayHost() {
    m_stop = true;
    if (m_thread.joinable()) m_thread.join();
}

void TrayHost::Run() {
    xcb_connection_t* c = m_x.Raw();
    pollfd p{xcb_get_file_descriptor(c), POLLIN, 0};
    // The 50 ms poll timeout means m_stop is seen within about that long even when no event comes.
    while (!m_stop && !xcb_connection_has_error(c)) {
        ::poll(&p, 1, 50);
        while (xcb_generic_event_t* e = xcb_poll_for_event(c)) {
            const auto* m = reinterpret_cast<const xcb_client_message_event_t*>(e);
            // The 0x7f mask drops the bit that marks events delivered through SendEvent, which is
            // how icons send their requests.
            if ((e->response_type & 0x7f) == XCB_CLIENT_MESSAGE && m->type == m_opcode &&
                m->data.data32[1] == 0) // SYSTEM_TRAY_REQUEST_DOCK
                ++m_docks;
            std::free(e);
        }
    }
}

bool TrayHost::WaitForDock(std::chrono::milliseconds timeout) const {
    const auto until = std::chrono::steady_clock::now() + timeout;
    while (m_docks == 0 && std::chrono::steady_clock::now() < until && Ok())
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return m_docks > 0;
}

} // namespace testsupport
