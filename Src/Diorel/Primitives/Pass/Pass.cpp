/*
 * Builds and copies draw passes, finds their main texture and checks changes to their state. Each
 * constructor ends in init, which guarantees a mainColor uniform; copying runs the provider
 * constructor first and then lays the source's state over the fresh pass. Parameters, texture
 * inputs and the blend state sit behind shared pointers, so a copy gets new objects for them,
 * while the shader provider, and in a shallow copy the textures, stay shared.
 */
#include "Src/Diorel/Primitives/Pass/Pass.h"

#include <algorithm>

#include "Src/Common/ExceptionBase.h"
#include "Src/Common/Log.h"
#include "Src/Diorel/Primitives/Texture.h"
#include "Src/Diorel/Primitives/AssetProviderMakers.h"
#include "Src/Diorel/Core/ISceneServices.h"
#include "Src/Diorel/Core/Serialization/IDeserializationContext.h"

namespace BV::Diorel::Primitives {

namespace {
// A function-local static is built on first use, so the name does not depend on the order in which
// other files' statics are initialised.
const PooledString& mainColorName() {
    static const PooledString NAME("mainColor");
    return NAME;
}
const PooledString& mainTextureName() {
    static const PooledString NAME("mainTexture");
    return NAME;
}
const PooledString& baseTexName() {
    static const PooledString NAME("baseTex");
    return NAME;
}
// Lenses exported up to this core version fall back to the first texture by name.
constexpr int32_t LAST_CORE_VERSION_WITH_MAIN_TEXTURE_FALLBACK = 113;
}  // namespace

Resources::IResourceProvider& Pass::asProvider(Resources::ShaderProvider& provider) {
    return requireProviderMaker(assetProviderMakers().shaderAsProvider, "shader")(provider);
}

Pass::Pass(Scene* scene, const std::string& shaderPath, bool engineResource)
    : shaderProvider_(
          requireProviderMaker(assetProviderMakers().fileShader, "shader")(scene, shaderPath, engineResource)),
      scene_(scene),
      blendState_(std::make_shared<BlendStateWrapper>()) {
    init();
}

Pass::Pass(std::shared_ptr<Resources::ShaderProvider> provider)
    : shaderProvider_(std::move(provider)), blendState_(std::make_shared<BlendStateWrapper>()) {
    if (!shaderProvider_)
        throw Exception("Pass needs a shader provider");
    // Dereferences the provider, so it has to follow the null check above.
    scene_ = asProvider(*shaderProvider_).getScene();
    init();
}

Pass::Pass(Serialization::IDeserializationContext* context)
    : scene_(context->getScene()), blendState_(std::make_shared<BlendStateWrapper>()) {
    // Reading comes before init, so the default mainColor is added only if the scene file supplied
    // none.
    read(context);
    init();
}

Pass::~Pass() {
    if (shaderProvider_)
        asProvider(*shaderProvider_).clear();
}

void Pass::init() {
    // An existing mainColor keeps its value, which lets setRefProvider call this again without
    // resetting the colour; a missing one starts as opaque white.
    if (!parameters_.count(mainColorName()))
        parameters_[mainColorName()] = std::make_shared<Parameter>(mainColorName(), glm::vec4(1.0f));
}

void Pass::setRefProvider(std::shared_ptr<Resources::ShaderProvider> provider) {
    shaderProvider_ = std::move(provider);
    init();
}

std::shared_ptr<Pass> Pass::clone() const { return cloneWithProvider(shaderProvider_, false); }
std::shared_ptr<Pass> Pass::deepClone() const { return cloneWithProvider(shaderProvider_, true); }

std::shared_ptr<Pass> Pass::cloneWithProvider(std::shared_ptr<Resources::ShaderProvider> provider, bool deep) const {
    // A pass read without a usable provider has nothing to take a scene from.
    if (!provider)
        throw Exception("Cannot copy a pass without a shader provider");
    // The new pass takes its scene from the given provider, not from this pass, and starts with
    // shaderFailed_ false because that flag is not among the fields copied below.
    auto copy = std::make_shared<Pass>(std::move(provider));
    copy->name_ = name_;
    copy->defines_ = defines_;
    copy->twoSided_ = twoSided_;
    copy->depthWrite_ = depthWrite_;
    copy->depthTest_ = depthTest_;
    copy->colorMask_ = colorMask_;
    copy->polygonOffset_ = polygonOffset_;
    copy->cullMode_ = cullMode_;
    // setBlendMode changes the wrapper in place, so a shared one would carry a change from the
    // copy back to the source.
    copy->blendState_ = blendState_->clone();
    copy->polygonMode_ = polygonMode_;
    copy->lineWidth_ = lineWidth_;
    copy->depthFunction_ = depthFunction_;
    copy->frustumCull_ = frustumCull_;
    copy->frustumCullMode_ = frustumCullMode_;
    copy->frustumCullPad_ = frustumCullPad_;
    copy->positionModified_ = positionModified_;
    copy->instanceCount_ = instanceCount_;
    // setParameter may write into the existing object, hence a new Parameter per entry. The copy's
    // default mainColor from init is replaced here by the source's.
    for (const auto& [name, parameter] : parameters_)
        copy->parameters_[name] = std::make_shared<Parameter>(*parameter);
    for (const auto& [name, input] : textures_) {
        TextureRef texture = input->texture;
        // reset drops only the local reference; the source's input still holds its own texture.
        if (deep && texture)
            texture.reset(dynamic_cast<Texture*>(texture->copy(nullptr, nullptr)));
        copy->textures_[name] =
            std::make_shared<TextureParameter>(input->name, texture, input->sampler, input->textureType);
    }
    return copy;
}

void Pass::setDefines(const DefineSet& defines) {
    // getDefines returns a reference to this very set, so handing it back is a no-op.
    if (&defines != &defines_)
        defines_ = defines;
}

void Pass::setTexture(const PooledString& name, TextureRef texture, DataType textureType) {
    setTexture(name, std::move(texture), Sampler::BilinearClamp(), textureType);
}

void Pass::setTexture(const PooledString& name, TextureRef texture, const Sampler& sampler, DataType textureType) {
    auto found = textures_.find(name);
    // The kind is compared even when the stored texture is null: an input of kind 13 refuses kind
    // 25 whether or not it has a texture. A name not yet present accepts the kind it is given.
    if (found != textures_.end() && found->second && found->second->textureType != textureType)
        throw Exception("[Core, Diorel] texture has different texture type with uniform.");
    // A new object takes the entry, so whoever holds the old input keeps its texture and sampler
    // unchanged.
    textures_[name] = std::make_shared<TextureParameter>(name, std::move(texture), sampler, textureType);
}

Pass::TextureParameterMap::const_iterator Pass::findMainTextureParameter(const TextureParameterMap& textures,
                                                                         bool warn) {
    if (textures.empty())
        return textures.end();
    if (auto found = textures.find(mainTextureName()); found != textures.end())
        return found;
    if (auto found = textures.find(baseTexName()); found != textures.end())
        return found;
    if (warn) {
        BV_LOG_DEBUG(
            "No baseTex uniform found! Certain components, like Image component, need to know which texture is the "
            "main texture. Please rename the main texture parameter of your material to 'baseTex'!\n");
        return textures.end();
    }
    // Compares the names' text, so the result does not depend on the map's comparator: with
    // "normal" and "albedo" it is "albedo".
    return std::min_element(textures.begin(), textures.end(),
                            [](const auto& a, const auto& b) { return a.first.view() < b.first.view(); });
}

const TextureParameterRef& Pass::getRefMainTextureParameter() const {
    // Core version 113 still falls back to the first name, 114 logs the hint and gets none. A
    // missing scene counts as new, and testing it first keeps servicesOf from receiving null.
    const bool warn =
        !scene_ || servicesOf(scene_)->getExporterCoreVersion() > LAST_CORE_VERSION_WITH_MAIN_TEXTURE_FALLBACK;
    auto found = findMainTextureParameter(textures_, warn);
    // The reference points into textures_, so a later setTexture on that name changes what it
    // refers to; copy the pointer to keep the input.
    return found == textures_.end() ? kNullTextureParameterRef : found->second;
}

void Pass::setCullMode(CullMode mode) {
    if (static_cast<uint8_t>(mode) >= 3)
        throw Exception("Invalid cull mode");
    cullMode_ = mode;
}

void Pass::setFrustumCullMode(FrustumCullMode mode) {
    frustumCullMode_ = mode;
    switch (mode) {
        case FrustumCullMode::Extend: frustumCull_ = true; return;
        // Worked out once, at this call: with positionModified_ false culling goes on, with true
        // it goes off. A later setFrustumCull can override it without changing the stored mode.
        case FrustumCullMode::Auto: frustumCull_ = !positionModified_; return;
    }
    fail("Shouldn't arrive here.");
}

void Pass::setBlendStateForScript(const std::shared_ptr<BlendStateWrapper>& state) {
    if (!state)
        fail("Pass blend state should not be null");
    // Storing a clone keeps the caller's later changes to its own wrapper out of this pass.
    blendState_ = state->clone();
}

void Pass::setInstanceCount(uint32_t count) {
    if (count == 0)
        throw Exception("Invalid instance count");
    instanceCount_ = count;
}

}  // namespace BV::Diorel::Primitives
