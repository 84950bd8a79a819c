#pragma once
// The tracking results of one frame: one member per kind of result, with the
// frame's time, camera and processing configuration. Each tracker writes only
// the members of its requirement bit; nothing resets itself. Copies between
// objects go through clone and selectiveClone, which share image buffers and
// shared references and copy values, strings, lists and maps.

#include "Src/Common/CameraInfo.h"
#include "Src/Common/Geometry/Size.h"
#include "Src/Common/ImageProcessingConfig.h"
#include "Src/Common/Timestamp.h"
#include "Src/FaceModel/FaceTrackingData.h"
#include "Src/Tracking/SLAMTrackingData.h"
#include "Src/Tracking/TrackerRecords.h"
#include "Src/Tracking/Parameters/TrackingParameters.h"
#include "Src/Tracking/TrackingRecords.h"
#include "Src/Tracking/TrackingRequirements.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace BV {

struct MattingData;
struct ReconstructionData;
namespace Tracking::Depth {
struct TrackerData;
}
namespace Tracking::OpticalFlowTracker {
struct TrackerData;
}
namespace Tracking::Segmentation {
struct TrackerData;
}

class TrackingData : public Diorel::Serialization::ISerializable {
public:
    TrackingData();
    TrackingData(const TrackingData&) = delete;
    TrackingData& operator=(const TrackingData&) = delete;
    ~TrackingData() override;

    void read(IDeserializationContext* context) override;
    // ORs into `foundRequirements` the bits the stored frame can satisfy.
    virtual void read(IDeserializationContext* context, std::uint32_t& foundRequirements);
    void write(ISerializationContext* context) override;
    // The frame time of a stored tracking data group; 0.0 without one.
    static double readTimecodeSeconds(IDeserializationContext* context);

    // Copies from `source` the members of the bits in `mask`, and optionally
    // the camera with the configuration and the timestamp.
    void selectiveClone(const TrackingData* source, std::uint32_t mask, bool copyCameraAndConfig, bool copyTimestamp);
    void clone(const TrackingData* source) { selectiveClone(source, 0xFFFFFFFFu, true, true); }

    template <class T>
    const T& getTrackingDataOfType() const;

    Timestamp timestamp;
    Tracking::ImageTrackingData imageTrackingData;
    std::vector<std::uint32_t> histogram;
    std::vector<std::uint32_t> cdf;
    std::uint32_t cdfMin = 0;
    std::uint32_t average = 0;
    std::uint32_t rootMeanSquare = 0;
    float brightness = 0.0f;
    FaceTrackingData faceTrackingData;
    std::unique_ptr<Tracking::Depth::TrackerData> depthTrackerData;
    // mattingTrackerData (its matte: mattingMap) to the matting tracker's code.
    std::unique_ptr<MattingData> mattingData;
    std::unique_ptr<std::vector<OE::Skeleton::Skeleton>> skeletons;
    std::unique_ptr<Tracking::Skeleton3D::TrackerData> skeleton3DTrackerData;
    DeviceMotionTrackingData deviceMotionTrackingData;
    NaturalFeatureTrackingData naturalFeatureTrackingData;
    SLAMTrackingData slamTrackingData;
    AudioAnalysisData audioAnalysisData;
    QuorcodeTrackingData quorcodeTrackingData;
    LocationTrackingData locationTrackingData;
    CompassTrackingData compassTrackingData;
    std::unique_ptr<Tracking::ObjectDetectorTracker::TrackerData> objectDetectorTrackerData;
    std::unique_ptr<Tracking::ObjectTracking::TrackerData> objectTracker2DData;
    std::unique_ptr<Tracking::OpticalFlowTracker::TrackerData> opticalFlowTrackerData;
    UserTrackingData userTrackingData;
    GeoTrackingData geoTrackingData;
    // segmentationData and sceneRecognitionData to the machine-learning trackers' code.
    std::unique_ptr<Tracking::Segmentation::TrackerData> segmentationTrackerData;
    std::unique_ptr<Tracking::SceneRecognition::TrackerData> sceneRecognitionTrackerData;
    std::unique_ptr<ReconstructionData> reconstructionData;
    Avatoon3DData avatoon3DData;
    LightEstimationData lightEstimationData;
    CameraInfo cameraInfo;  // camera type -1 until the frame path fills it
    ImageProcessingConfigPtr imageProcessingConfig;
};

template <>
inline const UserTrackingData& TrackingData::getTrackingDataOfType<UserTrackingData>() const {
    return userTrackingData;
}

namespace TrackingDataUtils {
// One list of landmark points per face entry, in order.
std::vector<std::vector<glm::vec2>> extractFaceLandmarksFromTrackingData(const TrackingData* data);
}  // namespace TrackingDataUtils

}  // namespace BV
