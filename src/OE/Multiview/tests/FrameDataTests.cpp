/*
 * Checks how a frame takes in grey, RGBY and chroma bytes, copies itself, and passes through
 * record streams and separate colour files. The tests build inputs from a seeded byte pattern,
 * feed them to a frame and compare the stored bytes with an expectation computed independently
 * from the same source. Luma goes in before chroma, because the chroma plane takes its size from
 * the frame. The stream tests write a frame to a temporary folder and construct another from it,
 * then repeat this with shortened and altered data to see which parts survive.
 */
#include <gtest/gtest.h>

#include <numeric>
#include <string>
#include <vector>

#include "src/OE/Common/Serialise.h"
#include "src/OE/Debug/testing/VisionLogCapture.h"
#include "src/OE/Multiview/FrameData.h"
#include "testing/base/TempFolder.h"

namespace {

using OE::FrameData;
using OE::ImagePyramid;

OE::Camera cameraOf(int width, int height) { return OE::Camera(width, height, 60.0); }

// Repeatable pattern in which neighbouring bytes differ by 31 or 32 modulo 251, so a row read one
// byte off or in the wrong direction shows up. For seed 1 it starts 7, 38; byte 13 is (403 + 7 +
// 1) % 251 = 160.
std::vector<unsigned char> bytes(std::size_t count, int seed) {
    std::vector<unsigned char> data(count);
    for (std::size_t i = 0; i < count; ++i)
        data[i] = static_cast<unsigned char>((i * 31 + seed * 7 + i / 13) % 251);
    return data;
}

// Copies whole rows including any padding, so comparing the result with width * height expected
// bytes also demands that level 0 is stored without padding.
std::vector<unsigned char> level0(const FrameData& frame) {
    const auto& image = frame.pyramid->GetLevelImage(0);
    return std::vector<unsigned char>(image.data, image.data + image.stride * image.height);
}

TEST(VisionFrameData, StoresGreyRowsWithStrideAndMirroring) {
    const int w = 7, h = 5;
    // The 60 bytes serve both layouts: 12-byte rows use all of them, packed 7-byte rows the first
    // 35.
    const std::vector<unsigned char> source = bytes(12 * h, 1);  // rows 12 bytes apart
    struct Case {
        unsigned long stride;
        bool mirror;
    };
    for (const Case c : {Case{12, false}, Case{12, true}, Case{0, false}, Case{0, true}}) {
        FrameData frame(3, ImagePyramid::Box2x2);
        frame.SetImageData(cameraOf(w, h), 1.5, source.data(), c.stride, c.mirror);
        // A stride of 0 stands for packed rows. The mirrored pixel x = 0, y = 1 then comes from
        // byte 7 + 6 = 13, and with stride 12 from byte 12 + 6 = 18.
        const unsigned long step = c.stride ? c.stride : w;
        std::vector<unsigned char> expected;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                expected.push_back(source[y * step + (c.mirror ? w - 1 - x : x)]);
        EXPECT_EQ(level0(frame), expected) << c.stride << " " << c.mirror;
        EXPECT_EQ(frame.mirrored, c.mirror);
        EXPECT_EQ(frame.time, 1.5);
        EXPECT_EQ(frame.camera.width, w);
    }

    // RGBY: only every fourth byte; a one-pixel-wide image mirrors to itself.
    std::vector<unsigned char> rgby = bytes(4 * 6 * 3, 2);
    FrameData frame(2, ImagePyramid::FourTap);
    frame.SetImageDataRGBY(cameraOf(6, 3), 2.0, rgby.data(), 0, true);
    std::vector<unsigned char> expected;
    // Rows are 6 * 4 = 24 bytes and the grey value is the last byte of its pixel, so mirrored
    // pixel x = 0, y = 1 comes from byte 24 + 20 + 3 = 47.
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 6; ++x)
            expected.push_back(rgby[y * 24 + 4 * (5 - x) + 3]);
    EXPECT_EQ(level0(frame), expected);
    // Clearing the other three bytes of each pixel must leave level 0 unchanged; a grey value
    // mixed from the colour channels would not pass.
    for (std::size_t i = 0; i < rgby.size(); ++i)
        if (i % 4 != 3)
            rgby[i] = 0;
    frame.SetImageDataRGBY(cameraOf(6, 3), 2.0, rgby.data(), 0, true);
    EXPECT_EQ(level0(frame), expected);

