/*
 * Passes show, hide, visibility and action requests for named host controls on to the scene's
 * client interface system, and registers the same four operations for scripts. No state is kept
 * here: each call looks the system up afresh through systemOf and returns its answer unchanged.
 * Reading, writing and copying are therefore a matter of the base component alone.
 */
#include "Src/Diorel/Components/Interaction/ClientInterfaceComponent.h"

#include "Src/Common/ExceptionBase.h"
#include "Src/Diorel/Infrastructure/ClientInterfaceSystem.h"
#include "Src/Diorel/Core/ISceneServices.h"
#include "Src/Diorel/Scripting/Binder.h"
#include "Src/Diorel/Scripting/Visibility.h"
#include "Src/Diorel/Core/Serialization/ReferenceSerializationContext.h"

namespace BV::Diorel::Components {

namespace {
// Every scene has its system from its set-up on.
Infrastructure::ClientInterfaceSystem& systemOf(const Component& component) {
    // The services and the system are both dereferenced directly, so the component must already
    // belong to a scene when one of the four interface operations is called.
    return *servicesOf(component.getScene())->getSystem<Infrastructure::ClientInterfaceSystem>();
}
}  // namespace

ClientInterfaceComponent::ClientInterfaceComponent() = default;
ClientInterfaceComponent::ClientInterfaceComponent(const BV::uid& id) : Component(id) {}
ClientInterfaceComponent::~ClientInterfaceComponent() = default;

bool ClientInterfaceComponent::isOfType(std::string_view name) const {
    // A name that the base class accepts matches too, so the check covers the type and what it
    // derives from.
    return name == typeNameString || Component::isOfType(name);
}

void ClientInterfaceComponent::read(Serialization::IDeserializationContext* context) {
    // Tested before the base class runs, so a null context ends in this exception and not
    // somewhere inside Component::read.
    if (!context)
        throw Exception("NULL == context");
    Component::read(context);
}

void ClientInterfaceComponent::write(Serialization::ISerializationContext* context) {
    if (!context)
        throw Exception("NULL == context");
    Component::write(context);
}

Component* ClientInterfaceComponent::copy(SceneObject* target,
                                          Serialization::ReferenceSerializationContext* context) const {
    // Only the id has to be settled, by copyUid; there are no fields of its own to carry over.
    auto* copy = new ClientInterfaceComponent(copyUid(context));
    registerCopy(target, copy);
    return copy;
}

bool ClientInterfaceComponent::showInterfaceControl(const std::string& control, const std::string& header,
                                                    const std::string& description) {
    return systemOf(*this).showInterfaceControl(control, header, description);
}

bool ClientInterfaceComponent::hideInterfaceControl(const std::string& control) {
    return systemOf(*this).hideInterfaceControl(control);
}

bool ClientInterfaceComponent::isInterfaceControlVisible(const std::string& control) {
    return systemOf(*this).isInterfaceControlVisible(control);
}

bool ClientInterfaceComponent::performAction(const std::string& control, const std::string& action) {
    return systemOf(*this).performAction(control, action);
}

void ClientInterfaceComponent::bindScript(Scripting::Binder& binder) {
    using Infrastructure::VisibilityLevel::INTERNAL;
    using Self = ClientInterfaceComponent;
    binder.beginClass<Self, Component>("ClientInterfaceComponent", INTERNAL);
    // The script name and the C++ name differ for three of the four methods: showClientInterface
    // ends in showInterfaceControl, for example. Renaming a C++ method leaves scripts alone, while
    // changing a quoted name breaks them.
    binder.addExternalMethod(
        "showClientInterface",
        [](Self& self, std::string control, std::string header, std::string description) {
            return self.showInterfaceControl(control, header, description);
        },
        INTERNAL);
    binder.addExternalMethod(
        "hideClientInterface", [](Self& self, std::string control) { return self.hideInterfaceControl(control); },
        INTERNAL);
    binder.addExternalMethod(
        "isClientInterfaceActive",
        [](Self& self, std::string control) { return self.isInterfaceControlVisible(control); }, INTERNAL);
    binder.addExternalMethod(
        "performAction",
        [](Self& self, std::string control, std::string action) { return self.performAction(control, action); },
        INTERNAL);
    binder.endClass();
}

}  // namespace BV::Diorel::Components
