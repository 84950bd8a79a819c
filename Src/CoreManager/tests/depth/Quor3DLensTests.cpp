// A 3D photo lens run through the engine's frame call: the host hands a rendered stereo
// pair (a near plane on the left, a far one on the right) to the facade's stereo depth
// input, the lens's 3D photo captures the first frame with depth and shows its mesh in
// the colours of the camera picture (green near, blue far), and the lens's camera orbits
// the photo's pivot (at the near plane's depth, straight ahead on the step between the
// planes). The near plane turns about the pivot and the far one slides less, so their
// colour regions move apart: parallax that a pure turn of the camera would not show.

#include "Src/Common/CameraInfo.h"
#include "Src/Common/ImageProcessingConfig.h"
#include "Src/Common/Timestamp.h"
#include "Src/CoreManager/CoreManager.h"
#include "Src/CoreManager/tests/depth/StereoFeed.h"
#include "Src/Effects/Scene/LensArchiveWriter.h"
#include "lns/ZFileSystem.h"
#include "testing/base/TempFolder.h"
#include "testing/gl/GLTestContext.h"

#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace BV {
namespace {

using StereoFeed::Pixel;

constexpr int WIDTH = 640;
constexpr int HEIGHT = 480;
constexpr int MAX_FRAMES = 16;
constexpr float NEAR_CM = 150.0f;
constexpr float FAR_CM = 400.0f;
constexpr float ORBIT_DEGREES_PER_FRAME = 2.0f;
constexpr int ORBIT_FRAMES = 5;
const cv::Vec3b NEAR_RGB{0, 255, 0};
const cv::Vec3b FAR_RGB{0, 0, 255};

// Pixels near one flat colour of the picture (the clear colour is red) and their mean column.
struct Region {
    int count = 0;
    double centreX = 0.0;
};

Region regionOf(const std::vector<Pixel>& pixels, const cv::Vec3b& rgb) {
    Region region;
    double sum = 0.0;
    for (std::size_t i = 0; i < pixels.size(); ++i) {
        bool close = true;
        for (int c = 0; c < 3; ++c)
            close = close && std::abs(int(pixels[i][std::size_t(c)]) - int(rgb[c])) < 60;
        if (!close)
            continue;
        ++region.count;
        sum += double(i % WIDTH);
    }
    region.centreX = region.count ? sum / region.count : -1.0;
    return region;
}

class Quor3DLensTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!Testing::GLTestContext::available())
            GTEST_SKIP() << "no headless OpenGL context on this machine";
        // The lens's pictures are made as textures of the engine while it is written.
        host_ = std::make_unique<Testing::GLTestContext>();
        core_ = std::make_unique<CoreManager>(host_->get(), 0, nullptr, nullptr, ResourcesInitMode{1});
        Diorel::Infrastructure::SceneLensDescription description;
        description.clearColor = glm::vec4(1.0f, 0.0f, 0.0f, 1.0f);
        Diorel::Infrastructure::SceneLensQuor3D photo;
        photo.verticalFov = 2.0f * std::atan(0.5f * float(HEIGHT) / StereoFeed::FOCAL_PIXELS);
        photo.aspect = float(WIDTH) / float(HEIGHT);
        photo.orbitDegreesPerFrame = ORBIT_DEGREES_PER_FRAME;
        description.quor3d = photo;
        const std::string archive = folder_.path() + "/photo.lns";
        Diorel::Infrastructure::writeSceneLensArchive(description, folder_.path() + "/photo", archive);

        StereoTesting::PlaneRegion nearPlane, farPlane;
        nearPlane.area = cv::Rect(0, 0, WIDTH / 2, HEIGHT);
        nearPlane.disparity = StereoFeed::disparityAt(NEAR_CM);
        nearPlane.seed = 3;
        farPlane.area = cv::Rect(WIDTH / 2, 0, WIDTH / 2, HEIGHT);
        farPlane.disparity = StereoFeed::disparityAt(FAR_CM);
        farPlane.seed = 5;
        const StereoTesting::SyntheticPair pair =
            StereoTesting::renderStereoPair({WIDTH, HEIGHT}, {nearPlane, farPlane});
        // The depth comes from the pair; the camera picture has the planes' places in flat
        // colours, so the read-back tells them apart.
        cameraRgba_ = cv::Mat(HEIGHT, WIDTH, CV_8UC4, cv::Scalar(FAR_RGB[0], FAR_RGB[1], FAR_RGB[2], 255));
        cameraRgba_(nearPlane.area).setTo(cv::Scalar(NEAR_RGB[0], NEAR_RGB[1], NEAR_RGB[2], 255));
        camera_ = std::make_unique<ImageObjC>(cameraRgba_.data, WIDTH, HEIGHT, WIDTH * 4, ColorSpace::RGBA,
                                              ImageBase::doNothingDeallocator);
        config_ = std::make_shared<ImageProcessingConfig>(
            CameraInfo(CameraType::Back, StereoFeed::FOCAL_PIXELS, {WIDTH, HEIGHT}, RectTransform(0)));

        stereo_ = StereoFeed::StereoInput::attach(*core_, StereoFeed::stackedPairTexture(pair),
                                                  StereoFeed::writeRig(folder_));
        auto descriptor = std::make_shared<ComplexEffectDescriptor>();
        descriptor->id = "photo";
        descriptor->path = ZFileSystem::adoptPath(archive);
        descriptor->blockingLoad = true;
        // The 3D photo is a restricted scene type.
        descriptor->visibility = 25;
        core_->useComplexEffect(descriptor);
    }

    void TearDown() override {
        stereo_.reset();
        core_.reset();
        host_.reset();
    }

    std::vector<Pixel> nextFrame() {
        seconds_ += 1.0 / 30.0;
        return StereoFeed::readBack(
            core_->processFrameToTexture(camera_.get(), Timestamp{seconds_, true}, false, config_).firstTexture);
    }

    QuorTesting::TempFolder folder_;
    cv::Mat cameraRgba_;
    std::unique_ptr<ImageObjC> camera_;
    std::shared_ptr<ImageProcessingConfig> config_;
    std::unique_ptr<Testing::GLTestContext> host_;
    std::unique_ptr<CoreManager> core_;
    std::shared_ptr<StereoFeed::StereoInput> stereo_;
    double seconds_ = 0.0;
};

