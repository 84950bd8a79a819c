#include "Src/Tracking/FaceTracking/FaceTrackerImpl/FaceMeshPipeline.h"

#include <atomic>
#include <mutex>
#include <set>

#include "Src/BrevantTracking/Tracking/ShapeRegressors/DeepNet/FaceMeshTrackingFiles.h"
#include "Src/Common/FileUtils.h"
#include "Src/Common/Log.h"

namespace BV::Tracking::Face::FaceMeshPipeline {

namespace {

constexpr const char* TAG = "[FaceTrackerImpl]";
std::atomic<bool> allowed{true};

// Each missing file is named once per process, not on every pipeline load.
void logMissingOnce(const std::string& path) {
    static std::mutex mutex;
    static std::set<std::string> logged;
    std::lock_guard lock(mutex);
    if (logged.insert(path).second)
        BV_LOG_WARNING("%s No trained face mesh network %s: the face landmarks come from the fitted models\n", TAG,
                       path.c_str());
}

}  // namespace

std::string chooseDescription(const std::string& folder, const std::string& fitted, const std::string& modelsFolder) {
    if (!allowed.load())
        return fitted;
    const std::string description = folder + "/" + FaceMeshTrackingFiles::DESCRIPTION;
    if (!FileUtils::checkFileExist(description))
        return fitted;
    for (const char* network : {FaceMeshTrackingFiles::MESH_NETWORK, FaceMeshTrackingFiles::IRIS_NETWORK}) {
        const std::string path = modelsFolder + network;
        if (modelsFolder.empty() || !FileUtils::checkFileExist(path)) {
            logMissingOnce(path);
            return fitted;
        }
    }
    BV_LOG_INFO("%s Face landmarks from the trained face mesh: %s\n", TAG, description.c_str());
    return description;
}

void setTrainedLandmarksAllowed(bool value) { allowed.store(value); }
bool trainedLandmarksAllowed() { return allowed.load(); }

}  // namespace BV::Tracking::Face::FaceMeshPipeline
