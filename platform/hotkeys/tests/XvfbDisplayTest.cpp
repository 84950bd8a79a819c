// The private X server ends with the process that started it, also when that
// process ends without its destructors (a crash, exit() in a test runner): left
// running, it would hold the test's output open and CTest would wait for it.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "platform/hotkeys/X11HotKeys.h"
#include "platform/hotkeys/testing/XvfbDisplay.h"

namespace {

TEST(XvfbDisplay, EndsWithTheProcessThatStartedItWhateverWayThatEnds) {
    // Closed on exec, so that only the child holds the writing end, not its server.
    int fds[2];
    ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(fds[0]);
        auto* display = new QuorTesting::XvfbDisplay();  // never destroyed
        const std::string name = display->available() ? display->name() : std::string();
        (void)!::write(fds[1], name.c_str(), name.size());
        ::_exit(0);
    }
    ::close(fds[1]);
    std::string name;
    char c = 0;
    while (::read(fds[0], &c, 1) == 1)
        name += c;
    ::close(fds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (name.empty())
        GTEST_SKIP() << "Xvfb did not start";
    // A guard against a hang only: the server goes within moments.
    bool gone = false;
    for (int i = 0; i < 200 && !gone; ++i) {
        gone = !Platform::HotKeys::X11HotKeys(name).available();
        if (!gone)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_TRUE(gone) << "the display " << name << " still answers";
}

}  // namespace
