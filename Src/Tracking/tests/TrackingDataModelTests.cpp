/*
 * Checks how tracking records behave in memory: their default values, their copying and cloning,
 * and the serializable base they share. The clone tests rest on two helpers. FilledSource gives
 * each copied kind of data a value that a fresh object lacks, and copiedBits turns such values
 * back into a requirement mask, so a clone can be compared with the request as one number. The two
 * have to change together when a new kind of data becomes cloneable. The remaining tests fix which
 * parts of a copy stay shared with the source and which become its own.
 */
#include "Src/Diorel/Core/Serialization/BinaryDeserializer.h"
#include "Src/Diorel/Core/Serialization/BinarySerializer.h"
#include "Src/Tracking/TrackerImageRecords.h"
#include "Src/Tracking/TrackingData.h"

#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <type_traits>

namespace BV {
namespace {

namespace Bit = TrackingRequirement;

TEST(TrackingDataModel, FreshObjectHoldsTheDocumentedDefaults) {
    TrackingData data;
    // These eight records are held by pointer but exist from construction on. copiedBits below
    // dereferences most of them without a check and depends on that.
    EXPECT_NE(data.skeletons, nullptr);
    EXPECT_TRUE(data.skeletons->empty());
    EXPECT_NE(data.skeleton3DTrackerData, nullptr);
    EXPECT_NE(data.objectDetectorTrackerData, nullptr);
    EXPECT_NE(data.objectTracker2DData, nullptr);
    EXPECT_NE(data.opticalFlowTrackerData, nullptr);
    EXPECT_NE(data.segmentationTrackerData, nullptr);
    EXPECT_NE(data.sceneRecognitionTrackerData, nullptr);
    EXPECT_NE(data.reconstructionData, nullptr);
    // Null is the normal starting state of these three, so their users have to test the pointer.
    // For depth and matting a non-null pointer is by itself what copiedBits counts as copied.
    EXPECT_EQ(data.depthTrackerData, nullptr);
    EXPECT_EQ(data.mattingData, nullptr);
    EXPECT_EQ(data.imageProcessingConfig, nullptr);

    // Not-yet-known doubles are the smallest normal double, never 0.
    for (double value :
         {data.locationTrackingData.latitude, data.locationTrackingData.longitude, data.locationTrackingData.altitude,
          data.locationTrackingData.horizontalAccuracyMeters, data.locationTrackingData.verticalAccuracyMeters,
          data.locationTrackingData.speedMetersPerSecond, data.locationTrackingData.courseDegrees,
          data.locationTrackingData.timestampSeconds, data.compassTrackingData.geoHeading})
        EXPECT_EQ(value, 2.2250738585072014e-308);
    EXPECT_EQ(data.compassTrackingData.accuracy, CompassTrackingData::NoContact);
    // The fixed 32-bit underlying type makes values without an enumerator, such as Accuracy(7),
    // well defined. A stored number can therefore be kept in the field unchanged.
    static_assert(std::is_same_v<decltype(CompassTrackingData::accuracy), CompassTrackingData::Accuracy> &&
                  std::is_same_v<std::underlying_type_t<CompassTrackingData::Accuracy>, std::int32_t>);
    EXPECT_EQ(data.audioAnalysisData.dbLevel, -60.0f);
    EXPECT_EQ(data.avatoon3DData.requestStatus, RequestStatus::NotAvailable);

    const LightEstimationData& light = data.lightEstimationData;
    // Nine coefficients are three bands of spherical harmonics, 1 + 3 + 5. The list has its full
    // length from the start, with zeros for no light.
    EXPECT_EQ(light.sphericalHarmonics, std::vector<glm::vec3>(9, glm::vec3(0.0f)));
    EXPECT_EQ(light.direction, glm::vec3(1, 0, 0));
    EXPECT_EQ(light.ambientIntensity, 1.0f);
    EXPECT_EQ(light.directionalColor, glm::vec3(1.0f));
    // Matrices start as identity, so applying one before any tracking result has arrived changes
    // nothing, where a zero matrix would collapse every point.
    EXPECT_EQ(data.deviceMotionTrackingData.rotationMatrix, glm::mat3(1.0f));
    EXPECT_EQ(NaturalFeatureTrackingDataInstance().modelViewMatrix, glm::mat4(1.0f));
    EXPECT_EQ(NaturalFeatureTrackingDataInstance().modelHeight, 1.0f);

    EXPECT_EQ(data.slamTrackingData.trackingMode, SLAMTracker::TrackingMode::NoTracking);
    EXPECT_EQ(data.slamTrackingData.nativeTrackState, SLAMTracker::NativeARTrackingState::NotRunning);
    EXPECT_EQ(data.slamTrackingData.model.getId(), -1);
    // A fatal check, because entry 16 is read next and would lie outside a shorter list. Entry 16
    // carries type 16, its own position, so the list can be indexed by type.
    ASSERT_EQ(data.faceTrackingData.expressions.expressions.size(), 17u);
    EXPECT_EQ(data.faceTrackingData.expressions.expressions[16].type, 16);
    EXPECT_TRUE(data.faceTrackingData.expressions.triggers.empty());
}

// The code record sits behind a pointer, so copying the pointer alone would leave both objects
// editing one record. The assignment has to copy what it points to.
TEST(TrackingDataModel, ScannableCodeCopiesNeverShareTheCodeRecord) {
    QuorcodeTrackingData source;
    source.internal->scanStatus = 3;
    source.internal->corners = {{1.0f, 2.0f}};
    source.internal->data = {7, 8};
    source.internal->codeType = Tracking::Quorcode::QUORCODE_AVATOON;
    source.instances.emplace_back().modelName = "code";
    QuorcodeTrackingData target;
    target = source;
    // The source is changed in three ways after the assignment: a plain number, a field inside a
    // list element, and a whole list. Sharing at any of these depths would show up in the target,
    // which must still hold 3, 1.0 and {7, 8}.
    source.internal->scanStatus = 9;
    source.internal->corners[0].x = 5.0f;
    source.internal->data.clear();
    EXPECT_EQ(target.internal->scanStatus, 3);
    EXPECT_EQ(target.internal->corners.at(0).x, 1.0f);
    EXPECT_EQ(target.internal->data, (std::vector<std::uint8_t>{7, 8}));
    EXPECT_EQ(target.internal->codeType, Tracking::Quorcode::QUORCODE_AVATOON);
    EXPECT_EQ(target.instances.at(0).modelName, "code");

    // Self-assignment must neither replace nor empty the record, hence the check of the address as
    // well as of the content. Writing *& keeps it a true self-assignment while avoiding the
    // compiler's warning about one.
    const QuorcodeTrackingDataInternal* before = target.internal.get();
    target = *&target;
    EXPECT_EQ(target.internal.get(), before);
    EXPECT_EQ(target.internal->scanStatus, 3);
}

// The result has one list per face, and a face without points still gets its empty list. Position
// i in the result is thus face i of the tracking data, and no faces at all give an empty result.
TEST(TrackingDataModel, FaceLandmarksAreExtractedPerFaceInOrder) {
    TrackingData data;
    EXPECT_TRUE(TrackingDataUtils::extractFaceLandmarksFromTrackingData(&data).empty());
    data.faceTrackingData.faceLandmarks.resize(2);
    data.faceTrackingData.faceLandmarks[0].points = {{1, 2}, {3, 4}};
    auto faces = TrackingDataUtils::extractFaceLandmarksFromTrackingData(&data);
    ASSERT_EQ(faces.size(), 2u);
    EXPECT_EQ(faces[0], (std::vector<glm::vec2>{{1, 2}, {3, 4}}));
    EXPECT_TRUE(faces[1].empty());
}

// ----- Selective cloning -----

// A source whose every bit-selected member differs from a fresh object.
struct FilledSource : TrackingData {
    // Each value here must differ from the default, or copiedBits cannot tell a copied member from
    // an untouched one. The timestamp and camera are filled too, although no mask bit copies them,
    // so that the tests can see them stay behind.
    FilledSource() {
        timestamp = {4.5, true};
        cameraInfo.setType(CameraType::Back);
        faceTrackingData.expressions.triggers = {"mouthWasJustOpened"};
        lightEstimationData.ambientAvailable = true;
        // A fresh object has no depth record, so its existence is the mark that copiedBits looks
        // for; the flag set on the next line is not consulted there. Matting works the same way.
        depthTrackerData = std::make_unique<Tracking::Depth::TrackerData>();
        depthTrackerData->isDataAvailable = true;
        histogram = {1, 2};
        brightness = 0.5f;
        deviceMotionTrackingData.isDataAvailable = true;
        naturalFeatureTrackingData.isDetectorReady = true;
        // The level and the keywords live in one record but answer to two different bits. Each
        // gets its own value so that a clone taking only one of them can be recognised.
        audioAnalysisData.dbLevel = -3.0f;
        audioAnalysisData.keywords = {"hello"};
        slamTrackingData.isDataAvailable = true;
        quorcodeTrackingData.internal->found = true;
        locationTrackingData.provider = "gps";
        compassTrackingData.isCompassAvailable = true;
        userTrackingData.userDataMap["name"] = Any("Ada");
        avatoon3DData.metadata = "avatar";
        segmentationTrackerData->systemAvailability["people"] = true;
        sceneRecognitionTrackerData->predictions.push_back({"beach", 0.9f});
        objectDetectorTrackerData->isDataAvailable = true;
        geoTrackingData.isGeoDataAvailable = true;
        opticalFlowTrackerData->flags = 1;
        reconstructionData->isReconstructionAvailable = true;
        objectTracker2DData->isDataAvailable = true;
        skeletons->emplace_back().setJoint(OE::Skeleton::Nose, {});
        skeleton3DTrackerData->skeletons.emplace_back();
        mattingData = std::make_unique<MattingData>();
    }
};

// Which members differ from a fresh object, by the bit that names them.
std::uint32_t copiedBits(const TrackingData& d) {
    std::uint32_t bits = 0;
    // Sets the bit when the member differs from its default and otherwise adds 0, so a missing
    // member never clears a bit set earlier.
    const auto mark = [&](bool changed, std::uint32_t bit) { bits |= changed ? bit : 0; };
    mark(!d.faceTrackingData.expressions.triggers.empty(), Bit::FACE);
    mark(d.lightEstimationData.ambientAvailable, Bit::LIGHT);
    mark(d.depthTrackerData != nullptr, Bit::DEPTH);
    // One bit covers both members, so both must have arrived. A clone that brought the histogram
    // but left the brightness behind reports nothing here and fails the comparison.
    mark(!d.histogram.empty() && d.brightness == 0.5f, Bit::HISTOGRAM);
    mark(d.deviceMotionTrackingData.isDataAvailable, Bit::DEVICE_MOTION);
    mark(d.naturalFeatureTrackingData.isDetectorReady, Bit::NATURAL_FEATURE);
    mark(d.audioAnalysisData.dbLevel == -3.0f, Bit::AUDIO_ANALYSIS);
    mark(d.slamTrackingData.isDataAvailable, Bit::SLAM);
    mark(d.quorcodeTrackingData.internal->found, Bit::QUORCODE);
    mark(d.locationTrackingData.provider == "gps", Bit::LOCATION);
    mark(d.compassTrackingData.isCompassAvailable, Bit::COMPASS);
    mark(!d.userTrackingData.userDataMap.empty(), Bit::USER_DATA);
    mark(d.avatoon3DData.metadata == "avatar", Bit::AVATOON_3D);
    // Segmentation is the one record whose pointer is tested before use. The pointer-held records
    // below it are dereferenced directly, so an object passed in here must still have them.
    mark(d.segmentationTrackerData && d.segmentationTrackerData->systemAvailability.contains("people"),
         Bit::SEGMENTATION);
    mark(!d.sceneRecognitionTrackerData->predictions.empty(), Bit::SCENE_RECOGNITION);
    mark(d.objectDetectorTrackerData->isDataAvailable, Bit::OBJECT_DETECTOR);
    mark(d.geoTrackingData.isGeoDataAvailable, Bit::GEO_DATA);
    mark(d.opticalFlowTrackerData->flags == 1, Bit::OPTICAL_FLOW);
    mark(!d.audioAnalysisData.keywords.empty(), Bit::AUDIO_KEYWORD);
    mark(d.reconstructionData->isReconstructionAvailable, Bit::RECONSTRUCTION);
    mark(d.objectTracker2DData->isDataAvailable, Bit::OBJECT_TRACKING);
    mark(!d.skeletons->empty(), Bit::SKELETON);
    mark(!d.skeleton3DTrackerData->skeletons.empty(), Bit::SKELETON_3D);
    mark(d.mattingData != nullptr, Bit::MATTING);
    return bits;
}

// Compares the bits found in the destination with a written-out expectation instead of with the
// mask, since the two can differ: asking for FACE_AUXILIARY yields FACE.
TEST(SelectiveClone, CopiesExactlyTheMembersOfTheRequestedBits) {
    const FilledSource source;
    struct Case {
        std::uint32_t mask;
        std::uint32_t expected;
    } cases[] = {
        {0, 0},
        {Bit::FACE_AUXILIARY, Bit::FACE},            // either face bit copies the face record
        {Bit::AUDIO_ANALYSIS, Bit::AUDIO_ANALYSIS},  // the level without the keywords
        {Bit::AUDIO_KEYWORD, Bit::AUDIO_KEYWORD},
        {Bit::CAMERA_INFO | Bit::CORRECTION | 0x8000 | 0x80000000, 0},  // bits that copy nothing
        {Bit::SLAM | Bit::MATTING | Bit::SKELETON, Bit::SLAM | Bit::MATTING | Bit::SKELETON},
        {0xFFFFFFFF, copiedBits(source)},
    };
    // A new destination for each case keeps members copied by an earlier mask from being counted
    // for a later one.
    for (const Case& c : cases) {
        TrackingData destination;
        // The third argument asks for the camera and the fourth for the timestamp. With both off,
        // neither may move, even when the mask has all 32 bits set.
        destination.selectiveClone(&source, c.mask, false, false);
        EXPECT_EQ(copiedBits(destination), c.expected) << std::hex << c.mask;
        EXPECT_FALSE(destination.timestamp.valid) << std::hex << c.mask;
        EXPECT_EQ(destination.cameraInfo.type(), CameraType::NotInitialized) << std::hex << c.mask;
    }
    // The full-mask case takes its expectation from the source itself, so a member forgotten in
    // FilledSource would be missing on both sides and go unnoticed. The fixed count of 24, one for
    // each mark call, catches that.
    EXPECT_EQ(std::popcount(copiedBits(source)), 24);  // the source fills every copied kind
}

TEST(SelectiveClone, FlagsCopyTheTimestampAndTheCameraWithAFreshConfiguration) {
    FilledSource source;
    TrackingData destination;
    // Mask 0 with only the timestamp flag set: the time arrives and no record comes with it, so
    // the flags work independently of the mask.
    destination.selectiveClone(&source, 0, false, true);
    EXPECT_EQ(destination.timestamp.seconds, 4.5);
    EXPECT_EQ(copiedBits(destination), 0u);

    // A source without a configuration leaves the destination's alone.
    auto own = std::make_shared<ImageProcessingConfig>();
    // The sizes 10 and 20 act as labels: after a clone the size tells whose settings the resulting
    // configuration holds.
    own->inputSize = {10, 10};
    destination.imageProcessingConfig = own;
    destination.selectiveClone(&source, 0, true, false);
    EXPECT_EQ(destination.cameraInfo.type(), CameraType::Back);
    EXPECT_EQ(destination.imageProcessingConfig, own);

    // Into a destination with a configuration: its own settings, the source's cameras.
    auto sourceConfig = std::make_shared<ImageProcessingConfig>(source.cameraInfo);
    sourceConfig->inputSize = {20, 20};
    source.imageProcessingConfig = sourceConfig;
    // The destination gets a new configuration object that combines both sides: its own 10 by 10
    // input size with the cameras of the source. Building a new one matters because the old object
    // is held through a shared pointer and others may still be reading it.
    destination.selectiveClone(&source, 0, true, false);
    EXPECT_NE(destination.imageProcessingConfig, own);
    EXPECT_EQ(destination.imageProcessingConfig->inputSize, (Size<int>{10, 10}));
    EXPECT_EQ(destination.imageProcessingConfig->imageCameras, sourceConfig->imageCameras);
    // This configuration was made without a camera, so slot 0 was null. Writing the source's
    // cameras into it in place would have filled that slot for every holder.
    EXPECT_EQ(own->imageCameras.at(0), nullptr);  // other holders keep the old one unchanged

    // Into a destination without one: a copy, not the source's own object.
    TrackingData fresh;
    // The new object starts with a null configuration, so there are no settings of its own to keep
    // and the 20 by 20 size comes from the source.
    fresh.selectiveClone(&source, 0, true, false);
    ASSERT_NE(fresh.imageProcessingConfig, nullptr);
    EXPECT_NE(fresh.imageProcessingConfig, source.imageProcessingConfig);
    EXPECT_EQ(fresh.imageProcessingConfig->inputSize, (Size<int>{20, 20}));
}

// Covers the three kinds of ownership in a clone: records behind a unique pointer are duplicated
// or removed, image pixels are shared, and plain lists are copied.
TEST(SelectiveClone, OwnedRecordsFollowTheSourceAndImagesSharePixels) {
    FilledSource source;
    source.mattingData->matte = cv::Mat(2, 2, CV_8UC1, cv::Scalar(5));
    TrackingData destination;
    // The destination starts with a depth record that the source lacks. Merely skipping null
    // sources would leave stale depth behind, which the first check after the clone rules out.
    destination.depthTrackerData = std::make_unique<Tracking::Depth::TrackerData>();
    source.depthTrackerData.reset();

    destination.clone(&source);
    EXPECT_EQ(destination.depthTrackerData, nullptr);  // the source has none: removed
    ASSERT_NE(destination.mattingData, nullptr);
    EXPECT_NE(destination.mattingData.get(), source.mattingData.get());
    // Copying a cv::Mat copies its header and shares the pixels, so a write through the clone
    // reaches the source. Code that wants to edit a cloned matte needs its own deep copy first.
    destination.mattingData->matte.at<std::uint8_t>(0, 0) = 77;
    EXPECT_EQ(source.mattingData->matte.at<std::uint8_t>(0, 0), 77);  // shared pixel buffer
    destination.histogram.push_back(3);
    EXPECT_EQ(source.histogram.size(), 2u);  // lists are copies

    // Cloning an object onto itself must not empty a member before reading it. The histogram keeps
    // its three entries: 1 and 2 from the source, and the 3 added above.
    destination.clone(&destination);
    EXPECT_EQ(destination.histogram.size(), 3u);
    EXPECT_EQ(destination.timestamp.seconds, 4.5);
}

// ----- Serializable base -----

TEST(TrackingDataModel, RecordsAreSceneSerializablesWhoseBaseByteOnlyAssignmentCopies) {
    using Diorel::Serialization::ISerializable;
    // Checked at compile time, because the serializers take records through pointers to this base.
    // A record that loses the base stops the build here.
    static_assert(std::is_base_of_v<ISerializable, TrackingData>);
    static_assert(std::is_base_of_v<ISerializable, LocationTrackingData>);
    static_assert(std::is_base_of_v<ISerializable, QuorcodeTrackingData>);
    static_assert(std::is_base_of_v<ISerializable, Tracking::Depth::TrackerData>);
    static_assert(std::is_base_of_v<ISerializable, Tracking::Segmentation::TrackerData>);
    static_assert(std::is_base_of_v<ISerializable, NativeWorldTrackingData>);
    static_assert(std::is_base_of_v<ISerializable, SLAMTrackingData>);
    static_assert(std::is_base_of_v<ISerializable, Avatoon3DData>);
    static_assert(std::is_base_of_v<ISerializable, LightEstimationData>);
    static_assert(std::is_base_of_v<ISerializable, NaturalFeatureTrackingDataInstance>);
    static_assert(std::is_base_of_v<ISerializable, MattingData>);
    static_assert(std::is_base_of_v<ISerializable, ReconstructionData>);

    // The scene contexts take a record as any serializable of theirs.
    LocationTrackingData location;
    location.isDataAvailable = true;
    location.latitude = 52.5;
    Diorel::Serialization::BinarySerializer writer;
    writer.writeSerializable("location", &location);
    std::vector<char> bytes;
    // The bytes are only handed over by close, so the reader is created after it. The entry is
    // then read back under the same name it was written with.
    writer.close(bytes);
    Diorel::Serialization::BinaryDeserializer reader(bytes);
    LocationTrackingData read;
    reader.readSerializable("location", &read);
    EXPECT_TRUE(read.isDataAvailable);
    EXPECT_EQ(read.latitude, 52.5);

    // Stored frames leave the avatar and light records out: a read keeps what the record held.
    Avatoon3DData avatar;
    avatar.metadata = "stored";
    avatar.requestStatus = RequestStatus::Success;
    LightEstimationData light;
    light.ambientAvailable = true;
    Diorel::Serialization::BinarySerializer recordWriter;
    recordWriter.writeSerializable("avatar", &avatar);
    recordWriter.writeSerializable("light", &light);
    std::vector<char> recordBytes;
    recordWriter.close(recordBytes);
    Diorel::Serialization::BinaryDeserializer recordReader(recordBytes);
    Avatoon3DData avatarRead;
    // The held text separates three outcomes: it would become "stored" if the record had been
    // written, empty if reading reset the record, and stays "held" when reading leaves it alone.
    avatarRead.metadata = "held";
    recordReader.readSerializable("avatar", &avatarRead);
    LightEstimationData lightRead;
    recordReader.readSerializable("light", &lightRead);
    EXPECT_EQ(avatarRead.metadata, "held");
    EXPECT_EQ(avatarRead.requestStatus, RequestStatus::NotAvailable);
    EXPECT_FALSE(lightRead.ambientAvailable);

    // A marker instance carries all its entries; matting and reconstruction stay out like the avatar.
    NaturalFeatureTrackingDataInstance marker;
    marker.modelPath = "markers/poster.dat";
    marker.index = 3;
    marker.markerTracked = true;
    // Index 3 of a glm matrix is its fourth column, the translation. Together with a height of 0.5
    // instead of the default 1.0, this makes an entry that was dropped on the way visible.
    marker.modelViewMatrix[3] = glm::vec4(1.0f, 2.0f, -5.0f, 1.0f);
    marker.modelHeight = 0.5f;
    marker.modelName = "poster";
    MattingData matting;
    matting.matte = cv::Mat(2, 2, CV_32FC1, cv::Scalar(0.5f));
    ReconstructionData reconstruction;
    reconstruction.isReconstructionAvailable = true;
    Diorel::Serialization::BinarySerializer imageWriter;
    imageWriter.writeSerializable("marker", &marker);
    imageWriter.writeSerializable("matting", &matting);
    imageWriter.writeSerializable("reconstruction", &reconstruction);
    std::vector<char> imageBytes;
    imageWriter.close(imageBytes);
    Diorel::Serialization::BinaryDeserializer imageReader(imageBytes);
    NaturalFeatureTrackingDataInstance markerRead;
    imageReader.readSerializable("marker", &markerRead);
    EXPECT_EQ(markerRead.modelPath, "markers/poster.dat");
    EXPECT_EQ(markerRead.index, 3);
    EXPECT_TRUE(markerRead.markerTracked);
    EXPECT_EQ(markerRead.modelViewMatrix, marker.modelViewMatrix);
    EXPECT_EQ(markerRead.modelHeight, 0.5f);
    EXPECT_EQ(markerRead.modelName, "poster");
    MattingData mattingRead;
    imageReader.readSerializable("matting", &mattingRead);
    EXPECT_TRUE(mattingRead.matte.empty());
    ReconstructionData reconstructionRead;
    // A value away from the default shows that reading does not reset the record, which checking
    // the availability flag alone could not prove.
    reconstructionRead.depthmapMinDepth = 0.25f;
    imageReader.readSerializable("reconstruction", &reconstructionRead);
    EXPECT_FALSE(reconstructionRead.isReconstructionAvailable);
    EXPECT_EQ(reconstructionRead.depthmapMinDepth, 0.25f);

    // Generated and scannable-code assignments carry the byte; the world and SLAM copies keep their own.
    EXPECT_FALSE(read.doNotSave());
    // The flag is set after the stream was written and read, so finding it on the other object can
    // only be the work of the assignment.
    location.setDoNotSave(true);
    read = location;
    EXPECT_TRUE(read.doNotSave());
    QuorcodeTrackingData code;
    code.setDoNotSave(true);
    QuorcodeTrackingData codeCopy;
    codeCopy = code;
    EXPECT_TRUE(codeCopy.doNotSave());
    SLAMTrackingData slam;
    // The SLAM record and the world record nested in it each have a flag of their own. Both are
    // set, because the outer assignment also runs the inner one and either could let the flag
    // through.
    slam.setDoNotSave(true);
    slam.nativeWorldTrackingData.setDoNotSave(true);
    SLAMTrackingData slamCopy;
    slamCopy = slam;
    EXPECT_FALSE(slamCopy.doNotSave());
    EXPECT_FALSE(slamCopy.nativeWorldTrackingData.doNotSave());
    EXPECT_FALSE(SLAMTrackingData(slam).doNotSave());
}

// ----- World and SLAM records -----

TEST(SLAMTrackingDataCopy, SharesGeometryAndSeriesButNotTheModelOrPointCloud) {
    SLAMTrackingData source;
    source.isDataAvailable = true;
    source.model.impl().update(7, {{1, 2, 3}});
    auto plane = std::make_shared<WorldTrackingPlane>();
    plane->nativeId = 5;
    source.nativeWorldTrackingData.planes = {plane};
    source.nativeWorldTrackingData.pointCloud = std::make_shared<WorldTrackingPointCloud>();
    source.slamSeries = std::make_shared<std::vector<SixDofTransformElement>>(2);

    SLAMTrackingData target;
    // The target gets a cloud of its own, so that keeping it can be told apart both from taking
    // over the source's cloud and from being left with none.
    auto ownCloud = std::make_shared<WorldTrackingPointCloud>();
    target.nativeWorldTrackingData.pointCloud = ownCloud;
    target = source;
    EXPECT_TRUE(target.isDataAvailable);
    EXPECT_EQ(target.model.getId(), 7);
    EXPECT_EQ(target.model.getLandmarks(), source.model.getLandmarks());
    // Same identifier, no landmarks: if the two records shared one model, the target's landmark
    // count would drop from 1 to 0.
    source.model.impl().update(7, {});
    EXPECT_EQ(target.model.getLandmarks().size(), 1u);  // separate models
    // Compares pointers, not contents. Both records refer to the same plane object, so a change
    // made to a plane through one of them is seen through the other.
    EXPECT_EQ(target.nativeWorldTrackingData.getPlaneByID(5), plane);
    EXPECT_EQ(target.nativeWorldTrackingData.pointCloud, ownCloud);
    EXPECT_EQ(target.slamSeries, source.slamSeries);

    // Assigning through a const reference to the same object is a self-assignment the compiler
    // does not warn about; the model must come through it intact.
    const auto& self = target;
    target = self;
    EXPECT_EQ(target.model.getId(), 7);
}

// Identifiers need not be unique in a list, and the earliest entry wins. An unknown identifier
// gives null instead of an exception, and planes and meshes are searched separately, so plane 3 is
// not found as a mesh.
TEST(NativeWorldTrackingData, LookupsFindTheFirstRecordOfAnIdentifier) {
    NativeWorldTrackingData world;
    auto first = std::make_shared<WorldTrackingPlane>();
    auto second = std::make_shared<WorldTrackingPlane>();
    first->nativeId = second->nativeId = 3;
    world.planes = {first, second};
    EXPECT_EQ(world.getPlaneByID(3), first);
    EXPECT_EQ(world.getPlaneByID(4), nullptr);
    EXPECT_EQ(world.getMeshByID(3), nullptr);
}

}  // namespace
}  // namespace BV
