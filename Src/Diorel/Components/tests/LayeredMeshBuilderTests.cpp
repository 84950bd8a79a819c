/*
 * Feeds small synthetic colour images and depth maps to LayeredMeshBuilder and checks the layers
 * it yields. The constructor crops the depth map to whole grid cells; build() then makes the
 * cleaned foreground and the coarser background with its colours and mask, so those are read after
 * it. Sizes are small enough to count the expected cells by hand, and depths such as 0.25 and 0.5
 * are exact in float, so they can be compared with ==.
 */
#include <gtest/gtest.h>

#include <opencv2/core.hpp>

#include "Src/Diorel/Components/Capture/LayeredMeshBuilder.h"
#include "testing/engine/LogCapture.h"

namespace BV::Diorel::Components {
namespace {

using Params = LayeredMeshBuilder::Params;

cv::Mat_<cv::Vec3b> colourImage(int rows, int cols, cv::Vec3b colour = {200, 100, 50}) {
    return cv::Mat_<cv::Vec3b>(rows, cols, colour);
}

Params noBorder() {
    Params params;
    params.borderFraction = 0.0f;
    return params;
}

TEST(LayeredMeshBuilder, CropsToWholeGridCells) {
    struct Case {
        cv::Size depth, image;
        int levels;
        cv::Size cropped;
        float cropX, cropY;
    };
    // A cell is 2^levels pixels wide. At 3 levels 250 x 190 becomes 31 * 8 = 248 by 23 * 8 = 184,
    // and the image crop is the share that is kept: 248 / 250 = 0.992 and 184 / 190 = 0.968421. At
    // 0 levels a cell is one pixel and nothing is cut.
    const Case cases[] = {
        {{640, 480}, {640, 480}, 3, {640, 480}, 1.0f, 1.0f},
        {{250, 190}, {1000, 760}, 3, {248, 184}, 0.992f, 0.9684210f},
        {{251, 193}, {251, 193}, 0, {251, 193}, 1.0f, 1.0f},
    };
    for (const Case& c : cases) {
        // A new capture for each case, so the count below cannot include a message from an earlier
        // one.
        Testing::LogCapture log;
        Params params;
        params.downscaleLevels = c.levels;
        const LayeredMeshBuilder builder(colourImage(c.image.height, c.image.width), cv::Mat_<float>(c.depth, 0.5f),
                                         params);
        EXPECT_EQ(builder.getDepthForeground().size(), c.cropped);
        EXPECT_FLOAT_EQ(builder.getImageCrop().x, c.cropX);
        EXPECT_FLOAT_EQ(builder.getImageCrop().y, c.cropY);
        EXPECT_EQ(log.count("Cropping depthmap (250x190 -> 248x184)"), c.cropped == cv::Size(248, 184) ? 1u : 0u);
    }
    // Inputs with nothing left to resample fail in OpenCV's resize.
    Params tooDeep;
    tooDeep.downscaleLevels = 5;
    struct Refused {
        cv::Mat_<cv::Vec3b> image;
        cv::Mat_<float> depth;
        Params params;
    };
    // The constructor stands outside EXPECT_THROW: it has to accept these inputs, and the failure
    // comes from build(). In the last entry a cell of 2^5 = 32 pixels is larger than the 16 x 16
    // map.
    for (const Refused& r : {Refused{colourImage(8, 8), cv::Mat_<float>(5, 5, 0.5f), Params()},
                             Refused{cv::Mat_<cv::Vec3b>(), cv::Mat_<float>(16, 16, 0.5f), Params()},
                             Refused{colourImage(8, 8), cv::Mat_<float>(), Params()},
                             Refused{colourImage(8, 8), cv::Mat_<float>(16, 16, 0.5f), tooDeep}}) {
        LayeredMeshBuilder builder(r.image, r.depth, r.params);
        EXPECT_THROW(builder.build(), cv::Exception) << r.depth.cols << " " << r.params.downscaleLevels;
    }
}

TEST(LayeredMeshBuilder, ForegroundIsDenoisedSharpenedAndEroded) {
    // A 20 px square of depth 1 with a soft rim and a lone spike outside it.
    cv::Mat_<float> depth(40, 40, 0.0f);
    // A sub-matrix shares the pixels of its parent, so assigning a scalar to it paints the region
    // in place.
    depth(cv::Rect(10, 10, 20, 20)) = 1.0f;
    depth.col(9).rowRange(10, 30) = 0.4f;
    depth.col(30).rowRange(10, 30) = 0.6f;
    depth(35, 35) = 1.0f;
    LayeredMeshBuilder builder(colourImage(40, 40), depth, noBorder());
    builder.build();
    const cv::Mat_<float> foreground = builder.getDepthForeground();
    ASSERT_EQ(foreground.size(), depth.size());
    EXPECT_EQ(foreground(35, 35), 0.0f) << "the median removes the spike";
    int inside = 0;
    for (int x = 0; x < 40; ++x) {
        const float v = foreground(20, x);
        EXPECT_TRUE(v == 0.0f || v == 1.0f) << "the rim moved to one side, x " << x << ": " << v;
        inside += v == 1.0f ? 1 : 0;
    }
    // The rim at 0.4 falls to the ground, the one at 0.6 joins the square (21
    // columns), and the erosion takes one column off each side.
    EXPECT_EQ(inside, 19);
    // With the rim the square spans columns 10 to 30 and erosion leaves 11 to 29, so 29 is the
    // last column kept and 10 is lost.
    EXPECT_EQ(foreground(20, 29), 1.0f);
    EXPECT_EQ(foreground(20, 10), 0.0f);
}

TEST(LayeredMeshBuilder, FlatMapsKeepTheirValueAndMeanColours) {
    cv::Mat_<cv::Vec3b> image(16, 16, cv::Vec3b(0, 0, 0));
    // White covers pixel columns 0 to 7, which are cells 0 and 1 at 4 pixels each, so no cell
    // mixes the two colours.
    image(cv::Rect(0, 0, 8, 16)) = cv::Vec3b(255, 255, 255);
    Params params = noBorder();
    params.downscaleLevels = 2;
    LayeredMeshBuilder builder(image, cv::Mat_<float>(16, 16, 0.25f), params);
    builder.build();
    const cv::Mat_<float> background = builder.getDepthBackground();
    ASSERT_EQ(background.size(), cv::Size(4, 4));
    EXPECT_EQ(cv::countNonZero(background != 0.25f), 0);
    EXPECT_EQ(cv::countNonZero(builder.getDepthForeground() != 0.25f), 0);
    EXPECT_EQ(cv::countNonZero(builder.getBackgroundMask()), 0);
    const cv::Mat_<cv::Vec3b> colour = builder.getImageBackground();
    EXPECT_EQ(colour(0, 0), cv::Vec3b(255, 255, 255));
    EXPECT_EQ(colour(0, 3), cv::Vec3b(0, 0, 0));
    // The iterations are counted even though the mask is empty and there is nothing to grow.
    EXPECT_EQ(builder.getGrowIterationsDone(), 50);
}

TEST(LayeredMeshBuilder, TheBorderGrowsOneCellPerIteration) {
    Params params;
    params.downscaleLevels = 1;
    // The inner grid starts at column 6 (0.3 * 20 cells of border), so the first iteration fills
    // column 5, the second column 4, and column 3 stays empty.
    params.growIterations = 2;
    params.borderFraction = 0.3f;
    LayeredMeshBuilder builder(colourImage(40, 40, {0, 255, 0}), cv::Mat_<float>(40, 40, 0.5f), params);
    builder.build();
    const cv::Mat_<float> background = builder.getDepthBackground();
    // 20 x 20 cells with 6 on each side.
    ASSERT_EQ(background.size(), cv::Size(32, 32));
    const cv::Mat_<cv::Vec3b> colour = builder.getImageBackground();
    EXPECT_EQ(background(16, 6), 0.5f) << "the inner grid";
    EXPECT_EQ(builder.getBackgroundMask()(16, 6), 1) << "its outer cells face the border";
    for (int x : {5, 4}) {
        EXPECT_EQ(background(16, x), 0.5f) << x;
        // Mask value 1 marks an inner cell next to the border, 2 a cell filled by the growth.
        EXPECT_EQ(builder.getBackgroundMask()(16, x), 2) << x;
        EXPECT_EQ(colour(16, x), cv::Vec3b(0, 255, 0)) << x;
    }
    EXPECT_EQ(background(16, 3), 0.0f) << "not reached in two iterations";
    EXPECT_EQ(colour(16, 3), cv::Vec3b(0, 0, 0));
    EXPECT_EQ(background(0, 0), 0.0f);
}

}  // namespace
}  // namespace BV::Diorel::Components
