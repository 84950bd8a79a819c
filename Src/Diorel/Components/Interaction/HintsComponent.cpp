/*
 * Connects a scene object to the scene's hints system: scripts show and hide hints by id, and the
 * frame update passes tracking data on. The show, hide, update and turn-off paths each fetch the
 * system through hintsOf and cope with its absence, so outside a scene they do nothing and the two
 * script methods return false. The component holds no state of its own.
 */
#include "Src/Diorel/Components/Interaction/HintsComponent.h"

#include "Src/Common/ExceptionBase.h"
#include "Src/Diorel/Infrastructure/HintsSystem.h"
#include "Src/Diorel/Infrastructure/TrackingSystem.h"
#include "Src/Diorel/Core/ISceneServices.h"
#include "Src/Diorel/Scripting/Binder.h"
#include "Src/Diorel/Core/Serialization/ReferenceSerializationContext.h"

namespace BV::Diorel::Components {

namespace {
Infrastructure::HintsSystem* hintsOf(const Scene* scene) {
    return scene ? servicesOf(scene)->getSystem<Infrastructure::HintsSystem>() : nullptr;
}
}  // namespace

void HintsComponent::read(Serialization::IDeserializationContext* context) {
    if (!context)
        throw Exception("NULL == context");
    Component::read(context);
}

void HintsComponent::write(Serialization::ISerializationContext* context) {
    if (!context)
        throw Exception("NULL == context");
    Component::write(context);
}

Component* HintsComponent::copy(SceneObject* target, Serialization::ReferenceSerializationContext* context) const {
    auto* clone = new HintsComponent(copyUid(context));
    registerCopy(target, clone);
    return clone;
}

bool HintsComponent::showHint(const std::string& hintId, float duration) {
    auto* hints = hintsOf(getScene());
    return hints && hints->showHint(hintId, duration);
}

bool HintsComponent::hideHint(const std::string& hintId) {
    auto* hints = hintsOf(getScene());
    return hints && hints->hideHint(hintId);
}

void HintsComponent::onUpdate() {
    auto* hints = hintsOf(getScene());
    // A hints system implies a scene, so the servicesOf call below needs no second test.
    if (!hints)
        return;
    auto* tracking = servicesOf(getScene())->getSystem<Infrastructure::TrackingSystem>();
    const Infrastructure::ITrackingFrame* frame = tracking ? tracking->getTrackingData() : nullptr;
    // Without a tracking system or a current frame the update still runs, with null data, so that
    // the hint's time goes on being checked.
    hints->update(frame ? frame->getTrackingData() : nullptr);
}

void HintsComponent::onTurnOff() {
    if (auto* hints = hintsOf(getScene()))
        hints->hideCurrentHint();
}

void HintsComponent::bindScript(Scripting::Binder& binder) {
    using Infrastructure::VisibilityLevel::PUBLIC;
    binder.beginClass<HintsComponent, Component>("HintsComponent", PUBLIC);
    // Bound directly, so scripts get the same arguments and the same bool as C++ callers.
    binder.addMethod("showHint", &HintsComponent::showHint, PUBLIC);
    binder.addMethod("hideHint", &HintsComponent::hideHint, PUBLIC);
    binder.endClass();
}

}  // namespace BV::Diorel::Components
