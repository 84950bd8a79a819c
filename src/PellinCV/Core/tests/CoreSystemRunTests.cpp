/*
 * Runs the whole depth system on synthetic recordings of a flat plane, whose true depth follows
 * from its disparity. Frames reach it in two ways: pushed one by one through extractDepth, or read
 * by the system itself from a video or photo path. Listeners are registered before the run and
 * collect records and progress, which are then compared with the known depth and frame numbers.
 * The helpers write the calibration, the sky model and the content into a temporary folder that
 * has to exist as long as the core uses it.
 */
#include <gtest/gtest.h>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include <cmath>
#include <string>
#include <vector>

#include "src/PellinCV/Core/CoreSystem.h"
#include "testing/base/TempFolder.h"
#include "testing/stereo/CalibrationBuffers.h"
#include "testing/stereo/IndexedRecording.h"
#include "testing/stereo/SkyTestModel.h"
#include "testing/stereo/StereoPairs.h"

namespace {

using namespace PellinCV;

constexpr float FOCAL = 500.0f;  // the test calibration's rectified focal length
// Depth is FOCAL * BASELINE / disparity, in the baseline's unit: a disparity of 20 gives 500 * 60
// / 20 = 1500.
constexpr float BASELINE = 60.0f;

// Supplies the files a core is built from. Each test declares it before the core, so it is
// destroyed after the core and the paths stay valid for the run.
struct Device {
    QuorTesting::TempFolder folder;
    std::string clb, sky;
    Device() {
        const std::vector<unsigned char> bytes = StereoTesting::smallBoardCalibration();
        // The string is built from the byte range, not from a C string, because calibration data
        // may hold zero bytes that would end it early.
        clb = folder.write("device.clb", std::string(bytes.begin(), bytes.end()));
        folder.write("sky/.keep", "");
        sky = folder.path() + "/sky";
        StereoTesting::writeSkyModelFolder(sky);
    }
};

// Renders one plane of constant disparity that fills the view and stacks the left image above the
// right, so a 640x480 view gives a 640x960 frame. The texture size grows with the width, 4 pixels
// at 640 and 12 at 1920, so the pattern looks the same once a larger view is reduced to the
// board's scale.
cv::Mat stackedPlane(float disparity, const cv::Size& view = cv::Size(640, 480)) {
    StereoTesting::PlaneRegion plane;
    plane.area = cv::Rect(cv::Point(0, 0), view);
    plane.disparity = disparity;
    plane.seed = 7;
    plane.featurePixels = 4.0f * static_cast<float>(view.width) / 640.0f;
    const StereoTesting::SyntheticPair pair = StereoTesting::renderStereoPair(view, {plane});
    cv::Mat stacked;
    cv::vconcat(pair.left, pair.right, stacked);
    return stacked;
}

TEST(CoreSystemRun, PushedFramesGiveDepthOfAPlane) {
    Device device;
    CoreSystem core(Core::InputDevice::Tarnwick, Core::InputType::Video, device.clb, device.sky, "", "",
                    ImuSensorFusion::ImuDataRaw(), {}, Depth::FactoryCalibrationData(), 0, 30.0f, false, 0, 0);
    // The expected depth is 500 * 60 / 20 = 1500, and the check below allows 2 percent, so 30
    // either way.
    const float disparity = 20.0f;
    // Two listeners of the left camera share one fetched record (its disparity is a new matrix per fetch);
    // a listener of no camera is never called.
    std::vector<const void*> leftDisparities;
    int noCameraCalls = 0;
    for (int k = 0; k < 2; ++k)
        ASSERT_TRUE(core.addOutputListener(
            [&](const DepthFrameData& r) { leftDisparities.push_back(r.disparity.data); }, Core::PrimaryCamera::Left));
    ASSERT_TRUE(core.addOutputListener([&](const DepthFrameData&) { ++noCameraCalls; }, Core::PrimaryCamera::None));
    DepthFrameData left, right;
    bool got = false;
    // Pushed as a view into a wider buffer: the rows are not packed.
    cv::Mat wide(960, 700, CV_8UC3, cv::Scalar::all(0));
    // A row of the view holds 640 * 3 = 1920 bytes but starts 700 * 3 = 2100 bytes after the one
    // before it. Code that ignored the row step would read a sheared image and miss the plane's
    // depth.
    stackedPlane(disparity).copyTo(wide(cv::Rect(0, 0, 640, 960)));
    const cv::Mat view = wide(cv::Rect(0, 0, 640, 960));
    // A push may return false before a result is ready, so the same frame is offered up to three
    // times.
    for (int i = 0; i < 3 && !got; ++i)
        got = core.extractDepth(view, left, right, Core::ColorSpace::Bgr);
    ASSERT_TRUE(got) << core.getLastError().message;
    EXPECT_EQ(left.camera, Core::PrimaryCamera::Left);
    EXPECT_EQ(right.camera, Core::PrimaryCamera::Right);
    ASSERT_GE(leftDisparities.size(), 2u);
    // Both left listeners are called for each record, so the count is even. The last two entries
    // belong to one record and must show the same matrix address.
    EXPECT_EQ(leftDisparities.size() % 2, 0u);
    EXPECT_EQ(leftDisparities[leftDisparities.size() - 2], leftDisparities.back());
    EXPECT_NE(leftDisparities.back(), nullptr);
    EXPECT_EQ(noCameraCalls, 0);
    ASSERT_FALSE(left.depth.empty());
    // Only the middle half in each direction is averaged, which keeps out the borders, where parts
    // of one view have no match in the other.
    const cv::Rect centre(left.depth.cols / 4, left.depth.rows / 4, left.depth.cols / 2, left.depth.rows / 2);
    const double truth = FOCAL * BASELINE / disparity;
    EXPECT_NEAR(cv::mean(left.depth(centre))[0], truth, 0.02 * truth);
}

// A core given a content path reads the frames itself. The clip has 24 frames, so the range of ten
// from frame 5 ends inside it and the count, not the end of the file, stops the run.
TEST(CoreSystemRun, ContentRunCountsFramesReportsProgressAndRefusesPushedFrames) {
    Device device;
    const std::string video = device.folder.file("recording.avi");
    ASSERT_TRUE(StereoTesting::writeRecording(video, std::vector<cv::Mat>(24, stackedPlane(16.0f)), 30.0));
    // 30 fps mode: frames advance by 2; ten frames from frame 5.
    CoreSystem core(Core::InputDevice::Tarnwick, Core::InputType::Video, device.clb, device.sky, "", video,
                    ImuSensorFusion::ImuDataRaw(), {}, Depth::FactoryCalibrationData(), 24, 30.0f, true, 5, 10);
    std::vector<float> progress;
    std::vector<int> indices;
    ASSERT_TRUE(core.setProgressListener([&](const float& p) { progress.push_back(p); }));
    ASSERT_TRUE(core.addOutputListener([&](const DepthFrameData& r) { indices.push_back(r.frameIndex); },
                                       Core::PrimaryCamera::Left));
    ASSERT_TRUE(core.extractDepth()) << core.getLastError().message;
    ASSERT_FALSE(progress.empty());
    // Each left record comes with one progress call, which lets the two lists be compared entry by
    // entry below.
    ASSERT_EQ(progress.size(), indices.size());
    // Progress is (2 + i - 5) / 10 for the engine's frame index i, which the records halve; frames
    // advance by 2 from 5 and the run stops once i + 2 reaches 15.
    std::vector<int> engineIndices;
    // Solves the progress formula for i: p = (i - 3) / 10 gives i = 10 * p + 3, so 0.2 stands for
    // frame 5 and 1.0 for frame 13. Rounding removes the float error before the cast to int.
    for (const float p : progress)
        engineIndices.push_back(static_cast<int>(std::lround(p * 10.0f)) + 3);
    EXPECT_EQ(engineIndices, (std::vector<int>{5, 7, 9, 11, 13}));
    // The halving is an integer division: frames 5, 7, 9, 11 and 13 are reported as 2, 3, 4, 5 and
    // 6.
    for (std::size_t k = 0; k < indices.size(); ++k)
        EXPECT_EQ(indices[k], engineIndices[k] / 2);
    EXPECT_FLOAT_EQ(progress.back(), (2.0f + 13.0f - 5.0f) / 10.0f);

    DepthFrameData out;
    // Even after its run has ended, a core with a content path refuses pushed frames, and the
    // reason can be read from the error code.
    EXPECT_FALSE(core.extractDepth(Core::PrimaryCamera::Left, stackedPlane(16.0f), out, Core::ColorSpace::Bgr));
    EXPECT_EQ(core.getLastError().code, PellinCVError::NotSupported);
}

TEST(CoreSystemRun, SolvanePushedFramesGiveDepthOfAPlane) {
    Device device;
    CoreSystem core(Core::InputDevice::Solvane, Core::InputType::Video, device.clb, device.sky, "", "",
                    ImuSensorFusion::ImuDataRaw(), {}, Depth::FactoryCalibrationData(), 0, 30.0f, false, 0, 0);
    // Its chains read 1920 x 1440 views whatever the calibration says: 3 times the board's scale.
    DepthFrameData left;
    bool got = false;
    // The disparity grows with the view: 24 at 640 pixels wide is 72 at 1920. The focal length
    // grows by the same factor, so the depth is unchanged: 1500 * 60 / 72 = 500 * 60 / 24 = 1250.
    const cv::Mat frame = stackedPlane(3.0f * 24.0f, cv::Size(1920, 1440));
    for (int i = 0; i < 3 && !got; ++i)
        got = core.extractDepth(Core::PrimaryCamera::Left, frame, left, Core::ColorSpace::Bgr);
    ASSERT_TRUE(got) << core.getLastError().message;
    ASSERT_FALSE(left.depth.empty());
    ASSERT_FALSE(left.colorImage.empty());  // the unfiltered colour frame of this run
    const cv::Rect centre(left.depth.cols / 4, left.depth.rows / 4, left.depth.cols / 2, left.depth.rows / 2);
    const double truth = FOCAL * BASELINE / 24.0;
    EXPECT_NEAR(cv::mean(left.depth(centre))[0], truth, 0.02 * truth);
}

// With start 0, count 0 and the 30 fps mode off, each of the three frames of the clip gives a
// right record. The clip's own length of 3 is passed too, but it does not stand in for the missing
// count.
TEST(CoreSystemRun, AnUncountedContentRunReportsNoProgress) {
    Device device;
    const std::string video = device.folder.file("short.avi");
    ASSERT_TRUE(StereoTesting::writeRecording(video, std::vector<cv::Mat>(3, stackedPlane(16.0f)), 30.0));
    CoreSystem core(Core::InputDevice::Tarnwick, Core::InputType::Video, device.clb, device.sky, "", video,
                    ImuSensorFusion::ImuDataRaw(), {}, Depth::FactoryCalibrationData(), 3, 30.0f, false, 0, 0);
    int progressCalls = 0, frames = 0;
    ASSERT_TRUE(core.setProgressListener([&](const float&) { ++progressCalls; }));
    ASSERT_TRUE(core.addOutputListener([&](const DepthFrameData&) { ++frames; }, Core::PrimaryCamera::Right));
    ASSERT_TRUE(core.extractDepth()) << core.getLastError().message;
    EXPECT_EQ(frames, 3);         // until the content ends
    EXPECT_EQ(progressCalls, 0);  // a count of 0 has no fraction
}

TEST(CoreSystemRun, GlobalAlignmentRunsOverKeyFramesWithoutPerFrameOutput) {
    Device device;
    const std::string video = device.folder.file("short.avi");
    ASSERT_TRUE(StereoTesting::writeRecording(video, std::vector<cv::Mat>(4, stackedPlane(16.0f)), 30.0));
    CoreSystem core(Core::InputDevice::Tarnwick, Core::InputType::Video, device.clb, device.sky, "", video,
                    ImuSensorFusion::ImuDataRaw(), {}, Depth::FactoryCalibrationData(), 4, 30.0f, false, 0, 0);
    // Both listeners raise the same counter, so a final 0 proves that neither of them was called.
    int calls = 0;
    ASSERT_TRUE(core.setProgressListener([&](const float&) { ++calls; }));
    ASSERT_TRUE(core.addOutputListener([&](const DepthFrameData&) { ++calls; }, Core::PrimaryCamera::Left));
    ASSERT_TRUE(core.extractGlobalAlignment()) << core.getLastError().message;
    EXPECT_EQ(calls, 0);
}

// A photo is a run of one frame. It reports progress once, as 1, although its frame count is 0,
// where an uncounted video reports none.
TEST(CoreSystemRun, APhotoGivesDepthWithFullProgress) {
    Device device;
    const std::string photo = device.folder.file("photo.png");
    ASSERT_TRUE(cv::imwrite(photo, stackedPlane(20.0f)));
    CoreSystem core(Core::InputDevice::Tarnwick, Core::InputType::Image, device.clb, device.sky, "", photo,
                    ImuSensorFusion::ImuDataRaw(), {}, Depth::FactoryCalibrationData(), 0, 0.0f, false, 0, 0);
    std::vector<float> progress;
    DepthFrameData kept;
    ASSERT_TRUE(core.setProgressListener([&](const float& p) { progress.push_back(p); }));
    // The record is cloned because a plain copy would share its pixels with the system, and the
    // checks read them only after the run has ended.
    ASSERT_TRUE(core.addOutputListener([&](const DepthFrameData& r) { kept = r.clone(); }, Core::PrimaryCamera::Left));
    ASSERT_TRUE(core.extractDepth()) << core.getLastError().message;
    EXPECT_EQ(progress, std::vector<float>{1.0f});
    EXPECT_EQ(kept.frameIndex, 0);
    ASSERT_FALSE(kept.depth.empty());
    const cv::Rect centre(kept.depth.cols / 4, kept.depth.rows / 4, kept.depth.cols / 2, kept.depth.rows / 2);
    const double truth = FOCAL * BASELINE / 20.0;
    EXPECT_NEAR(cv::mean(kept.depth(centre))[0], truth, 0.02 * truth);
}

}  // namespace
