// When a line is written at all: syslog without a daemon drops every line, so
// the log skips those lines before formatting them, and only those.
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <syslog.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/syslog/SystemLog.h"
#include "testing/base/TempFolder.h"

namespace {

TEST(SystemLog, WritesALineWhereverSomebodyGetsIt) {
    QuorTesting::TempFolder dir;
    const std::string socketPath = dir.file("log"), filePath = dir.file("file"), nonePath = dir.file("none");
    int listener = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, socketPath.c_str(), sizeof address.sun_path - 1);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::close(::creat(filePath.c_str(), 0600)), 0);

    struct Case {
        const char* name;
        const char* path;
        int openOption;  // -1: not opened
        int maskUpTo;    // -1: every priority
        bool sink;
        int priority;
        bool written;
    };
    const Case cases[] = {
        {"a daemon listens", socketPath.c_str(), -1, -1, false, LOG_ALERT, true},
        {"nobody listens", nonePath.c_str(), -1, -1, false, LOG_ALERT, false},
        {"not a socket", filePath.c_str(), -1, -1, false, LOG_ALERT, false},
        {"a sink, nobody listens", filePath.c_str(), -1, -1, true, LOG_ALERT, true},
        {"a masked priority", socketPath.c_str(), -1, LOG_ERR, false, LOG_INFO, false},
        {"an unmasked priority", socketPath.c_str(), -1, LOG_ERR, false, LOG_ALERT, true},
        {"copied to stderr", filePath.c_str(), LOG_PERROR, -1, false, LOG_ALERT, true},
        {"the console instead", filePath.c_str(), LOG_CONS, -1, false, LOG_ALERT, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Platform::Syslog::setLogSocketPathForTesting(c.path);
        if (c.openOption >= 0)
            Platform::Syslog::open("test", c.openOption, LOG_USER);
        int oldMask = ::setlogmask(c.maskUpTo >= 0 ? LOG_UPTO(c.maskUpTo) : 0);
        if (c.sink)
            Platform::Syslog::setSink([](int, std::string_view) {});
        EXPECT_EQ(Platform::Syslog::writes(c.priority), c.written);
        Platform::Syslog::setSink({});
        ::setlogmask(oldMask);
        if (c.openOption >= 0)
            Platform::Syslog::close();
    }
    Platform::Syslog::setLogSocketPathForTesting(nullptr);
    ::close(listener);
}

// A test's sink goes with the test while the code it tests may still log from its
// threads: once setSink has returned, no line reaches the sink it replaced.
TEST(SystemLog, AReplacedSinkGetsNoLineOnceTheReplacementReturns) {
    struct Owner {
        std::atomic<bool> gone{false};
        std::atomic<int> linesAfterGoing{0};
        std::atomic<int> lines{0};
    };
    std::atomic<bool> stop{false};
    std::vector<std::thread> loggers;
    for (int i = 0; i < 4; ++i)
        loggers.emplace_back([&] {
            while (!stop.load())
                Platform::Syslog::log(LOG_INFO, "line %d", 1);
        });
    std::vector<std::unique_ptr<Owner>> owners;
    for (int round = 0; round < 300; ++round) {
        owners.push_back(std::make_unique<Owner>());
        Owner* owner = owners.back().get();
        Platform::Syslog::setSink([owner](int, std::string_view) {
            owner->lines.fetch_add(1);
            std::this_thread::yield();
            if (owner->gone.load())
                owner->linesAfterGoing.fetch_add(1);
        });
        while (owner->lines.load() == 0)
            std::this_thread::yield();
        if (owners.size() > 1)
            owners[owners.size() - 2]->gone.store(true);
    }
    Platform::Syslog::setSink({});
    owners.back()->gone.store(true);
    stop.store(true);
    for (auto& logger : loggers)
        logger.join();
    int late = 0;
    for (const auto& owner : owners)
        late += owner->linesAfterGoing.load();
    EXPECT_EQ(late, 0);
}

}  // namespace
