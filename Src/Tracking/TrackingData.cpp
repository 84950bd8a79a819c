/*
 * Sets up the result records of a frame and copies chosen parts of one frame into another.
 * selectiveClone walks the requirement bits: a set bit replaces the members belonging to it, a
 * clear bit leaves them as they were. Records held by unique_ptr go through cloneOwned, so two
 * frames never own the same record, though shared pointers inside a record still lead to the same
 * objects.
 */
#include "Src/Tracking/TrackingData.h"

#include "Src/Tracking/TrackerImageRecords.h"

namespace BV {

// depthTrackerData and mattingData are not created here and start null, so code reading them must
// check first; the other owned records start as default ones.
TrackingData::TrackingData() {
    segmentationTrackerData = std::make_unique<Tracking::Segmentation::TrackerData>();
    reconstructionData = std::make_unique<ReconstructionData>();
    sceneRecognitionTrackerData = std::make_unique<Tracking::SceneRecognition::TrackerData>();
    objectDetectorTrackerData = std::make_unique<Tracking::ObjectDetectorTracker::TrackerData>();
    objectTracker2DData = std::make_unique<Tracking::ObjectTracking::TrackerData>();
    opticalFlowTrackerData = std::make_unique<Tracking::OpticalFlowTracker::TrackerData>();
    skeletons = std::make_unique<std::vector<OE::Skeleton::Skeleton>>();
    skeleton3DTrackerData = std::make_unique<Tracking::Skeleton3D::TrackerData>();
}

// Defined here because unique_ptr needs complete types to delete, and the header only
// forward-declares records such as MattingData.
TrackingData::~TrackingData() = default;

namespace {

// An owned record copied from the source's, or dropped when the source has none.
template <class T>
void cloneOwned(std::unique_ptr<T>& destination, const std::unique_ptr<T>& source) {
    // Two separate owners hold equal pointers only when both are null, so nothing is left to do.
    if (destination.get() == source.get())
        return;
    // The copy is complete before the old record is released, so a throwing copy leaves the
    // destination unchanged. Raw pointers into the old record dangle afterwards.
    destination = source ? std::make_unique<T>(*source) : nullptr;
}

bool intersects(std::uint32_t mask, std::uint32_t bits) { return (mask & bits) != 0; }

}  // namespace

// `source` must not be null when anything is to be copied.
void TrackingData::selectiveClone(const TrackingData* source, std::uint32_t mask, bool copyCameraAndConfig,
                                  bool copyTimestamp) {
    namespace R = TrackingRequirement;
    if (source == this)
        return;
    if (copyTimestamp)
        timestamp = source->timestamp;
    // A configuration already present is kept and only updated through getTrackingCamerasFrom;
    // without one, the source's is copied whole. Either way a new object is built and swapped in,
    // so others holding the old pointer see no change. A source without a configuration leaves
    // this one alone.
    if (copyCameraAndConfig) {
        cameraInfo = source->cameraInfo;
        if (source->imageProcessingConfig) {
            std::shared_ptr<ImageProcessingConfig> config;
            if (imageProcessingConfig) {
                config = std::make_shared<ImageProcessingConfig>(*imageProcessingConfig);
                config->getTrackingCamerasFrom(*source->imageProcessingConfig);
            } else {
                config = std::make_shared<ImageProcessingConfig>(*source->imageProcessingConfig);
            }
            imageProcessingConfig = std::move(config);
        }
    }
    // Either bit alone brings the whole face record.
    if (intersects(mask, R::FACE | R::FACE_AUXILIARY))
        faceTrackingData = source->faceTrackingData;
    if (intersects(mask, R::IMAGE))
        imageTrackingData = source->imageTrackingData;
    if (intersects(mask, R::LIGHT))
        lightEstimationData = source->lightEstimationData;
    if (intersects(mask, R::DEPTH))
        cloneOwned(depthTrackerData, source->depthTrackerData);
    // One bit covers all six values, which keeps the sums and averages matched to their histogram.
    if (intersects(mask, R::HISTOGRAM)) {
        histogram = source->histogram;
        cdf = source->cdf;
        cdfMin = source->cdfMin;
        average = source->average;
        rootMeanSquare = source->rootMeanSquare;
        brightness = source->brightness;
    }
    if (intersects(mask, R::DEVICE_MOTION))
        deviceMotionTrackingData = source->deviceMotionTrackingData;
    if (intersects(mask, R::NATURAL_FEATURE))
        naturalFeatureTrackingData = source->naturalFeatureTrackingData;
    // audioAnalysisData is shared by two bits: this one moves only the level, AUDIO_KEYWORD only
    // the keywords. Assigning the whole struct would overwrite the other bit's result.
    if (intersects(mask, R::AUDIO_ANALYSIS))
        audioAnalysisData.dbLevel = source->audioAnalysisData.dbLevel;
    if (intersects(mask, R::SLAM))
        slamTrackingData.copyFrom(source->slamTrackingData);
    // This assignment duplicates the scan record behind `internal`, so a later scan written to one
    // frame does not show in the other.
    if (intersects(mask, R::QUORCODE))
        quorcodeTrackingData = source->quorcodeTrackingData;
    if (intersects(mask, R::LOCATION))
        locationTrackingData = source->locationTrackingData;
    if (intersects(mask, R::COMPASS))
        compassTrackingData = source->compassTrackingData;
    if (intersects(mask, R::USER_DATA))
        userTrackingData = source->userTrackingData;
    if (intersects(mask, R::AVATOON_3D))
        avatoon3DData = source->avatoon3DData;
    if (intersects(mask, R::SEGMENTATION))
        cloneOwned(segmentationTrackerData, source->segmentationTrackerData);
    if (intersects(mask, R::SCENE_RECOGNITION))
        cloneOwned(sceneRecognitionTrackerData, source->sceneRecognitionTrackerData);
    // The list is copied but its elements are shared pointers, so changing a detected object
    // through one frame changes it in the other; the same holds for OBJECT_TRACKING below.
    if (intersects(mask, R::OBJECT_DETECTOR))
        cloneOwned(objectDetectorTrackerData, source->objectDetectorTrackerData);
    if (intersects(mask, R::GEO_DATA))
        geoTrackingData = source->geoTrackingData;
    if (intersects(mask, R::OPTICAL_FLOW))
        cloneOwned(opticalFlowTrackerData, source->opticalFlowTrackerData);
    if (intersects(mask, R::AUDIO_KEYWORD))
        audioAnalysisData.keywords = source->audioAnalysisData.keywords;
    if (intersects(mask, R::RECONSTRUCTION))
        cloneOwned(reconstructionData, source->reconstructionData);
    if (intersects(mask, R::OBJECT_TRACKING))
        cloneOwned(objectTracker2DData, source->objectTracker2DData);
    if (intersects(mask, R::SKELETON))
        cloneOwned(skeletons, source->skeletons);
    if (intersects(mask, R::SKELETON_3D))
        cloneOwned(skeleton3DTrackerData, source->skeleton3DTrackerData);
    if (intersects(mask, R::MATTING))
        cloneOwned(mattingData, source->mattingData);
}

// Null data gives an empty result. A face without points still gets its empty list, so indices
// match faceLandmarks.
std::vector<std::vector<glm::vec2>> TrackingDataUtils::extractFaceLandmarksFromTrackingData(const TrackingData* data) {
    std::vector<std::vector<glm::vec2>> faces;
    if (!data)
        return faces;
    faces.reserve(data->faceTrackingData.faceLandmarks.size());
    for (const Landmarks& face : data->faceTrackingData.faceLandmarks)
        faces.push_back(face.points);
    return faces;
}

}  // namespace BV
