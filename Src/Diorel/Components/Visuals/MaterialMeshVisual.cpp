/*
 * Loads, saves, copies and exposes to scripts the ordered material list that a mesh visual
 * inherits from BaseMeshVisual. Loading accepts a single material, a list, or both, and picks one
 * of two list readers by core version. Material references resolve through callbacks, which hold
 * the visual weakly and write into its list when the object is delivered. Saving uses the list
 * form, and copying either clones the materials or shares them, depending on the context.
 */
#include "Src/Diorel/Components/Visuals/MaterialMeshVisual.h"

#include "Src/Common/ExceptionBase.h"
#include "Src/Diorel/Core/CoreVersionChecks.h"
#include "Src/Diorel/Primitives/Material.h"
#include "Src/Diorel/Primitives/Pass/Pass.h"
#include "Src/Diorel/Core/ISceneServices.h"
#include "Src/Diorel/Scripting/Binder.h"
#include "Src/Diorel/Core/Serialization/IDeserializationContext.h"
#include "Src/Diorel/Core/Serialization/ISerializationContext.h"
#include "Src/Diorel/Core/Serialization/ReferenceSerializationContext.h"

namespace BV::Diorel::Components {

namespace {
// This key is used at two levels: for the single material directly in the component, and for the
// reference inside each element of the list.
constexpr Serialization::Key MATERIAL("material");
constexpr Serialization::Key MATERIALS("materials");
constexpr Serialization::Key UID("uid");
// The limit is inclusive: version 132 takes the stable reader, 131 the unstable one.
constexpr int32_t STABLE_MATERIALS_VERSION = 132;

using Self = std::weak_ptr<Serialization::SerializableWithUID>;

// Gives an empty pointer if the visual has been destroyed or is of another type, so a late
// callback can simply do nothing.
std::shared_ptr<MaterialMeshVisual> lockVisual(const Self& self) {
    return std::dynamic_pointer_cast<MaterialMeshVisual>(self.lock());
}

// Looks one level into the material entry of the current element. The begin must be matched by the
// end before returning, or the caller would go on reading from inside the material.
bool holdsUid(Serialization::IDeserializationContext* context) {
    if (!context->hasValue(MATERIAL))
        return false;
    context->begin(MATERIAL);
    bool has = context->hasValue(UID);
    context->end();
    return has;
}
}  // namespace

MaterialMeshVisual::MaterialMeshVisual(Rendering::VisualHandlerType kind) : BaseMeshVisual(kind) {}
MaterialMeshVisual::MaterialMeshVisual(const BV::uid& id, Rendering::VisualHandlerType kind)
    : BaseMeshVisual(id, kind) {}

bool MaterialMeshVisual::isOfType(std::string_view name) const {
    return name == typeNameString || BaseMeshVisual::isOfType(name);
}

// The base values are read first, then the materials. The two keys are tested independently, so
// data with both goes through both branches.
void MaterialMeshVisual::read(Serialization::IDeserializationContext* context) {
    BaseMeshVisual::read(context);
    // A weak reference lets the callbacks outlive the visual without keeping it alive. It needs
    // the visual to be owned by a shared_ptr already; otherwise it is empty and the callbacks have
    // no effect.
    Self self = weak_from_this();
    if (context->hasValue(MATERIAL)) {
        bool queued = context->readGenericReference(MATERIAL, [self](std::shared_ptr<SerializableWithUID> object) {
            if (auto visual = lockVisual(self))
                visual->replaceMaterialsWith(std::dynamic_pointer_cast<Primitives::Material>(object));
        });
        // With nothing queued, the null material is applied here directly instead of through the
        // callback.
        if (!queued)
            replaceMaterialsWith(nullptr);
    }
    if (context->hasValue(MATERIALS)) {
        // The version from the scene's checks takes precedence; the exporter version in the data
        // is used when there is no scene or it has no checks.
        auto* checks = getScene() ? servicesOf(getScene())->getCoreVersionChecks() : nullptr;
        int32_t version = checks ? checks->coreVersion : context->getExporterCoreVersion();
        if (version >= STABLE_MATERIALS_VERSION)
            stableMaterialsRead(context);
        else
            unstableMaterialsRead(context);
    }
}

// Sizes the list before requesting any reference, so each material lands at its own index whatever
// the order of resolution. With three elements of which the second is still pending, the list is
// A, null, C.
void MaterialMeshVisual::stableMaterialsRead(Serialization::IDeserializationContext* context) {
    clearMaterials();
    context->begin(MATERIALS);
    int32_t count = context->getCount();
    // A negative count cast to size_t would become a huge size. Clamped to 0 it gives an empty
    // list, and the loop below does not run either.
    getMutableMaterials().resize(static_cast<std::size_t>(std::max(count, 0)));
    Self self = weak_from_this();
    for (int32_t i = 0; i < count; ++i) {
        context->begin(i);
        const auto slot = static_cast<std::size_t>(i);
        context->readGenericReference(MATERIAL, [self, slot](std::shared_ptr<SerializableWithUID> object) {
            auto visual = lockVisual(self);
            // The list may have been cleared or shortened before the callback runs, so the slot is
            // checked again. An object that is not a material leaves null in the slot.
            if (visual && slot < visual->getMaterials().size())
                visual->getMutableMaterials()[slot] = std::dynamic_pointer_cast<Primitives::Material>(object);
        });
        context->end();
    }
    context->end();
}

// Appends instead of filling slots, so the order is that of resolution. If the callbacks run after
// the loop, the elements A, no uid, B end up as null, A, B.
void MaterialMeshVisual::unstableMaterialsRead(Serialization::IDeserializationContext* context) {
    clearMaterials();
    context->begin(MATERIALS);
    int32_t count = context->getCount();
    Self self = weak_from_this();
    for (int32_t i = 0; i < count; ++i) {
        context->begin(i);
        if (holdsUid(context)) {
            context->readGenericReference(MATERIAL, [self](std::shared_ptr<SerializableWithUID> object) {
                auto visual = lockVisual(self);
                // Here an unresolved object or one of another type is dropped without a
                // placeholder, so the list can end up shorter than the stored count.
                if (auto material = std::dynamic_pointer_cast<Primitives::Material>(object); visual && material)
                    visual->getMutableMaterials().push_back(material);
            });
        } else {
            getMutableMaterials().push_back(nullptr);
        }
        context->end();
    }
    context->end();
}

// Each entry gets an element, a null material included, so that positions are kept for the
// slot-based reader. The single-material key is not written here.
void MaterialMeshVisual::write(Serialization::ISerializationContext* context) {
    BaseMeshVisual::write(context);
    context->begin(MATERIALS);
    for (const auto& material : getMaterials()) {
        context->begin();
        context->writeReferenceGeneric(MATERIAL, std::static_pointer_cast<Serialization::SerializableWithUID>(material),
                                       Primitives::Material::typeNameString);
        context->end();
    }
    context->end();
}

// Creates exactly a MaterialMeshVisual, so a derived class needs its own override to keep its
// type. The copy is registered with the target before its values are filled in.
Component* MaterialMeshVisual::copy(SceneObject* target, Serialization::ReferenceSerializationContext* context) const {
    auto* copy = new MaterialMeshVisual(copyUid(context), Rendering::VisualHandlerType::MaterialMeshVisual);
    registerCopy(target, copy);
    copy->setRenderOrder(getRenderOrder());
    initializeCopy(copy, context);
    return copy;
}

void MaterialMeshVisual::initializeCopy(BaseMeshVisual* copy,
                                        Serialization::ReferenceSerializationContext* context) const {
    BaseMeshVisual::initializeCopy(copy, context);
    // Without a context, or with one that does not copy assets, the copy shares the same material
    // objects, and a change to one shows in both visuals. The list itself is separate. The test
    // against this avoids assigning the list to itself.
    if (context && context->copiesAssets())
        copy->cloneMaterials(getMaterials(), context);
    else if (copy != this)
        copy->getMutableMaterials() = getMaterials();
}

void MaterialMeshVisual::bindScript(Scripting::Binder& binder) {
    using namespace Infrastructure::VisibilityLevel;
    binder.beginClass<MaterialMeshVisual, BaseMeshVisual>("MaterialMeshVisual", PUBLIC);
    binder.addMethod("getMaterialsCount", &BaseMeshVisual::getMaterialCount, PUBLIC);
    binder.addMethod("getMaterial", &MaterialMeshVisual::getMaterialForScript, PUBLIC);
    binder.addMethod("addMaterial", &BaseMeshVisual::addMaterial, PUBLIC);
    binder.addMethod("clearMaterials", &BaseMeshVisual::clearMaterials, PUBLIC);
    binder.addProperty("mainMaterial", &MaterialMeshVisual::getMainMaterialForScript,
                       &MaterialMeshVisual::setMainMaterialForScript, PUBLIC);
    // The native setter is declared [[noreturn]], so a script's assignment to mainPass does not
    // complete normally.
    binder.addProperty("mainPass", &MaterialMeshVisual::getMainPassForScript, &MaterialMeshVisual::setMainPassForScript,
                       PUBLIC);
    binder.endClass();
}

}  // namespace BV::Diorel::Components
