/*
 * Flattens a material pass into plain fields for drawing and lets callers change its textures and
 * parameters afterwards. Render state and texture slots are copied, while name, parameters,
 * defines and shader provider remain plain pointers to what the source pass holds or refers to.
 * The flat pass owns none of these, so they must outlive its use.
 */
#include "Src/Diorel/Rendering/FlatPass.h"

#include "Src/Common/NumberText.h"
#include "Src/Diorel/Primitives/Pass/Pass.h"
#include "Src/Diorel/Primitives/Texture.h"
#include "Src/Diorel/Rendering/ShaderProvider.h"
#include "Src/Diorel/Primitives/TextureProvider.h"

namespace BV::Diorel::Rendering {

namespace {
// Null both for an empty texture reference and for a provider of another type, so a slot can lack
// a provider although its parameter has a texture.
Resources::TextureProvider* providerOf(const Primitives::TextureRef& texture) {
    return texture ? dynamic_cast<Resources::TextureProvider*>(texture->getProvider().get()) : nullptr;
}

std::string floatText(float value) { return NumberText::fixed(value); }
}  // namespace

void FlatTexParam::assign(const PooledString& parameterName, const Primitives::TextureParameter& parameter) {
    name = parameterName;
    provider = providerOf(parameter.texture);
    valueKind = static_cast<std::uint16_t>(parameter.textureType);
    sampler = parameter.sampler;
}

void FlatPass::assign(Primitives::Pass& source) {
    auto* file = dynamic_cast<Resources::FileShaderProvider*>(source.getRefProvider().get());
    // A pass whose shader comes from a file goes by the file's name, otherwise by its own.
    name = file ? &file->getFileInfo().name : &source.getName();
    pass = &source;
    // The low four bits are rebuilt and the high four kept: flags 0x35 on a source with only depth
    // test and two-sided set become 0x30 | 4 | 8 = 0x3C.
    flags = static_cast<std::uint8_t>((flags & 0xF0) | (source.isShaderFailed() ? Broken : 0) |
                                      (source.usesDepthWrite() ? DepthWrite : 0) |
                                      (source.usesDepthTest() ? DepthTest : 0) | (source.isTwosided() ? TwoSided : 0));
    const glm::bvec4& mask = source.getColorMask();
    // A mask with only red and alpha enabled gives 1 | 8 = 9.
    colorMask = static_cast<std::uint8_t>((mask.r ? 1 : 0) | (mask.g ? 2 : 0) | (mask.b ? 4 : 0) | (mask.a ? 8 : 0));
    cullMode = static_cast<std::uint8_t>(source.getCull());
    blendState = source.getBlendStateForScript()
                     ? source.getBlendStateForScript()->getBlendState()
                     : Primitives::BlendState::getPredefinedBlendState(Primitives::BlendMode::Disabled);
    fillMode = source.getPolygonMode();
    depthFunction = static_cast<std::uint8_t>(source.getDepthFunction());
    instanceCount = source.getInstanceCount();
    polygonOffset = source.getPolygonOffset();
    lineWidth = source.getLineWidth();
    parameters = const_cast<Primitives::Pass::ParameterMap*>(&source.getParameters());
    const auto& sourceTextures = source.getTextures();
    // The slot count follows the source again, so extra slots that setTexture appended before are
    // dropped or overwritten.
    textures.resize(sourceTextures.size());
    std::size_t i = 0;
    for (const auto& [textureName, parameter] : sourceTextures) {
        if (parameter)
            textures[i].assign(textureName, *parameter);
        else
            textures[i] = FlatTexParam{textureName};
        ++i;
    }
    defines = &source.getMutableDefines();
    shaderProvider = source.getRefProvider().get();
}

// The fallback names apply only when no name pointer is set; an empty name is returned as it is.
std::string_view FlatPass::getLogName() const {
    if (name)
        return *name;
    return isBroken() ? "BrokenUnnamedPass" : "UnnamedPass";
}

std::string FlatPass::toString() const {
    static constexpr const char* CULL_NAMES[] = {"Front", "Back", "FrontAndBack"};
    std::string text = "Pass '" + (name ? *name : std::string()) + "':";
    // Flags of 12 print isTwoSided=1, usesDepth=1 and usesDepthWrite=0.
    text += " isTwoSided=" + std::to_string((flags >> 3) & 1);
    text += " usesDepth=" + std::to_string((flags >> 2) & 1);
    text += " usesDepthWrite=" + std::to_string((flags >> 1) & 1);
    text += " lineWidth=" + floatText(lineWidth);
    text += " polygonOffset=<" + floatText(polygonOffset.x) + "," + floatText(polygonOffset.y) + ">";
    text += " cullMode=";
    // The bound keeps an unknown cull mode from reading past the names; it prints as nothing.
    text += cullMode < 3 ? CULL_NAMES[cullMode] : "";
    return text;
}

void FlatPass::setTexture(const PooledString& slotName, Resources::TextureProvider* provider,
                          const Primitives::Sampler& sampler) {
    FlatTexParam* slot = nullptr;
    for (auto& texture : textures)
        if (texture.name == slotName) {
            slot = &texture;
            break;
        }
    if (!slot) {
        textures.emplace_back();
        // Taken after the append, which may move the slots to new storage.
        slot = &textures.back();
        slot->name = slotName;
    }
    slot->provider = provider;
    // The kind a new slot starts with; a reused slot of another kind is set back to it.
    slot->valueKind = 13;
    slot->sampler = sampler;
}

// The four setters fix the type that setParameter compares with the stored one, so a scalar
// written to an existing vec2 parameter changes nothing. Writes go to the map the pass points at,
// which after assign is the source pass's own. Without a map they do nothing.
void FlatPass::setScalarParameter(const PooledString& parameterName, float value) {
    setParameter(parameterName, value);
}
void FlatPass::setVec2Parameter(const PooledString& parameterName, const glm::vec2& value) {
    setParameter(parameterName, value);
}
void FlatPass::setVec4Parameter(const PooledString& parameterName, const glm::vec4& value) {
    setParameter(parameterName, value);
}
void FlatPass::setMat3Parameter(const PooledString& parameterName, const glm::mat3& value) {
    setParameter(parameterName, value);
}

}  // namespace BV::Diorel::Rendering
