#pragma once
// System-wide hot keys as X11 key grabs on the root window (xcb). Each chord is
// grabbed four times, also under NumLock and CapsLock, so the locks do not
// hide it. Without an X display, or in a Wayland session, nothing is available
// and every grab fails.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace Platform::HotKeys {

// X modifier bits of a chord.
namespace Modifiers {
constexpr uint16_t SHIFT = 0x0001;
constexpr uint16_t CONTROL = 0x0004;
constexpr uint16_t ALT = 0x0008;    // Mod1
constexpr uint16_t SUPER = 0x0040;  // Mod4
}  // namespace Modifiers

struct Chord {
    uint32_t keysym = 0;  // an X keysym, e.g. 0x6b for "k", 0xffb5 for keypad 5
    uint16_t modifiers = 0;
    bool operator==(const Chord& other) const = default;
};

class X11HotKeys {
public:
    // `display` empty: the DISPLAY of the environment.
    explicit X11HotKeys(const std::string& display = {});
    ~X11HotKeys();
    X11HotKeys(const X11HotKeys&) = delete;
    X11HotKeys& operator=(const X11HotKeys&) = delete;

    bool available() const;
    // Readable when events wait; -1 when unavailable.
    int fileDescriptor() const;
    // False when the key has no code on this keyboard or another client holds the chord.
    bool grab(const Chord& chord);
    void ungrab(const Chord& chord);
    // Handles the waiting events: `pressed` for each press of a grabbed chord.
    void dispatch(const std::function<void(const Chord&)>& pressed);

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace Platform::HotKeys
