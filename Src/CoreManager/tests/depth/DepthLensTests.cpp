// A lens that shows the depth texture, run through the engine's frame call: the host
// hands the trackers a rendered stereo pair (two textured planes at known distances, the
// nearer on the left) as a stereo camera's second picture, the depth tracker's stereo source measures
// it, and the lens draws the nearer plane darker than the farther one, in proportion to
// their distances.

#include "Src/Common/CameraInfo.h"
#include "Src/Common/ImageProcessingConfig.h"
#include "Src/Common/Timestamp.h"
#include "Src/CoreManager/CoreManager.h"
#include "Src/CoreManager/tests/depth/StereoFeed.h"
#include "Src/Effects/Scene/LensArchiveWriter.h"
#include "Src/Tracking/TrackingData.h"
#include "lns/ZFileSystem.h"
#include "testing/base/TempFolder.h"
#include "testing/gl/GLTestContext.h"

#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <memory>
#include <string>
#include <vector>

namespace BV {
namespace {

using StereoFeed::disparityAt;
using StereoFeed::FOCAL_PIXELS;
using StereoFeed::Pixel;
using StereoFeed::readBack;

constexpr int WIDTH = 640;
constexpr int HEIGHT = 480;
constexpr int MAX_FRAMES = 12;
constexpr float NEAR_CM = 150.0f;
constexpr float FAR_CM = 400.0f;
constexpr float SHOWN_FAR_CM = 500.0f;

// The mean green level (the clear colour has none) of the columns [from, to) in the middle half of the rows.
double meanLevel(const std::vector<Pixel>& pixels, int from, int to) {
    double sum = 0.0;
    int count = 0;
    for (int y = HEIGHT / 4; y < 3 * HEIGHT / 4; ++y)
        for (int x = from; x < to; ++x) {
            sum += pixels[std::size_t(y) * WIDTH + std::size_t(x)][1];
            ++count;
        }
    return count ? sum / count : -1.0;
}

// What depth reaches the frame's tracking data.
struct DepthSeen : TrackingDataConsumer {
    void onTrackingData(TrackingData* data) override {
        hasDepth = data && data->depthTrackerData && data->depthTrackerData->leftDepth.hasDepth();
    }
    bool hasDepth = false;
};

TEST(DepthLensTest, TheDepthTextureOfARenderedStereoPairShowsNearAndFarPlanes) {
    if (!Testing::GLTestContext::available())
        GTEST_SKIP() << "no headless OpenGL context on this machine";
    QuorTesting::TempFolder folder;
    Diorel::Infrastructure::SceneLensDescription description;
    description.clearColor = glm::vec4(1.0f, 0.0f, 0.0f, 1.0f);
    Diorel::Infrastructure::SceneLensDepthView view;
    view.aspect = float(WIDTH) / float(HEIGHT);
    view.farCentimetres = SHOWN_FAR_CM;
    description.depthView = view;
    const std::string archive = folder.path() + "/depth.lns";
    Diorel::Infrastructure::writeSceneLensArchive(description, folder.path() + "/depth", archive);

    const Tracking::Depth::Stereo::Params rig = StereoFeed::writeRig(folder);

    // The nearer plane fills the left half, the farther one the right half.
    StereoTesting::PlaneRegion nearPlane, farPlane;
    nearPlane.area = cv::Rect(0, 0, WIDTH / 2, HEIGHT);
    nearPlane.disparity = disparityAt(NEAR_CM);
    nearPlane.seed = 3;
    farPlane.area = cv::Rect(WIDTH / 2, 0, WIDTH / 2, HEIGHT);
    farPlane.disparity = disparityAt(FAR_CM);
    farPlane.seed = 5;
    const StereoTesting::SyntheticPair pair = StereoTesting::renderStereoPair({WIDTH, HEIGHT}, {nearPlane, farPlane});
    cv::Mat cameraRgba;
    cv::cvtColor(pair.left, cameraRgba, cv::COLOR_BGR2RGBA);
    const ImageObjC camera(cameraRgba.data, WIDTH, HEIGHT, WIDTH * 4, ColorSpace::RGBA,
                           ImageBase::doNothingDeallocator);
    const auto config = std::make_shared<ImageProcessingConfig>(
        CameraInfo(CameraType::Back, FOCAL_PIXELS, {WIDTH, HEIGHT}, RectTransform(0)));

    auto host = std::make_unique<Testing::GLTestContext>();
    auto core = std::make_unique<CoreManager>(host->get(), 0, nullptr, nullptr, ResourcesInitMode{1});
    auto stereo = StereoFeed::StereoInput::attach(*core, StereoFeed::stackedPairTexture(pair), rig);
    auto seen = std::make_shared<DepthSeen>();
    core->addTrackingDataConsumer(seen);
    auto descriptor = std::make_shared<ComplexEffectDescriptor>();
    descriptor->id = "depth";
    descriptor->path = ZFileSystem::adoptPath(archive);
    descriptor->blockingLoad = true;
    descriptor->visibility = 25;
    core->useComplexEffect(descriptor);

    double seconds = 0.0;
    std::vector<Pixel> shown;
    for (int frame = 0; frame < MAX_FRAMES && !seen->hasDepth; ++frame) {
        seconds += 1.0 / 30.0;
        shown = readBack(core->processFrameToTexture(&camera, Timestamp{seconds, true}, false, config).firstTexture);
    }
    ASSERT_TRUE(seen->hasDepth) << "no depth after " << MAX_FRAMES << " frames";
    // One more frame: the lens shows the depth of the frame tracked before it draws.
    seconds += 1.0 / 30.0;
    shown = readBack(core->processFrameToTexture(&camera, Timestamp{seconds, true}, false, config).firstTexture);
    ASSERT_EQ(shown.size(), std::size_t(WIDTH) * HEIGHT);

    // Away from the step between the planes and the left edge the right view does not see.
    const double nearLevel = meanLevel(shown, WIDTH / 8, 3 * WIDTH / 8);
    const double farLevel = meanLevel(shown, 5 * WIDTH / 8, 7 * WIDTH / 8);
    EXPECT_NEAR(nearLevel, 255.0 * NEAR_CM / SHOWN_FAR_CM, 20.0);
    EXPECT_NEAR(farLevel, 255.0 * FAR_CM / SHOWN_FAR_CM, 20.0);
    EXPECT_GT(farLevel - nearLevel, 80.0);
    stereo.reset();
    core.reset();
}

}  // namespace
}  // namespace BV
