#include "platform/hotkeys/testing/XvfbDisplay.h"

#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>
#include <xcb/xtest.h>

#include <cstdlib>
#include <vector>

namespace QuorTesting {
namespace {

constexpr uint32_t SHIFT_L = 0xffe1, CONTROL_L = 0xffe3, ALT_L = 0xffe9, SUPER_L = 0xffeb;

xcb_keycode_t codeOf(xcb_key_symbols_t* symbols, uint32_t keysym) {
    xcb_keycode_t* list = xcb_key_symbols_get_keycode(symbols, keysym);
    const xcb_keycode_t code = list ? *list : 0;
    std::free(list);
    return code;
}

}  // namespace

XvfbDisplay::XvfbDisplay(const std::string& screen) {
    int fds[2];
    if (::pipe(fds) != 0)
        return;
    pid_ = ::fork();
    if (pid_ == 0) {
        ::close(fds[0]);
        const std::string fd = std::to_string(fds[1]);
        // Not reached by signals of the test's terminal; quiet unless it fails.
        ::setsid();
        // Ends with the test process however that ends (a crash, exit() inside a test
        // runner): left running, it would hold the test's output open and CTest would
        // wait for it until the test's timeout.
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (::getppid() == 1)
            ::_exit(127);
        ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen.c_str(), "-nolisten", "tcp",
                 "-noreset", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(fds[1]);
    if (pid_ < 0) {
        ::close(fds[0]);
        return;
    }
    // Xvfb writes its display number once it accepts connections; a generous bound guards a hang.
    std::string number;
    pollfd waiting{fds[0], POLLIN, 0};
    while (::poll(&waiting, 1, 30000) > 0) {
        char c = 0;
        if (::read(fds[0], &c, 1) != 1 || c == '\n')
            break;
        number += c;
    }
    ::close(fds[0]);
    if (!number.empty())
        name_ = ":" + number;
}

XvfbDisplay::~XvfbDisplay() {
    if (pid_ <= 0)
        return;
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
}

void XvfbDisplay::useInThisProcess() const {
    ::setenv("DISPLAY", name_.c_str(), 1);
    ::setenv("DBUS_SESSION_BUS_ADDRESS", NO_SESSION_BUS, 0);
}

bool XvfbDisplay::pressKey(uint32_t keysym, uint16_t modifiers) const {
    if (!available())
        return false;
    xcb_connection_t* connection = xcb_connect(name_.c_str(), nullptr);
    if (xcb_connection_has_error(connection)) {
        xcb_disconnect(connection);
        return false;
    }
    xcb_key_symbols_t* symbols = xcb_key_symbols_alloc(connection);
    std::vector<xcb_keycode_t> held;
    const std::pair<uint16_t, uint32_t> modifierKeys[] = {{XCB_MOD_MASK_SHIFT, SHIFT_L},
                                                          {XCB_MOD_MASK_CONTROL, CONTROL_L},
                                                          {XCB_MOD_MASK_1, ALT_L},
                                                          {XCB_MOD_MASK_4, SUPER_L}};
    for (const auto& [mask, sym] : modifierKeys)
        if (modifiers & mask)
            held.push_back(codeOf(symbols, sym));
    const xcb_keycode_t key = codeOf(symbols, keysym);
    const bool ok = key != 0;
    if (ok) {
        for (xcb_keycode_t code : held)
            xcb_test_fake_input(connection, XCB_KEY_PRESS, code, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        xcb_test_fake_input(connection, XCB_KEY_PRESS, key, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        xcb_test_fake_input(connection, XCB_KEY_RELEASE, key, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        for (auto it = held.rbegin(); it != held.rend(); ++it)
            xcb_test_fake_input(connection, XCB_KEY_RELEASE, *it, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        // A round trip: the server has handled every request when it answers.
        free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
    }
    xcb_key_symbols_free(symbols);
    xcb_disconnect(connection);
    return ok;
}

}  // namespace QuorTesting
