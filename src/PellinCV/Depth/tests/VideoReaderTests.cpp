/*
 * Checks reading video forward frame by frame, and the rate, count and time derived from a
 * recording's metadata. The recordings are written once for the suite, and each picture carries
 * its own index, so the position a reader claims can be compared with the frame it delivers. For
 * cases that real files don't easily give, a scripted probe supplies the metadata or withholds it.
 * Log lines go through a callback into a global list that is emptied before each test.
 */
#include <gtest/gtest.h>

#include <opencv2/core.hpp>
#include <opencv2/videoio.hpp>

#include <cmath>
#include <filesystem>
#include <limits>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "src/PellinCV/Depth/OpenCVWrapper.h"
#include "src/PellinCV/Depth/ORVVideoCaptureWrapper.h"
#include "src/PellinCV/Depth/StereoLog.h"
#include "testing/base/TempFolder.h"
#include "testing/stereo/IndexedRecording.h"

namespace ORV_STEREO {
namespace {

std::mutex g_linesMutex;
std::vector<std::string> g_lines;
void keepLine(const char* line) {
    std::lock_guard<std::mutex> guard(g_linesMutex);
    g_lines.emplace_back(line);
}

bool logged(const std::string& text) {
    std::lock_guard<std::mutex> guard(g_linesMutex);
    for (const std::string& line : g_lines)
        if (line.find(text) != std::string::npos)
            return true;
    return false;
}

// Metadata that answers as told: at once, or never (the completion is kept
// and may be called after the reader is gone).
class ScriptedProbe final : public IVideoMetadataProbe {
public:
    // The outer optional says whether an answer comes at all; the inner one is the answer, where
    // nullopt stands for a file without usable video.
    explicit ScriptedProbe(std::optional<std::optional<VideoMetadata>> answer) : answer_(answer) {}
    // Answers inside the call, before it returns, or stores the completion for later. Both count
    // as a probe that started, hence true.
    bool probe(const std::string&, Completion completion) override {
        if (answer_)
            completion(*answer_);
        else
            pending_ = std::move(completion);
        return true;
    }
    Completion pending_;

private:
    std::optional<std::optional<VideoMetadata>> answer_;
};

class VideoReaderTest : public ::testing::Test {
protected:
    // Writing 300 frames twice is done once for the suite, as the tests just read them.
    static void SetUpTestSuite() {
        folder_ = new QuorTesting::TempFolder;
        ASSERT_TRUE(StereoTesting::writeIndexedRecording(at30(), {30.0, 300}));
        ASSERT_TRUE(StereoTesting::writeIndexedRecording(at2997(), {30000.0 / 1001.0, 300}));
    }
    static void TearDownTestSuite() {
        delete folder_;
        folder_ = nullptr;
    }
    void SetUp() override {
        StereoLog::ReportingLevel() = logDEBUG4;
        g_lines.clear();
        Output2FILE::m_CustomCB = keepLine;
    }
    void TearDown() override { Output2FILE::m_CustomCB = nullptr; }

