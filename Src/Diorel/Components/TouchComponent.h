#pragma once
// Which touches of the screen belong to a scene object: the touches that start or move
// inside its screen rectangles, and the taps that land there. The scene's touch data
// provider brings it up to date once per frame; the touch events ask it about the frame.
// Its rectangles are given (projecting its mesh visuals comes with the interaction
// components).

#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <glm/vec2.hpp>

#include "Src/Diorel/Component.h"

namespace BV::Diorel::Input {
class TouchDataProvider;
}

namespace BV::Diorel::Components {

class TouchComponent : public Component {
public:
    static constexpr std::string_view TYPE = "Component.TouchComponent";
    // A rectangle in normalised screen coordinates, origin top left, y downwards.
    struct ScreenRect {
        float x, y, width, height;
    };

    TouchComponent() = default;
    explicit TouchComponent(const BV::uid& id) : Component(id) {}

    std::string getTypeName() const override { return std::string(TYPE); }
    bool isOfType(const std::string& name) const override { return name == TYPE || Component::isOfType(name); }
    void onAwake() override;

    void setScreenRects(std::vector<ScreenRect> rects) { screenRects_ = std::move(rects); }
    const std::vector<ScreenRect>& getScreenRects() const { return screenRects_; }
    // Half-open: x in [left, left + width), y likewise.
    bool checkInsideScreenRect(float x, float y) const;

    // Advances the touch sets and the taps by one frame of the provider's input.
    void updateTouchState(const Input::TouchDataProvider& provider);

    void getNewTouches(std::vector<uint32_t>& out) const;
    void getActiveTouches(std::vector<uint32_t>& out) const;
    void getExpiredTouches(std::vector<uint32_t>& out) const;
    // "Could not find touchId" for a touch the component does not know.
    glm::vec2 getTouchPosition(uint32_t id) const;
    bool isTouchCancelled(uint32_t id) const;
    int32_t getTapCount() const { return static_cast<int32_t>(tapPositions_.size()); }
    // "Tap Position index out of range" for an index outside 0 .. count - 1.
    glm::vec2 getTapPosition(int32_t index) const;

private:
    struct TouchInfo {
        glm::vec2 position{0.0f};
        bool cancelled = false;
    };
    const TouchInfo& info(uint32_t id) const;

    std::vector<ScreenRect> screenRects_;
    std::unordered_set<uint32_t> activeTouches_;
    std::unordered_set<uint32_t> previousTouches_;
    std::unordered_map<uint32_t, TouchInfo> touches_;
    std::vector<glm::vec2> tapPositions_;
};

// Drags, scales, swivels and pans of a scene object; which of them is in progress.
class ManipulateComponent : public Component {
public:
    static constexpr std::string_view TYPE = "Component.ManipulateComponent";
    static constexpr int32_t TYPE_COUNT = 6;

    ManipulateComponent() = default;
    explicit ManipulateComponent(const BV::uid& id) : Component(id) {}
    std::string getTypeName() const override { return std::string(TYPE); }
    bool isOfType(const std::string& name) const override { return name == TYPE || Component::isOfType(name); }

    // "scale" 0, "swivel" 1, "translatesurface" 2, "translatesphericalwithdepthadjust" 3,
    // "translatevertical" 4, "pan" 5; -1 for any other name.
    static int32_t stringToType(const std::string& name);
    static std::string typeToString(int32_t type);
    // "ManipulateType error: unknown type" outside 0 to 5.
    bool isTypeActive(int32_t type) const;
    bool isAnyActive() const { return activeMask_ != 0; }
    void setTypeActive(int32_t type, bool active);

private:
    uint32_t activeMask_ = 0;
};

}  // namespace BV::Diorel::Components
