/*
 * Checks which module chain each stereo mode builds, how parameters reach the modules and which
 * set-ups are refused. Most tests only initialise the engine with a path that need not exist, then
 * look through its modules by name or type; the stereo object is released before it is set up for
 * another mode. The mesh tests go further and process frames, one of them from an input record
 * filled by hand. The last test installs a log callback and reads from the captured lines which
 * parameters a module received.
 */
#include <gtest/gtest.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <stdexcept>
#include <string>
#include <vector>

#include "src/PellinCV/Depth/ORVCommonStereoData.h"
#include "src/PellinCV/Depth/ORVEngine.h"
#include "src/PellinCV/Depth/ORVStereo.h"
#include "src/PellinCV/Depth/ORVStereoTypes.h"
#include "src/PellinCV/Depth/ORV_Depth/ORV_Mesh_Producer_Module.h"
#include "src/PellinCV/Depth/ORV_Alignment/ORV_Alignment_Module.h"
#include "src/PellinCV/Depth/ORV_Depth/ORV_RawInputFilter_Module.h"

namespace ORV_STEREO {
namespace {

using Names = std::vector<std::string>;

// Holds one stereo object per test. TearDown releases it even when an assertion has ended the test
// early.
class StereoPipelinesTest : public testing::Test {
protected:
    void TearDown() override { stereo.Release(); }
    // Sets up a mode without calibration data and with the mesh producer switched off. A refused
    // mode shows either as a false result or as a std::runtime_error, depending on the mode, so
    // callers have to expect the right one.
    bool initialize(StereoMode mode, const std::string& input = "/data/missing.avi", bool manual = false) {
        return stereo.Initialize(manual, mode, input, "video", false, "", false, false, "", "/models", "", "", nullptr,
                                 0, nullptr, 0, -1, SkyDnnEnet);
    }
    // Returns the names in chain order, so comparing the list also checks the order of the
    // modules. It needs an engine, that is, a successful set-up before it.
    Names names() const {
        Names out;
        const ORVEngine& engine = *stereo.engine();
        for (std::size_t i = 0; i < engine.moduleCount(); ++i)
            out.push_back(engine.module(i)->m_name);
        return out;
    }
    // Returns the first module with that name. A missing name throws, and so does a module of
    // another type, because the cast is to a reference; gtest reports both as a failure. The
    // reference must not be used after Release.
    template <class Module>
    const Module& moduleNamed(const std::string& name) const {
        const ORVEngine& engine = *stereo.engine();
        for (std::size_t i = 0; i < engine.moduleCount(); ++i)
            if (engine.module(i)->m_name == name)
                return dynamic_cast<const Module&>(*engine.module(i));
        throw std::runtime_error("no module " + name);
    }

