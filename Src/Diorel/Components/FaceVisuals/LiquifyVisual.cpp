/*
 * Holds a radius and an intensity for the warp and carries them through scene files, copies and
 * scripts. Both are plain values with no range check, so whatever a file or a script gives is
 * kept. A field added to the class has to go into read, write and copy as well, or it is lost on
 * saving or copying.
 */
#include "Src/Diorel/Components/FaceVisuals/LiquifyVisual.h"

#include "Src/Common/NumberText.h"
#include "Src/Diorel/Scripting/Binder.h"
#include "Src/Diorel/Core/Serialization/IDeserializationContext.h"
#include "Src/Diorel/Core/Serialization/ISerializationContext.h"
#include "Src/Diorel/Core/Serialization/ReferenceSerializationContext.h"

namespace BV::Diorel::Components {

namespace {
namespace Keys {
constexpr Serialization::Key RADIUS("radius");
constexpr Serialization::Key COEFFICIENT("coefficient");
}  // namespace Keys
// What a scene file without a coefficient means.
constexpr float FILE_INTENSITY = 2.0f;
}  // namespace

LiquifyVisual::LiquifyVisual() : BaseMeshVisual(Rendering::VisualHandlerType::LiquifyVisual) {}
LiquifyVisual::LiquifyVisual(const BV::uid& id) : BaseMeshVisual(id, Rendering::VisualHandlerType::LiquifyVisual) {}
LiquifyVisual::~LiquifyVisual() = default;

void LiquifyVisual::read(Serialization::IDeserializationContext* context) {
    BaseMeshVisual::read(context);
    radius = context->readFloat(Keys::RADIUS, 1.0f);
    // A visual made in code starts at intensity 1, while a file without this key gives 2. Since
    // write stores the value every time, a saved 1 comes back as 1.
    intensity = context->readFloat(Keys::COEFFICIENT, FILE_INTENSITY);
}

void LiquifyVisual::write(Serialization::ISerializationContext* context) {
    BaseMeshVisual::write(context);
    context->writeFloat(Keys::RADIUS, radius);
    context->writeFloat(Keys::COEFFICIENT, intensity);
}

bool LiquifyVisual::isOfType(std::string_view name) const {
    return name == typeNameString || BaseMeshVisual::isOfType(name);
}

// copyComponent creates and registers the new object, initializeCopy gets it for the inherited
// state, and the two fields of this class are filled in last.
Component* LiquifyVisual::copy(SceneObject* target, Serialization::ReferenceSerializationContext* context) const {
    auto* copy = copyComponent(target, context);
    copy->setRenderOrder(getRenderOrder());
    initializeCopy(copy, context);
    copy->radius = radius;
    copy->intensity = intensity;
    return copy;
}

LiquifyVisual* LiquifyVisual::copyComponent(SceneObject* target,
                                            Serialization::ReferenceSerializationContext* context) const {
    auto* copy = new LiquifyVisual(copyUid(context));
    registerCopy(target, copy);
    return copy;
}

std::string LiquifyVisual::toString() const {
    return Component::toString() + ", radius: " + NumberText::fixed(radius) +
           ", intensity: " + NumberText::fixed(intensity);
}

void LiquifyVisual::onAwake() {
    BaseMeshVisual::onAwake();
    // Set after the base class has awoken, so it replaces whatever space was stored until then.
    setStoredRenderingSpace(Primitives::RenderingSpace::ScreenSpace);
}

void LiquifyVisual::bindScript(Scripting::Binder& binder) {
    using namespace Infrastructure::VisibilityLevel;
    binder.beginClass<LiquifyVisual, BaseMeshVisual>("LiquifyVisual", PUBLIC);
    binder.addProperty("radius", &LiquifyVisual::getRadius, &LiquifyVisual::setRadius, PUBLIC);
    binder.addProperty("intensity", &LiquifyVisual::getIntensity, &LiquifyVisual::setIntensity, PUBLIC);
    binder.endClass();
}

}  // namespace BV::Diorel::Components
