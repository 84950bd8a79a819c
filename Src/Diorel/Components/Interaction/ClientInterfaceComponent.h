/*
 * Declares a component without data members, which is why read, write and copy have only base data
 * to handle and why the four interface methods look their system up at each call instead of
 * holding a pointer to it.
 */
#pragma once
// Host interface controls driven from a scene object: every operation is the scene's
// client interface system's, with the same arguments and answer.

#include <string>
#include <string_view>

#include "Src/Diorel/Core/Component.h"

namespace BV::Diorel::Components {

class ClientInterfaceComponent final : public Component {
public:
    // The one spelling of the type's name: getTypeName returns it and isOfType compares with it,
    // so a change here alters both.
    static constexpr std::string_view typeNameString = "Component.ClientInterfaceComponent";
    static int32_t getVisibility() { return 25; }

    ClientInterfaceComponent();
    explicit ClientInterfaceComponent(const BV::uid& id);
    ~ClientInterfaceComponent() override;

    void read(Serialization::IDeserializationContext* context) override;
    void write(Serialization::ISerializationContext* context) override;
    bool isOfType(std::string_view name) const override;
    Component* copy(SceneObject* target, Serialization::ReferenceSerializationContext* context) const override;
    std::string_view getTypeName() const override { return typeNameString; }

    bool showInterfaceControl(const std::string& control, const std::string& header, const std::string& description);
    bool hideInterfaceControl(const std::string& control);
    bool isInterfaceControlVisible(const std::string& control);
    bool performAction(const std::string& control, const std::string& action);

    static void bindScript(Scripting::Binder& binder);
};

}  // namespace BV::Diorel::Components
