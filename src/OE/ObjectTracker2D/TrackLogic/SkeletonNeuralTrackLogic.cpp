/*
 * Cuts each crop and follows its landmarks through one BoxTracker, while the base class does the
 * rest of the neural tracking. Setup has to succeed first, since it builds the BoxTracker from the
 * landmark connections. After that PreprocessTrack cuts the crop for the front track, and
 * PostprocessTrack feeds the landmarks found there back into the same track, so the next crop
 * starts from the updated state. ApplyDetectionResult supplies that track, from detections or,
 * without a detector, by itself.
 */
#include "src/OE/ObjectTracker2D/TrackLogic/SkeletonNeuralTrackLogic.h"

#include <stdexcept>

#include "src/OE/Debug/LogDebugProfile.h"
#include "src/OE/ObjectTracker2D/Core/SourceLog.h"
#include "src/OE/ObjectTracker2D/Tracker/NeuralBasedTrackerConfig.h"

namespace OE::ObjectTracker2D {

bool SkeletonNeuralTrackLogic::Setup(const std::shared_ptr<FileFactory>& files,
                                     std::shared_ptr<SystemConfig> systemConfig, TargetDeviceClass deviceClass,
                                     const std::string& cachePath) {
    // The base result is held back instead of returned at once: the connections are checked even
    // when it is false, and a problem there turns a true result into false.
    const bool ready = NeuralTrackLogicBase::Setup(files, std::move(systemConfig), deviceClass, cachePath);
    auto trackerConfig = config ? std::dynamic_pointer_cast<NeuralBasedTrackerConfig>(config->trackerConfig) : nullptr;
    if (!trackerConfig)
        return ready;
    const std::string problem = BoxTracker::CheckConnections(*trackerConfig);
    if (!problem.empty()) {
        OT2D_LOG(LogLevel::ERROR, "[SkeletonNeuralTrackLogic/Setup] %s", problem);
        // Dropping the tracker makes a later PreprocessTrack throw instead of cropping with
        // connections that failed the check.
        boxTracker.reset();
        return false;
    }
    boxTracker = std::make_unique<BoxTracker>(trackerConfig, config->detectorConfig
                                                                 ? BoxTracker::BoxTrackerInitMode::BoundingBox
                                                                 : BoxTracker::BoxTrackerInitMode::FrameCenter);
    return ready;
}

void SkeletonNeuralTrackLogic::SetFrameData(const FrameData& frameData) {
    if (frameData.format != FrameFormat::RGBA)
        throw std::runtime_error("[SkeletonNeuralTrackLogic/PreprocessTrack] frameRGBA.data is nullptr");
    NeuralTrackLogicBase::SetFrameData(frameData);
}

void SkeletonNeuralTrackLogic::ApplyDetectionResult(const std::vector<std::shared_ptr<Object>>& found,
                                                    std::uint64_t frameStamp, int maxObjects) {
    if (config->detectorConfig) {
        NeuralTrackLogicBase::ApplyDetectionResult(found, frameStamp, maxObjects);
        return;
    }
    // Without a detector `found`, `frameStamp` and `maxObjects` are ignored, and the track made
    // here carries the first configured label, if there is one.
    TrackObject track;
    track.ttl = config->max_ttl;
    track.object = std::make_shared<Object>();
    if (auto trackerConfig = std::dynamic_pointer_cast<NeuralBasedTrackerConfig>(config->trackerConfig))
        if (!trackerConfig->labels.empty())
            track.object->label = trackerConfig->labels.front();
    track.filteringProvider = std::make_shared<IFilteringProvider>();
    track.filteringProvider->Setup(config->filtering);
    trackObjects.push_back(std::move(track));
    // Every track restarts from the whole frame, as the box is in fractions of it, and without
    // history.
    for (TrackObject& each : trackObjects) {
        each.boxHistory.clear();
        each.object->boundingBox = {0, 0, 1, 1};
    }
    CleanTrackObjects();
}

cv::Mat SkeletonNeuralTrackLogic::PreprocessTrack(const cv::Mat& frameRGBA, cv::Rect_<float> box, cv::Point3_<float>,
                                                  const std::shared_ptr<Object>&) {
    if (!frameRGBA.data)
        throw std::runtime_error("[SkeletonNeuralTrackLogic/PreprocessTrack] frameRGBA.data is nullptr");
    if (!boxTracker || trackObjects.empty())
        throw std::runtime_error("[SkeletonNeuralTrackLogic/PreprocessTrack] no box tracker or no track");
    boxTracker->SetInputFrameSize({frameRGBA.cols, frameRGBA.rows});
    boxTracker->Crop(frameRGBA, trackObjects.front(), crop, box);
    // The returned Mat shares its pixels with the member, so a later call may overwrite them;
    // clone it to keep a crop longer.
    return crop;
}

void SkeletonNeuralTrackLogic::PostprocessTrack(const std::shared_ptr<Object>& object) {
    if (!object)
        throw std::runtime_error("[TrackLogicBase/PostprocessTrack] Object is nullptr");
    auto trackerConfig = std::dynamic_pointer_cast<NeuralBasedTrackerConfig>(config->trackerConfig);
    std::vector<Object::Landmark> landmarks;
    // The order of landmark_labels fixes the index of each landmark. A name the object lacks is
    // inserted with default values, so the list stays as long as the labels and later indices
    // don't shift.
    for (const std::string& name : trackerConfig->landmark_labels)
        landmarks.push_back(object->landmarks[name]);
    if (!trackObjects.empty() && trackObjects.front().object && boxTracker) {
        boxTracker->Update(landmarks, trackObjects.front());
        cropRegion = trackObjects.front().object->boundingBox;
    }
}

}  // namespace OE::ObjectTracker2D
