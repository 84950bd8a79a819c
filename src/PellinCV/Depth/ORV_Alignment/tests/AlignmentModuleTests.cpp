/*
 * Drives the alignment step frame by frame and reads its decisions from the captured log, the
 * flags on the record and the size of the match store. Synthetic matches of a known turn go
 * straight into the store, because the uniform grey pictures of the record pass through collection
 * without adding one, so a test knows exactly how many matches the step sees. The fixture routes
 * the log into a shared list. Checks count lines, so a test that examines several steps empties
 * the list between them.
 */
#include <gtest/gtest.h>

#include <opencv2/core.hpp>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "src/PellinCV/Depth/ORVCommonStereoData.h"
#include "src/PellinCV/Depth/ORV_Alignment/ORV_Alignment_Module.h"
#include "src/PellinCV/Depth/ORV_Alignment/tests/TurnedScene.h"
#include "src/PellinCV/Depth/StereoLog.h"
#include "src/PellinCV/Depth/StereoParams.h"

#include "testing/base/TempFolder.h"

namespace ORV_STEREO {
namespace {

// Guards g_lines, so that lines logged from several threads at once cannot corrupt the list;
// adding, clearing and counting all take the lock.
std::mutex g_linesMutex;
std::vector<std::string> g_lines;
void keepLine(const char* line) {
    std::lock_guard<std::mutex> guard(g_linesMutex);
    g_lines.emplace_back(line);
}

// Radians in one degree, as the model's angles are in radians.
constexpr float DEG = 0.017453292f;

// A record whose key frames add no matches (uniform pictures give no unique
// signature), with the camera the synthetic matches are made for.
class AlignmentModuleTest : public testing::Test {
protected:
    // The log callback and level are static and outlive a test. The list is therefore emptied
    // before the callback is set, so that lines of an earlier test are not counted, and TearDown
    // takes the callback away again.
    void SetUp() override {
        StereoLog::ReportingLevel() = logDEBUG4;
        clearLines();
        Output2FILE::m_CustomCB = keepLine;
        inputs.focalLength = 500.0f;
        inputs.cx = 320.0f;
        inputs.cy = 240.0f;
        inputs.width = 640;
        inputs.height = 480;
        inputs.baseline = 0.1f;
        setUpRecord(data);
    }
    void TearDown() override { Output2FILE::m_CustomCB = nullptr; }

    // Makes a record that the collection accepts: calibration, full-size views, and pictures and
    // sky masks of level 0 at a quarter of the size, 160 by 120 for 640 by 480. It also raises the
    // key frame flag, so a test that wants another kind of frame has to change the flag after this
    // call.
    void setUpRecord(ORVCommonStereoData& d) const {
        // Offsets are in bytes: cx and cy lie 4 and 8 bytes after the focal length, one float
        // each.
        d.setCalibrationFloat(CalibrationBlock::SET0_CAMERA, inputs.focalLength);
        d.setCalibrationFloat(CalibrationBlock::SET0_CAMERA + 4, inputs.cx);
        d.setCalibrationFloat(CalibrationBlock::SET0_CAMERA + 8, inputs.cy);
        d.setCalibrationFloat(CalibrationBlock::SET0_WIDTH, static_cast<float>(inputs.width));
        d.setCalibrationFloat(CalibrationBlock::SET0_HEIGHT, static_cast<float>(inputs.height));
        d.setCalibrationFloat(CalibrationBlock::BASELINE, inputs.baseline);
        d.m_leftRectified = cv::Mat(inputs.height, inputs.width, CV_8UC3, cv::Scalar(90, 90, 90));
        d.m_rightRectified = d.m_leftRectified.clone();
        d.m_leftPyramid[0] = cv::Mat(inputs.height / 4, inputs.width / 4, CV_8UC3, cv::Scalar(90, 90, 90));
        d.m_rightPyramid[0] = d.m_leftPyramid[0].clone();
        d.m_leftSkyMask[0] = cv::Mat(inputs.height / 4, inputs.width / 4, CV_8UC1, cv::Scalar(0));
        d.m_rightSkyMask[0] = d.m_leftSkyMask[0].clone();
        d.m_bKeyFrame = true;
    }
    static void clearLines() {
        std::lock_guard<std::mutex> guard(g_linesMutex);
        g_lines.clear();
    }
    // Counts the lines that contain the text, not its occurrences, so two hits within one line
    // still give 1.
    static int linesWith(const std::string& text) {
        std::lock_guard<std::mutex> guard(g_linesMutex);
        return static_cast<int>(std::count_if(g_lines.begin(), g_lines.end(),
                                              [&](const std::string& l) { return l.find(text) != std::string::npos; }));
    }
    // A fifth of the matches, rounded down, are far ones and the rest near, so the total stays
    // exact: 50001 gives 10000 far and 40001 near. The test at the limit of 50000 depends on that.
    void fill(ORV_Alignment_Module& module, std::size_t count) const {
        const int far = static_cast<int>(count) / 5;
        appendTurnedScene(module.store, inputs, truth, static_cast<int>(count) - far, far);
    }
    // The smallest true angle is 0.3 degrees, so with the tolerance of 0.01 degrees used here a
    // model left at zero fails.
    void expectTruth(const ORVCommonStereoData& d, float tolerance) const {
        for (int a = 0; a < 3; ++a)
            EXPECT_NEAR(d.m_alignmentModel.eulerAngles[a], truth[a], tolerance) << "angle " << a;
    }

