/*
 * Checks that the detector's tracker record survives a trip through the binary serializer. The two
 * helpers wrap a record in one named block, so a test can write it, read it back and compare
 * fields. Other tests build the stream by hand to leave parts out, and look at the factory, the
 * type name maps and the fixed settings beside the record.
 */
#include "Src/Common/ExceptionBase.h"
#include "Src/Diorel/Core/Serialization/BinaryDeserializer.h"
#include "Src/Diorel/Core/Serialization/BinarySerializer.h"
#include "Src/Tracking/TrackerRecords.h"

#include <gtest/gtest.h>

namespace BV::Tracking::ObjectDetectorTracker {
namespace {

using Diorel::Serialization::BinaryDeserializer;
using Diorel::Serialization::BinarySerializer;

// The block name must match the one readInto opens. The bytes are taken from close, after the
// block has ended.
std::vector<char> written(TrackerData& data) {
    BinarySerializer writer;
    writer.begin("objectDetectorTrackerData");
    data.write(&writer);
    writer.end();
    std::vector<char> bytes;
    writer.close(bytes);
    return bytes;
}

void readInto(TrackerData& data, const std::vector<char>& bytes) {
    BinaryDeserializer reader(bytes);
    reader.begin("objectDetectorTrackerData");
    data.read(&reader);
    reader.end();
}

// The two entries differ in dynamic type, so the test shows that the type travels with each
// element and that their order is kept.
TEST(ObjectDetectorRecords, HandsAndPlainObjectsRoundTripByTypeAndTheListTakesTheStoredLength) {
    TrackerData data;
    data.isDataAvailable = true;
    auto hand = std::make_shared<TrackerData::HandObject>();
    hand->label = "hand";
    hand->center = {0.25f, 0.75f};
    hand->size = {0.125f, 0.5f};
    hand->id = 7;
    // The points and directions all have different values, so two fields swapped between write and
    // read would show up in the comparisons below.
    hand->palmPoint = {0.1f, 0.2f};
    hand->wristPoint = {0.3f, 0.4f};
    hand->palmDirection = {0.0f, -1.0f, 0.5f};
    hand->normDirection = {1.0f, 0.0f, -0.5f};
    hand->handSize = 0.3f;
    // isClose keeps its default while the other two flags are set; a flag written in another's
    // place would fail one of the three checks.
    hand->isOpen = true;
    hand->isPoint = true;
    auto plain = std::make_shared<TrackerData::Object>();
    plain->label = "cup";
    plain->center = {0.5f, 0.5f};
    plain->id = 2;
    data.objects = {hand, plain};

    TrackerData read;
    read.objects.resize(5);  // longer lists shrink
    readInto(read, written(data));
    EXPECT_TRUE(read.isDataAvailable);
    ASSERT_EQ(read.objects.size(), 2u);
    // The cast succeeds when a HandObject was created on reading, which the label alone could not
    // show.
    const auto* back = dynamic_cast<const TrackerData::HandObject*>(read.objects[0].get());
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->label, "hand");
    EXPECT_EQ(back->center, hand->center);
    EXPECT_EQ(back->size, hand->size);
    EXPECT_EQ(back->id, 7);
    EXPECT_EQ(back->palmPoint, hand->palmPoint);
    EXPECT_EQ(back->wristPoint, hand->wristPoint);
    EXPECT_EQ(back->palmDirection, hand->palmDirection);
    EXPECT_EQ(back->normDirection, hand->normDirection);
    EXPECT_EQ(back->handSize, 0.3f);
    EXPECT_TRUE(back->isOpen);
    EXPECT_FALSE(back->isClose);
    EXPECT_TRUE(back->isPoint);
    EXPECT_EQ(read.objects[1]->getType(), ObjectType::OBJECT);
    EXPECT_EQ(read.objects[1]->label, "cup");
    EXPECT_EQ(read.objects[1]->id, 2);

    TrackerData empty;
    // Reads into the record that still holds two objects and a true flag, so both must be
    // overwritten by the empty record's values.
    readInto(read, written(empty));
    EXPECT_FALSE(read.isDataAvailable);
    EXPECT_TRUE(read.objects.empty());
}

// The label here is "hand", yet the element comes back as a plain object: the stored type decides
// what is created, not the label.
TEST(ObjectDetectorRecords, AnElementWithoutATypeIsAPlainObjectAndUnknownTypesAreRefused) {
    BinarySerializer writer;
    writer.begin("objectDetectorTrackerData");
    writer.writeBool("isDataAvailable", true);
    writer.begin("objects");
    // The unnamed block is one list element and "object" sits inside it. The four end calls below
    // close object, element, list and record in that order.
    writer.begin();
    writer.begin("object");
    writer.writeString("label", "hand");
    writer.writeVec2f("center", glm::vec2(0.5f));
    writer.writeVec2f("size", glm::vec2(0.25f));
    writer.writeInt32("id", 3);
    writer.end();
    writer.end();
    writer.end();
    writer.end();
    std::vector<char> bytes;
    writer.close(bytes);
    TrackerData read;
    readInto(read, bytes);
    ASSERT_EQ(read.objects.size(), 1u);
    EXPECT_EQ(read.objects[0]->getType(), ObjectType::OBJECT);
    EXPECT_EQ(read.objects[0]->id, 3);

    try {
        // The cast makes a value the factory has no object for; the factory must throw rather than
        // return an empty pointer.
        ObjectFactory::getInstance().createObject(static_cast<ObjectType>(5));
        FAIL() << "an unknown type made an object";
    } catch (const Exception& error) {
        EXPECT_STREQ(error.what(), "ObjectDetectorTracker::ObjectFactory doesn't supported this object type");
    }
    EXPECT_EQ(Serialization::objectTypeEnumToStringMap().at(1), "HAND");
    EXPECT_EQ(Serialization::objectTypeStringToEnumMap().at("OBJECT"), 0);
    // Width comes first, so this is a portrait size: 360 wide and 640 high.
    EXPECT_EQ(TrackerData::getProcessingImageSize(), (Size<int>{360, 640}));
    EXPECT_NE(TrackerData::getProcessingImageSize(), TrackerData::ImageSizeUnsupported);
    EXPECT_EQ(TrackerData::getDetectorRunPeriod(), 0.2f);
}

// A damaged stream is an error, not the last frame's objects; an entry a failed read left
// empty is written as an empty plain object.
TEST(ObjectDetectorRecords, AStreamWithoutTheListFailsAndAnEmptyEntryWritesAsAPlainObject) {
    // This record block holds the flag but no "objects" list, and reading it must throw.
    BinarySerializer writer;
    writer.begin("objectDetectorTrackerData");
    writer.writeBool("isDataAvailable", true);
    writer.end();
    std::vector<char> bytes;
    writer.close(bytes);
    TrackerData read;
    read.objects = {std::make_shared<TrackerData::Object>()};
    EXPECT_THROW(readInto(read, bytes), Exception);

    TrackerData withEmpty;
    // resize adds one null pointer, which write has to cope with; it comes back as a real object
    // with an empty label.
    withEmpty.objects.resize(1);
    TrackerData back;
    readInto(back, written(withEmpty));
    ASSERT_EQ(back.objects.size(), 1u);
    ASSERT_NE(back.objects[0], nullptr);
    EXPECT_EQ(back.objects[0]->getType(), ObjectType::OBJECT);
    EXPECT_EQ(back.objects[0]->label, "");
}

}  // namespace
}  // namespace BV::Tracking::ObjectDetectorTracker
