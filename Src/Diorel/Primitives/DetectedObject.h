#pragma once
// What an object detector found in the frame, as lenses read it: where it is, how
// large, what it is and which detection it is; hands add their palm and wrist points,
// directions, size and pose. Plain values: no scene, no uid, never changed once made.

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

#include <cstdint>
#include <string>
#include <string_view>

#include "Src/Diorel/Scripting/ScriptObject.h"

namespace BV::Diorel::Primitives {

class DetectedObject : public ScriptObject {
public:
    DetectedObject() = default;
    DetectedObject(const glm::vec2& center, const glm::vec2& size, std::string label, int32_t id)
        : center_(center), size_(size), label_(std::move(label)), id_(id) {}

    bool isOfType(std::string_view name) const override {
        return name == "DetectedObject" || ScriptObject::isOfType(name);
    }
    // "DetectedObject center: vec2(x, y), size: vec2(x, y), label: L, id: N".
    std::string toString() const override;

    glm::vec2 getCenter() const { return center_; }
    glm::vec2 getSize() const { return size_; }
    std::string getLabel() const { return label_; }
    int32_t getId() const { return id_; }

    static void bindScript(Scripting::Binder& binder);

private:
    glm::vec2 center_{0.0f};
    glm::vec2 size_{0.0f};
    std::string label_;
    int32_t id_ = -1;
};

class DetectedHandObject final : public DetectedObject {
public:
    struct Hand {
        glm::vec2 palmPoint{0.0f};
        glm::vec2 wristPoint{0.0f};
        glm::vec3 palmDirection{0.0f};
        glm::vec3 normDirection{0.0f};
        float handSize = 0.0f;
        bool poseOpen = false;
        bool poseClose = false;
        bool posePoint = false;
    };

    DetectedHandObject() = default;
    DetectedHandObject(const glm::vec2& center, const glm::vec2& size, std::string label, int32_t id, const Hand& hand)
        : DetectedObject(center, size, std::move(label), id), hand_(hand) {}

    bool isOfType(std::string_view name) const override {
        return name == "DetectedHandObject" || DetectedObject::isOfType(name);
    }
    // The hand's own values only (the detection's are not repeated).
    std::string toString() const override;

    glm::vec2 getPalmPoint() const { return hand_.palmPoint; }
    glm::vec2 getWristPoint() const { return hand_.wristPoint; }
    glm::vec3 getPalmDirection() const { return hand_.palmDirection; }
    glm::vec3 getNormDirection() const { return hand_.normDirection; }
    float getHandSize() const { return hand_.handSize; }
    bool isPoseOpen() const { return hand_.poseOpen; }
    bool isPoseClose() const { return hand_.poseClose; }
    bool isPosePoint() const { return hand_.posePoint; }

    static void bindScript(Scripting::Binder& binder);

private:
    Hand hand_;
};

}  // namespace BV::Diorel::Primitives
