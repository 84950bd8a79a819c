/*
 * Checks how object records are found by model and label, and what a binary write followed by a
 * read keeps, drops or refuses. Two helpers wrap each test's writing and reading lambdas in the
 * same outer "frame" group, so both sides agree on where a record starts. Some tests send a record
 * through its own write and read; others spell the stream out by hand, which fixes group names,
 * field order and byte layout.
 */
#include "Src/Common/ExceptionBase.h"
#include "Src/Diorel/Core/Serialization/BinaryDeserializer.h"
#include "Src/Diorel/Core/Serialization/BinarySerializer.h"
#include "Src/Image/BVImageBase.h"
#include "Src/Tracking/TrackerRecords.h"

#include <gtest/gtest.h>

#include <functional>

namespace BV::Tracking::ObjectTracking {
namespace {

using Diorel::Serialization::BinaryDeserializer;
using Diorel::Serialization::BinarySerializer;
using Object = TrackerData::Object;

// The end after fill is meant for "frame", so fill must end every group it begins. The bytes are
// taken from close, once the outer group is complete.
std::vector<char> bytesOf(const std::function<void(ISerializationContext&)>& fill) {
    BinarySerializer writer;
    writer.begin("frame");
    fill(writer);
    writer.end();
    std::vector<char> bytes;
    writer.close(bytes);
    return bytes;
}

// An exception from the callback skips the closing end and reaches the caller, which is what the
// refusal tests expect to catch.
void readFrom(const std::vector<char>& bytes, const std::function<void(IDeserializationContext&)>& read) {
    BinaryDeserializer reader(bytes);
    reader.begin("frame");
    read(reader);
    reader.end();
}

// The path has a default because a test usually needs only the key to name a model.
ObjectTrackingParameters::TrackerParams model(std::string key, std::string path = "models/cups") {
    ObjectTrackingParameters::TrackerParams params;
    params.modelKey = std::move(key);
    params.modelPath = std::move(path);
    return params;
}

std::shared_ptr<Object> object(std::string label, std::int32_t id) {
    auto made = std::make_shared<Object>();
    made->label = std::move(label);
    made->id = id;
    return made;
}

TEST(ObjectTrackingRecords, FilteredObjectsCountOnlyTheirLabelAndUnknownModelsGetAnEntry) {
    TrackerData data;
    data.getObjects(model("cups")) = {object("L1", 1), object("L1", 2), object("L2", 3)};
    // The path differs from the stored entry's, yet the same entry is found: the key alone
    // identifies a model. The index counts within the label, so of the L1 objects 1 and 2, index 1
    // gives id 2.
    EXPECT_EQ(data.getFilteredObject(model("cups", "elsewhere"), "L1", 1)->id, 2);
    EXPECT_EQ(data.getFilteredObject(model("cups"), "L1", 0)->id, 1);
    // This object is third in the list but first of its label, so index 0 reaches it.
    EXPECT_EQ(data.getFilteredObject(model("cups"), "L2", 0)->id, 3);
    // An index past the label's last object, or a negative one, gives null and does not throw.
    EXPECT_EQ(data.getFilteredObject(model("cups"), "L1", 2), nullptr);
    EXPECT_EQ(data.getFilteredObject(model("cups"), "L2", 1), nullptr);
    EXPECT_EQ(data.getFilteredObject(model("cups"), "L1", -1), nullptr);
    EXPECT_EQ(data.trackers.size(), 1u);  // equal keys are one entry
    // The scene's lookup on a frame it shares with the tracking thread adds nothing.
    const TrackerData& shared = data;
    EXPECT_EQ(shared.findFilteredObject(model("cups"), "L1", 1)->id, 2);
    EXPECT_EQ(shared.findFilteredObject(model("cups"), "L1", -1), nullptr);
    EXPECT_EQ(shared.findFilteredObject(model("hands"), "L1", 0), nullptr);
    EXPECT_EQ(data.trackers.size(), 1u);
    // Unlike the const lookup above, this one inserts the missing model with an empty list before
    // returning null, so the map grows from one entry to two.
    EXPECT_EQ(data.getFilteredObject(model("hands"), "L1", 0), nullptr);
    EXPECT_EQ(data.trackers.size(), 2u);
    EXPECT_TRUE(data.trackers.at(model("hands")).empty());
}

// The cup's fields are set away from their defaults, so one that is not stored shows itself by
// coming back as the default.
TEST(ObjectTrackingRecords, ARoundTripKeepsTheStoredFieldsAndDropsTheOthers) {
    TrackerData data;
    data.isDataAvailable = true;
    ObjectTrackingParameters::TrackerParams cups = model("cups");
    cups.didResetConfig = true;
    cups.boundingBox = std::array<float, 4>{0.1f, 0.2f, 0.3f, 0.4f};
    cups.objectIdsToStopTracking = {1, 258, -2};
    cups.requestedObjectCount = 4;
    cups.depthEstimationEnabled = true;
    auto cup = object("cup", 9);
    cup->center = {0.25f, 0.75f};
    cup->size = {0.5f, 0.125f};
    cup->boundingBoxRotation = {0.0f, 0.0f, 1.0f, 0.0f};
    cup->scale = 2.0f;
    cup->depth = 1.5f;
    cup->landmarks["rim"] = {0.5f, 0.5f};
    cup->directions["up"] = {0.0f, 1.0f, 0.0f};
    cup->rootRelative3dLandmarks["rim"] = {1.0f, 2.0f, 3.0f};
    cup->events["lifted"] = {};
    cup->events["lifted"].confidence = 0.75f;
    cup->events["lifted"].justStarted = true;
    cup->segmentation.position = {0.1f, 0.2f, 0.3f, 0.4f};
    // The image itself is not restored, but the mask's position is stored only for an object that
    // has one.
    cup->segmentation.image = std::make_shared<ImageBase>(2, 2, BV::ColorSpace::Grayscale, true);
    auto bare = object("cup", 10);
    data.getObjects(cups) = {cup, bare};
    // Asking for the list is enough to create the entry, so the stream carries a model with no
    // objects.
    data.getObjects(model("empty"));

    // The target starts with one model the stream lacks and one whose stored list is empty. The
    // first must survive and the second must lose its object; with "cups" added by the read, that
    // makes three entries.
    TrackerData read;
    read.getObjects(model("kept")).push_back(object("x", 1));
    read.getObjects(model("empty")).push_back(object("gone", 2));
    readFrom(bytesOf([&](ISerializationContext& w) { data.write(&w); }),
             [&](IDeserializationContext& r) { read.read(&r); });

    EXPECT_TRUE(read.isDataAvailable);
    ASSERT_EQ(read.trackers.size(), 3u);
    EXPECT_EQ(read.trackers.at(model("kept")).size(), 1u);  // not in the stream: stays
    EXPECT_TRUE(read.trackers.at(model("empty")).empty());
    const auto entry = read.trackers.find(model("cups"));
    ASSERT_NE(entry, read.trackers.end());
    const ObjectTrackingParameters::TrackerParams& params = entry->first;
    EXPECT_EQ(params.modelPath, "models/cups");
    EXPECT_TRUE(params.didResetConfig);
    ASSERT_TRUE(params.boundingBox.has_value());
    EXPECT_EQ((*params.boundingBox)[3], 0.4f);
    EXPECT_EQ(params.objectIdsToStopTracking, (std::vector<std::int32_t>{1, 258, -2}));
    // The count of 4 and the depth flag were set before writing, so finding both unset shows that
    // these two requests do not travel with the stream.
    EXPECT_FALSE(params.requestedObjectCount.has_value());
    EXPECT_FALSE(params.depthEstimationEnabled);
    ASSERT_EQ(entry->second.size(), 2u);
    const Object& back = *entry->second[0];
    EXPECT_EQ(back.id, 9);
    EXPECT_EQ(back.center, cup->center);
    EXPECT_EQ(back.size, cup->size);
    EXPECT_EQ(back.landmarks.at("rim"), glm::vec2(0.5f));
    EXPECT_EQ(back.directions.at("up"), glm::vec3(0.0f, 1.0f, 0.0f));
    EXPECT_EQ(back.events.at("lifted").confidence, 0.75f);
    EXPECT_TRUE(back.events.at("lifted").justStarted);
    EXPECT_EQ(back.segmentation.position.top, 0.4f);
    EXPECT_EQ(back.segmentation.image, nullptr);
    // From here to the depth, the values are those of a new object, not the cup's: no 3D
    // landmarks, the identity rotation with w last, scale 1 and depth 0.
    EXPECT_TRUE(back.rootRelative3dLandmarks.empty());
    EXPECT_EQ(back.boundingBoxRotation, glm::vec4(0.0f, 0.0f, 0.0f, 1.0f));
    EXPECT_EQ(back.scale, 1.0f);
    EXPECT_EQ(back.depth, 0.0f);
    EXPECT_EQ(entry->second[1]->segmentation.position.top, 0.0f);  // no image, no "segmentation"
}

// An id above 255 is needed to see the byte order: 258 is 1 * 256 + 2, so its low byte 2 comes
// first and the four bytes are 2, 1, 0, 0.
TEST(ObjectTrackingRecords, IdsToStopAreStoredAsLittleEndianInt32Bytes) {
    ObjectTrackingParameters::TrackerParams params = model("cups");
    params.objectIdsToStopTracking = {1, 258};
    std::vector<std::uint8_t> stored;
    readFrom(bytesOf([&](ISerializationContext& w) { params.write(&w); }), [&](IDeserializationContext& r) {
        r.begin("trackerParams");
        auto bytes = r.readBytes("objectIdsToStopTracking");
        ASSERT_TRUE(bytes.has_value());
        // Copied here because the result is a pointer and a length, and the reader it came from is
        // gone once readFrom returns.
        stored.assign(bytes->data, bytes->data + bytes->length);
        r.end();
    });
    EXPECT_EQ(stored, (std::vector<std::uint8_t>{1, 0, 0, 0, 2, 1, 0, 0}));
}

// The list of ids to stop is required and must hold whole int32 values.
TEST(ObjectTrackingRecords, ParametersWithoutTheirIdsOrWithAPartialIdAreRefused) {
    // A count of -1 leaves the field out altogether, while 5 writes one whole id and one stray
    // byte, a length that four does not divide.
    const struct {
        const char* what;
        int idBytes;
    } cases[] = {{"no ids", -1}, {"five bytes", 5}};
    for (const auto& c : cases) {
        const auto bytes = bytesOf([&](ISerializationContext& w) {
            // The group's other values are all written, so the exception can only be about the
            // ids.
            w.begin("trackerParams");
            w.writeString("modelKey", "cups");
            w.writeString("modelPath", "models/cups");
            w.writeBool("didResetConfig", false);
            const std::uint8_t ids[] = {7, 0, 0, 0, 9};
            if (c.idBytes >= 0)
                w.writeBytes("objectIdsToStopTracking", ids, static_cast<std::uint32_t>(c.idBytes));
            w.end();
        });
        ObjectTrackingParameters::TrackerParams read = model("hands");
        // The target already holds an id, so the test also shows that a missing list is not
        // covered by keeping the old one, as happens with a missing box.
        read.objectIdsToStopTracking = {3};
        EXPECT_THROW(readFrom(bytes, [&](IDeserializationContext& r) { read.read(&r); }), Exception) << c.what;
    }
}

// A model's parameters sit in their own group inside the entry's group of the same name,
// and a box is stored only when set; a read keeps a box the stream lacks.
TEST(ObjectTrackingRecords, ParametersNestTheirGroupInTheEntryOfTheSameName) {
    ObjectTrackingParameters::TrackerParams boxed = model("cups");
    boxed.boundingBox = std::array<float, 4>{0.1f, 0.2f, 0.3f, 0.4f};
    boxed.objectIdsToStopTracking = {7};
    for (const bool withBox : {true, false}) {
        ObjectTrackingParameters::TrackerParams params = withBox ? boxed : model("cups");
        TrackerData data;
        data.getObjects(params);
        // The expected stream is written call by call and compared as raw bytes, so renaming,
        // reordering or adding a stored field in the records' write makes this test fail.
        const auto expected = bytesOf([&](ISerializationContext& w) {
            w.begin("ObjectTracking");
            w.writeBool("isDataAvailable", false);
            w.begin("trackers");
            // An element of the list is a group without a name; it holds the model's parameters
            // first and then its objects.
            w.begin();
            w.begin("trackerParams");
            w.begin("trackerParams");
            w.writeString("modelKey", "cups");
            w.writeString("modelPath", "models/cups");
            w.writeBool("didResetConfig", false);
            if (withBox)
                w.writeVec4f("boundingBox", glm::vec4(0.1f, 0.2f, 0.3f, 0.4f));
            const std::uint8_t ids[] = {7, 0, 0, 0};
            // Without a box the parameters come from a fresh model that has no ids, and the field
            // is still written with zero length. The read needs it to be there.
            w.writeBytes("objectIdsToStopTracking", ids, withBox ? 4 : 0);
            w.end();
            w.end();
            w.begin("objects");
            w.end();
            w.end();
            w.end();
            w.end();
        });
        EXPECT_EQ(bytesOf([&](ISerializationContext& w) { data.write(&w); }), expected) << withBox;
    }
    // The target starts with a box and id 7 and reads a record that has neither. The key is
    // replaced and the id list emptied, but the box stays, so reading into a used object can leave
    // an old box behind.
    ObjectTrackingParameters::TrackerParams keeps = boxed;
    readFrom(bytesOf([&](ISerializationContext& w) { model("hands").write(&w); }),
             [&](IDeserializationContext& r) { keeps.read(&r); });
    EXPECT_EQ(keeps.modelKey, "hands");
    EXPECT_EQ(keeps.boundingBox, boxed.boundingBox);
    EXPECT_TRUE(keeps.objectIdsToStopTracking.empty());
}

// Without the group nothing changes; a group that lacks one of its values is an error,
// not a silent read.
// The mask's position is the rectangle's own record: an edge it lacks keeps its value.
TEST(ObjectTrackingRecords, AMaskPositionLackingAnEdgeKeepsThatEdge) {
    TrackerData::SegmentationTexture mask;
    mask.position = {1.0f, 2.0f, 3.0f, 4.0f};
    readFrom(bytesOf([](ISerializationContext& w) {
                 w.begin("position");
                 // Left is the rectangle's first value and top its fourth, so {1, 2, 3, 4} becomes
                 // {0.5, 2, 3, 0.75}, with the two middle edges untouched.
                 w.writeFloat("left", 0.5f);
                 w.writeFloat("top", 0.75f);
                 w.end();
             }),
             [&](IDeserializationContext& r) { mask.read(&r); });
    EXPECT_EQ(mask.position, Diorel::Rect(0.5f, 2.0f, 3.0f, 0.75f));
}

TEST(ObjectTrackingRecords, AGroupWithoutItsFlagOrItsListIsRefused) {
    // Each case leaves out exactly one of the two required values, so neither refusal can hide
    // behind the other.
    const struct {
        const char* what;
        bool flag, list;
    } cases[] = {{"no flag", false, true}, {"no list", true, false}};
    for (const auto& c : cases) {
        const auto bytes = bytesOf([&](ISerializationContext& w) {
            w.begin("ObjectTracking");
            if (c.flag)
                w.writeBool("isDataAvailable", true);
            if (c.list) {
                w.begin("trackers");
                w.end();
            }
            w.end();
        });
        TrackerData read;
        EXPECT_THROW(readFrom(bytes, [&](IDeserializationContext& r) { read.read(&r); }), Exception) << c.what;
    }
    // The stream read here holds nothing but the outer "frame" group. The flag and the object are
    // set beforehand so that a read which reset the record would be noticed.
    TrackerData kept;
    kept.isDataAvailable = true;
    kept.getObjects(model("cups")).push_back(object("cup", 1));
    readFrom(bytesOf([](ISerializationContext&) {}), [&](IDeserializationContext& r) { kept.read(&r); });
    EXPECT_TRUE(kept.isDataAvailable);
    EXPECT_EQ(kept.trackers.at(model("cups")).size(), 1u);

    // An empty entry of a list is written as an empty object.
    TrackerData withEmpty;
    // A null pointer does not survive the round trip: writing accepts it, and the read makes a
    // default object in its place, so the list keeps its length and the reader finds no null
    // there.
    withEmpty.getObjects(model("cups")).push_back(nullptr);
    TrackerData back;
    readFrom(bytesOf([&](ISerializationContext& w) { withEmpty.write(&w); }),
             [&](IDeserializationContext& r) { back.read(&r); });
    ASSERT_EQ(back.trackers.at(model("cups")).size(), 1u);
    ASSERT_NE(back.trackers.at(model("cups"))[0], nullptr);
    EXPECT_EQ(back.trackers.at(model("cups"))[0]->label, "");
}

}  // namespace
}  // namespace BV::Tracking::ObjectTracking
