#pragma once
// An object a detector found in the frame, as lenses read it: where it is
// (centre and size, normalised to the frame), what it is and which track it
// belongs to; hands add their key points, directions, size and pose.

#include <glm/vec2.hpp>

#include <cstdint>
#include <string>

namespace BV::Diorel::Primitives {

struct DetectedObject {
    virtual ~DetectedObject() = default;
    glm::vec2 center{0.0f};
    glm::vec2 size{0.0f};
    std::string label;
    std::int32_t id = -1;
};

struct DetectedHandObject : DetectedObject {
    glm::vec2 palm{0.0f};
    glm::vec2 wrist{0.0f};
    glm::vec2 palmDirection{0.0f};
    glm::vec2 normalDirection{0.0f};
    float handSize = 0.0f;
    bool isOpen = false;
    bool isClosed = false;
    bool isPointing = false;
};

}  // namespace BV::Diorel::Primitives
