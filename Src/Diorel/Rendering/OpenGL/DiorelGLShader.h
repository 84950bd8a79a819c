#pragma once
// A linked program as the scene renderer uses it: every engine-defined uniform
// the program may declare is resolved once into a pointer to its record, so
// per-draw work is pointer access; sampler uniforms and their companions are
// cached per name.

#include "Src/Common/PooledString.h"
#include "Src/Diorel/Graphics/INativeShader.h"
#include "Src/Diorel/Rendering/OpenGL/GLObject.h"

#include <glm/mat3x3.hpp>
#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

#include <cstdint>
#include <memory>
#include <span>
#include <unordered_map>
#include <vector>

namespace BV::Diorel::Components {
struct CameraConfig;
struct AmbientLightState;
}  // namespace BV::Diorel::Components

namespace BV::Diorel::Rendering {

class GLShader;
class GLShaderUniform;

struct TextureUniform {
    GLShaderUniform* sampler = nullptr;
    GLShaderUniform* transform = nullptr;
    GLShaderUniform* projectionMatrixTerms = nullptr;
    GLShaderUniform* uvMinMax = nullptr;
    GLShaderUniform* borderColor = nullptr;
    GLShaderUniform* size = nullptr;
    GLShaderUniform* depth = nullptr;
    GLShaderUniform* arrayCount = nullptr;
    std::uint32_t target = 0;
};

class DiorelGLShader : public INativeShader, public GLObject {
public:
    struct PointLightSlot {
        GLShaderUniform* position = nullptr;
        GLShaderUniform* color = nullptr;
    };
    struct DirectionalLightSlot {
        GLShaderUniform* direction = nullptr;
        GLShaderUniform* color = nullptr;
    };
    struct AmbientLightSlot {
        GLShaderUniform* color = nullptr;
        GLShaderUniform* sphericalHarmonics = nullptr;
        TextureUniform* diffuseEnvMap = nullptr;
        TextureUniform* specularEnvMap = nullptr;
        GLShaderUniform* exposure = nullptr;
        GLShaderUniform* rotation = nullptr;
        GLShaderUniform* intensity = nullptr;
        GLShaderUniform* weight = nullptr;
    };

    explicit DiorelGLShader(std::shared_ptr<GLShader> program);
    ~DiorelGLShader() override;

    const std::shared_ptr<GLShader>& getProgram() const { return program; }

    // Null when the program has no sampler of that name; throws
    // "uniform->type != DataType::Texture" for a uniform that is no sampler.
    TextureUniform* getTextureUniform(const PooledString& name);
    TextureUniform* tryGetTextureUniformDeprecatedAdreno305Android44_Workaround(const PooledString& name);

    void setPointLight(std::uint64_t index, const glm::vec3& position, const glm::vec4& color);
    void setDirectionalLight(std::uint64_t index, const glm::vec3& direction, const glm::vec4& color);
    void setAmbientLight(std::uint64_t index, const Components::AmbientLightState& state, float weight);
    void setTime(float time, float delta);
    void setFallbackInstanceId(std::int32_t id);
    void setGeometryInfo(std::uint32_t primitives, std::uint32_t instancesPerView);
    void setCamera(const Components::CameraConfig& config, std::span<const glm::vec4> clipPlanes,
                   const glm::vec3& position);
    void setOldSkinWorldMatrices(std::span<const glm::vec4> rows);

    // Fails with "Caught type mismatch." unless the uniform is of the matrix type (glm::mat3 or glm::mat4).
    template <typename Matrix>
    static void validateMatrixParameterType(const GLShaderUniform& uniform);

    // Resolves every engine uniform slot of the program (done once, by the constructor).
    void processUniforms();

private:
    std::shared_ptr<GLShader> program;

public:
    // Engine uniform slots, null when the program lacks the uniform.
    GLShaderUniform* viewMatrix = nullptr;
    GLShaderUniform* viewMatrixInverse = nullptr;
    GLShaderUniform* projectionMatrix = nullptr;
    GLShaderUniform* projectionMatrixInverse = nullptr;
    GLShaderUniform* viewProjectionMatrix = nullptr;
    GLShaderUniform* viewProjectionMatrixInverse = nullptr;
    GLShaderUniform* modelViewProjectionMatrix = nullptr;
    GLShaderUniform* modelViewProjectionMatrixInverse = nullptr;
    GLShaderUniform* modelViewMatrix = nullptr;
    GLShaderUniform* modelViewMatrixInverse = nullptr;
    GLShaderUniform* viewNormalMatrix = nullptr;
    GLShaderUniform* viewNormalMatrixInverse = nullptr;
    GLShaderUniform* modelMatrix = nullptr;
    GLShaderUniform* modelMatrixInverse = nullptr;
    GLShaderUniform* normalMatrix = nullptr;
    GLShaderUniform* normalMatrixInverse = nullptr;
    GLShaderUniform* stereoClipPlanes = nullptr;
    GLShaderUniform* time = nullptr;
    GLShaderUniform* fallbackInstanceId = nullptr;
    GLShaderUniform* geometryInfo = nullptr;
    GLShaderUniform* cameraPosition = nullptr;
    GLShaderUniform* cameraAspect = nullptr;
    GLShaderUniform* cameraClipPlanes = nullptr;
    std::vector<PointLightSlot> pointLights;
    std::vector<DirectionalLightSlot> directionalLights;
    std::vector<AmbientLightSlot> ambientLights;

private:
    // unique_ptr keeps record addresses stable as the cache grows.
    std::unordered_map<PooledString, std::unique_ptr<TextureUniform>, PooledString::Hasher> textureUniforms;

public:
    bool usesFramebufferFetchMarker = false;
    TextureUniform* envmapDiffuse = nullptr;
    TextureUniform* envmapSpecular = nullptr;
    GLShaderUniform* envmapRotation = nullptr;
    GLShaderUniform* envmapExposure = nullptr;
    GLShaderUniform* sphericalHarmonics = nullptr;
    GLShaderUniform* sphericalHarmonicsIntensity = nullptr;
    TextureUniform* screenTexture = nullptr;
    TextureUniform* shadowTexture = nullptr;
    GLShaderUniform* boneMatrices = nullptr;
    GLShaderUniform* boneNormalMatrices = nullptr;
    bool usesLegacySkinMatrices = false;

private:
    GLShaderUniform* find(const PooledString& name) const;
};

template <>
void DiorelGLShader::validateMatrixParameterType<glm::mat3>(const GLShaderUniform& uniform);
template <>
void DiorelGLShader::validateMatrixParameterType<glm::mat4>(const GLShaderUniform& uniform);

}  // namespace BV::Diorel::Rendering
