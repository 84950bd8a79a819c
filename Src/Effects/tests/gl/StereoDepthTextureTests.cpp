// The left record of a stereo depth run, put into the frame's depth tracker
// data the way the stereo depth provider does, reaches the scene's depth
// texture with its values (read back from the GL back end).
#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "Src/Diorel/Rendering/OpenGL/tests/RenderingTestSupport.h"
#include "Src/Diorel/Infrastructure/TrackingSystem.h"
#include "Src/Diorel/Resources/DepthTextureProvider.h"
#include "Src/Diorel/tests/support/SceneTestSupport.h"
#include "Src/Effects/Scene/internal/TrackingDataFrame.h"
#include "Src/OpenGL/Textures/TextureBase.h"
#include "Src/Image/BVImageBase.h"
#include "Src/Tracking/Depth/DepthTracker.h"
#include "Src/Tracking/TrackerImageRecords.h"
#include "Src/Tracking/TrackingData.h"
#include "src/PellinCV/Core/CoreSystem.h"
#include "testing/base/TempFolder.h"
#include "testing/stereo/CalibrationBuffers.h"
#include "testing/stereo/SkyTestModel.h"
#include "testing/stereo/StereoPairs.h"

namespace {

using namespace BV::Diorel;

// One pushed frame of a plane at 20 pixels of disparity through the core system.
PellinCV::DepthFrameData leftRecordOfAPlane() {
    // Declared first and so destroyed last: the calibration file and the sky model have to be
    // there for as long as the core system runs.
    QuorTesting::TempFolder folder;
    const std::vector<unsigned char> clb = StereoTesting::smallBoardCalibration();
    const std::string clbPath = folder.write("device.clb", std::string(clb.begin(), clb.end()));
    // Writing a placeholder makes the sky folder exist before the model's files are put into it.
    folder.write("sky/.keep", "");
    const std::string sky = folder.path() + "/sky";
    StereoTesting::writeSkyModelFolder(sky);
    StereoTesting::PlaneRegion plane;
    plane.area = cv::Rect(0, 0, 640, 480);
    plane.disparity = 20.0f;
    const StereoTesting::SyntheticPair pair = StereoTesting::renderStereoPair(cv::Size(640, 480), {plane});
    // The core system takes both views as one image with the left on top, here 640 by 960 pixels.
    cv::Mat stacked;
    cv::vconcat(pair.left, pair.right, stacked);
    PellinCV::CoreSystem core(PellinCV::Core::InputDevice::Tarnwick, PellinCV::Core::InputType::Video, clbPath, sky, "",
                              "", PellinCV::ImuSensorFusion::ImuDataRaw(), {},
                              PellinCV::Depth::FactoryCalibrationData(), 0, 30.0f, false, 0, 0);
    PellinCV::DepthFrameData left;
    // A failed extraction gives an empty record, which the caller has to test for before it reads
    // the depth.
    if (!core.extractDepth(PellinCV::Core::PrimaryCamera::Left, stacked, left, PellinCV::Core::ColorSpace::Bgr))
        return {};
    return left.clone();  // the engine's buffers go with the core system
}

// Depth in centimetres (the published depth times its scale) of a fronto-parallel plane at
// `metres` seen by the core system through the depth tracker's stereo source.
cv::Mat publishedDepthOfAPlaneAt(float metres) {
    QuorTesting::TempFolder folder;
    const std::vector<unsigned char> clb = StereoTesting::smallBoardCalibration();
    BV::TrackingParameters parameters;
    parameters.depthParameters->source = BV::Tracking::Depth::TrackerParams::Source::Stereo;
    parameters.depthParameters->asyncProcessing = false;  // as a stereo configuration sets it
    // The stereo settings are absent until emplaced. They have to be filled in before the tracker
    // is built from the parameters below.
    auto& stereo = parameters.depthParameters->stereo.emplace();
    stereo.calibrationPath = folder.write("device.clb", std::string(clb.begin(), clb.end()));
    folder.write("sky/.keep", "");
    stereo.skyModelPath = folder.path() + "/sky";
    StereoTesting::writeSkyModelFolder(stereo.skyModelPath);
    StereoTesting::PlaneRegion plane;
    plane.area = cv::Rect(0, 0, 640, 480);
    // Depth is focal length times baseline over disparity, turned round here: 30000 / 1500 mm
    // gives 20 pixels at 1.5 m, 15 at 2 m and 7.5 at 4 m.
    plane.disparity = 500.0f * 60.0f / (metres * 1000.0f);  // focal 500 px, baseline 60 mm
    const StereoTesting::SyntheticPair pair = StereoTesting::renderStereoPair(cv::Size(640, 480), {plane});
    cv::Mat stacked, rgba;
    cv::vconcat(pair.left, pair.right, stacked);
    cv::cvtColor(stacked, rgba, cv::COLOR_BGR2RGBA);
    BV::Tracking::Depth::Tracker tracker(parameters);
    BV::TrackingData data;
    // The image only borrows the pixels of rgba, hence the deallocator that does nothing. rgba is
    // declared before data, so it is destroyed after it, and step[0] gives the length of a row in
    // bytes.
    data.imageTrackingData.stereoImage = std::make_shared<BV::ImageBase>(
        rgba.data, rgba.cols, rgba.rows, rgba.step[0], BV::ColorSpace::RGBA, BV::ImageBase::doNothingDeallocator);
    // One call is all this test makes, and the result is read straight after it, so the processing
    // has to finish inside the call.
    tracker.track(nullptr, nullptr, &data, parameters);
    const auto& frame = data.depthTrackerData->leftDepth;
    if (frame.depthImage.empty())
        return {};
    cv::Mat centimetres;
    // Multiplies each value by the scale while converting to float: 1500 with a scale of 0.1
    // becomes 150 cm. The result has its own memory and so may outlive the tracking data.
    frame.depthImage.convertTo(centimetres, CV_32F, frame.depthScale);
    return centimetres;
}

// The matcher finds whole-pixel disparities, so a plane's depth may be off by the step of
// half a pixel of disparity; the valid share is of the inner three quarters.
TEST(StereoDepthAccuracy, PlanesAtKnownDistancesAgainstTheirTrueDepth) {
    for (const float metres : {1.5f, 2.0f, 4.0f}) {
        const cv::Mat depth = publishedDepthOfAPlaneAt(metres);
        ASSERT_FALSE(depth.empty()) << metres;
        // Leaves out an eighth on each side, where a matcher lacks full support or a partner in
        // the other view.
        const cv::Rect inner(depth.cols / 8, depth.rows / 8, depth.cols * 3 / 4, depth.rows * 3 / 4);
        std::vector<float> errors;
        const cv::Mat region = depth(inner);
        for (int y = 0; y < region.rows; ++y)
            for (int x = 0; x < region.cols; ++x) {
                const float value = region.at<float>(y, x);
                // Infinite, NaN, zero and negative values count as no depth. They are left out of
                // the errors but lower the valid share, so gaps can't hide behind a good median.
                if (std::isfinite(value) && value > 0.0f)
                    errors.push_back(std::abs(value - metres * 100.0f));
            }
        const double validShare = double(errors.size()) / double(region.total());
        ASSERT_FALSE(errors.empty()) << metres;
        std::sort(errors.begin(), errors.end());
        const float disparity = 500.0f * 60.0f / (metres * 1000.0f);
        // The depth error when the disparity is half a pixel too small. At 1.5 m that is 150 * (20
        // / 19.5 - 1), about 3.8 cm; at 4 m, with 7.5 pixels, it grows to about 28.6 cm, which is
        // why the limit can't be one fixed number.
        const float halfStep = metres * 100.0f * (disparity / (disparity - 0.5f) - 1.0f);  // cm
        const float median = errors[errors.size() / 2];
        RecordProperty("median_cm_at_" + std::to_string(int(metres * 10)) + "dm", std::to_string(median));
        // The extra centimetre allows for rounding on top of the half step; at 1.5 m the median
        // may reach about 4.8 cm.
        EXPECT_LE(median, halfStep + 1.0f) << metres << " m";
        // The errors are sorted, so the last is the largest. Twice the half step bounds it, which
        // lets no single pixel stray far from the plane.
        EXPECT_LE(errors.back(), 2.0f * halfStep + 1.0f) << metres << " m";
        EXPECT_GE(validShare, 0.95) << metres << " m";
    }
}

class StereoDepthTextureTest : public BV::Testing::GLBackendTest {};

TEST_F(StereoDepthTextureTest, TheLeftRecordBecomesTheSceneDepthTexture) {
    const PellinCV::DepthFrameData left = leftRecordOfAPlane();
    ASSERT_FALSE(left.depth.empty());
    ASSERT_EQ(left.depth.type(), CV_32FC1);

    BV::TrackingData data;
    // No tracker runs in this test; the record is filled by hand, including the flag that says
    // there is data.
    data.depthTrackerData = std::make_unique<BV::Tracking::Depth::TrackerData>();
    data.depthTrackerData->isDataAvailable = true;
    auto& frame = data.depthTrackerData->leftDepth;
    // These assignments share the pixels with the record and copy nothing, so the record has to
    // stay alive while the provider reads them.
    frame.depthImage = left.depth;
    frame.disparityImage = left.disparity;
    frame.confidenceImage = left.confidence;
    frame.baseline = left.depthCameraData.rightCameraExtrinsics[3];
    frame.rgb = left.colorImage;

    auto scene = Testing::makeScene();
    Resources::DepthTextureProvider provider(scene.get());
    const Infrastructure::TrackingDataFrame trackingFrame(data);
    // The provider takes the depth in from the frame here; the texture is asked for only
    // afterwards.
    provider.onTrackingDataUpdated(&trackingFrame);
    auto* native = provider.acquireInternal();
    ASSERT_NE(native, nullptr);
    auto engine = native->getEngineTexture();
    ASSERT_TRUE(engine);
    ASSERT_EQ(engine->getWidth(), left.depth.cols);
    ASSERT_EQ(engine->getHeight(), left.depth.rows);
    // Filled with -1, which no depth has, so texels that GL didn't write would stand out.
    std::vector<float> texels(static_cast<std::size_t>(left.depth.total()), -1.0f);
    glBindTexture(GL_TEXTURE_2D, engine->getId());
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RED, GL_FLOAT, texels.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    // The direct GL calls above changed the texture binding behind the renderer's back, so its
    // remembered state has to be dropped before it draws again.
    render->resetStateCache();
    // Wraps the texel vector without copying, so the vector must not be resized or destroyed while
    // this is in use.
    const cv::Mat shown(left.depth.rows, left.depth.cols, CV_32F, texels.data());
    // Half floats keep 11 significant bits.
    const cv::Rect centre(left.depth.cols / 4, left.depth.rows / 4, left.depth.cols / 2, left.depth.rows / 2);
    // Between 1024 and 2048 half floats lie 1 apart, so a depth near 1500 can move by up to 1 when
    // stored; the limit of about 1.46 leaves a little room above that.
    EXPECT_LE(cv::norm(shown(centre), left.depth(centre), cv::NORM_INF), 1500.0 / 1024.0);
    // The expected 1500 is 500 * 60 / 20 in millimetres, with 2 percent, or 30 mm, allowed for the
    // matcher. The check before this one compares texture and record; this one compares with the
    // true depth.
    EXPECT_NEAR(cv::mean(shown(centre))[0], 500.0 * 60.0 / 20.0, 0.02 * 1500.0);
}

// The depth tracker's stereo source runs the core system on the frame's stereo image (as the
// image tracker leaves it, RGBA) and the scene's depth texture shows its depth.
TEST_F(StereoDepthTextureTest, TheDepthTrackersStereoSourceFeedsTheSceneDepthTexture) {
    QuorTesting::TempFolder folder;
    const std::vector<unsigned char> clb = StereoTesting::smallBoardCalibration();
    BV::TrackingParameters parameters;
    parameters.depthParameters->source = BV::Tracking::Depth::TrackerParams::Source::Stereo;
    parameters.depthParameters->asyncProcessing = false;  // as a stereo configuration sets it
    auto& stereo = parameters.depthParameters->stereo.emplace();
    stereo.calibrationPath = folder.write("device.clb", std::string(clb.begin(), clb.end()));
    folder.write("sky/.keep", "");
    stereo.skyModelPath = folder.path() + "/sky";
    StereoTesting::writeSkyModelFolder(stereo.skyModelPath);
    stereo.realTimeInput = true;

    StereoTesting::PlaneRegion plane;
    plane.area = cv::Rect(0, 0, 640, 480);
    plane.disparity = 20.0f;
    const StereoTesting::SyntheticPair pair = StereoTesting::renderStereoPair(cv::Size(640, 480), {plane});
    cv::Mat stacked, rgba;
    cv::vconcat(pair.left, pair.right, stacked);
    cv::cvtColor(stacked, rgba, cv::COLOR_BGR2RGBA);

    BV::Tracking::Depth::Tracker tracker(parameters);
    BV::TrackingData data;
    data.imageTrackingData.stereoImage = std::make_shared<BV::ImageBase>(
        rgba.data, rgba.cols, rgba.rows, rgba.step[0], BV::ColorSpace::RGBA, BV::ImageBase::doNothingDeallocator);
    tracker.track(nullptr, nullptr, &data, parameters);
    ASSERT_NE(data.depthTrackerData, nullptr);
    const auto& frame = data.depthTrackerData->leftDepth;
    ASSERT_FALSE(frame.depthImage.empty());
    // The image holds millimetres, and the scale of 0.1 turns them into the centimetres of the
    // scene.
    EXPECT_FLOAT_EQ(frame.depthScale, 0.1f);
    EXPECT_EQ(frame.rgbThumbnail.size(), frame.depthImage.size());

    auto scene = Testing::makeScene();
    Resources::DepthTextureProvider provider(scene.get());
    const Infrastructure::TrackingDataFrame trackingFrame(data);
    // The scene's tracking system gets the frame before the provider does, and the scale is read
    // while that system still holds it.
    scene->getSystem<Infrastructure::TrackingSystem>()->update(&trackingFrame);
    provider.onTrackingDataUpdated(&trackingFrame);
    EXPECT_FLOAT_EQ(provider.getScale(), 0.1f);
    // Released before the texture is fetched, so the provider has to manage without the system's
    // tracking data from here on.
    scene->getSystem<Infrastructure::TrackingSystem>()->releaseTrackingData();
    auto* native = provider.acquireInternal();
    ASSERT_NE(native, nullptr);
    auto engine = native->getEngineTexture();
    ASSERT_TRUE(engine);
    ASSERT_EQ(engine->getWidth(), frame.depthImage.cols);
    std::vector<float> texels(static_cast<std::size_t>(frame.depthImage.total()), -1.0f);
    glBindTexture(GL_TEXTURE_2D, engine->getId());
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RED, GL_FLOAT, texels.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    render->resetStateCache();
    const cv::Mat shown(frame.depthImage.rows, frame.depthImage.cols, CV_32F, texels.data());
    const cv::Rect centre(shown.cols / 4, shown.rows / 4, shown.cols / 2, shown.rows / 2);
    // The texture keeps the unscaled 1500; the factor of 0.1 is handed over separately by
    // getScale() and not applied to the texels.
    EXPECT_NEAR(cv::mean(shown(centre))[0], 500.0 * 60.0 / 20.0, 0.02 * 1500.0);
}

// The provider's normalising option reaches the stereo source: the stored values and the
// scale change, the depth a script reads does not.
TEST_F(StereoDepthTextureTest, NormalisedStereoDepthKeepsTheReadDepthAndChangesTheScale) {
    QuorTesting::TempFolder folder;
    const std::vector<unsigned char> clb = StereoTesting::smallBoardCalibration();
    const std::string calibration = folder.write("device.clb", std::string(clb.begin(), clb.end()));
    folder.write("sky/.keep", "");
    const std::string sky = folder.path() + "/sky";
    StereoTesting::writeSkyModelFolder(sky);
    StereoTesting::PlaneRegion plane;
    plane.area = cv::Rect(0, 0, 640, 480);
    plane.disparity = 20.0f;
    const StereoTesting::SyntheticPair pair = StereoTesting::renderStereoPair(cv::Size(640, 480), {plane});
    cv::Mat stacked, rgba;
    cv::vconcat(pair.left, pair.right, stacked);
    cv::cvtColor(stacked, rgba, cv::COLOR_BGR2RGBA);

    // What a script can see of a run: the two factors and the depth at the centre of the picture.
    struct Seen {
        float scale, numerator, depth;
    };
    // Each run has its own scene, provider and tracker, while the rendered pair, the calibration
    // and the sky model are shared, so the option is the only difference between them.
    const auto run = [&](bool normalise) {
        auto scene = Testing::makeScene();
        Resources::DepthTextureProvider provider(scene.get());
        // The order matters: the option is set on the provider, updateTrackingParameters() carries
        // it into the parameters, and only then is the tracker built from them.
        provider.getDepthProcessingOptions()->forceNormalizeDepth = normalise;
        BV::TrackingParameters parameters;
        parameters.depthParameters->source = BV::Tracking::Depth::TrackerParams::Source::Stereo;
        parameters.depthParameters->asyncProcessing = false;  // as a stereo configuration sets it
        auto& stereo = parameters.depthParameters->stereo.emplace();
        stereo.calibrationPath = calibration;
        stereo.skyModelPath = sky;
        stereo.realTimeInput = true;
        provider.updateTrackingParameters(parameters);
        BV::Tracking::Depth::Tracker tracker(parameters);
        BV::TrackingData data;
        data.imageTrackingData.stereoImage = std::make_shared<BV::ImageBase>(
            rgba.data, rgba.cols, rgba.rows, rgba.step[0], BV::ColorSpace::RGBA, BV::ImageBase::doNothingDeallocator);
        tracker.track(nullptr, nullptr, &data, parameters);
        const Infrastructure::TrackingDataFrame trackingFrame(data);
        scene->getSystem<Infrastructure::TrackingSystem>()->update(&trackingFrame);
        provider.onTrackingDataUpdated(&trackingFrame);
        // Read while the tracking system holds the frame; the three values are copied out, so they
        // stay valid after the release.
        const Seen seen{provider.getScale(), provider.getDepthToDisparityNumerator(),
                        provider.getDepthValue({0.5f, 0.5f})};
        // The frame and its data are locals that go before the scene does, so the system has to
        // let go of them first.
        scene->getSystem<Infrastructure::TrackingSystem>()->releaseTrackingData();
        return seen;
    };
    const Seen raw = run(false);
    const Seen normalised = run(true);
    EXPECT_FLOAT_EQ(raw.scale, 0.1f);
    EXPECT_FLOAT_EQ(raw.numerator, 100.0f);
    EXPECT_FLOAT_EQ(normalised.scale, 1.0f);
    // Scale times numerator is 10 in both runs, 0.1 * 100 and 1 * 10: when one factor changes, the
    // other makes up for it.
    EXPECT_FLOAT_EQ(normalised.numerator, 10.0f);
    // 1500 mm is 150 cm. The normalised run is held to a thousandth of the raw one, about 0.15 cm,
    // far tighter than the 5 cm the matcher gets, since both read the same pair.
    EXPECT_NEAR(raw.depth, 150.0f, 5.0f);
    EXPECT_NEAR(normalised.depth, raw.depth, 1e-3f * raw.depth);
}

}  // namespace
