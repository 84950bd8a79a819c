/*
 * Grabs key chords on the X root window and reports their presses. The constructor opens the
 * connection or leaves it null, and the other methods test that before they touch X. grab() turns
 * a keysym into key codes and records each code with its modifiers; dispatch() looks up incoming
 * presses under the same key, with the lock bits removed. The owner has to call dispatch() when
 * the file descriptor becomes readable.
 */
#include "platform/hotkeys/X11HotKeys.h"

#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <vector>

namespace Platform::HotKeys {
namespace {

constexpr uint16_t CAPS_LOCK = XCB_MOD_MASK_LOCK;
constexpr uint16_t NUM_LOCK = XCB_MOD_MASK_2;
// A grab matches the exact modifier state, so every mix of the two locks needs its own. NumLock is
// taken to be on Mod2.
constexpr uint16_t LOCKS[] = {0, CAPS_LOCK, NUM_LOCK, CAPS_LOCK | NUM_LOCK};

// Under Wayland, DISPLAY often names an XWayland server, whose grabs do not see keys typed into
// native Wayland windows.
bool waylandSession() {
    const char* type = std::getenv("XDG_SESSION_TYPE");
    return type && std::strcmp(type, "wayland") == 0;
}

}  // namespace

struct X11HotKeys::State {
    xcb_connection_t* connection = nullptr;
    xcb_window_t root = 0;
    xcb_key_symbols_t* symbols = nullptr;
    // Grabbed chords by key code and modifiers (locks left out).
    std::map<std::pair<xcb_keycode_t, uint16_t>, Chord> grabbed;

    // One keysym may sit on several keys. The list ends with XCB_NO_SYMBOL and belongs to the
    // caller; a null list gives an empty result.
    std::vector<xcb_keycode_t> codes(uint32_t keysym) const {
        std::vector<xcb_keycode_t> found;
        if (xcb_keycode_t* list = xcb_key_symbols_get_keycode(symbols, keysym)) {
            for (xcb_keycode_t* code = list; *code != XCB_NO_SYMBOL; ++code)
                found.push_back(*code);
            std::free(list);
        }
        return found;
    }
};

X11HotKeys::X11HotKeys(const std::string& display) : state_(std::make_unique<State>()) {
    if (waylandSession())
        return;
    const char* name = display.empty() ? std::getenv("DISPLAY") : display.c_str();
    if (!name || !*name)
        return;
    int screenNumber = 0;
    xcb_connection_t* connection = xcb_connect(name, &screenNumber);
    // xcb_connect does not return null on failure, and even a failed connection must be
    // disconnected to free it.
    if (xcb_connection_has_error(connection)) {
        xcb_disconnect(connection);
        return;
    }
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
    // A display name such as ":0.1" gives screen 1, so one step is taken. `rem` reaches zero when
    // the server has fewer screens.
    for (int i = 0; i < screenNumber && screens.rem; ++i)
        xcb_screen_next(&screens);
    if (!screens.rem) {
        xcb_disconnect(connection);
        return;
    }
    state_->connection = connection;
    state_->root = screens.data->root;
    state_->symbols = xcb_key_symbols_alloc(connection);
}

X11HotKeys::~X11HotKeys() {
    if (!state_->connection)
        return;
    xcb_key_symbols_free(state_->symbols);
    xcb_disconnect(state_->connection);
}

bool X11HotKeys::available() const { return state_->connection != nullptr; }

int X11HotKeys::fileDescriptor() const { return state_->connection ? xcb_get_file_descriptor(state_->connection) : -1; }

bool X11HotKeys::grab(const Chord& chord) {
    if (!available())
        return false;
    const std::vector<xcb_keycode_t> codes = state_->codes(chord.keysym);
    if (codes.empty())
        return false;
    bool refused = false;
    std::vector<xcb_void_cookie_t> cookies;
    // All requests go out before the first check, which saves a round trip per grab: two key codes
    // make eight requests.
    for (xcb_keycode_t code : codes)
        for (uint16_t locks : LOCKS)
            cookies.push_back(xcb_grab_key_checked(state_->connection, 1, state_->root, chord.modifiers | locks, code,
                                                   XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
    for (xcb_void_cookie_t cookie : cookies) {
        if (xcb_generic_error_t* error = xcb_request_check(state_->connection, cookie)) {
            refused = true;
            std::free(error);
        }
    }
    // Some of the grabs may have succeeded, so they are all undone and a chord is held fully or
    // not at all.
    if (refused) {
        ungrab(chord);
        return false;
    }
    for (xcb_keycode_t code : codes)
        state_->grabbed[{code, chord.modifiers}] = chord;
    return true;
}

void X11HotKeys::ungrab(const Chord& chord) {
    if (!available())
        return;
    for (xcb_keycode_t code : state_->codes(chord.keysym)) {
        for (uint16_t locks : LOCKS)
            xcb_ungrab_key(state_->connection, code, state_->root, chord.modifiers | locks);
        state_->grabbed.erase({code, chord.modifiers});
    }
    // Nothing here waits for a reply, so the requests could otherwise stay in xcb's buffer.
    xcb_flush(state_->connection);
}

void X11HotKeys::dispatch(const std::function<void(const Chord&)>& pressed) {
    if (!available())
        return;
    while (xcb_generic_event_t* event = xcb_poll_for_event(state_->connection)) {
        // The top bit only marks events sent by another client and is masked off to get the type.
        if ((event->response_type & 0x7f) == XCB_KEY_PRESS) {
            const auto* key = reinterpret_cast<const xcb_key_press_event_t*>(event);
            // The state also carries locks and mouse buttons. Control and Shift with NumLock
            // arrive as 0x15 and become 0x05, the form grab() stored.
            const uint16_t modifiers =
                key->state & (Modifiers::SHIFT | Modifiers::CONTROL | Modifiers::ALT | Modifiers::SUPER);
            auto found = state_->grabbed.find({key->detail, modifiers});
            if (found != state_->grabbed.end())
                pressed(found->second);
        }
        std::free(event);
    }
}

}  // namespace Platform::HotKeys
