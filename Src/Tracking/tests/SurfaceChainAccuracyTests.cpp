// Accuracy through the chain a Surface-mode lens runs on: the SLAM tracker's own
// surface tracker on drawn floor frames, its SLAM data, and the device-tracking
// component placing the lens camera. The camera glides 1 m above a textured floor
// looking straight down; the floor frames are exact perspective shifts.

#include "Src/Diorel/Components/Tracking/DeviceTracking.h"
#include "Src/Diorel/Infrastructure/TrackingSystem.h"
#include "Src/Diorel/Core/SceneObject.h"
#include "Src/Diorel/Core/Transform.h"
#include "Src/Diorel/tests/support/SceneTestSupport.h"
#include "Src/PlatformSpecific/ObjectiveC/BVImageObjC.h"
#include "Src/Tracking/SLAM/SLAMTracker.h"
#include "Src/Tracking/TrackingData.h"
#include "Src/Tracking/tests/TrackingDataFrame.h"
#include "orv/SurfaceTracker/tests/SurfaceFixtures.h"

#include <glm/gtc/matrix_transform.hpp>
#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

namespace {

using namespace BV;
using Mode = Diorel::Components::DeviceTracking::DeviceTrackingMode;

constexpr int WIDTH = 640;
constexpr int HEIGHT = 360;
constexpr float FOCAL = 1000.0f;  // pixels; at 1 m a pixel is 1 mm of floor

using DataFrame = Testing::TrackingDataFrame;

// The floor as seen after the camera moved (dx, dy) pixels along the image axes.
cv::Mat floorAt(const cv::Mat& texture, float dx, float dy) {
    const cv::Matx33d shift(1, 0, -dx, 0, 1, -dy, 0, 0, 1);
    cv::Mat out;
    cv::warpPerspective(texture, out, cv::Mat(shift), cv::Size(WIDTH, HEIGHT), cv::INTER_LINEAR, cv::BORDER_REFLECT);
    return out;
}

struct PathResult {
    std::vector<float> positionErrorsCm;
    std::vector<float> rotationErrorsDeg;
};

float median(std::vector<float> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0.0f : values[values.size() / 2];
}
float maximum(const std::vector<float>& values) {
    return values.empty() ? 0.0f : *std::max_element(values.begin(), values.end());
}

// Runs a path of per-frame pixel offsets; `attitudeNoiseDeg` jitters the device attitude.
PathResult runPath(const std::vector<glm::vec2>& offsets, float attitudeNoiseDeg) {
    const cv::Mat texture = SurfaceFixtures::valueNoise(1400, 1000, 12, 41);
    auto scene = Diorel::Testing::makeScene();
    scene->setExporterCoreVersion(132);
    auto object = scene->addSceneObject("camera");
    auto device = std::make_shared<Diorel::Components::DeviceTracking>();
    object->addComponent(device);
    if (!device->isAwake())
        device->awake();
    device->requestDeviceTrackingMode(Mode::Surface);

    TrackingParameters parameters;
    parameters.slamParameters.originOffset = {0.0f, 1.0f, 2.0f};
    BV::SLAMTracker tracker(parameters);
    std::mt19937 random(5);
    std::normal_distribution<float> noise(0.0f, glm::radians(attitudeNoiseDeg));

    PathResult result;
    glm::vec3 startPosition(0.0f);
    glm::quat startRotation(1, 0, 0, 0);
    for (std::size_t f = 0; f < offsets.size(); ++f) {
        cv::Mat grey = floorAt(texture, offsets[f].x, offsets[f].y);
        cv::Mat rgba;
        cv::cvtColor(grey, rgba, cv::COLOR_GRAY2RGBA);
        ImageObjC image(rgba.data, WIDTH, HEIGHT, static_cast<std::uint64_t>(rgba.step), ColorSpace::RGBA,
                        ImageBase::doNothingDeallocator);
        TrackingData data;
        data.cameraInfo = CameraInfo(CameraType::Back, FOCAL, {WIDTH, HEIGHT}, RectTransform{});
        data.deviceMotionTrackingData.isDataAvailable = true;
        if (attitudeNoiseDeg > 0.0f)
            data.deviceMotionTrackingData.rotationMatrix =
                glm::mat3(glm::rotate(glm::mat4(1.0f), noise(random), glm::vec3(1, 0, 0)) *
                          glm::rotate(glm::mat4(1.0f), noise(random), glm::vec3(0, 1, 0)));
        parameters.slamParameters.restartRequested = f == 1;  // anchor below the camera
        parameters.slamParameters.restartPoint = {0.5f, 0.5f};
        tracker.track(&image, nullptr, &data, parameters);
        DataFrame frame(data);
        scene->getSystem<BV::Diorel::Infrastructure::TrackingSystem>()->update(&frame);
        device->onTrackingDataUpdated(&frame);
        if (f < 1)
            continue;
        EXPECT_EQ(data.slamTrackingData.trackingMode, SLAMTracker::TrackingMode::Ground) << f;
        const glm::vec3 position = object->getTransform()->getLocalPosition();
        const glm::quat rotation = object->getTransform()->getLocalRotation();
        if (f == 1) {
            startPosition = position;
            startRotation = rotation;
            continue;
        }
        // The camera moved by the offset's pixels, a millimetre each, parallel to the floor.
        const glm::vec2 moved = (offsets[f] - offsets[1]) * 0.1f;  // centimetres
        const glm::vec3 travelled = position - startPosition;      // centimetres (scene units)
        const float expected = glm::length(moved);
        const float seen = glm::length(travelled);
        result.positionErrorsCm.push_back(std::abs(seen - expected) + std::abs(travelled.y));
        const float angle = glm::degrees(glm::angle(glm::normalize(rotation * glm::conjugate(startRotation))));
        result.rotationErrorsDeg.push_back(std::min(angle, 360.0f - angle));
    }
    return result;
}

TEST(SurfaceChainAccuracy, TheLensCameraFollowsTheFloorWithinBounds) {
    std::vector<glm::vec2> still(20, glm::vec2(0.0f));
    std::vector<glm::vec2> glide, diagonal;
    for (int f = 0; f < 40; ++f) {
        glide.push_back({f < 2 ? 0.0f : 2.0f * static_cast<float>(f - 1), 0.0f});
        diagonal.push_back(f < 2 ? glm::vec2(0.0f) : glm::vec2(1.5f, 1.0f) * static_cast<float>(f - 1));
    }
    // Bounds about twice what these frames gave (exact: under 0.15 cm and 0.01°; an
    // attitude jittered by 0.3° that the frames do not show: 0.8 cm median, 2.3 cm and
    // 1.3° at worst).
    struct Case {
        const char* name;
        const std::vector<glm::vec2>* offsets;
        float noiseDeg;
        float maxMedianCm, maxCm, maxDeg;
    };
    const Case cases[] = {
        {"still, exact motion", &still, 0.0f, 0.1f, 0.3f, 0.05f},
        {"still, noisy motion", &still, 0.3f, 1.6f, 4.5f, 2.6f},
        {"glide 8 cm, exact motion", &glide, 0.0f, 0.1f, 0.3f, 0.05f},
        {"glide 8 cm, noisy motion", &glide, 0.3f, 1.6f, 4.5f, 2.6f},
        {"diagonal 7 cm, exact motion", &diagonal, 0.0f, 0.1f, 0.3f, 0.05f},
        {"diagonal 7 cm, noisy motion", &diagonal, 0.3f, 1.6f, 4.5f, 2.6f},
    };
    for (const Case& c : cases) {
        const PathResult r = runPath(*c.offsets, c.noiseDeg);
        std::printf("%-30s position median %.2f cm max %.2f cm, orientation median %.2f deg max %.2f deg\n", c.name,
                    median(r.positionErrorsCm), maximum(r.positionErrorsCm), median(r.rotationErrorsDeg),
                    maximum(r.rotationErrorsDeg));
        EXPECT_LE(median(r.positionErrorsCm), c.maxMedianCm) << c.name;
        EXPECT_LE(maximum(r.positionErrorsCm), c.maxCm) << c.name;
        EXPECT_LE(maximum(r.rotationErrorsDeg), c.maxDeg) << c.name;
    }
}

}  // namespace
