#pragma once
// The one object through which the engine's natural-feature tracker drives
// image-target, 3D-object and code tracking: a table of named models whose
// folders load in the background, the frame record every tracker reads, and
// per frame one detect-and-track step whose first tracked model is filtered
// (pose fusion) and published. Every call comes from one thread; only model
// loading and detection run on the executor.

#include <Eigen/Geometry>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "src/OE/Common/Pose.h"
#include "src/OE/Multiview/FrameData.h"
#include "src/OE/NFT/BackgroundExecutor.h"
#include "src/OE/NFT/Models.h"
#include "src/OE/Tracking/Combined.h"
#include "src/OE/Tracking/PoseFilter.h"

namespace OE {
class FileFactory;
class TestLogger;
}  // namespace OE

namespace OE::NFT {

namespace SystemConstants {
constexpr const char* CODE_MODEL_PREFIX = "QUORCODE_";
constexpr int FRAME_LEVELS = 7;
}  // namespace SystemConstants

class System {
public:
    struct Params {
        bool runInBackground = true;
        int detectionBudgetPercent = 100;
        bool applyRenderingTransform = true;
        DetectParameters detectParameters;
        // Kept as the creator passes them; nothing in the system reads them.
        bool optionA = false;
        bool optionB = false;
        bool optionC = false;
        std::int32_t keepAliveFrames = 0;
    };

    enum class ChunkLoadStatus { InProgress = 0, Loaded = 1, Failed = 2, NotRequested = 3 };

    struct TrackingInfo {
        std::string modelName;
        std::shared_ptr<const Tracking::Multi::Model> trackingInstance;
        Pose pose;
        bool isGood = false;
        bool hasResult = false;
    };

    System(std::shared_ptr<FileFactory> systemData, const Params& params);
    ~System();
    System(const System&) = delete;
    System& operator=(const System&) = delete;

    void EnableLogging(std::shared_ptr<TestLogger> logger);
    void SetDefaultImuToCameraRotation(bool quarterTurn);
    void SetImuToCameraRotation(const Eigen::Quaternionf& rotation);

    void SetFrameData(const Camera& camera, const unsigned char* pixels, unsigned long stride, bool attitudeValid,
                      const Eigen::Quaternionf& attitude, const GPSFrame& gps, const VendorSLAMData& slam,
                      bool mirrored);
    void SetFrameDataRGBY(const Camera& camera, const unsigned char* pixels, unsigned long stride, bool attitudeValid,
                          const Eigen::Quaternionf& attitude, const GPSFrame& gps, const VendorSLAMData& slam,
                          bool mirrored);

    void CreateModel(const std::string& name);
    std::string CreateUniqueModelAndAdd2DPatch(std::shared_ptr<ParametricModel> patch);
    void UpdateModelChunkList(const std::string& name, const std::vector<std::shared_ptr<FileFactory>>& chunks);
    void UnregisterModel(const std::shared_ptr<FileFactory>& model);
    void UpdateModelSettingPoseFusion(const std::string& name, bool enabled);
    void UpdateModelSettingPoseFusionFilterWeights(const std::string& name, const std::vector<double>& measurement,
                                                   const std::vector<double>& recursive);
    void UpdateModelSettingDebugConfig(const std::string& name, const std::string& json);
    void SetActiveTrackingInstance(const std::string& name);
    ChunkLoadStatus GetChunkLoadStatus(const std::string& name, const std::string& chunkPath) const;
    // Throws std::out_of_range ("unordered_map::at: key not found") for an
    // unknown name.
    bool AreAnyChunksInProgress(const std::string& name) const;
    void SetExternalDetectionInfo(std::string name, const Pose& pose);

    void Update();
    int GetState() const { return state_; }
    TrackingInfo GetTrackingInfo() const;
    void UpdateLoggingInfo();

    // Read by tests and tools.
    const FrameData& frame() const { return frame_; }
    const Eigen::Quaterniond& imuToCameraRotation() const { return imuToCamera_; }
    BackgroundExecutor& executor() { return executor_; }

    // S M S with S = diag(-1, 1, 1, 1).
    static Pose Mirrored(const Pose& pose);

private:
    struct ModelEntry {
        std::shared_ptr<const Tracking::Multi::Model> trackingInstance;
        std::shared_ptr<ParametricModel> patchModel;
        Tracking::PoseFilter::Parameters poseFilterParameters;
        PrivateData<Tracking::PoseFilter::InternalState> poseFilter;
        std::shared_ptr<FileFactory> chunk;
        ChunkLoadStatus chunkLoadStatus = ChunkLoadStatus::NotRequested;
        std::string debugConfig;
    };

    void setFrame(bool rgby, const Camera& camera, const unsigned char* pixels, unsigned long stride,
                  bool attitudeValid, const Eigen::Quaternionf& attitude, const GPSFrame& gps,
                  const VendorSLAMData& slam, bool mirrored);
    void startLoad(const std::string& name, const std::shared_ptr<FileFactory>& chunk);
    void installLoaded(const std::string& name, const std::shared_ptr<FileFactory>& chunk,
                       std::shared_ptr<const Tracking::Multi::Model> instance);
    void UpdateTrackingInfo(const std::optional<Pose>& pose, bool hasResult);
    ModelEntry* find(const std::string& name);
    const ModelEntry* find(const std::string& name) const;

    // Members go in reverse order: after the detect-and-track state (released
    // first by the destructor) the executor, which waits for its jobs and
    // drops the continuations still queued, then the test logger, the frame
    // record and the table.
    std::unordered_map<std::string, ModelEntry> models_;
    FrameData frame_;
    std::shared_ptr<TestLogger> logger_;
    Params params_;
    Eigen::Quaterniond imuToCamera_ = Eigen::Quaterniond::Identity();
    int frameCounter_ = 0;
    int state_ = 0;
    std::string currentModelName_;
    std::string activeInstanceName_;
    int lastStatus_ = 0;
    std::shared_ptr<Tracking::Combined::InternalState> detectAndTrack_;
    int patchCounter_ = 0;
    TrackingInfo trackingInfo_;
    BackgroundExecutor executor_;
};

}  // namespace OE::NFT