TEST_F(Quor3DLensTest, TheCapturedPhotoShowsParallaxWhenTheCameraOrbitsItsPivot) {
    // Before the first frame with depth nothing but the clear colour shows.
    std::vector<Pixel> shown = nextFrame();
    ASSERT_EQ(shown.size(), std::size_t(WIDTH) * HEIGHT);
    EXPECT_EQ(regionOf(shown, NEAR_RGB).count, 0);
    EXPECT_EQ(regionOf(shown, FAR_RGB).count, 0);

    int frame = 1;
    while (frame < MAX_FRAMES && regionOf(shown, NEAR_RGB).count == 0) {
        shown = nextFrame();
        ++frame;
    }
    const Region nearBefore = regionOf(shown, NEAR_RGB);
    const Region farBefore = regionOf(shown, FAR_RGB);
    ASSERT_GT(nearBefore.count, 0) << "no photo after " << MAX_FRAMES << " frames";
    // Unmoved, the photo covers the view as the picture did.
    EXPECT_NEAR(nearBefore.centreX, WIDTH / 4.0, 20.0);
    EXPECT_NEAR(farBefore.centreX, 3 * WIDTH / 4.0, 20.0);
    EXPECT_GT(nearBefore.count + farBefore.count, WIDTH * HEIGHT * 9 / 10);

    for (int i = 0; i < ORBIT_FRAMES; ++i)
        shown = nextFrame();
    const Region nearAfter = regionOf(shown, NEAR_RGB);
    const Region farAfter = regionOf(shown, FAR_RGB);
    ASSERT_GT(nearAfter.count, 0);
    ASSERT_GT(farAfter.count, 0);
    const double nearShift = std::abs(nearAfter.centreX - nearBefore.centreX);
    const double farShift = std::abs(farAfter.centreX - farBefore.centreX);
    // Measured on llvmpipe: the near region's centre moves about 39 pixels, the far one's about 20.
    EXPECT_GT(nearShift, 25.0);
    EXPECT_GT(nearShift - farShift, 8.0);
}

}  // namespace
}  // namespace BV
