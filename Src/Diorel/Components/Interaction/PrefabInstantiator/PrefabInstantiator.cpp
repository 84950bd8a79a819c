/*
 * Creates an instance of the chosen prefab under the owner and replaces or destroys it later.
 * setPrefab does this at once, while read and copy just set pending_ and leave the work to the
 * next onStart or onUpdate.
 */
#include "Src/Diorel/Components/Interaction/PrefabInstantiator/PrefabInstantiator.h"

#include "Src/Common/ExceptionBase.h"
#include "Src/Diorel/Primitives/Prefab.h"
#include "Src/Diorel/Core/SceneObject.h"
#include "Src/Diorel/Scripting/Binder.h"
#include "Src/Diorel/Core/Serialization/IDeserializationContext.h"
#include "Src/Diorel/Core/Serialization/ISerializationContext.h"
#include "Src/Diorel/Core/Serialization/ReferenceSerializationContext.h"

namespace BV::Diorel::Components {

namespace {
constexpr Serialization::Key PREFAB_KEY("prefab");
}

void PrefabInstantiator::setPrefab(Primitives::Prefab* prefab) {
    if (!prefab)
        throw Exception("Can't set nullptr as prefab");
    // Turns the raw pointer into shared ownership, so the prefab must already be held by a
    // shared_ptr.
    prefab_ = std::static_pointer_cast<Primitives::Prefab>(prefab->shared_from_this());
    instantiate();
}

void PrefabInstantiator::instantiate() {
    // Cleared before the early returns, so a missing prefab is not tried again on every update.
    pending_ = false;
    // The lock is null if the scene has already released the instance. Without a prefab the old
    // instance still goes.
    if (auto previous = instance_.lock())
        previous->destroy();
    if (!prefab_)
        return;
    auto root = std::dynamic_pointer_cast<SceneObject>(prefab_->instantiate());
    if (!root)
        return;
    root->setParent(getOwner(), false);
    instance_ = root;
}

void PrefabInstantiator::onStart() {
    if (pending_)
        instantiate();
}

void PrefabInstantiator::onUpdate() {
    // Serves a reference that was read after onStart had run.
    if (pending_)
        instantiate();
}

void PrefabInstantiator::onDestroy() {
    if (auto instance = instance_.lock())
        instance->destroy();
}

void PrefabInstantiator::read(Serialization::IDeserializationContext* context) {
    Component::read(context);
    context->readGenericReference(PREFAB_KEY, [this](std::shared_ptr<Serialization::SerializableWithUID> object) {
        // An object of another type gives null; the pending call then removes the old instance and
        // makes none.
        prefab_ = std::dynamic_pointer_cast<Primitives::Prefab>(object);
        pending_ = true;
    });
}

void PrefabInstantiator::write(Serialization::ISerializationContext* context) {
    Component::write(context);
    context->writeReferenceGeneric(PREFAB_KEY, std::shared_ptr<Serialization::SerializableWithUID>(prefab_),
                                   Primitives::Prefab::typeNameString);
}

Component* PrefabInstantiator::copy(SceneObject* newOwner,
                                    Serialization::ReferenceSerializationContext* context) const {
    auto* clone = new PrefabInstantiator(copyUid(context));
    clone->setName(getName());
    clone->setEnabled(isEnabled());
    clone->prefab_ = prefab_;
    // instance_ is not copied, otherwise both components would destroy the same object.
    clone->pending_ = true;
    registerClonedComponent(newOwner, clone);
    return clone;
}

void PrefabInstantiator::bindScript(Scripting::Binder& binder) {
    using Infrastructure::VisibilityLevel::RESTRICTED;
    binder.beginClass<PrefabInstantiator, Component>("PrefabInstantiator", RESTRICTED);
    // A null prefab from a script reaches the exception in setPrefab.
    binder.addExternalMethod(
        "setPrefab",
        [](PrefabInstantiator& self, std::shared_ptr<Primitives::Prefab> prefab) { self.setPrefab(prefab.get()); },
        RESTRICTED);
    binder.endClass();
}

}  // namespace BV::Diorel::Components
