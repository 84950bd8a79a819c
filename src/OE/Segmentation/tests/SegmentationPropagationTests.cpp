#include <gtest/gtest.h>

#include <limits>

#include <cfloat>
#include <opencv2/imgproc.hpp>
#include <random>
#include <string>

#include "src/OE/Segmentation/internal/SegmentationSystemImpl.h"
#include "src/OE/Segmentation/internal/SystemInspection.h"
#include "src/OE/Segmentation/testing/SegmentationTestFolder.h"
#include "src/OE/Segmentation/testing/SystemTestAccess.h"

namespace {

using OE::OpticalFlow::System;
using OE::Segmentation::MaskTable;
using OE::Segmentation::OpticalFlowSkipOracle;
using namespace OE::Segmentation::Testing;

System::Flow constantFlow(int rows, int cols, float dx, float dy) {
    return {cv::Mat(rows, cols, CV_32F, cv::Scalar(dx)), cv::Mat(rows, cols, CV_32F, cv::Scalar(dy)), OE::Rect()};
}

TEST(SegmentationFlow, SkipOracleSpacesFlowsByMotion) {
    OpticalFlowSkipOracle first;
    first.update(nullptr);  // no flow yet: only the first-update flag goes
    EXPECT_FALSE(first.firstUpdate);
    EXPECT_EQ(first.skipCounter, 0);
    // 100 values of m give a norm of 10 m; S = 1600 + 20.
    for (const auto& [motion, period] : {std::pair{100, 4}, std::pair{150, 2}, std::pair{300, 1}}) {
        OpticalFlowSkipOracle oracle;
        oracle.firstUpdate = false;
        const System::Flow flow = constantFlow(10, 10, static_cast<float>(motion) / 10.0f, 0.0f);
        oracle.update(&flow);
        EXPECT_EQ(oracle.motion, motion);
        EXPECT_EQ(oracle.skipPeriod, period) << motion;
        EXPECT_EQ(oracle.skipCounter, period == 1 ? 0 : 1);
    }
    // With period 4 the flow is computed on one frame in four.
    OpticalFlowSkipOracle oracle;
    oracle.firstUpdate = false;
    const System::Flow still = constantFlow(10, 10, 1.0f, 0.0f);
    std::string computed;
    for (int frame = 0; frame < 8; ++frame) {
        oracle.update(&still);
        computed += oracle.skipCounter == 0 ? 'x' : '.';
    }
    EXPECT_EQ(computed, "...x...x");
    // A large motion widens the range for good.
    const System::Flow large = constantFlow(10, 10, 500.0f, 0.0f);
    oracle.update(&large);
    EXPECT_EQ(oracle.maxMotion, 5000);
}

TEST(SegmentationFlow, MapsClampDropMarkersAndChainOntoTheAccumulatedOnes) {
    System::Flow flow = constantFlow(4, 6, -2.0f, 0.5f);
    flow.flowX.at<float>(1, 3) = FLT_MAX;  // no flow here
    flow.flowX.at<float>(1, 2) = std::numeric_limits<float>::quiet_NaN();
    flow.flowY.at<float>(2, 3) = std::numeric_limits<float>::quiet_NaN();
    cv::Mat mapX, mapY, accX, accY;
    OE::Segmentation::buildFlowMaps(flow, true, cv::Mat(), cv::Mat(), mapX, mapY, accX, accY);
    EXPECT_FLOAT_EQ(mapX.at<float>(1, 2), 0.0f);  // a NaN becomes 0, not the last column
    EXPECT_FLOAT_EQ(mapY.at<float>(2, 3), 0.0f);
    EXPECT_FLOAT_EQ(mapX.at<float>(0, 0), 0.0f);  // clamped into the frame
    EXPECT_FLOAT_EQ(mapX.at<float>(0, 5), 3.0f);
    EXPECT_FLOAT_EQ(mapX.at<float>(1, 3), 3.0f);  // the marker counts as no motion
    EXPECT_FLOAT_EQ(mapY.at<float>(0, 0), 0.5f);
    EXPECT_FLOAT_EQ(mapY.at<float>(3, 0), 3.0f);
    EXPECT_EQ(cv::norm(mapX, accX, cv::NORM_INF), 0.0);  // restarted: the direct maps

    cv::Mat chainedX, chainedY, unusedX, unusedY;
    OE::Segmentation::buildFlowMaps(flow, false, accX, accY, unusedX, unusedY, chainedX, chainedY);
    // Two steps of -2 columns, looked up at the nearest pixel (row 2.5
    // rounds away from zero to row 3).
    EXPECT_FLOAT_EQ(chainedX.at<float>(2, 5), 1.0f);
    EXPECT_FLOAT_EQ(chainedX.at<float>(2, 4), 0.0f);
    EXPECT_FLOAT_EQ(chainedY.at<float>(0, 0), 1.5f);  // row 0.5 reads row 1, which held 1.5
    EXPECT_FLOAT_EQ(chainedX.at<float>(0, 5), 3.0f);  // reads (1, 3), the marker's pixel

    // A flow of a region is looked up at the map's pixel less the region's corner: pixels
    // before the corner have no flow and stay where they are.
    System::Flow regional = constantFlow(4, 6, -2.0f, 0.5f);
    regional.region = OE::Rect{2, 1, 6, 4};
    OE::Segmentation::buildFlowMaps(regional, true, cv::Mat(), cv::Mat(), mapX, mapY, accX, accY);
    EXPECT_FLOAT_EQ(mapX.at<float>(0, 5), 5.0f);
    EXPECT_FLOAT_EQ(mapX.at<float>(1, 1), 1.0f);
    EXPECT_FLOAT_EQ(mapX.at<float>(1, 5), 3.0f);
    EXPECT_FLOAT_EQ(mapY.at<float>(0, 4), 0.0f);
    EXPECT_FLOAT_EQ(mapY.at<float>(2, 4), 2.5f);
}

TEST(SegmentationFlow, WarpPullsBilinearlyAndCountsMissingNeighboursAsZero) {
    cv::Mat mask(3, 4, CV_8UC1, cv::Scalar(0));
    mask.col(1).setTo(200);
    mask.col(3).setTo(100);
    const MaskTable masks{{"hair", mask}};
    cv::Mat identityX(3, 4, CV_32F), identityY(3, 4, CV_32F);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 4; ++j) {
            identityX.at<float>(i, j) = static_cast<float>(j);
            identityY.at<float>(i, j) = static_cast<float>(i);
        }
    EXPECT_EQ(cv::norm(OE::Segmentation::warpMasks(masks, identityX, identityY).at("hair"), mask, cv::NORM_INF), 0.0);

