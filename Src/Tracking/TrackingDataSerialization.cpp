// The tracking data group of the scene format, as metadata recording stores
// one per recorded frame, and the requirement bits a stored frame satisfies.

#include "Src/Common/ExceptionBase.h"
#include "Src/Diorel/Core/Serialization/TrackingRecordContexts.h"
#include "Src/Tracking/internal/RecordSerialization.h"
#include "Src/Tracking/TrackerImageRecords.h"
#include "Src/Tracking/TrackingData.h"

namespace BV {

using namespace Tracking::Serialization;
namespace R = TrackingRequirement;

// Uses the names and nesting that read expects. Depth and skeleton data are left out when their
// pointers are null; segmentation and scene-recognition data are dereferenced directly, so those
// pointers must be set.
void TrackingData::write(ISerializationContext* context) {
    context->begin("TrackingData");
    timestamp.writeTo(*context);
    // The face records sit below the scene's contexts and take them through its adapter.
    Diorel::Serialization::TrackingRecordWriter(*context).writeRecord("FaceTrackingData", &faceTrackingData);
    deviceMotionTrackingData.write(context);
    naturalFeatureTrackingData.write(context);
    slamTrackingData.write(context);
    audioAnalysisData.write(context);
    locationTrackingData.write(context);
    compassTrackingData.write(context);
    if (depthTrackerData)
        context->writeSerializable("depthTrackerData", depthTrackerData.get());
    if (skeleton3DTrackerData)
        context->writeSerializable("skeleton3DTrackerData", skeleton3DTrackerData.get());
    context->writeSerializable("objectDetectorTrackerData", objectDetectorTrackerData.get());
    context->writeSerializable("objectTracker2DData", objectTracker2DData.get());
    context->writeSerializable("opticalFlowTrackerData", opticalFlowTrackerData.get());
    segmentationTrackerData->write(context);
    sceneRecognitionTrackerData->write(context);
    geoTrackingData.write(context);
    cameraInfo.writeTo(*context);
    // The local pointer keeps the configuration alive while it is written. Without a configuration
    // nothing is stored at this point, and read falls back to the camera info.
    if (ImageProcessingConfigPtr config = imageProcessingConfig)
        config->writeTo(*context);
    userTrackingData.write(context);
    context->end();
}

// For callers that do not need the requirement bits; they are collected in scratch and dropped.
void TrackingData::read(IDeserializationContext* context) {
    std::uint32_t scratch = 0;
    read(context, scratch);
}

// Bits are added to found and never cleared, so the caller must initialise it. What sets a bit
// differs by group: an availability flag, non-empty content, or the mere presence of the group.
void TrackingData::read(IDeserializationContext* context, std::uint32_t& found) {
    context->begin("TrackingData");
    timestamp.readFrom(*context);

    Diorel::Serialization::TrackingRecordReader(*context).readRecordOrSkip("FaceTrackingData", &faceTrackingData);
    if (faceTrackingData.holdsFace())
        found |= R::FACE | R::FACE_AUXILIARY;

    deviceMotionTrackingData.read(context);
    if (deviceMotionTrackingData.isDataAvailable)
        found |= R::DEVICE_MOTION;

    naturalFeatureTrackingData.read(context);
    if (naturalFeatureTrackingData.isDataAvailable)
        found |= R::NATURAL_FEATURE;

    slamTrackingData.read(context);
    if (slamTrackingData.isDataAvailable)
        found |= R::SLAM;

    // Stored frames report the keyword bit whether or not the level group is there;
    // the level bit itself is never reported.
    if (context->hasValue("AudioAnalysisData"))
        audioAnalysisData.read(context);
    found |= R::AUDIO_KEYWORD;

    locationTrackingData.read(context);
    if (locationTrackingData.isDataAvailable)
        found |= R::LOCATION;

    compassTrackingData.read(context);
    if (compassTrackingData.isCompassAvailable)
        found |= R::COMPASS;

    // A new object is made when the frame stored one, matching the omission in write. The bit also
    // needs hasDepth(), whereas the skeleton group below counts by presence alone.
    if (context->hasValue("depthTrackerData")) {
        depthTrackerData = std::make_unique<Tracking::Depth::TrackerData>();
        context->readSerializable("depthTrackerData", depthTrackerData.get());
        if (depthTrackerData->hasDepth())
            found |= R::DEPTH;
    }

    if (context->hasValue("skeleton3DTrackerData")) {
        skeleton3DTrackerData = std::make_unique<Tracking::Skeleton3D::TrackerData>();
        context->readSerializable("skeleton3DTrackerData", skeleton3DTrackerData.get());
        found |= R::SKELETON_3D;
    }

    // write stores this group whether or not its data is available, so the bit follows the flag
    // inside the object and not the presence of the group. The 2D object tracker below works the
    // same way.
    context->readSerializableOrSkip("objectDetectorTrackerData", objectDetectorTrackerData.get());
    if (objectDetectorTrackerData->isDataAvailable)
        found |= R::OBJECT_DETECTOR;

    context->readSerializableOrSkip("objectTracker2DData", objectTracker2DData.get());
    if (objectTracker2DData->isDataAvailable)
        found |= R::OBJECT_TRACKING;

    // Fills the object the frame already has, where depth and skeleton data get a new one. No
    // availability flag is consulted: presence sets the bit.
    if (context->hasValue("opticalFlowTrackerData")) {
        context->readSerializable("opticalFlowTrackerData", opticalFlowTrackerData.get());
        found |= R::OPTICAL_FLOW;
    }

    segmentationTrackerData->read(context);
    if (!segmentationTrackerData->segmentedMasks.empty())
        found |= R::SEGMENTATION;

    sceneRecognitionTrackerData->read(context);
    if (!sceneRecognitionTrackerData->predictions.empty())
        found |= R::SCENE_RECOGNITION;

    // GEO_DATA needs both flags, so geo data stored without weather data does not set the bit.
    geoTrackingData.read(context);
    if (geoTrackingData.isGeoDataAvailable && geoTrackingData.weatherTrackingData.isWeatherDataAvailable)
        found |= R::GEO_DATA;

    cameraInfo.readFrom(*context);
    if (!imageProcessingConfig)
        imageProcessingConfig = std::make_shared<ImageProcessingConfig>();
    // Changed in place, not replaced: every holder of this configuration sees the
    // camera read here. Configurations are made as mutable objects; the member is
    // const only for the frame's other readers.
    auto& config = const_cast<ImageProcessingConfig&>(*imageProcessingConfig);
    // Both branches leave cameraInfo and the configuration in agreement. A stored configuration
    // replaces the camera info read above with its selected camera; without one, a copy of that
    // camera info goes into the configuration's tracking slot. This is why the camera info has to
    // be read first.
    if (context->hasValue("ImageProcessingConfig")) {
        config.readFrom(*context);
        cameraInfo = ImageProcessingConfig::getSelectedCamera(config);
    } else {
        config.setCameraAt(ImageProcessingConfig::trackingCameraSlot(config), std::make_shared<CameraInfo>(cameraInfo));
    }

    userTrackingData.read(context);
    if (!userTrackingData.userDataMap.empty())
        found |= R::USER_DATA;
    context->end();
}

// Reads just the timestamp, which write puts first in the group, and skips the other values. It
// goes into a local, so no member of a frame changes.
double TrackingData::readTimecodeSeconds(IDeserializationContext* context) {
    context->begin("TrackingData");
    Timestamp stored;
    stored.readFrom(*context);
    context->end();
    return stored.seconds;
}

}  // namespace BV
