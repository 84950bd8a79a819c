/*
 * Holds the arithmetic around a detection as free functions that keep no state.
 * getTargetSizeForDetector comes first and sizes the picture in the caller's frame;
 * inverseTransform followed by converterTransform gives the code for drawing it upright. Once the
 * detector has run, mapFaceRectangles applies the original orientation, not the inverse, to the
 * raw rectangles, then normalises and filters them.
 */
#include "Src/Tracking/FaceTracking/FaceDetector/FaceDetectionHelpers.h"

#include <algorithm>
#include <array>

#include "Src/Image/BVImageBase.h"
#include "Src/Tracking/FaceTracking/FaceDetector/FaceDetectionExperiments.h"

namespace BV::Tracking::Face::FaceDetectionHelpers {

namespace {

// The cast drops the fraction before the rounding, so 100.9 gives 100 while 101.0 gives 104; 0
// stays 0.
int roundUpToFour(float side) {
    const int truncated = static_cast<int>(side);
    return (truncated + 3) / 4 * 4;
}

struct Point {
    float u, v;
};

// Rotates by the orientation's quarter turns, then mirrors by its flags.
Point turn(float x, float y, RectTransform orientation) {
    // Exact cosines and sines indexed by the number of quarter turns: one turn takes (x, y) to (y,
    // -x), three take it to (-y, x).
    constexpr std::array<float, 4> C{1.0f, 0.0f, -1.0f, 0.0f};
    constexpr std::array<float, 4> S{0.0f, -1.0f, 0.0f, 1.0f};
    const std::uint32_t r = orientation.quarterTurns();
    Point p{x * C[r] - y * S[r], x * S[r] + y * C[r]};
    if (orientation.code & RectTransform::FLIP_Y)
        p.v = -p.v;
    if (orientation.code & RectTransform::FLIP_X)
        p.u = -p.u;
    return p;
}

// A turn changes which corner is the smallest, so all four are turned and their extremes taken.
// With one quarter turn a 640 by 480 picture spans v from -640 to 0, which makes its origin (0,
// -640); the rectangle (10, 20, 100, 50) then comes out as (20, 530, 50, 100).
Rect<float> boundsOfTurned(const Rect<float>& r, RectTransform orientation, Point origin) {
    const std::array<Point, 4> corners{turn(r.x, r.y, orientation), turn(r.x, r.y + r.height, orientation),
                                       turn(r.x + r.width, r.y, orientation),
                                       turn(r.x + r.width, r.y + r.height, orientation)};
    float minU = corners[0].u, maxU = corners[0].u, minV = corners[0].v, maxV = corners[0].v;
    for (const Point& p : corners) {
        minU = std::min(minU, p.u);
        maxU = std::max(maxU, p.u);
        minV = std::min(minV, p.v);
        maxV = std::max(maxV, p.v);
    }
    return {minU - origin.u, minV - origin.v, maxU - minU, maxV - minV};
}

// A negative side counts as no area; otherwise two negative sides would multiply to a positive
// one.
float areaOf(const Rect<float>& r) { return r.width >= 0.0f && r.height >= 0.0f ? r.width * r.height : 0.0f; }

bool containsPoint(const Rect<float>& r, float x, float y) {
    return r.x <= x && x < r.x + r.width && r.y <= y && y < r.y + r.height;
}

}  // namespace

Size<int> getTargetSizeForDetector(const FaceFeatureDetectorInput& input,
                                   const FaceFeatureDetectorDetectionParams& params,
                                   const Experiment::ExperimentProvider* experimentProvider,
                                   std::optional<int> upperBound) {
    float w = 0.0f, h = 0.0f;
    if (const ImageBase* image = input.getImage()) {
        w = static_cast<float>(image->width);
        h = static_cast<float>(image->height);
        if (Experiment::NNFaceDetectionExperiment::isEnabled(experimentProvider) && (params.imageRotation & 1))
            std::swap(w, h);
    } else if (const SharedTexture& texture = input.getTexture()) {
        w = static_cast<float>(texture->getWidth());
        h = static_cast<float>(texture->getHeight());
    }
    float sx = params.scale, sy = params.scale;
    // A bound replaces params.scale altogether and never enlarges: 1280 by 720 with a bound of 320
    // gives min(1, 0.25, 0.44) = 0.25, hence 320 by 180.
    if (upperBound) {
        const auto bound = static_cast<float>(*upperBound);
        sx = sy = std::min({1.0f, bound / w, bound / h});
    }
    return {roundUpToFour(w * sx), roundUpToFour(h * sy)};
}

// The orientation turns first and mirrors second, so undoing it means mirroring first. Moving the
// mirror back behind an odd turn exchanges its axis: one turn with FLIP_X becomes three turns with
// FLIP_Y. Both mirrors together, or an even turn, need no exchange.
RectTransform inverseTransform(RectTransform orientation) {
    const std::uint32_t rotation = (4u - orientation.quarterTurns()) & RectTransform::QUARTER_TURNS_MASK;
    std::uint32_t flips = orientation.code & (RectTransform::FLIP_X | RectTransform::FLIP_Y);
    if (orientation.swapsAxes() && flips != 0 && flips != (RectTransform::FLIP_X | RectTransform::FLIP_Y))
        flips ^= RectTransform::FLIP_X | RectTransform::FLIP_Y;
    return RectTransform(rotation | flips);
}

RectTransform converterTransform(RectTransform transform) {
    constexpr std::uint32_t BOTH = RectTransform::FLIP_X | RectTransform::FLIP_Y;
    if ((transform.code & BOTH) != BOTH)
        return transform;
    return RectTransform((transform.quarterTurns() + 2) & RectTransform::QUARTER_TURNS_MASK);
}

std::vector<Rect<float>> mapFaceRectangles(std::vector<Rect<float>> rects,
                                           const FaceFeatureDetectorDetectionParams& params, bool rectsInInputFrame,
                                           bool skipRegionMapping) {
    // Largest first matters to the loop below: a face is compared only with those already
    // accepted, so the larger of two overlapping faces is the one that stays.
    std::sort(rects.begin(), rects.end(),
              [](const Rect<float>& a, const Rect<float>& b) { return a.width * a.height > b.width * b.height; });
    const Size<int> detection = params.targetSize;
    const bool turned = !rectsInInputFrame;
    const bool swapped = turned && params.orientation.swapsAxes();
    // targetSize describes the detection picture; after an odd turn the caller's frame has its
    // sides exchanged, so a 480 by 640 picture gives W = 640 and H = 480.
    const auto W = static_cast<float>(swapped ? detection.height : detection.width);
    const auto H = static_cast<float>(swapped ? detection.width : detection.height);
    Point origin{0.0f, 0.0f};
    if (turned) {
        const Rect<float> whole =
            boundsOfTurned({0.0f, 0.0f, static_cast<float>(detection.width), static_cast<float>(detection.height)},
                           params.orientation, {0.0f, 0.0f});
        origin = {whole.x, whole.y};
    }
    const float minArea = params.minFaceSize * params.minFaceSize;
    std::vector<Rect<float>> accepted;
    for (const Rect<float>& raw : rects) {
        const Rect<float> upright = turned ? boundsOfTurned(raw, params.orientation, origin) : raw;
        // Flips the vertical axis while normalising: with H = 480, a face at y = 100 and 80 high
        // starts (480 - 100 - 80) / 480 = 0.625 from the top.
        Rect<float> face{upright.x / W, (H - upright.y - upright.height) / H, upright.width / W, upright.height / H};
        if (!skipRegionMapping) {
            const Rect<float>& region = params.region;
            face = {(face.x - region.x) / region.width, (face.y - region.y) / region.height, face.width / region.width,
                    face.height / region.height};
        }
        // The area is taken after the region mapping, so minFaceSize is a fraction of the region,
        // or of the whole frame when that mapping is skipped.
        if (minArea > areaOf(face))
            continue;
        const float cx = face.x + face.width / 2.0f;
        const float cy = face.y + face.height / 2.0f;
        if (std::any_of(accepted.begin(), accepted.end(),
                        [&](const Rect<float>& kept) { return containsPoint(kept, cx, cy); }))
            continue;
        accepted.push_back(face);
    }
    // The cap comes after the filtering, so dropped faces use up no places. Zero or a negative
    // maxFaces means no cap.
    if (params.maxFaces > 0 && static_cast<std::size_t>(params.maxFaces) < accepted.size())
        accepted.resize(static_cast<std::size_t>(params.maxFaces));
    return accepted;
}

}  // namespace BV::Tracking::Face::FaceDetectionHelpers