    const std::vector<unsigned char> column{1, 2, 3, 4};
    FrameData narrow(1, ImagePyramid::Box2x2);
    narrow.SetImageData(cameraOf(1, 4), 0, column.data(), 0, true);
    EXPECT_EQ(level0(narrow), column);
}

TEST(VisionFrameData, PyramidIsReusedUntilTheSizeOrSettingsChange) {
    const std::vector<unsigned char> image = bytes(64 * 48, 3);
    FrameData frame(3, ImagePyramid::Gaussian);
    frame.SetImageData(cameraOf(64, 48), 0, image.data(), 0, false);
    // The address is compared only while size and settings stay the same. After a rebuild it would
    // prove nothing, since a new object may land where the old one was; the later checks look at
    // width and level count instead.
    const ImagePyramid* first = frame.pyramid.get();
    frame.SetImageData(cameraOf(64, 48), 1, image.data(), 0, false);
    EXPECT_EQ(frame.pyramid.get(), first);
    // Each level halves the one before: 64, 32, 16.
    EXPECT_EQ(frame.pyramid->GetLevelImage(2).width, 16);
    frame.SetImageData(cameraOf(32, 48), 2, image.data(), 0, false);
    EXPECT_EQ(frame.pyramid->width, 32);
    // Changing the field alone does not touch the existing pyramid; the next SetImageData acts on
    // it.
    frame.numLevels = 2;
    frame.SetImageData(cameraOf(32, 48), 3, image.data(), 0, false);
    EXPECT_EQ(frame.pyramid->numLevels, 2);
}

TEST(VisionFrameData, ChromaKeepsItsFirstSize) {
    // Odd sizes round down when halved: 641 x 481 gives 320 x 240 chroma pixels, at two bytes each
    // 640 bytes a row.
    const std::vector<unsigned char> luma = bytes(641 * 481, 4);
    FrameData frame(2, ImagePyramid::Box2x2);
    frame.SetImageData(cameraOf(641, 481), 0, luma.data(), 0, false);
    const std::vector<unsigned char> chroma = bytes(700 * 240, 5);
    frame.AddColourData(chroma.data(), 700);
    ASSERT_TRUE(frame.colourData);
    EXPECT_EQ(frame.colourData->width, 320);
    EXPECT_EQ(frame.colourData->height, 240);
    EXPECT_EQ(frame.colourData->stride, 640);
    // The last stored byte comes from source byte 239 * 700 + 639 = 167939, which shows that the
    // 60 padding bytes of each source row were skipped.
    EXPECT_EQ(frame.colourData->Row(239)[639], chroma[239 * 700 + 639]);

    // The plane keeps its first size when the frame's size changes; its rows
    // are read at that size.
    const std::vector<unsigned char> small = bytes(20 * 10, 6);
    frame.SetImageData(cameraOf(20, 10), 0, small.data(), 0, false);
    // The buffer must hold 640 * 240 bytes although the frame is now 20 x 10, because the plane's
    // kept size decides how much is read. Stride 0 again means packed rows, here of 640 bytes.
    const std::vector<unsigned char> sameChroma = bytes(640 * 240, 7);
    frame.AddColourData(sameChroma.data(), 0);
    EXPECT_EQ(frame.colourData->width, 320);
    EXPECT_EQ(frame.colourData->height, 240);
    EXPECT_EQ(std::vector<unsigned char>(frame.colourData->data, frame.colourData->data + 640 * 240), sameChroma);
}

