/*
 * Turns a depth map and a colour image into a filtered foreground depth and a background grid
 * whose larger depths spread sideways over neighbouring lower cells. build runs the steps in the
 * order they depend on each other: median, sharpening, colour resize, grid set-up, growth. The
 * set-up reads the foreground depth and float colours left by the earlier steps, and growth needs
 * the mask and the spare buffers the set-up allocates. One discontinuity threshold steers
 * sharpening, marking and growth alike, so changing it moves all three.
 */
#include "Src/Diorel/Components/Capture/LayeredMeshBuilder.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <vector>

#include "Src/Common/Log.h"

namespace BV::Diorel::Components {

namespace {
// UNTOUCHED has to be 0, since the mask starts out zero-filled. DISCONTINUITY cells keep their
// depth and colour through growth; GROWN cells keep the depth they took, but their colour is
// blended again on every pass.
constexpr uchar UNTOUCHED = 0;
constexpr uchar DISCONTINUITY = 1;
constexpr uchar GROWN = 2;

// Calls visit(value) for the window of (y, x), clipped at the borders, row by row.
template <typename Visit>
void forWindow(const cv::Mat_<float>& map, int y, int x, int reach, Visit visit) {
    // Both ends are inclusive, and clipping makes border windows smaller: with a reach of 4, a
    // corner of a large map gets 5 x 5 = 25 values, an inner cell 81. Callers must use the actual
    // count.
    const int top = std::max(y - reach, 0);
    const int bottom = std::min(y + reach, map.rows - 1);
    const int left = std::max(x - reach, 0);
    const int right = std::min(x + reach, map.cols - 1);
    for (int j = top; j <= bottom; ++j) {
        const float* row = map[j];
        for (int k = left; k <= right; ++k)
            visit(row[k]);
    }
}

cv::Mat_<float> medianPass(const cv::Mat_<float>& depth, int reach, std::vector<float>& window) {
    cv::Mat_<float> filtered(depth.size());
    for (int y = 0; y < depth.rows; ++y) {
        for (int x = 0; x < depth.cols; ++x) {
            window.clear();
            forWindow(depth, y, x, reach, [&](float v) { window.push_back(v); });
            // For an even count this is the upper of the two middle values: with 4 values, index
            // 2, the third smallest.
            const auto middle = window.begin() + static_cast<std::ptrdiff_t>(window.size() / 2);
            std::nth_element(window.begin(), middle, window.end());
            filtered(y, x) = *middle;
        }
    }
    return filtered;
}

// Where the window's middle half spreads over a discontinuity, the value moves
// to the window's minimum or maximum, whichever is nearer.
cv::Mat_<float> sharpenPass(const cv::Mat_<float>& filtered, int reach, float threshold, std::vector<float>& window) {
    cv::Mat_<float> sharpened(filtered.size());
    for (int y = 0; y < filtered.rows; ++y) {
        for (int x = 0; x < filtered.cols; ++x) {
            const float v = filtered(y, x);
            window.clear();
            float lo = v;
            float hi = v;
            forWindow(filtered, y, x, reach, [&](float value) {
                window.push_back(value);
                lo = std::min(lo, value);
                hi = std::max(hi, value);
            });
            const std::size_t n = window.size();
            const auto quarter = window.begin() + static_cast<std::ptrdiff_t>(n / 4);
            std::nth_element(window.begin(), quarter, window.end());
            const float q1 = *quarter;
            const auto threeQuarters = window.begin() + static_cast<std::ptrdiff_t>(3 * n / 4);
            // After the first selection nothing before quarter is larger than it, so the second
            // search can start there. With 81 values the two indices are 20 and 60; with a single
            // value both are 0.
            std::nth_element(quarter, threeQuarters, window.end());
            const float q3 = *threeQuarters;
            // With v 0.3, minimum 0.2 and maximum 0.9, the distances are 0.6 up and 0.1 down, so a
            // wide spread gives 0.2. A tie goes to the maximum. Results go to a separate matrix,
            // so later windows still read unsharpened values.
            sharpened(y, x) = q3 - q1 > threshold ? (hi - v > v - lo ? lo : hi) : v;
        }
    }
    return sharpened;
}

// Integer division drops an odd last row or column. Both matrices must have the same size, as they
// share indices.
void reduceByHalf(cv::Mat_<float>& depth, cv::Mat_<cv::Vec3f>& colour) {
    cv::Mat_<float> smallDepth(depth.rows / 2, depth.cols / 2);
    cv::Mat_<cv::Vec3f> smallColour(depth.rows / 2, depth.cols / 2);
    for (int i = 0; i < smallDepth.rows; ++i) {
        for (int j = 0; j < smallDepth.cols; ++j) {
            const float values[4] = {depth(2 * i, 2 * j), depth(2 * i, 2 * j + 1), depth(2 * i + 1, 2 * j),
                                     depth(2 * i + 1, 2 * j + 1)};
            const cv::Vec3f colours[4] = {colour(2 * i, 2 * j), colour(2 * i, 2 * j + 1), colour(2 * i + 1, 2 * j),
                                          colour(2 * i + 1, 2 * j + 1)};
            const float m = std::max(std::max(values[0], values[1]), std::max(values[2], values[3]));
            cv::Vec3f sum(0, 0, 0);
            float weights = 0.0f;
            for (int k = 0; k < 4; ++k) {
                // The colour follows the cells close to the largest depth, which keeps the other
                // side of an edge from bleeding in. A cell 0.01 below the maximum weighs exp(-1),
                // about 0.37; one 0.05 below weighs exp(-25), practically nothing. The maximum
                // itself weighs 1, so with finite depths the divisor is never 0.
                const float w = std::exp((values[k] - m) * (values[k] - m) / -1e-4f);
                sum += w * colours[k];
                weights += w;
            }
            smallDepth(i, j) = m;
            smallColour(i, j) = sum / weights;
        }
    }
    depth = smallDepth;
    colour = smallColour;
}
}  // namespace

LayeredMeshBuilder::LayeredMeshBuilder(const cv::Mat_<cv::Vec3b>& image, const cv::Mat_<float>& depth,
                                       const Params& params)
    : depth_(depth), image_(image), params_(params) {
    // Only the low five bits shift, so every level count gives a defined mask.
    const auto levelBits = static_cast<uint32_t>(params_.downscaleLevels) & 31u;
    // With 3 levels the mask clears the low three bits, so 1003 columns become 1000 and can be
    // halved three times without a remainder.
    const auto mask = static_cast<int>(~0u << levelBits);
    if (((depth_.rows | depth_.cols) & ~mask) != 0) {
        const int newCols = depth_.cols & mask;
        const int newRows = depth_.rows & mask;
        BV_LOG_DEBUG("Cropping depthmap (%dx%d -> %dx%d)\n", depth_.cols, depth_.rows, newCols, newRows);
        // Has to come before depth_ is replaced below, as it divides by the uncropped size. The
        // image is then cut by the same fractions, so both still cover the same part of the scene.
        imageCrop_ = {static_cast<float>(newCols) / static_cast<float>(depth_.cols),
                      static_cast<float>(newRows) / static_cast<float>(depth_.rows)};
        // A view into the same pixels, not a copy.
        depth_ = depth_(cv::Rect(0, 0, newCols, newRows));
        const int newWidth = static_cast<int>(std::round(imageCrop_.x * static_cast<float>(image_.cols)));
        const int newHeight = static_cast<int>(std::round(static_cast<float>(image_.rows) * imageCrop_.y));
        BV_LOG_DEBUG("Cropping image (%dx%d -> %dx%d)\n", image_.cols, image_.rows, newWidth, newHeight);
        image_ = image_(cv::Rect(0, 0, newWidth, newHeight));
    }
    depthForeground_ = depth_;
}

void LayeredMeshBuilder::build() {
    // The window is always odd: a size of 9 reaches 4 cells each way, 8 reaches 3 and so acts as
    // 7. Zero or less gives a reach of 0, where both filters return the depth unchanged.
    const int reach = std::max(params_.filterSize - 1, 0) / 2;
    std::vector<float> window;
    window.reserve(static_cast<std::size_t>(2 * reach + 1) * static_cast<std::size_t>(2 * reach + 1));
    const cv::Mat_<float> filtered = medianPass(depth_, reach, window);
    depthForeground_ = sharpenPass(filtered, reach, params_.discontinuityThreshold, window);
    cv::Mat resized;
    // Bringing the colours to the depth map's size lets one (row, column) pair address both from
    // here on.
    cv::resize(image_, resized, depthForeground_.size(), 0, 0, cv::INTER_LINEAR);
    resized.convertTo(imageFloat_, CV_32F, static_cast<double>(1.0f / 255.0f), 0.0);
    initializeVertexGrid();
    growVertexGrid(params_.growIterations);
}

void LayeredMeshBuilder::initializeVertexGrid() {
    cv::Mat eroded;
    // An empty kernel means 3 x 3, so each cell takes the smallest depth around it. The default
    // border value keeps cells outside the map from pulling the edge down.
    cv::erode(depthForeground_, eroded, cv::Mat(), cv::Point(-1, -1), 1, cv::BORDER_CONSTANT,
              cv::morphologyDefaultBorderValue());
    depthBackground_ = eroded;
    // A copy of its own, because growth swaps and overwrites the background buffers. Without
    // reductions or a border, the background still is the eroded matrix itself, and sharing it
    // would let growth alter the foreground.
    depthForeground_ = eroded.clone();
    // Shared with the colour image: the reductions below make new matrices, so only an
    // unreduced background needs its own copy.
    if (imageFloat_.empty())
        imageBackground_ = cv::Mat_<cv::Vec3f>(depth_.size(), cv::Vec3f(0, 0, 0));
    else
        imageBackground_ = params_.downscaleLevels == 0 ? imageFloat_.clone() : imageFloat_;
    for (int level = 0; level < params_.downscaleLevels; ++level)
        reduceByHalf(depthBackground_, imageBackground_);

    if (params_.borderFraction > 0.0f) {
        // The padding is cut to whole cells and added on both sides: 100 columns with a fraction
        // of 0.3 get 30 each and become 160. Its depth of 0 forms a step against the map's edge,
        // from which growth can fill it outwards.
        const int padX = static_cast<int>(static_cast<float>(depthBackground_.cols) * params_.borderFraction);
        const int padY = static_cast<int>(static_cast<float>(depthBackground_.rows) * params_.borderFraction);
        const cv::Rect inner(padX, padY, depthBackground_.cols, depthBackground_.rows);
        cv::Mat_<float> paddedDepth(depthBackground_.rows + 2 * padY, depthBackground_.cols + 2 * padX, 0.0f);
        cv::Mat_<cv::Vec3f> paddedColour(paddedDepth.size(), cv::Vec3f(0, 0, 0));
        depthBackground_.copyTo(paddedDepth(inner));
        imageBackground_.copyTo(paddedColour(inner));
        depthBackground_ = paddedDepth;
        imageBackground_ = paddedColour;
    }

    backgroundMask_ = cv::Mat_<uchar>::zeros(depthBackground_.size());
    // The outermost ring is skipped because it lacks a neighbour on some side; it stays UNTOUCHED.
    for (int y = 1; y + 1 < depthBackground_.rows; ++y) {
        for (int x = 1; x + 1 < depthBackground_.cols; ++x) {
            const float d = depthBackground_(y, x);
            const float lowest = std::min({depthBackground_(y, x - 1), depthBackground_(y + 1, x),
                                           depthBackground_(y, x + 1), depthBackground_(y - 1, x)});
            // Marks the high side of a step: with a threshold of 0.01, a cell at 0.5 beside one at
            // 0.1 is marked, while the 0.1 cell is left for growth to cover.
            if (std::fabs(lowest - d) > params_.discontinuityThreshold)
                backgroundMask_(y, x) = DISCONTINUITY;
        }
    }
    // create leaves the contents undefined. That is fine because a growth pass writes each cell of
    // these buffers before they are swapped in.
    nextDepthBackground_.create(depthBackground_.size());
    nextImageBackground_.create(imageBackground_.size());
    nextBackgroundMask_.create(backgroundMask_.size());
}

// Every pass reads only the current buffers and writes only the next ones, so the scan order has
// no effect and a depth travels at most one cell per pass: 50 iterations reach up to 50 cells. The
// grid must be initialized first; a count of 0 or less does nothing.
void LayeredMeshBuilder::growVertexGrid(int iterations) {
    const int rows = depthBackground_.rows;
    const int cols = depthBackground_.cols;
    for (int iteration = 0; iteration < iterations; ++iteration) {
        for (int j = 0; j < rows; ++j) {
            for (int k = 0; k < cols; ++k) {
                const float d = depthBackground_(j, k);
                const uchar m = backgroundMask_(j, k);
                const cv::Vec3f& c = imageBackground_(j, k);
                // Points are (column, row), the reverse of the (row, column) indexing above. At
                // the border the clamp makes a cell its own neighbour.
                const cv::Point neighbours[4] = {{k, std::max(j - 1, 0)},
                                                 {k, std::min(j + 1, rows - 1)},
                                                 {std::max(k - 1, 0), j},
                                                 {std::min(k + 1, cols - 1), j}};
                float newDepth = d;
                uchar newMask = m;
                float blend = 0.0f;
                if (m == GROWN) {
                    // Already grown: the depth stays, and the colour moves nine tenths of the way
                    // to the mean of its marked neighbours, which smooths the filled area pass by
                    // pass.
                    blend = 0.9f;
                } else if (m != DISCONTINUITY) {
                    float largest = depthBackground_(neighbours[0]);
                    for (const cv::Point& p : neighbours)
                        largest = std::max(largest, depthBackground_(p));
                    // An untouched cell at 0 beside a neighbour at 0.5 takes 0.5 and becomes
                    // GROWN; smaller differences leave it as it is.
                    if (std::fabs(largest - d) > params_.discontinuityThreshold) {
                        newDepth = largest;
                        newMask = GROWN;
                        blend = 1.0f;
                    }
                }
                cv::Vec3f newColour = c;
                if (blend > 0.0f) {
                    cv::Vec3f sum(0, 0, 0);
                    int marked = 0;
                    for (const cv::Point& p : neighbours) {
                        // Untouched neighbours give no colour, so the lower surface does not mix
                        // into the fill. With no marked neighbour the cell turns black.
                        if (backgroundMask_(p) != UNTOUCHED) {
                            sum += imageBackground_(p);
                            ++marked;
                        }
                    }
                    newColour =
                        marked > 0 ? blend * sum / static_cast<float>(marked) + (1.0f - blend) * c : cv::Vec3f(0, 0, 0);
                }
                nextDepthBackground_(j, k) = newDepth;
                nextBackgroundMask_(j, k) = newMask;
                nextImageBackground_(j, k) = newColour;
            }
        }
        // All three buffers have to be swapped together, or the next pass would pair depths with
        // the mask or colours of another pass.
        std::swap(depthBackground_, nextDepthBackground_);
        std::swap(backgroundMask_, nextBackgroundMask_);
        std::swap(imageBackground_, nextImageBackground_);
        ++growIterationsDone_;
    }
}

cv::Mat_<cv::Vec3b> LayeredMeshBuilder::getImageBackground() const {
    cv::Mat_<cv::Vec3b> image;
    // Undoes the 1/255 scaling from build; the conversion rounds and saturates to 0 to 255.
    imageBackground_.convertTo(image, CV_8U, 255.0, 0.0);
    return image;
}

}  // namespace BV::Diorel::Components
