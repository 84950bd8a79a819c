#pragma once
// One face's landmark points, as the face tracker and the still-image landmark
// detector hand them on.

#include <glm/geometric.hpp>
#include <glm/vec2.hpp>

#include <vector>

namespace BV {

class NonrigidModelData;

struct Landmarks {
    // Brings an action-unit vector of an older length to the current layout by
    // repeating the value at NonrigidModelConstants::MISSING_ACTION_UNIT; empty
    // vectors, complete ones and ones too short to hold that value are left alone.
    static void fixMissingCandideActionUnits(NonrigidModelData& data);

    // In pixels of the image the face was found in.
    std::vector<glm::vec2> landmarks;
    glm::ivec2 imageSize{0, 0};

    // Jaw width (points 0 to 16) over the image width and face height (points 8 to 71)
    // over the image height; zero when points or the image size are missing.
    glm::vec2 getFaceSize() const {
        if (landmarks.size() <= 71 || imageSize.x <= 0 || imageSize.y <= 0)
            return glm::vec2(0.0f);
        return {glm::distance(landmarks[0], landmarks[16]) / static_cast<float>(imageSize.x),
                glm::distance(landmarks[8], landmarks[71]) / static_cast<float>(imageSize.y)};
    }
    friend bool operator==(const Landmarks&, const Landmarks&) = default;
};

}  // namespace BV
