/*
 * Adapts the neural track logic to hands by building the hand detector and by mirroring right
 * hands around the tracker. PreprocessTrack records in isMirrored whether it flipped the crop, and
 * PostprocessTrack reads that flag to map the result back. The flag holds one object's state, so
 * the two calls must be paired for each object before the next one is preprocessed.
 */
#include "src/OE/ObjectTracker2D/TrackLogic/HandsTrackLogic.h"

#include <opencv2/core.hpp>
#include <stdexcept>

#include "src/OE/Debug/LogDebugProfile.h"
#include "src/OE/ObjectTracker2D/Core/SourceLog.h"
#include "src/OE/ObjectTracker2D/Detector/DetectorFactory.h"
#include "src/OE/ObjectTracker2D/Detector/NeuralHandDetector.h"
#include "src/OE/ObjectTracker2D/ObjectFiltering/ObjectFilteringProvider.h"

namespace OE::ObjectTracker2D {

bool HandsTrackLogic::SetupDetector(const std::shared_ptr<FileFactory>& files,
                                    const std::shared_ptr<SystemConfig>& systemConfig, TargetDeviceClass deviceClass) {
    objectFilteringProvider = std::make_shared<ObjectFilteringProvider>();
    objectFilteringProvider->Setup(config->detections_filtering);
    auto detectorConfig = std::make_shared<HandDetectorConfig>();
    // Shared with the configuration before loading, so other users of config see the same object
    // that the detector receives.
    config->detectorConfig = detectorConfig;
    if (!detectorConfig->Load(config->jsonReader, deviceClass))
        return false;
    detectorConfig->modelFile = detectorConfig->modelName;
    detector = DetectorFactory::Instance().createDetector(config->detector_type);
    if (!detector) {
        OT2D_LOG(LogLevel::ERROR, "Detector isn't setup, unsupported detector type");
        return false;
    }
    auto params = std::make_shared<NeuralDetectorSetupParameters>();
    params->runAsync = config->runAsync;
    params->config = detectorConfig;
    params->frameWidth = systemConfig->frameWidth;
    params->frameHeight = systemConfig->frameHeight;
    params->checkFrameSize = true;
    params->modelConverter = modelConverter;
    return detector->Setup(files, params);
}

cv::Mat HandsTrackLogic::PreprocessTrack(const cv::Mat& frameRGBA, cv::Rect_<float> box, cv::Point3_<float> direction,
                                         const std::shared_ptr<Object>& object) {
    cv::Mat crop = NeuralTrackLogicBase::PreprocessTrack(frameRGBA, box, direction, object);
    if (!config->use_object_type_specific_preprocess)
        return crop;
    // Reset before the check that can throw, so a flag from the previous hand does not survive a
    // failed call.
    isMirrored = false;
    if (!object || !object->handInfo)
        throw std::runtime_error("[HandsTrackLogic] hand specific data is not available");
    isMirrored = !object->handInfo->isLeft;
    if (isMirrored) {
        // A cv::Mat is a shared handle; flipping into a new one leaves pixels that the crop may
        // share with another Mat unchanged.
        cv::Mat mirrored;
        cv::flip(crop, mirrored, 1);
        crop = mirrored;
    }
    return crop;
}

void HandsTrackLogic::PostprocessTrack(const std::shared_ptr<Object>& object) {
    // Positions are fractions of the width, so a landmark at x 0.2 returns to 0.8. A box is stored
    // by its left edge, which was the right edge in the mirror: x 0.1 with width 0.3 becomes 0.6.
    // Directions have no origin and just change sign.
    if (config->use_object_type_specific_preprocess && isMirrored && object) {
        for (auto& [name, l] : object->landmarks)
            l.x = 1 - l.x;
        object->boundingBox.x = 1 - object->boundingBox.x - object->boundingBox.width;
        for (auto& [name, v] : object->directions)
            v.x = -v.x;
    }
    // Runs after the mirroring is undone, so the shared step works on coordinates of the unflipped
    // crop.
    NeuralTrackLogicBase::PostprocessTrack(object);
}

}  // namespace OE::ObjectTracker2D
