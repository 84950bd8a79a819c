#pragma once
// The box of a glyph or a font: four floats, copied by value, never checked (a box may be
// inverted).

#include <glm/vec2.hpp>

namespace BV::Diorel::Scripting {
class Binder;
}

namespace BV::Diorel::Primitives {

struct BoundingBox {
    float xMin = 0.0f;
    float yMin = 0.0f;
    float xMax = 0.0f;
    float yMax = 0.0f;

    float getXMin() const { return xMin; }
    float getYMin() const { return yMin; }
    float getXMax() const { return xMax; }
    float getYMax() const { return yMax; }
    void setXMin(float value) { xMin = value; }
    void setYMin(float value) { yMin = value; }
    void setXMax(float value) { xMax = value; }
    void setYMax(float value) { yMax = value; }
    glm::vec2 getSize() const { return {xMax - xMin, yMax - yMin}; }

    bool operator==(const BoundingBox&) const = default;

    // The class "BoundingBox" with its script constructor (xMin, yMin, xMax, yMax).
    static void bindScript(Scripting::Binder& binder);
};

}  // namespace BV::Diorel::Primitives
