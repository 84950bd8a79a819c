#include "Src/Diorel/SceneRendering/internal/WarmUpFace.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace BV::Diorel::SceneRendering {

namespace {
// A tracked set: the face markup, its forehead points, then the two irises.
constexpr std::size_t FACE_AND_FOREHEAD = 75;
constexpr std::size_t IRIS = 9;
constexpr std::size_t POINTS = FACE_AND_FOREHEAD + 2 * IRIS;
}  // namespace

void makeWarmUpFace(Rendering::FlatLandmarks& face, std::uint32_t width, std::uint32_t height) {
    const auto side = [](std::uint32_t v) {
        return static_cast<std::uint16_t>(std::clamp<std::uint32_t>(v, 1, 0xFFFF));
    };
    face.width = side(width);
    face.height = side(height);
    face.irisStart = {static_cast<std::uint16_t>(FACE_AND_FOREHEAD),
                      static_cast<std::uint16_t>(FACE_AND_FOREHEAD + IRIS)};
    face.irisCount = {static_cast<std::uint16_t>(IRIS), static_cast<std::uint16_t>(IRIS)};
    face.eulerAngles = glm::vec3(0.0f);
    face.expressionWeights.clear();
    // Points apart from each other round the picture's middle: every triangle a face's
    // visuals make of them has an area, and every measure of the face a size.
    face.points.resize(POINTS);
    const glm::vec2 centre(0.5f * face.width, 0.5f * face.height);
    const glm::vec2 reach(0.2f * face.width, 0.3f * face.height);
    for (std::size_t i = 0; i < POINTS; ++i) {
        const float turn = 2.0f * std::numbers::pi_v<float> * static_cast<float>(i) / static_cast<float>(POINTS);
        const float ring = 1.0f - 0.5f * static_cast<float>(i % 3) / 3.0f;
        face.points[i] = centre + ring * reach * glm::vec2(std::cos(turn), std::sin(turn));
    }
}

}  // namespace BV::Diorel::SceneRendering
