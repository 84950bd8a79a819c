/*
 * Puts a blend-shape state on a scene object as a component and supplies the clock the state
 * itself lacks. Weights set through it are stamped with the scene time, while reading, writing and
 * copying handle the base component first and then hand over to the state.
 */
#include "Src/Diorel/Components/Animation/BlendShapes.h"

#include "Src/Diorel/Core/ISceneServices.h"
#include "Src/Diorel/Scripting/Binder.h"
#include "Src/Diorel/Core/Time.h"

namespace BV::Diorel::Components {

// Gives 0 without a scene or a time service, so weights can be set on a component that is not in a
// scene yet.
float BlendShapes::sceneTime() const {
    Scene* scene = getScene();
    return scene && servicesOf(scene)->getTime() ? servicesOf(scene)->getTime()->now() : 0.0f;
}

void BlendShapes::setBlendShape(const std::string& name, float weight) {
    state_.setBlendShape(name, weight, sceneTime());
}

void BlendShapes::read(Serialization::IDeserializationContext* context) {
    Component::read(context);
    // Must come before the state is read, which stamps the stored weights with this time.
    state_.setReadTime(sceneTime());
    state_.read(context);
}

void BlendShapes::write(Serialization::ISerializationContext* context) {
    Component::write(context);
    state_.write(context);
}

Component* BlendShapes::copy(SceneObject* newOwner, Serialization::ReferenceSerializationContext* context) const {
    auto* copy = new BlendShapes(copyUid(context));
    registerCopy(newOwner, copy);
    // Takes current weights, change times and defaults alike.
    copy->state_ = state_;
    return copy;
}

void BlendShapes::bindScript(Scripting::Binder& binder) {
    using namespace Infrastructure::VisibilityLevel;
    using Self = BlendShapes;
    binder.beginClass<BlendShapes, Component>("BlendShapes", PUBLIC);
    binder.addMethod("setBlendShape", &Self::setBlendShape, PUBLIC);
    binder.addMethod("getBlendShape", &Self::getBlendShape, PUBLIC);
    binder.addMethod("unsetBlendShape", &Self::unsetBlendShape, PUBLIC);
    binder.addMethod("hasBlendShape", &Self::hasBlendShape, PUBLIC);
    binder.addMethod("clearBlendShapes", &Self::clearBlendShapes, PUBLIC);
    binder.addMethod("isNormalBlended", &Self::isNormalBlended, INTERNAL);
    binder.addProperty("blendNormals", &Self::isNormalBlended, &Self::setNormalBlended, PUBLIC);
    binder.endClass();
}

}  // namespace BV::Diorel::Components
