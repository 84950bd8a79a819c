/*
 * Runs the content reader module on generated recordings, a photo and pushed frames, and checks
 * which frames it delivers and how it reports failures. The generated images carry their own
 * index, so the pixels can be compared with the index the module writes into the shared stereo
 * data. A log callback collects the module's lines, and the tests count messages in them. The
 * fixture writes the recordings once for the whole suite and resets the log capture for each test.
 * View sizes have to be set in the stereo data before a frame is processed, since the reader
 * compares the input with them.
 */
#include <gtest/gtest.h>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include <filesystem>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "src/PellinCV/Depth/ORVCommonStereoData.h"
#include "src/PellinCV/Depth/ORV_ContentReader_Module.h"
#include "src/PellinCV/Depth/StereoLog.h"
#include "src/PellinCV/Depth/StereoParams.h"
#include "testing/stereo/IndexedRecording.h"

#include "testing/base/TempFolder.h"

namespace ORV_STEREO {
namespace {

// Guards g_lines, because the module's reader can log from another thread while a test counts or
// clears.
std::mutex g_linesMutex;
std::vector<std::string> g_lines;
void keepLine(const char* line) {
    std::lock_guard<std::mutex> guard(g_linesMutex);
    g_lines.emplace_back(line);
}
// Counts lines, not occurrences: a line that holds the text twice counts once.
int linesWith(const std::string& text) {
    std::lock_guard<std::mutex> guard(g_linesMutex);
    int n = 0;
    for (const std::string& l : g_lines)
        n += l.find(text) != std::string::npos;
    return n;
}
void clearLines() {
    std::lock_guard<std::mutex> guard(g_linesMutex);
    g_lines.clear();
}

constexpr double FPS = 25.0;

// Stacked 128 x 64 frames: two 128 x 32 views.
void setViews(ORVCommonStereoData& data, float height, float width, bool photo = false) {
    // The photo flag also selects where the view size goes: height and width at 88 and 92 for a
    // photo, at 80 and 84 otherwise.
    data.m_bRightPrimary = photo;
    data.setCalibrationFloat(photo ? 88 : 80, height);
    data.setCalibrationFloat(photo ? 92 : 84, width);
}

class ContentReaderTest : public testing::Test {
protected:
    static void SetUpTestSuite() {
        temp = new QuorTesting::TempFolder();
        // The path is copied so that video() can build names without touching temp. The folder
        // object must live until the suite ends, as every test opens files in it.
        folder = temp->path();
        ASSERT_TRUE(StereoTesting::writeIndexedRecording(video(10), {FPS, 10, 128, 64}));
        ASSERT_TRUE(StereoTesting::writeIndexedRecording(video(200), {FPS, 200, 128, 64}));
    }
    static void TearDownTestSuite() {
        delete temp;
        temp = nullptr;
    }
    void SetUp() override {
        // The level is opened to debug output so that the messages the tests count reach the
        // callback. The old lines are cleared before the callback is installed.
        StereoLog::ReportingLevel() = logDEBUG4;
        clearLines();
        Output2FILE::m_CustomCB = keepLine;
    }
    // The modules are locals of the test bodies and are gone by now, so removing the callback
    // cannot cut off lines a test still needs.
    void TearDown() override { Output2FILE::m_CustomCB = nullptr; }
    static std::string video(int frames) { return (folder / ("indexed" + std::to_string(frames) + ".avi")).string(); }

    struct Delivery {
        int index;
        bool last;
    };
    // Runs until a run delivers nothing (at most `runs` runs).
    static std::vector<Delivery> drain(ORV_ContentReader_Module& module, ORVCommonStereoData& data, int runs = 50) {
        std::vector<Delivery> out;
        // The run limit is tested before ProcessFrame, so no extra frame is read once it is
        // reached.
        for (int i = 0; i < runs && module.ProcessFrame(&data); ++i) {
            EXPECT_EQ(StereoTesting::frameIndexOf(data.m_inputFrame), data.m_frameIndex);
            EXPECT_EQ(data.m_frameName, std::to_string(data.m_frameIndex));
            // At 25 frames per second, frame 2 is expected at 2 / 25 * 1000 = 80 ms.
            EXPECT_FLOAT_EQ(data.m_frameTimestampMs, static_cast<float>(data.m_frameIndex / FPS * 1000.0));
            EXPECT_EQ(data.m_leftSource.size(), cv::Size(128, 32));
            // Comparing addresses shows that the right view is the lower half of the input frame
            // itself, from row 32 on, and not a copy.
            EXPECT_EQ(data.m_rightSource.data, data.m_inputFrame.ptr(32));
            // The count is compared before push_back, so it equals the number of frames delivered
            // earlier and starts at 0.
            EXPECT_EQ(data.m_alignmentFrameCount, static_cast<int>(out.size()));
            out.push_back({data.m_frameIndex, data.m_bLastFrame});
        }
        return out;
    }

