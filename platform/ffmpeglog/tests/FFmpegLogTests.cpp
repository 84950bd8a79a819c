/*
 * Sends messages through av_log and checks which lines the installed callback hands to the sink.
 * The record of seen messages is shared by the whole process, so the fixture clears it before each
 * test; otherwise the result would depend on which tests ran earlier.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

extern "C" {
#include <libavutil/log.h>
}

#include "platform/ffmpeglog/FFmpegLog.h"

namespace {

struct Logged : ::testing::Test {
    std::vector<std::pair<int, std::string>> lines;
    void SetUp() override {
        Platform::FFmpegLog::install();
        Platform::FFmpegLog::resetSeen();
        Platform::FFmpegLog::setSink([this](int level, const std::string& line) { lines.emplace_back(level, line); });
    }
    // The sink captures this fixture, so it has to be detached before the fixture is destroyed.
    void TearDown() override { Platform::FFmpegLog::setSink({}); }
};

TEST_F(Logged, EachMessageReachesTheSinkOnceWhateverItsNumbers) {
    // The sixteen lines share the key "error while decoding MB # #, bytestream #", the minus sign
    // counting as part of the number, so the first one alone arrives.
    for (int mb = 0; mb < 16; ++mb)
        av_log(nullptr, AV_LOG_ERROR, "error while decoding MB %d %d, bytestream %d\n", mb, mb * 3, -mb);
    av_log(nullptr, AV_LOG_WARNING, "Missing reference picture\n");
    av_log(nullptr, AV_LOG_WARNING, "Missing reference picture\n");
    // Information ranks below a warning, so the callback drops it.
    av_log(nullptr, AV_LOG_INFO, "an ordinary remark\n");
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], std::make_pair(AV_LOG_ERROR, std::string("error while decoding MB 0 0, bytestream 0")));
    EXPECT_EQ(lines[1], std::make_pair(AV_LOG_WARNING, std::string("Missing reference picture")));
}

TEST_F(Logged, AMessageInPiecesIsOneLine) {
    av_log(nullptr, AV_LOG_ERROR, "Packet corrupt (stream = %d, dts = %d)", 0, 204288);
    av_log(nullptr, AV_LOG_ERROR, ".\n");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].second, "Packet corrupt (stream = 0, dts = 204288).");
}

TEST_F(Logged, ManyDifferentMessagesEndWithOneLineSayingTheRestAreLeftOut) {
    // Words of letters alone: numbers would make them one message.
    for (int i = 0; i < 600; ++i) {
        std::string word;
        // Writes i in base 26, lowest digit first: 0 gives "a", 25 "z" and 26 "ab", so no two
        // words are equal.
        for (int n = i; word.empty() || n > 0; n /= 26)
            word += static_cast<char>('a' + n % 26);
        av_log(nullptr, AV_LOG_ERROR, "complaint %s\n", word.c_str());
    }
    // 500 different messages, then the single closing line.
    ASSERT_EQ(lines.size(), 501u);
    EXPECT_EQ(lines.back().second, "FFmpeg: further messages are left out");
}

}  // namespace
