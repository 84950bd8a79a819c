/*
 * Turns an image into keypoints with paired 32-byte descriptor rows, and moves such descriptors
 * into and out of stored records. Extraction runs in a fixed order: group parameters become a
 * PyramidConfig, the grey image becomes a pyramid, each level gets a budget, and the levels are
 * then searched one at a time. A level's index in the pyramid doubles as the keypoint's octave,
 * which is why unsearched levels are emptied rather than erased. Keypoints stay in level
 * coordinates until their descriptors are computed; shifting them to the base level comes last. No
 * state is kept between calls.
 */
#include "src/OE/Localizer/ORB.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iostream>
#include <opencv2/features2d.hpp>
#include <opencv2/imgproc.hpp>
#include <stdexcept>
#include <type_traits>
#include <utility>

#include "OE/Localizer/vocab_tree.pb.h"
#include "OE/Multiview/observations.pb.h"

namespace OE::Localizer {

namespace {

using namespace ORBConstants;

// Selects between the two detectors at compile time; a Kind other than ORBSharp takes the blurry
// branch.
template <class Kind>
constexpr bool IS_SHARP = std::is_same_v<Kind, ORBSharp>;

template <class Kind>
const ORBGroupParams& groupOf(const DetectParams& params) {
    if constexpr (IS_SHARP<Kind>)
        return params.sharp;
    else
        return params.blurry;
}

// Three-channel input is read as BGR. Any other image comes back as a header sharing the caller's
// pixels.
cv::Mat convertToGray(const cv::Mat& image) {
    if (image.channels() != 3)
        return image;
    cv::Mat grey;
    cv::cvtColor(image, grey, cv::COLOR_BGR2GRAY);
    return grey;
}

// Levels lrint(size / scaleFactor^i) made by `resize` from `source(i)`;
// the pyramid stops at the first level that would be empty.
template <class Source>
void resizeLevels(std::vector<cv::Mat>& pyramid, const cv::Mat& grey, float scaleFactor, int interpolation,
                  Source source) {
    const std::size_t levels = pyramid.size();
    for (std::size_t i = 1; i < levels; ++i) {
        const float s = static_cast<float>(std::pow(static_cast<double>(scaleFactor), static_cast<double>(i)));
        const long width = std::lrint(static_cast<float>(grey.cols) / s);
        const long height = std::lrint(static_cast<float>(grey.rows) / s);
        // Each empty level removes one slot from the end, so once the sizes reach zero the
        // remaining iterations trim the rest. A 10 x 10 image at factor 3 has sides 10, 3, 1 and 0
        // (10 / 27 rounds to 0), so four requested levels become three.
        if (width <= 0 || height <= 0) {
            pyramid.pop_back();
            continue;
        }
        if (i < pyramid.size())
            cv::resize(source(pyramid, i), pyramid[i], cv::Size(static_cast<int>(width), static_cast<int>(height)), 0,
                       0, interpolation);
    }
}

// Derives each level from the one before it, by pyrDown at factor 2 and by bilinear resizing
// otherwise. Levels below firstLevel are built as well, since the later ones depend on them.
std::vector<cv::Mat> buildBlurryPyramid(const cv::Mat& grey, const PyramidConfig& config) {
    const int levels = config.firstLevel + config.numLevels;
    std::vector<cv::Mat> pyramid(static_cast<std::size_t>(levels));
    pyramid[0] = grey.clone();
    if (config.scaleFactor == 2.0f)
        cv::buildPyramid(grey, pyramid, levels - 1, cv::BORDER_REFLECT_101);
    else
        resizeLevels(pyramid, grey, config.scaleFactor, cv::INTER_LINEAR,
                     [](const std::vector<cv::Mat>& p, std::size_t i) -> const cv::Mat& { return p[i - 1]; });
    return pyramid;
}

// The scale factor picks one of three constructions. Outside factors 2 and root 2, each level is
// area-averaged straight from the base, so resampling loss does not build up from level to level.
// The root-2 test accepts that float and its direct neighbours, as 2^-22 is two float steps there.
std::vector<cv::Mat> buildSharpPyramid(const cv::Mat& grey, const PyramidConfig& config) {
    const int levels = config.firstLevel + config.numLevels;
    std::vector<cv::Mat> pyramid(static_cast<std::size_t>(levels));
    pyramid[0] = grey.clone();
    if (config.scaleFactor == 2.0f) {
        cv::buildPyramid(grey, pyramid, levels - 1, cv::BORDER_REFLECT_101);
    } else if (std::fabs(config.scaleFactor - 1.4142135f) < std::ldexp(1.0f, -22)) {
        // Even levels halve the base, odd levels halve the root-2 level.
        if (levels > 1)
            cv::resize(pyramid[0], pyramid[1],
                       cv::Size(static_cast<int>(std::roundf(static_cast<float>(grey.cols) / config.scaleFactor)),
                                static_cast<int>(std::roundf(static_cast<float>(grey.rows) / config.scaleFactor))),
                       0, 0, cv::INTER_AREA);
        // Ascending order matters: level i + 1 reads level i - 1, which must be filled already.
        // For 640 x 480, level 1 is 453 x 339, level 2 is 320 x 240 from the base and level 3 is
        // 227 x 170 from level 1.
        for (int i = 1; i + 1 < levels; ++i)
            cv::pyrDown(pyramid[static_cast<std::size_t>(i - 1)], pyramid[static_cast<std::size_t>(i + 1)]);
    } else {
        resizeLevels(pyramid, grey, config.scaleFactor, cv::INTER_AREA,
                     [](const std::vector<cv::Mat>& p, std::size_t) -> const cv::Mat& { return p[0]; });
    }
    return pyramid;
}

// Must run after the whole pyramid is built, because higher levels are made from these. An emptied
// level yields no keypoints in extractLevel and is skipped by groupByOctave.
void emptyLevelsBelow(std::vector<cv::Mat>& pyramid, int firstLevel) {
    for (int i = 0; i < firstLevel && i < static_cast<int>(pyramid.size()); ++i)
        pyramid[static_cast<std::size_t>(i)] = cv::Mat();
}

// The Harris response of each keypoint over its 5 x 5 block; returns the largest (at least 0).
float harrisResponses(const cv::Mat& image, std::vector<cv::KeyPoint>& keypoints) {
    if (image.type() != CV_8UC1)
        throw cv::Exception(cv::Error::StsAssert, "img.type() == CV_8UC1 && blockSize * blockSize <= 2048",
                            "HarrisResponses", "src/OE/Localizer/ORB", 90);
    const auto step = static_cast<std::ptrdiff_t>(image.step);
    float largest = 0.0f;
    for (cv::KeyPoint& keypoint : keypoints) {
        // Gradients over the block reach 3 pixels from the centre, so the caller must supply
        // keypoints at least that far inside the image; extractLevel's 32-pixel border provides
        // this.
        const int x0 = static_cast<int>(std::lrint(keypoint.pt.x));
        const int y0 = static_cast<int>(std::lrint(keypoint.pt.y));
        long a = 0;
        long b = 0;
        long c = 0;
        for (int y = y0 - 2; y <= y0 + 2; ++y) {
            const unsigned char* p = image.ptr<unsigned char>(y);
            for (int x = x0 - 2; x <= x0 + 2; ++x) {
                // Sobel derivatives, with the rows above and below reached through step. Integer
                // sums stay exact until the conversion to float.
                const long ix = 2 * (p[x + 1] - p[x - 1]) + (p[x + 1 - step] - p[x - 1 - step]) +
                                (p[x + 1 + step] - p[x - 1 + step]);
                const long iy = 2 * (p[x + step] - p[x - step]) + (p[x - 1 + step] - p[x - 1 - step]) +
                                (p[x + 1 + step] - p[x + 1 - step]);
                a += ix * ix;
                b += iy * iy;
                c += ix * iy;
            }
        }
        const float fa = static_cast<float>(a);
        const float fb = static_cast<float>(b);
        const float fc = static_cast<float>(c);
        // Determinant minus 0.04 times the squared trace of the gradient matrix. Edges come out
        // negative, and the constant factor is positive, so it leaves the ranking unchanged.
        keypoint.response = (fa * fb - fc * fc - 0.04f * (fa + fb) * (fa + fb)) * 1.4781525e-15f;
        largest = std::max(largest, keypoint.response);
    }
    return largest;
}

struct GridSelection {
    std::vector<cv::KeyPoint> keypoints;
    bool oriented = true;  // false: nothing reached the grid, FAST's output is passed on as it is
};

// At most k + 1 entries per grid cell, k chosen so that the total comes
// nearest the budget; everything above the threshold when that fits.
GridSelection selectByGrid(const std::vector<cv::KeyPoint>& keypoints, float threshold, int rows, int cols,
                           int budget) {
    const ORBGridLayout grid = gridLayout(rows, cols);
    if (grid.columns == 0)
        return {};
    using Entry = std::pair<float, int>;
    std::vector<std::vector<Entry>> cells(static_cast<std::size_t>(grid.columns) * GRID_ROWS);
    std::vector<int> histogram;  // histogram[k]: cells holding at least k + 1 entries
    int entries = 0;
    for (int i = 0; i < static_cast<int>(keypoints.size()); ++i) {
        const cv::KeyPoint& k = keypoints[static_cast<std::size_t>(i)];
        // Written as a negation so that a NaN response is rejected too.
        if (!(k.response >= threshold))
            continue;
        const int cx = static_cast<int>(std::floor(k.pt.x / grid.cellWidth));
        const int cy = static_cast<int>(std::floor(k.pt.y / grid.cellHeight));
        if (cx < 0 || cx >= grid.columns || cy < 0 || cy >= GRID_ROWS)
            continue;
        const std::size_t cell = static_cast<std::size_t>(cx + cy * grid.columns);
        cells[cell].emplace_back(k.response, i);
        const std::size_t count = cells[cell].size();
        // A cell grows by one entry at a time, so its count exceeds the histogram's length by at
        // most one and a single push_back is enough.
        if (histogram.size() < count)
            histogram.push_back(0);
        ++histogram[count - 1];
        ++entries;
    }
    // These points still go on to be described, with the angle FAST gave them and without the
    // budget being applied.
    if (entries == 0)
        return {keypoints, false};
    // kept[k] becomes the total that survives a cap of k + 1 per cell. Cells holding 3, 1 and 2
    // entries give histogram {3, 2, 1} and kept {3, 5, 6}.
    std::vector<int> kept(histogram.size());
    int running = 0;
    for (std::size_t k = 0; k < histogram.size(); ++k)
        kept[k] = running += histogram[k];

    GridSelection selection;
    std::vector<cv::KeyPoint>& result = selection.keypoints;
    // kept.back() counts every entry in the grid. When they all fit, the points keep FAST's order
    // instead of being grouped by cell.
    if (kept.back() <= budget) {
        for (const cv::KeyPoint& k : keypoints)
            if (k.response > threshold)
                result.push_back(k);
        return selection;
    }
    // The loop needs no bound because kept.back() exceeds the budget here. With kept {3, 5, 6} and
    // a budget of 4 it stops at cap 1; cap 0 is equally near, and a tie keeps the larger cap, so 5
    // keypoints result. The budget is a target, not a ceiling.
    std::size_t cap = 0;
    while (kept[cap] < budget)
        ++cap;
    if (cap > 0 && std::abs(kept[cap - 1] - budget) < std::abs(kept[cap] - budget))
        --cap;
    const std::size_t perCell = cap + 1;
    for (std::vector<Entry>& cell : cells) {
        // Moves the strongest perCell entries to the front without sorting the cell. Between equal
        // responses the higher keypoint index wins, so the choice is deterministic.
        if (cell.size() > perCell)
            std::nth_element(cell.begin(), cell.begin() + static_cast<std::ptrdiff_t>(perCell) - 1, cell.end(),
                             std::greater<Entry>());
        for (std::size_t e = 0; e < std::min(perCell, cell.size()); ++e)
            result.push_back(keypoints[static_cast<std::size_t>(cell[e].second)]);
    }
    return selection;
}

// Finds and ranks one level's keypoints in that level's own coordinates. Harris responses must
// replace FAST's scores before the grid selection, which ranks by them, and angles are computed
// last so that discarded points cost nothing.
std::vector<cv::KeyPoint> extractLevel(const cv::Mat& level, int octave, int budget) {
    // FAST needs a 7 x 7 interior.
    if (level.rows < MIN_LEVEL_ROWS || level.cols < MIN_LEVEL_COLS || level.rows - 2 * DETECTION_BORDER < 7 ||
        level.cols - 2 * DETECTION_BORDER < 7)
        return {};
    std::vector<cv::KeyPoint> keypoints;
    keypoints.reserve(static_cast<std::size_t>(std::max(0, 4 * budget)));
    const cv::Mat interior = level(cv::Range(DETECTION_BORDER, level.rows - DETECTION_BORDER),
                                   cv::Range(DETECTION_BORDER, level.cols - DETECTION_BORDER));
    cv::FAST(interior, keypoints, FAST_THRESHOLD, true, cv::FastFeatureDetector::TYPE_9_16);
    if (keypoints.empty())
        return {};
    // FAST measured from the interior's corner, while the Harris and angle steps read the full
    // level.
    for (cv::KeyPoint& k : keypoints)
        k.pt += cv::Point2f(DETECTION_BORDER, DETECTION_BORDER);
    const float largest = harrisResponses(level, keypoints);
    GridSelection selection = selectByGrid(keypoints, 0.0f * largest, level.rows, level.cols, budget);
    for (cv::KeyPoint& k : selection.keypoints) {
        if (selection.oriented)
            k.angle = computeCentroidAngle(level, k.pt.x, k.pt.y);
        k.octave = octave;
    }
    // A member of a local object is not moved implicitly on return; without std::move the vector
    // would be copied.
    return std::move(selection.keypoints);
}

// Joins the per-level matrices in order and skips empty ones. Rows match keypoints as long as the
// caller appends its keypoints in the same level order.
cv::Mat stackDescriptors(const std::vector<cv::Mat>& parts) {
    int rows = 0;
    int cols = 0;
    int type = CV_8U;
    for (const cv::Mat& part : parts)
        if (!part.empty()) {
            rows += part.rows;
            cols = std::max(cols, part.cols);
            type = part.type();
        }
    if (rows == 0)
        return cv::Mat();
    cv::Mat stacked = cv::Mat::zeros(rows, cols, type);
    int row = 0;
    for (const cv::Mat& part : parts)
        if (!part.empty()) {
            // The target region already has the part's size and type, so copyTo writes into
            // stacked instead of allocating.
            part.copyTo(stacked(cv::Rect(0, row, part.cols, part.rows)));
            row += part.rows;
        }
    return stacked;
}

// Descriptors of one level's keypoints (octave 0 on a working copy); the
// keypoints OpenCV's extractor would drop at the border are dropped first,
// so rows and keypoints stay paired.
cv::Mat computeLevelDescriptors(const cv::Mat& level, std::vector<cv::KeyPoint>& keypoints) {
    // Clearing the keypoints keeps them paired with the empty matrix returned.
    if (keypoints.empty() || level.empty()) {
        keypoints.clear();
        return cv::Mat();
    }
    cv::KeyPointsFilter::runByImageBorder(keypoints, level.size(), EDGE_THRESHOLD);
    // The level is handed over as a whole image, so octave 0 makes OpenCV read it at its own size;
    // the real octave would make it scale down again. The originals keep their octave for
    // shiftToBase.
    std::vector<cv::KeyPoint> copy = keypoints;
    for (cv::KeyPoint& k : copy)
        k.octave = 0;
    cv::Mat descriptors;
    computeDescriptors(level, copy, descriptors);
    // Callers pair rows and keypoints by position, so a differing count would misalign what
    // follows.
    if (descriptors.rows != static_cast<int>(keypoints.size()))
        throw std::runtime_error("ORB descriptors do not pair with their keypoints");
    return descriptors;
}

// Octaves 0 .. max; keypoints of octaves without a searched level are dropped.
std::vector<std::vector<cv::KeyPoint>> groupByOctave(const std::vector<cv::KeyPoint>& keypoints,
                                                     const std::vector<cv::Mat>& pyramid, int firstLevel) {
    std::vector<std::vector<cv::KeyPoint>> groups;
    for (const cv::KeyPoint& k : keypoints) {
        // These tests also bound the result: it never has more groups than the pyramid has levels,
        // so callers can index the pyramid by group.
        if (k.octave < firstLevel || k.octave >= static_cast<int>(pyramid.size()) ||
            pyramid[static_cast<std::size_t>(k.octave)].empty())
            continue;
        if (groups.size() <= static_cast<std::size_t>(k.octave))
            groups.resize(static_cast<std::size_t>(k.octave) + 1);
        groups[static_cast<std::size_t>(k.octave)].push_back(k);
    }
    return groups;
}

// Scales about pixel centres, hence the half-pixel terms: x = 10 at octave 1 with factor 2 becomes
// 10.5 * 2 - 0.5 = 20.5. The octave stays, so a second call would scale again. Descriptors have to
// be computed first, as they need level coordinates.
void shiftToBase(cv::KeyPoint& k, float scaleFactor) {
    const float s = static_cast<float>(std::pow(static_cast<double>(scaleFactor), static_cast<double>(k.octave)));
    k.pt.x = (k.pt.x + 0.5f) * s - 0.5f;
    k.pt.y = (k.pt.y + 0.5f) * s - 0.5f;
    k.size = s;
}

}  // namespace

// Reads 32 bytes unconditionally, so the length is the caller's to check, as createDescriptor
// does.
ORBBase::ORBBase(const unsigned char* bytes) { std::memcpy(bits.data(), bytes, bits.size()); }

// The row is addressed through the matrix's step, so m must already be allocated, contain that row
// and be at least 32 bytes wide.
bool ORBBase::copyDescriptor(const io_varora_multiview::KeyPoint& kp, cv::Mat& m, int row) {
    const std::string& stored = kp.feature_descriptor_binary();
    if (stored.size() != DESCRIPTOR_BYTES) {
        std::cout << "ERROR. Provided descriptor size for ORB descriptors: " << stored.size()
                  << " does not match the expected size: " << DESCRIPTOR_BYTES;
        return false;
    }
    std::memcpy(m.data + static_cast<std::ptrdiff_t>(row) * static_cast<std::ptrdiff_t>(m.step), stored.data(),
                DESCRIPTOR_BYTES);
    return true;
}

// Replaces the stored descriptor with the first 32 bytes of the row; m has to meet the same
// conditions as in the other overload.
void ORBBase::copyDescriptor(const cv::Mat& m, int row, io_varora_multiview::KeyPoint& kp) {
    kp.set_feature_descriptor_binary(
        reinterpret_cast<const char*>(m.data + static_cast<std::ptrdiff_t>(row) * static_cast<std::ptrdiff_t>(m.step)),
        DESCRIPTOR_BYTES);
}

template <class Kind>
Kind ORBDetector<Kind>::createDescriptor(const io_vocab_tree::FeatureDescriptor& descriptor) {
    const std::string& orb = descriptor.orb();
    if (orb.empty())
        throw std::invalid_argument(
            "Detector was instanciated with ORB descriptor type but no ORB features are provided in vocabulary tree");
    if (orb.size() != DESCRIPTOR_BYTES)
        throw std::invalid_argument("ORB descriptor not 32 bytes in size");
    return Kind(reinterpret_cast<const unsigned char*>(orb.data()));
}

// Both ends of the level range are inclusive: levels 2 to 5 give firstLevel 2 and numLevels 4,
// from which the builders make six slots, 0 to 5. Equal ends give a single level.
template <class Kind>
PyramidConfig ORBDetector<Kind>::pyramidConfig(const DetectParams& params) {
    const ORBGroupParams& group = groupOf<Kind>(params);
    if (group.lastLevel < group.firstLevel)
        throw std::runtime_error(IS_SHARP<Kind> ? "ORB-sharp parameters specify an empty pyramid. Double check your "
                                                  "input parameters and the resolution of the input image."
                                                : "ORB-blurry parameters specify an empty pyramid. Double check your "
                                                  "input parameters and the resolution of the input image.");
    return PyramidConfig{group.scaleFactor, group.lastLevel - group.firstLevel + 1, group.firstLevel,
                         group.numFeatures};
}

template <class Kind>
std::vector<cv::Mat> ORBDetector<Kind>::buildPyramid(const cv::Mat& grey, const PyramidConfig& config) {
    std::vector<cv::Mat> pyramid = IS_SHARP<Kind> ? buildSharpPyramid(grey, config) : buildBlurryPyramid(grey, config);
    emptyLevelsBelow(pyramid, config.firstLevel);
    return pyramid;
}

// The result has one budget per pyramid slot, so an index means the same level in both vectors.
template <class Kind>
std::vector<int> ORBDetector<Kind>::levelBudgets(const std::vector<cv::Mat>& pyramid, const PyramidConfig& config) {
    std::vector<int> budgets(pyramid.size(), 0);
    if constexpr (IS_SHARP<Kind>) {
        if (pyramid.empty())
            return budgets;
        // Scales with the area relative to SHARP_BUDGET_PIXELS: numFeatures 500 on a 640 x 480
        // level 0 gives 166. Later levels divide this by the scale factor once per level, at root
        // 2 giving 117 and then 83, so budgets shrink with side length rather than area.
        const int base = static_cast<int>(static_cast<float>(pyramid[0].rows * pyramid[0].cols) *
                                          (static_cast<float>(config.numFeatures) / SHARP_BUDGET_PIXELS));
        budgets[0] = base;
        for (std::size_t i = 1; i < pyramid.size(); ++i)
            budgets[i] =
                static_cast<int>(base / std::pow(static_cast<double>(config.scaleFactor), static_cast<double>(i)));
    } else {
        // Starting at 1 avoids a division by zero when all levels are empty. The longer sides act
        // as weights: sides 640, 320 and 160 with numFeatures 500 give a denominator of 1121 and
        // budgets 285, 142 and 71. Emptied levels weigh nothing and get 0.
        std::int32_t denominator = 1;
        for (const cv::Mat& level : pyramid)
            denominator += std::max(level.rows, level.cols);
        for (std::size_t i = 0; i < pyramid.size(); ++i)
            budgets[i] = std::max(pyramid[i].rows, pyramid[i].cols) * config.numFeatures / denominator;
    }
    return budgets;
}

// Keypoints come back in level coordinates, with the octave naming the level;
// extractBaseLevelFeatures is the variant that converts them.
template <class Kind>
ORBFeatures ORBDetector<Kind>::extractFeatures(const cv::Mat& image, const DetectParams& params) {
    const PyramidConfig config = pyramidConfig(params);
    const std::vector<cv::Mat> pyramid = buildPyramid(convertToGray(image), config);
    return extractORBFeaturesFromPyramid(pyramid, levelBudgets(pyramid, config));
}

template <class Kind>
ORBFeatures ORBDetector<Kind>::extractBaseLevelFeatures(const cv::Mat& image, const DetectParams& params) {
    const PyramidConfig config = pyramidConfig(params);
    ORBFeatures features = extractFeatures(image, params);
    // Descriptors are complete by now, so moving the positions leaves rows and keypoints paired.
    for (cv::KeyPoint& k : features.keypoints)
        shiftToBase(k, config.scaleFactor);
    return features;
}

// Angles must be set beforehand, since the descriptor pattern is rotated by them and they are not
// recomputed here; computeKeypointOrientations can supply them. The list may come back shorter and
// in another order.
template <class Kind>
cv::Mat ORBDetector<Kind>::extractDescriptorsAndShiftToBaseLevel(const cv::Mat& image,
                                                                 std::vector<cv::KeyPoint>& keypoints,
                                                                 const DetectParams& params) {
    const PyramidConfig config = pyramidConfig(params);
    const std::vector<cv::Mat> pyramid = buildPyramid(convertToGray(image), config);
    ORBFeatures features = extractORBDescriptorsAndShiftToBaseLevel(pyramid, keypoints, config);
    keypoints = std::move(features.keypoints);
    return features.descriptors;
}

// Applies the same border filter as the descriptor step, so with the same image and parameters the
// points returned here are not dropped there. They stay in level coordinates, ordered by octave.
template <class Kind>
std::vector<cv::KeyPoint> ORBDetector<Kind>::computeKeypointOrientations(const cv::Mat& image,
                                                                         const std::vector<cv::KeyPoint>& keypoints,
                                                                         DetectParams params) {
    const PyramidConfig config = pyramidConfig(params);
    const std::vector<cv::Mat> pyramid = buildPyramid(convertToGray(image), config);
    std::vector<cv::KeyPoint> result;
    std::vector<std::vector<cv::KeyPoint>> groups = groupByOctave(keypoints, pyramid, config.firstLevel);
    for (std::size_t level = 0; level < groups.size(); ++level) {
        cv::KeyPointsFilter::runByImageBorder(groups[level], pyramid[level].size(), EDGE_THRESHOLD);
        for (cv::KeyPoint& k : groups[level]) {
            k.angle = computeCentroidAngle(pyramid[level], k.pt.x, k.pt.y);
            result.push_back(k);
        }
    }
    return result;
}

// The member templates are defined in this source file, so other translation units link against
// these instantiations; a new Kind needs its own line.
template struct ORBDetector<ORBBlurry>;
template struct ORBDetector<ORBSharp>;

ORBFeatures extractORBFeaturesFromPyramid(const std::vector<cv::Mat>& pyramid, const std::vector<int>& budgets) {
    ORBFeatures features;
    std::vector<cv::Mat> parts;
    for (std::size_t i = 0; i < pyramid.size() && i < budgets.size(); ++i) {
        std::vector<cv::KeyPoint> kept = extractLevel(pyramid[i], static_cast<int>(i), budgets[i]);
        // This call may remove entries from kept, so it has to run before they are appended.
        parts.push_back(computeLevelDescriptors(pyramid[i], kept));
        features.keypoints.insert(features.keypoints.end(), kept.begin(), kept.end());
    }
    features.descriptors = stackDescriptors(parts);
    return features;
}

// Describes each octave's group on its own level, then shifts it. Grouping changes the order, so
// the rows pair with the returned keypoints and not with the caller's list.
ORBFeatures extractORBDescriptorsAndShiftToBaseLevel(const std::vector<cv::Mat>& pyramid,
                                                     std::vector<cv::KeyPoint> keypoints, const PyramidConfig& config) {
    ORBFeatures features;
    std::vector<cv::Mat> parts;
    std::vector<std::vector<cv::KeyPoint>> groups = groupByOctave(keypoints, pyramid, config.firstLevel);
    for (std::size_t level = 0; level < groups.size(); ++level) {
        parts.push_back(computeLevelDescriptors(pyramid[level], groups[level]));
        for (cv::KeyPoint& k : groups[level]) {
            shiftToBase(k, config.scaleFactor);
            features.keypoints.push_back(k);
        }
    }
    features.descriptors = stackDescriptors(parts);
    return features;
}

void computeDescriptors(const cv::Mat& image, std::vector<cv::KeyPoint>& keypoints, cv::Mat& descriptors) {
    computeDescriptorsOpenCV(image, keypoints, descriptors);
}

void computeDescriptorsOpenCV(const cv::Mat& image, std::vector<cv::KeyPoint>& keypoints, cv::Mat& descriptors) {
    cv::Ptr<cv::ORB> extractor = cv::ORB::create();
    // The final true makes OpenCV use the given keypoints instead of detecting. Its default edge
    // threshold equals EDGE_THRESHOLD, so points that passed the filter in computeLevelDescriptors
    // are kept.
    extractor->detectAndCompute(image, cv::noArray(), keypoints, descriptors, true);
}

// Takes the direction from the keypoint to the brightness centroid. Rows grow downwards, so a
// patch brighter on the right gives about 0 degrees and one brighter below about 90; a uniform
// patch gives 0. The level must be a non-empty 8-bit image.
float computeCentroidAngle(const cv::Mat& level, float x, float y) {
    const int cx = static_cast<int>(std::roundf(x));
    const int cy = static_cast<int>(std::roundf(y));
    auto at = [&](int row, int col) {
        row = std::clamp(row, 0, level.rows - 1);
        col = std::clamp(col, 0, level.cols - 1);
        return static_cast<int>(level.at<unsigned char>(row, col));
    };
    int m01 = 0;
    int m10 = 0;
    for (int dy = -15; dy <= 15; dy += 2)
        for (int dx = 1; dx <= 15; dx += 2) {
            // An offset of 15 never qualifies, as 15 and 1 already give 226. The farthest columns
            // used are 13 away, for example 13 and 7 with 218.
            if (dx * dx + dy * dy > 225)
                continue;
            const int right = at(cy + dy, cx + dx);
            const int left = at(cy + dy, cx - dx);
            // The two pixels mirror each other about the centre column, so they add up in the
            // vertical moment and subtract in the horizontal one.
            m01 += dy * (right + left);
            m10 += dx * (right - left);
        }
    return cv::fastAtan2(static_cast<float>(m01), static_cast<float>(m10));
}

ORBGridLayout gridLayout(int rows, int cols) {
    ORBGridLayout grid;
    if (rows <= 0)
        return grid;
    // Columns follow the aspect ratio so that cells come out roughly square: 480 rows by 640
    // columns give 42 grid columns, with cells 16 wide and 15 high.
    grid.columns = (cols * GRID_ROWS) / rows;
    if (grid.columns == 0)
        return grid;
    // Rounding up makes the grid cover the level, here 42 * 16 = 672 for 640 pixels, so no
    // position falls past the last cell. The factor 0.03125 is 1 / 32 and has to change together
    // with GRID_ROWS.
    grid.cellWidth = std::ceil(static_cast<float>(cols) / static_cast<float>(grid.columns));
    grid.cellHeight = std::ceil(static_cast<float>(rows) * 0.03125f);
    return grid;
}

}  // namespace OE::Localizer