    static QuorTesting::TempFolder* temp;
    static std::filesystem::path folder;
};
QuorTesting::TempFolder* ContentReaderTest::temp = nullptr;
std::filesystem::path ContentReaderTest::folder;

TEST_F(ContentReaderTest, VideoSequences) {
    struct Case {
        const char* what;
        int frames;
        ORVReadMode mode;
        // Passed as Enable30Fps; 1 makes the reader deliver every second frame of these 25 fps
        // recordings.
        double fps30;
        int startFrame;
        std::vector<int> delivered;
        int last;  // the one flagged last, -1 none
        double keyFrameStart = 20.0;
    };
    // Key frames lie 60 apart. From 20 in a 200-frame video they are 20, 80 and 140; the next,
    // 200, does not exist, so 140 is flagged last. A start of -70 gives -70, -10, 50, 110 and 170:
    // the two negative ones deliver frames 0 and 1, where the video stands, and 50 is then reached
    // by a normal seek.
    const Case cases[] = {
        {"sequential", 10, ORVReadMode::Sequential, 0.0, -1, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, 9},
        {"every second frame", 10, ORVReadMode::Sequential, 1.0, -1, {0, 2, 4, 6, 8}, 8},
        {"key frames", 200, ORVReadMode::KeyFrames, 0.0, -1, {20, 80, 140}, 140},
        {"from frame 30", 200, ORVReadMode::Sequential, 0.0, 30, {30, 31, 32}, -1},
        // Key frames before the video's start read the frame the video stands at.
        {"key frames from before the start", 200, ORVReadMode::KeyFrames, 0.0, -1, {0, 55, 115, 175}, 175, -5.0},
        {"two key frames before the start", 200, ORVReadMode::KeyFrames, 0.0, -1, {0, 1, 50, 110, 170}, 170, -70.0},
    };
    for (const Case& c : cases) {
        clearLines();
        ORVCommonStereoData data;
        setViews(data, 32.0f, 128.0f);
        ORV_ContentReader_Module module("Content_reader", video(c.frames), "video", false, c.mode, false, 1, nullptr, 0,
                                        c.startFrame);
        // Both parameters are set before Initialize, so the reader already knows its step and
        // first key frame when it starts.
        module.SetParam(StereoParams::Enable30Fps, &c.fps30);
        module.SetParam(StereoParams::KeyFrameStart, &c.keyFrameStart);
        ASSERT_TRUE(module.Initialize());
        // A case with a start frame is stopped after its listed frames, well before the end of the
        // video. That is why it expects no last flag, and why the end message is not checked for
        // it.
        const std::vector<Delivery> got =
            drain(module, data, c.startFrame >= 0 ? static_cast<int>(c.delivered.size()) : 50);
        // This has to be an ASSERT: with fewer frames than expected, the loop below would index
        // past the end of one of the vectors.
        ASSERT_EQ(got.size(), c.delivered.size()) << c.what;
        for (std::size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].index, c.delivered[i]) << c.what;
            EXPECT_EQ(got[i].last, got[i].index == c.last) << c.what << " frame " << got[i].index;
        }
        if (c.startFrame < 0) {
            EXPECT_EQ(linesWith("Empty frame received"), 1) << c.what;
        }
    }
}

