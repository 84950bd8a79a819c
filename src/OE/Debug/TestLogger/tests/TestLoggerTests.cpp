/*
 * Checks the logger through its JSON text: the exact layout for a small log, then parsed values
 * for the overloads, and last what the scoped timer leaves behind.
 */
#include <gtest/gtest.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "src/OE/Common/Pose.h"
#include "src/OE/Debug/TestLogger/TestLogger.h"

namespace {

TEST(VisionTestLogger, FramesFileTheirValuesAsJson) {
    OE::TestLogger logger;
    EXPECT_EQ(logger.getCompleteLogStats(), "null\n");
    logger.SetCurrentFrameStat("count", 3);
    // A recorded value stays out of the log until its frame is filed.
    EXPECT_EQ(logger.getCompleteLogStats(), "null\n");
    logger.LogFrameStats();
    EXPECT_EQ(logger.getCompleteLogStats(), "[\n  {\n    \"count\": 3\n  }\n]\n");

    logger.SetCurrentFrameStat("name", std::string("first"));
    // The same name again, to show that the later value replaces the first.
    logger.SetCurrentFrameStat("name", std::string("later"));
    logger.SetCurrentFrameStat("lost", true);
    logger.SetCurrentFrameStat("ratio", 0.5f);
    // The largest 64-bit unsigned value, which a detour through double would not preserve.
    logger.SetCurrentFrameStat("big", 18446744073709551615ull);
    logger.SetCurrentFrameStat("negative", -5LL);
    logger.SetCurrentFrameStat("pose", OE::Pose(Eigen::Quaterniond::Identity(), Eigen::Vector3d(1, 2, 3)));
    Eigen::Matrix4d m;
    // The comma initializer fills row by row, so the first column holds 0, 4, 8, 12, and the
    // column-by-column output must begin with these.
    m << 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15;
    logger.SetCurrentFrameStat("matrix", m);
    logger.LogFrameStats();
    // Nothing was recorded since the last call, so this files the null entry checked at the end.
    logger.LogFrameStats();

    const nlohmann::json log = nlohmann::json::parse(logger.getCompleteLogStats());
    ASSERT_EQ(log.size(), 3u);
    const nlohmann::json& frame = log[1];
    EXPECT_EQ(frame["name"], "later");
    EXPECT_EQ(frame["lost"], true);
    EXPECT_EQ(frame["ratio"], 0.5);
    EXPECT_EQ(frame["big"].get<unsigned long long>(), 18446744073709551615ull);
    EXPECT_EQ(frame["negative"], -5);
    // Rows of the identity rotation, each followed by its translation component 1, 2 or 3.
    EXPECT_EQ(frame["pose"], nlohmann::json({1, 0, 0, 1, 0, 1, 0, 2, 0, 0, 1, 3}));
    EXPECT_EQ(frame["matrix"], nlohmann::json({0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15}));
    EXPECT_TRUE(log[2].is_null());
}

TEST(VisionTestLogger, ScopedTimerRecordsSecondsOnlyWithALogger) {
    auto logger = std::make_shared<OE::TestLogger>();
    { OE::TestLogger::ScopedTimer timer("SetFrameData", logger); }
    { OE::TestLogger::ScopedTimer timer("Nothing", nullptr); }
    logger->LogFrameStats();
    const nlohmann::json log = nlohmann::json::parse(logger->getCompleteLogStats());
    ASSERT_TRUE(log[0].contains("SetFrameData"));
    EXPECT_TRUE(log[0]["SetFrameData"].is_number_float());
    EXPECT_GE(log[0]["SetFrameData"].get<double>(), 0.0);
    EXPECT_EQ(log[0].size(), 1u);
    // The ended timer has let go of its share of the logger.
    EXPECT_EQ(logger.use_count(), 1);
}

}  // namespace
