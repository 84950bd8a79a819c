// The engine's log as the one sink: a program that links the depth system hands the
// lines of the engine, the vision core, the inference front end and the stereo SDK to
// the one logger a host installs, each at its level.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Src/Common/Logging.h"
#include "src/OE/Debug/LogDebugProfile.h"
#include "src/PellinCV/Depth/StereoLog.h"
#include "src/ZavaVid/Logger.h"

namespace {

struct Seen {
    unsigned type;
    std::string text;
};

class EngineLog : public ::testing::Test {
protected:
    // Each test runs in a process of its own (one CTest test per case), so this is the
    // process's first setSharedLogger: the one that routes the other loggers.
    void SetUp() override {
        BVSetLogLevel(BV::LogType::ERROR | BV::LogType::WARNING | BV::LogType::INFO);
        BV::Logger::setSharedLogger(std::make_shared<BV::CallbackLogger>(
            [this](unsigned type, const char* line) {
                seen.push_back({type, line});
            },
            &BV::DefaultLogger::decorator));
    }
    void TearDown() override {
        BV::Logger::setSharedLogger(std::make_shared<BV::DefaultLogger>());
        BVSetLogLevel(BV::LogType::ERROR | BV::LogType::WARNING);
    }

    static bool isStereoLine(const Seen& line, const char* decoration, const std::string& tail) {
        return line.text.rfind(decoration, 0) == 0 && line.text.size() > tail.size() &&
               line.text.compare(line.text.size() - tail.size(), tail.size(), tail) == 0;
    }

    std::vector<Seen> seen;
};

TEST_F(EngineLog, OneCaptureSeesEveryLoggerAtItsLevel) {
    testing::internal::CaptureStdout();
    BV_LOG_INFO("engine %d", 1);
    OE_LOG(OE::LogLevel::WARNING, "vision %d", 2);
    ZavaVid::Logger::log(ZavaVid::LogLevel::ERROR, __FILE__, __func__, __LINE__, "inference %d", 3);
    STEREO_LOG(ORV_STEREO::logINFO) << "stereo " << 4;
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");

    ASSERT_EQ(seen.size(), 4u);
    EXPECT_EQ(seen[0].type, BV::LogType::INFO);
    EXPECT_EQ(seen[0].text, "[info] engine 1");
    EXPECT_EQ(seen[1].type, BV::LogType::WARNING);
    EXPECT_EQ(seen[1].text, "[warning] VaroRA: vision 2\n");
    EXPECT_EQ(seen[2].type, BV::LogType::ERROR);
    EXPECT_EQ(seen[2].text, "[error] VaroRA: inference 3\n");
    // The stereo line keeps its own text: separator, time stamp, level name, message.
    EXPECT_EQ(seen[3].type, BV::LogType::INFO);
    EXPECT_TRUE(isStereoLine(seen[3], "[info] \n- ", " INFO: stereo 4")) << seen[3].text;
}

TEST_F(EngineLog, StereoLinesTakeTheEngineTypeOfTheirLevelUnderTheEngineMask) {
    STEREO_LOG(ORV_STEREO::logERROR) << "e";
    STEREO_LOG(ORV_STEREO::logWARNING) << "w";
    STEREO_LOG(ORV_STEREO::logDEBUG2) << "d";  // debug is off in the engine's mask
    BVSetLogLevel(BV::LogType::ERROR | BV::LogType::DEBUG);
    STEREO_LOG(ORV_STEREO::logINFO) << "i";  // info is off now
    STEREO_LOG(ORV_STEREO::logDEBUG2) << "d2";

    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].type, BV::LogType::ERROR);
    EXPECT_TRUE(isStereoLine(seen[0], "[error] \n- ", " ERROR: e")) << seen[0].text;
    EXPECT_EQ(seen[1].type, BV::LogType::WARNING);
    EXPECT_TRUE(isStereoLine(seen[1], "[warning] \n- ", " WARNING: w")) << seen[1].text;
    EXPECT_EQ(seen[2].type, BV::LogType::DEBUG);
    EXPECT_TRUE(isStereoLine(seen[2], "[debug] \n- ", " DEBUG2: \t\td2")) << seen[2].text;
}

TEST_F(EngineLog, StereoClientCallbackStillGetsEveryLine) {
    static std::vector<std::string> lines;
    lines.clear();
    ORV_STEREO::Output2FILE::m_CustomCB = [](const char* line) { lines.emplace_back(line); };
    STEREO_LOG(ORV_STEREO::logINFO) << "to both";
    ORV_STEREO::Output2FILE::m_CustomCB = nullptr;

    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].rfind("\n- ", 0), 0u);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_TRUE(isStereoLine(seen[0], "[info] \n- ", " INFO: to both")) << seen[0].text;
}

}  // namespace