TEST_F(ContentReaderTest, SpecificFramesSeekForwardOnly) {
    ORVCommonStereoData data;
    setViews(data, 32.0f, 128.0f);
    ORV_ContentReader_Module module("Content_reader", video(200), "video", false, ORVReadMode::Specific, false, 1,
                                    nullptr, 0, -1);
    // After frame 9 the video stands at 10, so asking for 5 yields 10 instead of going back. A
    // negative request yields frame 0. The order of the three pairs therefore matters.
    for (const auto& [next, expected] : std::vector<std::pair<double, int>>{{-3.0, 0}, {9.0, 9}, {5.0, 10}}) {
        ASSERT_TRUE(module.SetParam(StereoParams::NextFrameInd, &next));
        ASSERT_TRUE(module.ProcessFrame(&data));
        EXPECT_EQ(data.m_frameIndex, expected);
        EXPECT_EQ(StereoTesting::frameIndexOf(data.m_inputFrame), expected);
        // In this mode each frame delivered here is flagged last, even though the video goes on.
        EXPECT_TRUE(data.m_bLastFrame);
    }
    ORV_ContentReader_Module sequential("Content_reader", video(10), "video", false, ORVReadMode::Sequential, false, 1,
                                        nullptr, 0, -1);
    const double five = 5.0;
    // Sequential mode must refuse the seek through the return value and log its mode number, 0.
    EXPECT_FALSE(sequential.SetParam(StereoParams::NextFrameInd, &five));
    EXPECT_EQ(linesWith("Random seek is not supported in the current read mode (0)"), 1);
}

