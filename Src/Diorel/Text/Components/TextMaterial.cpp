// The text's generated material and its pass state: fills and effects become defines and
// parameters, on the component's own pass (what scripts see) and on the frame's copy of
// it (what is drawn).

#include <array>
#include <optional>

#include "Src/Common/ExceptionBase.h"
#include "Src/Common/Log.h"
#include "Src/Diorel/Text/Components/TextFrame.h"
#include "Src/Diorel/Primitives/Material.h"
#include "Src/Diorel/Primitives/Texture.h"
#include "Src/Diorel/Graphics/IRenderer.h"
#include "Src/Diorel/Rendering/FlatContent.h"

namespace BV::Diorel::Components {

namespace {

// Each fill has one define and one parameter per mode, and the two are used as a pair: a solid
// fill takes the colour pair, a textured fill the texture pair.
struct FillNames {
    PooledString colorDefine, textureDefine, colorParameter, textureParameter;
};

// The values index ShaderNames::fills, so enumerators and table rows must keep the same order;
// SHADOW = 1 picks the row with SHADOW_FILL_COLOR. A new slot needs a row at the same position and
// a larger array.
enum FillSlot { MAIN = 0, SHADOW = 1, OUTLINE = 2, BACKGROUND = 3 };

struct ShaderNames {
    std::array<FillNames, 4> fills{{
        {PooledString("MAIN_FILL_COLOR"), PooledString("MAIN_FILL_TEXTURE"), PooledString("mainColor"),
         PooledString("mainFillTexture")},
        {PooledString("SHADOW_FILL_COLOR"), PooledString("SHADOW_FILL_TEXTURE"), PooledString("shadowColor"),
         PooledString("shadowFillTexture")},
        {PooledString("OUTLINE_FILL_COLOR"), PooledString("OUTLINE_FILL_TEXTURE"), PooledString("outlineColor"),
         PooledString("outlineFillTexture")},
        {PooledString("BACKGROUND_FILL_COLOR"), PooledString("BACKGROUND_FILL_TEXTURE"),
         PooledString("backgroundColor"), PooledString("backgroundFillTexture")},
    }};
    PooledString enableShadow{"ENABLE_SHADOW"};
    PooledString enableOutline{"ENABLE_OUTLINE"};
    PooledString enableBackground{"ENABLE_BACKGROUND"};
    PooledString enableSdf{"ENABLE_SDF"};
    PooledString mainTexture{"mainTexture"};
    PooledString colorTexture{"colorTexture"};
    PooledString multisampleBlend{"multisampleBlend"};
};

// Empty until buildShaderNames runs, so no pooled string is made during static initialisation. The
// accessors below hand out references into this object, and reading one earlier ends in
// builtAtStartUp's failure.
std::optional<ShaderNames> SHADER_NAMES;

const ShaderNames& shaderNames() { return builtAtStartUp(SHADER_NAMES, "the text's shader names"); }
const std::array<FillNames, 4>& fillNames() { return shaderNames().fills; }
const PooledString& enableShadow() { return shaderNames().enableShadow; }
const PooledString& enableOutline() { return shaderNames().enableOutline; }
const PooledString& enableBackground() { return shaderNames().enableBackground; }
const PooledString& enableSdf() { return shaderNames().enableSdf; }

// Bilinear filtering, repeat on all three axes.
const Primitives::Sampler& fillSampler() {
    static const Primitives::Sampler SAMPLER =
        Primitives::makeSampler(Primitives::FilteringMode::Bilinear, Primitives::WrapMode::Repeat,
                                Primitives::WrapMode::Repeat, Primitives::WrapMode::Repeat);
    return SAMPLER;
}

// Writes the fill's value straight into the pass but only adds its define to the caller's set,
// which the caller installs once all fills are done. One define per slot goes in. A value the
// other mode set earlier is not removed here, so the define is what tells the modes apart.
void fillToPass(Primitives::Pass& pass, Primitives::Pass::DefineSet& defines, const Text::TextFill& fill,
                FillSlot slot) {
    const FillNames& names = fillNames()[slot];
    if (fill.getMode() == Text::FillMode::Texture) {
        pass.setTexture(names.textureParameter, fill.getTexture(), fillSampler(), Primitives::DataType::Texture2D);
        defines.insert(names.textureDefine);
    } else if (fill.getMode() == Text::FillMode::Solid) {
        pass.setVec4Parameter(names.colorParameter, fill.getColor());
        defines.insert(names.colorDefine);
    } else {
        mAssert(false, "");
    }
}

// The counterpart of fillToPass for captured fills, where the mode is a plain number: 0 is solid
// and 1 is textured. The texture arrives as a raw provider pointer, so whoever captured the fill
// must keep the provider alive while the pass uses it.
void fillToFlatPass(Rendering::FlatPass& pass, Primitives::Pass::DefineSet& defines, const Text::FlatTextFill& fill,
                    FillSlot slot) {
    const FillNames& names = fillNames()[slot];
    if (fill.mode == 1) {
        pass.setTexture(names.textureParameter, fill.provider, fillSampler());
        defines.insert(names.textureDefine);
    } else if (fill.mode == 0) {
        pass.setVec4Parameter(names.colorParameter, fill.color);
        defines.insert(names.colorDefine);
    } else {
        mAssert(false, "");
    }
}

}  // namespace

void buildShaderNames() { SHADER_NAMES.emplace(); }

namespace TextShaderNames {
const PooledString& mainTexture() { return shaderNames().mainTexture; }
const PooledString& colorTexture() { return shaderNames().colorTexture; }
const PooledString& multisampleBlend() { return shaderNames().multisampleBlend; }
}  // namespace TextShaderNames

Rendering::FlatPass* frameCopyOf(Rendering::IRenderer* renderer, Text::RuntimeState& runtime) {
    if (!renderer)
        return nullptr;
    Rendering::FlatContent& content = renderer->getFlatContent();
    // A local copy: an id found by the lookup below is not stored back, so a visual without a
    // flatPassIndex goes through the material on each call.
    Rendering::FlatPassId id = runtime.flatPassIndex;
    if (id.isNone() && runtime.material)
        id = content.findOrAddMaterialPasses(*runtime.material);
    if (id.isNone())
        return nullptr;
    Rendering::FlatPass& pass = content.getWritablePass(id);
    // A new frame's copy still points into the material's pass: give it its own sets.
    if (pass.parameters != &runtime.frameParameters) {
        // The check above compares addresses, so a second call on the same copy skips this block
        // and keeps what was already written. On a fresh copy the previous frame's entries go
        // first, because emplace does not overwrite a name that is already present.
        runtime.frameParameters.clear();
        // Each parameter is cloned, not just its pointer; sharing the objects would let a write to
        // the frame's copy change the material's own values. Null entries stay null.
        if (pass.parameters)
            for (const auto& [name, parameter] : *pass.parameters)
                runtime.frameParameters.emplace(
                    name, parameter ? std::make_shared<Primitives::Parameter>(*parameter) : parameter);
        // The pass now points into runtime, which must therefore neither move nor be destroyed
        // while this frame's pass is in use.
        pass.parameters = &runtime.frameParameters;
        runtime.frameDefines = pass.defines ? *pass.defines : Primitives::Pass::DefineSet();
        pass.defines = &runtime.frameDefines;
    }
    return &pass;
}

std::shared_ptr<Primitives::Pass> Text::createPass(bool depthTest, const glm::bvec4& colorMask) {
    auto pass = std::make_shared<Primitives::Pass>(nullptr, "text2.glsl", true);
    pass->setName("GeneratedTextPass");
    pass->setBlendMode(Primitives::BlendMode::PremultipliedAlpha);
    pass->setDepthTest(depthTest);
    // The mesh's quads all lie at z 0 and blend over one another, so none of them may leave a
    // depth value that would hide what is drawn after it.
    pass->setDepthWrite(false);
    pass->setColorMask(colorMask);
    return pass;
}

std::shared_ptr<Primitives::Material> Text::createMaterial(bool depthTest, const glm::bvec4& colorMask) {
    auto material = std::make_shared<Primitives::Material>(nullptr);
    material->setName("GeneratedTextMaterial");
    material->setMainPass(createPass(depthTest, colorMask));
    return material;
}

// Brings the component's own pass in line with its live settings. The define set starts empty each
// time, so an effect that was switched off loses its defines without being removed by name.
// Without a material there is nothing to do, but a material without a first pass is an error.
void Text::updateMaterialState(RuntimeState& runtime, bool sdf) const {
    if (!runtime.material)
        return;
    const auto& passes = runtime.material->getPasses();
    if (passes.empty() || !passes.front())
        throw Exception("N\\A");
    Primitives::Pass& pass = *passes.front();
    Primitives::Pass::DefineSet defines;
    fillToPass(pass, defines, *textFill_, MAIN);
    if (dropshadow_->isEnabled()) {
        defines.insert(enableShadow());
        fillToPass(pass, defines, *dropshadow_->getFill(), SHADOW);
    }
    if (outline_->isEnabled()) {
        defines.insert(enableOutline());
        fillToPass(pass, defines, *outline_->getFill(), OUTLINE);
    }
    if (background_->isEnabled()) {
        defines.insert(enableBackground());
        fillToPass(pass, defines, *background_->getFill(), BACKGROUND);
    }
    if (sdf)
        defines.insert(enableSdf());
    pass.setDefines(defines);
    pass.setDepthTest(depthTest_);
    pass.setColorMask(colorMask_);
}

// Does the same as updateMaterialState for the drawn copy, reading only the captured frame and not
// the live component, which may have changed since the capture.
void Text::updateMaterialForRender(RuntimeState& runtime, const FrameState& frame, Rendering::IRenderer* renderer,
                                   bool sdf) {
    Rendering::FlatPass* pass = frameCopyOf(renderer, runtime);
    if (!pass)
        return;
    Primitives::Pass::DefineSet defines;
    fillToFlatPass(*pass, defines, frame.mainFill, MAIN);
    if (frame.has(FrameState::Dropshadow)) {
        defines.insert(enableShadow());
        fillToFlatPass(*pass, defines, frame.dropshadowFill, SHADOW);
    }
    // There is no outline flag in the frame; a size above zero stands for it. quadCount and
    // updateMesh use the same test, so the define and the outline quads appear together.
    if (frame.outlineSize > 0.0f) {
        defines.insert(enableOutline());
        fillToFlatPass(*pass, defines, frame.outlineFill, OUTLINE);
    }
    if (frame.has(FrameState::Background)) {
        defines.insert(enableBackground());
        fillToFlatPass(*pass, defines, frame.backgroundFill, BACKGROUND);
    }
    if (sdf)
        defines.insert(enableSdf());
    // Replaces the set frameCopyOf took from the material's pass, so a define that is not inserted
    // above does not reach the drawn pass.
    runtime.frameDefines = std::move(defines);
    pass->defines = &runtime.frameDefines;
    // Only the depth-test bit changes; the other flags keep the values they had in the copy.
    if (frame.has(FrameState::DepthTest))
        pass->flags |= Rendering::FlatPass::DepthTest;
    else
        pass->flags &= static_cast<uint8_t>(~Rendering::FlatPass::DepthTest);
    pass->colorMask = frame.colorMask;
    // Pixel-exact text, marked by a non-zero pixelSize, samples the nearest texel so that its
    // glyphs stay sharp, while other text is filtered. The colour atlas below is filtered in both
    // cases. A missing atlas leaves its parameter as it was copied.
    if (runtime.mainAtlas)
        pass->setTexture(
            TextShaderNames::mainTexture(), runtime.mainAtlas->getProvider().get(),
            frame.pixelSize != 0 ? Primitives::Sampler::NearestClamp() : Primitives::Sampler::BilinearClamp());
    if (runtime.colorAtlas)
        pass->setTexture(TextShaderNames::colorTexture(), runtime.colorAtlas->getProvider().get(),
                         Primitives::Sampler::BilinearClamp());
}

}  // namespace BV::Diorel::Components
