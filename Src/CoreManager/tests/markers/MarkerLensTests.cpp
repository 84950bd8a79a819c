// A lens whose marker tracking component lays a green rectangle over a printed picture,
// run through the engine's frame call: the natural-feature tracker finds graf1 in rendered
// camera frames, the frame's tracking data carries the marker's instance, and the
// rectangle, hidden until then, covers the picture; it hides again once the picture is gone.
// Frames come as RGBA pictures, BGRA pictures with their texture, or textures only that
// the trackers get read back.
// The same over a scannable code, found by the code tracker and followed as its pattern.

#include <epoxy/gl.h>

#include "Src/Common/CameraInfo.h"
#include "Src/Common/DeviceProperties.h"
#include "Src/Common/ImageProcessingConfig.h"
#include "Src/Common/Timestamp.h"
#include "Src/CoreManager/CoreManager.h"
#include "Src/Effects/Scene/LensArchiveWriter.h"
#include "Src/OpenGL/EngineTexture/IGLTexture.h"
#include "Src/OpenGL/Textures/TextureOpenGL.h"
#include "Src/PlatformSpecific/ObjectiveC/BVImageObjC.h"
#include "Src/Tracking/Quorcode/QuorcodeRasterizer.h"
#include "Src/Tracking/Quorcode/tests/CodeFrames.h"
#include "Src/Tracking/TrackingData.h"
#include "Src/Tracking/TrackingRecords.h"
#include "lns/ZFileSystem.h"
#include "src/OE/NFT/tests/TargetScene.h"
#include "testing/base/TempFolder.h"
#include "testing/gl/GLReadBack.h"
#include "testing/gl/GLTestContext.h"

#include <glm/geometric.hpp>
#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace BV {
namespace {

constexpr int WIDTH = 640;
constexpr int HEIGHT = 480;
// Loading the marker and detecting it run on the tracker's worker while frames go on: on a
// loaded machine that takes many more camera frames than the 20-30 it takes alone, so the
// bound is generous (the loops stop at the first frame that shows the result).
constexpr int MAX_FRAMES_TO_FIND = 900;
constexpr int TARGET_WIDTH = 400;

// graf1 facing the camera from 1.6 picture heights, a little turned.
const OE::Pose TRUTH =
    OE::Pose(Eigen::Quaterniond(Eigen::AngleAxisd(M_PI, Eigen::Vector3d::UnitX())), Eigen::Vector3d(0.05, -0.03, 1.6)) *
    OE::Pose(Eigen::Vector3d(0.1, -0.15, 0.05), Eigen::Vector3d::Zero());

const cv::Mat& target() {
    static const cv::Mat picture = OE::NFT::testing::loadTarget(TARGET_WIDTH);
    return picture;
}

struct CameraFrame {
    cv::Mat rgba;
    ImageObjC image;
    ImageObjC rgbaView;  // the same pixels, for a texture of the frame
    std::shared_ptr<ImageProcessingConfig> config;

