#include "Src/Effects/Scene/internal/SkinMaskCoords.h"

#include <cstddef>
#include <utility>

#include "Src/Diorel/Resources/LandmarksRenderObjectProvider.h"

namespace BV::Diorel::Infrastructure {

// Where each tracked landmark lies for the skin smoothing (68 face points, 7 forehead points,
// two iris sets of 9), as two mask coordinates: u how far inside the face's outline (0 on the
// jaw and the forehead), v where between the features it lies: SKIN_V on the skin, 0 on the
// eyes, the irises, the brows and the lips, 1 on the nose's tip and nostrils. The mask is full
// where u is well above 0 and v near SKIN_V, so the smoothing fades out before the outline and
// the features and those stay as the camera shows them. Two coordinates, not one weight: the
// cheek's triangles join the jaw to the eye, the nose and the mouth, so one weight interpolated
// between those zeros would leave the whole cheek unsmoothed. The nose sits at the far end of v
// from the eyes and lips: between the two the skin (v passing SKIN_V) is smoothed.
std::vector<float> skinMaskCoords() {
    std::vector<float> coords;
    const auto place = [](std::size_t point) -> std::pair<float, float> {
        if (point <= 16 || (point >= 68 && point <= 74))
            return {0.0f, SKIN_V};  // the outline: jaw, forehead
        if (point >= 27 && point <= 29)
            return {1.0f, SKIN_V};  // nose bridge
        if (point >= 30 && point <= 35)
            return {1.0f, 1.0f};  // nose tip and nostrils
        return {1.0f, 0.0f};      // brows, eyes, lips, irises
    };
    for (std::size_t point = 0; point < Resources::LandmarksMeshConstants::MAX_LANDMARKS; ++point) {
        const auto [u, v] = place(point);
        coords.insert(coords.end(), {u, v});
    }
    return coords;
}

}  // namespace BV::Diorel::Infrastructure
