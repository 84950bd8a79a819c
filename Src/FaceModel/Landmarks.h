#pragma once
// One face's landmark points, as the face tracker and the still-image landmark
// detector hand them on.

#include <glm/vec2.hpp>

#include <vector>

namespace BV {

struct Landmarks {
    std::vector<glm::vec2> landmarks;
    friend bool operator==(const Landmarks&, const Landmarks&) = default;
};

}  // namespace BV
