/*
 * Adds a mesh reference and a skin reference to what a material mesh visual loads, saves and
 * copies, and connects scripts to the visual's blend-shape state. Each override runs its
 * MaterialMeshVisual counterpart first and then handles the mesh and the skin. On loading, both
 * arrive through callbacks that hold the visual weakly. Blend-shape weights live in the visual's
 * own state, separate from a linked BlendShapes component.
 */
#include "Src/Diorel/Components/Visuals/RenderMeshVisual.h"

#include "Src/Diorel/Components/Animation/AnimationLinks.h"
#include "Src/Diorel/Primitives/RenderMesh.h"
#include "Src/Diorel/Core/ISceneServices.h"
#include "Src/Diorel/Scripting/Binder.h"
#include "Src/Diorel/Core/Serialization/IDeserializationContext.h"
#include "Src/Diorel/Core/Serialization/ISerializationContext.h"
#include "Src/Diorel/Core/Serialization/ReferenceSerializationContext.h"
#include "Src/Diorel/Core/Time.h"

namespace BV::Diorel::Components {

namespace {
constexpr Serialization::Key MESH("mesh");
constexpr Serialization::Key SKIN("skin");

using Self = std::weak_ptr<Serialization::SerializableWithUID>;

// Like its namesake for material mesh visuals, but casts to RenderMeshVisual, since the callbacks
// need its type. The result is empty once the visual is gone.
std::shared_ptr<RenderMeshVisual> lockVisual(const Self& self) {
    return std::dynamic_pointer_cast<RenderMeshVisual>(self.lock());
}

}  // namespace

RenderMeshVisual::RenderMeshVisual() : MaterialMeshVisual(Rendering::VisualHandlerType::RenderMeshVisual) {}
RenderMeshVisual::RenderMeshVisual(const BV::uid& id)
    : MaterialMeshVisual(id, Rendering::VisualHandlerType::RenderMeshVisual) {}

// Matches its own name first and then asks the base, so the visual also answers to the type names
// of the classes above it.
bool RenderMeshVisual::isOfType(std::string_view name) const {
    return name == typeNameString || MaterialMeshVisual::isOfType(name);
}

void RenderMeshVisual::read(Serialization::IDeserializationContext* context) {
    MaterialMeshVisual::read(context);
    Self self = weak_from_this();
    // The mesh may be delivered after this method has returned, so code running straight after
    // read cannot count on it being set. An object of another type fails the cast and sets a null
    // mesh.
    bool queued = context->readGenericReference(
        MESH,
        [self](std::shared_ptr<SerializableWithUID> object) {
            if (auto visual = lockVisual(self))
                visual->setRenderMesh(std::dynamic_pointer_cast<Primitives::RenderMesh>(object));
        },
        Primitives::RenderMesh::typeNameString);
    // Without a queued reference the mesh is cleared, so reading into a visual that already had
    // one does not keep it.
    if (!queued)
        setRenderMesh(nullptr);
    // The result is not used, unlike for the mesh: when no skin is queued, this step leaves the
    // skin link as it was.
    context->readGenericReference(
        SKIN,
        [self](std::shared_ptr<SerializableWithUID> object) {
            if (auto visual = lockVisual(self))
                visual->setSkin(std::dynamic_pointer_cast<Skin>(object));
        },
        Skin::typeNameString);
}

void RenderMeshVisual::write(Serialization::ISerializationContext* context) {
    MaterialMeshVisual::write(context);
    context->writeReferenceGeneric(MESH, std::static_pointer_cast<Serialization::SerializableWithUID>(getRenderMesh()),
                                   Primitives::RenderMesh::typeNameString);
    // A skin can be destroyed while a reference to it still exists. Such a skin is saved as a null
    // reference; the reset affects this local pointer, not the visual's link.
    auto skin = getSkin();
    if (skin && skin->isDestroyed())
        skin.reset();
    context->writeReferenceGeneric(SKIN, std::static_pointer_cast<Serialization::SerializableWithUID>(skin),
                                   Skin::typeNameString);
}

// Has its own override so that the copy is a RenderMeshVisual and not just its base. Registration
// comes before initializeCopy, as in the base class.
Component* RenderMeshVisual::copy(SceneObject* target, Serialization::ReferenceSerializationContext* context) const {
    auto* copy = new RenderMeshVisual(copyUid(context));
    registerCopy(target, copy);
    copy->setRenderOrder(getRenderOrder());
    initializeCopy(copy, context);
    return copy;
}

void RenderMeshVisual::initializeCopy(BaseMeshVisual* copy,
                                      Serialization::ReferenceSerializationContext* context) const {
    MaterialMeshVisual::initializeCopy(copy, context);
    // The materials are done by the base call; this adds the mesh and the deformer links. The
    // context may be null and is passed on as it is.
    copyMeshAndDeformerLinks(*copy, context);
}

// Passes a raw pointer, which is null when the visual has no mesh. The mesh stays alive for the
// length of the call.
void RenderMeshVisual::syncBlendShapesWithRenderMesh() {
    getOwnBlendShapesState().updateDefaultWeightsFromMesh(getRenderMesh().get());
}

// The weight is stored together with the scene clock's current time. Without a scene, or when it
// has no clock, the time is 0.
void RenderMeshVisual::setBlendShapeWeight(const std::string& name, float weight) {
    Time* clock = getScene() ? servicesOf(getScene())->getTime() : nullptr;
    getOwnBlendShapesState().setBlendShape(name, weight, clock ? clock->now() : 0.0f);
}

void RenderMeshVisual::bindScript(Scripting::Binder& binder) {
    using namespace Infrastructure::VisibilityLevel;
    using V = RenderMeshVisual;
    binder.beginClass<RenderMeshVisual, MaterialMeshVisual>("RenderMeshVisual", PUBLIC);
    binder.addMethod("getRenderMesh", &V::getRenderMeshForScript, INTERNAL);
    // Both this method and the mesh property end in setRenderMesh, but at different levels: the
    // direct method is RESTRICTED, the property PUBLIC.
    binder.addMethod("setRenderMesh", &V::setRenderMesh, RESTRICTED);
    binder.addProperty("mesh", &V::getRenderMeshForScript, &V::setRenderMeshForScript, PUBLIC);
    binder.addMethod("getRenderMeshName", &V::getRenderMeshName, INTERNAL);
    binder.addMethod("setSkin", &V::setSkin, PUBLIC);
    // Despite the singular script name, this links a BlendShapes component, as the blendShape
    // property does. Single weights are set through setBlendShapeWeight.
    binder.addMethod("setBlendShape", &V::setBlendShapes, PUBLIC);
    binder.addProperty("blendShape", &V::getBlendShapesForScript, &V::setBlendShapesForScript, PUBLIC);
    // The setter writes the stored space, while the getter returns what getRenderingSpace reports.
    binder.addProperty("renderingSpace", &V::getRenderingSpaceForScript, &V::setRenderingSpaceForScript, INTERNAL);
    // The weight methods act on the visual's own state, not on a linked component. Their script
    // names end in Weight, while most of the native ones do not: getBlendShapeWeight calls
    // getBlendShape.
    binder.addMethod("setBlendShapeWeight", &V::setBlendShapeWeight, INTERNAL);
    binder.addMethod("getBlendShapeWeight", &V::getBlendShape, INTERNAL);
    binder.addMethod("unsetBlendShapeWeight", &V::unsetBlendShape, INTERNAL);
    binder.addMethod("hasBlendShapeWeight", &V::hasBlendShape, INTERNAL);
    binder.addMethod("clearBlendShapeWeights", &V::clearBlendShapes, INTERNAL);
    binder.addProperty("blendNormals", &V::isNormalBlended, &V::setNormalBlended, INTERNAL);
    // Reads and writes the visual's own flag; the getter named here hides the one of the base
    // class.
    binder.addProperty("blendShapesEnabled", &V::isBlendShapesEnabled, &V::setBlendShapesEnabled, INTERNAL);
    binder.endClass();

    // Opened after endClass, so the names form a scope beside the class and not inside it. The
    // values start at 1, so 0 has no name here.
    binder.beginScope("RenderingSpace", INTERNAL);
    binder.addEnumValue("ObjectSpace", 1, INTERNAL);
    binder.addEnumValue("WorldSpace", 2, INTERNAL);
    binder.addEnumValue("ScreenSpace", 3, INTERNAL);
    binder.endScope();
}

}  // namespace BV::Diorel::Components
