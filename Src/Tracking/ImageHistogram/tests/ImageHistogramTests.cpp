/*
 * Feeds small synthetic frames to BVImageHistogram and HistogramCPU and checks the counts and
 * statistics against values worked out by hand. Most frame tests fill an ImageObjC, pass it
 * through the track helper and read the bins, cumulative counts, average, root mean square and
 * brightness from TrackingData; HistogramInspection reaches the tracker's per-channel counts where
 * that data is not enough. The statistics tests skip sampling and write counts straight into the
 * bins through CountedHistogram. A last test asks the tracker factory for histogram trackers. The
 * expected counts rest on a fixed 256 x 256 sampling grid, so they add up to 65,536 for any
 * accepted frame size.
 */
#include "Src/PlatformSpecific/ObjectiveC/BVImageObjC.h"
#include "Src/Tracking/ImageHistogram/BVImageHistogram.h"
#include "Src/Tracking/ImageHistogram/HistogramCPU.h"
#include "Src/Tracking/ImageHistogram/internal/HistogramInspection.h"
#include "Src/Tracking/TrackerFactory.h"
#include "Src/Tracking/TrackingData.h"
#include "testing/gl/GLTestContext.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace BV {
namespace {

using Channel = Histogram::Channel;

// Every histogram makes its GL objects when it is made: a context of its own.
class WithGLContext : public ::testing::Test {
protected:
    void SetUp() override {
        BV_REQUIRE_GL();
        Testing::GLTestContext::useRepositoryCoreResources();
    }
    // As a fixture member it is constructed before SetUp and destroyed after the test body, so
    // trackers and histograms local to a test are gone before their context is.
    Testing::GLTestContext context;
};
using ImageHistogram = WithGLContext;
using ImageHistogramStatistics = WithGLContext;
using TrackerFactoryTable = WithGLContext;

// Sets each byte of the first plane, so alpha and any row padding take the value as well as the
// colours.
ImageObjC filled(int width, int height, ColorSpace space, unsigned char value) {
    ImageObjC image(width, height, space, true);
    std::memset(image.data, value, image.firstPlaneSize());
    return image;
}

// Unlike filled, this gives each channel its own value and keeps alpha at 255. Rows are found
// through bytesPerRow because a row may be longer than width * 4.
ImageObjC filledRGBA(int width, int height, unsigned char r, unsigned char g, unsigned char b) {
    ImageObjC image(width, height, ColorSpace::RGBA, true);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            unsigned char* p = image.data + y * image.bytesPerRow + x * 4;
            p[0] = r;
            p[1] = g;
            p[2] = b;
            p[3] = 255;
        }
    return image;
}

// Passes no texture and default parameters, so the image's bytes are the only picture the tracker
// gets.
void track(BVImageHistogram& tracker, const ImageObjC& image, TrackingData& data) {
    tracker.track(&image, nullptr, &data, TrackingParameters{});
}

TEST_F(ImageHistogram, SamplesAnEvenGridIntoMeanBinsWithCumulativeCounts) {
    // Left half black, right half at 200 in every channel.
    ImageObjC image = filled(512, 300, ColorSpace::RGBA, 0);
    // Each row is written from column 256 for 256 pixels of 4 bytes, which leaves the first half
    // at 0.
    for (int y = 0; y < image.height; ++y)
        std::memset(image.data + y * image.bytesPerRow + 256 * 4, 200, 256 * 4);
    BVImageHistogram tracker{TrackingParameters{}};
    TrackingData data;
    track(tracker, image, data);
    ASSERT_EQ(data.histogram.size(), 256u);
    // The 256 sample columns cover 512 pixels, so 128 of them fall in each half; with 256 sample
    // rows that is 32,768 samples per value.
    EXPECT_EQ(data.histogram[0], 128u * 256u);
    EXPECT_EQ(data.histogram[200], 128u * 256u);
    // Nothing lies between bins 0 and 200, so the running count stays at the black half until bin
    // 200 adds the rest.
    EXPECT_EQ(data.cdf[199], 128u * 256u);
    EXPECT_EQ(data.cdf[255], 65536u);
    // cdfMin is the first running count that is not zero, here that of bin 0.
    EXPECT_EQ(data.cdfMin, 128u * 256u);
    EXPECT_EQ(data.average, 100u);
    EXPECT_EQ(data.rootMeanSquare, 141u);  // sqrt(200 * 200 / 2), truncated
    EXPECT_FLOAT_EQ(data.brightness, (100.0f / 255.0f) / 0.7f + 0.05f);
}

