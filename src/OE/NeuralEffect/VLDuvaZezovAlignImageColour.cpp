// Colour transfer, blending and grey hair of the face aligner.
#include <algorithm>
#include <cmath>

#include <opencv2/imgproc.hpp>

#include "src/OE/NeuralEffect/VLDuvaZezovAlignImage.h"

namespace OE::NeuralEffect {
namespace {

// Recolours one picture from the colour statistics of another, mixes two pictures by a weight map
// and turns hair grey. The transfers share one path: compare sizes, convert both pictures to
// another colour space, map plane by plane with histogramMatch or statisticsMatch, then merge and
// convert back. blendFace measures the face, may run transferFaceColor and finishes with
// alphaBlend; makeHairsGray builds a weight that makeRegionGray passes to alphaBlend. A size
// mismatch or failed merge returns false, while errors from the other OpenCV calls reach the
// caller.
constexpr int LEVELS = 256;
// Added to each bin after the counts are scaled to sum 1, so no bin is empty and the CDF keeps
// rising. Over 256 bins it adds 0.256, about a fifth of the final 1.256.
constexpr float HISTOGRAM_STRENGTH = 0.001f;
// Lets CDF entries that differ only by float rounding count as equal. Without it a top entry just
// under 1 in the reference could leave level 255 unmatched.
constexpr double MATCH_TOLERANCE = 1e-6;
constexpr double SMALL_FACE_FRACTION = 0.1;

// The list must not be empty, since its first entry is dereferenced. Types are not compared.
bool sameSize(std::initializer_list<const cv::Mat*> mats) {
    const cv::Size size = (*mats.begin())->size();
    return std::all_of(mats.begin(), mats.end(), [&](const cv::Mat* m) { return m->size() == size; });
}

const cv::Mat& kernel5() {
    static const cv::Mat ones = cv::Mat::ones(5, 5, CV_8U);
    return ones;
}

// Converts both pictures, maps each plane and converts back.
template <class PlaneMap>
bool transferPlanes(const cv::Mat& reference, const cv::Mat& image, int toCode, int fromCode, PlaneMap&& map,
                    cv::Mat& output) {
    cv::Mat referenceConverted;
    cv::Mat imageConverted;
    cv::cvtColor(reference, referenceConverted, toCode);
    cv::cvtColor(image, imageConverted, toCode);
    std::vector<cv::Mat> referencePlanes;
    std::vector<cv::Mat> imagePlanes;
    cv::split(referenceConverted, referencePlanes);
    cv::split(imageConverted, imagePlanes);
    // The map must fill all three planes with one size and depth, or the merge below fails.
    cv::Mat planes[3];
    for (int c = 0; c < 3; ++c)
        map(c, referencePlanes[static_cast<size_t>(c)], imagePlanes[static_cast<size_t>(c)], planes[c]);
    cv::Mat merged;
    if (!VLDuvaZezovAlignImage::tryCVMerge(planes, 3, merged))
        return false;
    cv::cvtColor(merged, output, fromCode);
    return true;
}

}  // namespace

// Merges into a local first, so on failure output keeps what it held; any exception from the merge
// becomes false.
bool VLDuvaZezovAlignImage::tryCVMerge(const cv::Mat* planes, int count, cv::Mat& output) {
    try {
        cv::Mat merged;
        cv::merge(planes, static_cast<size_t>(count), merged);
        output = merged;
        return true;
    } catch (...) {
        return false;
    }
}

// Counts add to what histogram holds, so the caller passes a zeroed 1x256 CV_32F matrix. Image and
// mask are read as 8-bit single planes, and any nonzero mask value counts. With an empty mask the
// added strength alone yields a flat histogram and a straight CDF.
void VLDuvaZezovAlignImage::computeHistogramAndCdf(const cv::Mat& image, const cv::Mat& mask, float strength,
                                                   cv::Mat& histogram, cv::Mat& cdf) const {
    // Still valid after both normalize calls: each writes the same size and type, so the buffer is
    // not reallocated.
    auto* bins = histogram.ptr<float>(0);
    for (int y = 0; y < image.rows; ++y) {
        const auto* pixels = image.ptr<std::uint8_t>(y);
        const auto* inside = mask.ptr<std::uint8_t>(y);
        for (int x = 0; x < image.cols; ++x)
            if (inside[x])
                bins[pixels[x]] += 1.0f;
    }
    cv::normalize(histogram, histogram, 1.0, 0.0, cv::NORM_L1);
    cv::Mat smoothed = histogram + strength;
    cv::normalize(smoothed, histogram, 1.0, 0.0, cv::NORM_L1);
    cdf.create(1, LEVELS, CV_32F);
    auto* sums = cdf.ptr<float>(0);
    sums[0] = bins[0];
    for (int i = 1; i < LEVELS; ++i)
        sums[i] = sums[i - 1] + bins[i];
    // Stretches the sums to run from 0 to 1, which drops the share of bin 0: 0.2, 0.6, 1.0 become
    // 0, 0.5, 1.0.
    cv::normalize(cdf, cdf, 1.0, 0.0, cv::NORM_MINMAX);
}

// Maps each level to the first reference level whose CDF reaches the image's. If the image has
// 0.40 at level 100 and the reference has 0.39 at 119 and 0.41 at 120, level 100 becomes 120.
void VLDuvaZezovAlignImage::histogramMatch(const cv::Mat& reference, const cv::Mat& image, const cv::Mat& mask,
                                           float strength, cv::Mat& output) const {
    cv::Mat referenceHistogram = cv::Mat::zeros(1, LEVELS, CV_32F);
    cv::Mat imageHistogram = cv::Mat::zeros(1, LEVELS, CV_32F);
    cv::Mat referenceCdf = cv::Mat::zeros(1, LEVELS, CV_32F);
    cv::Mat imageCdf = cv::Mat::zeros(1, LEVELS, CV_32F);
    computeHistogramAndCdf(reference, mask, strength, referenceHistogram, referenceCdf);
    computeHistogramAndCdf(image, mask, strength, imageHistogram, imageCdf);
    cv::Mat table = cv::Mat::zeros(1, LEVELS, CV_8U);
    const auto* target = referenceCdf.ptr<float>(0);
    const auto* source = imageCdf.ptr<float>(0);
    // The image CDF never falls, so the search resumes at the last match instead of 0; the same
    // level may match again.
    int start = 0;
    for (int i = 0; i < LEVELS; ++i) {
        for (int k = start; k < LEVELS; ++k) {
            if (target[k] > source[i] || std::abs(static_cast<double>(target[k] - source[i])) < MATCH_TOLERANCE) {
                table.at<std::uint8_t>(0, i) = static_cast<std::uint8_t>(k);
                start = k;
                break;
            }
        }
    }
    // The mask limited only the counting; the table recolours the whole plane.
    cv::LUT(image, table, output);
}

// Shifts and scales the plane so its masked mean and spread approach the reference's. With means
// 100 and 140 and deviations 19 and 30, k is 30 / (19 + 1) = 1.5, and a pixel of 110 becomes 155.
void VLDuvaZezovAlignImage::statisticsMatch(const cv::Mat& reference, const cv::Mat& image, const cv::Mat& mask,
                                            cv::Mat& output) const {
    cv::Mat referenceFloat;
    cv::Mat imageFloat;
    reference.convertTo(referenceFloat, CV_32F);
    image.convertTo(imageFloat, CV_32F);
    cv::Scalar referenceMean, referenceDeviation, imageMean, imageDeviation;
    cv::meanStdDev(referenceFloat, referenceMean, referenceDeviation, mask);
    cv::meanStdDev(imageFloat, imageMean, imageDeviation, mask);
    // The added 1 keeps the division defined for a flat plane, whose deviation is 0.
    const auto k = static_cast<float>(referenceDeviation[0] / (imageDeviation[0] + 1.0));
    cv::Mat mapped = (imageFloat - static_cast<float>(imageMean[0])) * k + static_cast<float>(referenceMean[0]);
    mapped.convertTo(output, CV_8U);
}

bool VLDuvaZezovAlignImage::transferFaceColor(const cv::Mat& reference, const cv::Mat& image, const cv::Mat& mask,
                                              cv::Mat& output) const {
    if (!sameSize({&reference, &image, &mask}))
        return false;
    return transferPlanes(
        reference, image, cv::COLOR_RGB2YCrCb, cv::COLOR_YCrCb2RGB,
        [&](int, const cv::Mat& r, const cv::Mat& i, cv::Mat& out) {
            histogramMatch(r, i, mask, HISTOGRAM_STRENGTH, out);
        },
        output);
}

bool VLDuvaZezovAlignImage::transferColorWithMask(const cv::Mat& reference, const cv::Mat& image, const cv::Mat& mask,
                                                  cv::Mat& output) const {
    if (!sameSize({&reference, &image, &mask}))
        return false;
    return transferPlanes(
        reference, image, cv::COLOR_RGB2Lab, cv::COLOR_Lab2RGB,
        [&](int, const cv::Mat& r, const cv::Mat& i, cv::Mat& out) { statisticsMatch(r, i, mask, out); }, output);
}

// statisticsMask chooses the pixels that are measured, pasteMask the pixels that take the new
// colour; the rest stay as in image.
bool VLDuvaZezovAlignImage::transferHairColor(const cv::Mat& reference, const cv::Mat& image, const cv::Mat& pasteMask,
                                              const cv::Mat& statisticsMask, cv::Mat& output) const {
    if (!sameSize({&reference, &image, &pasteMask, &statisticsMask}))
        return false;
    cv::Mat recoloured;
    const bool merged = transferPlanes(
        reference, image, cv::COLOR_RGB2HSV, cv::COLOR_HSV2RGB,
        [&](int c, const cv::Mat& r, const cv::Mat& i, cv::Mat& out) {
            if (c == 0)
                out = i;  // hue passes through
            else if (c == 1)
                statisticsMatch(r, i, statisticsMask, out);
            else
                histogramMatch(r, i, statisticsMask, HISTOGRAM_STRENGTH, out);
        },
        recoloured);
    if (!merged)
        return false;
    cv::Mat result = image.clone();
    recoloured.copyTo(result, pasteMask);
    output = result;
    return true;
}

// output must already have the foreground's size and type, because it is filled in place and never
// allocated here.
bool VLDuvaZezovAlignImage::alphaBlend(const cv::Mat& foreground, const cv::Mat& background, const cv::Mat& weight,
                                       cv::Mat& output) {
    if (!sameSize({&foreground, &background, &weight, &output}) || output.type() != foreground.type())
        return false;
    // The flat walk below needs whole matrices of the layouts it reads.
    if (background.type() != foreground.type() || foreground.depth() != CV_8U || weight.type() != CV_32FC1 ||
        !foreground.isContinuous() || !background.isContinuous() || !weight.isContinuous() || !output.isContinuous())
        return false;
    const int channels = foreground.channels();
    const std::size_t pixels = foreground.total();
    const auto* fg = foreground.ptr<std::uint8_t>();
    const auto* bg = background.ptr<std::uint8_t>();
    const auto* w = weight.ptr<float>();
    auto* out = output.ptr<std::uint8_t>();
    for (std::size_t p = 0; p < pixels; ++p) {
        // Blurred or cubic-warped weights can leave 0..1; unclamped, the mix could fall outside
        // the range of a byte.
        const float a = std::max(std::min(w[p], 1.0f), 0.0f);
        for (int c = 0; c < channels; ++c) {
            const std::size_t i = p * static_cast<std::size_t>(channels) + static_cast<std::size_t>(c);
            // The cast drops the fraction: an even mix of 100 and 201 gives 150.
            out[i] = static_cast<std::uint8_t>((1.0f - a) * static_cast<float>(bg[i]) + a * static_cast<float>(fg[i]));
        }
    }
    return true;
}

// Blends a recoloured image over image itself; reference supplies only colour statistics.
bool VLDuvaZezovAlignImage::blendFace(const cv::Mat& image, const cv::Mat& reference, const cv::Mat& blendMap,
                                      const cv::Mat& gateMap, cv::Mat& output) const {
    if (!sameSize({&image, &reference, &blendMap, &gateMap}))
        return false;
    cv::Mat product;
    cv::multiply(blendMap, gateMap, product, 1.0, blendMap.type());
    cv::Mat region;
    // Both maps must be high together: 0.8 * 0.7 = 0.56 is inside, 0.7 * 0.7 = 0.49 is not.
    cv::threshold(product, region, 0.5, 1.0, cv::THRESH_BINARY);
    region.convertTo(region, CV_8U);
    const float fraction = static_cast<float>(cv::sum(region)[0]) / static_cast<float>(region.rows * region.cols);
    cv::Mat copy;
    image.copyTo(copy);
    // Set before the small-face return, so that path also hands back a picture, and with its own
    // pixels, so the blend cannot write into image.
    output = copy;
    if (static_cast<double>(fraction) <= SMALL_FACE_FRACTION)
        return true;
    cv::Mat recoloured = image;
    if (alignerParameters->transferFaceColor) {
        cv::Mat transferred;
        if (transferFaceColor(reference, image, region, transferred))
            recoloured = transferred;
    }
    cv::Mat weight;
    cv::GaussianBlur(blendMap, weight, cv::Size(9, 9), 0, 0, cv::BORDER_DEFAULT);
    // Erosion after the blur draws the soft edge inward by two pixels. The default border value
    // keeps pixels beyond the map from lowering the weight at its rim.
    cv::erode(weight, weight, kernel5(), cv::Point(-1, -1), 1, cv::BORDER_CONSTANT, cv::morphologyDefaultBorderValue());
    return alphaBlend(recoloured, image, weight, output);
}

// Tabulates the polynomial through the points, whose x values must differ because their
// differences are divisors. At x = 10 with a point {10, 15}, the other terms contain a zero factor
// and y is 15.
void VLDuvaZezovAlignImage::lagrangeInterpolate(const std::vector<cv::Point>& points, bool monotonic, cv::Mat& output) {
    output = cv::Mat::zeros(1, LEVELS, CV_8U);
    auto* table = output.ptr<std::uint8_t>(0);
    // The polynomial can overshoot between points, so it is clamped before the narrowing.
    const auto clampRound = [](double y) {
        return static_cast<std::uint8_t>(std::lround(std::min(std::max(y, 0.0), 255.0)));
    };
    for (int x = 0; x < LEVELS; ++x) {
        double y = 0.0;
        for (std::size_t i = 0; i < points.size(); ++i) {
            double term = points[i].y;
            for (std::size_t j = 0; j < points.size(); ++j)
                if (j != i)
                    term *= static_cast<double>(x - points[j].x) / static_cast<double>(points[i].x - points[j].x);
            y += term;
        }
        // In monotonic mode a dip repeats the previous entry: after 120, a y of 118.2 stores 120.
        if (x == 0 || !monotonic || static_cast<double>(table[x - 1]) <= y)
            table[x] = clampRound(y);
        else
            table[x] = table[x - 1];
    }
}

bool VLDuvaZezovAlignImage::makeRegionGray(const cv::Mat& image, const cv::Mat& weight, cv::Mat& output) {
    if (!sameSize({&image, &weight}))
        return false;
    cv::Mat hls;
    cv::cvtColor(image, hls, cv::COLOR_RGB2HLS);
    std::vector<cv::Mat> planes;
    cv::split(hls, planes);
    cv::Mat saturation = planes[2] * 0.1;
    cv::Mat table;
    lagrangeInterpolate({{0, 0}, {10, 15}, {64, 128}, {230, 235}, {255, 255}}, true, table);
    cv::Mat lightness;
    cv::LUT(planes[1], table, lightness);
    const cv::Mat grayPlanes[3] = {planes[0], lightness, saturation};
    cv::Mat merged;
    if (!tryCVMerge(grayPlanes, 3, merged))
        return false;
    cv::Mat gray;
    cv::cvtColor(merged, gray, cv::COLOR_HLS2RGB);
    // The clone gives alphaBlend an output of the right size and type, and holds the plain picture
    // if the blend is refused.
    cv::Mat result = image.clone();
    alphaBlend(gray, image, weight, result);
    output = result;
    return true;
}

cv::Mat VLDuvaZezovAlignImage::makeHairsGray(const cv::Mat& image, const cv::Mat& hairScore, const cv::Mat& faceScore) {
    cv::Mat grown;
    cv::dilate(faceScore, grown, kernel5(), cv::Point(-1, -1), 1, cv::BORDER_CONSTANT,
               cv::morphologyDefaultBorderValue());
    // Fades the grey out near the face: a grown score of 0 keeps the full hair weight, 0.1 leaves
    // about 0.14 of it, and 0.5 practically none.
    cv::exp(-(grown * 20), grown);
    cv::Mat weight = hairScore.mul(grown, 1.0);
    cv::GaussianBlur(weight, weight, cv::Size(9, 9), 0, 0, cv::BORDER_DEFAULT);
    cv::Mat result;
    if (makeRegionGray(image, weight, result))
        return result;
    // Shares its pixels with the caller's image, unlike the new picture returned above.
    return image;
}

}  // namespace OE::NeuralEffect
