/*
 * Checks ImagePyramid from end to end: level sizes, the downsampling filters, serialisation,
 * unloading and reloading of levels, and the tiled picture. A test typically fills level 0 with a
 * computed pattern, calls Update() to derive the smaller levels and compares pixels with values
 * worked out by hand or by a plain loop. The tests of stored data use files in a temporary folder
 * or byte buffers in memory, and a log capture counts the lines that refused input leaves behind.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <opencv2/core.hpp>
#include <string>
#include <vector>

#include "ImageTestImages.h"
#include "src/OE/Common/Serialise.h"
#include "src/OE/Debug/testing/VisionLogCapture.h"
#include "src/OE/Image/ImageConversions.h"
#include "src/OE/Image/ImageOpenCV.h"
#include "src/OE/Image/ImagePyramid.h"
#include "testing/allocation/AllocationCounter.h"
#include "testing/base/TempFolder.h"

namespace {

using OE::ImagePyramid;
using OE::Testing::greyImage;

// Replaces level 0 with a picture of the same size and leaves the smaller levels as they were, so
// a test that looks at those has to call Update() afterwards.
void fill(ImagePyramid& pyramid, const std::function<int(int, int)>& value) {
    OE::Image<unsigned char, 1>& level0 = pyramid.GetLevelImage(0);
    level0 = greyImage(level0.width, level0.height, value);
}

bool same(const OE::Image<unsigned char, 1>& a, const OE::Image<unsigned char, 1>& b) {
    // The size test comes first because cv::norm needs two pictures of equal size, and && skips it
    // on a mismatch. A NORM_INF of 0 means that no pixel differs, not even by 1.
    return a.width == b.width && a.height == b.height &&
           cv::norm(OE::OpenCVImage(a), OE::OpenCVImage(b), cv::NORM_INF) == 0;
}

TEST(VisionPyramid, LevelSizesHalveToEvenSides) {
    const ImagePyramid pyramid(640, 480, 9, ImagePyramid::Box2x2);
    // Each side is halved with the fraction dropped, then lowered to an even number: 30 gives 15
    // and so 14, 6 gives 3 and so 2. The last step takes 2 to 1 and so to 0, which makes an empty
    // ninth level legal.
    const std::pair<int, int> sizes[] = {{640, 480}, {320, 240}, {160, 120}, {80, 60}, {40, 30},
                                         {20, 14},   {10, 6},    {4, 2},     {2, 0}};
    for (int level = 0; level < 9; ++level) {
        EXPECT_EQ(pyramid.GetLevelImage(level).width, sizes[level].first) << level;
        EXPECT_EQ(pyramid.GetLevelImage(level).height, sizes[level].second) << level;
        // Rows are packed: the stride equals the width, without padding.
        EXPECT_EQ(pyramid.GetLevelImage(level).stride, sizes[level].first);
    }
    EXPECT_EQ(ImagePyramid::NextLevelSize(641), 320);
    EXPECT_EQ(ImagePyramid::NextLevelSize(90), 44);
    EXPECT_THROW(pyramid.GetLevelImage(9), std::out_of_range);
    EXPECT_THROW(pyramid.GetLevelImage(-1), std::out_of_range);
    EXPECT_THROW(ImagePyramid(4, -4, 2, ImagePyramid::Box2x2), std::invalid_argument);
}

TEST(VisionPyramid, FilterWorkedValues) {
    ImagePyramid box(4, 4, 2, ImagePyramid::Box2x2);
    // The block sums to 11, and 11 / 4 = 2.75: the expected 2 shows truncation, where rounding
    // would give 3.
    fill(box, [](int x, int y) { return x < 2 && y < 2 ? 1 + x + 2 * y + (x && y) : 0; });  // block 1, 2, 3, 5
    box.Update();
    EXPECT_EQ(box.GetLevelImage(1).Row(0)[0], 2);

    // Vector lanes and per-pixel tails give the truncating mean everywhere.
    ImagePyramid wide(70, 10, 2, ImagePyramid::Box2x2);
    // 70 x 10 shrinks to 34 x 4, because 35 and 5 drop to even numbers. The last two source
    // columns and rows therefore have no pixel in level 1.
    fill(wide, [](int x, int y) { return (x * 97 + y * 61 + x * y) % 256; });
    wide.Update();
    const OE::Image<unsigned char, 1>& s = wide.GetLevelImage(0);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 34; ++x)
            ASSERT_EQ(wide.GetLevelImage(1).Row(y)[x], (s.Row(2 * y)[2 * x] + s.Row(2 * y)[2 * x + 1] +
                                                        s.Row(2 * y + 1)[2 * x] + s.Row(2 * y + 1)[2 * x + 1]) >>
                                                           2)
                << x << "," << y;

    // 641 x 481: Box2x2 never reads the last column and row; FourTap does.
    for (auto filter : {ImagePyramid::Box2x2, ImagePyramid::FourTap}) {
        ImagePyramid odd(641, 481, 3, filter);
        // Just the odd last column and row are white, so a value above 0 beside them proves that
        // the filter reached them.
        fill(odd, [](int x, int y) { return x == 640 || y == 480 ? 255 : 0; });
        odd.Update();
        const OE::Image<unsigned char, 1>& level1 = odd.GetLevelImage(1);
        EXPECT_EQ(level1.width, 320);
        EXPECT_EQ(odd.GetLevelImage(2).width, 160);
        // FourTap pixel 319 reads columns 637 to 640. Column 640 has weight 1 of 8 across and the
        // full 8 down, so (2040 + 32) >> 6 = 32. Box2x2 stops at column 639 and gives 0. The next
        // check is the same for rows 477 to 480.
        EXPECT_EQ(level1.Row(100)[319], filter == ImagePyramid::FourTap ? (255 * 8 + 32) >> 6 : 0);
        EXPECT_EQ(level1.Row(239)[100], filter == ImagePyramid::FourTap ? (255 * 8 + 32) >> 6 : 0);
    }

    for (auto filter : {ImagePyramid::FourTap, ImagePyramid::Gaussian, ImagePyramid::Box2x2}) {
        ImagePyramid constant(37, 29, 3, filter);
        // Weights that did not add up to one, or a border filled with some other value, would move
        // a pixel away from 77.
        fill(constant, [](int, int) { return 77; });
        constant.Update();
        for (int level = 1; level < 3; ++level)
            EXPECT_EQ(cv::countNonZero(OE::OpenCVImage(constant.GetLevelImage(level)) != 77), 0) << filter;
    }

    // A one-pixel vertical line: the (1, 3, 3, 1) / 8 profile across columns, rounded half up.
    ImagePyramid line(16, 8, 2, ImagePyramid::FourTap);
    // Pixel 2 reads columns 3 to 6 and meets column 5 with weight 3, giving 1952 >> 6 = 30. Pixel
    // 3 reads columns 5 to 8 and meets it with weight 1, giving 672 >> 6 = 10.
    fill(line, [](int x, int) { return x == 5 ? 80 : 0; });
    line.Update();
    const unsigned char* row = line.GetLevelImage(1).Row(1);
    EXPECT_EQ(std::vector<int>(row, row + 5), (std::vector<int>{0, 0, (3 * 8 * 80 + 32) >> 6, (8 * 80 + 32) >> 6, 0}));

    ImagePyramid gaussian(20, 12, 2, ImagePyramid::Gaussian);
    fill(gaussian, [](int x, int y) { return (x * 31 + y * 11) % 256; });
    gaussian.Update();
    // The Gaussian filter is a blur followed by taking every second pixel: level 1 at (3, 2) must
    // equal the blurred level 0 at (6, 4).
    OE::Image<unsigned char, 1> blurred(20, 12);
    OE::ImageGaussianBlur(gaussian.GetLevelImage(0), blurred);
    EXPECT_EQ(gaussian.GetLevelImage(1).Row(2)[3], blurred.Row(4)[6]);

    // Once warm, an update reuses the filter's working pictures and rebuilds the same levels.
    ImagePyramid steady(64, 48, 3, ImagePyramid::Gaussian);
    fill(steady, [](int x, int y) { return (x * 13 + y * 5) % 256; });
    // This first Update() may allocate, so it has to stay outside the counted call.
    steady.Update();
    // The copy owns its pixels and so keeps the first results while steady is updated again.
    const ImagePyramid first(steady);
    EXPECT_EQ(QuorTesting::allocationsOf([&] { steady.Update(); }), 0u);
    for (int level = 1; level < 3; ++level) {
        const OE::Image<unsigned char, 1>& a = first.GetLevelImage(level);
        const OE::Image<unsigned char, 1>& b = steady.GetLevelImage(level);
        for (int y = 0; y < a.height; ++y)
            EXPECT_EQ(std::vector<int>(a.Row(y), a.Row(y) + a.width), std::vector<int>(b.Row(y), b.Row(y) + b.width))
                << "level " << level << " row " << y;
    }
}

TEST(VisionPyramid, SerialisesLevelZeroAndRebuildsTheRest) {
    QuorTesting::TempFolder folder;
    ImagePyramid written(64, 48, 4, ImagePyramid::FourTap);
    fill(written, [](int x, int y) { return (x * x + y * 7) % 256; });
    written.Update();
    {
        // The inner scope destroys the writer before the file is measured and read back.
        OE::SerialiseWriter writer(folder.file("p.bin"), 1);
        written.Serialise(writer);
    }
    // The version, four 32-bit header values, level 0's width, height and stride, then its 3072
    // pixels: 3104 bytes in all. The smaller levels are not stored.
    EXPECT_EQ(std::filesystem::file_size(folder.file("p.bin")), 4u + 16 + 12 + 64 * 48);
    OE::SerialiseReader reader(folder.file("p.bin"));
    // No Update() follows, so the reading constructor itself has to rebuild levels 1 to 3 with the
    // stored filter.
    const ImagePyramid read(reader);
    ASSERT_EQ(read.numLevels, 4);
    EXPECT_EQ(read.filterType, ImagePyramid::FourTap);
    for (int level = 0; level < 4; ++level)
        EXPECT_TRUE(same(read.GetLevelImage(level), written.GetLevelImage(level))) << level;
    const ImagePyramid copy(read);
    EXPECT_TRUE(same(copy.GetLevelImage(3), written.GetLevelImage(3)));
    // Different addresses show that the copy does not share level 0's pixels.
    EXPECT_NE(copy.GetLevelImage(0).data, read.GetLevelImage(0).data);
}

TEST(VisionPyramid, RefusesCutAndCorruptRecords) {
    QuorTesting::TempFolder folder;
    ImagePyramid written(8, 6, 2, ImagePyramid::Box2x2);
    // Update() is not needed here, as the record holds level 0 alone.
    fill(written, [](int x, int y) { return x + y; });
    {
        OE::SerialiseWriter writer(folder.file("p.bin"), 1);
        written.Serialise(writer);
    }
    const std::string bytes = QuorTesting::TempFolder::read(folder.file("p.bin"));
    OE::Testing::VisionLogCapture capture;
    // The record is 4 + 16 + 12 + 48 = 80 bytes, so this tries each prefix from 0 to 79 bytes, the
    // last of them one pixel short. A refused record leaves a pyramid of no levels instead of
    // throwing.
    for (std::size_t size = 0; size < bytes.size(); ++size) {
        OE::SerialiseReader reader(bytes.data(), size);
        const ImagePyramid cut(reader);
        EXPECT_EQ(cut.numLevels, 0) << size;
        EXPECT_FALSE(cut.IsLevelLoaded(0));
    }
    // One damaged header field: the four bytes at offset are replaced by value. For instance {20,
    // 9} makes level 0 wider than the 8-pixel pyramid, and {28, 7} gives a stride shorter than a
    // row.
    struct Corruption {
        std::size_t offset;
        std::int32_t value;
    };
    // Offsets after the version: width, height, levels, filter, then level 0's width, height, stride.
    const Corruption corruptions[] = {{4, -8},          {8, 1 << 30},     {12, 0},       {12, 1000},
                                      {20, 9},          {24, -6},         {28, 7},       {28, -1},
                                      {24, 0x7fffffff}, {28, 0x7fffffff}, {20, 1 << 20}, {8, -1}};
    for (const Corruption& c : corruptions) {
        std::string corrupt = bytes;
        std::memcpy(corrupt.data() + c.offset, &c.value, 4);
        OE::SerialiseReader reader(corrupt.data(), corrupt.size());
        const ImagePyramid refused(reader);
        EXPECT_EQ(refused.numLevels, 0) << c.offset << " = " << c.value;
    }
    const auto lines = capture.lines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0].level, 1u);
    // 80 cut records plus 12 corrupt ones make 92 lines.
    EXPECT_EQ(lines.size(), bytes.size() + std::size(corruptions));  // one line each
}

TEST(VisionPyramid, UnloadAndReloadLevels) {
    QuorTesting::TempFolder folder;
    ImagePyramid pyramid(32, 16, 3, ImagePyramid::Gaussian);
    fill(pyramid, [](int x, int y) { return x * 8 + y; });
    pyramid.Update();
    // Taken before the level is unloaded, to compare with the reloaded one.
    const OE::Image<unsigned char, 1> level1 = pyramid.GetLevelImage(1);
    pyramid.UnloadLevelData(1, folder.file("level1.bin"));
    EXPECT_FALSE(pyramid.IsLevelLoaded(1));
    // With level 1 out of memory, updating, tiling and copying throw just as direct access does.
    EXPECT_THROW(pyramid.GetLevelImage(1), std::out_of_range);
    EXPECT_THROW(pyramid.Update(), std::out_of_range);
    EXPECT_THROW(pyramid.GetTiledImage(), std::out_of_range);
    EXPECT_THROW(ImagePyramid{pyramid}, std::out_of_range);
    pyramid.ReloadLevelData(1, folder.file("level1.bin"));
    EXPECT_TRUE(same(pyramid.GetLevelImage(1), level1));

    OE::Testing::VisionLogCapture capture;
    // Level 2 was loaded until now: a reload that fails drops the level it was meant to replace.
    pyramid.ReloadLevelData(2, folder.file("missing.bin"));
    EXPECT_FALSE(pyramid.IsLevelLoaded(2));
    // The file itself is intact but holds 16 x 8 pixels, while level 0 is 32 x 16.
    pyramid.ReloadLevelData(0, folder.file("level1.bin"));  // a record of another level's size
    EXPECT_FALSE(pyramid.IsLevelLoaded(0));
    EXPECT_EQ(capture.lines().size(), 3u);  // could not open, refused record, wrong size
    // Levels run from 0 to 2. A wrong index throws, whereas the bad files above were logged.
    EXPECT_THROW(pyramid.ReloadLevelData(3, folder.file("level1.bin")), std::out_of_range);
}

TEST(VisionPyramid, TiledImageLaysLevelsOutBelowLevelZero) {
    ImagePyramid pyramid(640, 480, 4, ImagePyramid::Box2x2);
    fill(pyramid, [](int, int) { return 200; });
    pyramid.Update();
    const OE::Image<unsigned char, 1> tiled = pyramid.GetTiledImage();
    ASSERT_EQ(tiled.width, 640);
    // 480 rows of level 0 plus the 240 of level 1. Levels 1 to 3 sit side by side from row 480,
    // starting at columns 0, 320 and 480.
    ASSERT_EQ(tiled.height, 720);
    const cv::Mat view = OE::OpenCVImage(tiled);
    auto filled = [&](int x, int y, int w, int h) { return cv::countNonZero(view(cv::Rect(x, y, w, h)) != 200) == 0; };
    EXPECT_TRUE(filled(0, 0, 640, 480));
    EXPECT_TRUE(filled(0, 480, 320, 240));
    EXPECT_TRUE(filled(320, 480, 160, 120));
    EXPECT_TRUE(filled(480, 480, 80, 60));
    // What no level covers stays 0: right of level 3 from column 560, below level 2 from row 600
    // and below level 3 from row 540.
    EXPECT_EQ(cv::countNonZero(view(cv::Rect(560, 480, 80, 240))), 0);
    EXPECT_EQ(cv::countNonZero(view(cv::Rect(320, 600, 320, 120))), 0);
    EXPECT_EQ(cv::countNonZero(view(cv::Rect(480, 540, 80, 60))), 0);

    ImagePyramid single(5, 3, 1, ImagePyramid::FourTap);
    fill(single, [](int x, int y) { return x + y; });
    single.Update();
    // With a single level there is no lower strip to add, so the tiled picture equals level 0.
    EXPECT_TRUE(same(single.GetTiledImage(), single.GetLevelImage(0)));
}

}  // namespace