// Brightness is average / 255 / 0.7, capped at 1, plus 0.05. A black frame therefore gives 0.05,
// and averages from 179 up give 1.05.
TEST_F(ImageHistogram, BrightnessRunsFromAFloorToACeiling) {
    struct Case {
        unsigned char value;
        ColorSpace space;
        float brightness;
    } cases[] = {
        {0, ColorSpace::RGBA, 0.05f},
        {179, ColorSpace::BGRA, 1.05f},  // 179 / 255 is past 0.7
        {255, ColorSpace::Grayscale, 1.05f},
    };
    BVImageHistogram tracker{TrackingParameters{}};
    for (const Case& c : cases) {
        TrackingData data;
        track(tracker, filled(64, 64, c.space, c.value), data);
        EXPECT_FLOAT_EQ(data.brightness, c.brightness) << int(c.value);
    }
    // A Red frame is not an accepted layout here: the tracking data must stay as it was, with no
    // histogram at all instead of one full of zeros.
    TrackingData untouched;
    track(tracker, filled(8, 8, ColorSpace::Red, 9), untouched);
    EXPECT_TRUE(untouched.histogram.empty());
    TrackingData none;
    // A null image is tolerated in the same way and publishes nothing.
    tracker.track(nullptr, nullptr, &none, TrackingParameters{});
    EXPECT_TRUE(none.histogram.empty());
}

// Uniform frames and a 2 x 2 one: every frame gives 65,536 samples, whatever its size.
TEST_F(ImageHistogram, UniformAndTinyFramesPublishTheirBinsAndStatistics) {
    struct Case {
        const char* name;
        ImageObjC image;
        std::uint32_t bin;  // where every sample lands (for the uniform frames)
        std::uint32_t average;
        std::uint32_t rootMeanSquare;
        float brightness;
    };
    ImageObjC tiny(2, 2, ColorSpace::RGBA, true);
    // Pixel i goes to column i % 2 and row i / 2. The four values differ, so each pixel's share of
    // the samples can be counted in a bin of its own.
    const unsigned char values[4] = {0, 60, 120, 240};  // (0,0) (1,0) (0,1) (1,1)
    for (int i = 0; i < 4; ++i)
        std::memset(tiny.data + (i / 2) * tiny.bytesPerRow + (i % 2) * 4, values[i], 4);
    // The published bins hold the mean of the three colours: pure red lands in bin (255 + 0 + 0) /
    // 3 = 85. For the 2 x 2 frame the root mean square is sqrt(75600 / 4), about 137.5, truncated
    // to 137.
    Case cases[] = {
        {"black", filledRGBA(64, 48, 0, 0, 0), 0, 0, 0, 0.05f},
        {"white", filledRGBA(64, 48, 255, 255, 255), 255, 255, 255, 1.05f},
        {"red", filledRGBA(64, 48, 255, 0, 0), 85, 85, 85, (85.0f / 255.0f) / 0.7f + 0.05f},
        // a quarter of the samples in each pixel: mean 105, rms sqrt((3600 + 14400 + 57600) / 4)
        {"2x2", std::move(tiny), 0, 105, 137, (105.0f / 255.0f) / 0.7f + 0.05f},
    };
    // One tracker serves all the cases, so counts left over from an earlier frame would break the
    // totals of the next.
    BVImageHistogram tracker{TrackingParameters{}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TrackingData data;
        track(tracker, c.image, data);
        ASSERT_EQ(data.histogram.size(), 256u);
        ASSERT_EQ(data.cdf.size(), 256u);
        EXPECT_EQ(data.cdf[255], 65536u);
        EXPECT_EQ(data.average, c.average);
        EXPECT_EQ(data.rootMeanSquare, c.rootMeanSquare);
        EXPECT_FLOAT_EQ(data.brightness, c.brightness);
        // Each pixel receives 65,536 / 4 = 16,384 samples. The single-bin checks below do not
        // apply to this frame, hence the continue.
        if (std::string(c.name) == "2x2") {
            for (unsigned char v : values)
                EXPECT_EQ(data.histogram[v], 16384u) << int(v);
            EXPECT_EQ(data.cdfMin, 16384u);
            continue;
        }
        EXPECT_EQ(data.histogram[c.bin], 65536u);
        EXPECT_EQ(data.cdfMin, 65536u);
        EXPECT_EQ(data.cdf[c.bin], 65536u);
        // The bin is unsigned, so for bin 0 the index c.bin - 1 would wrap round to a huge value.
        if (c.bin > 0) {
            EXPECT_EQ(data.cdf[c.bin - 1], 0u);
        }
        EXPECT_EQ(data.cdf[0], c.bin == 0 ? 65536u : 0u);
    }
    // The (255, 0, 0) frame counts each colour in its own bins.
    const auto& histogram = *HistogramInspection::histogram(tracker);
    {
        // The 2 x 2 frame was tracked last, so a red one is tracked again. The reference above was
        // taken before this call and must see the new counts, which holds only while the tracker
        // keeps the same histogram object.
        TrackingData scratch;
        track(tracker, filledRGBA(8, 8, 255, 0, 0), scratch);
    }
    EXPECT_EQ(histogram.count(Channel::Red, 255), 65536u);
    EXPECT_EQ(histogram.count(Channel::Green, 0), 65536u);
    EXPECT_EQ(histogram.count(Channel::Blue, 0), 65536u);
    EXPECT_FALSE(tracker.isGPU());
}

