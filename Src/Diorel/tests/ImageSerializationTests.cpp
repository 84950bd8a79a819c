/*
 * Round-trips images through the binary scene format and feeds the reader headers put together by
 * hand. Each test fills a BinarySerializer, closes it into a byte vector with bytesOf and gives
 * those bytes to a BinaryDeserializer, so writer and reader share nothing but the stored bytes.
 * Accepted images are compared by header and pixels; refused or absent ones must leave the target
 * image as it was.
 */
#include "Src/Common/ExceptionBase.h"
#include "Src/Diorel/Core/Serialization/BinaryDeserializer.h"
#include "Src/Diorel/Core/Serialization/BinarySerializer.h"
#include "Src/Diorel/Core/Serialization/ImageSerialization.h"
#include "Src/Image/BVImageBase.h"
#include "Src/Image/Formats/ColorSpace.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>

using BV::ColorSpace;
using BV::ImageBase;
using namespace BV::Diorel::Serialization;

namespace {
// Closes the writer, so call it once, after the last field.
std::vector<char> bytesOf(BinarySerializer& writer) {
    std::vector<char> out;
    writer.close(out);
    return out;
}

// A stored image with the given header fields and `dataBytes` pixel bytes.
std::vector<char> storedImage(int32_t width, int32_t height, const char* colorSpace, uint64_t stride,
                              uint32_t dataBytes) {
    BinarySerializer writer;
    // readImage leaves its image alone when none is stored, so this name must match the one it
    // looks for, or the refused headers would go unread.
    writer.begin("ImageBase");
    writer.writeInt32("width", width);
    writer.writeInt32("height", height);
    // at() throws for a name the map lacks, so a misspelled color space fails the test instead of
    // storing another value.
    writer.writeEnum("colorSpace", BV::Tracking::ColorSpace::Serialization::colorSpaceStringToEnumMap().at(colorSpace),
                     BV::Tracking::ColorSpace::Serialization::colorSpaceEnumToStringMap());
    writer.writeUInt64("bytesPerRow", stride);
    // The byte count is independent of the header, which lets a case store less than it declares.
    std::vector<uint8_t> data(dataBytes, 1);
    writer.writeBytes("data", data.data(), dataBytes);
    writer.end();
    return bytesOf(writer);
}
}  // namespace

TEST(ImageSerialization, RoundTripKeepsSizeLayoutStrideAndPixels) {
    ImageBase image(5, 3, ColorSpace::RGB, false);
    // The values wrap at 256 (byte 37 is 259, stored as 3); neighbours differ, so shifted data
    // would show.
    for (std::size_t i = 0; i < image.firstPlaneSize(); ++i)
        image.data[i] = static_cast<unsigned char>(i * 7);
    // Through the scene's serializable interface, as a scene reads any serializable.
    BinarySerializer writer;
    static_cast<ISerializable&>(image).write(&writer);
    BinaryDeserializer reader(bytesOf(writer));
    ImageBase copy;
    static_cast<ISerializable&>(copy).read(&reader);
    EXPECT_EQ(copy.width, 5);
    EXPECT_EQ(copy.height, 3);
    EXPECT_EQ(copy.colorSpace, ColorSpace::RGB);
    EXPECT_EQ(copy.bytesPerRow, image.bytesPerRow);
    ASSERT_TRUE(copy.data);
    EXPECT_EQ(std::memcmp(copy.data, image.data, image.firstPlaneSize()), 0);
}

TEST(ImageSerialization, AbsentImageLeavesTheImageAlone) {
    BinarySerializer writer;
    // An unrelated field, so the stream is not empty but holds no image.
    writer.writeInt32("other", 1);
    BinaryDeserializer reader(bytesOf(writer));
    ImageBase image(2, 2, ColorSpace::Red, true);
    unsigned char* before = image.data;
    readImage(image, &reader);
    EXPECT_EQ(image.data, before);
}

TEST(ImageSerialization, PlanarImagesComeBackWithoutAPlane) {
    ImageBase image(4, 4, ColorSpace::YCbCr, true);
    BinarySerializer writer;
    writeImage(image, &writer);
    BinaryDeserializer reader(bytesOf(writer));
    ImageBase copy;
    readImage(copy, &reader);
    EXPECT_EQ(copy.colorSpace, ColorSpace::YCbCr);
    // The second plane is not restored although the color space still says YCbCr, so users of a
    // read image must expect null here.
    EXPECT_EQ(copy.additionalData, nullptr);
    EXPECT_EQ(copy.additionalDataSize, 0u);
}

TEST(ImageSerialization, AStoredHeaderThatMatchesItsBytesIsRead) {
    // Four RGBA pixels take 16 bytes, so a stride of 20 leaves 4 bytes of padding per row, and 20
    // * 2 gives the 40 stored bytes. Byte 39 is the end of the last row's padding.
    BinaryDeserializer reader(storedImage(4, 2, "RGBA", 20, 40));
    ImageBase image;
    readImage(image, &reader);
    EXPECT_EQ(image.bytesPerRow, 20u);
    EXPECT_EQ(image.data[39], 1);
}

TEST(ImageSerialization, InconsistentOrHugeHeadersAreRefused) {
    struct Case {
        int32_t width, height;
        const char* colorSpace;
        uint64_t stride;
        uint32_t bytes;
    };
    // In the last two cases a wrapped product would be 0 and so equal the 0 stored bytes: 2^34 in
    // 32 bits, and 2^63 * 2 in 64 bits. A plain multiplication would let both through.
    const Case cases[] = {
        {4, 4, "RGBA", 16, 10},                                           // fewer bytes than the header says
        {4, 4, "RGBA", 8, 32},                                            // rows narrower than the pixels
        {-4, 4, "RGBA", 16, 0},                                           // negative size
        {65536, 65536, "RGBA", 262144, 0},                                // 2^34 bytes: would wrap in 32 bits
        {1, 2, "RGBA", std::numeric_limits<uint64_t>::max() / 2 + 1, 0},  // stride * height overflows
    };
    for (const Case& c : cases) {
        BinaryDeserializer reader(storedImage(c.width, c.height, c.colorSpace, c.stride, c.bytes));
        // The target owns a buffer beforehand, so a read that changed it before throwing would be
        // noticed.
        ImageBase image(1, 1, ColorSpace::Red, true);
        unsigned char* before = image.data;
        EXPECT_THROW(readImage(image, &reader), BV::Exception) << c.width << "x" << c.height << " " << c.stride;
        EXPECT_EQ(image.data, before);
        EXPECT_EQ(image.width, 1);
    }
}
