#pragma once
// A private X server (Xvfb) for the length of a test, and key presses sent to it
// through the XTEST extension, as a user's keyboard would.

#include <sys/types.h>

#include <cstdint>
#include <string>

namespace QuorTesting {

class XvfbDisplay {
public:
    // Starts Xvfb on a display number it picks itself; available() tells whether it runs.
    XvfbDisplay();
    ~XvfbDisplay();
    XvfbDisplay(const XvfbDisplay&) = delete;
    XvfbDisplay& operator=(const XvfbDisplay&) = delete;

    bool available() const { return !name_.empty(); }
    // ":N"
    const std::string& name() const { return name_; }
    // Presses and releases the key of `keysym` with the X modifier keys of `modifiers` held.
    bool pressKey(uint32_t keysym, uint16_t modifiers) const;

private:
    pid_t pid_ = -1;
    std::string name_;
};

}  // namespace QuorTesting
