/*
 * Saves, loads and copies the map from bone names to scene objects. The map holds weak pointers,
 * so a skin does not keep its bones alive, and bones are stored as references to objects and not
 * as the objects themselves. Loading fills the map through callbacks, one for each stored bone.
 */
#include "Src/Diorel/Components/Animation/Skin.h"

#include "Src/Diorel/Core/SceneObject.h"
#include "Src/Diorel/Scripting/Binder.h"
#include "Src/Diorel/Core/Serialization/IDeserializationContext.h"
#include "Src/Diorel/Core/Serialization/ISerializationContext.h"
#include "Src/Diorel/Core/Serialization/ReferenceSerializationContext.h"

namespace BV::Diorel::Components {

namespace {
const Serialization::Key SKIN_BONES("skinbones");
const Serialization::Key NAME("name");
const Serialization::Key BONE("bone");
constexpr std::string_view BONE_TYPE = "SceneObject";
}  // namespace

void Skin::read(Serialization::IDeserializationContext* context) {
    Component::read(context);
    bones.clear();
    if (!context->hasValue(SKIN_BONES))
        return;
    std::weak_ptr<Serialization::SerializableWithUID> weak = weak_from_this();
    context->begin(SKIN_BONES);
    const int32_t count = context->getCount();
    for (int32_t i = 0; i < count; ++i) {
        context->begin(i);
        std::string name = context->readString(NAME);
        // The callback owns a copy of the name and holds the skin weakly, so it can run after this
        // loop has ended and does nothing once the skin is gone. An object that is not a
        // SceneObject is entered as an empty pointer.
        context->readGenericReference(BONE, [weak, name](std::shared_ptr<Serialization::SerializableWithUID> object) {
            if (auto self = std::static_pointer_cast<Skin>(weak.lock()))
                self->bones[name] = std::dynamic_pointer_cast<SceneObject>(object);
        });
        context->end();
    }
    context->end();
}

void Skin::write(Serialization::ISerializationContext* context) {
    Component::write(context);
    context->begin(SKIN_BONES);
    for (const auto& [name, bone] : bones) {
        context->begin();
        context->writeString(NAME, name);
        // An expired bone locks to null, yet its name is still written.
        context->writeReferenceGeneric(BONE, std::shared_ptr<Serialization::SerializableWithUID>(bone.lock()),
                                       BONE_TYPE);
        context->end();
    }
    context->end();
}

Component* Skin::copy(SceneObject* newOwner, Serialization::ReferenceSerializationContext* context) const {
    auto* clone = new Skin(copyUid(context));
    registerCopy(newOwner, clone);
    // Without a context the clone stays on the same scene objects as the source. With one, each
    // living bone's entry is handed over to be set by the context; expired bones keep the copied
    // pointer.
    clone->bones = bones;
    if (context) {
        for (const auto& [name, bone] : bones) {
            if (auto object = bone.lock())
                context->copyReference(object, clone->bones[name]);
        }
    }
    return clone;
}

void Skin::bindScript(Scripting::Binder& binder) {
    using namespace Infrastructure::VisibilityLevel;
    binder.beginClass<Skin, Component>("Skin", PUBLIC);
    binder.endClass();
}

}  // namespace BV::Diorel::Components