    cv::Mat halfX = identityX + 0.5f;
    halfX.col(3).setTo(3.0f);
    const cv::Mat moved = OE::Segmentation::warpMasks(masks, halfX, identityY).at("hair");
    EXPECT_EQ(moved.at<unsigned char>(0, 0), 100);  // half of 0 and 200
    EXPECT_EQ(moved.at<unsigned char>(0, 2), 50);   // half of 0 and 100
    EXPECT_EQ(moved.at<unsigned char>(0, 3), 100);  // the last column reads only itself
    cv::Mat lowY = identityY + 0.5f;
    const cv::Mat down = OE::Segmentation::warpMasks(masks, identityX, lowY).at("hair");
    EXPECT_EQ(down.at<unsigned char>(2, 1), 100);  // the row below is missing: counts as 0
    // A mask of another size is first brought to the maps' size.
    const MaskTable larger{{"hair", cv::Mat(6, 8, CV_8UC1, cv::Scalar(80))}};
    EXPECT_EQ(OE::Segmentation::warpMasks(larger, identityX, identityY).at("hair").size(), cv::Size(4, 3));
}

TEST(SegmentationFlow, MedianWorksInPlaceInRasterOrder) {
    cv::Mat mask = (cv::Mat_<unsigned char>(3, 4) << 255, 255, 255, 0, 255, 0, 0, 0, 255, 255, 255, 0);
    MaskTable masks{{"hair", mask.clone()}};
    OE::Segmentation::SystemInspection::PostProcessOpticalFlowMask(masks);
    const cv::Mat& out = masks.at("hair");
    // (1, 1) becomes 255 first, which tips (1, 2): a separate output would keep it 0.
    EXPECT_EQ(out.at<unsigned char>(1, 1), 255);
    EXPECT_EQ(out.at<unsigned char>(1, 2), 255);
    cv::Mat separate;
    cv::medianBlur(mask, separate, 3);
    EXPECT_EQ(separate.at<unsigned char>(1, 2), 0);
    // Borders keep their values.
    EXPECT_EQ(cv::norm(out.row(0), mask.row(0), cv::NORM_INF), 0.0);
    EXPECT_EQ(out.at<unsigned char>(1, 0), 255);
    EXPECT_EQ(out.at<unsigned char>(1, 3), 0);
    MaskTable tiny{{"tiny", cv::Mat(2, 2, CV_8UC1, cv::Scalar(7))}};
    OE::Segmentation::SystemInspection::PostProcessOpticalFlowMask(tiny);
    EXPECT_EQ(cv::countNonZero(tiny.at("tiny") != 7), 0);
}

