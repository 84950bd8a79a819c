#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "Src/Common/Logging.h"
#include "src/OE/Debug/LogDebugProfile.h"
#include "src/ZavaVid/Logger.h"

namespace {

struct Seen {
    unsigned type;
    std::string text;
};

std::shared_ptr<BV::CallbackLogger> recordingLogger(std::vector<Seen>& seen) {
    return std::make_shared<BV::CallbackLogger>(
        [&seen](unsigned type, const char* line) {
            seen.push_back({type, line});
        },
        &BV::DefaultLogger::decorator);
}

TEST(VisionEngineLogRouting, EngineMaskReachesVisionAndInferenceLoggers) {
    // The initial masks are those of a fresh process, which tests run before
    // this one in the same process may have changed: a fresh run of this test
    // alone checks them.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(std::_Exit(ZavaVid::Logger::logLevel() == 6 && OE::Logger::logLevel() == 7 ? 0 : 1),
                ::testing::ExitedWithCode(0), "");
    BVSetLogLevel(7);
    EXPECT_EQ(brevantLogLevel, 7);
    EXPECT_TRUE(OE::Logger::isLevelEnabled(4));
    EXPECT_FALSE(OE::Logger::isLevelEnabled(8));
    EXPECT_FALSE(OE::Logger::isLevelEnabled(16));
    EXPECT_EQ(ZavaVid::Logger::logLevel(), 7);
    EXPECT_TRUE(ZavaVid::Logger::isLevelEnabled(1));
    BVSetLogLevel(3);
}

// Comes before any other setSharedLogger: the engine routes the vision core
// on its first one in the process.
TEST(VisionEngineLogRouting, RoutedIntoEngineLoggerOnFirstSetSharedLogger) {
    std::vector<Seen> seen;
    BV::Logger::setSharedLogger(recordingLogger(seen));
    OE_LOG(2, "plane lost %d", 3);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].type, 2u);
    EXPECT_EQ(seen[0].text, "[warning] VaroRA: plane lost 3\n");

    // Later replacements take effect; an empty logger drops vision messages.
    std::vector<Seen> second;
    BV::Logger::setSharedLogger(recordingLogger(second));
    OE_LOG(1, "broken");
    EXPECT_EQ(second.size(), 1u);
    BV::Logger::setSharedLogger(nullptr);
    OE_LOG(1, "dropped");
    EXPECT_EQ(second.size(), 1u);
    BV::Logger::setSharedLogger(std::make_shared<BV::DefaultLogger>());
}

TEST(VisionEngineLogRouting, OwnStreamWithoutCallbackAndDebugAlwaysThere) {
    OE::Logger::setLogCallback({});
    OE::Logger::setLogLevel(31);
    testing::internal::CaptureStdout();
    OE::Logger::log(1, "f", "fn", 1, OE::formatToString("e%d", 1));
    OE::Logger::log(2, "f", "fn", 1, "w");
    OE::Logger::log(4, "f", "fn", 1, "i");
    OE::Logger::log(8, "f", "fn", 1, "d");
    OE::Logger::log(16, "f", "fn", 1, "user prints nowhere");
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "[error] VaroRA: e1\n[warning] VaroRA: w\n[info] VaroRA: i\n[debug] VaroRA: d\n");

    std::vector<std::string> texts;
    OE::Logger::setLogCallback(
        [&](unsigned, const char*, const char*, unsigned, const std::string& text) { texts.push_back(text); });
    testing::internal::CaptureStdout();
    OE::Logger::log(4, "f", "fn", 1, "to callback");
    OE::Logger::log(8, "f", "fn", 1, "debug stays");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "[debug] VaroRA: debug stays\n");
    EXPECT_EQ(texts, std::vector<std::string>{"VaroRA: to callback\n"});
    OE::Logger::setLogCallback({});
    OE::Logger::setLogLevel(7);
}

}  // namespace
