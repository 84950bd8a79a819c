// Accuracy through the chain a Surface-mode lens runs on, over the surface
// tracker's rendered floor paths saved and read back as a replay holds them:
// the SLAM tracker's surface tracker, its SLAM data and the device-tracking
// component placing the lens camera. The lens camera's motion since the anchor
// frame, in that frame's camera axes, is compared with the paths' ground truth.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>
#include <opencv2/imgproc.hpp>

#include "Src/Diorel/Components/Tracking/DeviceTracking.h"
#include "Src/Diorel/Infrastructure/TrackingSystem.h"
#include "Src/Diorel/Core/SceneObject.h"
#include "Src/Diorel/Core/Transform.h"
#include "Src/Diorel/tests/support/SceneTestSupport.h"
#include "Src/PlatformSpecific/ObjectiveC/BVImageObjC.h"
#include "Src/Tracking/SLAM/SLAMTracker.h"
#include "Src/Tracking/TrackingData.h"
#include "Src/Tracking/tests/TrackingDataFrame.h"
#include "orv/SurfaceTracker/tests/FloorPaths.h"
#include "orv/SurfaceTracker/tests/gl/FloorScene.h"
#include "orv/SurfaceTracker/tests/gl/FloorWorld.h"
#include "orv/SurfaceTracker/tests/recording/SavedPath.h"
#include "testing/base/TempFolder.h"
#include "testing/gl/GLTestContext.h"

namespace {

using namespace BV;
using Mode = Diorel::Components::DeviceTracking::DeviceTrackingMode;

// Reading a recorded frame makes a default face model from the core resources.
class RepositoryCoreResources : public ::testing::Environment {
public:
    void SetUp() override { BV::Testing::GLTestContext::useRepositoryCoreResources(); }
};
const auto* const CORE_RESOURCES = ::testing::AddGlobalTestEnvironment(new RepositoryCoreResources);

constexpr int ANCHOR_FRAME = 1;  // the lens asks for its anchor once the tracker runs
constexpr float ANCHOR_Y = 520.0f / 720.0f;

struct Errors {
    std::vector<double> cm, deg;
    int groundFrames = 0;
};

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}
double maximum(const std::vector<double>& v) { return v.empty() ? 0.0 : *std::max_element(v.begin(), v.end()); }

glm::mat3 toGlm(const cv::Matx33d& m) {
    glm::mat3 g;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            g[c][r] = static_cast<float>(m(r, c));
    return g;
}

// Vision camera axes (x right, y down, z ahead) to the lens camera's GL axes.
const glm::mat3 VISION_TO_GL(glm::vec3(1, 0, 0), glm::vec3(0, -1, 0), glm::vec3(0, 0, -1));

Errors runSaved(const FloorPaths::Path& path, const SavedPath::Path& saved, float noiseDeg) {
    auto scene = Diorel::Testing::makeScene();
    scene->setExporterCoreVersion(132);
    auto object = scene->addSceneObject("camera");
    auto device = std::make_shared<Diorel::Components::DeviceTracking>();
    object->addComponent(device);
    if (!device->isAwake())
        device->awake();
    device->requestDeviceTrackingMode(Mode::Surface);

    TrackingParameters parameters;
    // The paths' camera is 1.5 m up: the lens world then has the frames' scale.
    parameters.slamParameters.originOffset = {0.0f, 1.5f, 0.0f};
    BV::SLAMTracker tracker(parameters);
    std::mt19937 random(7);
    std::normal_distribution<float> noise(0.0f, glm::radians(noiseDeg));

    Errors errors;
    glm::vec3 anchorPosition(0.0f);
    glm::quat anchorRotation(1, 0, 0, 0);
    const FloorRender::Camera anchorCamera = path.camera(ANCHOR_FRAME);
    const cv::Matx33d anchorTruth = FloorRender::worldRotation(anchorCamera);
    for (std::size_t f = 0; f < saved.frames.size(); ++f) {
        cv::Mat rgba;
        cv::cvtColor(saved.frames[f], rgba, cv::COLOR_GRAY2RGBA);
        ImageObjC image(rgba.data, rgba.cols, rgba.rows, static_cast<std::uint64_t>(rgba.step), ColorSpace::RGBA,
                        ImageBase::doNothingDeallocator);
        TrackingData data;
        data.cameraInfo = CameraInfo(CameraType::Back, static_cast<float>(anchorCamera.focal), {rgba.cols, rgba.rows},
                                     RectTransform{});
        data.deviceMotionTrackingData.isDataAvailable = true;
        glm::mat3 attitude;
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c)
                attitude[c][r] = saved.attitudes[f](r, c);
        if (noiseDeg > 0.0f)
            attitude = glm::mat3(glm::rotate(glm::mat4(1.0f), noise(random), glm::vec3(1, 0, 0)) *
                                 glm::rotate(glm::mat4(1.0f), noise(random), glm::vec3(0, 1, 0))) *
                       attitude;
        data.deviceMotionTrackingData.rotationMatrix = attitude;
        parameters.slamParameters.restartRequested = f == ANCHOR_FRAME;
        parameters.slamParameters.restartPoint = {0.5f, ANCHOR_Y};
        tracker.track(&image, nullptr, &data, parameters);
        Testing::TrackingDataFrame frame(data);
        scene->getSystem<BV::Diorel::Infrastructure::TrackingSystem>()->update(&frame);
        device->onTrackingDataUpdated(&frame);
        if (f < ANCHOR_FRAME || data.slamTrackingData.trackingMode != SLAMTracker::TrackingMode::Ground)
            continue;
        ++errors.groundFrames;
        const glm::vec3 position = object->getTransform()->getLocalPosition();
        const glm::quat rotation = object->getTransform()->getLocalRotation();
        if (f == ANCHOR_FRAME) {
            anchorPosition = position;
            anchorRotation = rotation;
            continue;
        }
        const FloorRender::Camera c = path.camera(static_cast<int>(f));
        // The camera's move and turn since the anchor frame, in its camera axes there (GL axes).
        const cv::Vec3d moved =
            anchorTruth * (FloorRender::worldPosition(c) - FloorRender::worldPosition(anchorCamera));
        const glm::vec3 trueMove = VISION_TO_GL * glm::vec3(moved[0], moved[1], moved[2]);
        const glm::mat3 trueTurn = VISION_TO_GL * toGlm(FloorRender::worldRotation(c) * anchorTruth.t()) * VISION_TO_GL;
        const glm::vec3 seenMove = glm::inverse(anchorRotation) * (position - anchorPosition);
        const glm::mat3 seenTurn = glm::mat3_cast(glm::inverse(rotation) * anchorRotation);
        errors.cm.push_back(glm::length(seenMove - trueMove));
        const glm::quat residual = glm::normalize(glm::quat_cast(seenTurn * glm::transpose(trueTurn)));
        errors.deg.push_back(glm::degrees(2.0 * std::acos(std::min(1.0f, std::abs(residual.w)))));
    }
    return errors;
}

