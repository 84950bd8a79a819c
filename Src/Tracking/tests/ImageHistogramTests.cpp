/*
 * Checks the histogram measurement on images of known content and the factory that creates its
 * tracker. The image tests fill a buffer, measure it and compare counts, averages and brightness
 * with values worked out by hand.
 */
#include "Src/PlatformSpecific/ObjectiveC/BVImageObjC.h"
#include "Src/Tracking/ImageHistogram/BVImageHistogram.h"
#include "Src/Tracking/TrackerFactory.h"
#include "Src/Tracking/TrackingData.h"

#include <gtest/gtest.h>

#include <cstring>

namespace BV {
namespace {

// Sets each byte of the first plane, so every channel, alpha included, has the same value and the
// channel mean equals it.
ImageObjC filled(int width, int height, ColorSpace space, unsigned char value) {
    ImageObjC image(width, height, space, true);
    std::memset(image.data, value, image.firstPlaneSize());
    return image;
}

TEST(ImageHistogram, SamplesAnEvenGridIntoMeanBinsWithCumulativeCounts) {
    // Left half black, right half at 200 in every channel.
    ImageObjC image = filled(512, 300, ColorSpace::RGBA, 0);
    // Rows are stepped by bytesPerRow, which may be larger than the pixel data; 256 * 4 skips the
    // black half.
    for (int y = 0; y < image.height; ++y)
        std::memset(image.data + y * image.bytesPerRow + 256 * 4, 200, 256 * 4);
    TrackingData data;
    ASSERT_TRUE(BVImageHistogram::measure(image, data));
    ASSERT_EQ(data.histogram.size(), 256u);
    // The counts add up to 65536 samples, a 256 by 256 grid whatever the image size. Half of each
    // grid row falls on black.
    EXPECT_EQ(data.histogram[0], 128u * 256u);
    EXPECT_EQ(data.histogram[200], 128u * 256u);
    EXPECT_EQ(data.cdf[199], 128u * 256u);
    EXPECT_EQ(data.cdf[255], 65536u);
    // The smallest non-zero cumulative count, here that of bin 0.
    EXPECT_EQ(data.cdfMin, 128u * 256u);
    EXPECT_EQ(data.average, 100u);
    EXPECT_EQ(data.rootMeanSquare, 141u);  // sqrt(200 * 200 / 2), truncated
    EXPECT_FLOAT_EQ(data.brightness, (100.0f / 255.0f) / 0.7f + 0.05f);
}

TEST(ImageHistogram, BrightnessRunsFromAFloorToACeiling) {
    struct Case {
        unsigned char value;
        ColorSpace space;
        float brightness;
    } cases[] = {
        {0, ColorSpace::RGBA, 0.05f},
        {179, ColorSpace::BGRA, 1.05f},  // 179 / 255 is past 0.7
        {255, ColorSpace::Grayscale, 1.05f},
    };
    // The scaled mean is capped at 1 before 0.05 is added: 179 / 255 / 0.7 is about 1.003, so it
    // gives 1.05 just as 255 does.
    for (const Case& c : cases) {
        ImageObjC image = filled(64, 64, c.space, c.value);
        TrackingData data;
        ASSERT_TRUE(BVImageHistogram::measure(image, data));
        EXPECT_FLOAT_EQ(data.brightness, c.brightness) << int(c.value);
    }
    TrackingData untouched;
    // An unsupported colour space is refused before anything is written to the data.
    EXPECT_FALSE(BVImageHistogram::measure(filled(8, 8, ColorSpace::Red, 9), untouched));
    EXPECT_TRUE(untouched.histogram.empty());
}

TEST(TrackerFactoryTable, BuiltInTrackersAreCreatedAnewEachTime) {
    Tracking::Factory factory;
    EXPECT_TRUE(factory.knowsTrackerForRequirement(TrackingRequirement::HISTOGRAM));
    EXPECT_TRUE(factory.knowsTrackerForRequirement(TrackingRequirement::RECONSTRUCTION));
    const TrackingParameters parameters;
    auto first = factory.createTracker(TrackingRequirement::HISTOGRAM, parameters);
    auto second = factory.createTracker(TrackingRequirement::HISTOGRAM, parameters);
    ASSERT_NE(first, nullptr);
    // Both trackers are still held here, so different addresses prove that they are separate
    // objects.
    EXPECT_NE(first, second);
    EXPECT_EQ(first->getDependencies(), TrackingRequirement::CAMERA_INFO);
}

}  // namespace
}  // namespace BV