TEST_F(ContentReaderTest, PhotoOnceAndPushedFrames) {
    const std::string photo = (folder / "photo.png").string();
    // PNG is lossless, so the index drawn into the picture survives. Index 7 differs from the
    // delivered index 0, so the two cannot be confused.
    ASSERT_TRUE(cv::imwrite(photo, StereoTesting::indexedFrame(7, 128, 64)));
    {
        ORVCommonStereoData data;
        setViews(data, 32.0f, 128.0f, true);
        ORV_ContentReader_Module module("Content_reader", photo, "video", false, ORVReadMode::Sequential, true, 1,
                                        nullptr, 0, -1);
        ASSERT_TRUE(module.ProcessFrame(&data));
        EXPECT_EQ(data.m_frameIndex, 0);
        EXPECT_EQ(data.m_frameName, "0");
        EXPECT_EQ(StereoTesting::frameIndexOf(data.m_inputFrame), 7);
        EXPECT_FALSE(module.ProcessFrame(&data));
        // The second call delivers nothing, yet the frame index has moved on.
        EXPECT_EQ(data.m_frameIndex, 1);
    }
    struct Case {
        const char* what;
        int rows, cols, channels, step;
        float viewHeight, viewWidth;
        const char* error;  // nullptr: delivered as two stacked views
        bool noPixels = false;
    };
    // Each accepted frame has twice the view height and exactly the view width. With -64 rows and
    // a view height of -32 that comparison alone would hold, so the case needs a check that the
    // size is positive. 600 channels exceed OpenCV's limit of 512, so the count has to be rejected
    // before a matrix type is made from it.
    const Case cases[] = {
        {"tall", 2432, 1216, 3, 0, 1216.0f, 1216.0f, nullptr},
        {"wide, stacked", 1200, 1600, 3, 0, 600.0f, 1600.0f, nullptr},
        {"padded rows", 64, 128, 3, 128 * 3 + 16, 32.0f, 128.0f, nullptr},
        {"four channels", 64, 128, 4, 0, 32.0f, 128.0f, "Wrong number of channels in the input image!"},
        {"side by side", 32, 256, 3, 0, 32.0f, 128.0f, "Wrong input size was received in video mode!"},
        {"no rows", 0, 128, 3, 0, 32.0f, 128.0f, "Wrong input size was received in video mode!"},
        {"negative rows", -64, 128, 3, 0, -32.0f, 128.0f, "Wrong input size was received in video mode!"},
        {"five channels", 64, 128, 5, 0, 32.0f, 128.0f, "Wrong number of channels in the input image!"},
        {"more channels than a matrix holds", 64, 128, 600, 0, 32.0f, 128.0f,
         "Wrong number of channels in the input image!"},
        {"no channels", 64, 128, 0, 0, 32.0f, 128.0f, "Wrong number of channels in the input image!"},
        {"no pixels", 64, 128, 3, 0, 32.0f, 128.0f, "The pushed frame has no pixels", true},
    };
    for (const Case& c : cases) {
        clearLines();
        // A step of 0 means tightly packed rows. For the padded case the step is 400 bytes and not
        // 384, so the right view starts at byte 12800; a reader that ignored the step would look
        // at 12288 and find 9.
        const std::size_t step =
            c.step > 0 ? static_cast<std::size_t>(c.step) : static_cast<std::size_t>(c.cols * c.channels);
        // The inner max keeps a negative row count from turning into a huge unsigned size. The
        // outer one leaves at least one byte when there are no channels, so the write below stays
        // in bounds.
        std::vector<std::uint8_t> pixels(std::max<std::size_t>(step * static_cast<std::size_t>(std::max(c.rows, 1)), 1),
                                         9);
        if (c.rows > 0)
            pixels[step * static_cast<std::size_t>(c.rows / 2)] = 200;  // the right view's first pixel
        // The descriptor holds a bare pointer to pixels. Both are declared before data and module
        // and so outlive them.
        FrameInputDescriptor input;
        input.pixels = c.noPixels ? nullptr : pixels.data();
        input.width = c.cols;
        input.height = c.rows;
        input.channels = c.channels;
        input.step = c.step;
        ORVCommonStereoData data;
        setViews(data, c.viewHeight, c.viewWidth);
        ORV_ContentReader_Module module("Content_reader", "", "video", false, ORVReadMode::ManualInput, false, 1,
                                        nullptr, 0, -1);
        data.m_frameName = "before";
        // Without input the call returns false and leaves the frame name alone, unlike a rejected
        // frame, which has already set it.
        EXPECT_FALSE(module.ProcessFrame(&data)) << c.what;  // nothing pushed yet
        EXPECT_EQ(linesWith("Empty frame received"), 1) << c.what;
        EXPECT_EQ(data.m_frameName, "before") << c.what;
        data.m_pInput = &input;
        if (c.error != nullptr) {
            try {
                module.ProcessFrame(&data);
                ADD_FAILURE() << c.what;
            } catch (const std::runtime_error& e) {
                EXPECT_EQ(std::string(e.what()), c.error) << c.what;
            }
            const std::string channelLine =
                "Received an image with " + std::to_string(c.channels) + " channels instead of 3";
            const bool channelError = std::string(c.error) == "Wrong number of channels in the input image!";
            // The missing-pixels case is neither a channel nor a size error, so both log lines
            // must be absent there.
            EXPECT_EQ(linesWith(channelLine), channelError ? 1 : 0) << c.what;
            const bool sizeError = std::string(c.error) == "Wrong input size was received in video mode!";
            EXPECT_EQ(linesWith("Wrong input size was received in video mode! (received " + std::to_string(c.cols) +
                                "," + std::to_string(c.rows) + ")"),
                      sizeError ? 1 : 0)
                << c.what;
            // The name is written before the frame is rejected, so it stays "-1" after the
            // exception.
            EXPECT_EQ(data.m_frameName, "-1") << c.what;
            continue;
        }
        ASSERT_TRUE(module.ProcessFrame(&data)) << c.what;
        EXPECT_EQ(data.m_frameIndex, -1) << c.what;
        EXPECT_EQ(data.m_leftSource.size(), cv::Size(c.cols, c.rows / 2)) << c.what;
        EXPECT_EQ(data.m_rightSource.size(), cv::Size(c.cols, c.rows / 2)) << c.what;
        EXPECT_EQ(data.m_rightSource.at<cv::Vec3b>(0, 0)[0], 200) << c.what;
        // The delivered frame points into the caller's buffer, which must therefore stay valid as
        // long as the frame is used.
        EXPECT_EQ(data.m_inputFrame.data, pixels.data()) << c.what;  // no copy
    }
}

