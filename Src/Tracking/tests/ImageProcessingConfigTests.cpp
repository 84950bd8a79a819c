/*
 * Checks how the image processing configuration, the camera information and the timestamp are
 * stored and read back, and how configurations share cameras. A lambda fills a writer, bytesOf
 * closes it into a byte vector, and readInto plays those bytes into an object. That object often
 * holds presets that differ from the stored values, so a check can tell a field that was read from
 * one that was left alone. The last two tests work on objects in memory, without any bytes.
 */
#include "Src/Common/ExceptionBase.h"
#include "Src/Common/ImageProcessingConfig.h"
#include "Src/Common/Timestamp.h"
#include "Src/Diorel/Core/Serialization/BinaryDeserializer.h"
#include "Src/Diorel/Core/Serialization/BinarySerializer.h"

#include <gtest/gtest.h>

#include <functional>

namespace BV {
namespace {

using Diorel::Serialization::BinaryDeserializer;
using Diorel::Serialization::BinarySerializer;

// The writer hands out its bytes on close, so everything a test stores has to be written inside
// fill.
std::vector<char> bytesOf(const std::function<void(BinarySerializer&)>& fill) {
    BinarySerializer writer;
    fill(writer);
    std::vector<char> bytes;
    writer.close(bytes);
    return bytes;
}

// Through the scene's serializable interface, as a scene reads any serializable.
void readInto(Diorel::Serialization::ISerializable& config, const std::vector<char>& bytes) {
    BinaryDeserializer reader(bytes);
    config.read(&reader);
}

// The height is half the width in whole numbers: 1280 gives 1280 by 640, and a width of 1 gives a
// height of 0.
std::shared_ptr<CameraInfo> camera(CameraType type, int width) {
    auto info = std::make_shared<CameraInfo>();
    info->setType(type);
    info->setSize({width, width / 2});
    return info;
}

// Stores the words as one raw block of 4 bytes each, so {640, 480} becomes 8 bytes. The length
// follows the vector, which lets a test store blocks of other lengths, even an empty one.
void writeSizeBytes(BinarySerializer& writer, const char* key, std::vector<std::int32_t> words) {
    writer.writeBytes(key, words.data(), static_cast<std::uint32_t>(words.size() * 4));
}

TEST(ImageProcessingConfig, RoundTripStoresCamerasSizesGenerationAndStereoModeOnly) {
    ImageProcessingConfig config;
    config.imageCameras = {camera(CameraType::Front, 640), camera(CameraType::Back, 1280)};
    config.inputSize = {1280, 1440};
    config.outputSize = {1920, 1080};
    config.specsVer = ImageProcessingConfig::TARNWICK;
    config.stereoMode = 1;
    // These two values differ from the 0 the reader starts with, so the checks below would catch
    // them if they were stored and read.
    config.frameIndex = 1;
    config.leftLutTextureId = 7;

    ImageProcessingConfig read;
    // Three slots, two of them null, against two stored cameras: the read has to drop one slot and
    // put cameras into the null ones.
    read.imageCameras = {nullptr, nullptr, camera(CameraType::Front, 10)};
    read.rightLutTextureId = 9;
    readInto(read, bytesOf([&](BinarySerializer& w) {
                 static_cast<Diorel::Serialization::ISerializable&>(config).write(&w);
             }));

    ASSERT_EQ(read.imageCameras.size(), 2u);  // resized to the stored count
    EXPECT_EQ(ImageProcessingConfig::getCameraAt(read, 0).type(), CameraType::Front);
    EXPECT_EQ(ImageProcessingConfig::getCameraAt(read, 1).type(), CameraType::Back);
    EXPECT_EQ(ImageProcessingConfig::getCameraAt(read, 1).size(), (CameraSize{1280, 640}));
    EXPECT_EQ(read.inputSize, (Size<int>{1280, 1440}));
    EXPECT_EQ(read.outputSize, (Size<int>{1920, 1080}));
    EXPECT_EQ(read.specsVer, ImageProcessingConfig::TARNWICK);
    EXPECT_EQ(read.stereoMode, 1);
    // Fields outside the stored set keep the reader's values.
    EXPECT_EQ(read.frameIndex, 0u);
    EXPECT_EQ(read.leftLutTextureId, 0u);
    // The 9 was set on the reader alone, so a read that reset unstored fields to 0 would fail
    // here.
    EXPECT_EQ(read.rightLutTextureId, 9u);
}

// The camera information and the timestamp read and write themselves as every serializable
// of the scene does; a record without their key leaves them as they were.
TEST(SceneSerializables, CameraInfoAndTimestampGoThroughTheSerializableInterface) {
    CameraInfo camera(CameraType::Back, 1000.0f, {1280, 720}, RectTransform{});
    Timestamp stamp{2.5, true};
    // Both records go into one stream, and a single reader takes them back in the order they were
    // written.
    const auto bytes = bytesOf([&](BinarySerializer& w) {
        static_cast<Diorel::Serialization::ISerializable&>(camera).write(&w);
        static_cast<Diorel::Serialization::ISerializable&>(stamp).write(&w);
    });
    CameraInfo readCamera;
    Timestamp readStamp;
    BinaryDeserializer reader(bytes);
    static_cast<Diorel::Serialization::ISerializable&>(readCamera).read(&reader);
    static_cast<Diorel::Serialization::ISerializable&>(readStamp).read(&reader);
    EXPECT_EQ(readCamera.type(), CameraType::Back);
    EXPECT_EQ(readCamera.size(), (CameraSize{1280, 720}));
    EXPECT_FLOAT_EQ(readCamera.fx(), 1000.0f);
    EXPECT_EQ(readStamp.seconds, 2.5);
    EXPECT_TRUE(readStamp.valid);

    Timestamp kept{7.0, true};
    readInto(kept, bytesOf([](BinarySerializer& w) { w.writeInt32("other", 1); }));
    EXPECT_EQ(kept.seconds, 7.0);
    EXPECT_TRUE(kept.valid);
}

TEST(ImageProcessingConfig, AGroupWithoutCamerasChangesNothing) {
    ImageProcessingConfig read;
    read.inputSize = {3, 4};
    read.specsVer = 1;
    read.stereoMode = 0;
    // The stored 640 by 480 differs from the preset 3 by 4, so a read that applied the group
    // despite its missing camera list would show.
    readInto(read, bytesOf([](BinarySerializer& w) {
                 w.begin("ImageProcessingConfig");
                 writeSizeBytes(w, "InputSize", {640, 480});
                 w.writeInt32("LunettixVer", 2);
                 w.end();
             }));
    EXPECT_EQ(read.inputSize, (Size<int>{3, 4}));
    EXPECT_EQ(read.specsVer, 1);
    EXPECT_EQ(read.stereoMode, 0);
    // This one camera comes from the default constructor; the read leaves the list alone too.
    ASSERT_EQ(read.imageCameras.size(), 1u);

    readInto(read, bytesOf([](BinarySerializer& w) { w.writeInt32("Other", 1); }));  // no group at all
    EXPECT_EQ(read.specsVer, 1);
}

TEST(ImageProcessingConfig, MissingGenerationAndStereoModeReadAsNone) {
    ImageProcessingConfig read;
    // Neither preset is -1, so the checks prove that a missing key overwrites the field once the
    // group has a camera list.
    read.specsVer = 2;
    read.stereoMode = 1;
    // Removes the default camera, so the one counted after the read can only come from the stored
    // slot.
    read.imageCameras.clear();
    readInto(read, bytesOf([](BinarySerializer& w) {
                 w.begin("ImageProcessingConfig");
                 w.begin("ImageCameras");
                 // An unnamed group is one element of the list; with nothing inside, it still
                 // counts as a slot.
                 w.begin();
                 w.end();
                 w.end();
                 w.end();
             }));
    EXPECT_EQ(read.specsVer, -1);
    EXPECT_EQ(read.stereoMode, -1);
    ASSERT_EQ(read.imageCameras.size(), 1u);
    EXPECT_NE(read.imageCameras[0], nullptr);  // an empty slot gets a default camera
    EXPECT_EQ(read.inputSize, (Size<int>{-1, -1}));
}

TEST(ImageProcessingConfig, SizeBytesFollowTheBlockRules) {
    struct Case {
        std::vector<std::int32_t> words;  // stored as 4 bytes each; empty stores 0 bytes
        // An empty text means the read must succeed; otherwise it is the exact message expected.
        std::string error;
    };
    const Case cases[] = {
        {{640, 480, 1, 2}, ""},  // 16 bytes: the first size is used
        {{640}, "Header 'InputSize' has invalid size"},
        {{}, "Header 'InputSize' found but has 0 bytes serialized."},
        {{640, 480, 5}, "Header 'InputSize' has invalid size"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.words.size());
        auto bytes = bytesOf([&](BinarySerializer& w) {
            w.begin("ImageProcessingConfig");
            // The list may be empty but must be there: without it the group is passed over, as
            // tested above, and InputSize would not be applied.
            w.begin("ImageCameras");
            w.end();
            writeSizeBytes(w, "InputSize", c.words);
            w.end();
        });
        ImageProcessingConfig read;
        if (c.error.empty()) {
            readInto(read, bytes);
            EXPECT_EQ(read.inputSize, (Size<int>{640, 480}));
            // The empty stored list shrinks the default single camera to none.
            EXPECT_TRUE(read.imageCameras.empty());
        } else {
            try {
                readInto(read, bytes);
                // Records the failure without leaving the test, so the remaining cases still run.
                ADD_FAILURE() << "no failure";
            } catch (const Exception& e) {
                EXPECT_EQ(std::string(e.what()), c.error);
            }
        }
    }
}

TEST(ImageProcessingConfig, TrackingCamerasAreSharedWithoutChangingTheCount) {
    auto a = camera(CameraType::Front, 100), b = camera(CameraType::Back, 200);
    auto own0 = camera(CameraType::Front, 1), own1 = camera(CameraType::Front, 2);
    struct Case {
        std::vector<std::shared_ptr<CameraInfo>> mine, other, expected;
    };
    // The receiver keeps its own number of slots. A lone source camera fills both of two slots, a
    // surplus source camera is ignored, and an empty source changes nothing.
    const Case cases[] = {
        {{own0, own1}, {a}, {a, a}},
        {{own0, own1}, {a, b}, {a, b}},
        {{own0}, {a, b}, {a}},
        {{own0, own1}, {}, {own0, own1}},
        {{}, {a}, {}},
    };
    for (const Case& c : cases) {
        ImageProcessingConfig mine, other;
        mine.imageCameras = c.mine;
        other.imageCameras = c.other;
        mine.getTrackingCamerasFrom(other);
        // Shared pointers compare by address, so cameras copied with equal content would not pass.
        EXPECT_EQ(mine.imageCameras, c.expected);
    }
}

TEST(ImageProcessingConfig, CopiesShareCamerasAndSlotsAreChecked) {
    ImageProcessingConfig config(*camera(CameraType::Back, 64));
    config.deviceTexts[2] = "serial";
    config.stabilizationTransform[2][0] = 0.5f;
    ImageProcessingConfig copy(config);
    EXPECT_EQ(copy.imageCameras[0], config.imageCameras[0]);
    EXPECT_EQ(copy.deviceTexts[2], "serial");
    EXPECT_EQ(copy.stabilizationTransform[2][0], 0.5f);

    // The configuration was built from one camera, so slot 1 is just past the end; setting it
    // throws instead of growing the list.
    EXPECT_THROW(config.setCameraAt(1, camera(CameraType::Front, 8)), Exception);
    EXPECT_EQ(config.imageCameras.size(), 1u);
    // With frameIndex 1 and a single camera there is nothing to select.
    config.frameIndex = 1;
    EXPECT_THROW(ImageProcessingConfig::getSelectedCamera(config), Exception);
}

}  // namespace
}  // namespace BV