    // A function, because the folder doesn't exist until the suite is set up.
    static std::string at30() { return folder_->file("index30.avi"); }
    static std::string at2997() { return folder_->file("index2997.avi"); }
    static QuorTesting::TempFolder* folder_;
};
QuorTesting::TempFolder* VideoReaderTest::folder_ = nullptr;

// Seeking works by reading on, so it can't go back: a seek to 2 from 10 reports success and stays
// at 10. A fractional target stops at the first whole index not below it, 10.5 at 11.
TEST_F(VideoReaderTest, PositionMovesOnlyForwardAndMatchesTheFramesRead) {
    enum class Step { Read, Grab, Seek, Reopen };
    struct Case {
        const char* name;
        std::vector<std::pair<Step, double>> steps;
        int expectedIndex;
    };
    const Case cases[] = {
        {"just opened", {}, 0},
        {"three reads and a grab", {{Step::Read, 0}, {Step::Read, 0}, {Step::Read, 0}, {Step::Grab, 0}}, 4},
        {"seek to 10 from 4",
         {{Step::Read, 0}, {Step::Read, 0}, {Step::Read, 0}, {Step::Grab, 0}, {Step::Seek, 10}},
         10},
        {"seek back to 2 does nothing", {{Step::Seek, 10}, {Step::Seek, 2}}, 10},
        {"seek to 10.5 stops at 11", {{Step::Seek, 10.5}}, 11},
        {"reopening starts over", {{Step::Read, 0}, {Step::Seek, 5}, {Step::Reopen, 0}}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OpenCVWrapper reader;
        ASSERT_TRUE(reader.open(at30()));
        for (const auto& [step, value] : c.steps) {
            cv::Mat frame;
            if (step == Step::Read) {
                // Taken before the read, since reading frame n moves the position to n + 1.
                const int before = reader.getCurrentFrameIndex();
                EXPECT_TRUE(reader >> frame);
                EXPECT_EQ(StereoTesting::frameIndexOf(frame), before);
            } else if (step == Step::Grab) {
                EXPECT_TRUE(reader.grab());
            } else if (step == Step::Reopen) {
                EXPECT_TRUE(reader.open(at30()));
            } else {
                EXPECT_TRUE(reader.set(cv::CAP_PROP_POS_FRAMES, value));
            }
        }
        EXPECT_EQ(reader.getCurrentFrameIndex(), c.expectedIndex);
        // One more read proves that the decoder really stands where the counter says.
        cv::Mat next;
        reader >> next;
        EXPECT_EQ(StereoTesting::frameIndexOf(next), c.expectedIndex);
    }
}

TEST_F(VideoReaderTest, ReadingPastTheEndGivesEmptyFramesAndASeekBeyondStopsThere) {
    OpenCVWrapper reader;
    ASSERT_TRUE(reader.open(at30()));
    // A target that can't be reached ends the seek at the first empty read, and that read is
    // counted too.
    EXPECT_TRUE(reader.set(cv::CAP_PROP_POS_FRAMES, std::numeric_limits<double>::max()));
    EXPECT_EQ(reader.getCurrentFrameIndex(), 301);  // 300 frames and the read that found none
    cv::Mat frame;
    // Past the end the operator still gives true, so a caller has to test the frame for being
    // empty.
    EXPECT_TRUE(reader >> frame);
    EXPECT_TRUE(frame.empty());
    EXPECT_EQ(reader.getCurrentFrameIndex(), 302);
    reader.release();
    EXPECT_FALSE(reader.isOpened());
    // The count comes from opening the file and survives release.
    EXPECT_EQ(reader.getFrameCount(), 300);
}

TEST_F(VideoReaderTest, RateAndCountComeFromTheMetadata) {
    struct Case {
        std::string path;
        double fps;
        int count;
    };
    const Case cases[] = {
        {at30(), 30.0, 300},
        {at2997(), 29.97, 300},
        {StereoTesting::openCvDocData("Megamind.avi"), 23.98, 270},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        ASSERT_TRUE(std::filesystem::exists(c.path));
        ORVVideoCaptureWrapper capture;
        ASSERT_TRUE(capture.openFile(c.path));
        // The tolerance covers rates such as 30000/1001, which is 29.97003 and not exactly 29.97.
        EXPECT_NEAR(capture.fps(), c.fps, 0.01);
        EXPECT_EQ(capture.frameCount(), c.count);
        EXPECT_EQ(capture.get(cv::CAP_PROP_FRAME_COUNT), c.count);
    }
    EXPECT_TRUE(logged("DEBUG1: \tUsing OpenCV for video decoding"));
    EXPECT_TRUE(logged("DEBUG1: \tvideo opened successfully"));
}

TEST(FrameCountTest, DurationTimesRatePlusHalfTruncated) {
    struct Case {
        double seconds;
        double rate;
        int count;
    };
    // 0.5 is added and the rest cut off: 10 s at 29.97 gives 300.2, so 300. NaN gives 0, and so
    // does 1e12 s at 30, whose product of 3e13 doesn't fit an int.
    const Case cases[] = {
        {10.0, static_cast<double>(29.97f), 300},  // 300.19999
        {10.0, 30.0, 300},                         // 300.5
        {0.0, 30.0, 0},
        {10.0, 0.0, 0},
        {std::nan(""), 30.0, 0},
        {1e12, 30.0, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(frameCountOf(c.seconds, c.rate), c.count) << c.seconds << " s at " << c.rate;
}

TEST_F(VideoReaderTest, CaptureWrapperCountsTimeAndPositionItself) {
    ORVVideoCaptureWrapper capture;
    ASSERT_TRUE(capture.openFile(at30()));
    EXPECT_EQ(capture.get(cv::CAP_PROP_POS_MSEC), 0.0);
    EXPECT_EQ(capture.get(cv::CAP_PROP_POS_FRAMES), 0.0);
    cv::Mat a, b, c;
    capture >> a >> b >> c;
    EXPECT_EQ(StereoTesting::frameIndexOf(c), 2);
    // The time belongs to the position, not to the last frame read: after three frames it is 3 /
    // 30 s = 100 ms, though the last picture had index 2.
    EXPECT_DOUBLE_EQ(capture.get(cv::CAP_PROP_POS_MSEC), 100.0);
    EXPECT_DOUBLE_EQ(capture.getTimestampMs(), 100.0);
    EXPECT_EQ(capture.get(cv::CAP_PROP_POS_FRAMES), 3.0);
    EXPECT_EQ(capture.getFrameIndex(), 3);
    // The time follows a seek as well: 30 / 30 s is 1000 ms.
    EXPECT_TRUE(capture.set(cv::CAP_PROP_POS_FRAMES, 30));
    EXPECT_DOUBLE_EQ(capture.getTimestampMs(), 1000.0);
    // Other properties are the decoder's.
    EXPECT_EQ(capture.get(cv::CAP_PROP_FRAME_WIDTH), 128.0);
}

TEST_F(VideoReaderTest, UnusableRecordingsAreRefused) {
    QuorTesting::TempFolder folder;
    const std::string notVideo = folder.write("notes.avi", "this is not a video at all");
    {
        ORVVideoCaptureWrapper capture;
        EXPECT_FALSE(capture.openFile(notVideo));
        EXPECT_TRUE(logged("DEBUG1: \topen file failed - " + notVideo));
    }
    struct Case {
        const char* name;
        std::optional<VideoMetadata> answer;
    };
    // The recording itself is good in these cases, so the refusal comes from the metadata alone. A
    // rate or a duration of 0 makes the count 0.
    const Case cases[] = {
        {"no video track", std::nullopt},
        {"rate and count 0", VideoMetadata{0.0f, 10.0}},
        {"no duration", VideoMetadata{30.0f, 0.0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_lines.clear();
        // Even a nullopt answer arrives here wrapped in a filled outer optional, so the probe
        // answers at once and there is no wait.
        ORVVideoCaptureWrapper capture(std::make_shared<ScriptedProbe>(std::optional(c.answer)));
        EXPECT_FALSE(capture.openFile(at30()));
        // openFile gives false, yet the decoder stays open, so isOpened alone doesn't tell whether
        // the recording is usable.
        EXPECT_TRUE(capture.isOpened());
        EXPECT_TRUE(logged("DEBUG1: \tbad fps or frame count"));
    }
}

TEST_F(VideoReaderTest, MetadataThatNeverComesEndsTheWaitAndALateAnswerWritesNowhere) {
    // A bare nullopt leaves the outer optional empty, so the probe never answers by itself. The
    // test keeps its own share of the probe, which therefore outlives the reader.
    auto probe = std::make_shared<ScriptedProbe>(std::nullopt);
    {
        ORVVideoCaptureWrapper capture(probe);
        EXPECT_FALSE(capture.openFile(at30()));  // after the 3 s wait
        EXPECT_TRUE(capture.isOpened());
        EXPECT_EQ(capture.fps(), 0.0);
        EXPECT_EQ(capture.frameCount(), 0);
        EXPECT_TRUE(logged("bad fps or frame count"));
    }
    // The reader is gone; its completion may still run (ASan watches).
    ASSERT_TRUE(probe->pending_);
    // Whatever the completion writes to must not live in the reader, which is destroyed by now.
    probe->pending_(VideoMetadata{30.0f, 10.0});
}

}  // namespace
}  // namespace ORV_STEREO
