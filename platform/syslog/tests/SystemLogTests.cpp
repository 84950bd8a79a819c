// When a line is written at all: syslog without a daemon drops every line, so
// the log skips those lines before formatting them, and only those.
#include <fcntl.h>
#include <sched.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <syslog.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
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

// Keeps the process on two processors while it lives: threads that log without a break then
// always hold the sink's lock between them, as on a busy machine.
class TwoProcessors {
public:
    TwoProcessors() {
        pinned_ = ::sched_getaffinity(0, sizeof before_, &before_) == 0 && CPU_COUNT(&before_) > 2;
        if (!pinned_)
            return;
        cpu_set_t two;
        CPU_ZERO(&two);
        for (int cpu = 0, taken = 0; cpu < CPU_SETSIZE && taken < 2; ++cpu)
            if (CPU_ISSET(cpu, &before_)) {
                CPU_SET(cpu, &two);
                ++taken;
            }
        pinned_ = ::sched_setaffinity(0, sizeof two, &two) == 0;
    }
    ~TwoProcessors() {
        if (pinned_)
            ::sched_setaffinity(0, sizeof before_, &before_);
    }

private:
    cpu_set_t before_{};
    bool pinned_ = false;
};

// A test's sink goes with the test while the code it tests may still log from its
// threads: once setSink has returned, no line reaches the sink it replaced. Lines from
// four threads that follow each other without a break do not hold the replacement off.
TEST(SystemLog, AReplacedSinkGetsNoLineOnceTheReplacementReturns) {
    const TwoProcessors pinned;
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

// A sink that logs itself while a replacement waits for the lock: its own line goes on
// (it holds the lock already), and the replacement follows once the line is done.
TEST(SystemLog, ASinkThatLogsWhileAReplacementWaitsFinishesItsLine) {
    std::atomic<int> inner{0}, outer{0};
    std::atomic<bool> replacing{false};
    Platform::Syslog::setSink([&](int, std::string_view line) {
        if (line == "inner") {
            inner.fetch_add(1);
            return;
        }
        outer.fetch_add(1);
        while (!replacing.load())
            std::this_thread::yield();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));  // the replacement now waits
        Platform::Syslog::log(LOG_INFO, "inner");
    });
    std::thread logger([] { Platform::Syslog::log(LOG_INFO, "outer"); });
    while (outer.load() == 0)
        std::this_thread::yield();
    replacing.store(true);
    Platform::Syslog::setSink({});
    logger.join();
    EXPECT_EQ(outer.load(), 1);
    EXPECT_EQ(inner.load(), 1);
}

}  // namespace
