/*
 * Builds, on each awake, a depth texture provider, a texture over it and a material with one pass,
 * and installs that material on the post effect. The provider is the state the methods share: the
 * guided filter property only forwards to its options. Reading, writing and copying leave the
 * generated objects out, since each instance makes its own when it wakes.
 */
#include "Src/Diorel/Components/EffectVisuals/DepthSetter.h"

#include <cstdint>
#include <limits>

#include "Src/Diorel/Primitives/Material.h"
#include "Src/Diorel/Primitives/Pass/Pass.h"
#include "Src/Diorel/Primitives/Sampler.h"
#include "Src/Diorel/Primitives/Texture.h"
#include "Src/Diorel/Resources/DepthTextureProvider.h"
#include "Src/Diorel/Scripting/Binder.h"
#include "Src/Diorel/Core/Serialization/ReferenceSerializationContext.h"

namespace BV::Diorel::Components {

namespace {
// The lowest 32-bit value, -2147483648: another visual can tie with this order but not come before
// it.
constexpr int32_t FIRST_ORDER = std::numeric_limits<int32_t>::min();
}

DepthSetter::DepthSetter() : PostEffectVisual(Rendering::VisualHandlerType::DepthSetter) {
    // A starting value rather than a fixed one: copy overwrites it with the order of its source.
    setRenderOrder(FIRST_ORDER);
}

DepthSetter::DepthSetter(const BV::uid& id) : PostEffectVisual(id, Rendering::VisualHandlerType::DepthSetter) {
    setRenderOrder(FIRST_ORDER);
}

DepthSetter::~DepthSetter() { depthTextureProvider.reset(); }

// Names Visual to step over the read of PostEffectVisual. write has to skip the same level, or the
// two would disagree on the stored fields.
void DepthSetter::read(Serialization::IDeserializationContext* context) { Visual::read(context); }

void DepthSetter::write(Serialization::ISerializationContext* context) { Visual::write(context); }

bool DepthSetter::isOfType(std::string_view name) const {
    return name == typeNameString || PostEffectVisual::isOfType(name);
}

DepthSetter* DepthSetter::copyComponent(SceneObject* target,
                                        Serialization::ReferenceSerializationContext* context) const {
    auto* copy = new DepthSetter(copyUid(context));
    registerCopy(target, copy);
    return copy;
}

Component* DepthSetter::copy(SceneObject* target, Serialization::ReferenceSerializationContext* context) const {
    auto* copy = copyComponent(target, context);
    copy->setRenderOrder(getRenderOrder());
    return copy;
}

void DepthSetter::onAwake() {
    PostEffectVisual::onAwake();
    // The texture and the pass below hang on this provider, so it is made first. A second awake
    // replaces it together with them.
    depthTextureProvider = std::make_shared<Resources::DepthTextureProvider>(getScene());
    auto texture = std::make_shared<Primitives::Texture>(getScene(), depthTextureProvider);
    auto material = std::make_shared<Primitives::Material>(getScene());
    material->setName(MATERIAL_NAME);
    static const PooledString DEPTH_TEXTURE("depthTexture");
    Primitives::Pass* pass = material->createPass(SHADER_FILE, true);
    // All four channels are masked off, so the pass can change depth but not colour.
    pass->setColorMask(glm::bvec4(false));
    pass->setTexture(DEPTH_TEXTURE, texture, Primitives::Sampler::BilinearClamp(), Primitives::DataType::Texture2D);
    // Made anew on every awake: a scene written afterwards must not carry them.
    material->setDoNotSave(true);
    texture->setDoNotSave(true);
    pass->setDoNotSave(true);
    // Installed last, when the pass already has its mask and its texture.
    replaceMaterialsWith(material);
}

bool DepthSetter::getGuidedFilterEnabled() const {
    // The switch lives in the provider's options and not in this component, so neither a scene
    // file nor a copy carries it.
    return depthTextureProvider && depthTextureProvider->getDepthProcessingOptions()->getGuidedFilterEnabled();
}

void DepthSetter::setGuidedFilterEnabled(bool value) {
    if (depthTextureProvider)
        depthTextureProvider->getDepthProcessingOptions()->setGuidedFilterEnabled(value);
}

void DepthSetter::bindScript(Scripting::Binder& binder) {
    using namespace Infrastructure::VisibilityLevel;
    binder.beginClass<DepthSetter, PostEffectVisual>("DepthSetter", PUBLIC);
    binder.addProperty("guidedFilterEnabled", &DepthSetter::getGuidedFilterEnabled,
                       &DepthSetter::setGuidedFilterEnabled, INTERNAL);
    binder.endClass();
}

}  // namespace BV::Diorel::Components
