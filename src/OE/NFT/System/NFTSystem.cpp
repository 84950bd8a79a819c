/*
 * Runs tracking for a set of named models, one camera frame at a time. The caller sets a frame and
 * then calls Update, which installs finished loads, tracks the models that have an instance,
 * filters the pose of the current model and publishes it for GetTrackingInfo. Chunks are loaded
 * through the executor; where it has a callback queue, results wait there until Update, so the
 * model table is not changed from the loading task. Each model keeps its own filter, while frame,
 * state and tracking result are shared by all models.
 */
#include "src/OE/NFT/System/NFTSystem.h"

#include <exception>
#include <mutex>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <utility>

#include "src/OE/Common/Utility/File.h"
#include "src/OE/Debug/LogDebugProfile.h"
#include "src/OE/Debug/TestLogger/TestLogger.h"
#include "src/OE/Tracking/Multi.h"

namespace OE::NFT {

namespace {

constexpr const char* SOURCE = "src/OE/NFT/NFTSystem";

void logError(const char* function, int line, const std::string& text) {
    if (Logger::isLevelEnabled(LogLevel::ERROR))
        Logger::log(LogLevel::ERROR, SOURCE, function, static_cast<std::uint32_t>(line), text);
}

// Eigen's constructor takes w first, so this is a turn of -90 degrees about z.
const Eigen::Quaterniond QUARTER_TURN(0.7071067657322373, -0.0, -0.0, -0.7071067966408575);
const Eigen::Quaterniond HALF_TURN(-3.0908619609877384e-08, -0.7071067966408568, 0.7071067657322366,
                                   -3.0908620960936135e-08);

// Compares exactly, without tolerance. A NaN differs from itself, so weights that hold one count
// as changed on each call.
bool sameWeights(const std::vector<double>& a, const std::vector<double>& b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (!(a[i] == b[i]))
            return false;
    return true;
}

}  // namespace

System::System(std::shared_ptr<FileFactory> systemData, const Params& params)
    : frame_(SystemConstants::FRAME_LEVELS, ImagePyramid::Box2x2), params_(params), executor_(params.runInBackground) {
    detectAndTrack_ = Tracking::Combined::Init(
        systemData, {params_.detectionBudgetPercent, true, params_.detectParameters}, executor_);
    UpdateTrackingInfo(std::nullopt, false);
}

// The tracking state was created with executor_, so it is released here while the executor still
// exists.
System::~System() { detectAndTrack_.reset(); }

void System::EnableLogging(std::shared_ptr<TestLogger> logger) { logger_ = std::move(logger); }

void System::SetDefaultImuToCameraRotation(bool quarterTurn) { imuToCamera_ = quarterTurn ? QUARTER_TURN : HALF_TURN; }

void System::SetImuToCameraRotation(const Eigen::Quaternionf& rotation) { imuToCamera_ = rotation.cast<double>(); }

void System::SetFrameData(const Camera& camera, const unsigned char* pixels, unsigned long stride, bool attitudeValid,
                          const Eigen::Quaternionf& attitude, const GPSFrame& gps, const VendorSLAMData& slam,
                          bool mirrored) {
    std::optional<TestLogger::ScopedTimer> timer;
    if (logger_)
        timer.emplace("SetFrameData", logger_);
    setFrame(false, camera, pixels, stride, attitudeValid, attitude, gps, slam, mirrored);
}

void System::SetFrameDataRGBY(const Camera& camera, const unsigned char* pixels, unsigned long stride,
                              bool attitudeValid, const Eigen::Quaternionf& attitude, const GPSFrame& gps,
                              const VendorSLAMData& slam, bool mirrored) {
    std::optional<TestLogger::ScopedTimer> timer;
    if (logger_)
        timer.emplace("SetFrameDataRGBY", logger_);
    setFrame(true, camera, pixels, stride, attitudeValid, attitude, gps, slam, mirrored);
}

void System::setFrame(bool rgby, const Camera& camera, const unsigned char* pixels, unsigned long stride,
                      bool attitudeValid, const Eigen::Quaternionf& attitude, const GPSFrame& gps,
                      const VendorSLAMData& slam, bool mirrored) {
    ++frameCounter_;
    // Frame time is the running frame number, not a clock reading.
    const double time = frameCounter_;
    if (rgby)
        frame_.SetImageDataRGBY(camera, time, pixels, stride, mirrored);
    else
        frame_.SetImageData(camera, time, pixels, stride, mirrored);
    const double squaredNorm = imuToCamera_.squaredNorm();
    Eigen::Quaterniond inverse(0.0, 0.0, 0.0, 0.0);
    // Dividing the conjugate by the squared norm gives the true inverse even when the rotation set
    // by the caller is not of unit length. A zero rotation leaves the inverse at zero; q is then
    // zero as well and skips the normalisation below, which would divide by zero.
    if (squaredNorm > 0.0)
        inverse.coeffs() = imuToCamera_.conjugate().coeffs() / squaredNorm;
    Eigen::Quaterniond q = attitude.cast<double>() * inverse;
    if (q.squaredNorm() > 0.0)
        q.coeffs() /= q.norm();
    frame_.attitude = q;
    frame_.attitudeValid = attitudeValid;
    frame_.vendorSlamData = slam;
    frame_.gps = gps;
}

System::ModelEntry* System::find(const std::string& name) {
    const auto found = models_.find(name);
    return found == models_.end() ? nullptr : &found->second;
}

const System::ModelEntry* System::find(const std::string& name) const {
    const auto found = models_.find(name);
    return found == models_.end() ? nullptr : &found->second;
}

// An existing model is left as it is, with its chunk, filter and settings.
void System::CreateModel(const std::string& name) {
    if (models_.count(name) != 0)
        return;
    ModelEntry entry;
    entry.poseFilter = Tracking::PoseFilter::Init(entry.poseFilterParameters);
    models_.emplace(name, std::move(entry));
}

std::string System::CreateUniqueModelAndAdd2DPatch(std::shared_ptr<ParametricModel> patch) {
    std::optional<TestLogger::ScopedTimer> timer;
    if (logger_)
        timer.emplace("CreateUniqueModelAndAdd2DPatch", logger_);
    // The new model has a patch but no tracking instance, so Update passes over it until
    // SetExternalDetectionInfo provides a pose.
    const std::string name = SystemConstants::CODE_MODEL_PREFIX + std::to_string(patchCounter_++);
    CreateModel(name);
    models_.at(name).patchModel = std::move(patch);
    return name;
}

void System::UpdateModelChunkList(const std::string& name, const std::vector<std::shared_ptr<FileFactory>>& chunks) {
    if (chunks.size() >= 2)
        logError("UpdateModelChunkList", __LINE__,
                 formatToString("Model %s: attempting to set %i chunks. Only 1 is supported. Using first\n", name,
                                static_cast<int>(chunks.size())));
    ModelEntry* entry = find(name);
    if (!entry) {
        logError("UpdateModelChunkList", __LINE__, formatToString("Model %s does not exist\n", name));
        return;
    }
    const std::shared_ptr<FileFactory> chunk = chunks.empty() ? nullptr : chunks.front();
    // Nothing to do when there is no chunk before or after, or when both have the same base path.
    // Setting the same path again thus starts no second load, not even after a failed one;
    // clearing the list first makes the next call load again.
    if (!chunk && !entry->chunk)
        return;
    if (chunk && entry->chunk && chunk->GetBasePath() == entry->chunk->GetBasePath())
        return;
    // The published result belongs to the model being changed, so its instance and pose are
    // withdrawn now rather than at the next Update.
    if (activeInstanceName_ == name) {
        state_ = 2;
        SetActiveTrackingInstance("");
        trackingInfo_.trackingInstance.reset();
        trackingInfo_.pose = Pose();
        trackingInfo_.isGood = false;
    }
    // The first accepted chunk change moves the system out of state 0, and nothing in this code
    // sets it back to 0.
    if (state_ == 0)
        state_ = 2;
    entry->chunk = chunk;
    if (chunk) {
        // Set before startLoad, because a load that finishes inside that call would have its final
        // status overwritten. The previous instance stays in place and goes on being tracked until
        // installLoaded replaces it.
        entry->chunkLoadStatus = ChunkLoadStatus::InProgress;
        startLoad(name, chunk);
    } else {
        entry->trackingInstance.reset();
        entry->chunkLoadStatus = ChunkLoadStatus::NotRequested;
    }
}

void System::startLoad(const std::string& name, const std::shared_ptr<FileFactory>& chunk) {
    executor_.RunInBackground([this, name, chunk] {
        std::shared_ptr<const Tracking::Multi::Model> instance;
        try {
            // A load that throws leaves instance null, and installLoaded turns that into the
            // Failed status.
            instance = Tracking::Multi::LoadModel(chunk);
        } catch (const std::exception&) {
            logError("UpdateModelChunkList", __LINE__, "Could not register model with database detector\n");
        }
        // The chunk is captured as well as the name, so installLoaded can tell which request a
        // result belongs to.
        auto continuation = [this, name, chunk, instance] { installLoaded(name, chunk, instance); };
        // With a queue, the continuation waits for RunQueuedCallbacks in Update and the lock
        // covers only the push. Without one it runs right here.
        if (BackgroundExecutor::CallbackQueue* queue = executor_.callbackQueue.get()) {
            std::lock_guard guard(queue->mutex);
            queue->callbacks.push_back(std::move(continuation));
        } else {
            continuation();
        }
    });
}

void System::installLoaded(const std::string& name, const std::shared_ptr<FileFactory>& chunk,
                           std::shared_ptr<const Tracking::Multi::Model> instance) {
    ModelEntry* entry = find(name);
    // A chunk replaced or cleared meanwhile: its result is stale.
    if (!entry || entry->chunk != chunk)
        return;
    // The status must be taken before the next line moves instance away. A failed load also
    // replaces the previous instance with null.
    entry->chunkLoadStatus = instance ? ChunkLoadStatus::Loaded : ChunkLoadStatus::Failed;
    entry->trackingInstance = std::move(instance);
}

// Takes the base path as the model's name. Only the chunk and its instance go; the entry stays in
// the table with its settings.
void System::UnregisterModel(const std::shared_ptr<FileFactory>& model) {
    if (model)
        UpdateModelChunkList(model->GetBasePath(), {});
}

void System::UpdateModelSettingPoseFusion(const std::string& name, bool enabled) {
    ModelEntry* entry = find(name);
    if (!entry) {
        logError("UpdateModelSettingPoseFusion", __LINE__,
                 formatToString("UpdateModelSettingsPoseFusion called with nonexistent model %s\n", name));
        return;
    }
    // Init replaces the running filter with a new one, so an unchanged setting must return early
    // to keep what the filter has gathered so far.
    if (entry->poseFilterParameters.enabled == enabled)
        return;
    entry->poseFilterParameters.enabled = enabled;
    entry->poseFilter = Tracking::PoseFilter::Init(entry->poseFilterParameters);
}

void System::UpdateModelSettingPoseFusionFilterWeights(const std::string& name, const std::vector<double>& measurement,
                                                       const std::vector<double>& recursive) {
    ModelEntry* entry = find(name);
    if (!entry) {
        logError("UpdateModelSettingPoseFusionFilterWeights", __LINE__,
                 formatToString("UpdateModelSettingsPoseFusion called with nonexistent model %s\n", name));
        return;
    }
    Tracking::PoseFilter::Parameters& p = entry->poseFilterParameters;
    if (sameWeights(p.inputWeights, measurement) && sameWeights(p.outputWeights, recursive))
        return;
    p.inputWeights = measurement;
    p.outputWeights = recursive;
    entry->poseFilter = Tracking::PoseFilter::Init(p);
}

void System::UpdateModelSettingDebugConfig(const std::string& name, const std::string& json) {
    ModelEntry* entry = find(name);
    if (!entry) {
        logError("UpdateModelSettingDebugConfig", __LINE__,
                 formatToString("UpdateModelSettingsDebugJSON called with nonexistent model %s\n", name));
        return;
    }
    if (json == entry->debugConfig)
        return;
    // Stored before parsing, so the same text is not parsed again on a later call, even if it was
    // malformed.
    entry->debugConfig = json;
    // The last argument turns exceptions off; bad text comes back as a discarded value, which the
    // next check catches.
    const nlohmann::json parsed = nlohmann::json::parse(json, nullptr, false);
    if (parsed.is_discarded() || !parsed.is_object())
        return;
    const auto flag = parsed.find("forceGravityOff");
    // Only a boolean true has an effect. A false or missing flag leaves gravityAligned as it
    // stands.
    if (flag == parsed.end() || !flag->is_boolean() || !flag->get<bool>() || !entry->trackingInstance)
        return;
    const auto natural = Tracking::Multi::GetModelOfType<NaturalFeaturesModel>(*entry->trackingInstance);
    if (const auto* map = dynamic_cast<const MapDescriptorModel*>(natural.get()); map && map->map)
        map->map->gravityAligned = false;
}

// An unknown name, such as the empty one used by UpdateModelChunkList, clears the active model and
// returns to the box filter. A known name is activated even without an instance; the four-tap
// filter is chosen only when the instance holds an intensity map.
void System::SetActiveTrackingInstance(const std::string& name) {
    const ModelEntry* entry = find(name);
    if (!entry) {
        activeInstanceName_.clear();
        frame_.filterType = ImagePyramid::Box2x2;
        return;
    }
    activeInstanceName_ = name;
    bool intensity = false;
    if (entry->trackingInstance) {
        const auto natural = Tracking::Multi::GetModelOfType<NaturalFeaturesModel>(*entry->trackingInstance);
        intensity = dynamic_cast<const IntensityMapModel*>(natural.get()) != nullptr;
    }
    frame_.filterType = intensity ? ImagePyramid::FourTap : ImagePyramid::Box2x2;
}

System::ChunkLoadStatus System::GetChunkLoadStatus(const std::string& name, const std::string& chunkPath) const {
    const ModelEntry* entry = find(name);
    if (!entry) {
        logError("GetChunkLoadStatus", __LINE__, formatToString("Model %s does not exist\n", name));
        return ChunkLoadStatus::NotRequested;
    }
    // The status belongs to the chunk now set. Asking for a path that has since been replaced
    // gives NotRequested, even if it was once loaded.
    if (!entry->chunk || entry->chunk->GetBasePath() != chunkPath)
        return ChunkLoadStatus::NotRequested;
    return entry->chunkLoadStatus;
}

bool System::AreAnyChunksInProgress(const std::string& name) const {
    const ModelEntry* entry = find(name);
    if (!entry)
        throw std::out_of_range("unordered_map::at: key not found");
    return entry->chunkLoadStatus == ChunkLoadStatus::InProgress;
}

void System::SetExternalDetectionInfo(std::string name, const Pose& pose) {
    SetActiveTrackingInstance(name);
    if (activeInstanceName_.empty())
        return;
    ModelEntry& entry = models_.at(activeInstanceName_);
    if (!entry.patchModel)
        return;
    // Each call builds a new instance around the given pose, and Update includes it in the next
    // frame's tracking. A model without a patch never gets here, but it has already become the
    // active one.
    entry.trackingInstance = Tracking::Multi::CreateQuorcodeModel(entry.patchModel, pose);
}

void System::Update() {
    // Must come first, so that instances whose load has finished are already tracked in this
    // frame.
    executor_.RunQueuedCallbacks();
    std::vector<Tracking::Multi::ModelPtr> instances;
    for (const auto& [name, entry] : models_)
        if (entry.trackingInstance)
            instances.push_back(entry.trackingInstance);
    // The tracking state is moved in and a successor comes back. It has to be stored again, or the
    // next frame would start from a moved-from state.
    auto [results, next] = Tracking::Combined::DetectAndTrack(frame_, instances, std::move(detectAndTrack_));
    detectAndTrack_ = std::move(next);

    std::optional<Pose> candidate;
    if (!results.empty()) {
        const Tracking::Combined::TrackedModel& first = results.front();
        const ModelEntry* owner = nullptr;
        for (const auto& [name, entry] : models_) {
            // Results carry an instance rather than a name, so the owner is found by comparing
            // pointers. Only the first result is used.
            if (entry.trackingInstance == first.model) {
                SetActiveTrackingInstance(name);
                owner = &entry;
                break;
            }
        }
        // A result whose instance no entry holds any longer is not reported.
        if (owner) {
            lastStatus_ = first.limited;
            currentModelName_ = activeInstanceName_;
            Pose pose = first.pose;
            if (params_.applyRenderingTransform && owner->trackingInstance) {
                const Tracking::Multi::RenderingTransform rendering =
                    Tracking::Multi::GetRenderingTransform(*owner->trackingInstance);
                pose = pose * rendering.transform;
                // The translation is divided by the scale after the transform has been applied.
                // With a scale of 2, a translation of (0, 0, 4) becomes (0, 0, 2), while the
                // rotation is untouched.
                pose.SetTranslation(pose.Translation() / rendering.scale);
            }
            candidate = pose;
        }
    }

    // The name is kept from the last reported result, so that model's filter also runs on frames
    // without a candidate. What the filter returns, not the raw result, decides between state 1
    // and 2.
    if (ModelEntry* entry = find(currentModelName_)) {
        auto [filtered, filterState] = Tracking::PoseFilter::Filter(frame_, candidate, std::move(entry->poseFilter));
        entry->poseFilter = std::move(filterState);
        candidate = filtered;
        state_ = candidate ? 1 : 2;
    } else if (state_ == 1) {
        state_ = 2;
    }
    UpdateTrackingInfo(candidate, !results.empty());
    UpdateLoggingInfo();
}

Pose System::Mirrored(const Pose& pose) {
    Eigen::Matrix4d m = pose.GetMatrix4();
    const Eigen::Vector4d s(-1.0, 1.0, 1.0, 1.0);
    // Flipping on both sides keeps the determinant at +1, so the result is still a rotation; a
    // flip on one side would make it a reflection. A translation of (0.3, 0, 1) becomes (-0.3, 0,
    // 1).
    m = s.asDiagonal() * m * s.asDiagonal();
    return Pose(m);
}

void System::UpdateTrackingInfo(const std::optional<Pose>& pose, bool hasResult) {
    if (pose) {
        trackingInfo_.hasResult = hasResult;
        trackingInfo_.modelName = currentModelName_;
        const ModelEntry* entry = find(currentModelName_);
        trackingInfo_.trackingInstance = entry ? entry->trackingInstance : nullptr;
        // lastStatus_ is that of the last reported result. A pose that comes from the filter alone
        // is therefore judged by an earlier frame.
        trackingInfo_.isGood = lastStatus_ == 0;
        trackingInfo_.pose = frame_.mirrored ? Mirrored(*pose) : *pose;
        return;
    }
    // Without a pose all fields return to their defaults, so no stale model name or instance
    // remains.
    trackingInfo_ = TrackingInfo{};
}

System::TrackingInfo System::GetTrackingInfo() const {
    // Calling this in another state is logged but not refused; the caller still gets the stored
    // value.
    if (state_ != 1)
        logError("GetTrackingInfo", __LINE__, "GetTrackingInfo called when system is not tracking\n");
    return trackingInfo_;
}

// Called at the end of Update, when state_ has its final value for the frame.
void System::UpdateLoggingInfo() {
    if (!logger_)
        return;
    logger_->SetCurrentFrameStat("state", state_);
    logger_->SetCurrentFrameStat("frameTimestamp", frame_.time);
}

}  // namespace OE::NFT
