/*
 * Implements two visuals that cover the screen with a material. Waking runs the base class first
 * and then fixes the rendering space; the inpainting visual installs a generated material after
 * that. Copying has two steps: copyComponent makes and registers an object of the matching class,
 * then copy carries settings over. The text form reads an alpha value from the first pass of the
 * first material.
 */
#include "Src/Diorel/Components/EffectVisuals/PostEffectVisual.h"

#include <cstdint>
#include <limits>

#include "Src/Common/ExceptionBase.h"
#include "Src/Common/NumberText.h"
#include "Src/Diorel/Primitives/Material.h"
#include "Src/Diorel/Primitives/Pass/Pass.h"
#include "Src/Diorel/Scripting/Binder.h"
#include "Src/Diorel/Core/Serialization/ReferenceSerializationContext.h"

namespace BV::Diorel::Components {

PostEffectVisual::PostEffectVisual(Rendering::VisualHandlerType kind) : MaterialMeshVisual(kind) {}
PostEffectVisual::PostEffectVisual(const BV::uid& id, Rendering::VisualHandlerType kind)
    : MaterialMeshVisual(id, kind) {}
PostEffectVisual::~PostEffectVisual() = default;

bool PostEffectVisual::isOfType(std::string_view name) const {
    return name == typeNameString || MaterialMeshVisual::isOfType(name);
}

Component* PostEffectVisual::copy(SceneObject* target, Serialization::ReferenceSerializationContext* context) const {
    auto* copy = copyComponent(target, context);
    copy->setRenderOrder(getRenderOrder());
    MaterialMeshVisual::initializeCopy(copy, context);
    return copy;
}

PostEffectVisual* PostEffectVisual::copyComponent(SceneObject* target,
                                                  Serialization::ReferenceSerializationContext* context) const {
    auto* copy = new PostEffectVisual(copyUid(context));
    registerCopy(target, copy);
    return copy;
}

std::string PostEffectVisual::toString() const {
    // Static, so the name is pooled on the first call and reused for later lookups.
    static const PooledString MAIN_COLOR("mainColor");
    // This text stays when there is no material, or when the material, pass or parameter is null
    // or absent. An empty pass list and a value of another type throw instead.
    std::string alpha = "mainColor is invalid";
    const auto& materials = getMaterials();
    if (!materials.empty() && materials.front()) {
        const auto& passes = materials.front()->getPasses();
        if (passes.empty())
            throw Exception("N\\A");
        // A null first pass (scripts may set one) has no "mainColor" either.
        if (const auto& pass = passes.front()) {
            const auto& parameters = pass->getParameters();
            if (auto found = parameters.find(MAIN_COLOR); found != parameters.end() && found->second) {
                if (found->second->getType() != Primitives::DataType::Vec4f)
                    throw Exception("invalid value type");
                // Alpha is the fourth component: a colour of (1, 0.5, 0, 0.25) reports the 0.25.
                alpha = NumberText::fixed(found->second->getValue<glm::vec4>().w);
            }
        }
    }
    return Component::toString() + ", alpha: " + alpha;
}

void PostEffectVisual::onAwake() {
    MaterialMeshVisual::onAwake();
    // Comes after the base call, so it has the last word over a space stored earlier.
    setStoredRenderingSpace(Primitives::RenderingSpace::ScreenSpace);
}

void PostEffectVisual::bindScript(Scripting::Binder& binder) {
    binder.beginClass<PostEffectVisual, MaterialMeshVisual>("PostEffectVisual",
                                                            Infrastructure::VisibilityLevel::PUBLIC);
    binder.endClass();
}

Inpainting::Inpainting() : PostEffectVisual(Rendering::VisualHandlerType::Inpainting) {
    // The largest int32_t, 2147483647: no order value can sort above it, though another visual may
    // tie with it. copy() later overwrites this default with the source's order.
    setRenderOrder(std::numeric_limits<int32_t>::max());
}

Inpainting::Inpainting(const BV::uid& id) : PostEffectVisual(id, Rendering::VisualHandlerType::Inpainting) {
    setRenderOrder(std::numeric_limits<int32_t>::max());
}

Inpainting::~Inpainting() = default;

bool Inpainting::isOfType(std::string_view name) const {
    return name == typeNameString || PostEffectVisual::isOfType(name);
}

Component* Inpainting::copy(SceneObject* target, Serialization::ReferenceSerializationContext* context) const {
    auto* copy = copyComponent(target, context);
    copy->setRenderOrder(getRenderOrder());
    return copy;
}

Inpainting* Inpainting::copyComponent(SceneObject* target,
                                      Serialization::ReferenceSerializationContext* context) const {
    auto* copy = new Inpainting(copyUid(context));
    registerCopy(target, copy);
    return copy;
}

void Inpainting::onAwake() {
    PostEffectVisual::onAwake();
    // The material needs the scene, which the constructors are not given, so it is built on
    // waking. Each wake makes a new one.
    auto material = std::make_shared<Primitives::Material>(getScene());
    material->setName(MATERIAL_NAME);
    Primitives::Pass* pass = material->createPass(SHADER_FILE, true);
    // Writes colour and leaves the alpha already in the target as it was.
    pass->setColorMask(glm::bvec4(true, true, true, false));
    // With depth neither written nor tested, the pass draws over pixels at any depth and leaves
    // the depth buffer unchanged for later draws.
    pass->setDepthWrite(false);
    pass->setDepthTest(false);
    replaceMaterialsWith(material);
}

void Inpainting::bindScript(Scripting::Binder& binder) {
    binder.beginClass<Inpainting, PostEffectVisual>("Inpainting", Infrastructure::VisibilityLevel::INTERNAL);
    binder.endClass();
}

}  // namespace BV::Diorel::Components
