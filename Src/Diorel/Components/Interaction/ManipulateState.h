#pragma once
// The state of one manipulation type: what its activation recorded, the last gesture
// values it saw and the change it asks for in the current frame.

#include <glm/gtc/quaternion.hpp>
#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

namespace BV::Diorel::Components {

struct ManipulateState {
    struct Augments {
        glm::vec3 translation{0.0f};
        glm::quat rotation{1.0f, 0.0f, 0.0f, 0.0f};
        glm::vec3 scale{1.0f};

        void reset() { *this = Augments(); }
        // Translations add, rotations compose (this one on the left), scales multiply.
        Augments& operator+=(const Augments& other) {
            translation += other.translation;
            rotation = rotation * other.rotation;
            scale *= other.scale;
            return *this;
        }
    };

    glm::vec2 touchStart{0.0f};
    glm::vec3 grabOffset{0.0f};
    glm::vec3 startDirection{0.0f};
    glm::quat startRotation{1.0f, 0.0f, 0.0f, 0.0f};
    float grabHeight = 0.0f;
    float grabDistance = 0.0f;
    glm::vec2 touchPosition{0.0f};
    glm::vec2 lastPanTranslation{0.0f};
    float lastRotation = 0.0f;
    float lastScale = 0.0f;
    float depthOffset = 0.0f;
    Augments augments;
    bool active = false;
};

}  // namespace BV::Diorel::Components