TEST(VisionFrameData, CopiesAreDeep) {
    const std::vector<unsigned char> luma = bytes(16 * 8, 8);
    FrameData source(2, ImagePyramid::FourTap);
    source.SetImageData(cameraOf(16, 8), 4.0, luma.data(), 0, true);
    const std::vector<unsigned char> chroma = bytes(16 * 4, 9);
    source.AddColourData(chroma.data(), 0);
    source.attitude = Eigen::Quaterniond(0, 1, 0, 0);
    source.attitudeValid = true;
    source.gps.valid = true;
    source.vendorSlamData.state = 2;

    const FrameData copy(source);
    EXPECT_NE(copy.pyramid->GetLevelImage(0).data, source.pyramid->GetLevelImage(0).data);
    EXPECT_NE(copy.colourData->data, source.colourData->data);
    // Flipping bytes in the source after the copy shows that the two share no pixels, at level 0
    // or in the chroma plane.
    source.pyramid->GetLevelImage(0).data[0] ^= 0xff;
    source.colourData->data[0] ^= 0xff;
    // Luma was mirrored on the way in, so its first pixel is the last of the 16-pixel source row.
    // Chroma is stored as given: its byte 0 is still chroma[0], even in a mirrored frame.
    EXPECT_EQ(copy.pyramid->GetLevelImage(0).data[0], luma[15]);
    EXPECT_EQ(copy.colourData->data[0], chroma[0]);
    EXPECT_TRUE(copy.mirrored && copy.attitudeValid && copy.gps.valid);
    EXPECT_EQ(copy.vendorSlamData.state, 2);
    EXPECT_EQ(copy.numLevels, 2);

    // Where the source lacks chroma the copy keeps its own.
    FrameData target(copy);
    FrameData withoutChroma(2, ImagePyramid::FourTap);
    withoutChroma.SetImageData(cameraOf(16, 8), 0, luma.data(), 0, false);
    target.Copy(withoutChroma);
    ASSERT_TRUE(target.colourData);
    EXPECT_FALSE(target.mirrored);
}

TEST(VisionFrameData, RoundTripsThroughRecordsAndColourFiles) {
    QuorTesting::TempFolder folder;
    const std::vector<unsigned char> luma = bytes(40 * 30, 10);
    FrameData written(3, ImagePyramid::FourTap);
    written.SetImageData(cameraOf(40, 30), 12.25, luma.data(), 0, true);
    const std::vector<unsigned char> chroma = bytes(40 * 15, 11);
    written.AddColourData(chroma.data(), 0);
    // A unit quaternion (4 * 0.25 = 1) whose components are exact in binary, so the exact
    // comparison after reading is fair.
    written.attitude = Eigen::Quaterniond(0.5, 0.5, -0.5, 0.5);
    written.attitudeValid = true;
    {
        // The inner scope destroys the writer before the file is opened for reading.
        OE::SerialiseWriter writer(folder.file("frame.bin"), 1);
        written.Serialise(writer);
    }
    OE::SerialiseReader reader(folder.file("frame.bin"));
    const FrameData read(reader);
    // The reader must use up exactly what was written; a field added to only one side shows here.
    EXPECT_EQ(reader.BytesLeft(), 0);
    EXPECT_EQ(read.camera.width, 40);
    EXPECT_EQ(read.camera.focalLength, written.camera.focalLength);
    EXPECT_EQ(read.numLevels, 3);
    EXPECT_EQ(read.filterType, ImagePyramid::FourTap);
    for (int level = 0; level < 3; ++level) {
        const auto& a = read.pyramid->GetLevelImage(level);
        const auto& b = written.pyramid->GetLevelImage(level);
        EXPECT_EQ(std::vector<unsigned char>(a.data, a.data + a.stride * a.height),
                  std::vector<unsigned char>(b.data, b.data + b.stride * b.height));
    }
    ASSERT_TRUE(read.colourData);
    EXPECT_EQ(std::vector<unsigned char>(read.colourData->data, read.colourData->data + chroma.size()), chroma);
    EXPECT_EQ(read.time, 12.25);
    EXPECT_EQ(read.attitude.coeffs(), written.attitude.coeffs());
    // Both flags were true when written and come back false, while the attitude itself survives.
    // Code that relies on them has to set them again after reading.
    EXPECT_FALSE(read.mirrored);
    EXPECT_FALSE(read.attitudeValid);

    FrameData frame(read);
    // Unloading writes the plane to the file and drops it from the frame, so the same path must be
    // given to reload it.
    frame.UnloadColourData(folder.file("colour.bin"));
    EXPECT_FALSE(frame.colourData);
    frame.ReloadColourData(folder.file("colour.bin"));
    ASSERT_TRUE(frame.colourData);
    EXPECT_EQ(frame.colourData->data[17], chroma[17]);

    // Without chroma: a 0 x 0 record, read back as none.
    FrameData grey(2, ImagePyramid::Box2x2);
    grey.SetImageData(cameraOf(8, 8), 0, luma.data(), 0, false);
    grey.UnloadColourData(folder.file("none.bin"));
    grey.ReloadColourData(folder.file("none.bin"));
    EXPECT_FALSE(grey.colourData);
    {
        OE::SerialiseWriter writer(folder.file("grey.bin"), 1);
        grey.Serialise(writer);
    }
    OE::SerialiseReader greyReader(folder.file("grey.bin"));
    const FrameData greyRead(greyReader);
    EXPECT_FALSE(greyRead.colourData);
    EXPECT_EQ(greyRead.numLevels, 2);
}

