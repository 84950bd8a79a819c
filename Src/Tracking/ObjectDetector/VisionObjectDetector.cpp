/*
 * Wraps the vision package's detector system in the IDetectorSystem interface and offers it as the
 * tracker's detector creator. createVisionObjectDetector fills the parameters, makes the wrapper
 * and registers the model; only a detector whose registration succeeded is handed out. From then
 * on a frame goes in through setFrameData, update advances the system, and getState and
 * getTrackedObjects read the outcome, with the vision types turned into DetectorObject.
 */
#include "Src/Tracking/ObjectDetector/VisionObjectDetector.h"

#include <exception>

#include <opencv2/core/mat.hpp>

#include "Src/Common/DeviceProperties.h"
#include "Src/Common/Log.h"
#include "Src/Common/Utils.h"
#include "Src/Tracking/ResourceFiles/ModelFolderFileFactory.h"
#include "Src/Tracking/TrackerRecords.h"
#include "src/OE/Common/Camera.h"
#include "src/OE/ObjectDetector/ObjectDetectorSystem.h"

namespace BV::Tracking::ObjectDetectorTracker {

namespace {
using VisionSystem = OE::ObjectDetector::System;
// Networks the model folder does not hold come from the user's models folder.
constexpr const char* NETWORKS_FOLDER = "engine/";

class VisionObjectDetector final : public IDetectorSystem {
public:
    explicit VisionObjectDetector(const VisionSystem::Params& params) : system_(params) {}

    // Blocks until the system has answered, so it belongs on a worker thread. An exception thrown
    // by the registration or carried by its future passes through to createVisionObjectDetector.
    bool registerModel(const std::string& folder, bool enableCatalystSgemmTuning) {
        std::future<bool> registered = system_.RegisterModel(
            std::make_shared<ModelFolderFileFactory>(folder, Utils::getModelsPath() + NETWORKS_FOLDER),
            enableCatalystSgemmTuning, false);
        return registered.valid() && registered.get();
    }

    void setDefaultImuToCameraRotation(bool portrait) override { system_.SetDefaultImuToCameraRotation(portrait); }
    void setFrameData(int cameraWidth, int cameraHeight, double horizontalFieldOfViewDegrees,
                      const cv::Mat& rgba) override {
        system_.SetFrameData(OE::Camera(cameraWidth, cameraHeight, horizontalFieldOfViewDegrees), rgba);
    }
    void update() override { system_.Update(); }
    int getState() const override { return system_.GetState(); }
    std::vector<DetectorObject> getTrackedObjects() const override {
        std::vector<DetectorObject> objects;
        for (const auto& info : system_.GetTrackedObjects()) {
            DetectorObject& object = objects.emplace_back();
            object.label = info.label;
            // The box stays a corner and a size here; no centre is worked out.
            object.x = info.box.x;
            object.y = info.box.y;
            object.width = info.box.width;
            object.height = info.box.height;
            object.id = info.id;
            for (const auto& point : info.keypoints)
                object.points.emplace_back(point.x, point.y);
            // Each direction adds three floats in x, y, z order, so direction k starts at index 3
            // * k: two directions give six floats, the second starting at 3.
            for (const auto& direction : info.directions)
                object.directions.insert(object.directions.end(), {direction.x, direction.y, direction.z});
            object.handSize = info.handSize;
            object.isOpen = info.isOpen;
            object.isClose = info.isClose;
            object.isPoint = info.isPoint;
        }
        return objects;
    }

private:
    VisionSystem system_;
};
}  // namespace

std::shared_ptr<IDetectorSystem> createVisionObjectDetector(int detectorIndex, const std::string& folder,
                                                            bool enableCatalystSgemmTuning) {
    VisionSystem::Params params;
    params.asyncDetection = true;
    params.detectorType = detectorIndex;
    params.enableTracking = true;
    params.detectorRunPeriod = TrackerData::getDetectorRunPeriod();
    params.cachePath = Utils::getCachePath();
    params.targetDeviceClass = static_cast<OE::TargetDeviceClass>(DeviceProperties::getTargetDeviceClass());
    // The try covers construction and registration. An exception derived from std::exception is
    // logged, while a plain refusal falls through without a log line; both end in the empty
    // pointer, and the unregistered system is destroyed.
    try {
        auto system = std::make_shared<VisionObjectDetector>(params);
        if (system->registerModel(folder, enableCatalystSgemmTuning))
            return system;
    } catch (const std::exception&) {
        BV_LOG_ERROR("object detector model loading failed %s \n", folder.c_str());
    }
    return nullptr;
}

void registerVisionObjectDetector() { setDetectorCreator(createVisionObjectDetector); }

}  // namespace BV::Tracking::ObjectDetectorTracker
