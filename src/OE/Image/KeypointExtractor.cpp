/*
 * Turns the FAST-9 corners of pyramid levels into key points, either per rectangle, thinned by
 * distance or one per grid cell, and also scans a level for dense Harris responses. The rectangle
 * form of Extract does the detection for the other two Extract forms. Extract and ExtractGrid fill
 * the same member list and return a reference to it, so one call replaces what the other returned;
 * the distance form returns a second list. ExtractHarris writes only to the caller's list.
 * Positions are pixel centres in the coordinates of the level, not of the rectangle.
 */
#include "src/OE/Image/KeypointExtractor.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>

#include "src/OE/Image/Fast9.h"
#include "src/OE/Image/ImageConversions.h"
#include "src/OE/Image/ImagePyramid.h"

namespace OE {

namespace {

// Lets a unique_ptr own the arrays returned by the FAST-9 functions, so they are also freed when a
// later allocation throws.
struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};
template <class T>
using CArray = std::unique_ptr<T, FreeDeleter>;

struct WindowSums {
    float xx = 0.0f;
    float yy = 0.0f;
    float xy = 0.0f;
};

// Gradient products over the 5 x 5 window centred on (x, y).
WindowSums windowSums(const Image<float, 1>& gx, const Image<float, 1>& gy, int x, int y) {
    // Reads two pixels to each side of (x, y) without a check, so callers keep that distance from
    // the border.
    WindowSums s;
    for (int dy = -2; dy <= 2; ++dy) {
        const float* rowX = gx.Row(y + dy);
        const float* rowY = gy.Row(y + dy);
        for (int dx = -2; dx <= 2; ++dx) {
            const float a = rowX[x + dx];
            const float b = rowY[x + dx];
            s.xx += a * a;
            s.yy += b * b;
            s.xy += a * b;
        }
    }
    return s;
}

void levelGradients(const Image<unsigned char, 1>& level, Image<float, 1>& gx, Image<float, 1>& gy) {
    gx = Image<float, 1>(level.width, level.height);
    gy = Image<float, 1>(level.width, level.height);
    ImageGradient(level, gx, gy);
}

// The sums are taken in 64 bits because x + width could overflow an int and pass as small. An
// empty rectangle inside the bounds is accepted.
bool insideImage(const Rect& rect, const Image<unsigned char, 1>& image) {
    return rect.x >= 0 && rect.y >= 0 && rect.width >= 0 && rect.height >= 0 &&
           std::int64_t{rect.x} + rect.width <= image.width && std::int64_t{rect.y} + rect.height <= image.height;
}

void requireInside(const Rect& rect, const Image<unsigned char, 1>& image, const char* what) {
    if (!insideImage(rect, image))
        throw std::invalid_argument(std::string(what) + ": the rectangle leaves the image");
}

// Overload for fresh detections: orientation 0, no descriptor and a scale of 2 to the power of the
// level, so level 3 gives 8.
Keypoint makeKeypoint(double x, double y, double score, int level) {
    return Keypoint(Eigen::Vector2d(x, y), score, level, 0.0, KeypointConstants::EXTRACTOR_SCALE_FACTOR);
}

}  // namespace

KeypointExtractor::KeypointExtractor(const Params& params_) : params(params_) {
    if (params.maxKeypoints > 0)
        keypoints.reserve(static_cast<std::size_t>(params.maxKeypoints));
}

KeypointExtractor::~KeypointExtractor() = default;