    ORVStereo stereo;
};

// Compares the complete chain of each listed mode, so an added, missing, renamed or moved module
// fails the test.
TEST_F(StereoPipelinesTest, EveryModeRegistersItsChain) {
    const Names head = {"Calibration_reader", "Calibration_adj_based_adjustment", "Content_reader", "Raw_input_filter"};
    // Takes the first list by value, so head and the pass lists stay unchanged and can be reused
    // for several modes.
    auto with = [](Names a, const Names& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    const Names pass0 = {"Preprocessor_for_alignment0", "Sky_detector_for_alignment0", "Alignment0",
                         "Calibration_adjustment0"};
    const Names pass1 = {"Preprocessor_for_alignment1", "Sky_detector_for_alignment1", "Alignment1",
                         "Calibration_adjustment1"};
    // Shared by both photo modes. Matching runs twice with the rectification optimisation in
    // between, so the second iteration comes after it.
    const Names photoCore = {"Preprocessor",
                             "Sky_detector",
                             "SGBM_quarter_first_iter",
                             "Filtering_quarter_first_iter",
                             "Rectification_optimization",
                             "SGBM_quarter_second_iter",
                             "Filtering_quarter_second_iter",
                             "disparity_to_depth",
                             "final"};
    struct Case {
        StereoMode mode;
        Names expected;
    };
    // Nested calls read from the inside out: the last case is 3 reader and filter names, 4 of pass
    // 0, 4 of pass 1 and the 9 of the photo core, 20 in all. Names are compared literally, which
    // is why VideoDepth has Filt_quarter_res where other modes have Filtering_quarter.
    const Case cases[] = {
        {VideoAlignmentAndDepth, with(head, {"Preprocessor_for_alignment0", "Alignment0", "Calibration_adjustment0",
                                             "Preprocessor", "Sky_detector", "SGBM_quarter", "Filtering_quarter",
                                             "temporal_smoothing", "disparity_to_depth", "final"})},
        {VideoAlignmentAndDepthLenticular,
         with(with(with(head, pass0), pass1),
              {"Preprocessor", "Sky_detector", "SGBM_quarter", "Filtering_quarter", "Rectification_optimization",
               "SGBM_quarter_second_iter", "Filtering_quarter_second_iter", "disparity_to_depth", "final"})},
        {VideoAlignmentAndDepthKeyFrames,
         with(with(head, pass0),
              {"Preprocessor", "Sky_detector", "SGBM_quarter", "Filtering_quarter", "SGBM_quarter_second_iter",
               "Filtering_quarter_second_iter", "disparity_to_depth", "final"})},
        {VideoAlignmentAndDepthSolvaneLenticular,
         with(head, {"Preprocessor_for_alignment", "Sky_detector_for_alignment", "Alignment", "Calibration_adjustment",
                     "Preprocessor", "Sky_detector", "SGBM_quarter", "Filtering_quarter", "SGBM_quarter_second_iter",
                     "Filtering_quarter_second_iter", "disparity_to_depth", "final"})},
        {VideoAlignment,
         {"Calibration_reader", "Content_reader", "Raw_input_filter", "Preprocessor_for_alignment", "Sky_detector",
          "Alignment"}},
        {VideoDepth,
         {"Calibration_reader", "Calibration_adjustment", "Content_reader", "Raw_input_filter", "Preprocessor",
          "Sky_detector", "SGBM_quarter", "Filt_quarter_res", "disparity_to_depth", "final"}},
        {PhotoDepth,
         with({"Calibration_reader", "Calibration_adjustment", "Content_reader", "Raw_input_filter"}, photoCore)},
        {PhotoAlignmentAndDepth,
         with(with(with({"Calibration_reader", "Content_reader", "Raw_input_filter"}, pass0), pass1), photoCore)},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(initialize(c.mode)) << c.mode;
        EXPECT_EQ(names(), c.expected) << c.mode;
        // The same object is set up again in the next round, so the current chain has to be
        // released first.
        stereo.Release();
    }
}

// Covers the mesh producer as the only module of its mode and as the last module of a depth chain.
TEST_F(StereoPipelinesTest, MeshProducerAloneOrAppended) {
    ASSERT_TRUE(initialize(MeshOnly, "", true));
    EXPECT_EQ(names(), Names{"ORV_Mesh_Producer"});
    ORVCommonStereoData& d = *stereo.data();
    // Plants stale vertices. Processing a frame without any input record has to clear them, not
    // hand out the previous mesh.
    d.m_meshVertices.assign(3, cv::Point3f(1, 2, 3));
    ASSERT_TRUE(stereo.ProcessFrame(-1));
    EXPECT_TRUE(d.m_meshVertices.empty());
    void* data = nullptr;
    std::int32_t w = 0, h = 0, step = 0, type = 0;
    EXPECT_FALSE(stereo.GetFrame(MeshVertices, data, w, h, step, type));  // no front vertices
    // The value goes in as a double and is stored as a float. 0.5 is exact in both, so the
    // comparison below needs no tolerance.
    ASSERT_TRUE(stereo.SetValue(MeshTargetPixMovement, 0.5));
    // This pointer belongs to the current engine and is not used after the Release below.
    const auto* mesh = dynamic_cast<const ORV_Mesh_Producer_Module*>(stereo.engine()->module(0));
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(mesh->meshTargetPixMovement, 0.5f);
    stereo.Release();
    // Calls Initialize directly because the helper passes false for the fifth argument. Setting it
    // to true is what appends the mesh producer here.
    ASSERT_TRUE(stereo.Initialize(false, VideoDepth, "/data/missing.avi", "video", true, "", false, false, "",
                                  "/models", "", "", nullptr, 0, nullptr, 0, -1, SkyDnnEnet));
    EXPECT_EQ(names().back(), "ORV_Mesh_Producer");
}

// Feeds colour, disparity and camera values through SetInput in place of a content reader, then
// reads the meshes, the back texture and the rotation values back.
TEST_F(StereoPipelinesTest, MeshModeBuildsThePhotoFromTheRecord) {
    ASSERT_TRUE(initialize(MeshOnly, "", true));
    // The colour image is 192 x 160, four times the 48 x 40 disparity map in each direction.
    // Blurred noise gives it texture everywhere.
    cv::Mat colour(160, 192, CV_8UC3);
    cv::randu(colour, cv::Scalar::all(0), cv::Scalar::all(255));
    cv::GaussianBlur(colour, colour, cv::Size(9, 9), 3.0);
    // A disc at disparity 24 stands before a background at 6, four times as near. The step at its
    // edge gives the scene two separate depth layers.
    cv::Mat disparity(40, 48, CV_32F, cv::Scalar(6.0f));
    cv::circle(disparity, cv::Point(24, 20), 10, cv::Scalar(24.0f), cv::FILLED);
    // Stores only a pointer to the pixels, with the stride in bytes. The matrices therefore have
    // to outlive the frames that read them.
    const auto slot = [](const cv::Mat& m) {
        ORVInputImage s;
        s.data = m.data;
        s.width = m.cols;
        s.height = m.rows;
        s.stride = static_cast<std::int32_t>(m.step[0]);
        s.channels = m.channels();
        return s;
    };
    ORVStereoInput record;
    record.images[StereoInputSlot::LEFT_RGB] = slot(colour);
    record.images[StereoInputSlot::LEFT_DISPARITY] = slot(disparity);
    record.baseline = 60.0f;
    record.focalLength = 400.0f;
    // The principal point is the centre of the 192 x 160 colour image, so it is given in colour
    // pixels and not in disparity pixels.
    record.principalPointX = 96.0f;
    record.principalPointY = 80.0f;
    // SetInput is called only once. The second frame relies on the record being changed in place,
    // so the record has to stay alive until then.
    ASSERT_TRUE(stereo.SetInput(&record));
    ASSERT_TRUE(stereo.ProcessFrame(0));

    void* data = nullptr;
    std::int32_t w = 0, h = 0, step = 0, type = 0;
    ASSERT_TRUE(stereo.GetFrame(MeshVertices, data, w, h, step, type));
    // Only the element count is checked, as width times height, so the test does not depend on how
    // the vertices are laid out in rows.
    EXPECT_GT(w * h, 0);
    EXPECT_EQ(type, CV_32FC3);
    ASSERT_TRUE(stereo.GetFrame(BackMeshTriangles, data, w, h, step, type));
    EXPECT_GT(w * h, 0);
    ASSERT_TRUE(stereo.GetFrame(MeshBackTexture, data, w, h, step, type));
    EXPECT_EQ(type, CV_8UC3);
    double pivot = 0.0, angle = 0.0;
    ASSERT_TRUE(stereo.GetValue(MeshRotationAngle, pivot));  // the pivot distance, in centimetres
    ASSERT_TRUE(stereo.GetValue(MeshRotationX, angle));
    EXPECT_GT(pivot, 0.0);
    EXPECT_GT(angle, 0.0);

    // A frame without disparity ends with empty meshes and keeps the rotation.
    record.images[StereoInputSlot::LEFT_DISPARITY] = ORVInputImage();
    ASSERT_TRUE(stereo.ProcessFrame(1));
    EXPECT_FALSE(stereo.GetFrame(MeshVertices, data, w, h, step, type));
    double again = 0.0;
    ASSERT_TRUE(stereo.GetValue(MeshRotationAngle, again));
    // Exact equality is intended: the stored rotation should be left alone, not computed again to
    // a similar value.
    EXPECT_EQ(again, pivot);
}

// Compares two alignment modes that differ in how far the speed switch reaches, then goes through
// the modes and inputs that set-up turns down.
TEST_F(StereoPipelinesTest, SpeedParameterAndRefusedModes) {
    ASSERT_TRUE(initialize(VideoAlignmentAndDepthSolvaneLenticular));
    EXPECT_EQ(moduleNamed<ORV_RawInputFilter_Module>("Raw_input_filter").preferSpeedEnable, 1.0f);
    EXPECT_EQ(moduleNamed<ORV_Alignment_Module>("Alignment").preferSpeedEnable, 0.0f);  // the filter alone
    stereo.Release();
    ASSERT_TRUE(initialize(VideoAlignmentAndDepthSolvane));
    EXPECT_EQ(moduleNamed<ORV_RawInputFilter_Module>("Raw_input_filter").preferSpeedEnable, 1.0f);
    EXPECT_EQ(moduleNamed<ORV_Alignment_Module>("Alignment").preferSpeedEnable, 1.0f);  // every module
    stereo.Release();

    EXPECT_FALSE(initialize(PhotoDepthFull));  // "Incorrect mode"
    EXPECT_FALSE(initialize(PhotoDepthAlt));
    // Uses a try block because the message is checked as well as the type. If nothing is thrown,
    // ADD_FAILURE reports it; an exception of another type leaves the test and fails it.
    try {
        initialize(VideoDepthFull);
        ADD_FAILURE() << "mode 10005 set up";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Unknown/unsupported mode 10005 for ORVStereo with current compilation flags");
    }
    stereo.Release();
    // An empty input is refused in two ways: this mode returns false, while the next one throws.
    // The last check shows that VideoAlignmentSolvane also throws in manual mode.
    EXPECT_FALSE(initialize(VideoAlignmentAndDepth, ""));
    EXPECT_THROW(initialize(VideoAlignmentAndDepthSolvane, ""), std::runtime_error);
    stereo.Release();
    EXPECT_THROW(initialize(VideoAlignmentSolvane, "", true), std::runtime_error);
}

// The log callback is a plain function pointer and cannot carry a target, so the lines go into
// this shared static list. A test has to clear it before capturing.
std::vector<std::string>& loggedLines() {
    static std::vector<std::string> lines;
    return lines;
}

// Copies the text, so the logger may reuse its buffer after the call.
void keepLine(const char* line) { loggedLines().emplace_back(line); }

TEST_F(StereoPipelinesTest, SolvaneAlignmentSendsItsDefaultsOnce) {
    loggedLines().clear();
    // Installed before the set-up, because the defaults are sent and logged during Initialize.
    ORVStereo::SetCustomLogFunc(keepLine);
    const bool initialized = initialize(VideoAlignmentSolvane);
    // Removed before the assertion. A failed ASSERT returns at once and would otherwise leave the
    // callback installed for later tests.
    ORVStereo::SetCustomLogFunc(nullptr);
    ASSERT_TRUE(initialized);
    // Of the mode's defaults the alignment pre-processor takes only the
    // interpolation switch, and it is sent once.
    const std::string prefix = "Set parameter in module Preprocessor_for_alignment : StereoParams::";
    std::vector<std::string> received;
    // The prefix may stand anywhere in a line, so text in front of it does no harm. What follows
    // it is kept: a line ending in StereoParams::NNInterpEnable=0 yields NNInterpEnable=0.
    for (const std::string& line : loggedLines()) {
        const std::size_t at = line.find(prefix);
        if (at != std::string::npos)
            received.push_back(line.substr(at + prefix.size()));
    }
    // Comparing whole lists checks the count as well as the value: a second sending or any further
    // parameter for this module would add an entry and fail.
    EXPECT_EQ(received, (Names{"NNInterpEnable=0"}));
}

}  // namespace
}  // namespace ORV_STEREO
