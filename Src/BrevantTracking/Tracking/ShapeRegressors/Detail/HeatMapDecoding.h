#pragma once
// The patch a landmark network sees and the decoding of its heat maps: a square patch
// of P × P pixels mapped onto a rectangle of a shape's local frame, its samples scaled
// to [0, 1], and a soft argmax per landmark with its spread and a confidence.

#include <span>
#include <vector>

#include <glm/vec3.hpp>

#include "Src/BrevantTracking/Imaging/ImageDecorator.h"
#include "Src/BrevantTracking/Math/Rectangle.h"
#include "Src/BrevantTracking/Tracking/ShapeRegressors/Detail/VotingStrategy.h"

namespace BV::Detail {

struct HeatMapLandmarks {
    std::vector<Point<float>> points;  // patch pixels
    // (xx, yy, xy) second moments about the grid origin, over (H·f)².
    std::vector<glm::vec3> spreads;
    float confidence = 0;  // mean of the top share of landmark confidences
};

// Patch pixel (0, 0) ↦ T(x, y), (P − 1, 0) ↦ T(x + w, y), (0, P − 1) ↦ T(x, y + h).
// Throws std::invalid_argument for P = 1, whose corners coincide.
AffineTransform2D<float> computePatchTransform(Rectangle<float> const& rectangle,
                                               AffineTransform2D<float> const& transform, float patchSize);

// Samples the P × P grid through `transform`, row by row, into `patch` (K channels per
// pixel) and `input` = patch / 255; P ≤ 0 samples nothing. Throws std::invalid_argument
// when a span is short.
void extractImagePatch(ImageDecorator const& image, AffineTransform2D<float> const& transform, std::span<short> patch,
                       std::span<float> input, std::span<Point<float>> grid, int patchSize);

// `data` is rows × cols cells of `channels` floats, channels last. Points are scaled by
// `patchScale`; `legacy` starts the maximum at 0 and votes from cell centres. Throws
// std::invalid_argument for an unknown strategy and for data shorter than the maps, and
// std::length_error (the lists' allocation) for "Simple" below 2 channels.
HeatMapLandmarks deformableSoftArgmax(std::span<float const> data, int rows, int cols, int channels, float patchScale,
                                      VotingStrategy strategy, float scaleFactor, bool legacy, float topShare);

}  // namespace BV::Detail