const Keypoints& KeypointExtractor::Extract(const ImagePyramid& pyramid, int level, const Rect& rect, int threshold,
                                            bool sort) {
    const Image<unsigned char, 1>& image = pyramid.GetLevelImage(level);
    requireInside(rect, image, "KeypointExtractor::Extract");
    // The detector sees the rectangle as an image of its own through this pointer and the level's
    // stride. Its corners therefore count from the rectangle's corner, and rect.x and rect.y are
    // added back below.
    const unsigned char* origin = image.Row(rect.y) + rect.x;
    int count = 0;
    CArray<fast9_xy> corners(fast9_detect(origin, rect.width, rect.height, image.stride, threshold, &count));
    CArray<int> scores(fast9_score(origin, image.stride, corners.get(), count, threshold));
    int keptCount = 0;
    int* keptScoresRaw = nullptr;
    // The surviving corners are the return value and their scores come back through the raw
    // pointer, index for index. Both arrays need an owner.
    CArray<fast9_xy> kept(nonmax_suppression(corners.get(), scores.get(), count, &keptCount, &keptScoresRaw));
    CArray<int> keptScores(keptScoresRaw);

    // The cap keeps the first corners in raster order, before any ranking.
    if (params.maxKeypoints > 0 && keptCount > params.maxKeypoints)
        keptCount = params.maxKeypoints;

    // Gradients cover the whole level rather than the rectangle, so windowSums can take level
    // coordinates. They stay empty when the measure is off.
    Image<float, 1> gx;
    Image<float, 1> gy;
    if (params.useHarris)
        levelGradients(image, gx, gy);

    // Cleared only after the level and rectangle checks, so a call that throws there leaves the
    // previous result in place.
    keypoints.clear();
    for (int n = 0; n < keptCount; ++n) {
        const int x = rect.x + kept.get()[n].x;
        const int y = rect.y + kept.get()[n].y;
        double score = keptScores.get()[n];
        if (params.useHarris) {
            const WindowSums s = windowSums(gx, gy, x, y);
            // Determinant over trace of the gradient matrix. Sums xx = yy = 4000 with xy = 0 give
            // 2000 and pass; an edge with yy = xy = 0 gives 0 and is dropped. The tiny addend
            // avoids 0 / 0 in a flat window.
            const float measure = (s.xx * s.yy - s.xy * s.xy) / (s.xx + s.yy + 1e-20f);
            if (measure < KeypointConstants::MIN_HARRIS_MEASURE)
                continue;
            // Replaces the FAST score, so the sort below ranks by this measure.
            score = measure;
        }
        keypoints.push_back(makeKeypoint(x + 0.5, y + 0.5, score, level));
    }
    // Equal scores end up in no particular order, as std::sort is not stable.
    if (sort)
        std::sort(keypoints.begin(), keypoints.end(),
                  [](const Keypoint& a, const Keypoint& b) { return a.score > b.score; });
    return keypoints;
}

const Keypoints& KeypointExtractor::Extract(const ImagePyramid& pyramid, int level, int threshold, bool sort) {
    const Image<unsigned char, 1>& image = pyramid.GetLevelImage(level);
    return Extract(pyramid, level, Rect{0, 0, image.width, image.height}, threshold, sort);
}

const Keypoints& KeypointExtractor::Extract(const ImagePyramid& pyramid, int level, int threshold, double minDistance,
                                            int maxCount) {
    selected.clear();
    // Fills the other list with the whole level, strongest first, which the greedy choice below
    // relies on. The maxKeypoints cap still applies inside this call.
    Extract(pyramid, level, threshold, true);
    // Squared distances spare a root per pair. For a minimum of 5, an offset of (3, 4) gives 25 >=
    // 25 and is accepted.
    const double minDistance2 = minDistance * minDistance;
    for (const Keypoint& candidate : keypoints) {
        const bool farEnough = std::all_of(selected.begin(), selected.end(), [&](const Keypoint& taken) {
            return (taken.position - candidate.position).squaredNorm() >= minDistance2;
        });
        if (!farEnough)
            continue;
        selected.push_back(candidate);
        if (maxCount > 0 && static_cast<int>(selected.size()) >= maxCount)
            break;
    }
    return selected;
}

