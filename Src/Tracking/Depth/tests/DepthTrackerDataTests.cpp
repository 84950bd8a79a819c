// The stored form of depth frames: the units and rounding of each image,
// the JPEG colour, the keys a reader falls back on and what it keeps.
#include "Src/Common/ExceptionBase.h"
#include "Src/Diorel/Core/Serialization/BinaryDeserializer.h"
#include "Src/Diorel/Core/Serialization/BinarySerializer.h"
#include "Src/Tracking/Depth/DepthImageCodec.h"
#include "Src/Tracking/TrackerImageRecords.h"

#include <gtest/gtest.h>

#include <opencv2/imgcodecs.hpp>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace BV::Tracking::Depth {
namespace {

using Diorel::Serialization::BinaryDeserializer;
using Diorel::Serialization::BinarySerializer;
using Diorel::Serialization::IDeserializationContext;
using Diorel::Serialization::ISerializationContext;
using DepthFrame = TrackerData::DepthFrame;

// Runs the callback inside one "root" group and returns the finished bytes. The group is ended
// before close hands the buffer over.
std::vector<char> written(const std::function<void(ISerializationContext&)>& fill) {
    BinarySerializer writer;
    writer.begin("root");
    { fill(writer); }
    writer.end();
    std::vector<char> bytes;
    writer.close(bytes);
    return bytes;
}

// Opens the same "root" group that written creates. Each call builds a new reader, so the same
// bytes can be read several times from the start.
void readBack(const std::vector<char>& bytes, const std::function<void(IDeserializationContext&)>& read) {
    BinaryDeserializer reader(bytes);
    reader.begin("root");
    read(reader);
    reader.end();
}

// The CRC-32 that PNG uses, computed bit by bit. It lets a test alter a PNG header and still give
// it a matching checksum.
std::uint32_t pngCrc(const unsigned char* bytes, std::size_t length) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < length; ++i) {
        crc ^= bytes[i];
        // Subtracting the low bit from zero gives a mask of all ones or all zeros, so the
        // polynomial is applied only when that bit was set.
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return crc ^ 0xFFFFFFFFu;
}

std::vector<char> writtenFrame(DepthFrame frame) {
    return written([&](ISerializationContext& records) { frame.write(&records); });
}

