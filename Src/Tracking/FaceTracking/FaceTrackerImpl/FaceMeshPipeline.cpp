#include "Src/Tracking/FaceTracking/FaceTrackerImpl/FaceMeshPipeline.h"

#include <sys/stat.h>

#include <atomic>
#include <exception>
#include <mutex>
#include <set>
#include <sstream>

#include "Src/BrevantTracking/Tracking/ShapeRegressors/DeepNet/AttentionFaceMesh.h"
#include "Src/BrevantTracking/Tracking/ShapeRegressors/DeepNet/FaceMeshTrackingFiles.h"
#include "Src/Common/FileUtils.h"
#include "Src/Common/Log.h"
#include "src/ZavaVid/ModelFile.h"
#include "src/ZavaVid/NetworkDefinition.h"
#include "src/ZavaVid/ZavaVid.h"

namespace BV::Tracking::Face::FaceMeshPipeline {

namespace {

constexpr const char* TAG = "[FaceTrackerImpl]";
std::atomic<bool> allowed{true};

// Each missing or damaged file is named once per process, not on every pipeline load.
void logOnce(const std::string& path, const std::string& what) {
    static std::mutex mutex;
    static std::set<std::string> logged;
    std::lock_guard lock(mutex);
    if (logged.insert(path + " " + what).second)
        BV_LOG_WARNING("%s Trained face mesh network %s %s: the face landmarks come from the fitted models\n", TAG,
                       path.c_str(), what.c_str());
}

void logAttentionMissingOnce(const std::string& path) {
    static std::once_flag once;
    std::call_once(once, [&] {
        BV_LOG_INFO("%s The attention face mesh's %s is missing: the irises come from the iris network\n", TAG,
                    path.c_str());
    });
}

// Empty when the file loads as an engine network, else why not. A file is read
// only when it is a regular file of a plausible size, and it is loaded whole
// (its weights too, not only its description), once: the answer for the same
// file is remembered, so a damaged network costs one attempt per process.
std::string damage(const std::string& path) {
    namespace ModelFile = ZavaVid::ModelFile;
    if (std::string known = ModelFile::Failures::known(path); !known.empty())
        return "is damaged (" + known + ")";
    try {
        std::istringstream stream(ModelFile::read(path, ModelFile::ModelFileLimits::MAX_NETWORK_BYTES));
        const auto definition = ZavaVid::LoadNetworkDefinition(stream, ZavaVid::Backend::DarIDO, false);
        ZavaVid::ModelParams params;
        params.m_modelInputs = definition->GetInputs();
        params.m_modelOutputs = definition->GetOutputs();
        stream.clear();
        stream.seekg(0);
        ZavaVid::ZavaVid engine;
        engine.LoadModel(stream, ZavaVid::Backend::DarIDO, params);
        return {};
    } catch (const std::exception& e) {
        ModelFile::Failures::remember(path, e.what());
        return std::string("is damaged (") + e.what() + ")";
    }
}

// Without opening it: opening a FIFO would wait for a writer.
bool exists(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0;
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
        if (modelsFolder.empty() || !exists(path)) {
            logOnce(path, "is missing");
            return fitted;
        }
        if (const std::string why = damage(path); !why.empty()) {
            logOnce(path, why);
            return fitted;
        }
    }
    // The attention mesh (mesh and irises in one network) is preferred where converted.
    for (const char* file : AttentionFaceMeshFiles::ALL) {
        const std::string path = modelsFolder + file;
        if (!exists(path)) {
            logAttentionMissingOnce(path);
            break;
        }
    }
    BV_LOG_INFO("%s Face landmarks from the trained face mesh: %s\n", TAG, description.c_str());
    return description;
}

void setTrainedLandmarksAllowed(bool value) { allowed.store(value); }
bool trainedLandmarksAllowed() { return allowed.load(); }

}  // namespace BV::Tracking::Face::FaceMeshPipeline