const Keypoints& KeypointExtractor::ExtractGrid(const ImagePyramid& pyramid, int firstLevel, int lastLevel,
                                                const Rect& rectLevel0, int cellSize, int threshold) {
    // Cleared before the rectangle is checked, so a throw leaves the list empty. Neither
    // maxKeypoints nor useHarris has an effect on the grid.
    keypoints.clear();
    requireInside(rectLevel0, pyramid.GetLevelImage(0), "KeypointExtractor::ExtractGrid");
    for (int level = firstLevel; level <= lastLevel; ++level) {
        const Image<unsigned char, 1>& image = pyramid.GetLevelImage(level);
        // A level-0 width of 10 shifts to 5 at level 1, while that level is (10 / 4) * 2 = 4 wide;
        // the limit below cuts it to 4.
        Rect area{rectLevel0.x >> level, rectLevel0.y >> level, rectLevel0.width >> level, rectLevel0.height >> level};
        // Limited from the area's own corner: levels are (w / 4) * 2 wide, so a
        // shifted rectangle can end a pixel beyond the level.
        area.width = std::min(area.width, image.width - area.x);
        area.height = std::min(area.height, image.height - area.y);
        // Also keeps a cell size of zero away from the divisions below.
        if (area.width <= 0 || area.height <= 0 || cellSize <= 0)
            continue;
        // Rounded up so that a partial last cell counts: 100 pixels in cells of 30 make 4 columns,
        // the last 10 wide.
        const int columns = static_cast<int>(std::ceil(static_cast<float>(area.width) / static_cast<float>(cellSize)));
        const int rows = static_cast<int>(std::ceil(static_cast<float>(area.height) / static_cast<float>(cellSize)));
        // Zero marks an empty cell, so a corner needs a positive score to enter.
        std::vector<int> bestScore(static_cast<std::size_t>(columns) * static_cast<std::size_t>(rows), 0);
        std::vector<fast9_xy> best(bestScore.size());

        const unsigned char* origin = image.Row(area.y) + area.x;
        int count = 0;
        CArray<fast9_xy> corners(fast9_detect(origin, area.width, area.height, image.stride, threshold, &count));
        CArray<int> scores(fast9_score(origin, image.stride, corners.get(), count, threshold));
        for (int n = 0; n < count; ++n) {
            const fast9_xy c = corners.get()[n];
            // Keeps ten pixels clear on each side of the area, not of the level: a width of 100
            // admits x from 10 to 89, and a width of 20 or less admits none.
            if (c.x <= 9 || c.y <= 9 || c.x >= area.width - 10 || c.y >= area.height - 10)
                continue;
            // With cells of 30 and 4 columns, corner (65, 40) falls in cell 2 + 1 * 4 = 6.
            const std::size_t cell = static_cast<std::size_t>(c.x / cellSize + (c.y / cellSize) * columns);
            // Taking the maximum per cell stands in for non-maximum suppression; on a tie the
            // earlier corner stays.
            if (scores.get()[n] > bestScore[cell]) {
                bestScore[cell] = scores.get()[n];
                best[cell] = c;
            }
        }
        for (std::size_t cell = 0; cell < bestScore.size(); ++cell)
            if (bestScore[cell] != 0)
                keypoints.push_back(
                    makeKeypoint(area.x + best[cell].x + 0.5, area.y + best[cell].y + 0.5, bestScore[cell], level));
    }
    return keypoints;
}

const Keypoints& KeypointExtractor::ExtractGrid(const ImagePyramid& pyramid, int firstLevel, int lastLevel,
                                                int cellSize, int threshold) {
    const Image<unsigned char, 1>& image = pyramid.GetLevelImage(0);
    return ExtractGrid(pyramid, firstLevel, lastLevel, Rect{0, 0, image.width, image.height}, cellSize, threshold);
}

void KeypointExtractor::ExtractHarris(const ImagePyramid& pyramid, int level, const Rect& rect, Keypoints& out) const {
    const Image<unsigned char, 1>& image = pyramid.GetLevelImage(level);
    Image<float, 1> gx;
    Image<float, 1> gy;
    levelGradients(image, gx, gy);
    // These limits keep the 5 x 5 windows inside the level. A level under 10 pixels in either
    // direction yields nothing.
    const int y0 = std::max(rect.y, 4);
    const int y1 = std::min(y0 + rect.height, image.height - 5);
    const int x0 = std::max(rect.x, 4);
    const int x1 = std::min(x0 + rect.width, image.width - 5);
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) {
            const WindowSums s = windowSums(gx, gy, x, y);
            const float trace = s.xx + s.yy;
            // Determinant minus 0.04 times the squared trace. Equal sums a with xy = 0 give 0.84 *
            // a * a before scaling, while an edge with one sum zero gives -0.04 * a * a and is
            // skipped. A flat window gives exactly 0 and is appended.
            const float response = ((s.xx * s.yy - s.xy * s.xy) - 0.04f * trace * trace) *
                                   KeypointConstants::HARRIS_RESPONSE_NORMALISATION;
            if (response >= 0.0f)
                out.push_back(makeKeypoint(x + 0.5, y + 0.5, response, level));
        }
}

}  // namespace OE
