/*
 * Finds point pairs between the left and right views for alignment. CollectFeatureMatches drives a
 * pass: ExtractCoarseMatches blurs one pyramid level of each view, matches hashed features strip
 * by strip and drops pairs with a large vertical difference. The remaining pairs are refined on
 * edge images, doubled, flagged as far or not, and appended to the store. The two match vectors
 * are members, refilled on each pass and read as pairs by index. The number of pairs left at the
 * end is kept as well, and decides how finely the next pass may cut the image.
 */
#include "src/PellinCV/Depth/ORV_Alignment/ORVAlignmentFeatures.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include "src/PellinCV/Depth/ORVBufferPool.h"
#include "src/PellinCV/Depth/ORVCommonStereoData.h"
#include "src/PellinCV/Depth/ORV_Alignment/ORVAlignmentMatchStore.h"
#include "src/PellinCV/Depth/ORV_Alignment/ORVAlignmentRefinement.h"
#include "src/PellinCV/Depth/ORV_Depth/ORV_Filter_Module.h"
#include "src/PellinCV/Depth/StereoLog.h"
#include "src/PellinCV/Depth/StereoTiming.h"

namespace ORV_STEREO {

using namespace FeatureCollectionDefaults;

namespace {

const std::vector<int> PATCH_SIZES = {5, 7, 9, 11, 21};
const std::vector<int> SECOND_SIZES = {5, 5, 9, 11, 45};
constexpr int PATCH_CHANNELS = 3;
constexpr std::uint8_t HORIZON_CROSSES_FRAME = 0;

// The more matches the last pass gave, the thinner the strips. The limits are exclusive: 300
// matches give 16 parts, 301 give 32.
int partsFor(int lastMatchCount) {
    if (lastMatchCount > 300)
        return 32;
    if (lastMatchCount > 200)
        return 16;
    if (lastMatchCount > 100)
        return 8;
    return 4;
}

}  // namespace

ORVAlignmentStrips alignmentStrips(int rows, bool useStrips, int lastMatchCount) {
    ORVAlignmentStrips strips;
    if (!useStrips) {
        strips.rows.emplace_back(0, rows);
        return strips;
    }
    const int parts = partsFor(lastMatchCount);
    const int height = rows / parts;
    // At 32 parts only every second strip is used, so 16 strips cover roughly half the rows. The
    // smaller part counts use every strip.
    const int stride = parts == 32 ? 2 : 1;
    strips.parts = parts;
    for (int k = 0; k * stride < parts; ++k) {
        // With 720 rows and 16 parts, height is 45 and strip 2 runs from 90 - STRIP_OVERLAP to 135
        // + STRIP_OVERLAP. The overlap gives features near a cut the rows beyond it, and the
        // clamps keep the first and last strips inside the image.
        const int start = k * stride * height;
        strips.rows.emplace_back(std::max(start - STRIP_OVERLAP, 0), std::min(start + height + STRIP_OVERLAP, rows));
    }
    return strips;
}

// Blends the four pixels around the point: values 100 and 200 with fx 0.25 and fy 0 give 125, and
// the fraction is truncated. An empty image or another type reads as 0. The border type must map
// to real pixels; BORDER_CONSTANT would make borderInterpolate return -1 as an index.
int sampleBilinearByte(const cv::Mat& image, const cv::Point2f& point, int borderType) {
    if (image.empty() || image.type() != CV_8UC1)
        return 0;
    const int x0 = static_cast<int>(point.x), y0 = static_cast<int>(point.y);
    const float fx = point.x - static_cast<float>(x0), fy = point.y - static_cast<float>(y0);
    const int c0 = cv::borderInterpolate(x0, image.cols, borderType);
    const int c1 = cv::borderInterpolate(x0 + 1, image.cols, borderType);
    const int r0 = cv::borderInterpolate(y0, image.rows, borderType);
    const int r1 = cv::borderInterpolate(y0 + 1, image.rows, borderType);
    auto at = [&](int r, int c) { return static_cast<float>(image.at<std::uint8_t>(r, c)); };
    const float value =
        (at(r1, c1) * fx + at(r1, c0) * (1.0f - fx)) * fy + (at(r0, c1) * fx + at(r0, c0) * (1.0f - fx)) * (1.0f - fy);
    return static_cast<int>(value) & 0xFF;
}

// Expects points already doubled, as CollectFeatureMatches passes them, which is why both distance
// limits are doubled here too. maskScale takes such a point to sky mask pixels.
std::uint8_t farFlagOf(const ORVCommonStereoData& data, const ORVFeatureCollectionSettings& settings, float maskScale,
                       const cv::Point2f& left, const cv::Point2f& right) {
    if (!data.m_bSkyMasksValid)
        return 0;
    const std::size_t level = static_cast<std::size_t>(settings.levelIndex);
    bool candidate = false;
    // With valid inertial data and a ground polygon, closeness of the left point to the polygon's
    // first edge decides and the sky masks are not sampled. Otherwise both views must show sky at
    // their own point.
    if (data.m_bImuValid && data.m_bGroundPolygonValid) {
        candidate = data.m_horizonState == HORIZON_CROSSES_FRAME &&
                    distanceToSegment(left, data.m_groundPolygon[0], data.m_groundPolygon[1]) <
                        2.0f * settings.horizonNearDistance;
    } else {
        candidate =
            sampleBilinearByte(data.m_leftSkyMask[level], left * maskScale, cv::BORDER_REFLECT_101) > SKY_SAMPLE &&
            sampleBilinearByte(data.m_rightSkyMask[level], right * maskScale, cv::BORDER_REFLECT_101) > SKY_SAMPLE;
    }
    // A distant point moves little between the views. With farMaxHorizontalDisparity 4, x
    // positions 100 and 93 pass (7 < 8), while a difference of exactly 8 does not.
    return candidate && std::fabs(left.x - right.x) < 2.0f * settings.farMaxHorizontalDisparity ? COLLECTED_FAR : 0;
}

// The offset of 50 keeps moderately negative responses visible in an 8-bit result: -30 is stored
// as 20, while anything below -50 saturates to 0 and anything above 205 to 255.
void refinementEdges(const cv::Mat& gray, cv::Mat& edges) {
    // Isolated: the two gray views share one block, and an edge row must not
    // read the other view's rows.
    cv::Sobel(gray, edges, -1, 1, 1, 3, 1.0, 50.0, cv::BORDER_REFLECT_101 | cv::BORDER_ISOLATED);
}

ORVAlignmentFeatureCollector::ORVAlignmentFeatureCollector()
    : featureExtractor(PATCH_SIZES, SECOND_SIZES, PATCH_CHANNELS), opticalFlow(refinementFlow()) {}

void ORVAlignmentFeatureCollector::ExtractCoarseMatches(ORVCommonStereoData& data,
                                                        const ORVFeatureCollectionSettings& settings,
                                                        bool firstAlignment) {
    const std::size_t level = static_cast<std::size_t>(settings.levelIndex);
    const cv::Mat& left = data.m_leftPyramid.at(level);
    const cv::Mat& right = data.m_rightPyramid.at(level);
    // Cleared before the size check, so a throw leaves no pairs from an earlier pass behind.
    leftMatches.clear();
    rightMatches.clear();
    if (left.empty() || left.size() != right.size() || left.type() != right.type())
        throw std::runtime_error("The alignment images of level " + std::to_string(level) +
                                 " are empty or differ in size or type");
    const int h = left.rows, w = left.cols;
    PooledMat blurred;
    createPooledMat(blurred, data.m_bufferPool, 2 * h, w, left.type());
    cv::Mat blurredLeft, blurredRight;
    splitTopBottomHalves(blurred, blurredLeft, blurredRight);
    StereoTimer timer;
    cv::GaussianBlur(left, blurredLeft, cv::Size(3, 3), 1.0, 1.0, cv::BORDER_REFLECT_101);
    timer.log("\tGaussian blur left");
    cv::GaussianBlur(right, blurredRight, cv::Size(3, 3), 1.0, 1.0, cv::BORDER_REFLECT_101);
    timer.log("\tGaussian blur right");

    // A negative limit becomes 0 here; cast straight to size_t it would ask for a huge
    // reservation. The reservation does not cap the vectors, which can grow further as the strips
    // add up.
    const int capacity = std::max(static_cast<int>(settings.maxMatchCount), 0);
    leftMatches.reserve(static_cast<std::size_t>(capacity));
    rightMatches.reserve(static_cast<std::size_t>(capacity));

    // Strips are used only once alignment is bootstrapped, in continuous mode, with the left view
    // primary and not on a first alignment. In every other case a single band covers the whole
    // image.
    const bool useStrips =
        data.m_bAlignmentBootstrapped && !data.m_bRightPrimary && settings.continuousAlignment && !firstAlignment;
    const ORVAlignmentStrips strips = alignmentStrips(h, useStrips, lastMatchCount);
    if (useStrips)
        STEREO_LOG(logDEBUG1) << "\tUsing " << strips.parts << " image parts";

    const cv::Matx<float, 3, 3> identity = cv::Matx<float, 3, 3>::eye();
    const int maxVertical = static_cast<int>(settings.maxVerticalDisparity);
    for (const cv::Range& band : strips.rows) {
        timer.restart();
        featureExtractor.ExtractFeatures(blurredLeft.rowRange(band), leftImageHashes, identity, true);
        timer.log("\t\tExtracted left features", logDEBUG2);
        featureExtractor.ExtractFeatures(blurredRight.rowRange(band), rightImageHashes, identity, true);
        timer.log("\t\tExtracted right features", logDEBUG2);

        PooledMat buffer;
        createPooledMat(buffer, data.m_bufferPool, capacity, 1, CV_32SC4);
        cv::Mat rows = fastMatcher.Match(leftImageHashes, rightImageHashes,
                                         static_cast<int>(settings.hashMatchThreshold), &buffer);
        timer.log("\t\tMatching features", logDEBUG2);
        if (rows.empty())
            continue;
        // Each row holds left x, left y, right x, right y, with y counted from the top of the
        // band. The band start has to be added before the doubling below: y 10 in a band starting
        // at 40 becomes 50, then 100, whereas the reverse order would give 60.
        for (int i = 0; i < rows.rows; ++i) {
            cv::Vec4i& r = rows.at<cv::Vec4i>(i);
            r[1] += band.start;
            r[3] += band.start;
        }
        rows.convertTo(rows, CV_32SC4, 2.0);
        for (int i = 0; i < rows.rows; ++i) {
            const cv::Vec4i& r = rows.at<cv::Vec4i>(i);
            // The values are already doubled, so a limit of 8 accepts a difference of up to 4 in
            // the matcher's own rows. Skipping the pair as a whole keeps both vectors aligned by
            // index.
            if (std::abs(r[1] - r[3]) > maxVertical)
                continue;
            leftMatches.emplace_back(static_cast<float>(r[0]), static_cast<float>(r[1]));
            rightMatches.emplace_back(static_cast<float>(r[2]), static_cast<float>(r[3]));
        }
    }
}

void ORVAlignmentFeatureCollector::CollectFeatureMatches(ORVCommonStereoData& data, ORVAlignmentMatchStore& store,
                                                         const ORVFeatureCollectionSettings& settings,
                                                         bool firstAlignment) {
    ExtractCoarseMatches(data, settings, firstAlignment);
    ORVRefinementImages images;
    PrepareImgsForRefinement(data, images);
    PooledMat leftEdges, rightEdges;
    createPooledMatOfSize(leftEdges, data.m_bufferPool, images.left.size(), CV_8UC1);
    createPooledMatOfSize(rightEdges, data.m_bufferPool, images.right.size(), CV_8UC1);
    refinementEdges(images.left, leftEdges);
    refinementEdges(images.right, rightEdges);

    StereoTimer timer;
    // Works on the match vectors in place, so from here on they hold the refined pairs and their
    // size may have changed.
    IncreaseMatchingAccuracy(data.m_bufferPool, opticalFlow, leftMatches, rightMatches, settings.flowMaxShift,
                             leftEdges, rightEdges, settings.backwardFlowEnable != 0.0f,
                             static_cast<int>(settings.maxMatchCount), settings.flowMaxError);
    timer.log("\tIncreasing accuracy");
    STEREO_LOG(logDEBUG1) << "\tAdjusted and left out with  " << leftMatches.size() << " features";

    if (!leftMatches.empty()) {
        const std::size_t level = static_cast<std::size_t>(settings.levelIndex);
        // The ratio of mask width to rectified width: a 480-wide mask for a 1920-wide image gives
        // 0.25, so x 1000 is looked up at 250. The left view's ratio serves both masks.
        const float maskScale =
            static_cast<float>(data.m_leftSkyMask[level].cols) / static_cast<float>(data.m_leftRectified.cols);
        for (std::size_t i = 0; i < leftMatches.size(); ++i) {
            // Doubled before farFlagOf and append, since the flag's limits and maskScale both
            // expect the larger coordinates. The member vectors keep the doubled values after the
            // call.
            leftMatches[i] *= 2.0f;
            rightMatches[i] *= 2.0f;
            store.append(leftMatches[i], rightMatches[i],
                         farFlagOf(data, settings, maskScale, leftMatches[i], rightMatches[i]));
        }
    }
    STEREO_LOG(logDEBUG1) << "\tCollected " << leftMatches.size() << " features";
    STEREO_LOG(logDEBUG1) << "\tTotal features collected :" << store.size();
    // Also set when nothing was found: a count of 0 takes the next strip pass back to 4 tall
    // parts.
    lastMatchCount = static_cast<int>(leftMatches.size());
}

}  // namespace ORV_STEREO