// A textured frame: blue 200 left of `edge` (hair), green noise under 64
// everywhere (never a class of its own), shifted right by `shift` columns.
cv::Mat texturedFrame(int edge, int shift) {
    std::mt19937 random(7);
    cv::Mat base(96, 200, CV_8UC3, cv::Scalar(0, 0, 0));
    for (int i = 0; i < base.rows; ++i)
        for (int j = 0; j < base.cols; ++j)
            base.at<cv::Vec3b>(i, j)[1] = static_cast<unsigned char>(random() % 64);
    base.colRange(0, edge + 15).forEach<cv::Vec3b>([](cv::Vec3b& p, const int*) { p[0] = 200; });
    cv::Mat frame = base.colRange(15 - shift, 15 - shift + 170).clone();
    cv::GaussianBlur(frame, frame, cv::Size(3, 3), 0);
    return frame;
}

TEST(SegmentationFlow, MasksFollowTheImageBetweenPredictions) {
    auto params = plainParams();
    params.opticalFlowEnabled = true;
    OE::Segmentation::System system(params);
    system.Init(params, segmentationFolder(), "config.json");
    system.RegisterMaskLabelWithParams({"hair"}, {});
    auto& impl = implOf(system);
    const cv::Mat first = texturedFrame(85, 0), second = texturedFrame(85, 4);
    system.Update(first, greyOf(first));  // starts the flow engine, predicts
    EXPECT_EQ(impl.performanceMetrics.opticalFlow.samples.size(), 0u);
    EXPECT_TRUE(impl.propagatedMasks.empty());
    system.Update(second, greyOf(second));  // hands the first prediction over, moved by the flow
    EXPECT_EQ(impl.performanceMetrics.opticalFlow.samples.size(), 1u);
    const cv::Mat moved = system.GetMask("hair");
    ASSERT_EQ(moved.size(), cv::Size(170, 96));
    // The first prediction's edge sat at column 85; the frame moved 4 to the right.
    EXPECT_GT(moved.at<unsigned char>(48, 87), 150);
    EXPECT_LT(moved.at<unsigned char>(48, 92), 50);
    EXPECT_GT(moved.at<unsigned char>(48, 40), 150);
}

// The hair mask handed over on the second frame, moved by the flow, after `Init` with
// `params` at the image size (a system given `reused` was initialised before).
cv::Mat handedOverMask(OE::Segmentation::System::GlobalParams params, cv::Size image,
                       OE::Segmentation::System* reused = nullptr) {
    params.opticalFlowEnabled = true;
    params.imageWidth = image.width;
    params.imageHeight = image.height;
    OE::Segmentation::System fresh(params);
    OE::Segmentation::System& system = reused ? *reused : fresh;
    system.Init(params, segmentationFolder(), "config.json");
    system.RegisterMaskLabelWithParams({"hair"}, {});
    const int width = system.GetSystemInputSize().first;
    const cv::Mat first = texturedFrame(85, 0).colRange(0, width);
    const cv::Mat second = texturedFrame(85, 4).colRange(0, width);
    system.Update(first, greyOf(first));
    system.Update(second, greyOf(second));
    return implOf(system).propagatedMasks.at("hair").clone();
}

