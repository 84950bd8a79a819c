// A lens whose object-tracking component lays a green rectangle over the object the
// engine's 2D object tracker follows, run through the engine's frame call: the tracker's
// red-dot models find a red square on black and the rectangle, hidden until then, is
// centred on it wherever it moves, and hides again once the square is gone. The same lens's
// object-detector component, run with the hand test model, finds a red grid cell as a
// hand, and its script lays a blue rectangle over the detection.

#include <epoxy/gl.h>

#include "Src/Common/CameraInfo.h"
#include "Src/Common/ImageProcessingConfig.h"
#include "Src/Common/Timestamp.h"
#include "Src/CoreManager/CoreManager.h"
#include "Src/Effects/Scene/LensArchiveWriter.h"
#include "Src/OpenGL/EngineTexture/IGLTexture.h"
#include "Src/PlatformSpecific/ObjectiveC/BVImageObjC.h"
#include "Src/Tracking/TrackerRecords.h"
#include "Src/Tracking/TrackingData.h"
#include "lns/ZFileSystem.h"
#include "src/OE/ObjectDetector/testing/HandRegressorTestModel.h"
#include "src/OE/ObjectDetector/testing/HandTestModel.h"
#include "src/OE/ObjectTracker2D/testing/DotPackage.h"
#include "testing/base/TempFolder.h"
#include "testing/gl/GLReadBack.h"
#include "testing/gl/GLTestContext.h"

