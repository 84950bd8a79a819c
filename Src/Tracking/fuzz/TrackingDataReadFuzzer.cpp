// Feeds stored tracking data to TrackingData::read: either the bytes as they
// come, or a valid stored frame (written here with every kind of record) with
// the input's bytes written over it at the offsets the input names. Any
// exception is a clean refusal; crashes, hangs and runaway allocations are faults.

#include "Src/Common/Base/ProgramStartUp.h"

#include <cstddef>
#include <cstdint>
#include <exception>
#include <vector>

#include "Src/Common/Log.h"
#include "Src/Diorel/Core/Serialization/BinaryDeserializer.h"
#include "Src/Diorel/Core/Serialization/BinarySerializer.h"
#include "Src/PlatformSpecific/ObjectiveC/BVImageObjC.h"
#include "Src/Tracking/TrackerImageRecords.h"
#include "Src/Tracking/TrackingData.h"
#include "testing/facemodel/FaceCoreResources.h"

namespace {

using namespace BV;

// Builds the frame that inputs are written over. Lists get at least one element where they are
// filled, so that reading goes through their element code and not just their counts.
std::vector<char> storedFrame() {
    TrackingData data;
    data.timestamp = {2.5, true};
    data.faceTrackingData.faceLandmarks.emplace_back().points = {{0.1f, 0.2f}, {0.3f, 0.4f}};
    data.faceTrackingData.faces.resize(1);
    data.faceTrackingData.faces[0].leftEye = RawShape3D();
    data.faceTrackingData.faces[0].mesh = Shape3D();
    data.faceTrackingData.faces[0].mesh.setModel(object_cast<MeshModel>(MeshModelBuilder(3, 1, 2, 0).build()));
    data.faceTrackingData.expressions.triggers = {"mouthWasJustOpened"};
    data.naturalFeatureTrackingData.instances.resize(2);
    data.slamTrackingData.isDataAvailable = true;
    data.slamTrackingData.slamSeries = std::make_shared<std::vector<SixDofTransformElement>>(2);
    auto plane = std::make_shared<WorldTrackingPlane>();
    plane->vertices = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    plane->indices = {0, 1, 2};
    data.slamTrackingData.nativeWorldTrackingData.planes = {plane};
    data.slamTrackingData.nativeWorldTrackingData.planesDeleted = {plane};
    auto mesh = std::make_shared<WorldTrackingMesh>();
    mesh->faceClasses.resize(1);
    data.slamTrackingData.nativeWorldTrackingData.meshes = {mesh};
    data.slamTrackingData.nativeWorldTrackingData.pointCloud = std::make_shared<WorldTrackingPointCloud>();
    data.geoTrackingData.weatherTrackingData.hourlyForecast.resize(2);
    data.sceneRecognitionTrackerData->predictions.push_back({"beach", 0.5f});
    data.objectDetectorTrackerData->objects.push_back(
        std::make_shared<Tracking::ObjectDetectorTracker::TrackerData::HandObject>());
    Tracking::ObjectTracking::ObjectTrackingParameters::TrackerParams model;
    model.modelKey = "a";
    // 258 does not fit in one byte, so the stored ids are not all single-byte values.
    model.objectIdsToStopTracking = {1, 258};
    data.objectTracker2DData->getObjects(model).push_back(
        std::make_shared<Tracking::ObjectTracking::TrackerData::Object>());
    // Made here before use, while the scene, object and segmentation records are dereferenced
    // directly and so have to exist in a new TrackingData.
    data.depthTrackerData = std::make_unique<Tracking::Depth::TrackerData>();
    // Four 16-bit pixels, which is 8 bytes of matrix data.
    data.depthTrackerData->leftDepth.depthImage = cv::Mat(2, 2, CV_16UC1, cv::Scalar(3));
    data.segmentationTrackerData->segmentedMasks["people"]["person"].image =
        std::make_shared<ImageObjC>(2, 2, ColorSpace::Grayscale, true);
    data.userTrackingData.userDataMap["k"] = Any("v");
    data.userTrackingData.friendUserDataMap["f"]["k"] = Any("w");
    data.imageProcessingConfig = std::make_shared<ImageProcessingConfig>(CameraInfo{});
    Diorel::Serialization::BinarySerializer writer;
    data.write(&writer);
    std::vector<char> bytes;
    writer.close(bytes);
    return bytes;
}

// Each read has its own try block and its own reader starting at the first byte, so a refusal by
// the full read does not keep the timecode read from running. Only std::exception is caught; any
// other thrown type escapes and ends the run.
void readBack(const std::vector<char>& bytes) {
    try {
        Diorel::Serialization::BinaryDeserializer reader(bytes);
        TrackingData data;
        std::uint32_t found = 0;
        data.read(&reader, found);
    } catch (const std::exception&) {
    }
    try {
        Diorel::Serialization::BinaryDeserializer reader(bytes);
        (void)TrackingData::readTimecodeSeconds(&reader);
    } catch (const std::exception&) {
    }
}

}  // namespace

// libFuzzer calls this once before the first input, so the start-up work and the face resources
// are in place when the stored frame is built and read.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    BV::StartUp::initialiseProgram();
    brevantLogLevel.store(0);  // refusals are expected; keep the run quiet
    // Face tracking data reads make a default Candide model: without one every
    // stored frame would stop there.
    BV::Testing::registerFaceCoreResources();
    return 0;
}

// The first byte picks the mode: even hands the remaining bytes to the reader as they are, odd
// writes them over a copy of the stored frame. An empty input has no such byte and returns early.
// The stored frame is built once and copied per input, so changes do not carry over and an input
// gives the same bytes each time.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::vector<char> seed = storedFrame();
    if (size == 0)
        return 0;
    if (data[0] % 2 == 0) {
        readBack(std::vector<char>(data + 1, data + size));
        return 0;
    }
    // Pairs of (offset / 4, byte) written over the stored frame.
    std::vector<char> bytes = seed;
    // Three input bytes make one overwrite: a big-endian offset of two bytes, wrapped to the
    // frame's size, and the new value. The input 01 01 02 7F writes 7F at offset 258 in a frame
    // longer than that. One or two leftover bytes are ignored, and the frame's length never
    // changes.
    for (std::size_t i = 1; i + 2 < size; i += 3) {
        const std::size_t offset = (static_cast<std::size_t>(data[i]) << 8 | data[i + 1]) % bytes.size();
        bytes[offset] = static_cast<char>(data[i + 2]);
    }
    readBack(bytes);
    return 0;
}
