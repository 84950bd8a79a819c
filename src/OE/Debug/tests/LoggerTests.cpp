/*
 * Checks where a log line goes: to the installed callback or, without one, to standard output,
 * with level 8 going to standard output either way. It also checks that the level mask acts in the
 * macro and not in log itself. Mask and callback are shared by the whole process, so tests that
 * change them put back mask 7 and an empty callback. Cases that end the process run in death-test
 * children.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "src/OE/Debug/LogDebugProfile.h"
#include "src/OE/Debug/testing/VisionLogCapture.h"
#include "src/ZavaVid/Logger.h"

namespace {

using OE::Logger;
using OE::Testing::VisionLogCapture;

// Logs one line per level bit and their combinations through `log`, which
// ignores the mask.
void logEveryLevel() {
    // The last value, 3, combines two bits and shows what happens to a level that is no single
    // bit.
    for (std::uint32_t level : {1u, 2u, 4u, 8u, 16u, 3u})
        Logger::log(level, "src/OE/Debug/Here.cpp", "Fn", 7, OE::formatToString("m%u", level));
}

TEST(VisionLogger, DefaultSinkIsStandardOutputByLevel) {
    Logger::setLogCallback({});
    Logger::setLogLevel(0);  // log itself ignores the mask
    testing::internal::CaptureStdout();
    logEveryLevel();
    Logger::log(1, "f", "Load", 34, "Could not open JSON file\n");
    const std::string printed = testing::internal::GetCapturedStdout();
    Logger::setLogLevel(7);
    // Levels 16 and 3 have no tag in this sink, so m16 and m3 print nothing. The logger adds its
    // own newline, hence two after the message that already ends in one.
    EXPECT_EQ(printed,
              "[error] VaroRA: m1\n[warning] VaroRA: m2\n[info] VaroRA: m4\n[debug] VaroRA: m8\n"
              "[error] VaroRA: Could not open JSON file\n\n");
}

// Comparing addresses demands the very same stream object, not merely another one that writes to
// the same place.
TEST(VisionLogger, DebugStreamIsStandardOutput) { EXPECT_EQ(&OE::log_stream, &std::cout); }

TEST(VisionLogger, CallbackTakesEveryLevelButDebug) {
    VisionLogCapture capture;
    testing::internal::CaptureStdout();
    logEveryLevel();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "[debug] VaroRA: m8\n");
    const auto lines = capture.lines();
    ASSERT_EQ(lines.size(), 5u);
    // The order of logEveryLevel without 8. Level 3 arrives once with its value intact; it is not
    // split into 1 and 2.
    const std::uint32_t expectedLevels[] = {1, 2, 4, 16, 3};
    for (std::size_t i = 0; i < lines.size(); ++i) {
        EXPECT_EQ(lines[i].level, expectedLevels[i]);
        EXPECT_EQ(lines[i].function, "Fn");
        EXPECT_EQ(lines[i].text, OE::formatToString("VaroRA: m%u\n", expectedLevels[i]));
    }
}

TEST(VisionLogger, MaskActsThroughIsLevelEnabledAndReachesTheFrontEnd) {
    Logger::setLogLevel(7);
    EXPECT_TRUE(Logger::isLevelEnabled(1));
    // With mask 7, 12 & 7 is 4 and passes, while 8 & 7 and 0 & 7 are both 0 and do not.
    EXPECT_TRUE(Logger::isLevelEnabled(12));  // any bit suffices
    EXPECT_FALSE(Logger::isLevelEnabled(8));
    EXPECT_FALSE(Logger::isLevelEnabled(0));
    Logger::setLogLevel(9);
    EXPECT_EQ(ZavaVid::Logger::logLevel(), 9);
    {
        VisionLogCapture capture;
        // Mask 9 is 8 + 1, so level 2 is held back before the callback and level 1 gets through.
        OE_LOG(2, "hidden %d", 1);
        OE_LOG(1, "shown %d of %s", 2, "3");
        ASSERT_EQ(capture.lines().size(), 1u);
        EXPECT_EQ(capture.lines()[0].text, "VaroRA: shown 2 of 3\n");
        // GoogleTest compiles a test's body into a method named TestBody, which is the function
        // name the macro picks up here.
        EXPECT_EQ(capture.lines()[0].function, "TestBody");
    }
    Logger::setLogLevel(7);
}

TEST(VisionLogger, FrontEndLinesReachTheCallbackAndStayRoutedAfterClearing) {
    {
        VisionLogCapture capture;
        ZavaVid::Logger::log(2, "src/ZavaVid/ModelManager.cpp", "LoadModel", 12, "model %s", "m.dnn");
        ASSERT_EQ(capture.lines().size(), 1u);
        EXPECT_EQ(capture.lines()[0].level, 2u);
        EXPECT_EQ(capture.lines()[0].function, "LoadModel");
        EXPECT_EQ(capture.lines()[0].text, "VaroRA: model m.dnn\n");
    }
    // The capture has been destroyed and its callback cleared, yet the front end's line still
    // carries the prefix of the vision logger's standard output.
    testing::internal::CaptureStdout();
    ZavaVid::Logger::log(1, "f", "fn", 1, "after");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "[error] VaroRA: after\n");
}

// The callback runs under the logger's lock: however many threads log, one
// line is in it at a time.
TEST(VisionLogger, LinesFromSeveralThreadsReachTheCallbackOneAtATime) {
    std::atomic<int> inside{0};
    std::atomic<int> overlaps{0};
    int seen = 0;  // counted under the logger's lock alone
    Logger::setLogCallback([&](std::uint32_t, const char*, const char*, std::uint32_t, const std::string&) {
        // fetch_add returns the earlier count, so anything but 0 means that another thread is
        // still inside the callback.
        if (inside.fetch_add(1) != 0)
            ++overlaps;
        // Yielding stretches the time spent in the callback, so that without a lock the threads
        // would be likely to overlap.
        for (int i = 0; i < 50; ++i)
            std::this_thread::yield();
        ++seen;
        inside.fetch_sub(1);
    });
    constexpr int THREADS = 4;
    constexpr int LINES = 200;
    std::vector<std::thread> threads;
    for (int t = 0; t < THREADS; ++t)
        threads.emplace_back([] {
            for (int i = 0; i < LINES; ++i)
                Logger::log(2, "f", "fn", 1, "line");
        });
    for (std::thread& thread : threads)
        thread.join();
    // The lambda refers to locals of this test, so it must be removed before they go, and only
    // after the joins, or late lines would miss it.
    Logger::setLogCallback({});
    EXPECT_EQ(overlaps.load(), 0);
    EXPECT_EQ(seen, THREADS * LINES);
}

TEST(VisionLogger, ThrowingCallbackReleasesTheLogger) {
    Logger::setLogCallback([](std::uint32_t, const char*, const char*, std::uint32_t, const std::string&) {
        throw std::runtime_error("x");
    });
    EXPECT_THROW(Logger::log(1, "f", "fn", 1, "a"), std::runtime_error);
    // The second call is the real check: a lock still held after the first throw would keep it
    // from reaching the callback.
    EXPECT_THROW(Logger::log(1, "f", "fn", 1, "b"), std::runtime_error);
    Logger::setLogCallback({});
}

TEST(VisionLoggerDeathTest, AssertionsEndTheProcessWithStatusOne) {
    // In this style each child is a fresh run of the binary, so callbacks and masks set in one
    // child do not reach the next.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // An empty pattern matches any output, so this checks the exit status alone.
    EXPECT_EXIT(OE::_assertion("src/OE/X.cpp", 12), testing::ExitedWithCode(1), "");
    EXPECT_EXIT(
        {
            OE::Logger::setLogCallback(
                [](std::uint32_t, const char*, const char* function, std::uint32_t line, const std::string& text) {
                    std::fprintf(stderr, "%s:%u:%s", function, line, text.c_str());
                });
            OE::_assertion("src/OE/X.cpp", 12, "bad");
        },
        testing::ExitedWithCode(1), "_assertion:110:VaroRA: Assert failed in 'src/OE/X.cpp' at line 12: bad");
    EXPECT_EXIT(
        {
            OE::Logger::setLogCallback(
                [](std::uint32_t, const char*, const char* function, std::uint32_t line, const std::string& text) {
                    std::fprintf(stderr, "%s:%u:%s", function, line, text.c_str());
                });
            OE::_exception("src/OE/X.cpp", 3, "boom");
        },
        testing::ExitedWithCode(1), "_exception:117:VaroRA: Exception caught in 'src/OE/X.cpp' at line 3: boom");
    EXPECT_EXIT(
        {
            OE::Logger::setLogLevel(0);
            OE::Logger::setLogCallback([](std::uint32_t, const char*, const char*, std::uint32_t, const std::string&) {
                // Reaching this callback would end the child with status 3 and fail the test: with
                // mask 0 the assertion must still exit with 1, but without logging.
                std::fprintf(stderr, "printed");
                std::_Exit(3);
            });
            OE::_assertion("src/OE/X.cpp", 12);
        },
        testing::ExitedWithCode(1), "");
}

}  // namespace
