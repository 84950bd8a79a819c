// Scene uniforms and texture binding of a Metal draw: material parameters,
// matrices, camera, lights, shadows, and textures with their samplers and
// companion uniforms.

#include "Src/Common/ExceptionBase.h"
#include "Src/Common/Log.h"
#include "Src/Diorel/Components/Visuals/AmbientLightState.h"
#include "Src/Diorel/Infrastructure/SharedResources.h"
#include "Src/Diorel/Primitives/Pass/Parameter.h"
#include "Src/Diorel/Primitives/Texture.h"
#include "Src/Diorel/Rendering/FlatPass.h"
#include "Src/Diorel/Rendering/FlatScene.h"
#include "Src/Diorel/Rendering/MtlRenderer/MtlRenderer.h"
#include "Src/Diorel/Rendering/MtlRenderer/MtlShaderStateItem.h"
#include "Src/Diorel/Rendering/MtlRenderer/MtlTexture.h"
#include "Src/Diorel/Primitives/TextureProvider.h"
#include "Src/Diorel/Resources/ScreenTextureProvider.h"
#include "Src/Diorel/Rendering/RenderTargetProvider.h"
#include "Src/Diorel/Rendering/Infrastructure/ForwardRendererRenderTarget.h"
#include "platform/metal/MetalDevice.h"

#include <glm/gtc/matrix_inverse.hpp>
#include <glm/gtc/matrix_transform.hpp>