TEST(VisionFrameData, CutOrCorruptStreamsGiveEmptyParts) {
    QuorTesting::TempFolder folder;
    const std::vector<unsigned char> luma = bytes(8 * 6, 12);
    FrameData written(2, ImagePyramid::Box2x2);
    written.SetImageData(cameraOf(8, 6), 3, luma.data(), 0, false);
    const std::vector<unsigned char> chroma = bytes(8 * 3, 13);
    written.AddColourData(chroma.data(), 0);
    {
        OE::SerialiseWriter writer(folder.file("frame.bin"), 1);
        written.Serialise(writer);
    }
    const std::string data = QuorTesting::TempFolder::read(folder.file("frame.bin"));
    OE::Testing::VisionLogCapture capture;
    // Tries each proper prefix, from an empty stream to one byte short. A part may be absent, but
    // one that is present must have its proper width: 8 for luma, 8 / 2 = 4 for chroma.
    for (std::size_t size = 0; size < data.size(); ++size) {
        OE::SerialiseReader reader(data.data(), size);
        const FrameData cut(reader);
        if (cut.pyramid) {
            EXPECT_EQ(cut.pyramid->GetLevelImage(0).width, 8);
        }
        if (cut.colourData) {
            EXPECT_EQ(cut.colourData->width, 4);
        }
    }
    // The chroma record's width, height and stride follow the camera (44 with
    // the version) and the pyramid (16 + 12 + 48 bytes).
    const std::size_t chromaAt = 4 + 40 + 16 + 12 + 48;
    // A negative value, one whose double no longer fits 32 bits, and the largest int are put into
    // one field at a time, at offsets 120, 124 and 128. The chroma is refused, yet the pyramid
    // read before it stays.
    for (std::int32_t value : {-1, 1 << 30, 0x7fffffff})
        for (std::size_t field = 0; field < 3; ++field) {
            std::string corrupt = data;
            std::memcpy(corrupt.data() + chromaAt + 4 * field, &value, 4);
            OE::SerialiseReader reader(corrupt.data(), corrupt.size());
            const FrameData refused(reader);
            EXPECT_FALSE(refused.colourData) << field << " = " << value;
            EXPECT_TRUE(refused.pyramid);
        }
    OE::SerialiseReader missing(folder.file("absent.bin"));
    // The copy starts with chroma, so the check shows that a failed reload leaves none rather than
    // the old plane.
    FrameData frame(written);
    frame.ReloadColourData(folder.file("absent.bin"));
    EXPECT_FALSE(frame.colourData);
}

}  // namespace