TEST(SurfaceChainPaths, TheLensCameraFollowsTheSavedFloorPathsWithinBounds) {
    BV_REQUIRE_GL();
    struct Limits {
        double medianCm, maxCm, medianDeg, maxDeg;
    };
    // About twice what these frames gave. Exact motion: the surface tracker's own
    // error (still 0.00 cm; pan 0.61/1.38 cm; dolly 0.40/0.63 cm; orbit 1.83/2.92 cm,
    // median/max) and the attitude's turn unchanged (0.00°). The attitude jittered
    // by 0.3° about two axes, which the frames do not show: 1.3-2.5 cm median,
    // 2.7-4.0 cm and 0.93° at worst.
    struct Bound {
        const char* path;
        Limits exact, noisy;
    };
    const Bound bounds[] = {
        {"still", {0.1, 0.1, 0.05, 0.05}, {2.6, 5.5, 0.9, 1.8}},
        {"pan +-30 deg", {1.2, 2.8, 0.05, 0.05}, {3.0, 5.6, 0.9, 1.9}},
        {"dolly 1 m", {0.8, 1.3, 0.05, 0.05}, {3.2, 6.0, 0.9, 1.8}},
        {"orbit r 1 m", {3.6, 5.8, 0.05, 0.05}, {5.0, 8.0, 0.9, 1.8}},
    };
    const std::vector<FloorPaths::Path> paths = FloorPaths::all();
    QuorTesting::TempFolder folder;
    SurfaceRender::FloorScene scene(FloorWorld::quads(), 1280, 720);
    for (const Bound& bound : bounds) {
        const auto path = std::find_if(paths.begin(), paths.end(),
                                       [&](const FloorPaths::Path& p) { return std::string(p.name) == bound.path; });
        ASSERT_NE(path, paths.end()) << bound.path;
        SavedPath::Path rendered;
        for (int f = 0; f < path->frames; ++f) {
            rendered.frames.push_back(FloorWorld::renderFrame(scene, path->camera(f)));
            rendered.attitudes.push_back(FloorPaths::attitudeMatrix(path->camera(f)));
        }
        const std::string where = folder.file(FloorPaths::slug(path->name));
        SavedPath::save(where, rendered);
        const SavedPath::Path saved = SavedPath::load(where);
        for (const float noiseDeg : {0.0f, 0.3f}) {
            SCOPED_TRACE(testing::Message() << bound.path << (noiseDeg > 0 ? ", noisy" : ", exact") << " motion");
            const Errors e = runSaved(*path, saved, noiseDeg);
            std::printf(
                "%-14s %s: %d ground frames, position median %.2f max %.2f cm, orientation median %.2f max "
                "%.2f deg\n",
                bound.path, noiseDeg > 0 ? "noisy" : "exact", e.groundFrames, median(e.cm), maximum(e.cm),
                median(e.deg), maximum(e.deg));
            EXPECT_EQ(e.groundFrames, path->frames - ANCHOR_FRAME);
            const Limits& limits = noiseDeg > 0 ? bound.noisy : bound.exact;
            EXPECT_LE(median(e.cm), limits.medianCm);
            EXPECT_LE(maximum(e.cm), limits.maxCm);
            EXPECT_LE(median(e.deg), limits.medianDeg);
            EXPECT_LE(maximum(e.deg), limits.maxDeg);
        }
    }
}

}  // namespace