// Checks each value twice: as the raw integer image in the record and as the float image a frame
// makes of it. The second part does the same for confidence and disparity, which use another
// factor.
TEST(DepthFrameStorage, ImagesAreStoredInTheirUnitsAndReadBackRounded) {
    struct Case {
        const char* name;
        float value;
        float depthScale;
        int stored;       // what the PNG holds
        float readBack;   // depthImage after reading into a new frame
        float readScale;  // depthScale after reading
    };
    // Depth is stored in tenths with the scale multiplied in: 1.26 becomes 12.6 and then 13, 1.25
    // becomes 12.5 and then 12, and 7000 would need 70000 but stops at 65535. In the last case 20
    // * 0.1 * 10 gives 20, which reads back as 2.0 with a scale of 1.
    const Case cases[] = {
        {"rounds up", 1.26f, 1.0f, 13, 1.3f, 1.0f},
        {"half rounds to even", 1.25f, 1.0f, 12, 1.2f, 1.0f},
        {"saturates", 7000.0f, 1.0f, 65535, 6553.5f, 1.0f},
        {"scale folded into the values", 20.0f, 0.1f, 20, 2.0f, 1.0f},
    };
    for (const Case& c : cases) {
        DepthFrame frame;
        frame.depthImage = cv::Mat(2, 3, CV_32F, cv::Scalar(c.value));
        frame.depthScale = c.depthScale;
        const auto bytes = writtenFrame(frame);
        readBack(bytes, [&](IDeserializationContext& records) {
            const cv::Mat stored = readImage(&records, "depthImage");
            // A failed ASSERT inside the lambda leaves only the lambda; the checks after readBack
            // still run.
            ASSERT_EQ(stored.type(), CV_16UC1) << c.name;
            EXPECT_EQ(stored.at<std::uint16_t>(1, 2), c.stored) << c.name;
        });
        DepthFrame read;
        readBack(bytes, [&](IDeserializationContext& records) { read.read(&records); });
        ASSERT_EQ(read.depthImage.type(), CV_32FC1) << c.name;
        EXPECT_NEAR(read.depthImage.at<float>(1, 2), c.readBack, 1e-4f * c.readBack) << c.name;
        EXPECT_FLOAT_EQ(read.depthScale, c.readScale) << c.name;
        // Whatever the scale, the depth the frame stands for is the written one (to a tenth).
        EXPECT_NEAR(read.depthImage.at<float>(0, 0) * read.depthScale, std::min(c.value * c.depthScale, 6553.5f),
                    0.05f + 1e-4f * c.value)
            << c.name;
        // A frame that had a scale of its own before still stands for the written depth.
        DepthFrame scaled;
        scaled.depthScale = 0.5f;
        readBack(bytes, [&](IDeserializationContext& records) { scaled.read(&records); });
        // Reading has to reset the scale along with the image: were 0.5 kept, a depth of 1.3 would
        // stand for 0.65.
        EXPECT_FLOAT_EQ(scaled.depthScale, 1.0f) << c.name;
        EXPECT_NEAR(scaled.depthImage.at<float>(1, 2), c.readBack, 1e-4f * c.readBack) << c.name;
    }

    DepthFrame confidence;
    // Both images use a factor of 255: a confidence of 0.5 gives 127.5 and is stored as 128, and a
    // disparity of 2 is stored as 510. Disparity needs the 16-bit image for that.
    confidence.confidenceImage = (cv::Mat_<float>(1, 3) << 0.5f, 1.0f, 0.0f);
    confidence.disparityImage = cv::Mat(1, 3, CV_32F, cv::Scalar(2.0f));
    const auto bytes = writtenFrame(confidence);
    readBack(bytes, [](IDeserializationContext& records) {
        const cv::Mat stored = readImage(&records, "confidenceImage");
        ASSERT_EQ(stored.type(), CV_8UC1);
        EXPECT_EQ(stored.at<std::uint8_t>(0, 0), 128);
        EXPECT_EQ(stored.at<std::uint8_t>(0, 1), 255);
        EXPECT_EQ(readImage(&records, "disparityImage").at<std::uint16_t>(0, 0), 510);
    });
    DepthFrame read;
    readBack(bytes, [&](IDeserializationContext& records) { read.read(&records); });
    // The rounding shows after reading: 128 / 255 is about 0.502, not the 0.5 that was written.
    EXPECT_NEAR(read.confidenceImage.at<float>(0, 0), 128.0f / 255.0f, 1e-6f);
    EXPECT_FLOAT_EQ(read.confidenceImage.at<float>(0, 1), 1.0f);
    EXPECT_FLOAT_EQ(read.disparityImage.at<float>(0, 0), 2.0f);
}

TEST(DepthFrameStorage, ColourIsJpegAtQualityNinetyAndOtherEncodingsAreRefused) {
    cv::Mat rgb(24, 32, CV_8UC3);
    // Noise makes the encoded bytes depend strongly on the quality setting, so a different quality
    // would hardly pass the comparison.
    cv::randu(rgb, 0, 255);
    std::vector<unsigned char> expected;
    ASSERT_TRUE(cv::imencode(".jpg", rgb, expected, {cv::IMWRITE_JPEG_QUALITY, 90}));
    // Expected and actual bytes come from the same OpenCV library, so the comparison does not
    // depend on one particular encoder's output.
    EXPECT_EQ(encodeImage(".jpg", rgb), expected);
    std::vector<unsigned char> png;
    ASSERT_TRUE(cv::imencode(".png", rgb, png, {cv::IMWRITE_PNG_COMPRESSION, 0}));
    EXPECT_EQ(encodeImage(".png", rgb), png);

    // The extension has to match exactly: ".jpeg" and "png" are refused although they name formats
    // that are accepted as ".jpg" and ".png".
    for (const char* extension : {".bmp", ".jpeg", "png", ""}) {
        try {
            encodeImage(extension, rgb);
            ADD_FAILURE() << extension << " was encoded";
        } catch (const Exception& error) {
            EXPECT_STREQ(error.what(), "Unknown encoding") << extension;
        }
    }
}

