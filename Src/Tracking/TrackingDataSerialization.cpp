// The tracking data group of the scene format, as metadata recording stores
// one per recorded frame, and the requirement bits a stored frame satisfies.

#include "Src/Common/Exceptions.h"
#include "Src/Tracking/RecordSerialization.h"
#include "Src/Tracking/TrackerImageRecords.h"
#include "Src/Tracking/TrackingData.h"

namespace BV {

using namespace Tracking::Serialization;
namespace R = TrackingRequirement;

namespace {

std::size_t trackingCameraSlot(const ImageProcessingConfig& config) { return config.cameraSelector != 0 ? 1 : 0; }

void writeSize(ISerializationContext* context, const Key& key, const Size<int>& size) {
    context->begin(key);
    context->writeInt32("width", size.width);
    context->writeInt32("height", size.height);
    context->end();
}

Size<int> readSize(IDeserializationContext* context, const Key& key, Size<int> size) {
    if (!context->hasValue(key))
        return size;
    context->begin(key);
    size.width = context->readInt32("width", size.width);
    size.height = context->readInt32("height", size.height);
    context->end();
    return size;
}

void writeConfig(ISerializationContext* context, const ImageProcessingConfig& config) {
    context->begin("ImageProcessingConfig");
    writeList(context, "ImageCameras", config.imageCameras, [&](const std::shared_ptr<CameraInfo>& camera) {
        context->writeBool("present", camera != nullptr);
        if (camera)
            camera->writeTo(*context);
    });
    writeSize(context, "InputSize", config.inputSize);
    writeSize(context, "OutputSize", config.outputSize);
    context->writeInt32("LunettixVer", config.deviceModelVersion);
    context->writeInt32("StereoMode", config.stereoRenderMode);
    context->writeUInt64("CameraSelector", static_cast<std::uint64_t>(config.cameraSelector));
    context->end();
}

void readConfig(IDeserializationContext* context, ImageProcessingConfig& config) {
    if (!context->hasValue("ImageProcessingConfig"))
        return;
    context->begin("ImageProcessingConfig");
    if (context->hasValue("ImageCameras")) {
        std::vector<std::shared_ptr<CameraInfo>> cameras;
        readList(context, "ImageCameras", [&](std::int32_t, std::int32_t) {
            std::shared_ptr<CameraInfo> camera;
            if (context->readBool("present", false)) {
                camera = std::make_shared<CameraInfo>();
                camera->readFrom(*context);
            }
            cameras.push_back(std::move(camera));
        });
        config.imageCameras = std::move(cameras);
    }
    config.inputSize = readSize(context, "InputSize", config.inputSize);
    config.outputSize = readSize(context, "OutputSize", config.outputSize);
    config.deviceModelVersion = context->readInt32("LunettixVer", config.deviceModelVersion);
    config.stereoRenderMode = context->readInt32("StereoMode", config.stereoRenderMode);
    config.cameraSelector = static_cast<std::int64_t>(
        context->readUInt64("CameraSelector", static_cast<std::uint64_t>(config.cameraSelector)));
    context->end();
}

}  // namespace

void TrackingData::write(ISerializationContext* context) {
    context->begin("TrackingData");
    timestamp.writeTo(*context);
    context->writeSerializable("FaceTrackingData", &faceTrackingData);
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
    if (ImageProcessingConfigPtr config = imageProcessingConfig)
        writeConfig(context, *config);
    userTrackingData.write(context);
    context->end();
}

void TrackingData::read(IDeserializationContext* context) {
    std::uint32_t scratch = 0;
    read(context, scratch);
}

void TrackingData::read(IDeserializationContext* context, std::uint32_t& found) {
    context->begin("TrackingData");
    timestamp.readFrom(*context);

    context->readSerializableOrSkip("FaceTrackingData", &faceTrackingData);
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

    // Only the level is stored: a stored group satisfies the level bit, never the keywords.
    if (context->hasValue("AudioAnalysisData")) {
        audioAnalysisData.read(context);
        found |= R::AUDIO_ANALYSIS;
    }

    locationTrackingData.read(context);
    if (locationTrackingData.isDataAvailable)
        found |= R::LOCATION;

    compassTrackingData.read(context);
    if (compassTrackingData.isCompassAvailable)
        found |= R::COMPASS;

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

    context->readSerializableOrSkip("objectDetectorTrackerData", objectDetectorTrackerData.get());
    if (objectDetectorTrackerData->isDataAvailable)
        found |= R::OBJECT_DETECTOR;

    context->readSerializableOrSkip("objectTracker2DData", objectTracker2DData.get());
    if (objectTracker2DData->isDataAvailable)
        found |= R::OBJECT_TRACKING;

    if (context->hasValue("opticalFlowTrackerData")) {
        context->readSerializable("opticalFlowTrackerData", opticalFlowTrackerData.get());
        found |= R::OPTICAL_FLOW;
    }

    segmentationTrackerData->read(context);
    if (!segmentationTrackerData->segmentedImages.empty())
        found |= R::SEGMENTATION;

    sceneRecognitionTrackerData->read(context);
    if (!sceneRecognitionTrackerData->predictions.empty())
        found |= R::SCENE_RECOGNITION;

    geoTrackingData.read(context);
    if (geoTrackingData.isGeoDataAvailable && geoTrackingData.weatherTrackingData.isWeatherDataAvailable)
        found |= R::GEO_DATA;

    cameraInfo.readFrom(*context);
    // The configuration is replaced by an updated copy: the one held may be
    // shared, read-only, with the frame pipeline.
    auto config = imageProcessingConfig ? std::make_shared<ImageProcessingConfig>(*imageProcessingConfig)
                                        : std::make_shared<ImageProcessingConfig>();
    const std::size_t slot = trackingCameraSlot(*config);
    if (context->hasValue("ImageProcessingConfig")) {
        readConfig(context, *config);
        cameraInfo = ImageProcessingConfig::getCameraAt(*config, trackingCameraSlot(*config));
    } else {
        if (slot >= config->imageCameras.size())
            fail("Index >= totalNumCameras.Please specify number of cameras by calling setNumCameras first");
        config->imageCameras[slot] = std::make_shared<CameraInfo>(cameraInfo);
    }
    imageProcessingConfig = std::move(config);

    userTrackingData.read(context);
    if (!userTrackingData.userDataMap.empty())
        found |= R::USER_DATA;
    context->end();
}

double TrackingData::readTimecodeSeconds(IDeserializationContext* context) {
    context->begin("TrackingData");
    Timestamp stored;
    stored.readFrom(*context);
    context->end();
    return stored.seconds;
}

}  // namespace BV
