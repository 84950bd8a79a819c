#include <gtest/gtest.h>

#include <string>

#include "src/OE/Segmentation/internal/SegmentationSystemImpl.h"
#include "src/OE/Segmentation/internal/SystemInspection.h"
#include "src/OE/Segmentation/testing/SegmentationTestFolder.h"
#include "src/OE/Segmentation/testing/SystemTestAccess.h"

namespace {

using OE::Segmentation::System;
using OE::Segmentation::SystemInspection;
using namespace OE::Segmentation::Testing;

TEST(SegmentationMasks, ThresholdRampAndCropBand) {
    struct Ramp {
        int filtered, reference, low, high, expected;
    };
    const Ramp ramps[] = {
        {84, 100, 40, 128, 127}, {84, 200, 40, 128, 255}, {39, 255, 40, 128, 0},
        {129, 0, 40, 128, 255},  {40, 0, 40, 128, 0},     {40, 40, 40, 40, 0},  // high == low
        {128, 0, 40, 128, 255},
    };
    for (const Ramp& r : ramps) {
        cv::Mat reference(1, 1, CV_8UC1, cv::Scalar(r.reference)), filtered(1, 1, CV_8UC1, cv::Scalar(r.filtered));
        SystemInspection::improveMask(reference, filtered, r.low, r.high);
        EXPECT_EQ(filtered.at<unsigned char>(0, 0), r.expected) << r.filtered << " " << r.reference;
    }
    struct Band {
        int top, bottom;
        float ratio;
        int scaleRatio, targetHeight, y0, y1;
    };
    const Band bands[] = {
        {30, 100, 2.5f, 4, 360, 36, 292},
        {5, 140, 2.5f, 4, 360, 0, 360},  // margins clipped at both ends
        {10, 50, 1.0f, 8, 100, 0, 72},
        {30, 100, 2.5f, 0, 360, 35, 290},  // a ratio of 0 aligns to single rows
    };
    for (const Band& b : bands)
        EXPECT_EQ(OE::Segmentation::cropBand(b.top, b.bottom, b.ratio, b.scaleRatio, b.targetHeight),
                  std::make_pair(b.y0, b.y1))
            << b.top << " " << b.bottom;
}

struct MaskSystem {
    explicit MaskSystem(bool guided) : system(params(guided)) {
        system.Init(params(guided), segmentationFolder(), "config.json");
    }
    static System::GlobalParams params(bool guided) {
        auto p = plainParams();
        p.guidedFilterUsed = guided;
        return p;
    }
    void store(const std::string& label, const cv::Mat& mask) {
        std::lock_guard guard(impl.mutex);
        impl.rawMasks[label] = mask;
    }
    System system;
    System::Impl& impl = implOf(system);
};

TEST(SegmentationMasks, PercentagesAndFallbacks) {
    MaskSystem s(false);
    s.system.RegisterMaskLabelWithParams({"hair", "face"}, {});
    s.store("hair", cv::Mat(96, 170, CV_8UC1, cv::Scalar(255)));
    s.store("face", cv::Mat(96, 170, CV_8UC1, cv::Scalar(64)));
    s.store("sky", cv::Mat(96, 170, CV_8UC1, cv::Scalar(255)));
    EXPECT_FLOAT_EQ(s.system.GetMaskPixelPercentage("hair"), 1.0f);
    EXPECT_FLOAT_EQ(s.system.GetMaskPixelPercentage("face"), 0.0f);  // not above 64
    EXPECT_FLOAT_EQ(s.system.GetMaskPixelPercentage("sky"), -1.0f);  // no parameters
    EXPECT_FLOAT_EQ(s.system.GetMaskPixelPercentage("body"), -1.0f);
    cv::Mat half(96, 170, CV_8UC1, cv::Scalar(0));
    half.rowRange(0, 48).setTo(200);
    s.store("hair", half);
    EXPECT_FLOAT_EQ(s.system.GetMaskPixelPercentage("hair"), 0.5f);

    // Unregistered: zeros of the stored size, untimed.
    const cv::Mat none = s.system.GetMask("sky");
    EXPECT_EQ(none.size(), cv::Size(170, 96));
    EXPECT_EQ(cv::countNonZero(none), 0);
    EXPECT_EQ(s.impl.performanceMetrics.getMask.count("sky"), 0u);
    // Without the guided filter the stored mask comes back, as its own copy.
    cv::Mat got = s.system.GetMask("hair");
    EXPECT_EQ(cv::norm(got, half, cv::NORM_INF), 0.0);
    got.setTo(0);
    EXPECT_EQ(cv::countNonZero(s.impl.rawMasks.at("hair")), 48 * 170);
    EXPECT_EQ(s.impl.performanceMetrics.getMask.at("hair").samples.size(), 1u);

    MaskSystem guided(true);
    System::MaskParams filtered;
    filtered.guidedFilterEnabled = true;
    guided.system.RegisterMaskLabelWithParams({"hair"}, {filtered});
    EXPECT_EQ(guided.system.GetMask("hair").size(), cv::Size(170, 96));  // resizedSize
}

TEST(SegmentationMasks, SkyIsCutBelowTheHorizonOnlyForSky) {
    MaskSystem s(false);
    System::MaskParams params;
    System::MaskParams keep = params;
    keep.cutSkyBelowHorizonEnabled = false;
    const cv::Mat full(96, 170, CV_8UC1, cv::Scalar(255));
    // Looking level with the back camera: the upper half of the frame
    // looks up, the lower half down.
    System::DeviceInfo info;
    info.isValid = true;
    info.horizontalFieldOfView = 60.0f;
    const float level[9] = {1, 0, 0, 0, 0, -1, 0, 1, 0};
    std::copy(level, level + 9, info.rotation);
    s.system.SetDeviceInfo(info);
    const cv::Mat sky = s.impl.PostProcess("sky", full.clone(), params);
    EXPECT_EQ(sky.at<unsigned char>(10, 85), 255);
    EXPECT_EQ(sky.at<unsigned char>(90, 85), 0);
    EXPECT_EQ(cv::countNonZero(s.impl.PostProcess("Sky", full.clone(), params)), 96 * 170);
    EXPECT_EQ(cv::countNonZero(s.impl.PostProcess("sky", full.clone(), keep)), 96 * 170);
    info.isValid = false;
    s.system.SetDeviceInfo(info);
    EXPECT_EQ(cv::countNonZero(s.impl.PostProcess("sky", full.clone(), params)), 96 * 170);
    // The horizon warp leaves its input alone without orientation data.
    const cv::Mat colour(96, 170, CV_8UC3, cv::Scalar(1, 2, 3));
    EXPECT_EQ(SystemInspection::alignWithHorizon(colour, false, info).data, colour.data);
    info.isValid = true;
    const cv::Mat aligned = SystemInspection::alignWithHorizon(colour, false, info);
    EXPECT_EQ(aligned.size(), colour.size());
    EXPECT_EQ(aligned.type(), CV_8UC3);
}

// 640 x 360 frames with the guided filter: the left half blue over a
// bright guide, the right black over a dark one.
struct GuidedFrames {
    GuidedFrames() : colour(paintedFrame({640, 360}, 320)), grey(360, 640, CV_8UC1, cv::Scalar(20)) {
        grey.colRange(0, 320).setTo(230);
    }
    cv::Mat colour, grey;
};

TEST(SegmentationMasks, GuidedFilterRefinesAtTheGuideSizeWithSharedResults) {
    MaskSystem s(true);
    System::MaskParams wide, narrow;
    wide.guidedFilterEnabled = narrow.guidedFilterEnabled = true;
    wide.cropMaskEnabled = narrow.cropMaskEnabled = false;
    wide.softMaskEnabled = narrow.softMaskEnabled = false;
    narrow.guidedFilterRadius = 8;
    s.system.RegisterMaskLabelWithParams({"hair", "face", "background"}, {wide, narrow, wide});
    ASSERT_TRUE(s.system.IsSystemAvailable());
    GuidedFrames f;
    s.system.Update(f.colour, f.grey);
    s.system.Update(f.colour, f.grey);  // masks of the first prediction propagate

    const cv::Mat hair = s.system.GetMask("hair");
    ASSERT_EQ(hair.size(), cv::Size(640, 360));
    EXPECT_EQ(hair.at<unsigned char>(180, 40), 255);
    EXPECT_EQ(hair.at<unsigned char>(180, 600), 0);
    const cv::Mat owned = s.system.GetMask("hair").clone();
    const cv::Mat background = s.system.GetMask("background");
    EXPECT_EQ(background.at<unsigned char>(180, 600), 255);
    // A mask of the full path shares the filter's output: the next read changes it; a copy stays.
    EXPECT_EQ(hair.data, background.data);
    EXPECT_EQ(hair.at<unsigned char>(180, 600), 255);
    EXPECT_EQ(owned.at<unsigned char>(180, 600), 0);
    s.system.GetMask("face");
    // One filter, built with the first label's settings, serves the label of another radius too.
    ASSERT_TRUE(s.impl.guidedFilter.filter);
    EXPECT_EQ(s.impl.guidedFilter.radius, static_cast<int>(static_cast<float>(wide.guidedFilterRadius) *
                                                           MaskSystem::params(true).guidedFilterImageScale));
    EXPECT_EQ(s.impl.performanceMetrics.guidedFilter.at("hair").samples.size(), 2u);  // two reads

    // A scale that makes the guide larger than the frame's: the filter
    // follows the size instead of overrunning the first one's buffers.
    auto raised = MaskSystem::params(true);
    raised.guidedFilterImageScale = 1.5f;
    s.system.SetGlobalParams(raised);
    const cv::Mat larger = s.system.GetMask("hair");
    EXPECT_EQ(larger.size(), cv::Size(960, 540));
    EXPECT_EQ(larger.at<unsigned char>(270, 60), 255);
}

// Without the guided filter, on the crop path (filtered or only resized) and as the fallback,
// a mask is an image of its own: a mask read earlier keeps its values after a read of another
// label.
TEST(SegmentationMasks, MasksOutsideTheFullFilterPathKeepTheirValuesAfterTheNextRead) {
    System::MaskParams plain, crop;
    crop.guidedFilterEnabled = true;
    cv::Mat band(96, 170, CV_8UC1, cv::Scalar(0)), topRow = band.clone(), other = band.clone();
    band.rowRange(30, 61).colRange(0, 85).setTo(255);
    topRow.row(0).setTo(255);
    other.rowRange(50, 91).colRange(85, 170).setTo(255);
    struct Case {
        const char* path;
        bool guided;
        System::MaskParams params;
        cv::Mat hair;  // empty: "hair" is not registered
    };
    const Case cases[] = {
        {"guided filter off", false, plain, cv::Mat(96, 170, CV_8UC1, cv::Scalar(200))},
        {"crop path", true, crop, band},
        {"crop path, plain resize", true, crop, topRow},
        {"fallback", false, plain, cv::Mat()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        MaskSystem s(c.guided);
        if (c.hair.empty())
            s.system.RegisterMaskLabelWithParams({"face"}, {c.params});
        else
            s.system.RegisterMaskLabelWithParams({"hair", "face"}, {c.params, c.params});
        if (c.guided) {
            GuidedFrames f;
            s.system.Update(f.colour, f.grey);
        }
        if (!c.hair.empty())
            s.store("hair", c.hair);
        s.store("face", other);
        const cv::Mat hair = s.system.GetMask("hair");
        const cv::Mat values = hair.clone();
        const cv::Mat face = s.system.GetMask("face");
        ASSERT_EQ(face.size(), hair.size());
        EXPECT_GT(cv::norm(face, values, cv::NORM_INF), 0.0);  // the read gave other values
        EXPECT_EQ(cv::norm(hair, values, cv::NORM_INF), 0.0);
    }
}

TEST(SegmentationMasks, CropPathFiltersOnlyTheBandOfTheMask) {
    MaskSystem s(true);
    System::MaskParams crop;
    crop.guidedFilterEnabled = true;
    s.system.RegisterMaskLabelWithParams({"hair"}, {crop});
    GuidedFrames f;
    s.system.Update(f.colour, f.grey);
    // A mask on rows 30..60 of the 96: the band is rows 36 .. 292 of 360.
    cv::Mat mask(96, 170, CV_8UC1, cv::Scalar(0));
    mask.rowRange(30, 61).colRange(0, 85).setTo(255);
    const cv::Mat out = s.impl.PostProcess("hair", mask, crop);
    ASSERT_EQ(out.size(), cv::Size(640, 360));
    const auto [y0, y1] = OE::Segmentation::cropBand(30, 60, 640.0f / 170.0f, 4, 360);
    EXPECT_EQ(cv::countNonZero(out.rowRange(0, y0)), 0);
    EXPECT_EQ(cv::countNonZero(out.rowRange(y1, 360)), 0);
    EXPECT_EQ(out.at<unsigned char>(170, 40), 255);
    EXPECT_EQ(s.impl.performanceMetrics.guidedFilter.at("hair").samples.size(), 1u);
    // A band of another height is filtered by the same filter, built for the whole guide.
    cv::Mat taller = mask.clone();
    taller.rowRange(30, 81).colRange(0, 85).setTo(255);
    s.impl.PostProcess("hair", taller, crop);
    EXPECT_EQ(s.impl.guidedFilter.width, 640);
    EXPECT_EQ(s.impl.guidedFilter.height, 360);

    // Only row 0 above the low threshold: a plain resize, nothing filtered.
    cv::Mat top(96, 170, CV_8UC1, cv::Scalar(0));
    top.row(0).setTo(255);
    const cv::Mat resized = s.impl.PostProcess("hair", top, crop);
    EXPECT_EQ(resized.size(), cv::Size(640, 360));
    EXPECT_EQ(s.impl.performanceMetrics.guidedFilter.at("hair").samples.size(), 2u);
}

TEST(SegmentationMasks, HorizonWarpOfALevelCameraIsTheIdentity) {
    System::DeviceInfo info;
    info.isValid = true;
    info.horizontalFieldOfView = 60.0f;
    const float level[9] = {1, 0, 0, 0, 0, -1, 0, 1, 0};
    std::copy(level, level + 9, info.rotation);
    cv::Mat colour(96, 170, CV_8UC3);
    cv::RNG(5).fill(colour, cv::RNG::UNIFORM, 0, 256);
    const cv::Mat aligned = SystemInspection::alignWithHorizon(colour, false, info);
    EXPECT_LE(cv::norm(aligned.rowRange(0, 95), colour.rowRange(0, 95), cv::NORM_INF), 1.0);
    cv::Mat mask;
    cv::extractChannel(colour, mask, 0);
    const cv::Mat back = SystemInspection::alignWithHorizon(mask, true, info);
    EXPECT_LE(cv::norm(back.rowRange(0, 95), mask.rowRange(0, 95), cv::NORM_INF), 1.0);

    // One row has no row below to blend with: the colour view is white, the mask 0.
    const cv::Mat row = SystemInspection::alignWithHorizon(colour.rowRange(40, 41), false, info);
    ASSERT_EQ(row.size(), cv::Size(170, 1));
    EXPECT_EQ(cv::countNonZero(row.reshape(1) != 255), 0);
    const cv::Mat maskRow = SystemInspection::alignWithHorizon(mask.rowRange(40, 41), true, info);
    ASSERT_EQ(maskRow.size(), cv::Size(170, 1));
    EXPECT_EQ(cv::countNonZero(maskRow), 0);
}

}  // namespace
