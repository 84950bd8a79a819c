#pragma once
// How a skin-smoothing lens's output compares with the camera picture on the tracked face
// (68-point landmarks in output pixels): the eyes, lips and nose must stay as they were, the cheeks
// get smoother, the face keeps its colour and nothing steps at its outline.

#include <cstdint>
#include <vector>

#include <glm/vec2.hpp>

namespace LensFetch {

struct SoftSkinMeasures {
    // The largest mean absolute difference of a channel over an eye's or the lips' box, in levels.
    double featureDifference = 0;
    // The same over the nose's tip and nostrils.
    double noseDifference = 0;
    // The larger of the two cheeks' local variance, output over camera.
    double cheekVarianceRatio = 0;
    // The largest change of a channel's mean over a cheek, in levels: smoothing that smears
    // a shadow's or a feature's edge into the skin shifts it.
    double cheekMeanShift = 0;
    // The largest change of a channel's mean over the face's box, in levels.
    double faceMeanShift = 0;
    // The largest mean absolute difference of a small patch on, or just inside, the outline.
    double outlineDifference = 0;
};

namespace SoftSkinBounds {
inline constexpr double FEATURE_DIFFERENCE = 3.0;
// The nose is kept as the eyes and lips are.
inline constexpr double NOSE_DIFFERENCE = FEATURE_DIFFERENCE;
inline constexpr double CHEEK_VARIANCE_RATIO = 0.8;
// A cheek patch is small beside the smoothing's reach on a small face: this bound tells an
// edge-keeping smoothing (about 7 levels on messi5.jpg) from a plain blur (about 21).
inline constexpr double CHEEK_MEAN_SHIFT = 12.0;
inline constexpr double FACE_MEAN_SHIFT = 2.0;
inline constexpr double OUTLINE_DIFFERENCE = 2.0;
}  // namespace SoftSkinBounds

// `lens` and `camera` are RGBA pictures of `width` × `height`; `landmarks` holds at least the
// 68 face points. Throws std::invalid_argument for fewer points or pictures of the wrong size.
SoftSkinMeasures measureSoftSkin(const std::vector<std::uint8_t>& lens, const std::vector<std::uint8_t>& camera,
                                 int width, int height, const std::vector<glm::vec2>& landmarks);

// Every measure within its bound.
bool softSkinKeepsTheFace(const SoftSkinMeasures& measures);

}  // namespace LensFetch
