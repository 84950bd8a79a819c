/*
 * Checks the stored form of tracking data by writing records to bytes and reading them back, and
 * by building streams by hand where a group or value has to be absent or malformed. The small
 * helpers bytesOf, written and readInto carry nearly all of this: the first two produce the bytes,
 * the last reads them into a record and returns the requirement bits reported as found. Since
 * reading starts from whatever the record already holds, many tests fill the destination first, to
 * show which parts are replaced, kept or added to.
 */
#include "Src/Common/Exceptions.h"
#include "Src/Diorel/Core/Serialization/BinaryDeserializer.h"
#include "Src/Diorel/Core/Serialization/BinarySerializer.h"
#include "Src/PlatformSpecific/ObjectiveC/BVImageObjC.h"
#include "Src/Tracking/TrackerFactory.h"
#include "Src/Tracking/TrackerImageRecords.h"
#include "Src/Tracking/TrackingData.h"
#include "testing/facemodel/FaceCoreResources.h"

#include <gtest/gtest.h>

#include <functional>
#include <string_view>

namespace BV {
namespace {

using Diorel::Serialization::BinaryDeserializer;
using Diorel::Serialization::BinarySerializer;
namespace Bit = TrackingRequirement;

// Reading face tracking data makes a default Candide model from the core resources.
class FaceResources : public ::testing::Environment {
public:
    // Runs once before the first test, so the core resources are in place whichever test is the
    // first to read face data.
    void SetUp() override { Testing::registerFaceCoreResources(); }
};
// Environments must be added before the tests start, so this happens while the variable is
// initialised. The pointer itself is not needed afterwards: googletest owns the environment and
// deletes it.
const auto* const FACE_RESOURCES = ::testing::AddGlobalTestEnvironment(new FaceResources);

// Each call uses a new writer, so streams never mix. The bytes are complete only after close,
// which is why the callback fills the writer and leaves closing to this function.
std::vector<char> bytesOf(const std::function<void(BinarySerializer&)>& fill) {
    BinarySerializer writer;
    fill(writer);
    std::vector<char> bytes;
    writer.close(bytes);
    return bytes;
}

std::vector<char> written(TrackingData& data) {
    return bytesOf([&](BinarySerializer& writer) { data.write(&writer); });
}

// Reads into the record as it stands, without resetting it, so tests can check what happens to
// older content. The mask starts at 0, so the bits returned come from this one read.
std::uint32_t readInto(TrackingData& data, const std::vector<char>& bytes) {
    BinaryDeserializer reader(bytes);
    std::uint32_t found = 0;
    data.read(&reader, found);
    return found;
}

TEST(TrackingDataSerialization, RoundTripReproducesTheMembersAndReportsTheirBits) {
    TrackingData data;
    data.timestamp = {12.25, true};
    data.faceTrackingData.faceLandmarks.emplace_back().points = {{0.5f, 0.25f}};
    data.faceTrackingData.expressions.triggers = {"browsWereJustRaised"};
    data.faceTrackingData.expressions.expressions[0] = {0, 1, true, 0.0f};
    data.deviceMotionTrackingData.isDataAvailable = true;
    data.deviceMotionTrackingData.acceleration = {1, 2, 3};
    data.naturalFeatureTrackingData.instances.emplace_back().modelName = "poster";
    data.slamTrackingData.isDataAvailable = true;
    data.slamTrackingData.trackingMode = SLAMTracker::TrackingMode::SixDof;
    data.audioAnalysisData.dbLevel = -12.0f;
    data.audioAnalysisData.keywords = {"not stored"};
    data.locationTrackingData.isDataAvailable = true;
    data.locationTrackingData.latitude = 52.5;
    data.compassTrackingData.isCompassAvailable = true;
    data.compassTrackingData.accuracy = CompassTrackingData::Accuracy(7);  // outside the named values: kept as it is
    data.geoTrackingData.isGeoDataAvailable = true;
    data.geoTrackingData.weatherTrackingData.isWeatherDataAvailable = true;
    // Only the second of the two forecasts gets a text. It must come back at index 1, so an empty
    // entry before it may be neither dropped nor merged.
    data.geoTrackingData.weatherTrackingData.hourlyForecast.resize(2);
    data.geoTrackingData.weatherTrackingData.hourlyForecast[1].displayTime = "14:00";
    data.sceneRecognitionTrackerData->predictions.push_back({"beach", 0.75f});
    data.objectDetectorTrackerData->isDataAvailable = true;
    data.depthTrackerData = std::make_unique<Tracking::Depth::TrackerData>();
    data.depthTrackerData->rightDepth.depthImage = cv::Mat(2, 3, CV_32FC1, cv::Scalar(1.5f));
    data.userTrackingData.userDataMap["name"] = Any(std::vector<std::string>{"Ada", "second text"});
    data.cameraInfo.setType(CameraType::Front);

    TrackingData read;
    const std::uint32_t found = readInto(read, written(data));

    // The bits are not simply a list of what was filled above. SKELETON_3D and OPTICAL_FLOW appear
    // although the test set nothing in those records, while the marker instance and the audio
    // level come back without NATURAL_FEATURE or AUDIO_ANALYSIS being reported. Code waiting for a
    // bit has to rely on this set and not on the members.
    EXPECT_EQ(found, Bit::FACE | Bit::FACE_AUXILIARY | Bit::DEVICE_MOTION | Bit::SLAM | Bit::AUDIO_KEYWORD |
                         Bit::LOCATION | Bit::COMPASS | Bit::DEPTH | Bit::SKELETON_3D | Bit::OBJECT_DETECTOR |
                         Bit::OPTICAL_FLOW | Bit::SCENE_RECOGNITION | Bit::GEO_DATA | Bit::USER_DATA);
    EXPECT_EQ(read.timestamp.seconds, 12.25);
    EXPECT_TRUE(read.timestamp.valid);
    EXPECT_EQ(read.faceTrackingData.faceLandmarks, data.faceTrackingData.faceLandmarks);
    EXPECT_EQ(read.faceTrackingData.expressions.triggers, (std::vector<std::string>{"browsWereJustRaised"}));
    EXPECT_EQ(read.faceTrackingData.expressions.expressions, data.faceTrackingData.expressions.expressions);
    EXPECT_EQ(read.deviceMotionTrackingData.acceleration, glm::vec3(1, 2, 3));
    EXPECT_EQ(read.naturalFeatureTrackingData.instances.at(0).modelName, "poster");
    EXPECT_EQ(read.slamTrackingData.trackingMode, SLAMTracker::TrackingMode::SixDof);
    EXPECT_EQ(read.audioAnalysisData.dbLevel, -12.0f);
    EXPECT_TRUE(read.audioAnalysisData.keywords.empty());
    EXPECT_EQ(read.locationTrackingData.latitude, 52.5);
    // The longitude was never set, so the marker for a value not yet known has to survive storage
    // exactly; a rounding to 0 would turn it into a real position.
    EXPECT_EQ(read.locationTrackingData.longitude, 2.2250738585072014e-308);
    EXPECT_EQ(read.compassTrackingData.accuracy, 7);
    ASSERT_EQ(read.geoTrackingData.weatherTrackingData.hourlyForecast.size(), 2u);
    EXPECT_EQ(read.geoTrackingData.weatherTrackingData.hourlyForecast[1].displayTime, "14:00");
    EXPECT_EQ(read.sceneRecognitionTrackerData->predictions.at(0).name, "beach");
    ASSERT_NE(read.depthTrackerData, nullptr);
    // Row 1, column 2 is the last pixel of the 2 by 3 image, so reading it also shows that the
    // whole pixel block was restored with its shape.
    EXPECT_EQ(read.depthTrackerData->rightDepth.depthImage.at<float>(1, 2), 1.5f);
    EXPECT_TRUE(read.depthTrackerData->leftDepth.depthImage.empty());
    EXPECT_EQ(read.userTrackingData.userDataMap.at("name"), Any("Ada"));  // only the first text is stored
    EXPECT_EQ(read.cameraInfo.type(), CameraType::Front);
    // A configuration was created whose tracking slot holds the read camera.
    ASSERT_NE(read.imageProcessingConfig, nullptr);
    // The source had only a camera and no configuration. Reading still makes one and puts the
    // camera in slot 0, so both ways of asking for the camera agree.
    EXPECT_EQ(ImageProcessingConfig::getCameraAt(*read.imageProcessingConfig, 0).type(), CameraType::Front);
}

// The reconstruction tracker only gives its requirement a tracker: a frame changes nothing.
TEST(TrackingDataSerialization, TheReconstructionTrackerLeavesAFrameAsItWas) {
    TrackingData data;
    // Some recognisable content, so that a tracker which reset the data to its defaults would
    // change the stored bytes.
    data.timestamp = {2.5, true};
    data.brightness = 0.25f;
    data.sceneRecognitionTrackerData->predictions = {{"beach", 0.75f}};
    const std::vector<char> before = written(data);
    auto tracker = Tracking::Factory().createTracker(TrackingRequirement::RECONSTRUCTION, TrackingParameters{});
    ASSERT_NE(tracker, nullptr);
    ImageObjC image(4, 4, ColorSpace::RGBA, true);
    tracker->track(&image, nullptr, &data, TrackingParameters{});
    // Comparing the serialized forms covers all stored members in one step. Members that are never
    // written, such as the audio keywords, are outside this check.
    EXPECT_EQ(written(data), before);
}

// 3D skeletons come back with their joints and definitions; the tracking state is not
// stored, and a record without a neutral skeleton keeps the one it holds.
TEST(TrackingDataSerialization, Skeleton3DRecordsRoundTripWithoutTheirState) {
    using namespace Tracking::Skeleton3D;
    TrackingData data;
    Skeleton3DJoint joint;
    joint.name = "Hips";
    // A parent of -1 has to keep its sign. The next test stores this key as an unsigned 32-bit
    // number, where -1 becomes 4294967295 and must turn back into -1 when read.
    joint.parentIndex = -1;
    joint.modelTransform[3] = glm::vec4(1, 2, 3, 1);
    joint.isTracked = true;
    Skeleton3DData skeleton;
    skeleton.estimatedScale = 1.25f;
    // The second joint is left at its defaults, to show that identity transforms are restored as
    // identity and not as zeros.
    skeleton.joints = {joint, Skeleton3DJoint{}};
    skeleton.jointDefinitions = {{"Hips", 0u}, {"Other", 1u}};
    data.skeleton3DTrackerData->skeletons = {skeleton};
    data.skeleton3DTrackerData->neutralSkeleton = skeleton;
    // Set to something other than the starting value, since otherwise a state that was not stored
    // could not be told from one that was.
    data.skeleton3DTrackerData->trackingState = TrackingSupportState::Supported;

    TrackingData read;
    readInto(read, written(data));
    const TrackerData& record = *read.skeleton3DTrackerData;
    EXPECT_EQ(record.trackingState, TrackingSupportState::NotInitialized);
    ASSERT_EQ(record.skeletons.size(), 1u);
    // The same skeleton went into the list and into the neutral slot, so one loop can hold both
    // copies to the same expectations.
    for (const Skeleton3DData* back : {&record.skeletons[0], &record.neutralSkeleton}) {
        EXPECT_EQ(back->estimatedScale, 1.25f);
        EXPECT_EQ(back->jointDefinitions, skeleton.jointDefinitions);
        ASSERT_EQ(back->joints.size(), 2u);
        EXPECT_EQ(back->joints[0].name, "Hips");
        EXPECT_EQ(back->joints[0].parentIndex, -1);
        EXPECT_EQ(back->joints[0].modelTransform, joint.modelTransform);
        EXPECT_TRUE(back->joints[0].isTracked);
        EXPECT_EQ(back->joints[1].localTransform, glm::mat4(1.0f));
    }
}

// Every value of a stored 3D skeleton is required except the definition table and the
// neutral skeleton: a stream that lacks one is refused, not read as a default.
TEST(TrackingDataSerialization, Skeleton3DRecordsLackingARequiredValueAreRefused) {
    // Builds a complete stream by hand with one key left out. Leaving out the key of a group drops
    // everything nested in it, while leaving out a value removes just that value and keeps the
    // groups around it balanced.
    const auto stream = [](std::string_view skip) {
        return bytesOf([&](BinarySerializer& w) {
            const auto put = [&](std::string_view key) { return key != skip; };
            if (!put("Skeletons"))
                return;
            w.begin("Skeletons");
            // A list is a named group whose entries are unnamed groups, so each entry opens with
            // begin and no key. When "Skeleton" is skipped, the entry itself remains and is empty.
            w.begin();
            if (put("Skeleton")) {
                w.begin("Skeleton");
                if (put("EstimatedScale"))
                    w.writeFloat("EstimatedScale", 2.0f);
                if (put("Joints")) {
                    w.begin("Joints");
                    w.begin();
                    if (put("Joint")) {
                        w.begin("Joint");
                        if (put("JointName"))
                            w.writeString("JointName", "Hips");
                        if (put("JointParentIndex"))
                            w.writeUInt32("JointParentIndex", 0u);
                        if (put("LocalTransform"))
                            w.writeMatrix4("LocalTransform", glm::mat4(2.0f));
                        if (put("ModelTransform"))
                            w.writeMatrix4("ModelTransform", glm::mat4(3.0f));
                        if (put("IsTracked"))
                            w.writeBool("IsTracked", true);
                        w.end();
                    }
                    w.end();
                    w.end();
                }
                w.end();
            }
            w.end();
            w.end();
        });
    };
    const auto read = [](std::vector<char> bytes, Tracking::Skeleton3D::TrackerData& record) {
        BinaryDeserializer reader(std::move(bytes));
        record.read(&reader);
    };
    // The complete stream has to be accepted first. Otherwise a slip in the hand-written layout
    // could cause every refusal below and the test would still pass.
    Tracking::Skeleton3D::TrackerData whole;
    read(stream(""), whole);
    ASSERT_EQ(whole.skeletons.size(), 1u);
    ASSERT_EQ(whole.skeletons[0].joints.size(), 1u);
    EXPECT_EQ(whole.skeletons[0].estimatedScale, 2.0f);
    // The stream holds no definition table, and reading accepts that as an empty one. This is one
    // of the two exceptions to the rule that values are required.
    EXPECT_TRUE(whole.skeletons[0].jointDefinitions.empty());
    EXPECT_EQ(whole.skeletons[0].joints[0].name, "Hips");
    EXPECT_EQ(whole.skeletons[0].joints[0].localTransform, glm::mat4(2.0f));
    EXPECT_TRUE(whole.skeletons[0].joints[0].isTracked);

    // These keys must match the ones passed to put above. A key misspelled here would skip
    // nothing, the stream would be read without complaint, and the expectation of an exception
    // would fail.
    for (const char* key : {"Skeletons", "Skeleton", "EstimatedScale", "Joints", "Joint", "JointName",
                            "JointParentIndex", "LocalTransform", "ModelTransform", "IsTracked"}) {
        Tracking::Skeleton3D::TrackerData record;
        EXPECT_THROW(read(stream(key), record), Exception) << key;
    }
}

// A stored scene label needs its text; only its score falls back to 0.
TEST(TrackingDataSerialization, SceneLabelsNeedTheirTextAndDefaultTheirScore) {
    // The two switches leave out the label or the score independently, while the groups stay the
    // same, so a refusal can only come from the absent value.
    const auto stream = [](bool label, bool score) {
        return bytesOf([&](BinarySerializer& w) {
            w.begin("SceneRecognition");
            w.begin("predictions");
            w.begin();
            if (label)
                w.writeString("predictionLabel", "beach");
            if (score)
                w.writeFloat("predictionScore", 0.75f);
            w.end();
            w.end();
            w.end();
        });
    };
    const auto read = [](std::vector<char> bytes, Tracking::SceneRecognition::TrackerData& record) {
        BinaryDeserializer reader(std::move(bytes));
        record.read(&reader);
    };
    Tracking::SceneRecognition::TrackerData withoutScore;
    read(stream(true, false), withoutScore);
    ASSERT_EQ(withoutScore.predictions.size(), 1u);
    EXPECT_EQ(withoutScore.predictions[0].name, "beach");
    EXPECT_EQ(withoutScore.predictions[0].score, 0.0f);
    // Without its text an entry names nothing, so reading throws instead of adding a label with an
    // empty name.
    Tracking::SceneRecognition::TrackerData withoutLabel;
    EXPECT_THROW(read(stream(false, true), withoutLabel), Exception);
}

// Scene labels read into a record that already holds labels follow them.
TEST(TrackingDataSerialization, SceneLabelsReadAreAppendedToThoseHeld) {
    TrackingData data;
    data.sceneRecognitionTrackerData->predictions = {{"beach", 0.75f}, {"sky", 0.5f}};
    // The stream holds two labels and is read twice into a record that already has one: 1 + 2 + 2
    // = 5, in the order old, beach, sky, beach, sky. Code that reads frame after frame into one
    // object and wants only the latest labels has to clear the list itself.
    const std::vector<char> bytes = written(data);
    TrackingData read;
    read.sceneRecognitionTrackerData->predictions = {{"old", 1.0f}};
    readInto(read, bytes);
    readInto(read, bytes);
    const auto& predictions = read.sceneRecognitionTrackerData->predictions;
    ASSERT_EQ(predictions.size(), 5u);
    EXPECT_EQ(predictions[0].name, "old");
    EXPECT_EQ(predictions[1].name, "beach");
    EXPECT_EQ(predictions[2].score, 0.5f);
    EXPECT_EQ(predictions[3].name, "beach");
    EXPECT_EQ(predictions[4].name, "sky");
}

TEST(TrackingDataSerialization, AStoredConfigurationIsRestoredWithItsTrackingCamera) {
    TrackingData data;
    CameraInfo back;
    back.setType(CameraType::Back);
    back.setSize({640, 480});
    // The configuration carries a Back camera of 640 by 480 while the data's own camera is set to
    // Front, so the camera type after reading shows which of the two decided.
    auto config = std::make_shared<ImageProcessingConfig>(back);
    config->inputSize = {640, 480};
    config->stereoMode = 2;
    data.imageProcessingConfig = config;
    data.cameraInfo.setType(CameraType::Front);  // superseded by the configuration's camera

    TrackingData read;
    readInto(read, written(data));
    ASSERT_NE(read.imageProcessingConfig, nullptr);
    EXPECT_EQ(read.imageProcessingConfig->inputSize, (Size<int>{640, 480}));
    EXPECT_EQ(read.imageProcessingConfig->stereoMode, 2);
    // The separate camera field follows the tracking slot of the restored configuration, in type
    // as well as in size, and does not keep the Front that was set beside it.
    EXPECT_EQ(read.cameraInfo.type(), CameraType::Back);
    EXPECT_EQ(read.cameraInfo.size(), (CameraSize{640, 480}));
}

TEST(TrackingDataSerialization, AReadChangesTheHeldConfigurationInPlace) {
    TrackingData data;
    // Only a camera is set and no configuration, so the reader has to place this camera into
    // whatever configuration the destination holds.
    data.cameraInfo.setType(CameraType::Front);
    const auto bytes = written(data);

    TrackingData read;
    auto held = std::make_shared<ImageProcessingConfig>();
    read.imageProcessingConfig = held;
    // Stands for another part of the program sharing the configuration. Reading keeps the object
    // and edits it, so this holder sees the new camera as well. Selective cloning does the
    // opposite and puts a new object in its place.
    const ImageProcessingConfigPtr otherHolder = held;
    readInto(read, bytes);
    EXPECT_EQ(read.imageProcessingConfig, otherHolder);
    EXPECT_EQ(ImageProcessingConfig::getSelectedCamera(*otherHolder).type(), CameraType::Front);
}

TEST(TrackingDataSerialization, AGroupWithOnlyATimestampKeepsEveryRecord) {
    // Writing a whole record would store more groups than wanted here, so the outer group is made
    // by hand with just the time inside.
    auto bytes = bytesOf([](BinarySerializer& writer) {
        writer.begin("TrackingData");
        Timestamp{3.0, true}.writeTo(writer);
        writer.end();
    });
    TrackingData read;
    read.locationTrackingData.isDataAvailable = true;  // kept: its group is absent
    read.audioAnalysisData.dbLevel = -1.0f;
    // LOCATION is reported although the stream has no location group: the bit reflects the record
    // as it stands after reading, and its availability flag was already set beforehand.
    const std::uint32_t found = readInto(read, bytes);
    EXPECT_EQ(found, Bit::LOCATION | Bit::AUDIO_KEYWORD);  // the keyword bit, also without its group
    EXPECT_EQ(read.audioAnalysisData.dbLevel, -1.0f);
    EXPECT_EQ(read.depthTrackerData, nullptr);
    ASSERT_NE(read.imageProcessingConfig, nullptr);
    // Even a stream without any camera leaves a configuration with one usable slot, so code after
    // a read can ask for the tracking camera without a null check.
    EXPECT_EQ(read.imageProcessingConfig->imageCameras.size(), 1u);
    EXPECT_NE(read.imageProcessingConfig->imageCameras[0], nullptr);

    // The time can be fetched on its own, without filling a whole record. It uses a new reader on
    // the same bytes, since the first one has already been read through.
    BinaryDeserializer timecode(bytes);
    EXPECT_EQ(TrackingData::readTimecodeSeconds(&timecode), 3.0);
    auto empty = bytesOf([](BinarySerializer& writer) {
        writer.begin("TrackingData");
        writer.end();
    });
    BinaryDeserializer noTime(empty);
    // A group without a time gives 0 and no exception, so a caller cannot tell an absent time from
    // a real time of zero by this value.
    EXPECT_EQ(TrackingData::readTimecodeSeconds(&noTime), 0.0);
}

TEST(TrackingDataSerialization, RecordsWithoutDataAreSkippedAndAnEmptyDepthGroupGivesADefaultRecord) {
    TrackingData data;
    data.skeleton3DTrackerData.reset();
    TrackingData read;
    // Removed on the reading side too, because a fresh object already has this record and would
    // hide whether reading creates one.
    read.skeleton3DTrackerData.reset();
    EXPECT_EQ(readInto(read, written(data)) & (Bit::DEPTH | Bit::SKELETON_3D), 0u);
    EXPECT_EQ(read.depthTrackerData, nullptr);
    EXPECT_EQ(read.skeleton3DTrackerData, nullptr);

    // Depth group present but empty, which is a different case from an absent group: it makes the
    // reader build a record.
    auto bytes = bytesOf([](BinarySerializer& writer) {
        writer.begin("TrackingData");
        writer.begin("depthTrackerData");
        writer.end();
        writer.end();
    });
    TrackingData withOld;
    withOld.depthTrackerData = std::make_unique<Tracking::Depth::TrackerData>();
    withOld.depthTrackerData->leftDepth.depthScale = 9.0f;
    // The old record is thrown away and not merged, so its scale of 9 gives way to the default 1.
    // The pointer is set afterwards, yet DEPTH is not reported, so a non-null pointer does not
    // mean that depth data was found.
    EXPECT_EQ(readInto(withOld, bytes) & Bit::DEPTH, 0u);
    ASSERT_NE(withOld.depthTrackerData, nullptr);
    EXPECT_EQ(withOld.depthTrackerData->leftDepth.depthScale, 1.0f);  // nothing of the old record survives
}

TEST(TrackingDataSerialization, UserDataMapIsReplacedAndKnownFriendsKeepTheirMaps) {
    TrackingData data;
    data.userTrackingData.friendUserDataMap["bo"]["colour"] = Any("red");
    data.userTrackingData.friendUserDataMap["cy"]["colour"] = Any("blue");
    TrackingData read;
    read.userTrackingData.userDataMap["stale"] = Any("x");
    read.userTrackingData.friendUserDataMap["bo"]["colour"] = Any("green");
    // The record's own map is replaced even when the stored one is empty, which removes the stale
    // entry. Friends are handled by name: "bo" is known and keeps green over the stored red, while
    // "cy" is new and is added. Friend data alone does not report USER_DATA.
    EXPECT_EQ(readInto(read, written(data)) & Bit::USER_DATA, 0u);
    EXPECT_TRUE(read.userTrackingData.userDataMap.empty());
    EXPECT_EQ(read.userTrackingData.friendUserDataMap.at("bo").at("colour"), Any("green"));
    EXPECT_EQ(read.userTrackingData.friendUserDataMap.at("cy").at("colour"), Any("blue"));

    // A value that holds nothing has no text to store, so writing throws and the caller gets no
    // bytes, instead of the entry being silently left out.
    data.userTrackingData.userDataMap["broken"] = Any();
    EXPECT_THROW(written(data), AnyAccessException);
}

// ----- World records -----

void writePlane(BinarySerializer& w, std::int32_t id, std::uint32_t vertexBytes, std::uint32_t planeType) {
    w.begin();
    w.begin("WTPlane");
    w.writeInt32("WTNativeID", id);
    w.writeVec3f("pos", glm::vec3(0.0f));
    w.writeQuaternion("rot", glm::quat(1, 0, 0, 0));
    w.writeVec3f("pivot", glm::vec3(0.0f));
    w.writeVec3f("size", glm::vec3(0.0f));
    // The size is given in bytes and not in vertices, so a caller can ask for a block that does
    // not divide evenly. A vertex is three floats, 12 bytes: 24 bytes make two vertices, 13 leave
    // one byte over.
    std::vector<std::uint8_t> vertices(vertexBytes, 0);
    w.writeBytes("verticies", vertices.data(), vertexBytes);
    w.writeBytes("indicies", nullptr, 0);
    // Written as 32 bits although the plane keeps only the low byte: 257 is 256 + 1 and is read
    // back as 1.
    w.writeUInt32("planetype", planeType);
    w.end();
    w.end();
}

// The change lists store identifiers and not whole planes, so the reader has to find the objects
// among the planes it has read.
void writeIds(BinarySerializer& w, const char* key, std::initializer_list<std::int32_t> ids) {
    w.begin(key);
    for (std::int32_t id : ids) {
        w.begin();
        w.writeInt32("WTNativeID", id);
        w.end();
    }
    w.end();
}

// Plane 1 is the only plane stored, while the lists name 1 and 2 as added and 2 as deleted. This
// gives one identifier that can be resolved and one that cannot. No mesh group is written at all.
std::vector<char> worldGroup(std::uint32_t vertexBytes) {
    return bytesOf([&](BinarySerializer& w) {
        w.begin("WTData");
        w.begin("WTPoints");
        w.end();
        w.begin("WTPlanes");
        writePlane(w, 1, vertexBytes, 257);
        w.end();
        w.writeInt32("WTFrameID", 8);
        writeIds(w, "WTPlanesAdded", {1, 2});
        writeIds(w, "WTPlanesDeleted", {2});
        writeIds(w, "WTPlanesUpdated", {});
        w.end();
    });
}

TEST(NativeWorldTrackingDataSerialization, ChangeListsResolveByIdentifierAndAbsentMeshesAreKept) {
    NativeWorldTrackingData world;
    auto keptMesh = std::make_shared<WorldTrackingMesh>();
    // The same mesh is put in the full list and in the list of added ones, since either could be
    // cleared separately when the stream says nothing about meshes.
    world.meshes = {keptMesh};
    world.meshesAdded = {keptMesh};
    BinaryDeserializer reader(worldGroup(24));
    world.read(&reader);

    EXPECT_EQ(world.frameId, 8);
    ASSERT_EQ(world.planes.size(), 1u);
    EXPECT_EQ(world.planes[0]->vertices.size(), 2u);
    EXPECT_EQ(world.planes[0]->planeType, 1);  // the low byte of 257
    ASSERT_EQ(world.planesAdded.size(), 2u);
    // The entry is the very object from the plane list, not a second plane with the same
    // identifier, so the two lists cannot drift apart.
    EXPECT_EQ(world.planesAdded[0], world.planes[0]);
    EXPECT_EQ(world.planesAdded[1], nullptr);  // no plane 2
    ASSERT_EQ(world.planesDeleted.size(), 1u);
    ASSERT_NE(world.planesDeleted[0], nullptr);  // a placeholder for the gone plane
    EXPECT_EQ(world.planesDeleted[0]->nativeId, 2);
    EXPECT_EQ(world.meshes, (std::vector<std::shared_ptr<WorldTrackingMesh>>{keptMesh}));
    EXPECT_EQ(world.meshesAdded.size(), 1u);
    ASSERT_NE(world.pointCloud, nullptr);
    EXPECT_TRUE(world.pointCloud->positions.empty());
}

TEST(NativeWorldTrackingDataSerialization, ARawArrayOfTheWrongSizeIsRefusedByItsStoredKey) {
    NativeWorldTrackingData world;
    // 13 is no multiple of the 12 bytes of a vertex, so the block cannot be split into whole
    // vertices.
    BinaryDeserializer reader(worldGroup(13));
    try {
        world.read(&reader);
        FAIL() << "expected a refusal";
    } catch (const Exception& e) {
        // The text quotes the key with the spelling used in the stream. That spelling belongs to
        // the stored format: correcting it on one side would make existing data unreadable.
        // Checking the message is also why this test catches the exception itself.
        EXPECT_STREQ(e.what(), "Header 'verticies' has invalid size");
    }
    EXPECT_TRUE(world.planes.empty());  // the lists being rebuilt are left as they were
}

TEST(NativeWorldTrackingDataSerialization, APointsOwnGroupIsTheOneTheWorldDataHolds) {
    WorldTrackingPoint point;
    point.nativeId = 7;
    point.position = glm::vec3(1, 2, 3);
    // A unit quaternion, 4 times 0.25 being 1. Only its y part is negative, so exchanging y with
    // another part while writing or reading would be noticed.
    point.rotation = glm::quat(0.5f, 0.5f, -0.5f, 0.5f);
    NativeWorldTrackingData world;
    world.points = {std::make_shared<WorldTrackingPoint>(point)};
    // The expected bytes are built by hand around the point's own write call. Equality then proves
    // that the world record stores a point exactly as the point stores itself, inside one unnamed
    // list entry.
    const auto held = bytesOf([&](BinarySerializer& w) {
        w.begin("WTData");
        w.begin("WTPoints");
        w.begin();
        point.write(&w);
        w.end();
        w.end();
        // Empty lists are still written as empty groups. That matters when reading, where an
        // absent mesh group means keep what is held.
        for (const char* list : {"WTPlanes", "WTMeshes"}) {
            w.begin(list);
            w.end();
        }
        w.writeInt32("WTFrameID", 0);
        for (const char* list : {"WTPlanesAdded", "WTPlanesDeleted", "WTPlanesUpdated", "WTMeshesAdded",
                                 "WTMeshesDeleted", "WTMeshesUpdated"})
            writeIds(w, list, {});
        w.end();
    });
    EXPECT_EQ(bytesOf([&](BinarySerializer& w) { world.write(&w); }), held);

    // The same group also works at the top level of a stream, so a point can be stored and read
    // without a world record around it.
    BinaryDeserializer reader(bytesOf([&](BinarySerializer& w) { point.write(&w); }));
    WorldTrackingPoint back;
    back.read(&reader);
    EXPECT_EQ(back.nativeId, 7);
    EXPECT_EQ(back.position, point.position);
    EXPECT_EQ(back.rotation, point.rotation);
}

TEST(SLAMTrackingDataSerialization, RoundTripKeepsTheSeriesAndDefaultsMissingEntries) {
    SLAMTrackingData slam;
    slam.isDataAvailable = true;
    slam.trackingMode = static_cast<SLAMTracker::TrackingMode>(11);  // outside the table
    slam.nativeTrackState = SLAMTracker::NativeARTrackingState::Normal;
    slam.modelViewMatrix[3] = glm::vec4(1, 2, 3, 1);
    // Two elements with a mark only in the last one, so a series that is cut short or out of order
    // does not pass.
    slam.slamSeries = std::make_shared<std::vector<SixDofTransformElement>>(2);
    (*slam.slamSeries)[1].extra[7] = 42;
    auto plane = std::make_shared<WorldTrackingPlane>();
    plane->nativeId = 4;
    plane->indices = {0, 1, 2};
    slam.nativeWorldTrackingData.planes = {plane};
    // One plane object is put in both lists. Storage keeps only its identifier in the second, so
    // the reader has to restore the sharing, which is checked below by comparing pointers.
    slam.nativeWorldTrackingData.planesUpdated = {plane};

    SLAMTrackingData read;
    BinaryDeserializer reader(bytesOf([&](BinarySerializer& w) { slam.write(&w); }));
    read.read(&reader);
    EXPECT_TRUE(read.isDataAvailable);
    // Compared as a number because no enumerator exists for it. Reading keeps such a mode
    // unchanged and does not fall back to a default.
    EXPECT_EQ(static_cast<std::int32_t>(read.trackingMode), 11);
    EXPECT_EQ(read.nativeTrackState, SLAMTracker::NativeARTrackingState::Normal);
    EXPECT_EQ(read.modelViewMatrix, slam.modelViewMatrix);
    ASSERT_NE(read.slamSeries, nullptr);
    ASSERT_EQ(read.slamSeries->size(), 2u);
    EXPECT_EQ((*read.slamSeries)[1].extra[7], 42);
    ASSERT_EQ(read.nativeWorldTrackingData.planesUpdated.size(), 1u);
    EXPECT_EQ(read.nativeWorldTrackingData.planesUpdated[0], read.nativeWorldTrackingData.planes.at(0));
    EXPECT_EQ(read.nativeWorldTrackingData.planes[0]->indices, (std::vector<std::uint16_t>{0, 1, 2}));

    // Without a series or modes stored: the series is kept, the modes take their defaults.
    auto bare = bytesOf([](BinarySerializer& w) {
        w.begin("SLAMTrackingData");
        w.writeBool("isDataAvailable", false);
        w.end();
    });
    BinaryDeserializer bareReader(bare);
    // Reads into the record filled above on purpose. It holds mode 11, state Normal and a series
    // of two, so each of the checks that follow shows either a reset or a kept value.
    read.read(&bareReader);
    EXPECT_EQ(read.trackingMode, SLAMTracker::TrackingMode::NoTracking);
    EXPECT_EQ(read.nativeTrackState, SLAMTracker::NativeARTrackingState::NotRunning);
    EXPECT_EQ(read.slamSeries->size(), 2u);
}

// Reading always provides a Candide model: only landmarks or the found flag
// make a stored frame satisfy the face bits.
TEST(TrackingDataSerialization, FaceBitsComeFromFacesNotFromTheCandideModel) {
    struct Case {
        const char* name;
        bool landmarks;
        bool found;
    };
    // Landmarks and the found flag are tried one at a time, since either is enough for the face
    // bit, and the first row has neither.
    const Case cases[] = {{"no face", false, false}, {"landmarks", true, false}, {"found flag", false, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TrackingData data;
        if (c.landmarks) {
            data.faceTrackingData.faceLandmarks.emplace_back().points = {{1, 2}};
            data.faceTrackingData.faces.resize(1);
        }
        data.faceTrackingData.isCandideFound = c.found;
        TrackingData read;
        const bool face = (readInto(read, written(data)) & Bit::FACE) != 0;
        EXPECT_EQ(face, c.landmarks || c.found);
        // Holds for the row without a face as well, so the presence of a model says nothing about
        // whether a face was tracked.
        EXPECT_NE(read.faceTrackingData.candide, nullptr);
    }
}

}  // namespace
}  // namespace BV