TEST(SegmentationFlow, MovedMasksAreThresholdedAndSmoothedOverFrames) {
    const cv::Size wide(1280, 720), narrow(960, 720);
    const auto thresholded = [](const cv::Mat& mask) {
        cv::Mat expected;
        cv::threshold(mask, expected, 128, 255, cv::THRESH_TOZERO);
        return expected;
    };
    // The smoothing state starts at zero: the first moved mask is weighted against nothing.
    const auto smoothed = [](const cv::Mat& mask) {
        cv::Mat expected;
        cv::addWeighted(mask, 0.75, cv::Mat::zeros(mask.size(), mask.type()), 0.25, 0.0, expected);
        return expected;
    };
    auto thresholdParams = plainParams();
    thresholdParams.maskThresholdOFEnabled = true;
    thresholdParams.maskThresholdOF = 128;
    auto smoothingParams = plainParams();
    smoothingParams.temporalSmoothingOFEnabled = true;
    smoothingParams.temporalSmoothingOF = 0.25f;
    const cv::Mat plainWide = handedOverMask(plainParams(), wide);
    const cv::Mat plainNarrow = handedOverMask(plainParams(), narrow);
    ASSERT_NE(plainWide.size(), plainNarrow.size());
    ASSERT_GT(cv::countNonZero((plainWide > 0) & (plainWide <= 128)), 0) << "the edge has values at or below 128";

    OE::Segmentation::System reused(smoothingParams);
    handedOverMask(smoothingParams, wide, &reused);
    struct Case {
        const char* name;
        cv::Mat actual, expected;
    };
    const Case cases[] = {
        {"threshold: 128 and below become 0", handedOverMask(thresholdParams, wide), thresholded(plainWide)},
        {"smoothing", handedOverMask(smoothingParams, wide), smoothed(plainWide)},
        // The state of the earlier size gives way to one of the new size.
        {"smoothing after Init at another size", handedOverMask(smoothingParams, narrow, &reused),
         smoothed(plainNarrow)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(c.actual.size(), c.expected.size());
        EXPECT_EQ(cv::countNonZero(c.actual != c.expected), 0);
    }
}

TEST(SegmentationLandmarks, TransformsFromTwoLandmarks) {
    const auto transform = [](cv::Point2f c0, cv::Point2f c1, cv::Point2f p0, cv::Point2f p1, int w, int h) {
        const cv::Point2f current[2] = {c0, c1}, previous[2] = {p0, p1};
        return OE::Segmentation::landmarkTransform(current, previous, w, h);
    };
    const auto expectMatrix = [](const cv::Mat& m, std::initializer_list<float> values, const char* name) {
        ASSERT_EQ(m.type(), CV_32F) << name;
        ASSERT_EQ(m.size(), cv::Size(3, 2)) << name;
        int k = 0;
        for (float v : values) {
            EXPECT_NEAR(m.at<float>(k / 3, k % 3), v, 1e-4f) << name << " element " << k;
            ++k;
        }
    };
    // Rows first: the landmarks move 0.05 of 360 columns.
    expectMatrix(transform({0.4f, 0.35f}, {0.4f, 0.75f}, {0.4f, 0.3f}, {0.4f, 0.7f}, 360, 640), {1, 0, 18, 0, 1, 0},
                 "shift");
    // Distance doubled about the midpoint: scale 2 about (W/2, H/2), halves truncated.
    expectMatrix(transform({0.5f, 0.3f}, {0.5f, 0.7f}, {0.5f, 0.4f}, {0.5f, 0.6f}, 361, 640), {2, 0, -180, 0, 2, -320},
                 "scale");
    expectMatrix(transform({0.4f, 0.3f}, {0.4f, 0.7f}, {0.0f, 0.3f}, {0.4f, 0.7f}, 360, 640), {1, 0, 0, 0, 1, 0},
                 "no previous face");
    expectMatrix(transform({0, 0}, {0, 0}, {0.4f, 0.3f}, {0.4f, 0.7f}, 360, 640), {1, 0, 0, 0, 1, 0}, "face lost");
    expectMatrix(transform({0.4f, 0.3f}, {0.4f, 0.7f}, {0.4f, 0.5f}, {0.4f, 0.5f}, 360, 640), {1, 0, 0, 0, 1, 0},
                 "coinciding previous landmarks");
}

TEST(SegmentationLandmarks, FlushRemovesUpToTheLaunchMarker) {
    OE::Segmentation::FacialLandmarksAffineMatrixDeque deque;
    for (int k = 0; k < 5; ++k)
        deque.matrices.push_back(cv::Mat(2, 3, CV_32F, cv::Scalar(k)));
    deque.launchMarker = &deque.matrices[2];
    deque.flush();
    ASSERT_EQ(deque.matrices.size(), 2u);
    EXPECT_EQ(deque.matrices.front().at<float>(0, 0), 3.0f);
    const cv::Mat outside;
    deque.launchMarker = &outside;
    deque.flush();
    EXPECT_TRUE(deque.matrices.empty());
}

TEST(SegmentationLandmarks, BackgroundIsPulledToTheBorder) {
    auto params = plainParams();
    OE::Segmentation::System system(params);
    auto& impl = implOf(system);
    struct Case {
        const char* name;
        int rows, cols;
        std::vector<std::pair<cv::Point, int>> paint;  // (column, row) -> value
        cv::Rect expected255;
    };
    const Case cases[] = {
        {"top", 100, 100, {{{50, 0}, 50}, {{50, 3}, 220}}, cv::Rect(50, 0, 1, 3)},
        {"top beyond the share", 100, 100, {{{50, 25}, 220}}, cv::Rect()},
        {"top already background", 100, 100, {{{50, 0}, 200}, {{50, 3}, 220}}, cv::Rect()},
        {"right", 100, 100, {{{90, 50}, 220}}, cv::Rect(90, 50, 10, 1)},
        {"left", 100, 100, {{{19, 60}, 210}}, cv::Rect(0, 60, 19, 1)},
        {"left beyond the share", 100, 100, {{{20, 60}, 210}}, cv::Rect()},
        {"too few rows", 4, 100, {{{50, 1}, 220}}, cv::Rect()},
    };
    for (const Case& c : cases) {
        cv::Mat mask(c.rows, c.cols, CV_8UC1, cv::Scalar(10));
        for (const auto& [at, value] : c.paint)
            mask.at<unsigned char>(at) = static_cast<unsigned char>(value);
        cv::Mat expected = mask.clone();
        if (c.expected255.area() > 0)
            expected(c.expected255).setTo(255);
        impl.ClampBackgroundToEdge(mask);
        EXPECT_EQ(cv::norm(mask, expected, cv::NORM_INF), 0.0) << c.name;
    }
    // Shares above one scan the whole mask and no further.
    impl.globalParams.clampBackgroundToEdgeRows = 1.5f;
    impl.globalParams.clampBackgroundToEdgeCols = 1.5f;
    cv::Mat mask(10, 10, CV_8UC1, cv::Scalar(10));
    mask.at<unsigned char>(9, 5) = 220;
    impl.ClampBackgroundToEdge(mask);
    EXPECT_EQ(cv::countNonZero(mask != 255), 0);
}

TEST(SegmentationLandmarks, MasksFollowTheFaceAndNewMasksAreReanchored) {
    auto params = plainParams(true);
    params.faceLandmarksPortraitInterpolationEnabled = true;
    OE::Segmentation::System system(params);
    auto& impl = implOf(system);
    impl.affineMatrices.matrices.clear();
    cv::Mat mask(640, 360, CV_8UC1, cv::Scalar(0));
    mask.colRange(100, 200).setTo(255);
    {
        std::lock_guard guard(impl.mutex);
        impl.rawMasks["portrait"] = mask.clone();
        impl.rawMasksUpdated = true;
    }
    system.SetLandmarks({0.4f, 0.3f}, {0.4f, 0.7f});
    impl.InterpolateMaskWithFacialLandmarks();  // no previous face: unchanged
    EXPECT_EQ(cv::norm(impl.propagatedMasks.at("portrait"), mask, cv::NORM_INF), 0.0);
    system.SetLandmarks({0.4f, 0.35f}, {0.4f, 0.75f});
    impl.InterpolateMaskWithFacialLandmarks();  // 18 columns to the right
    const cv::Mat& moved = impl.propagatedMasks.at("portrait");
    EXPECT_EQ(moved.at<unsigned char>(300, 110), 0);
    EXPECT_EQ(moved.at<unsigned char>(300, 120), 255);
    EXPECT_EQ(moved.at<unsigned char>(300, 215), 255);
    ASSERT_EQ(impl.affineMatrices.matrices.size(), 2u);

    // A prediction launched before both frames arrives: the recorded
    // transforms bring it to the current frame, then this frame's moves it.
    {
        std::lock_guard guard(impl.mutex);
        impl.rawMasks["portrait"] = mask.clone();
        impl.rawMasksUpdated = true;
    }
    system.SetLandmarks({0.4f, 0.4f}, {0.4f, 0.8f});
    impl.InterpolateMaskWithFacialLandmarks();
    const cv::Mat& anchored = impl.propagatedMasks.at("portrait");
    EXPECT_EQ(anchored.at<unsigned char>(300, 135), 0);
    EXPECT_EQ(anchored.at<unsigned char>(300, 140), 255);
    EXPECT_EQ(impl.performanceMetrics.facialLandmarksInterpolation.samples.size(), 3u);
}

}  // namespace