// The target frame already holds depth and colour, and the record has neither. The old depth must
// survive the read while the old colour must be cleared.
TEST(DepthFrameStorage, ReadingKeepsMissingDepthButNotMissingColour) {
    DepthFrame stored;
    // A single flat colour keeps the loss from JPEG small, so a tolerance of 2 is enough below.
    stored.rgbThumbnail = cv::Mat(4, 4, CV_8UC3, cv::Scalar(10, 20, 30));
    stored.baseline = 0.25f;
    stored.timestamp = {3.5, true};
    const auto bytes = writtenFrame(stored);

    DepthFrame frame;
    frame.depthImage = cv::Mat(2, 2, CV_32F, cv::Scalar(4.0f));
    frame.rgb = cv::Mat(2, 2, CV_8UC3, cv::Scalar(1, 2, 3));
    readBack(bytes, [&](IDeserializationContext& records) { frame.read(&records); });
    EXPECT_FLOAT_EQ(frame.depthImage.at<float>(0, 0), 4.0f);
    EXPECT_TRUE(frame.rgb.empty());
    ASSERT_EQ(frame.rgbThumbnail.size(), cv::Size(4, 4));
    // Three different channel values make a swapped order visible: channel 2 would then read about
    // 10 instead of 30.
    EXPECT_NEAR(frame.rgbThumbnail.at<cv::Vec3b>(2, 2)[2], 30, 2);
    EXPECT_FLOAT_EQ(frame.baseline, 0.25f);
    // 3.5 has an exact binary form, so plain equality is right here.
    EXPECT_EQ(frame.timestamp.seconds, 3.5);

    // A block that is no image is an error of the stored data, not a crash.
    const auto broken = written([](ISerializationContext& records) {
        const char junk[] = "not a png";
        // sizeof counts the terminating zero as well, so the block is 10 bytes long.
        records.writeBytes("depthImage", junk, sizeof(junk));
    });
    DepthFrame target;
    readBack(broken, [&](IDeserializationContext& records) { EXPECT_THROW(target.read(&records), Exception); });
    // Nor is a header claiming a picture of a billion pixels.
    std::vector<unsigned char> huge = encodeImage(".png", cv::Mat(1, 1, CV_16U, cv::Scalar(1)));
    const unsigned char side[4] = {0x00, 0x01, 0x00, 0x00};  // 65536 a side
    // A PNG starts with an 8-byte signature, a 4-byte length and the 4-byte chunk name, which puts
    // the width at offset 16 and the height at 20.
    std::memcpy(huge.data() + 16, side, 4);
    std::memcpy(huge.data() + 20, side, 4);
    const std::uint32_t crc = pngCrc(huge.data() + 12, 17);  // over "IHDR" and its 13 bytes: a valid header
    // The checksum follows the 17 covered bytes, at offset 12 + 17 = 29, with its highest byte
    // first. Without it the image could be refused for a bad checksum and the size limit would go
    // untested.
    for (int i = 0; i < 4; ++i)
        huge[29 + static_cast<std::size_t>(i)] = static_cast<unsigned char>(crc >> (24 - 8 * i));
    const auto claimed = written([&](ISerializationContext& records) {
        records.writeBytes("depthImage", huge.data(), static_cast<std::uint32_t>(huge.size()));
    });
    readBack(claimed, [&](IDeserializationContext& records) {
        try {
            target.read(&records);
            ADD_FAILURE() << "a billion pixels were read";
        } catch (const Exception& error) {
            // The exact message shows that the size was the reason and not a failed decode.
            EXPECT_STREQ(error.what(), "Header 'depthImage' holds an image too large to read");
        }
    });
    // The same target went through both failed reads, and neither may leave an image in it.
    EXPECT_TRUE(target.depthImage.empty());
}

