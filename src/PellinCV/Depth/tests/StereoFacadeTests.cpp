/*
 * Drives the stereo facade through its public calls and checks return values, output arguments,
 * log text and the order in which modules are called. The fixture installs chain setups that add
 * no modules, so a test initializes the facade first and then registers journal modules straight
 * on its engine. Those modules write to one shared journal, which a test empties after
 * registration and compares after the calls under test. Log text takes another path, through a
 * plain callback into static storage. Module references and the data record last no longer than
 * the engine, which Release takes down.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <limits>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <opencv2/core.hpp>

#include "src/PellinCV/Depth/ORVCommonStereoData.h"
#include "src/PellinCV/Depth/ORVEngine.h"
#include "src/PellinCV/Depth/ORVModeChains.h"
#include "src/PellinCV/Depth/ORVMultiThreadingManager.h"
#include "src/PellinCV/Depth/ORVStereo.h"
#include "src/PellinCV/Depth/StereoLog.h"
#include "src/PellinCV/Depth/tests/StereoTestModules.h"

namespace ORV_STEREO {
namespace {

using Events = std::vector<std::string>;

// Every stereo log line while a test runs.
struct LogLines {
    // Static because the callback gets the line and nothing else, so it has no object to store
    // into. The mutex guards lines, which the threads of the release test fill and search at the
    // same time.
    static std::mutex mutex;
    static std::condition_variable changed;
    static std::vector<std::string> lines;

    // Copies the text under the lock, then wakes waitFor, which searches again from the first
    // line.
    static void collect(const char* line) {
        const std::lock_guard<std::mutex> lock(mutex);
        lines.emplace_back(line);
        changed.notify_all();
    }
    // Looks for a substring in the lines kept since SetUp, so a match may stem from an earlier
    // step of the same test.
    static bool contains(const std::string& text) {
        const std::lock_guard<std::mutex> lock(mutex);
        for (const auto& line : lines)
            if (line.find(text) != std::string::npos)
                return true;
        return false;
    }
    // Blocks until some line contains the text. The predicate is tested before the first wait, so
    // a line that came earlier counts too; after 60 seconds the result is false, which turns a
    // hang into a failed expectation.
    static bool waitFor(const std::string& text) {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(60), [&] {
            for (const auto& line : lines)
                if (line.find(text) != std::string::npos)
                    return true;
            return false;
        });
    }
};
std::mutex LogLines::mutex;
std::condition_variable LogLines::changed;
std::vector<std::string> LogLines::lines;

// The facade's tests run modules of their own: the modes they use get chains of nothing
// (the modes' own chains are pellincv_pipelines', not linked here).
bool noModules(ORVStereoEngine&, const ORVChainRequest&) { return true; }

// Has to run before Initialize, which looks for the mode's setup. VideoDepth is left out on
// purpose: ModeChecksAndUnsupportedModes needs a mode that passes the argument checks and then
// finds no chain.
void standInForThePipelines() {
    for (const int mode : {VideoAlignment, VideoAlignmentAndDepth, PhotoAlignmentAndDepth})
        installModeChainSetup(mode, noModules);
}

class StereoFacadeTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Emptied before the callback is installed, so searches see just this test's lines.
        LogLines::lines.clear();
        ORVStereo::SetCustomLogFunc(&LogLines::collect);
        standInForThePipelines();
    }
    // Releases while the callback is still in place, then puts back the process-wide state. Four
    // threads is the count that ThreadCountTest expects to find at its start.
    void TearDown() override {
        stereo.Release();
        ORVStereo::SetCustomLogFunc(nullptr);
        ORVMultiThreadingManager::SetNumThreads(4);
    }

    // Fills in the long argument list so a test names just what it varies. The input string serves
    // two roles: the log shows it as offlinePath when manual is false and as serial when it is
    // true.
    bool initialize(StereoMode mode, const std::string& input = "/data/rig.clb", bool manual = false,
                    const std::string& adj = "") {
        return stereo.Initialize(manual, mode, input, "video", false, "", false, false, "", "", "", adj, nullptr, 0,
                                 nullptr, 0, -1, SkyDnnEnet);
    }
    // Gives the module to the engine and returns a reference to it, taken before the move empties
    // the pointer. The reference dangles once the engine destroys the module, at Release or after
    // a single-shot pass.
    JournalModule& addModule(const std::string& name) {
        auto module = journalModule(name, journal);
        JournalModule& added = *module;
        // EXPECT rather than ASSERT, since a fatal assertion can't be used in a function that
        // returns a value.
        EXPECT_TRUE(stereo.engine()->RegisterModule(std::move(module), false, false, false));
        return added;
    }

    // Declared before stereo, so it is destroyed after it: module destructors still write to the
    // journal.
    Journal journal;
    ORVStereo stereo;
};

TEST_F(StereoFacadeTest, BeforeInitializeEverythingButReleaseFails) {
    void* data = nullptr;
    std::int32_t w = 0, h = 0, step = 0, type = 0;
    // A start value that no answer would give, to show that a refused GetValue leaves the argument
    // alone.
    double value = 3.0;
    EXPECT_FALSE(stereo.ProcessFrame(-1));
    EXPECT_FALSE(stereo.SetInput(&value));
    EXPECT_FALSE(stereo.GetFrame(LeftDepth, data, w, h, step, type));
    EXPECT_FALSE(stereo.GetValue(Mode, value));
    EXPECT_EQ(value, 3.0);
    EXPECT_FALSE(stereo.SetValue(NumThreads, 2.0));
    // Releasing with nothing to release succeeds, so TearDown can call Release again after a test
    // that already did.
    EXPECT_TRUE(stereo.Release());
    EXPECT_STREQ(ORVStereo::GetVersion(), "1.80.30");
}

TEST_F(StereoFacadeTest, InitializeRunsAndReleasesAChainWithItsLogLines) {
    ASSERT_TRUE(initialize(VideoAlignmentAndDepth));
    EXPECT_FALSE(initialize(VideoAlignmentAndDepth));  // once only
    EXPECT_EQ(StereoLog::ReportingLevel().load(), 4);
    for (const char* text : {"Stereo SDK version=1.80.30", "m_mode=5200", "bManualInput=0", "offlinePath=/data/rig.clb",
                             "Set OpenCV seed =17"})
        EXPECT_TRUE(LogLines::contains(text)) << text;
    addModule("reader");
    addModule("final");
    // Drops what registration recorded, so the next comparison starts with the pass.
    journal.take();
    FrameInputDescriptor input;
    ASSERT_TRUE(stereo.SetInput(&input));
    // The record holds the caller's own pointer, so the descriptor must stay alive for as long as
    // passes may read it.
    EXPECT_EQ(stereo.data()->m_pInput, &input);
    ASSERT_TRUE(stereo.ProcessFrame(-1));
    EXPECT_EQ(journal.take(), (Events{"reader:run", "final:run"}));  // -1 sends no frame index
    // The search is for a substring: a longer row of dashes before the title would still match, a
    // shorter one would not.
    EXPECT_TRUE(LogLines::contains(std::string(94, '-') + " ORVProcessFrame called " + std::string(20, '-')));
    EXPECT_TRUE(LogLines::contains(std::string(96, '-') + " ORVProcessFrame done " + std::string(20, '-')));
    // A frame index travels as parameter 34 and reaches both modules before the first of them
    // runs, so the whole chain agrees on the frame.
    ASSERT_TRUE(stereo.ProcessFrame(3));
    EXPECT_EQ(journal.take(),
              (Events{"reader:param 34=3.000000", "final:param 34=3.000000", "reader:run", "final:run"}));
    // Width is the column count and height the row count. The step is in bytes: 40 columns of
    // 4-byte floats make 160. The pointer leads into the record's own matrix, with no copy made.
    stereo.data()->m_leftDepthOut = cv::Mat(10, 40, CV_32F, cv::Scalar(1.0f));
    void* data = nullptr;
    std::int32_t w = 0, h = 0, step = 0, type = 0;
    ASSERT_TRUE(stereo.GetFrame(LeftDepth, data, w, h, step, type));
    EXPECT_EQ(data, stereo.data()->m_leftDepthOut.data);
    EXPECT_EQ(w, 40);
    EXPECT_EQ(h, 10);
    EXPECT_EQ(step, 160);
    EXPECT_EQ(type, CV_32FC1);
    double mode = 0;
    ASSERT_TRUE(stereo.GetValue(Mode, mode));
    EXPECT_EQ(mode, 5200.0);
    ASSERT_TRUE(stereo.Release());
    // Modules go in reverse order of registration. The list is compared whole, so it also shows
    // that Release doesn't call CleanUp on them.
    EXPECT_EQ(journal.take(), (Events{"final:destroyed", "reader:destroyed"}));
    EXPECT_TRUE(LogLines::contains("*********************All done ****************************"));
    EXPECT_EQ(stereo.engine(), nullptr);
    EXPECT_TRUE(initialize(VideoAlignment));  // a released facade starts again
}

// A path of the caller's own is kept as given. Otherwise the offline input's extension is
// replaced, /data/rig.clb becoming /data/rig.ADJ. Manual input derives nothing, and neither does a
// name like "ab" that has no extension.
TEST_F(StereoFacadeTest, AdjustmentPathComesFromTheOfflineInput) {
    const struct {
        const char* input;
        bool manual;
        const char* adj;
        const char* expected;
    } cases[] = {{"/data/rig.clb", false, "", "/data/rig.ADJ"},
                 {"/data/rig.clb", true, "", ""},
                 {"/data/rig.clb", false, "/x/own.adj", "/x/own.adj"},
                 {"ab", false, "", ""}};
    for (const auto& c : cases) {
        ASSERT_TRUE(initialize(VideoAlignment, c.input, c.manual, c.adj)) << c.input;
        EXPECT_EQ(stereo.adjPath(), c.expected) << c.input;
        // Needed in the loop, because a facade that is still initialized refuses the next
        // Initialize.
        stereo.Release();
    }
}

TEST_F(StereoFacadeTest, ModeChecksAndUnsupportedModes) {
    // Caught by hand instead of with EXPECT_THROW, so that the message with the mode number can be
    // compared as well.
    try {
        initialize(static_cast<StereoMode>(1230));
        ADD_FAILURE() << "mode 1230 accepted";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Unknown/unsupported mode 1230 for ORVStereo with current compilation flags");
    }
    stereo.Release();
    // A named mode can be refused by exception just as an unknown number is.
    EXPECT_THROW(initialize(PhotoDepthFull), std::runtime_error);
    stereo.Release();
    // Bad arguments, unlike bad modes, give false and a log line. No engine is left behind, so the
    // next attempt needs no Release in between.
    EXPECT_FALSE(initialize(VideoDepth, ""));
    EXPECT_TRUE(LogLines::contains("An empty input path received"));
    EXPECT_EQ(stereo.engine(), nullptr);
    // The same empty string fails with another message here, since manual input takes it for a
    // serial number.
    EXPECT_FALSE(initialize(VideoDepth, "", true));
    EXPECT_TRUE(LogLines::contains("Manual m_mode requires either serial number or metadata path"));
    // Past the checks, the mode's chain is pellincv_pipelines', not linked here.
    EXPECT_FALSE(initialize(VideoDepth, "serial-1", true));
    EXPECT_TRUE(LogLines::contains("serial=serial-1"));
    EXPECT_TRUE(LogLines::contains("needs the module chains of pellincv_pipelines"));
}

// In this mode ProcessFrame itself destroys the modules before it returns. The pass still reports
// true; the next one finds an empty chain and reports false, which ends a caller's loop.
TEST_F(StereoFacadeTest, SingleShotModesReleaseTheirModulesAfterOnePass) {
    ASSERT_TRUE(initialize(PhotoAlignmentAndDepth));
    addModule("only");
    journal.take();
    EXPECT_TRUE(stereo.ProcessFrame(-1));
    EXPECT_EQ(journal.take(), (Events{"only:run", "only:destroyed"}));
    EXPECT_FALSE(stereo.ProcessFrame(-1));  // the front end loops: nothing left to run
    EXPECT_TRUE(journal.take().empty());
}

TEST_F(StereoFacadeTest, FramesReportedByTheirRules) {
    ASSERT_TRUE(initialize(VideoAlignment));
    ORVCommonStereoData& d = *stereo.data();
    // A pointer that isn't null tells two kinds of failure apart: some frame types write null
    // before returning false, others leave the arguments untouched.
    void* data = &d;
    std::int32_t w = -1, h = -1, step = -1, type = -1;
    EXPECT_FALSE(stereo.GetFrame(LeftSkyMask, data, w, h, step, type));
    EXPECT_EQ(data, nullptr);
    data = &d;
    EXPECT_FALSE(stereo.GetFrame(LeftInverseLUT, data, w, h, step, type));
    EXPECT_FALSE(stereo.GetFrame(MeshBackTexture, data, w, h, step, type));
    EXPECT_EQ(data, &d);  // nothing written
    EXPECT_FALSE(stereo.GetFrame(MeshVertices, data, w, h, step, type));
    EXPECT_EQ(data, nullptr);
    EXPECT_TRUE(stereo.GetFrame(LeftDisparity, data, w, h, step, type));  // empty image: true, null
    EXPECT_EQ(data, nullptr);
    EXPECT_FALSE(stereo.GetFrame(static_cast<FrameType>(1234), data, w, h, step, type));

    // The validity flag decides whether the masks are reported, so the flag and the image are both
    // set.
    d.m_bSkyMasksValid = true;
    d.m_leftSkyMask[0] = cv::Mat(4, 6, CV_8U, cv::Scalar(255));
    ASSERT_TRUE(stereo.GetFrame(LeftSkyMask, data, w, h, step, type));
    EXPECT_EQ(data, d.m_leftSkyMask[0].data);
    // The matrix is handed out row by row: element 5 is row 1, column 2, which holds 6. Three
    // floats give a step of 12 bytes, and type 5 is CV_32FC1.
    d.m_leftHomography = cv::Matx33f(1, 2, 3, 4, 5, 6, 7, 8, 9);
    ASSERT_TRUE(stereo.GetFrame(LeftRectificationHomography, data, w, h, step, type));
    EXPECT_EQ(static_cast<float*>(data)[5], 6.0f);
    EXPECT_EQ(w, 3);
    EXPECT_EQ(h, 3);
    EXPECT_EQ(step, 12);
    EXPECT_EQ(type, 5);
    // One row of 15 float coefficients, hence 60 bytes. The right view's polynomial is row 3 of
    // the table.
    ASSERT_TRUE(stereo.GetFrame(RightAlignmentPolynomial, data, w, h, step, type));
    EXPECT_EQ(data, d.m_alignmentModel.polyCoeffs[3]);
    EXPECT_EQ(w, 15);
    EXPECT_EQ(step, 60);
    // A list becomes a matrix of one column with a row per element. Three 32-bit indices take 12
    // bytes, and the type is CV_32SC3: 4 + (2 << 3) = 20.
    d.m_backMeshTriangles = {{0, 1, 2}, {2, 1, 3}};
    ASSERT_TRUE(stereo.GetFrame(BackMeshTriangles, data, w, h, step, type));
    EXPECT_EQ(w, 1);
    EXPECT_EQ(h, 2);
    EXPECT_EQ(step, 12);
    EXPECT_EQ(type, 20);
    // Two floats per element: 8 bytes, and CV_32FC2 is 5 + (1 << 3) = 13.
    d.m_meshTexCoords = {{0.5f, 0.5f}};
    ASSERT_TRUE(stereo.GetFrame(MeshTexCoords, data, w, h, step, type));
    EXPECT_EQ(step, 8);
    EXPECT_EQ(type, 13);
}

TEST_F(StereoFacadeTest, ValuesReadFromTheRecordAndTheCalibrationSet) {
    ASSERT_TRUE(initialize(VideoAlignment));
    ORVCommonStereoData& d = *stereo.data();
    double value = 0;
    // Without calibration the call fails yet still writes, replacing the 0 by -1.
    EXPECT_FALSE(stereo.GetValue(OutputFocalLength, value));
    EXPECT_EQ(value, -1.0);

    // The offsets added to the block constants count bytes, so + 8 is the third float of a block.
    // The two sets get different numbers, so that reading the wrong one shows.
    d.setCalibrationFloat(CalibrationBlock::SET0_WIDTH, 1280.0f);
    d.setCalibrationFloat(CalibrationBlock::SET0_HEIGHT, 960.0f);
    d.setCalibrationFloat(CalibrationBlock::SET0_CAMERA, 1000.0f);
    d.setCalibrationFloat(CalibrationBlock::SET0_CAMERA + 8, 480.5f);
    d.setCalibrationFloat(CalibrationBlock::SET1_WIDTH, 4000.0f);
    d.setCalibrationFloat(CalibrationBlock::SET1_CAMERA, 3000.0f);
    d.setCalibrationFloat(CalibrationBlock::SET1_CAMERA + 8, 1500.5f);
    // A stored value equal to this marker is still written out, but the call returns false, as
    // code 5020 shows below.
    d.setCalibrationFloat(CalibrationBlock::INVALID_MARKER, -999.0f);
    d.setCalibrationFloat(CalibrationBlock::EXTRA_VALUES + 4, 2.5f);
    d.setCalibrationFloat(CalibrationBlock::EXTRA_VALUES + 8, -999.0f);
    d.setCalibrationFloat(CalibrationBlock::EXTRA_VALUES + 12, std::numeric_limits<float>::quiet_NaN());
    d.setCalibrationFloat(CalibrationBlock::EXTRA_VALUES_2 + 8, 7.0f);
    // Only the width matters here: code 1010 expects the focal length scaled from the calibrated
    // width to this image's, 1000 * 320 / 1280 = 250.
    d.m_leftDepthOut = cv::Mat(1, 320, CV_32F);
    d.m_alignmentModel.eulerAngles[1] = 0.25f;
    d.m_bAlignmentUpdated = true;
    d.m_meshRotationAngle = 1.5f;
    d.m_meshRotationVector = {0.5f, -0.5f};
    d.m_rectLUT.values[3] = 42;
    d.m_inverseLUT.values[0] = -3;

    // Codes 5000, 5010 and 5020 read successive floats of EXTRA_VALUES, at byte offsets 0, 4 and
    // 8. The first was never set and comes back as 0 with true.
    const struct {
        int code;
        double expected;
        bool result;
    } cases[] = {
        {1000, 1000.0, true},  {1010, 250.0, true}, {1022, 1280.0, true}, {1023, 960.0, true}, {1170, 480.5, true},
        {1150, 1500.5, true},  {1120, 0.25, true},  {1145, 1.0, true},    {1140, 0.0, true},   {1200, 1.5, true},
        {1210, 0.5, true},     {1220, -0.5, true},  {2354, 42.0, true},   {2355, -3.0, true},  {5010, 2.5, true},
        {5020, -999.0, false}, {5120, 7.0, true},   {5000, 0.0, true},    {2010, 4.0, true},   {1100, 5000.0, true},
    };
    for (const auto& c : cases) {
        // Reset for each row, so an expected 0 has to have been written by the call.
        value = 12345.0;
        EXPECT_EQ(stereo.GetValue(static_cast<ValueType>(c.code), value), c.result) << c.code;
        EXPECT_EQ(value, c.expected) << c.code;
    }
    // Kept out of the table because NaN never compares equal, not even to itself.
    EXPECT_FALSE(stereo.GetValue(static_cast<ValueType>(5030), value));
    EXPECT_TRUE(std::isnan(value));
    value = 8.0;
    // A code between two known ones is refused and, unlike the marker case, writes nothing.
    EXPECT_FALSE(stereo.GetValue(static_cast<ValueType>(5005), value));
    EXPECT_EQ(value, 8.0);

    d.m_bRightPrimary = true;  // the photo set
    ASSERT_TRUE(stereo.GetValue(ImageWidth, value));
    EXPECT_EQ(value, 4000.0);
    ASSERT_TRUE(stereo.GetValue(FocalLength, value));
    EXPECT_EQ(value, 3000.0);
}

TEST_F(StereoFacadeTest, SetValueForwardsParametersAndSetsTheThreadCount) {
    ASSERT_TRUE(initialize(VideoAlignment));
    addModule("m");
    journal.take();
    // Switching on sends three parameters in a fixed order. Switching off sends 20 and 29 again
    // but not 19, so parameter 19 keeps the value it was given.
    EXPECT_TRUE(stereo.SetValue(PreferSpeedEnable, 1.0));
    EXPECT_EQ(journal.take(), (Events{"m:param 20=1.000000", "m:param 19=0.000000", "m:param 29=1.000000"}));
    EXPECT_TRUE(stereo.SetValue(PreferSpeedEnable, 0.0));
    EXPECT_EQ(journal.take(), (Events{"m:param 20=0.000000", "m:param 29=0.000000"}));
    // Plain codes are passed on under the module parameter id with the value unchanged.
    const struct {
        int code;
        int id;
    } forwarded[] = {{2020, 2}, {2261, 10}, {2451, 27}, {2630, 38}, {10000, 0}};
    for (const auto& f : forwarded) {
        EXPECT_TRUE(stereo.SetValue(static_cast<ValueType>(f.code), 2.0)) << f.code;
        EXPECT_EQ(journal.take(), (Events{"m:param " + std::to_string(f.id) + "=2.000000"})) << f.code;
    }
    EXPECT_FALSE(stereo.SetValue(static_cast<ValueType>(1234), 1.0));
    // The fraction is cut off first and the limit applied after: 12.7 becomes 12, then 8. The
    // count goes to the threading manager, and the empty journal at the end shows that no module
    // hears of it.
    EXPECT_TRUE(stereo.SetValue(NumThreads, 12.7));
    EXPECT_EQ(ORVMultiThreadingManager::m_numThreads.load(), 8);
    // The requested count is logged, before the limit.
    EXPECT_TRUE(LogLines::contains("Set number of threads= 12"));
    EXPECT_TRUE(stereo.SetValue(NumThreads, 2.9));
    EXPECT_EQ(ORVMultiThreadingManager::m_numThreads.load(), 2);
    EXPECT_TRUE(journal.take().empty());
}

// Holds a pass inside its first module while another thread releases the facade. The pass must
// then stop before the second module, and the modules may be destroyed only after it has stopped.
TEST_F(StereoFacadeTest, ReleaseFromAnotherThreadStopsARunningPass) {
    ASSERT_TRUE(initialize(VideoAlignment));
    JournalModule& first = addModule("first");
    addModule("second");
    // The first module holds the pass until the release has asked for the abort
    // (the line comes first, then the request takes effect).
    const ORVStereoEngine* engine = stereo.engine();
    first.duringRun = [engine] {
        EXPECT_TRUE(LogLines::waitFor("Requesting abort..."));
        while (!engine->abortRequested())
            std::this_thread::yield();
    };
    journal.take();
    // Starts as true, so the false checked below must come from ProcessFrame.
    std::atomic<bool> result{true};
    std::thread pass([&] { result = stereo.ProcessFrame(-1); });
    // The release may start only once the pass has reached the first module; earlier, it could
    // finish before there was a pass to stop.
    while (!LogLines::contains("Executing module first"))
        std::this_thread::yield();
    std::thread releaser([&] { EXPECT_TRUE(stereo.Release()); });
    releaser.join();
    pass.join();
    EXPECT_FALSE(result.load());
    // There is no run event for the second module, and destruction follows the first module's run,
    // again in reverse order.
    EXPECT_EQ(journal.take(), (Events{"first:run", "second:destroyed", "first:destroyed"}));
    EXPECT_EQ(stereo.engine(), nullptr);
    EXPECT_EQ(stereo.data(), nullptr);
}

TEST(StereoRandomTest, InitializeSeedsOpenCVsGenerator) {
    standInForThePipelines();
    // A state other than the seed, so that 17 can only come from Initialize. OpenCV keeps one
    // generator per thread, so the check belongs on the thread that called Initialize.
    cv::theRNG().state = 12345;
    ORVStereo stereo;
    ASSERT_TRUE(stereo.Initialize(false, VideoAlignment, "x.clb", "", false, "", false, false, "", "", "", "", nullptr,
                                  0, nullptr, 0, -1, SkyDnnEnet));
    EXPECT_EQ(cv::theRNG().state, 17u);
    stereo.Release();
}

}  // namespace
}  // namespace ORV_STEREO