namespace BV::Diorel::Rendering {

namespace {

using Primitives::DataType;
using Primitives::Parameter;

// Zero maps to zero rather than infinity, so a texture with no width, depth or array size gives
// shaders a finite value. For 256 the result is 0.00390625.
float reciprocal(float value) { return value == 0.0f ? 0.0f : 1.0f / value; }

// Writes one parameter as its kind; false when the uniform takes another kind or size.
bool writeParameter(MtlShaderStateItem& item, MtlShaderStateItem::Handle handle, const Parameter& parameter) {
    // Each case reads the value as the C++ type that matches its tag, so a new numeric kind needs
    // its own case. A kind not listed falls to the default, which writes nothing and still reports
    // success.
    switch (parameter.getType()) {
        case DataType::Bool: return item.write(handle, parameter.getValue<bool>());
        case DataType::Int32: return item.write(handle, parameter.getValue<std::int32_t>());
        case DataType::Float: return item.write(handle, parameter.getValue<float>());
        case DataType::Vec2f: return item.write(handle, parameter.getValue<glm::vec2>());
        case DataType::Vec3f: return item.write(handle, parameter.getValue<glm::vec3>());
        case DataType::Vec4f: return item.write(handle, parameter.getValue<glm::vec4>());
        case DataType::Matrix3: return item.write(handle, parameter.getValue<glm::mat3>());
        case DataType::Matrix4: return item.write(handle, parameter.getValue<glm::mat4>());
        case DataType::Matrix2: return item.write(handle, parameter.getValue<glm::mat2>());
        default: return true;  // textures go through texture blocks
    }
}

}  // namespace

// Picks the blank texture whose shape matches what the shader declares, because Metal expects the
// bound texture to have the declared type. Multisample 2D shares the plain 2D blank; a type
// without a case ends in fail.
std::shared_ptr<Graphics::INativeTexture> MtlRenderer::fallbackTexture(Mtl::TextureType type) {
    using Predefined = Infrastructure::PredefinedTexture;
    Predefined index = Predefined::Blank;
    switch (type) {
        case Mtl::TextureType::Type2D:
        case Mtl::TextureType::Type2DMultisample: index = Predefined::Blank; break;
        case Mtl::TextureType::Type2DArray: index = Predefined::Blank2DArray; break;
        case Mtl::TextureType::Type3D: index = Predefined::Blank3D; break;
        case Mtl::TextureType::TypeCube: index = Predefined::BlankCubemap; break;
        default: fail("Invalid uniform texture target");
    }
    return predefinedTexture(index);
}

// Null shared resources and a texture without a Metal side both reach the assertion, since
// dynamic_cast of a null pointer gives null as well.
std::shared_ptr<Graphics::INativeTexture> MtlRenderer::predefinedTexture(Infrastructure::PredefinedTexture index) {
    std::shared_ptr<Graphics::INativeTexture> texture =
        sharedResources ? sharedResources->getPredefinedNativeTexture(index) : nullptr;
    if (!dynamic_cast<IMtlTexture*>(texture.get()))
        mAssert(false, "");
    return texture;
}

// Parameters are matched to uniforms by name. A pass may carry more parameters than the program
// declares: names without a uniform are skipped, and so are null entries.
void MtlRenderer::updateUniforms(const FlatPass& pass, MtlShaderStateItem& item) {
    if (!pass.parameters)
        return;
    for (const auto& [name, parameter] : *pass.parameters) {
        if (!parameter)
            continue;
        // The result of writeParameter is not looked at, so a parameter whose kind does not fit
        // the uniform is not reported from here.
        if (auto handle = item.tryGetUniform(name))
            writeParameter(item, handle, *parameter);
    }
}

void MtlRenderer::updateGlobalUniforms(MtlShaderStateItem& item, const glm::mat4& model) {
    // The current camera is dereferenced without a check, so it must be set before any draw
    // reaches this method.
    const FlatCameraTmp& camera = *currentCamera;
    const Components::ViewProjection& m = camera.viewProjection;
    item.setTime(sceneTime, frameDelta);
    // Writes a matrix and its inverse independently, each only when the program has a uniform for
    // it. The inverse is computed inside its own test, so programs that do not read it skip that
    // cost.
    const auto both = [&](MtlShaderStateItem::Handle value, MtlShaderStateItem::Handle inverse, const auto& matrix) {
        if (value)
            item.write(value, matrix);
        if (inverse)
            item.write(inverse, glm::inverse(matrix));
    };
    // Each product only for programs that read it (or a matrix made from it).
    const auto reads = [](MtlShaderStateItem::Handle value, MtlShaderStateItem::Handle inverse) {
        return value != nullptr || inverse != nullptr;
    };
    // The model-view-projection product starts from the view-projection matrix, so either pair of
    // uniforms opens the block below. The product has the model matrix on the right, which applies
    // it to a column vector first.
    const bool readsModelViewProjection = reads(item.modelViewProjectionMatrix, item.modelViewProjectionMatrixInverse);
    if (readsModelViewProjection || reads(item.viewProjectionMatrix, item.viewProjectionMatrixInverse)) {
        const glm::mat4& viewProjection = m.viewProjectionMatrix;
        if (readsModelViewProjection)
            both(item.modelViewProjectionMatrix, item.modelViewProjectionMatrixInverse, viewProjection * model);
        both(item.viewProjectionMatrix, item.viewProjectionMatrixInverse, viewProjection);
    }
    both(item.viewMatrix, item.viewMatrixInverse, m.viewMatrix);
    if (reads(item.projectionMatrix, item.projectionMatrixInverse))
        both(item.projectionMatrix, item.projectionMatrixInverse, m.projectionMatrix);
    const bool readsViewNormal = reads(item.viewNormalMatrix, item.viewNormalMatrixInverse);
    // The view normal matrix is derived from the model-view product, so a program reading either
    // one needs it. When neither is read, the placeholder matrix reaches no uniform, because both
    // handles tested by the next call are null.
    const glm::mat4 modelView = readsViewNormal || reads(item.modelViewMatrix, item.modelViewMatrixInverse)
                                    ? m.viewMatrix * model
                                    : glm::mat4();
    both(item.modelViewMatrix, item.modelViewMatrixInverse, modelView);
    // The normal matrices only for programs that read them: each takes an inverse.
    if (item.normalMatrix || item.normalMatrixInverse)
        both(item.normalMatrix, item.normalMatrixInverse, glm::inverseTranspose(glm::mat3(model)));
    // The inverse transpose keeps normals perpendicular to surfaces under uneven scaling: a scale
    // of (2, 1, 1) turns into (0.5, 1, 1) for normals. Cutting the matrix down to 3x3 first drops
    // the translation, which must not affect directions.
    if (readsViewNormal)
        both(item.viewNormalMatrix, item.viewNormalMatrixInverse, glm::inverseTranspose(glm::mat3(modelView)));
    both(item.modelMatrix, item.modelMatrixInverse, model);
    item.setCamera(camera.config, camera.position());
    // The three light methods return how many lights the set holds, not how many were written, so
    // the statistics also count lights that found no slot. The ambient count is zero when the
    // program reads no ambient data.
    const std::size_t points = updatePointLightsUniforms(item);
    const std::size_t directionals = updateDirectionalLightsUniforms(item);
    const std::size_t ambients = updateAmbientLightsUniforms(item);
    getStatisticsProcessor().reportShaderLightCount({static_cast<std::uint32_t>(points),
                                                     static_cast<std::uint32_t>(directionals),
                                                     static_cast<std::uint32_t>(ambients)});
}

// The lights beyond the item's slots are not written: its table has no place for them.
std::size_t MtlRenderer::updatePointLightsUniforms(MtlShaderStateItem& item) {
    if (!lightSet)
        return 0;
    const FlatSceneSrc& src = content.getSrc();
    // Bounded by both the program's slots and the set's lights: with 4 slots and 6 lights, entries
    // 0 to 3 are written and 6 is returned.
    for (std::size_t i = 0; i < std::min(item.pointLights.size(), lightSet->pointLights.size()); ++i) {
        // The light set holds indices into the scene's light arrays, not lights, so it must belong
        // to the same scene content that is read here.
        const FlatPointLight& light = src.pointLights.at(lightSet->pointLights[i]);
        // Intensity is multiplied into the colour before upload: colour (1, 0.5, 0) at intensity 2
        // is sent as (2, 1, 0, 1).
        item.setPointLight(i, light.position, glm::vec4(light.color * light.intensity, 1.0f));
    }
    return lightSet->pointLights.size();
}

// Follows the same slot limit and return rule as the point lights, with a direction in place of a
// position.
std::size_t MtlRenderer::updateDirectionalLightsUniforms(MtlShaderStateItem& item) {
    if (!lightSet)
        return 0;
    const FlatSceneSrc& src = content.getSrc();
    for (std::size_t i = 0; i < std::min(item.directionalLights.size(), lightSet->dirLights.size()); ++i) {
        const FlatDirLight& light = src.dirLights.at(lightSet->dirLights[i]);
        item.setDirectionalLight(i, light.direction, glm::vec4(light.color * light.intensity, 1.0f));
    }
    return lightSet->dirLights.size();
}

// Ambient lights feed two kinds of uniforms: the per-light slots, and the environment maps that
// the whole program shares. The work is skipped when the program has no ambient slot, no exposure
// uniform and no first spherical harmonics uniform.
std::size_t MtlRenderer::updateAmbientLightsUniforms(MtlShaderStateItem& item) {
    if (!lightSet || lightSet->ambientLights.empty() ||
        (item.ambientLights.empty() && !item.envmapExposure && !item.sphericalHarmonics[0]))
        return 0;
    const FlatSceneSrc& src = content.getSrc();
    // These keep the providers of the last light in mode 3, so with two such lights the later one
    // supplies the shared maps. If no light has that mode they stay null, and setTextureUniform
    // binds a predefined texture instead.
    Resources::TextureProvider* diffuse = nullptr;
    Resources::TextureProvider* specular = nullptr;
    // Runs over the whole set rather than stopping at the slot count, so a light beyond the
    // per-light slots can still supply the shared environment maps.
    for (std::size_t i = 0; i < lightSet->ambientLights.size(); ++i) {
        const FlatAmbientLight& light = src.ambientLights.at(lightSet->ambientLights[i]);
        Components::AmbientLightState state;
        state.mode = static_cast<Components::AmbientLightMode>(light.ambientLightMode);
        state.estimation = light.useEstimation;
        state.color = light.color;
        state.intensity = light.intensity;
        state.envmapExposure = light.envmapExposure;
        state.envmapRotation = light.envmapRotation;
        state.sphericalHarmonics = light.sphericalHarmonics;
        if (light.ambientLightMode == 3) {
            diffuse = light.diffuseEnvProvider;
            specular = light.specularEnvProvider;
            if (i < item.ambientLights.size()) {
                if (auto* block = item.ambientLights[i].diffuseEnvMap)
                    setTextureUniform(item, *block, diffuse, defaultSampler);
                if (auto* block = item.ambientLights[i].specularEnvMap)
                    setTextureUniform(item, *block, specular, defaultSampler);
            }
        }
        // Only lights of type 4 are scaled by the set's uniform ambient weight; the others pass a
        // neutral 1.0.
        item.setAmbientLight(i, state, light.lightType == 4 ? lightSet->uniformAmbientWeight : 1.0f);
    }
    if (item.envmapDiffuse)
        setTextureUniform(item, *item.envmapDiffuse, diffuse, defaultSampler);
    if (item.envmapSpecular)
        setTextureUniform(item, *item.envmapSpecular, specular, defaultSampler);
    return lightSet->ambientLights.size();
}

// A caster takes its colour and density from the arguments. A receiver ignores them and looks the
// values up in the scene, and any other mode writes nothing.
void MtlRenderer::updateShadowsUniforms(MtlShaderStateItem& item, ShadowMode mode, const glm::vec4& shadowColor,
                                        float shadowDensity) {
    const auto colorHandle = item.shadowColor;
    const auto densityHandle = item.shadowDensity;
    if (mode == ShadowMode::Caster) {
        item.write(colorHandle, shadowColor);
        item.write(densityHandle, shadowDensity);
    } else if (mode == ShadowMode::Receiver) {
        const FlatSceneTmp& tmp = content.getTmp();
        // The id is tested for validity before its index is compared with the camera count.
        // Receivers use the shadow camera's view-projection matrix to find their place in the
        // shadow map.
        if (shadowCameraId.valid() && shadowCameraId.index() < tmp.cameras.size())
            item.write(item.projectorMatrix, tmp.cameras[shadowCameraId.index()].viewProjection.viewProjectionMatrix);
        // These values are written when no directional light casts shadows, so a receiver does not
        // keep the colour of an earlier draw.
        glm::vec4 color(0.0f);
        float density = 1.0f;
        if (lightSet)
            for (std::uint8_t index : lightSet->dirLights) {
                const FlatDirLight& light = content.getSrc().dirLights.at(index);
                // The first caster in the set's order wins: with indices {2, 0} and both lights
                // casting, light 2 gives the colour and density.
                if (light.flags & FlatDirLight::CastsShadows) {
                    color = light.shadowColor;
                    density = light.shadowDensity;
                    break;
                }
            }
        item.write(colorHandle, color);
        item.write(densityHandle, density);
    }
}

// Resolves what the pass is about to sample, so it belongs before updateTextures for the same
// pass. The flag keeps the first colour attachment from being resolved more than once per call,
// even if it is read both as the screen texture and as a named texture.
void MtlRenderer::prepareScreenTexture(const FlatPass& pass, MtlShaderStateItem& item) {
    bool resolved = false;
    if (item.screenTexture && chainState.attachments.colorCount > 0 && !canUseInputAsScreenTexture(pass)) {
        resolve(chainState.attachments.colors[0].target, false);
        resolved = true;
    }
    const auto& attachments = chainState.attachments;
    for (const FlatTexParam& texture : pass.textures) {
        // Textures the program does not declare are skipped, which avoids a resolve that no shader
        // would read.
        if (!texture.provider || !item.tryGetTextureBlock(texture.name))
            continue;
        // With no colour attachment every provider takes this branch, so the next one can read
        // entry 0 of the attachments without a test of its own.
        if (dynamic_cast<Resources::ScreenTextureProvider*>(texture.provider) || attachments.colorCount == 0) {
            resolveScreenTexture(texture.provider);
        } else if (!resolved &&
                   texture.provider == static_cast<Resources::TextureProvider*>(attachments.colors[0].provider) &&
                   !canUseInputAsScreenTexture(pass)) {
            resolve(attachments.colors[0].target, false);
            resolved = true;
        }
    }
}

// Binds the pass's own textures, then the screen texture, then the shadow map. A declared texture
// whose provider is null is still passed on, so its slot gets a predefined texture instead of
// staying unbound.
void MtlRenderer::updateTextures(const FlatPass& pass, MtlShaderStateItem& item) {
    for (const FlatTexParam& texture : pass.textures)
        if (auto* block = item.tryGetTextureBlock(texture.name))
            setTextureUniform(item, *block, texture.provider, texture.sampler);
    if (item.screenTexture)
        setTextureUniform(item, *item.screenTexture,
                          chainState.attachments.colorCount > 0 ? getProviderOfScreenTexture(pass) : nullptr,
                          Primitives::Sampler::Screen());
    const FlatSceneSrc& src = content.getSrc();
    // Without a valid shadow camera the shadow slot is not touched here, not even with a
    // predefined texture.
    if (item.shadowTexture && shadowCameraId.valid() && shadowCameraId.index() < src.cameras.size())
        setTextureUniform(item, *item.shadowTexture, src.cameras[shadowCameraId.index()].shadowTextureProvider,
                          Primitives::Sampler::BilinearClamp());
}

// Finds a usable Metal texture or a substitute, queues its upload and mipmap work, binds it with a
// sampler, and then writes the companion uniforms. The sampler is a local copy because the steps
// below adjust it to what the texture can offer.
void MtlRenderer::setTextureUniform(MtlShaderStateItem& item, MtlShaderStateItem::TextureBlock& block,
                                    Resources::TextureProvider* provider, const Primitives::Sampler& requested) {
    Primitives::Sampler sampler = requested;
    std::shared_ptr<Graphics::INativeTexture> texture;
    if (provider) {
        auto acquired = provider->acquire(Resources::NoArgs(), true);
        // Building the pointer over an empty shared_ptr gives one without a reference count, so
        // dropping it never deletes the resource.
        if (acquired.status == Resources::LoadStatus::Loaded && acquired.resource)
            // The provider keeps the texture for the frame; the binding only borrows it.
            texture = std::shared_ptr<Graphics::INativeTexture>(std::shared_ptr<Graphics::INativeTexture>(),
                                                                acquired.resource);
    }
    // The declared type decides which substitute is used; a block without a texture argument is
    // treated as 2D.
    const Mtl::TextureType type = block.texture ? block.texture->textureType : Mtl::TextureType::Type2D;
    texture = metalSideOf(texture);
    auto* mtl = dynamic_cast<IMtlTexture*>(texture.get());
    if (!mtl) {
        // Missing, loading, or without a Metal side: the predefined texture of the type.
        texture = fallbackTexture(type);
        mtl = dynamic_cast<IMtlTexture*>(texture.get());
        // The requested sampler is dropped along with the missing texture, so the border colour
        // written below comes from this one too.
        sampler = Primitives::Sampler::NearestRepeat();
    }
    if (block.texture && mtl) {
        if (!mtl->isUploadedToGPU())
            addUploadJob(texture);
        // Mipmapped sampling is kept only when the texture has levels to sample. A renderer
        // texture in mode None or Mipmapped with more than one level gets a mipmap job, one with
        // generated mipmaps is used as it is, and any other case turns the flag off. A texture
        // with a single level is thus sampled without mipmaps even if they were requested.
        bool mipmapped = false;
        if (sampler.mipmaps) {
            auto* own = dynamic_cast<MtlTexture*>(texture.get());
            const auto mode = texture->getMipmapMode();
            if (own && (mode == Graphics::INativeTexture::MipmapMode::None ||
                        mode == Graphics::INativeTexture::MipmapMode::Mipmapped)) {
                if (own->getTexture() && own->getTexture()->mipmapLevelCount() > 1) {
                    own->setMipmapMode(Graphics::INativeTexture::MipmapMode::Mipmapped);
                    addMipmapJob(texture);
                    mipmapped = true;
                }
            } else if (mode == Graphics::INativeTexture::MipmapMode::MipmappedGenerated) {
                mipmapped = texture->getMipmapCount() > 1;
            }
        }
        sampler.mipmaps = mipmapped;
        item.setTexture(*renderEncoder, block.texture, *mtl);
    }
    if (block.sampler)
        item.setSampler(*renderEncoder, block.sampler, sampler);
    // The transform and clipping come from the provider even while its texture is still loading
    // and a substitute is bound. Without a provider neither uniform is written here.
    if (provider) {
        item.write(block.transform, provider->getTransform());
        item.write(block.uvMinMax, provider->getUvClippingMinMax());
    }
    item.write(block.borderColor, sampler.borderColor);
    // The sizes describe the texture that was bound, substitute included. A 512 by 256 texture is
    // sent as (512, 256, 0.001953125, 0.00390625), which lets a shader step by one texel without
    // dividing.
    const auto w = texture ? static_cast<float>(texture->getWidth()) : 0.0f;
    const auto h = texture ? static_cast<float>(texture->getHeight()) : 0.0f;
    item.write(block.size, glm::vec4(w, h, reciprocal(w), reciprocal(h)));
    const auto d = texture ? static_cast<float>(texture->getDepth()) : 0.0f;
    item.write(block.depth, glm::vec2(d, reciprocal(d)));
    const auto n = texture ? static_cast<float>(texture->getArraySize()) : 0.0f;
    // An array of 4 layers is sent as (4, 0.25).
    item.write(block.arrayCount, glm::vec2(n, reciprocal(n)));
}

}  // namespace BV::Diorel::Rendering