// Looks at the nesting of the records first, then at a complete read, and last at reading with one
// of the two records absent.
TEST(DepthFrameStorage, CameraAndTimeAreNestedRecordsThatAReaderRequires) {
    DepthFrame stored;
    stored.cameraInfo = CameraInfo(CameraType::Back, 500.0f, {640, 480}, RectTransform{});
    stored.timestamp = {7.25, true};
    const auto bytes = writtenFrame(stored);
    readBack(bytes, [](IDeserializationContext& records) {
        // Each under its own key, holding its type's own group.
        EXPECT_FALSE(records.hasValue("CameraInfo"));
        EXPECT_FALSE(records.hasValue("Timestamp"));
        records.begin("cameraInfo");
        EXPECT_TRUE(records.hasValue("CameraInfo"));
        records.end();
        records.begin("timestamp");
        EXPECT_TRUE(records.hasValue("Timestamp"));
        records.end();
    });
    DepthFrame read;
    readBack(bytes, [&](IDeserializationContext& records) { read.read(&records); });
    EXPECT_EQ(read.cameraInfo.type(), CameraType::Back);
    EXPECT_EQ(read.cameraInfo.size().width, 640);
    EXPECT_EQ(read.timestamp.seconds, 7.25);
    EXPECT_TRUE(read.timestamp.valid);

    // A frame without either record does not load.
    for (const char* missing : {"cameraInfo", "timestamp"}) {
        // The other record is written as an empty group, so the error has to name the one that is
        // absent.
        const auto partial = written([&](ISerializationContext& records) {
            records.writeFloat("baseline", 0.5f);
            for (const char* key : {"cameraInfo", "timestamp"}) {
                if (std::string(key) == missing)
                    continue;
                records.begin(key);
                records.end();
            }
        });
        DepthFrame target;
        readBack(partial, [&](IDeserializationContext& records) {
            try {
                target.read(&records);
                ADD_FAILURE() << "read without " << missing;
            } catch (const Exception& error) {
                // Comparing the whole message, key included, catches a read that fails for another
                // reason.
                EXPECT_EQ(std::string(error.what()), std::string("cannot find header with name ") + missing);
            }
        });
    }
}

TEST(DepthTrackerDataStorage, PresentSlotsAreWrittenAndTheOldSingleFrameKeyFillsSlotZero) {
    const auto frameOf = [](float depth) {
        DepthFrame frame;
        frame.depthImage = cv::Mat(1, 2, CV_32F, cv::Scalar(depth));
        return frame;
    };
    TrackerData data;
    // Only one slot gets an image, so the key of the empty slot must not appear in the record.
    data.rightDepth = frameOf(2.0f);
    const auto bytes = written([&](ISerializationContext& records) { data.write(&records); });
    readBack(bytes, [](IDeserializationContext& records) {
        EXPECT_FALSE(records.hasValue("leftDepth"));
        EXPECT_TRUE(records.hasValue("rightDepth"));
    });

    // Holds the newer and the older key for the same slot with different depths, 1 and 3, so the
    // result shows which one wins.
    const auto legacy = written([&](ISerializationContext& records) {
        records.begin("leftDepth");
        // The whole frame is written, because a reader refuses one without its camera and time
        // records.
        frameOf(1.0f).write(&records);
        records.end();
        records.begin("depthFrame");
        frameOf(3.0f).write(&records);
        records.end();
    });
    TrackerData read;
    readBack(legacy, [&](IDeserializationContext& records) { read.read(&records); });
    EXPECT_FLOAT_EQ(read.leftDepth.depthImage.at<float>(0, 0), 3.0f);  // the older key is read last
    // A slot whose key is absent stays empty and does not make the read fail.
    EXPECT_TRUE(read.rightDepth.depthImage.empty());
}

}  // namespace
}  // namespace BV::Tracking::Depth
