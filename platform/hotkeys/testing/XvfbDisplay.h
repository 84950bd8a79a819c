#pragma once
// A private X server (Xvfb) for the length of a test, and key presses sent to it
// through the XTEST extension, as a user's keyboard would.

#include <sys/types.h>

#include <cstdint>
#include <string>

namespace QuorTesting {

class XvfbDisplay {
public:
    // Starts Xvfb on a display number it picks itself, with one screen of `screen`
    // (width x height x depth); available() tells whether it runs.
    explicit XvfbDisplay(const std::string& screen = "640x480x24");
    ~XvfbDisplay();
    XvfbDisplay(const XvfbDisplay&) = delete;
    XvfbDisplay& operator=(const XvfbDisplay&) = delete;

    bool available() const { return !name_.empty(); }
    // ":N"
    const std::string& name() const { return name_; }
    // Makes this display the process's own (DISPLAY). A private display has no desktop
    // session: unless a session bus is named already, D-Bus is pointed at none, so no
    // library autolaunches one for the display (libdbus forks for that, and a forked
    // child of a threaded, sanitized process can deadlock in its allocator).
    void useInThisProcess() const;
    // The session bus address that names no bus.
    static constexpr const char* NO_SESSION_BUS = "unix:path=/nonexistent/quor-no-session-bus";
    // Presses and releases the key of `keysym` with the X modifier keys of `modifiers` held.
    bool pressKey(uint32_t keysym, uint16_t modifiers) const;

private:
    pid_t pid_ = -1;
    std::string name_;
};

}  // namespace QuorTesting