    ORVAlignmentSearchInputs inputs;
    ORVCommonStereoData data;
    const cv::Vec3f truth{0.5f * DEG, 0.3f * DEG, -0.8f * DEG};
};

// None of these cases reaches the search, so the angles stay zero in the final line and the
// pipeline is not stopped. The third false-or-true column is the key frame flag and the fourth the
// last frame flag; a last frame goes on to the match count even when it is no key frame.
TEST_F(AlignmentModuleTest, FrameStepDecidesWhenToAlign) {
    struct Case {
        const char* what;
        bool continuous, alignmentValid, keyFrame, lastFrame;
        std::size_t stored;
        const char* line;  // the step's last decision
        std::size_t storeAfter;
    };
    // The last case starts with 300 matches and ends with 0: keepMatchCount is 0 by default, so
    // continuous mode drops the old matches before collecting, and the grey key frame adds none.
    const Case cases[] = {
        {"one-shot, aligned already", false, true, true, false, 300, "Alignment done already. Skipping", 300},
        {"not a key frame", false, false, false, false, 300, "Not a key frame. Skipping", 300},
        {"not a key frame, continuous", true, true, false, false, 300, "Not a key frame. Skipping", 300},
        {"one-shot, 50000 is not more than 50000", false, false, true, false, 50000,
         "Collected a total of50000 features", 50000},
        {"last frame with 100 matches", false, false, false, true, 100, "Not enough features collected", 100},
        {"continuous: the store is emptied first", true, false, true, false, 300, "Not enough features collected", 0},
    };
    for (const Case& c : cases) {
        clearLines();
        ORVCommonStereoData d;
        setUpRecord(d);
        d.m_bAlignmentBootstrapped = c.alignmentValid;
        d.m_bKeyFrame = c.keyFrame;
        d.m_bLastFrame = c.lastFrame;
        // Raised beforehand so that a reset can be seen: a frame that goes through collection must
        // clear it, and a skipped frame must leave it as it was.
        d.m_bAlignmentUpdated = true;
        ORV_Alignment_Module module("Alignment", "", c.continuous, 0);
        // Has to come before the fill, because it empties the store.
        module.Initialize();
        fill(module, c.stored);
        EXPECT_TRUE(module.ProcessFrame(&d)) << c.what;
        EXPECT_EQ(linesWith(c.line), 1) << c.what;
        EXPECT_EQ(linesWith("Compute alignment"), 0) << c.what;
        EXPECT_EQ(linesWith("Final: x ang=0 y ang=0 z ang=0"), 1) << c.what;
        EXPECT_EQ(module.store.size(), c.storeAfter) << c.what;
        // The timing line tells whether collection ran, which spares the table another column.
        const bool collected = linesWith("Collecting features time =") == 1;
        EXPECT_EQ(d.m_bAlignmentUpdated, !collected) << c.what;
        EXPECT_FALSE(d.m_bTerminate) << c.what;
    }
}

TEST_F(AlignmentModuleTest, OneShotSuccessSetsTheFlagsAndStopsThePipeline) {
    ORV_Alignment_Module module("Alignment", "", false, 0);
    // One match more than the target of 50000, the smallest count at which a frame that is not the
    // last one starts the one-shot search.
    fill(module, 50001);
    // Zeroed so that the check below can tell that an empty path leaves the stored-angles mark
    // alone.
    data.setAdjHeaderFloat(AdjHeader::ANGLES_STORED, 0.0f);
    EXPECT_TRUE(module.ProcessFrame(&data));
    EXPECT_EQ(linesWith("Compute alignment time ="), 1);
    EXPECT_EQ(linesWith("Termination signal sent"), 1);
    EXPECT_TRUE(data.m_bAlignmentBootstrapped);
    EXPECT_TRUE(data.m_bAlignmentUpdated);
    EXPECT_TRUE(data.m_bAlignmentChanged);
    EXPECT_TRUE(data.m_bTerminate);
    EXPECT_FALSE(module.firstAlignment);
    EXPECT_EQ(data.adjHeaderFloat(AdjHeader::ANGLES_STORED), 0.0f);  // no path, no file
    EXPECT_EQ(linesWith("Final: x ang="), 1);

    // Every later frame is skipped.
    clearLines();
    // Read after the search instead of taken as 50001, so the check does not depend on how many
    // matches the search leaves in the store.
    const std::size_t left = module.store.size();
    EXPECT_TRUE(module.ProcessFrame(&data));
    EXPECT_EQ(linesWith("Alignment done already. Skipping"), 1);
    EXPECT_EQ(module.store.size(), left);
}

// Runs the same alignment with a path that can be written and with one in a folder that does not
// exist. The flags, the angles and the header values must come out the same, so a failed write
// shows only in the log.
TEST_F(AlignmentModuleTest, SuccessWritesTheAdjFileAndAFailedWriteKeepsTheAlignment) {
    const QuorTesting::TempFolder temp;
    const std::filesystem::path folder = temp.path();
    const std::string path = (folder / "pair.adj").string();
    for (const std::string& target : {path, (folder / "missing" / "pair.adj").string()}) {
        clearLines();
        ORVCommonStereoData d;
        setUpRecord(d);
        // 500 matches are far below the target of 50000; the last frame flag lets the search run
        // on them anyway.
        d.m_bLastFrame = true;
        ORV_Alignment_Module module("Alignment", target, false, 0);
        fill(module, 500);
        EXPECT_TRUE(module.ProcessFrame(&d));
        EXPECT_TRUE(d.m_bAlignmentBootstrapped);
        EXPECT_TRUE(d.m_bTerminate);
        expectTruth(d, 0.01f * DEG);
        EXPECT_EQ(d.adjHeaderFloat(AdjHeader::ANGLES_STORED), 1.0f);
        for (int a = 0; a < 3; ++a)
            EXPECT_EQ(d.adjHeaderFloat(AdjHeader::STORED_ANGLES + 4 * a), d.m_alignmentModel.eulerAngles[a]);
        if (target == path) {
            // Read into a fresh record, whose angles do not come from the run above, so equal
            // values can only have come through the file.
            ORVCommonStereoData back;
            ASSERT_TRUE(ReadAdj(path, back));
            for (int a = 0; a < 3; ++a)
                EXPECT_EQ(back.m_alignmentModel.eulerAngles[a], d.m_alignmentModel.eulerAngles[a]);
            EXPECT_EQ(back.adjHeaderFloat(AdjHeader::ANGLES_STORED), 1.0f);
        } else {
            EXPECT_EQ(linesWith("Could not open .ADJ file for writing"), 1);
        }
    }
}

TEST_F(AlignmentModuleTest, ContinuousModeKeepsAligningFromThePreviousAngles) {
    ORV_Alignment_Module module("Alignment", "", true, 0);
    // Larger than the store will ever be here; with the default of 0 the frame would drop the 500
    // matches before the search.
    module.keepMatchCount = 1e6f;  // keep the synthetic matches between frames
    fill(module, 500);
    EXPECT_TRUE(module.ProcessFrame(&data));
    EXPECT_EQ(linesWith("Grid search: x ang="), 1);
    EXPECT_TRUE(data.m_bAlignmentBootstrapped);
    EXPECT_FALSE(data.m_bTerminate);
    expectTruth(data, 0.01f * DEG);
    clearLines();
    // The same matches again: the refinement starts from the previous angles.
    module.store.truncate(0);
    // These matches show the whole turn again although the model already holds it, so the angles
    // are not compared with the truth after this second frame, only the log and the flags.
    fill(module, 500);
    EXPECT_TRUE(module.ProcessFrame(&data));
    EXPECT_EQ(linesWith("Skipping grid search and starting from"), 1);
    EXPECT_FALSE(data.m_bTerminate);
    EXPECT_TRUE(data.m_bAlignmentUpdated);
}

// A frame is skipped when its number has reached the bootstrap length and is no multiple of the
// period. With period 3 and length 2, frames 0 and 1 are aligned, then 3, 6 and 9, which leaves 2,
// 4, 5, 7 and 8. A length of 5.7 counts as 5, since frame 5 is already skipped.
TEST_F(AlignmentModuleTest, FastModeAlignsEveryNthFrameAfterTheBootstrap) {
    struct Case {
        double skip, bootstrap;
        std::set<int> skipped;  // of frames 0..9
    };
    const Case cases[] = {
        {3.0, 2.0, {2, 4, 5, 7, 8}},
        {1.0, 2.0, {}},
        {0.0, 2.0, {}},  // a period below 1 counts as 1
        {3.0, 5.7, {5, 7, 8}},
    };
    for (const Case& c : cases) {
        ORV_Alignment_Module module("Alignment", "", true, 0);
        // SetParam takes an untyped pointer and these values are passed as double, although the
        // fields are float; a pointer to a float would be misread.
        const double on = 1.0;
        module.SetParam(StereoParams::PreferSpeedEnable, &on);
        module.SetParam(StereoParams::AlignmentFrameSkipInFastMode, &c.skip);
        module.SetParam(StereoParams::AlignmentBootstrapLenCounter, &c.bootstrap);
        // Skipping needs a valid alignment, so the flag is set by hand without running a search.
        data.m_bAlignmentBootstrapped = true;
        std::set<int> skipped;
        for (int frame = 0; frame < 10; ++frame) {
            clearLines();
            // Set by hand for each pass, so the frame number does not depend on what the step does
            // to the counter.
            data.m_alignmentFrameCount = frame;
            module.ProcessFrame(&data);
            // A frame that is not skipped finds the store empty and stops at the match count. That
            // line proves it got past the skip test, which the mere absence of the skip line would
            // not.
            if (linesWith("Skipping alignment") == 1)
                skipped.insert(frame);
            else
                EXPECT_EQ(linesWith("Not enough features collected"), 1) << frame;
        }
        EXPECT_EQ(skipped, c.skipped) << c.skip << " " << c.bootstrap;
    }
    // Without an alignment, or in one-shot mode, nothing is skipped.
    data.m_bAlignmentBootstrapped = false;
    ORV_Alignment_Module module("Alignment", "", true, 0);
    const double on = 1.0, skip = 3.0;
    module.SetParam(StereoParams::PreferSpeedEnable, &on);
    module.SetParam(StereoParams::AlignmentFrameSkipInFastMode, &skip);
    clearLines();
    // With the default length of 2 and period 3, frame 4 would be skipped if an alignment were
    // there, so only the cleared flag keeps it going.
    data.m_alignmentFrameCount = 4;
    module.ProcessFrame(&data);
    EXPECT_EQ(linesWith("Skipping alignment"), 0);
}

// Refused ids must leave no log line. Accepted values are kept as given, switches included: 5.7 is
// stored as 5.7 and not turned into 1.
TEST_F(AlignmentModuleTest, ParametersAreStoredAndLoggedByIdOnly) {
    ORV_Alignment_Module module("Alignment", "", true, 0);
    const double value = 5.7;
    EXPECT_FALSE(module.SetParam(StereoParams::GhostingReductionEnable, &value));
    EXPECT_FALSE(module.SetParam(34, &value));
    EXPECT_EQ(linesWith("Set parameter"), 0);
    EXPECT_TRUE(module.SetParam(StereoParams::AlignmentBootstrapLenCounter, &value));
    EXPECT_EQ(module.alignmentBootstrapLenCounter, 5.7f);
    EXPECT_EQ(linesWith("Set parameter in module Alignment : StereoParams::AlignmentBootstrapLenCounter=5.7"), 1);
    for (const int id :
         {StereoParams::DevModeEnable, StereoParams::PreferSpeedEnable, StereoParams::AlignmentFrameSkipInFastMode})
        EXPECT_TRUE(module.SetParam(id, &value)) << id;
    EXPECT_EQ(module.devModeEnable, 5.7f);
    EXPECT_EQ(module.preferSpeedEnable, 5.7f);
    EXPECT_EQ(module.alignmentFrameSkipInFastMode, 5.7f);
}

// Each record is a one-shot key frame without an alignment, so the step reaches collection, which
// throws. The final line must still be logged, and the 300 matches and the alignment flag must be
// as before.
TEST_F(AlignmentModuleTest, RefusalsPassThroughAfterTheFinalLine) {
    struct Case {
        const char* what;
        void (*spoil)(ORVCommonStereoData&);
    };
    // The last case makes the calibrated width 3000 while the pictures stay 640 wide, so the two
    // no longer fit together.
    const Case cases[] = {
        {"no full-resolution view", [](ORVCommonStereoData& d) { d.m_leftRectified = cv::Mat(); }},
        {"no level image", [](ORVCommonStereoData& d) { d.m_rightPyramid[0] = cv::Mat(); }},
        {"unsupported scale",
         [](ORVCommonStereoData& d) { d.setCalibrationFloat(CalibrationBlock::SET0_WIDTH, 3000.0f); }},
    };
    for (const Case& c : cases) {
        clearLines();
        ORVCommonStereoData d;
        setUpRecord(d);
        c.spoil(d);
        ORV_Alignment_Module module("Alignment", "", false, 0);
        fill(module, 300);
        EXPECT_THROW(module.ProcessFrame(&d), std::runtime_error) << c.what;
        EXPECT_EQ(linesWith("Final: x ang="), 1) << c.what;
        EXPECT_EQ(module.store.size(), 300u) << c.what;
        EXPECT_FALSE(d.m_bAlignmentBootstrapped) << c.what;
    }
    // 3 and -1 are the nearest values outside the allowed levels 0 to 2.
    EXPECT_THROW(ORV_Alignment_Module("Alignment", "", false, 3), std::invalid_argument);
    EXPECT_THROW(ORV_Alignment_Module("Alignment", "", false, -1), std::invalid_argument);
    ORV_Alignment_Module module("Alignment", "", false, 0);
    // Without a record the step still returns true and does not throw.
    EXPECT_TRUE(module.ProcessFrame(nullptr));
}

}  // namespace
}  // namespace ORV_STEREO
