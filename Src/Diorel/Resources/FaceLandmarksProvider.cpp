#include "Src/Diorel/Resources/internal/FaceLandmarksProvider.h"

#include <glm/vec3.hpp>

namespace BV::Diorel::Resources {

void FaceLandmarksProvider::updateFaceCoordsFromLandmarks(const Landmarks& landmarks, const glm::mat3& transform) {
    faceLandmarks_ = landmarks;
    faceLandmarksCoords_.clear();
    faceLandmarksCoords_.reserve(landmarks.points.size());
    for (const glm::vec2& point : landmarks.points) {
        const glm::vec3 mapped = transform * glm::vec3(point, 1.0f);
        faceLandmarksCoords_.emplace_back(mapped.x, mapped.y);
    }
}

}  // namespace BV::Diorel::Resources
