#pragma once
// A scene object's way to show and hide host hints: its script methods go to the scene's
// hints system, each update times the current hint out and turning it off hides
// whatever hint is current.

#include <string>
#include <string_view>

#include "Src/Diorel/Core/Component.h"

namespace BV::Diorel::Components {

class HintsComponent final : public Component {
public:
    static constexpr std::string_view typeNameString = "Component.HintsComponent";
    static int32_t getVisibility() { return 100; }
    using Component::Component;

    // Base fields only; a null context throws "NULL == context".
    void read(Serialization::IDeserializationContext* context) override;
    void write(Serialization::ISerializationContext* context) override;
    bool isOfType(std::string_view name) const override { return name == typeNameString || Component::isOfType(name); }
    Component* copy(SceneObject* target, Serialization::ReferenceSerializationContext* context) const override;
    std::string_view getTypeName() const override { return typeNameString; }
    void onUpdate() override;
    void onTurnOff() override;

    // Whether the call reached the lens effect's hints manager.
    bool showHint(const std::string& hintId, float duration);
    bool hideHint(const std::string& hintId);

    static void bindScript(Scripting::Binder& binder);
};

}  // namespace BV::Diorel::Components