TEST_F(ContentReaderTest, ImuAnglesOfTheNearestSample) {
    // The record's time is in seconds.
    const std::vector<ORVIMUFrame> tenth = {{.timestamp = 0.0, .angles = {1, 0, 0}},
                                            {.timestamp = 0.1, .angles = {2, 0, 0}},
                                            {.timestamp = 0.2, .angles = {3, 0, 0}}};
    // Samples half a second apart let 250 ms fall exactly between two of them.
    const std::vector<ORVIMUFrame> half = {{0.0, {1, 0, 0}}, {0.5, {2, 0, 0}}, {1.0, {3, 0, 0}}};
    struct Case {
        const std::vector<ORVIMUFrame>* frames;
        float ms;
        bool photo;
        float expected;
    };
    // 120 ms is 0.12 s, nearest to the sample at 0.1. Times outside the record take the first or
    // last sample. The tie at 250 ms goes to the earlier one, and the photo case takes the last
    // sample although its time is 0.
    const Case cases[] = {{&tenth, 120.0f, false, 2.0f}, {&tenth, 180.0f, false, 3.0f}, {&tenth, 500.0f, false, 3.0f},
                          {&tenth, -40.0f, false, 1.0f}, {&half, 250.0f, false, 1.0f},  {&half, 0.0f, true, 3.0f}};
    for (const Case& c : cases)
        EXPECT_EQ(ORV_ContentReader_Module::imuAnglesAt(*c.frames, c.ms, c.photo)[0], c.expected) << c.ms;

    ORVCommonStereoData data;
    setViews(data, 32.0f, 128.0f);
    // The reader gets a pointer and a count of 3, so the vector is kept alive for the whole test.
    // Frame 0 is at 0 ms and takes the first sample.
    ORV_ContentReader_Module withImu("Content_reader", video(10), "video", false, ORVReadMode::Sequential, false, 1,
                                     tenth.data(), 3, -1);
    ASSERT_TRUE(withImu.ProcessFrame(&data));
    EXPECT_TRUE(data.m_bImuValid);
    EXPECT_EQ(data.m_imuAnglesOrig[0], 1.0f);
    EXPECT_EQ(linesWith("IMU orig angles =[1, 0, 0]"), 1);
    clearLines();
    ORVCommonStereoData plain;
    setViews(plain, 32.0f, 128.0f);
    ORV_ContentReader_Module without("Content_reader", video(10), "video", false, ORVReadMode::Sequential, false, 1,
                                     nullptr, 0, -1);
    // Checked before any ProcessFrame, so the message has to come from the constructor.
    EXPECT_EQ(linesWith("No IMU buffer, skipping..."), 1);
    ASSERT_TRUE(without.ProcessFrame(&plain));
    EXPECT_FALSE(plain.m_bImuValid);
}

TEST_F(ContentReaderTest, TerminationAndDestructionStopTheReader) {
    // Even counts end through the terminate flag, odd ones by destruction alone. Zero sets the
    // flag before the first frame has been requested.
    for (int stopAfter = 0; stopAfter < 6; ++stopAfter) {
        ORVCommonStereoData data;
        setViews(data, 32.0f, 128.0f);
        ORV_ContentReader_Module module("Content_reader", video(200), "video", false, ORVReadMode::Sequential, false, 1,
                                        nullptr, 0, -1);
        module.m_bFirstModule = true;
        for (int i = 0; i < stopAfter; ++i)
            ASSERT_TRUE(module.ProcessFrame(&data));
        if (stopAfter % 2 == 0) {
            data.m_bTerminate = true;
            EXPECT_FALSE(module.ProcessFrame(&data));
        }
        // Destroyed with the reader blocked on a full queue, or stopped.
    }
    // The base data type without the stereo part must be refused with an exception, even in manual
    // mode with no file to open.
    ORVCommonData notStereo;
    ORV_ContentReader_Module module("Content_reader", "", "video", false, ORVReadMode::ManualInput, false, 1, nullptr,
                                    0, -1);
    EXPECT_THROW(module.ProcessFrame(&notStereo), std::runtime_error);
    // No recording of 3 frames was written, so this path does not exist. The failure shows up as a
    // false return and a frame count of 0, not as an exception.
    ORV_ContentReader_Module missing("Content_reader", video(3), "video", false, ORVReadMode::Sequential, false, 1,
                                     nullptr, 0, -1);
    ORVCommonStereoData data;
    EXPECT_FALSE(missing.ProcessFrame(&data));
    EXPECT_EQ(missing.frameCount(), 0);
}

}  // namespace
}  // namespace ORV_STEREO
