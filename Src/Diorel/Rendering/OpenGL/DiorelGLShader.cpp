/*
 * Resolves the uniforms of a linked program into cached pointers, then writes light, camera, time
 * and bone values through them. The constructor runs the whole name lookup once, so later setters
 * only test a pointer for null and skip what the program lacks. Sampler uniforms go through a
 * per-name cache that also gathers their companion uniforms and remembers names that were not
 * found. The light setters depend on the slot vectors filled during that first lookup, whose
 * lengths are the light counts the program accepts.
 */
#include "Src/Diorel/Rendering/OpenGL/DiorelGLShader.h"

#include "Src/Diorel/Rendering/Infrastructure/ForwardRenderer.h"

#include "Src/Common/ExceptionBase.h"
#include "Src/Common/Log.h"
#include "Src/Diorel/Components/Visuals/AmbientLightState.h"
#include "Src/Diorel/Rendering/CameraConfig.h"
#include "Src/Diorel/Rendering/ShaderConsts.h"
#include "Src/Diorel/Rendering/OpenGL/GLShader.h"

#include <epoxy/gl.h>

#include <cmath>

namespace BV::Diorel::Rendering {

namespace {

using Name = ShaderConsts::Name;

const PooledString& constant(Name name) { return ShaderConsts::getName(name); }

// Builds the name under which GL reports one field of a struct array element: array "lights",
// index 2 and member "color" give "lights[2].color".
PooledString member(const PooledString& array, std::size_t index, const char* memberName) {
    return PooledString(array.str() + "[" + std::to_string(index) + "]." + memberName);
}

// Uniform names used here that do not come from the ShaderConsts table.
struct FixedNames {
    PooledString cameraPosition{"vl_Camera.position"};
    PooledString cameraAspect{"vl_Camera.aspect"};
    PooledString cameraClipPlanes{"vl_Camera.clipPlanes"};
    PooledString framebufferFetchMarker{"_vl_framebufferFetchMarker"};
    PooledString boneMatrices{"vl_BoneMatrices"};
    PooledString boneNormalMatrices{"vl_SkinBonesNormalMatrices"};
    PooledString legacyBoneMatrices{"vl_SkinBonesModelMatrices"};
};

// The static local is built on the first call, so the names do not depend on the initialization
// order of other translation units, and later shaders reuse them.
const FixedNames& fixedNames() {
    static const FixedNames names;
    return names;
}

// Maps a sampler's type to the GL target its texture is bound to. Float, signed and unsigned 2D
// samplers share one target. The default branch is what makes getTextureUniform throw when a name
// belongs to a uniform that is no sampler.
std::uint32_t targetOf(std::uint16_t type) {
    using namespace ShaderDataType;
    switch (type) {
        case Texture2D:
        case Texture2DUInt:
        case Texture2DInt: return GL_TEXTURE_2D;
        case TextureRectangle: return GL_TEXTURE_RECTANGLE;
        case Texture2DArray: return GL_TEXTURE_2D_ARRAY;
        case Texture3D: return GL_TEXTURE_3D;
        case TextureCubemap: return GL_TEXTURE_CUBE_MAP;
        default: throw Exception("uniform->type != DataType::Texture");
    }
}

}  // namespace

DiorelGLShader::DiorelGLShader(std::shared_ptr<GLShader> shader) : program(std::move(shader)) {
    // The argument has been moved from by now, so the check reads the member. Lookup dereferences
    // program without a test, which is why it is skipped for a null one.
    mAssert(program != nullptr, "shader cannot be nullptr");
    if (program)
        processUniforms();
}

DiorelGLShader::~DiorelGLShader() = default;

// Returns null for an undeclared name, and callers store that null as "not supported". The pointer
// is never freed here; the shared program is held for as long as this object lives.
GLShaderUniform* DiorelGLShader::find(const PooledString& name) const { return program->tryGetUniform(name); }

// Meant to run once per object: the light vectors are appended to without being cleared, so a
// second run would list each light twice.
void DiorelGLShader::processUniforms() {
    // The order of this table must follow the first twelve values of ShaderConsts::Name, because
    // the loop below pairs them by index alone. Reordering either side would silently send one
    // matrix to another's uniform.
    GLShaderUniform** viewSlots[] = {&modelViewProjectionMatrix,
                                     &modelViewProjectionMatrixInverse,
                                     &viewProjectionMatrix,
                                     &viewProjectionMatrixInverse,
                                     &modelViewMatrix,
                                     &modelViewMatrixInverse,
                                     &projectionMatrix,
                                     &projectionMatrixInverse,
                                     &viewMatrix,
                                     &viewMatrixInverse,
                                     &viewNormalMatrix,
                                     &viewNormalMatrixInverse};
    // Each matrix has two accepted names, twelve enum values apart, and the first wins. Slot 0
    // tries name 0 and then name 12; slot 11 tries name 11 and then name 23. A slot is null only
    // if both are absent.
    for (int i = 0; i < 12; ++i) {
        GLShaderUniform* uniform = find(constant(static_cast<Name>(i)));
        *viewSlots[i] = uniform ? uniform : find(constant(static_cast<Name>(i + 12)));
    }
    modelMatrix = find(constant(Name::ModelMatrix));
    modelMatrixInverse = find(constant(Name::ModelMatrixInverse));
    normalMatrix = find(constant(Name::NormalMatrix));
    normalMatrixInverse = find(constant(Name::NormalMatrixInverse));
    time = find(constant(Name::Time));
    stereoClipPlanes = find(constant(Name::StereoClipPlanes));
    const FixedNames& names = fixedNames();
    cameraPosition = find(names.cameraPosition);
    cameraAspect = find(names.cameraAspect);
    cameraClipPlanes = find(names.cameraClipPlanes);
    fallbackInstanceId = find(constant(Name::FallbackInstanceID));
    geometryInfo = find(constant(Name::GeometryInfo));

    const PooledString& pointArray = constant(Name::PointLights);
    // The program does not state its light count, so indices are probed until one has neither
    // field. With elements 0 and 2 declared but not 1, the probe stops at 1 and only one slot is
    // kept. A slot with a single field is kept, so the setters test both pointers.
    for (std::size_t i = 0;; ++i) {
        PointLightSlot slot{find(member(pointArray, i, "position")), find(member(pointArray, i, "color"))};
        if (!slot.position && !slot.color)
            break;
        pointLights.push_back(slot);
    }
    const PooledString& directionalArray = constant(Name::DirectionalLights);
    for (std::size_t i = 0;; ++i) {
        DirectionalLightSlot slot{find(member(directionalArray, i, "direction")),
                                  find(member(directionalArray, i, "color"))};
        if (!slot.direction && !slot.color)
            break;
        directionalLights.push_back(slot);
    }
    const PooledString& ambientArray = constant(Name::AmbientLights);
    // Checks the type before calling getTextureUniform, which would throw for a uniform that is no
    // sampler. Any type other than a plain 2D sampler counts as no environment map.
    const auto envMap = [this](const PooledString& name) -> TextureUniform* {
        const GLShaderUniform* uniform = find(name);
        return uniform && uniform->type == ShaderDataType::Texture2D ? getTextureUniform(name) : nullptr;
    };
    for (std::size_t i = 0;; ++i) {
        AmbientLightSlot slot;
        slot.color = find(member(ambientArray, i, "color"));
        // Color alone decides whether an ambient element exists. Every stored slot therefore has a
        // non-null color, and setAmbientLight uses it without a test; the other fields may be
        // null.
        if (!slot.color)
            break;
        slot.sphericalHarmonics = find(member(ambientArray, i, "sphericalHarmonics"));
        slot.diffuseEnvMap = envMap(member(ambientArray, i, "diffuseEnvMap"));
        slot.specularEnvMap = envMap(member(ambientArray, i, "specularEnvMap"));
        slot.exposure = find(member(ambientArray, i, "exposure"));
        slot.rotation = find(member(ambientArray, i, "rotation"));
        slot.intensity = find(member(ambientArray, i, "intensity"));
        slot.weight = find(member(ambientArray, i, "weight"));
        ambientLights.push_back(slot);
    }
    if (GLShaderUniform* marker = find(names.framebufferFetchMarker)) {
        usesFramebufferFetchMarker = true;
        marker->set(0.0f);
    }
    // Environment uniforms that stand outside the ambient array. A program may declare these, the
    // array, or both, and setAmbientLight writes the exposure, rotation and harmonics in both
    // forms.
    envmapDiffuse = getTextureUniform(constant(Name::EnvmapDiffuse));
    envmapSpecular = getTextureUniform(constant(Name::EnvmapSpecular));
    envmapRotation = find(constant(Name::EnvmapRotation));
    envmapExposure = find(constant(Name::EnvmapExposure));
    sphericalHarmonics = find(constant(Name::Sh));
    sphericalHarmonicsIntensity = find(constant(Name::ShIntensity));
    screenTexture = getTextureUniform(ForwardRenderer::ScreenTextureUniformName);
    shadowTexture = getTextureUniform(ForwardRenderer::ShadowTextureUniformName);
    boneMatrices = find(names.boneMatrices);
    boneNormalMatrices = find(names.boneNormalMatrices);
    // The older bone array is looked up only when the newer one is missing. Both end up in
    // boneMatrices, so the flag is the only way to tell which layout the uniform expects.
    if (!boneMatrices) {
        boneMatrices = find(names.legacyBoneMatrices);
        if (boneMatrices) {
            usesLegacySkinMatrices = true;
            BV_LOG_WARNING("Legacy vertex shader uses inefficient skin matrix format.");
        }
    }
}

// Returns the cached record for a name or builds it on first use. The result is owned by the cache
// and stays valid as long as this shader.
TextureUniform* DiorelGLShader::getTextureUniform(const PooledString& name) {
    // A record with a null sampler is a remembered miss: the name was looked up before and not
    // found, so null is returned without asking the program again.
    if (auto found = textureUniforms.find(name); found != textureUniforms.end())
        return found->second->sampler ? found->second.get() : nullptr;
    auto record = std::make_unique<TextureUniform>();
    record->target = GL_TEXTURE_2D;
    GLShaderUniform* sampler = find(name);
    if (!sampler) {
        textureUniforms.emplace(name, std::move(record));
        return nullptr;
    }
    // This may throw, and it runs before the record enters the cache, so a name with an
    // unsupported type leaves no entry behind and throws again on the next call.
    record->target = targetOf(sampler->type);
    record->sampler = sampler;
    // Companions are found by suffix: a sampler "screenTexture" looks for
    // "screenTextureTransform", "screenTextureSize" and so on. Each is optional, but one that
    // exists is asserted to have the expected type.
    const auto companion = [&](const char* suffix, std::uint16_t expected) -> GLShaderUniform* {
        GLShaderUniform* uniform = find(PooledString(name.str() + suffix));
        if (uniform)
            mAssert(uniform->type == expected, "");
        return uniform;
    };
    record->transform = companion("Transform", ShaderDataType::Mat3);
    record->projectionMatrixTerms = companion("ProjectionMatrixTerms", ShaderDataType::Vec2);
    record->uvMinMax = companion("UvMinMax", ShaderDataType::Vec4);
    record->borderColor = companion("BorderColor", ShaderDataType::Vec4);
    record->size = companion("Size", ShaderDataType::Vec4);
    // Depth and array count are looked up only for the targets they apply to, and stay null for
    // other samplers.
    if (record->target == GL_TEXTURE_3D)
        record->depth = companion("Depth", ShaderDataType::Vec2);
    if (record->target == GL_TEXTURE_2D_ARRAY)
        record->arrayCount = companion("ArrayCount", ShaderDataType::Vec2);
    // The raw pointer is taken before the record is moved into the map; the move passes on
    // ownership and leaves the address unchanged.
    TextureUniform* result = record.get();
    textureUniforms.emplace(name, std::move(record));
    return result;
}

// Gives null for a uniform that is not a plain 2D sampler, where getTextureUniform would return a
// record for other sampler types and throw for non-samplers.
TextureUniform* DiorelGLShader::tryGetTextureUniformDeprecatedAdreno305Android44_Workaround(const PooledString& name) {
    const GLShaderUniform* uniform = find(name);
    if (!uniform || uniform->type != ShaderDataType::Texture2D)
        return nullptr;
    return getTextureUniform(name);
}

// The index must be below the number of slots found at construction; with two point lights in the
// program, index 2 throws before anything is written.
void DiorelGLShader::setPointLight(std::uint64_t index, const glm::vec3& position, const glm::vec4& color) {
    if (index >= pointLights.size())
        throw Exception("Point lights index out of bounds");
    if (pointLights[index].position)
        pointLights[index].position->set(position);
    if (pointLights[index].color)
        pointLights[index].color->set(color);
}

void DiorelGLShader::setDirectionalLight(std::uint64_t index, const glm::vec3& direction, const glm::vec4& color) {
    if (index >= directionalLights.size())
        throw Exception("Directional lights index out of bounds");
    if (directionalLights[index].direction)
        directionalLights[index].direction->set(direction);
    if (directionalLights[index].color)
        directionalLights[index].color->set(color);
}

// Unlike the other light setters, this accepts an index past the last slot, because the uniforms
// outside the array can still take the state. Those carry no index, so with several
// environment-map lights the last call decides their values.
void DiorelGLShader::setAmbientLight(std::uint64_t index, const Components::AmbientLightState& state, float weight) {
    AmbientLightSlot* slot = index < ambientLights.size() ? &ambientLights[index] : nullptr;
    if (state.mode == Components::AmbientLightMode::EnvironmentMap) {
        // An estimated environment is described by spherical harmonics, any other by the exposure
        // and rotation of its map. Only the chosen group is written; the other keeps its earlier
        // values.
        if (state.estimation) {
            const auto count = static_cast<std::int32_t>(state.sphericalHarmonics.size());
            if (slot && slot->sphericalHarmonics)
                slot->sphericalHarmonics->upload(state.sphericalHarmonics.data(), count);
            if (sphericalHarmonics)
                sphericalHarmonics->upload(state.sphericalHarmonics.data(), count);
            if (sphericalHarmonicsIntensity)
                sphericalHarmonicsIntensity->set(state.intensity);
        } else {
            // The rotation is a single angle, passed in the y component with x and z at zero.
            const glm::vec3 rotation(0.0f, state.envmapRotation, 0.0f);
            if (slot && slot->exposure)
                slot->exposure->set(state.envmapExposure);
            if (slot && slot->rotation)
                slot->rotation->set(rotation);
            if (envmapExposure)
                envmapExposure->set(state.envmapExposure);
            if (envmapRotation)
                envmapRotation->set(rotation);
        }
    }
    // The uniforms outside the array are already written here, so a missing slot ends the call
    // without an error.
    if (!slot)
        return;
    slot->color->set(state.color);
    if (slot->intensity)
        slot->intensity->set(state.intensity);
    if (slot->weight)
        slot->weight->set(weight);
}

// Packs time, delta, sine and cosine into one vector, with the time taken as radians: t = 0 gives
// (0, d, 0, 1).
void DiorelGLShader::setTime(float t, float d) {
    if (time)
        time->set(glm::vec4(t, d, std::sin(t), std::cos(t)));
}

void DiorelGLShader::setFallbackInstanceId(std::int32_t id) {
    if (fallbackInstanceId)
        fallbackInstanceId->force(id);
}

void DiorelGLShader::setGeometryInfo(std::uint32_t primitives, std::uint32_t instancesPerView) {
    // The counts travel as floats, which hold whole numbers exactly only up to 16777216.
    if (geometryInfo)
        geometryInfo->force(glm::vec4(static_cast<float>(primitives), static_cast<float>(instancesPerView), 0, 0));
}

void DiorelGLShader::setCamera(const Components::CameraConfig& config, std::span<const glm::vec4> clipPlanes,
                               const glm::vec3& position) {
    if (cameraPosition)
        cameraPosition->set(position);
    if (cameraAspect)
        cameraAspect->set(config.aspect);
    if (cameraClipPlanes)
        cameraClipPlanes->set(glm::vec2(config.near, config.far));
    // Clip planes are uploaded for stereo cameras only; with a mono camera the uniform keeps
    // whatever it held before.
    if (config.isStereo && stereoClipPlanes)
        stereoClipPlanes->upload(clipPlanes.data(), static_cast<std::int32_t>(clipPlanes.size()));
}

// Expands bones stored as three rows each into full 4x4 matrices. It tests only that boneMatrices
// exists, so the caller has to consult usesLegacySkinMatrices to know that the program wants this
// format.
void DiorelGLShader::setOldSkinWorldMatrices(std::span<const glm::vec4> rows) {
    if (!boneMatrices)
        return;
    // Integer division drops an incomplete last bone: 7 rows give 2 matrices.
    const std::size_t count = rows.size() / 3;
    std::vector<glm::mat4> matrices(count);
    for (std::size_t k = 0; k < count; ++k) {
        const glm::vec4& a = rows[3 * k];
        const glm::vec4& b = rows[3 * k + 1];
        const glm::vec4& c = rows[3 * k + 2];
        // glm::mat4 takes columns, so the rows are transposed: the three x values form the first
        // column and the three w values, the translation, form the last. The added bottom row 0,
        // 0, 0, 1 keeps the transform affine.
        matrices[k] = glm::mat4(glm::vec4(a.x, b.x, c.x, 0), glm::vec4(a.y, b.y, c.y, 0), glm::vec4(a.z, b.z, c.z, 0),
                                glm::vec4(a.w, b.w, c.w, 1));
    }
    boneMatrices->upload(matrices.data(), static_cast<std::int32_t>(count));
}

// Compares only the declared type of the uniform and reads no value, so it can run before anything
// has been uploaded.
template <>
void DiorelGLShader::validateMatrixParameterType<glm::mat3>(const GLShaderUniform& uniform) {
    if (uniform.type != ShaderDataType::Mat3)
        fail("Caught type mismatch.");
}

template <>
void DiorelGLShader::validateMatrixParameterType<glm::mat4>(const GLShaderUniform& uniform) {
    if (uniform.type != ShaderDataType::Mat4)
        fail("Caught type mismatch.");
}

}  // namespace BV::Diorel::Rendering
