#pragma once
// The engine's rectangle: two corners, x to the right and y upwards, so a rectangle of
// positive extent has left <= right and bottom <= top. The edges are kept as given
// (never normalised or clamped); the owner decides units, origin and containment.

#include <memory>
#include <string>
#include <string_view>

#include <glm/vec2.hpp>

#include "Src/Diorel/Scripting/ScriptObject.h"
#include "Src/Diorel/Core/Serialization/ISerializable.h"

namespace BV::Diorel {

class Rect : public ScriptObject, public Serialization::ISerializable {
public:
    Rect() = default;
    Rect(float left, float bottom, float right, float top) : left(left), bottom(bottom), right(right), top(top) {}
    // Note the order: both x edges, then both y edges (the script's Rect.create).
    static std::shared_ptr<Rect> create(float left, float right, float bottom, float top) {
        return std::make_shared<Rect>(left, bottom, right, top);
    }

    float getLeft() const { return left; }
    float getRight() const { return right; }
    float getTop() const { return top; }
    float getBottom() const { return bottom; }
    void setLeft(float value) { left = value; }
    void setRight(float value) { right = value; }
    void setTop(float value) { top = value; }
    void setBottom(float value) { bottom = value; }
    glm::vec2 getSize() const { return {right - left, top - bottom}; }
    glm::vec2 getCenter() const { return {(left + right) * 0.5f, (bottom + top) * 0.5f}; }
    // Keeps the centre.
    void setSize(const glm::vec2& size);
    // Keeps the size.
    void setCenter(const glm::vec2& center);

    bool isOfType(std::string_view name) const override { return name == "Rect" || name == "ScriptObject"; }
    std::string toString() const override;
    // "left", "right", "bottom", "top"; a missing key keeps the edge.
    void read(Serialization::IDeserializationContext* context) override;
    void write(Serialization::ISerializationContext* context) override;

    friend bool operator==(const Rect& a, const Rect& b) {
        return a.left == b.left && a.bottom == b.bottom && a.right == b.right && a.top == b.top;
    }

    // The class "Rect" and the function "Rect.create".
    static void bindScript(Scripting::Binder& binder);

    float left = 0.0f;
    float bottom = 0.0f;
    float right = 0.0f;
    float top = 0.0f;
};

}  // namespace BV::Diorel
