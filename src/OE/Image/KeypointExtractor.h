#pragma once
// Keypoints from FAST-9 corners of a pyramid level: the strong corners of a
// rectangle (optionally re-scored by a Harris-type measure), the strongest
// corner per grid cell over several levels, or dense Harris responses.
// Results live in the extractor and stay valid until the next call of the
// same kind. Rectangles must lie inside the image they refer to (the level
// for Extract, level 0 for ExtractGrid); one that leaves it throws
// std::invalid_argument.

#include <cstdint>

#include "src/OE/Common/Rect.h"
#include "src/OE/Image/Keypoint.h"

namespace OE {

class ImagePyramid;

namespace KeypointConstants {
// Harris-type measures below this drop a corner in Extract.
constexpr float MIN_HARRIS_MEASURE = 1000.0f;
// 1 / (25 * 255^2)^2: brings the dense Harris response near 1 at most.
constexpr float HARRIS_RESPONSE_NORMALISATION = 3.7840705e-13f;
constexpr double EXTRACTOR_SCALE_FACTOR = 2.0;
}  // namespace KeypointConstants

class KeypointExtractor {
public:
    struct Params {
        std::int32_t maxKeypoints = 0;  // <= 0: no cap
        bool useHarris = false;
    };

    explicit KeypointExtractor(const Params& params);
    virtual ~KeypointExtractor();

    const Keypoints& Extract(const ImagePyramid& pyramid, int level, const Rect& rect, int threshold, bool sort);
    const Keypoints& Extract(const ImagePyramid& pyramid, int level, int threshold, bool sort);
    // Strongest first, each at least minDistance from those taken; maxCount <= 0: no limit.
    const Keypoints& Extract(const ImagePyramid& pyramid, int level, int threshold, double minDistance, int maxCount);
    const Keypoints& ExtractGrid(const ImagePyramid& pyramid, int firstLevel, int lastLevel, const Rect& rectLevel0,
                                 int cellSize, int threshold);
    const Keypoints& ExtractGrid(const ImagePyramid& pyramid, int firstLevel, int lastLevel, int cellSize,
                                 int threshold);
    // Appends every pixel with a non-negative response; no suppression.
    void ExtractHarris(const ImagePyramid& pyramid, int level, const Rect& rect, Keypoints& out) const;

    Params params;
    Keypoints keypoints;
    Keypoints selected;
};

}  // namespace OE
