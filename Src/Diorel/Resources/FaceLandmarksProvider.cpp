#include "Src/Diorel/Resources/FaceLandmarksProvider.h"

namespace BV::Diorel::Resources {

void FaceLandmarksProvider::updateFaceCoordsFromLandmarks(const Landmarks& landmarks, const glm::mat3& transform) {
    faceLandmarks_ = landmarks;
    faceLandmarksCoords_.clear();
    // Without the picture's size the points cannot be normalised: no face coordinates.
    if (landmarks.points.empty() || landmarks.size.width <= 0 || landmarks.size.height <= 0)
        return;
    std::vector<float> normalized;
    faceLandmarks_.buildNormalizeCoords(normalized);
    faceLandmarksCoords_.reserve(normalized.size() / 2);
    // Normalised [-1, 1] points become texture coordinates (v down), go through the
    // texture's transform, and come back with v up.
    for (std::size_t i = 0; i + 1 < normalized.size(); i += 2) {
        const float u = 0.5f * normalized[i] + 0.5f;
        const float v = 1.0f - (0.5f * normalized[i + 1] + 0.5f);
        const float x = transform[0][0] * u + transform[1][0] * v + transform[2][0];
        const float y = transform[0][1] * u + transform[1][1] * v + transform[2][1];
        faceLandmarksCoords_.emplace_back(x, 1.0f - y);
    }
}

}  // namespace BV::Diorel::Resources
