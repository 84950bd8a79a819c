// The band scans: every scan runs once at the same time as the others, the last on the
// caller, and a failing scan's exception reaches the caller once every scan has ended.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <stdexcept>
#include <thread>
#include <vector>

#include "platform/coreimage/BandScans.h"

namespace Platform::CoreImage {
namespace {

TEST(BandScans, RunsEachScanOnceAtTheSameTimeAndTheLastOnTheCaller) {
    BandScans bands;
    for (int round = 1; round <= 3; ++round) {
        // Three scans that each wait until all three run: they end only if they run at the same time.
        std::atomic<int> started{0};
        std::vector<int> runs(3, 0);
        std::vector<std::thread::id> threads(3);
        std::vector<std::function<void()>> scans;
        for (int i = 0; i < 3; ++i)
            scans.push_back([&, i] {
                ++started;
                while (started.load() < 3)
                    std::this_thread::yield();
                ++runs[i];
                threads[i] = std::this_thread::get_id();
            });
        bands.run(scans);
        SCOPED_TRACE(round);
        EXPECT_EQ(runs, (std::vector<int>{1, 1, 1}));
        EXPECT_EQ(threads[2], std::this_thread::get_id());
        EXPECT_NE(threads[0], threads[1]);
        EXPECT_NE(threads[0], threads[2]);
    }
}

TEST(BandScans, FailuresReachTheCallerAfterEveryScanHasEnded) {
    BandScans bands;
    std::atomic<int> ran{0};
    std::vector<std::function<void()>> scans(4, [&] { ++ran; });
    bands.run(scans);
    EXPECT_EQ(ran.load(), 4);
    // The first failing scan's exception, after every scan has ended; later runs go on.
    ran = 0;
    scans[0] = [&] {
        ++ran;
        throw std::runtime_error("first");
    };
    scans[3] = [&] {
        ++ran;
        throw std::logic_error("last");
    };
    try {
        bands.run(scans);
        ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "first");
    }
    EXPECT_EQ(ran.load(), 4);
    std::vector<std::function<void()>> none;
    bands.run(none);
    std::vector<std::function<void()>> again(2, [&] { ++ran; });
    bands.run(again);
    EXPECT_EQ(ran.load(), 6);
}

}  // namespace
}  // namespace Platform::CoreImage