TEST_F(ImageHistogram, ThePixelsFirstThreeBytesAreRedGreenBlueInEveryLayout) {
    BVImageHistogram tracker{TrackingParameters{}};
    for (const ColorSpace space : {ColorSpace::RGBA, ColorSpace::ARGB, ColorSpace::BGR, ColorSpace::RGBAFloat}) {
        ImageObjC image(16, 8, space, true);
        for (int y = 0; y < image.height; ++y)
            for (int x = 0; x < image.width; ++x) {
                // The first three bytes become 30, 60 and 90, and the others 200. A sampler that
                // picked its channels by the layout's name, or read a later byte, would miss the
                // expected bins.
                unsigned char* p = image.data + y * image.bytesPerRow + x * image.bytesPerPixel;
                for (int k = 0; k < image.bytesPerPixel; ++k)
                    p[k] = k < 3 ? static_cast<unsigned char>(30 * (k + 1)) : 200;
            }
        TrackingData data;
        track(tracker, image, data);
        const auto& histogram = *HistogramInspection::histogram(tracker);
        EXPECT_EQ(histogram.count(Channel::Red, 30), 65536u) << static_cast<int>(space);
        EXPECT_EQ(histogram.count(Channel::Green, 60), 65536u) << static_cast<int>(space);
        EXPECT_EQ(histogram.count(Channel::Blue, 90), 65536u) << static_cast<int>(space);
        // (30 + 60 + 90) / 3 = 60.
        EXPECT_EQ(data.average, 60u) << static_cast<int>(space);
    }
}

TEST_F(ImageHistogram, ASecondFrameStartsFromClearedBins) {
    BVImageHistogram tracker{TrackingParameters{}};
    {
        TrackingData scratch;
        track(tracker, filledRGBA(16, 16, 0, 0, 0), scratch);
    }
    TrackingData second;
    track(tracker, filledRGBA(16, 16, 90, 90, 90), second);
    EXPECT_EQ(second.cdfMin, 65536u);  // from bin 90 alone, not bin 0 of the frame before
    EXPECT_EQ(second.histogram[0], 0u);
    EXPECT_EQ(second.average, 90u);
}

// Frames whose rows or pixels the sampler would read past, and bins too few
// for a byte, are refused with the bins left cleared.
TEST_F(ImageHistogram, FramesItCannotReadAreRefused) {
    struct Case {
        const char* name;
        // Each entry damages one property of an otherwise readable 16 x 16 frame, so a refusal has
        // a single cause. The short stride is 63 bytes where a row needs 64.
        void (*spoil)(ImageObjC&);
    } cases[] = {
        {"stride shorter than a row", [](ImageObjC& image) { image.bytesPerRow = image.width * 4 - 1; }},
        {"no data", [](ImageObjC& image) { image.data = nullptr; }},
        {"no width", [](ImageObjC& image) { image.width = 0; }},
        {"no height", [](ImageObjC& image) { image.height = -3; }},
    };
    for (const Case& c : cases) {
        ImageObjC image = filledRGBA(16, 16, 200, 200, 200);
        unsigned char* const pixels = image.data;
        c.spoil(image);
        HistogramCPU histogram(256, 16, 16);
        EXPECT_FALSE(histogram.compute(&image, nullptr)) << c.name;
        EXPECT_EQ(histogram.calculateAverage(), 0u) << c.name;
        image.data = pixels;  // the image frees what it made
    }
    const ImageObjC image = filledRGBA(16, 16, 200, 200, 200);
    HistogramCPU fewBins(128, 16, 16);
    EXPECT_FALSE(fewBins.compute(&image, nullptr));
    // A sampling grid of zero width collects nothing, so both statistics must return 0 instead of
    // dividing by a sample count of zero.
    HistogramCPU noSamples(256, 0, 16);
    noSamples.compute(&image, nullptr);
    EXPECT_EQ(noSamples.calculateAverage(), 0u);
    EXPECT_EQ(noSamples.calculateRootMeanSquare(), 0u);
}

// Sets Intensity counts directly through a sampled frame of known values.
class CountedHistogram : public HistogramCPU {
public:
    CountedHistogram() : HistogramCPU(256, 16, 16) {}
    // Writes one count directly, for any channel and without a frame. bins_ is indexed by bin
    // first and channel second, and the bin must be below 256.
    void set(Channel channel, std::uint32_t bin, std::uint32_t value) { bins_[bin][index(channel)] = value; }
};

