#pragma once
// A rectangle of screen layout: left, bottom, right, top.

#include <glm/vec2.hpp>

namespace BV::Diorel {

struct Rect {
    float left = 0.0f;
    float bottom = 0.0f;
    float right = 0.0f;
    float top = 0.0f;
    glm::vec2 getSize() const { return {right - left, top - bottom}; }
    friend bool operator==(const Rect&, const Rect&) = default;
};

}  // namespace BV::Diorel