    explicit CameraFrame(bool showsTarget) {
        cv::Mat grey;
        if (showsTarget) {
            const OE::NFT::PlanarModel plane(OE::NFT::testing::imageOf(target()), 1.0);
            grey = OE::NFT::testing::renderPlanar(target(), plane, TRUTH);
        } else {
            grey = cv::Mat(HEIGHT, WIDTH, CV_8UC1, cv::Scalar(128));
        }
        cv::cvtColor(grey, rgba, cv::COLOR_GRAY2RGBA);
        image = ImageObjC(rgba.data, WIDTH, HEIGHT, WIDTH * 4, ColorSpace::RGBA, ImageBase::doNothingDeallocator);
        rgbaView = ImageObjC(rgba.data, WIDTH, HEIGHT, WIDTH * 4, ColorSpace::RGBA, ImageBase::doNothingDeallocator);
        const OE::Camera view = OE::NFT::testing::viewCamera();
        CameraInfo camera(CameraType::Back, static_cast<float>(view.focalLength.x()), {WIDTH, HEIGHT},
                          RectTransform(0));
        config = std::make_shared<ImageProcessingConfig>(camera);
    }
};

using Pixel = std::array<std::uint8_t, 4>;

std::vector<Pixel> readBack(const TextureWithTransformPtr& texture) {
    auto* gl = dynamic_cast<Graphics::IGLTexture*>(texture->texture.get());
    EXPECT_NE(gl, nullptr);
    if (!gl)
        return {};
    const std::vector<std::uint8_t> bytes = BV::Testing::readGLOutputRGBA(
        gl->getTextureID(), static_cast<int>(gl->getWidth()), static_cast<int>(gl->getHeight()), texture->transform);
    std::vector<Pixel> pixels(bytes.size() / sizeof(Pixel));
    std::memcpy(pixels.data(), bytes.data(), pixels.size() * sizeof(Pixel));
    return pixels;
}

// The green rectangle's pixel count and centre, rows from the top.
struct Green {
    std::size_t count = 0;
    glm::vec2 centre{0.0f};
};
Green green(const std::vector<Pixel>& pixels) {
    Green found;
    glm::dvec2 sum(0.0);
    for (int y = 0; y < HEIGHT; ++y)
        for (int x = 0; x < WIDTH; ++x) {
            const Pixel& p = pixels[std::size_t(y) * WIDTH + std::size_t(x)];
            if (p[1] > 200 && p[0] < 60 && p[2] < 60) {
                ++found.count;
                sum += glm::dvec2(x + 0.5, y + 0.5);
            }
        }
    if (found.count)
        found.centre = glm::vec2(sum / double(found.count));
    return found;
}

// The picture's outline in the camera frame (rows from the top): its area and centroid.
struct Quad {
    double area = 0.0;
    glm::vec2 centre{0.0f};
};
Quad pictureOutline(const OE::Camera& view, float aspect) {
    std::array<Eigen::Vector2d, 4> corners;
    const double half = 0.5 * aspect;
    const std::array<Eigen::Vector3d, 4> model{Eigen::Vector3d(-half, -0.5, 0), Eigen::Vector3d(half, -0.5, 0),
                                               Eigen::Vector3d(half, 0.5, 0), Eigen::Vector3d(-half, 0.5, 0)};
    for (std::size_t i = 0; i < 4; ++i) {
        const Eigen::Vector3d p = TRUTH * model[i];
        corners[i] = Eigen::Vector2d(view.principalPoint.x() + view.focalLength.x() * p.x() / p.z(),
                                     view.principalPoint.y() + view.focalLength.y() * p.y() / p.z());
    }
    double twiceArea = 0.0;
    Eigen::Vector2d sum = Eigen::Vector2d::Zero();
    for (std::size_t i = 0; i < 4; ++i) {
        const Eigen::Vector2d& a = corners[i];
        const Eigen::Vector2d& b = corners[(i + 1) % 4];
        const double cross = a.x() * b.y() - b.x() * a.y();
        twiceArea += cross;
        sum += (a + b) * cross;
    }
    Quad quad;
    quad.area = std::abs(twiceArea) / 2.0;
    const Eigen::Vector2d centre = sum / (3.0 * twiceArea);
    quad.centre = glm::vec2(float(centre.x()), float(centre.y()));
    return quad;
}

// The frame's natural-feature instances.
struct MarkersSeen : TrackingDataConsumer {
    void onTrackingData(TrackingData* data) override {
        instances =
            data ? data->naturalFeatureTrackingData.instances : std::vector<NaturalFeatureTrackingDataInstance>{};
    }
    std::vector<NaturalFeatureTrackingDataInstance> instances;
};

// How the host hands its frames over: a CPU picture, the same with its texture, or a
// texture only, which the trackers get read back from the GPU.
enum class FrameForm { RGBAImage, ImageWithTexture, Texture };

class MarkerLensFrames : public ::testing::TestWithParam<FrameForm> {};

INSTANTIATE_TEST_SUITE_P(Forms, MarkerLensFrames,
                         ::testing::Values(FrameForm::RGBAImage, FrameForm::ImageWithTexture, FrameForm::Texture),
                         [](const auto& info) {
                             switch (info.param) {
                                 case FrameForm::RGBAImage: return "RGBAImage";
                                 case FrameForm::ImageWithTexture: return "ImageWithTexture";
                                 default: return "Texture";
                             }
                         });

TEST_P(MarkerLensFrames, ARectangleCoversThePrintedPictureWhileItIsTracked) {
    if (!Testing::GLTestContext::available())
        GTEST_SKIP() << "no headless OpenGL context on this machine";
    const FrameForm form = GetParam();
    // The grey picture is read back at the camera's own size where the tracker wants as many pixels.
    const TargetDeviceClass deviceClass = DeviceProperties::getTargetDeviceClass();
    if (form == FrameForm::Texture)
        DeviceProperties::setTargetDeviceClass(1);
    struct RestoreDeviceClass {
        TargetDeviceClass deviceClass;
        ~RestoreDeviceClass() { DeviceProperties::setTargetDeviceClass(deviceClass); }
    } restore{deviceClass};
    QuorTesting::TempFolder folder;
    Diorel::Infrastructure::SceneLensDescription description;
    description.clearColor = glm::vec4(0.0f, 0.0f, 0.0f, 1.0f);
    Diorel::Infrastructure::SceneLensImageMarker marker;
    std::vector<std::uint8_t> png;
    ASSERT_TRUE(cv::imencode(".png", target(), png));
    marker.picturePng.assign(png.begin(), png.end());
    marker.pictureAspect = float(target().cols) / float(target().rows);
    const OE::Camera view = OE::NFT::testing::viewCamera();
    marker.verticalFov = 2.0f * std::atan(0.5f * HEIGHT / float(view.focalLength.y()));
    marker.aspect = float(WIDTH) / float(HEIGHT);
    description.imageMarker = marker;
    const std::string archive = folder.path() + "/marker.lns";
    Diorel::Infrastructure::writeSceneLensArchive(description, folder.path() + "/marker", archive);

    auto host = std::make_unique<Testing::GLTestContext>();
    auto core = std::make_unique<CoreManager>(host->get(), 0, nullptr, nullptr, ResourcesInitMode{1});
    auto descriptor = std::make_shared<ComplexEffectDescriptor>();
    descriptor->id = "marker";
    descriptor->path = ZFileSystem::adoptPath(archive);
    descriptor->blockingLoad = true;
    descriptor->visibility = 25;
    auto markers = std::make_shared<MarkersSeen>();
    core->addTrackingDataConsumer(markers);
    core->useComplexEffect(descriptor);
    double seconds = 0;
    const auto frame = [&](const CameraFrame& camera) {
        seconds += 1.0 / 30.0;
        const Timestamp time{seconds, true};
        std::shared_ptr<TextureBase> texture;
        if (form != FrameForm::RGBAImage)
            texture = std::make_shared<TextureOpenGL>(&camera.rgbaView);
        const ImageObjC* image = form == FrameForm::Texture ? nullptr : &camera.image;
        return green(readBack(core->processFrameToTexture(image, texture, time, false, camera.config).firstTexture));
    };

    const CameraFrame blank(false);
    EXPECT_EQ(frame(blank).count, 0u) << "nothing tracked, nothing shown";
    EXPECT_TRUE(markers->instances.empty());

    const CameraFrame withTarget(true);
    Green seen;
    int frames = 0;
    while (seen.count == 0 && frames++ < MAX_FRAMES_TO_FIND)
        seen = frame(withTarget);
    ASSERT_GT(seen.count, 0u) << "no rectangle after " << frames << " frames";
    ASSERT_EQ(markers->instances.size(), 1u);
    const NaturalFeatureTrackingDataInstance& instance = markers->instances[0];
    EXPECT_TRUE(instance.markerTracked);
    EXPECT_NE(instance.modelPath.find("markers/target"), std::string::npos) << instance.modelPath;

    // The rectangle covers the picture: the area and centre of the picture's outline as
    // the camera sees it.
    const Quad picture = pictureOutline(view, marker.pictureAspect);
    EXPECT_NEAR(seen.centre.x, picture.centre.x, 2.0f);
    EXPECT_NEAR(seen.centre.y, picture.centre.y, 2.0f);
    EXPECT_NEAR(double(seen.count) / picture.area, 1.0, 0.05);

    frames = 0;
    while (seen.count != 0 && frames++ < MAX_FRAMES_TO_FIND)
        seen = frame(blank);
    EXPECT_EQ(seen.count, 0u) << "the rectangle hides once the picture is gone";
    EXPECT_TRUE(markers->instances.empty() || !markers->instances[0].markerTracked);
    core.reset();
}

// The marker's instances of the scannable-code tracker.
struct CodesSeen : TrackingDataConsumer {
    void onTrackingData(TrackingData* data) override {
        found = data && data->quorcodeTrackingData.internal->found;
        instances = data ? data->quorcodeTrackingData.instances : std::vector<NaturalFeatureTrackingDataInstance>{};
    }
    bool found = false;
    std::vector<NaturalFeatureTrackingDataInstance> instances;
};

TEST(MarkerLensTest, ARectangleCoversAScannableCodeWhileItIsTracked) {
    if (!Testing::GLTestContext::available())
        GTEST_SKIP() << "no headless OpenGL context on this machine";
    // A 240-px code in the middle of a 640 x 480 frame at 60 degrees across.
    constexpr int SIDE = 240;
    const double focal = WIDTH * 0.5 / std::tan(30.0 * M_PI / 180.0);
    Tracking::Quorcode::QuorcodeRasterizer rasterizer;
    const auto code = rasterizer.rasterizeQuorcode(Tracking::Quorcode::QUORCODE_18X18, 1, testing::codeBytes(16, 5), 0);
    ASSERT_NE(code, nullptr);
    const auto picture = testing::frameWithCode(*code, WIDTH, HEIGHT, (WIDTH - SIDE) / 2, (HEIGHT - SIDE) / 2, SIDE);
    const CameraInfo camera(CameraType::Back, static_cast<float>(focal), {WIDTH, HEIGHT}, RectTransform(0));
    const auto config = std::make_shared<ImageProcessingConfig>(camera);
    ImageObjC blankImage(WIDTH, HEIGHT, ColorSpace::RGBA, false);
    std::memset(blankImage.data, 128, static_cast<std::size_t>(blankImage.bytesPerRow) * HEIGHT);

    QuorTesting::TempFolder folder;
    Diorel::Infrastructure::SceneLensDescription description;
    description.clearColor = glm::vec4(0.0f, 0.0f, 0.0f, 1.0f);
    Diorel::Infrastructure::SceneLensImageMarker marker;
    marker.scannableCode = true;
    marker.verticalFov = 2.0f * static_cast<float>(std::atan(0.5 * HEIGHT / focal));
    marker.aspect = float(WIDTH) / float(HEIGHT);
    description.imageMarker = marker;
    const std::string archive = folder.path() + "/code.lns";
    Diorel::Infrastructure::writeSceneLensArchive(description, folder.path() + "/code", archive);

    auto host = std::make_unique<Testing::GLTestContext>();
    auto core = std::make_unique<CoreManager>(host->get(), 0, nullptr, nullptr, ResourcesInitMode{1});
    auto descriptor = std::make_shared<ComplexEffectDescriptor>();
    descriptor->id = "code";
    descriptor->path = ZFileSystem::adoptPath(archive);
    descriptor->blockingLoad = true;
    descriptor->visibility = 25;
    auto codes = std::make_shared<CodesSeen>();
    core->addTrackingDataConsumer(codes);
    core->useComplexEffect(descriptor);
    double seconds = 0;
    const auto frame = [&](const ImageObjC& image) {
        seconds += 1.0 / 30.0;
        return green(
            readBack(core->processFrameToTexture(&image, Timestamp{seconds, true}, false, config).firstTexture));
    };

    EXPECT_EQ(frame(blankImage).count, 0u) << "nothing tracked, nothing shown";
    Green seen;
    int frames = 0;
    while (seen.count == 0 && frames++ < MAX_FRAMES_TO_FIND)
        seen = frame(*picture);
    EXPECT_TRUE(codes->found);
    ASSERT_GT(seen.count, 0u) << "no rectangle after " << frames << " frames";
    ASSERT_FALSE(codes->instances.empty());
    // The rectangle is the code's square: its centre and area within a few percent.
    EXPECT_NEAR(seen.centre.x, WIDTH / 2.0f, 3.0f);
    EXPECT_NEAR(seen.centre.y, HEIGHT / 2.0f, 3.0f);
    EXPECT_NEAR(double(seen.count) / (SIDE * SIDE), 1.0, 0.08);
    core.reset();
}

}  // namespace
}  // namespace BV