// Each bin weighs count * bin value. The result is the bin before the first whose cumulative share
// exceeds the percentage, or 255 if none does. With one count each in bins 1 and 3 the total is 4,
// the share passes 70 at bin 3, and the result is 2.
TEST_F(ImageHistogramStatistics, PercentileIsWeightedByBinValue) {
    struct Case {
        std::vector<std::pair<std::uint32_t, std::uint32_t>> counts;  // bin, count
        std::uint32_t percent;
        std::uint32_t expected;
    } cases[] = {
        {{{1, 1}, {3, 1}}, 70, 2},  // shares 25, 25, 100
        {{{1, 1}, {3, 1}}, 20, 0},  // j = 1 already passes
        {{{0, 256}}, 50, 255},      // a weighted total of 0 never passes
        {{{10, 100}, {200, 100}}, 70, 199},
        {{{10, 100}}, 100, 255},  // 100 is never exceeded
    };
    for (const Case& c : cases) {
        // Made anew for each case so that counts from the previous one do not add to the weighted
        // total.
        CountedHistogram histogram;
        for (auto [bin, count] : c.counts)
            histogram.set(Channel::Intensity, bin, count);
        EXPECT_EQ(histogram.calculatePercentile(c.percent), c.expected) << c.percent;
    }
}

TEST_F(ImageHistogramStatistics, AverageRGBAndNormalisedBars) {
    CountedHistogram histogram;
    histogram.set(Channel::Red, 4, 1);
    histogram.set(Channel::Green, 4, 1);  // 2 / 3 rounds to 1
    histogram.set(Channel::Red, 5, 4);
    histogram.set(Channel::Blue, 5, 3);  // 7 / 3 rounds to 2
    // No colour has a count in bin 6, so this value must be replaced by 0: averageRGB overwrites
    // Intensity and does not add to it.
    histogram.set(Channel::Intensity, 6, 99);
    histogram.averageRGB();
    EXPECT_EQ(histogram.count(Channel::Intensity, 4), 1u);
    EXPECT_EQ(histogram.count(Channel::Intensity, 5), 2u);
    EXPECT_EQ(histogram.count(Channel::Intensity, 6), 0u);

    histogram.set(Channel::Green, 128, 2000);
    std::vector<glh::vec2> lines;
    // Each bin yields two points, top then bottom, with x = bin / 128 - 1 and bottom y = 1 - 2 *
    // count / norm. The norm is the smaller of the channel's peak and maxNorm, here min(2000,
    // 1000), so bin 128 reaches 1 - 4 = -3.
    histogram.getNormalizedLines(Channel::Green, lines, 1000);
    ASSERT_EQ(lines.size(), 512u);
    EXPECT_FLOAT_EQ(lines[0].x, -1.0f);
    EXPECT_FLOAT_EQ(lines[2 * 128].x, 0.0f);
    EXPECT_FLOAT_EQ(lines[2 * 128].y, 1.0f);
    EXPECT_FLOAT_EQ(lines[2 * 128 + 1].y, -3.0f);  // past the bottom: the peak is capped at maxNorm
    EXPECT_FLOAT_EQ(lines[2 * 4 + 1].y, 1.0f - 2.0f / 1000.0f);
    // The norm is now the peak itself, min(2000, 4000) = 2000. The call also replaces the points
    // already in the vector.
    histogram.getNormalizedLines(Channel::Green, lines, 4000);
    EXPECT_FLOAT_EQ(lines[2 * 128 + 1].y, -1.0f);  // the peak spans the full height
    // An empty channel gives flat bars, not a division by zero.
    CountedHistogram empty;
    empty.getNormalizedLines(Channel::Blue, lines, 1000);
    EXPECT_FLOAT_EQ(lines[3].y, 1.0f);
}

TEST_F(TrackerFactoryTable, BuiltInTrackersAreCreatedAnewEachTime) {
    Tracking::Factory factory;
    EXPECT_TRUE(factory.knowsTrackerForRequirement(TrackingRequirement::HISTOGRAM));
    EXPECT_TRUE(factory.knowsTrackerForRequirement(TrackingRequirement::RECONSTRUCTION));
    const TrackingParameters parameters;
    auto first = factory.createTracker(TrackingRequirement::HISTOGRAM, parameters);
    auto second = factory.createTracker(TrackingRequirement::HISTOGRAM, parameters);
    ASSERT_NE(first, nullptr);
    // Both trackers are alive here, so unequal pointers prove two objects and not one address used
    // twice.
    EXPECT_NE(first, second);
    EXPECT_EQ(first->getDependencies(), TrackingRequirement::CAMERA_INFO);
}

}  // namespace
}  // namespace BV