#include <glm/geometric.hpp>
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace BV {
namespace {

// Square frames: the tracker works on 360 x 360, where the models' dot is 16 pixels.
constexpr int SIDE = 720;
constexpr int SQUARE = 32;
constexpr int PROCESSING_SIDE = 360;
constexpr int MAX_FRAMES_TO_FOLLOW = 200;

struct CameraFrame {
    cv::Mat rgba;
    ImageObjC image;
    std::shared_ptr<ImageProcessingConfig> config;

    explicit CameraFrame(std::optional<glm::vec2> square) {
        rgba = square ? OE::ObjectTracker2D::Fixtures::redDotFrame(SIDE, SIDE, square->x, square->y, SQUARE)
                      : cv::Mat(SIDE, SIDE, CV_8UC4, cv::Scalar(0, 0, 0, 255));
        image = ImageObjC(rgba.data, SIDE, SIDE, SIDE * 4, ColorSpace::RGBA, ImageBase::doNothingDeallocator);
        CameraInfo camera(CameraType::Back, 1000.0f, {SIDE, SIDE}, RectTransform(0));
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

// A rectangle's pixel count, centre and width, rows from the top: green (the tracked
// object's) or blue (the detected hand's).
struct Green {
    std::size_t count = 0;
    glm::vec2 centre{0.0f};
    int width = 0;
};
Green coloured(const std::vector<Pixel>& pixels, int channel) {
    Green found;
    glm::dvec2 sum(0.0);
    int left = SIDE, right = -1;
    for (int y = 0; y < SIDE; ++y)
        for (int x = 0; x < SIDE; ++x) {
            const Pixel& p = pixels[std::size_t(y) * SIDE + std::size_t(x)];
            bool only = p[channel] > 200;
            for (int c = 0; c < 3; ++c)
                only = only && (c == channel || p[c] < 60);
            if (only) {
                ++found.count;
                sum += glm::dvec2(x + 0.5, y + 0.5);
                left = std::min(left, x);
                right = std::max(right, x);
            }
        }
    if (found.count) {
        found.centre = glm::vec2(sum / double(found.count));
        found.width = right - left + 1;
    }
    return found;
}
Green green(const std::vector<Pixel>& pixels) { return coloured(pixels, 1); }
Green blue(const std::vector<Pixel>& pixels) { return coloured(pixels, 2); }

// A frame of black with a red block over one cell of the hand model's 4 x 4 grid.
struct HandFrame {
    cv::Mat rgba = cv::Mat(SIDE, SIDE, CV_8UC4, cv::Scalar(0, 0, 0, 255));
    ImageObjC image;
    std::shared_ptr<ImageProcessingConfig> config;

    HandFrame(int column, int row) {
        const int cell = SIDE / OE::ObjectDetector::Testing::HAND_MODEL_GRID;
        rgba(cv::Rect(column * cell, row * cell, cell, cell)).setTo(cv::Scalar(255, 0, 0, 255));
        image = ImageObjC(rgba.data, SIDE, SIDE, SIDE * 4, ColorSpace::RGBA, ImageBase::doNothingDeallocator);
        CameraInfo camera(CameraType::Back, 1000.0f, {SIDE, SIDE}, RectTransform(0));
        config = std::make_shared<ImageProcessingConfig>(camera);
    }
};

// The tracker's first object's centre, normalised from the top left.
struct ObjectsSeen : TrackingDataConsumer {
    void onTrackingData(TrackingData* data) override {
        centre.reset();
        if (!data || !data->objectTracker2DData)
            return;
        for (const auto& [params, objects] : data->objectTracker2DData->trackers)
            if (!objects.empty() && objects[0]) {
                centre = objects[0]->center;
                size = objects[0]->size.x;
            }
    }
    std::optional<glm::vec2> centre;
    float size = 0.0f;
};

// The object detector's first detection, normalised from the top left.
struct DetectionsSeen : TrackingDataConsumer {
    void onTrackingData(TrackingData* data) override {
        centre.reset();
        if (!data || !data->objectDetectorTrackerData || data->objectDetectorTrackerData->objects.empty() ||
            !data->objectDetectorTrackerData->objects[0])
            return;
        centre = data->objectDetectorTrackerData->objects[0]->center;
        size = data->objectDetectorTrackerData->objects[0]->size;
    }
    std::optional<glm::vec2> centre;
    glm::vec2 size{0.0f};
};

TEST(ObjectLensTest, ARectangleShowsOnTheTrackedSquareAndFollowsIt) {
    if (!Testing::GLTestContext::available())
        GTEST_SKIP() << "no headless OpenGL context on this machine";
    QuorTesting::TempFolder folder;
    // The tracker's score follows the dot, so it lets go once the square is gone.
    const OE::ObjectTracker2D::Fixtures::DotPackage package(PROCESSING_SIDE, SQUARE * PROCESSING_SIDE / SIDE, true);
    OE::Testing::MemoryFileFactory files;
    package.AddTo(files, package.config());
    Diorel::Infrastructure::SceneLensDescription description;
    description.clearColor = glm::vec4(0.0f, 0.0f, 0.0f, 1.0f);
    Diorel::Infrastructure::SceneLensObjectTracking tracking;
    tracking.objectLabel = "dot";
    for (const char* name : {"config.json", "detector.dnn", "tracker.dnn"})
        tracking.modelFiles[name] = files.CreateFile(name)->ReadString();
    description.objectTracking = tracking;
    Diorel::Infrastructure::SceneLensObjectDetector detector;
    nlohmann::json handConfig = OE::ObjectDetector::Testing::handTestConfig();
    handConfig["objects"] = {"hand"};
    handConfig["tracker"] = OE::ObjectDetector::Testing::handTrackerTestSection();
    handConfig["tracker"]["cls_lower_threshold"] = 0.05;
    detector.modelFiles["hand_data.json"] = handConfig.dump();
    detector.modelFiles["hands.dnn"] = OE::ObjectDetector::Testing::handTestModel();
    detector.modelFiles["track.dnn"] = OE::ObjectDetector::Testing::handTrackingTestModel();
    description.objectDetector = detector;
    const std::string archive = folder.path() + "/objects.lns";
    Diorel::Infrastructure::writeSceneLensArchive(description, folder.path() + "/objects", archive);

    auto host = std::make_unique<Testing::GLTestContext>();
    auto core = std::make_unique<CoreManager>(host->get(), 0, nullptr, nullptr, ResourcesInitMode{1});
    auto descriptor = std::make_shared<ComplexEffectDescriptor>();
    descriptor->id = "objects";
    descriptor->path = ZFileSystem::adoptPath(archive);
    descriptor->blockingLoad = true;
    descriptor->visibility = 25;
    auto objects = std::make_shared<ObjectsSeen>();
    core->addTrackingDataConsumer(objects);
    auto detections = std::make_shared<DetectionsSeen>();
    core->addTrackingDataConsumer(detections);
    core->useComplexEffect(descriptor);
    double seconds = 0;
    const auto frame = [&](const CameraFrame& camera) {
        seconds += 1.0 / 30.0;
        return readBack(
            core->processFrameToTexture(&camera.image, Timestamp{seconds, true}, false, camera.config).firstTexture);
    };

    const CameraFrame black(std::nullopt);
    std::vector<Pixel> pixels = frame(black);
    ASSERT_EQ(pixels.size(), std::size_t(SIDE) * SIDE);
    EXPECT_EQ(green(pixels).count, 0u) << "nothing tracked, nothing shown";
    EXPECT_EQ(blue(pixels).count, 0u) << "nothing detected, nothing shown";

    // Found where it first shows, then followed when it moves.
    for (const glm::vec2 square : {glm::vec2(360.0f, 280.0f), glm::vec2(392.0f, 300.0f)}) {
        const CameraFrame withSquare(square);
        Green seen;
        int frames = 0;
        while ((seen.count == 0 || glm::distance(seen.centre, square) > 2.0f) && frames++ < MAX_FRAMES_TO_FOLLOW)
            seen = green(frame(withSquare));
        ASSERT_GT(seen.count, 0u) << "no rectangle after " << frames << " frames";
        ASSERT_TRUE(objects->centre);
        EXPECT_NEAR(objects->centre->x * SIDE, square.x, 2.0f) << "the tracker's own record";
        EXPECT_NEAR(objects->centre->y * SIDE, square.y, 2.0f);
        EXPECT_NEAR(seen.centre.x, square.x, 2.0f) << "the rectangle on the square";
        EXPECT_NEAR(seen.centre.y, square.y, 2.0f);
        // The rectangle is the object's box: the models' fixed box side of the frame.
        EXPECT_NEAR(std::sqrt(double(seen.count)), objects->size * SIDE, 2.0);
    }

    // Gone: the tracker lets go and the rectangle hides again.
    Green seen = green(frame(black));
    int frames = 0;
    while ((seen.count > 0 || objects->centre) && frames++ < MAX_FRAMES_TO_FOLLOW)
        seen = green(frame(black));
    EXPECT_EQ(seen.count, 0u) << "still shown after " << frames << " frames without the square";
    EXPECT_FALSE(objects->centre) << "the tracker still reports the object";

    // A hand (a red grid cell for the test model): the detector's rectangle covers it. The
    // hand tracker's lower score bound lets the regressor keep the hand it was given.
    const HandFrame hand(2, 1);
    const glm::vec2 cellCentre(2.5f * SIDE / 4.0f, 1.5f * SIDE / 4.0f);
    Green placed;
    frames = 0;
    while ((placed.count == 0 || !detections->centre) && frames++ < MAX_FRAMES_TO_FOLLOW) {
        seconds += 1.0 / 30.0;
        placed = blue(readBack(
            core->processFrameToTexture(&hand.image, Timestamp{seconds, true}, false, hand.config).firstTexture));
    }
    ASSERT_GT(placed.count, 0u) << "no hand rectangle after " << frames << " frames";
    ASSERT_TRUE(detections->centre);
    EXPECT_NEAR(detections->centre->x * SIDE, cellCentre.x, 0.05f * SIDE) << "the detector's own record";
    EXPECT_NEAR(detections->centre->y * SIDE, cellCentre.y, 0.05f * SIDE);
    EXPECT_NEAR(placed.centre.x, detections->centre->x * SIDE, 2.0f) << "the rectangle on the hand";
    EXPECT_NEAR(placed.centre.y, detections->centre->y * SIDE, 2.0f);
    EXPECT_NEAR(placed.width, detections->size.x * SIDE, 2.0f);
    core.reset();
}

}  // namespace
}  // namespace BV
