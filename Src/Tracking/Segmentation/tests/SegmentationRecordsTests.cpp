/*
 * Checks what TrackerData writes to and reads from the binary stream, and what
 * clearNonPlatformData lets go of. bytesOf wraps the writing function it is given in a
 * "TrackingData" section, written uses it for a whole record, and readInto opens the same section
 * and reads it back. Streams put together by hand, as in maskStream, have to nest and name their
 * sections the way TrackerData::read looks for them; they cover input such as repeated keys or
 * headers that disagree with their pixels. The clearing tests stay in memory and compare or watch
 * the image pointers.
 */
#include "Src/Common/ExceptionBase.h"
#include "Src/Diorel/Core/Serialization/BinaryDeserializer.h"
#include "Src/Diorel/Core/Serialization/BinarySerializer.h"
#include "Src/Diorel/Core/Serialization/ImageSerialization.h"
#include "Src/PlatformSpecific/ObjectiveC/BVImageObjC.h"
#include "Src/Tracking/TrackerImageRecords.h"
#include "Src/Image/Formats/ColorSpace.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>

namespace BV::Tracking::Segmentation {
namespace {

using Diorel::Serialization::BinaryDeserializer;
using Diorel::Serialization::BinarySerializer;

// `fill` must close each section it opens, since the end that follows it is meant for
// "TrackingData". The bytes are taken by close, after that outer section has ended.
std::vector<char> bytesOf(const std::function<void(BinarySerializer&)>& fill) {
    BinarySerializer writer;
    writer.begin("TrackingData");
    fill(writer);
    writer.end();
    std::vector<char> bytes;
    writer.close(bytes);
    return bytes;
}

std::vector<char> written(TrackerData& data) {
    return bytesOf([&](BinarySerializer& writer) { data.write(&writer); });
}

// `data` is not reset first, so a test can fill it beforehand and see which of the old entries
// reading replaces and which it leaves.
void readInto(TrackerData& data, const std::vector<char>& bytes) {
    BinaryDeserializer reader(bytes);
    reader.begin("TrackingData");
    data.read(&reader);
    reader.end();
}

// Fills the whole first plane with one value, so a test can check any pixel without knowing how it
// was written.
std::shared_ptr<ImageObjC> mask(int width, int height, unsigned char value) {
    auto image = std::make_shared<ImageObjC>(width, height, BV::ColorSpace::Grayscale, true);
    std::memset(image->data, value, image->firstPlaneSize());
    return image;
}

// The flag is set to true on purpose: a mask read from a stream has it false, which shows that the
// flag is not stored.
TrackerData::MaskData maskData(std::shared_ptr<ImageObjC> image, float percentage) {
    TrackerData::MaskData data;
    data.maskFlag = true;
    data.image = std::move(image);
    data.maskPercentage = percentage;
    return data;
}

// A "Segmentation" list of one system whose one mask has the given image header.
std::vector<char> maskStream(std::int32_t width, std::int32_t height, std::uint64_t bytesPerRow,
                             std::uint32_t storedBytes) {
    return bytesOf([&](BinarySerializer& writer) {
        // The number of stored bytes is independent of the header values, so a caller can describe
        // a picture larger or smaller than its pixels. The value 7 is what the reading test looks
        // for.
        const std::vector<unsigned char> pixels(storedBytes, 7);
        writer.begin("Segmentation");
        writer.begin();
        writer.writeString("segmentedImageKey", "people");
        writer.begin("maskMap");
        writer.begin();
        writer.writeString("maskKey", "person");
        writer.begin("MaskData");
        writer.begin("ImageBase");
        writer.writeInt32("width", width);
        writer.writeInt32("height", height);
        writer.writeEnum("colorSpace", 7, Tracking::ColorSpace::Serialization::colorSpaceEnumToStringMap());
        writer.writeUInt64("bytesPerRow", bytesPerRow);
        writer.writeBytes("data", pixels.data(), storedBytes);
        // Closes "ImageBase", so that the percentage becomes a field of "MaskData" and not of the
        // picture. The five ends after it close "MaskData", the mask's entry, "maskMap", the
        // system's entry and "Segmentation".
        writer.end();
        writer.writeFloat("maskPercentage", 0.5f);
        writer.end();
        writer.end();
        writer.end();
        writer.end();
        writer.end();
    });
}

TEST(SegmentationRecords, MasksRoundTripByKeyAndLabelWithoutTheFlagOrTheAvailability) {
    TrackerData data;
    data.segmentedMasks["people"]["person"] = maskData(mask(4, 3, 200), 0.25f);
    data.segmentedMasks["people"]["hair"] = maskData(mask(2, 2, 9), 0.0f);
    data.segmentedMasks["sky"]["sky"] = maskData(mask(5, 1, 1), 0.75f);
    data.platformMasks["portrait"] = maskData(mask(3, 3, 128), 0.5f);
    data.systemAvailability["people"] = true;
    data.supportedPlatformMasks.insert(TrackerData::PlatformMaskType::Person);

    TrackerData read;
    // Both entries exist before the read and meet different ends: the availability survives
    // because reading does not touch it, while the old mask has to vanish because the masks are
    // replaced, not merged.
    read.systemAvailability["kept"] = true;
    read.segmentedMasks["old"]["gone"] = maskData(mask(1, 1, 1), 1.0f);
    readInto(read, written(data));

    ASSERT_EQ(read.segmentedMasks.size(), 2u);
    ASSERT_EQ(read.segmentedMasks.at("people").size(), 2u);
    const auto& person = read.segmentedMasks.at("people").at("person");
    EXPECT_FALSE(person.maskFlag);
    EXPECT_EQ(person.maskPercentage, 0.25f);
    ASSERT_NE(person.image, nullptr);
    EXPECT_EQ(person.image->width, 4);
    EXPECT_EQ(person.image->height, 3);
    EXPECT_EQ(person.image->colorSpace, BV::ColorSpace::Grayscale);
    // Byte 11 is the last of the 4 * 3 pixels, in row 2 and column 3, so a picture cut short would
    // show here.
    EXPECT_EQ(person.image->data[11], 200);
    EXPECT_EQ(read.segmentedMasks.at("sky").at("sky").maskPercentage, 0.75f);
    EXPECT_EQ(read.platformMasks.at("portrait").image->data[4], 128);
    // Only the entry set before the read is there. The "people" entry of the written record did
    // not travel.
    EXPECT_EQ(read.systemAvailability, (std::map<std::string, bool>{{"kept", true}}));
    EXPECT_TRUE(read.supportedPlatformMasks.empty());
}

TEST(SegmentationRecords, AnEmptyRecordReadsBackEmptyAndRepeatedKeysKeepTheFirst) {
    TrackerData empty;
    TrackerData read;
    // An empty record must clear this entry too: nothing stored means no masks, not "keep the old
    // ones".
    read.platformMasks["old"] = maskData(mask(1, 1, 1), 1.0f);
    readInto(read, written(empty));
    EXPECT_TRUE(read.segmentedMasks.empty());
    EXPECT_TRUE(read.platformMasks.empty());

    auto repeated = bytesOf([](BinarySerializer& writer) {
        writer.begin("Segmentation");
        // Two entries with the same system key and the same mask key, differing only in the
        // percentage, so the value read back tells which one was kept.
        for (const float percentage : {0.1f, 0.9f}) {
            writer.begin();
            writer.writeString("segmentedImageKey", "people");
            writer.begin("maskMap");
            writer.begin();
            writer.writeString("maskKey", "person");
            writer.begin("MaskData");
            // This section has no "ImageBase" in front of the percentage, and the percentage is
            // still expected to be read.
            writer.writeFloat("maskPercentage", percentage);
            writer.end();
            writer.end();
            writer.begin();
            writer.writeString("maskKey", "bare");  // no "MaskData": defaults
            writer.end();
            writer.end();
            writer.end();
        }
        writer.end();
    });
    TrackerData twice;
    readInto(twice, repeated);
    ASSERT_EQ(twice.segmentedMasks.size(), 1u);
    // 0.1 belongs to the first entry; 0.9 here would mean that a repeated key overwrites.
    EXPECT_EQ(twice.segmentedMasks.at("people").at("person").maskPercentage, 0.1f);
    EXPECT_EQ(twice.segmentedMasks.at("people").at("bare").image, nullptr);
    EXPECT_EQ(twice.segmentedMasks.at("people").at("bare").maskPercentage, 0.0f);
}

TEST(SegmentationRecords, MaskStreamsWhosePixelsDoNotMatchTheirHeaderAreRefused) {
    struct Case {
        const char* what;
        std::int32_t width, height;
        std::uint64_t bytesPerRow;
        std::uint32_t stored;
    };
    // Each case breaks one relation between header and pixels. 8 rows of 8 bytes need 64 and 63
    // are stored; 0x4000 rows of 0x4000 bytes claim 268435456 with 16 stored; 2 rows of 4 bytes
    // match the 8 stored, but a row is 8 pixels wide; 2 rows of 2 bytes need 4 and 5 are stored.
    const Case cases[] = {
        {"truncated", 8, 8, 8, 63},
        {"oversized header", 0x4000, 0x4000, 0x4000, 16},
        {"stride shorter than a row", 8, 2, 4, 8},
        {"longer than its header", 2, 2, 2, 5},
    };
    for (const Case& c : cases) {
        TrackerData read;
        EXPECT_THROW(readInto(read, maskStream(c.width, c.height, c.bytesPerRow, c.stored)), Exception) << c.what;
    }
    // The counterpart that must pass: 2 rows of 8 bytes are exactly the 16 stored, and byte 15 is
    // the last of them. Without it, a reader that refused everything would satisfy the loop above.
    TrackerData exact;
    readInto(exact, maskStream(8, 2, 8, 16));
    EXPECT_EQ(exact.segmentedMasks.at("people").at("person").image->data[15], 7);
}

// The mask's picture is the engine image's own block: what the engine's image writer
// wrote reads as a mask, and a written mask reads with the engine's image reader.
TEST(SegmentationRecords, TheMaskPictureIsTheEngineImagesOwnBlock) {
    const auto picture = mask(3, 2, 42);
    TrackerData read;
    readInto(read, bytesOf([&](BinarySerializer& writer) {
                 writer.begin("PlatformSegmentation");
                 writer.begin("maskMap");
                 writer.begin();
                 writer.writeString("maskKey", "Person");
                 writer.begin("MaskData");
                 Diorel::Serialization::writeImage(*picture, &writer);
                 writer.writeFloat("maskPercentage", 0.5f);
                 writer.end();
                 writer.end();
                 writer.end();
                 writer.end();
             }));
    const auto& person = read.platformMasks.at("Person");
    ASSERT_NE(person.image, nullptr);
    EXPECT_EQ(person.image->width, 3);
    EXPECT_EQ(person.image->colorSpace, BV::ColorSpace::Grayscale);
    // The last pixel of the second row, addressed through the stride because rows may be longer
    // than the 3 pixels they show.
    EXPECT_EQ(person.image->data[person.image->bytesPerRow + 2], 42);
    EXPECT_EQ(person.maskPercentage, 0.5f);

    TrackerData data;
    data.platformMasks["Person"] = maskData(picture, 0.5f);
    data.platformMasks["bare"] = maskData(nullptr, 0.0f);  // written as an empty picture
    BinaryDeserializer reader(written(data));
    reader.begin("TrackingData");
    reader.begin("PlatformSegmentation");
    reader.begin("maskMap");
    ImageBase back, bare;  // "Person" sorts before "bare"
    ImageBase* images[] = {&back, &bare};
    for (int i = 0; i < 2; ++i) {
        // Opens the entry by its position, without reading its key, so the order in which the map
        // was written decides which image receives which picture.
        reader.begin(i);
        reader.begin("MaskData");
        Diorel::Serialization::readImage(*images[i], &reader);
        reader.end();
        reader.end();
    }
    EXPECT_EQ(back.height, 2);
    EXPECT_EQ(back.data[back.bytesPerRow + 2], 42);
    // A mask without an image still writes a picture block, with width 0 and no pixels, so the
    // engine's reader gets through it like any other.
    EXPECT_EQ(bare.width, 0);
    EXPECT_EQ(bare.data, nullptr);
}

TEST(SegmentationRecords, ClearingKeepsWhatThePlatformDeliveredAndTheMaskSizeIsFixed) {
    TrackerData data;
    data.segmentedMasks["people"]["person"] = maskData(mask(1, 1, 1), 0.5f);
    data.systemAvailability["people"] = true;
    data.platformMasks["Person"] = maskData(mask(1, 1, 1), 0.5f);
    data.supportedPlatformMasks.insert(TrackerData::PlatformMaskType::Portrait);
    // Taken before the clearing, so that it can show afterwards that the platform image was
    // neither replaced nor duplicated.
    TrackerData copy = data;
    data.clearNonPlatformData();
    EXPECT_TRUE(data.segmentedMasks.empty());
    EXPECT_TRUE(data.systemAvailability.empty());
    EXPECT_EQ(data.platformMasks.size(), 1u);
    EXPECT_EQ(data.supportedPlatformMasks.size(), 1u);
    // Copies share the mask images.
    EXPECT_EQ(copy.platformMasks.at("Person").image, data.platformMasks.at("Person").image);
    EXPECT_EQ(TrackerData::getSegmentedImageSize(), (Size<int>{96, 96}));
    EXPECT_NE(TrackerData::getSegmentedImageSize(), TrackerData::SegmentedImageSizeUnsupported);
}

TEST(SegmentationRecords, ClearingLetsGoOfTheTrackersPicturesOnlyAndTheNextFrameStartsEmpty) {
    TrackerData data;
    data.segmentedMasks["people"]["person"] = maskData(mask(1, 1, 1), 0.5f);
    data.segmentedMasks["people"]["hair"] = maskData(mask(1, 1, 2), 0.25f);
    data.segmentedMasks["sky"]["sky"] = maskData(mask(1, 1, 3), 0.75f);
    data.systemAvailability = {{"people", true}, {"sky", true}, {"being created", false}};
    data.platformMasks["Person"] = maskData(mask(1, 1, 4), 0.5f);
    data.supportedPlatformMasks.insert(TrackerData::PlatformMaskType::Portrait);
    // Weak pointers, because a shared one would keep the image alive and the expiry checked below
    // could not happen. The record is the sole owner of both images: each was moved into it.
    const std::weak_ptr<ImageObjC> tracked = data.segmentedMasks["people"]["person"].image;
    const std::weak_ptr<ImageObjC> platform = data.platformMasks["Person"].image;

    data.clearNonPlatformData();
    EXPECT_TRUE(data.segmentedMasks.empty());
    EXPECT_TRUE(data.systemAvailability.empty());
    EXPECT_TRUE(tracked.expired());
    ASSERT_EQ(data.platformMasks.count("Person"), 1u);
    // Comparing with the locked pointer shows that the very same image stayed, not an equal one
    // made anew.
    EXPECT_EQ(data.platformMasks.at("Person").image, platform.lock());
    EXPECT_EQ(data.platformMasks.at("Person").maskPercentage, 0.5f);
    EXPECT_EQ(data.supportedPlatformMasks.count(TrackerData::PlatformMaskType::Portrait), 1u);

    // The next frame's entries are new ones: a label of the last frame is not there.
    TrackerData::MaskMap& masks = data.segmentedMasks["people"];
    EXPECT_TRUE(masks.empty());
    // operator[] inserts a default entry for the missing label, so these checks see the values a
    // new mask starts with.
    EXPECT_EQ(masks["person"].image, nullptr);
    EXPECT_EQ(masks["person"].maskPercentage, 0.0f);
    EXPECT_EQ(data.systemAvailability.count("sky"), 0u);
}

}  // namespace
}  // namespace BV::Tracking::Segmentation
