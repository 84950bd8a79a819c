#pragma once
// Pins its object's screen transform to one of the host's screen regions: every frame the
// region's rectangle (in anchor units) from the host's screen region system, raised above
// the keyboard when asked, becomes the transform's anchors, with zero offsets and raw mode
// on. Without a screen region system the whole frame, or a square far outside it for the
// regions only a host can place, stands in.

#include <glm/vec4.hpp>

#include <cstdint>
#include <string>
#include <string_view>

#include "Src/Diorel/Core/Component.h"

namespace BV::Diorel::Components {

enum class ScreenRegionType : int32_t { FullFrame = 0, Capture = 1, Preview = 2, SafeRender = 3, RoundButton = 4 };

class ScreenRegionComponent final : public Component {
public:
    static constexpr std::string_view typeNameString = "Component.ScreenRegionComponent";
    static int32_t getVisibility() { return 100; }

    ScreenRegionComponent() = default;
    explicit ScreenRegionComponent(const BV::uid& id) : Component(id) {}
    std::string_view getTypeName() const override { return typeNameString; }
    void visit(IComponentVisitor* visitor) override {
        visitAs(visitor, this, &IComponentVisitor::visitScreenRegionComponent);
    }
    bool isOfType(std::string_view name) const override { return name == typeNameString || Component::isOfType(name); }

    void read(Serialization::IDeserializationContext* context) override;
    void write(Serialization::ISerializationContext* context) override;
    // Name and state only: the copy follows the full frame without keyboard adjustment.
    Component* copy(SceneObject* target, Serialization::ReferenceSerializationContext* context) const override;
    void onUpdate() override;

    ScreenRegionType getRegionType() const { return regionType_; }
    // Throws "Wrong zone setted" for a value outside the known regions, keeping the old one.
    void setRegionType(ScreenRegionType type);
    bool getResizeWithKeyboard() const { return resizeWithKeyboard_; }
    void setResizeWithKeyboard(bool value) { resizeWithKeyboard_ = value; }
    // The region as (left, bottom, right, top).
    glm::vec4 getRect() const;

    static void bindScript(Scripting::Binder& binder);

private:
    ScreenRegionType regionType_ = ScreenRegionType::FullFrame;
    bool resizeWithKeyboard_ = false;
};

}  // namespace BV::Diorel::Components
