#pragma once
// The OpenGL side of the forward renderer: frames and render targets with
// multisample resolve, clears and blits, a flat pass turned into GL state
// (uniform values, textures with samplers, culling, depth, colour mask,
// blending), the scene uniforms of a draw, and the draw of a render object.
// Every state change goes through the render context's state cache.

#include "Src/Diorel/Primitives/BlendState/BlendState.h"
#include "Src/Diorel/Primitives/Sampler.h"
#include "Src/Diorel/Rendering/FlatFrame.h"
#include "Src/Diorel/Rendering/OpenGL/GLMipmapLoader.h"
#include "Src/Diorel/Rendering/OpenGL/GLObject.h"
#include "Src/Diorel/Rendering/RenderTargetDescriptor.h"

#include <glm/mat4x4.hpp>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <unordered_map>

namespace BV::Graphics {
class INativeTexture;
}

namespace BV::Diorel::Rendering {

class DiorelGLShader;
class GLFramebuffer;
class GLTexture;
class INativeBuffer;
struct FlatPass;
struct FlatPassTexture;
struct RenderObject;
struct TextureUniform;

class GLES20ForwardRenderer : public GLObject {
public:
    struct Viewport {
        std::uint32_t x = 0, y = 0, width = 0, height = 0;
    };

    GLES20ForwardRenderer();
    ~GLES20ForwardRenderer() override;

    // Frame and chain lifecycle.
    void beginFrame();
    void endFrame();
    void prepareChainState();
    // Generated mip levels of the chain's resolved targets no longer match their base.
    void endChain(std::span<const std::shared_ptr<Graphics::INativeTexture>> resolvedTargets);
    // A clear-screen visual: its colour mask and colour, and depth when it asks.
    void renderClearScreenVisual(std::uint32_t colorMask, const glm::vec4& color, bool clearDepth, float depth);
    // The neutral state every chain starts from.
    void resetContext();

    // Render targets.
    void beginRenderTarget(const RenderTargetDescriptor& descriptor);
    void endRenderTarget(StoreAction colorAction, StoreAction depthAction);
    bool hasRenderTarget() const { return currentTarget.has_value(); }
    void clear(std::uint32_t colorMask, std::span<const glm::vec4> clearColors, bool clearDepth, float depth);
    void setViewport(const Viewport& viewport);
    const Viewport& getViewport() const { return viewport; }
    void blit(const std::shared_ptr<Graphics::INativeTexture>& source, std::uint32_t sourceLevel,
              const std::shared_ptr<Graphics::INativeTexture>& destination, std::uint32_t destinationLevel);

    // Capability answers.
    bool supportsStereo() const;
    bool supportsRenderTargetMipmaps() const;
    int getMaxSamplesSupported() const;
    bool canGenerateMipmap(int width, int height, int format) const;
    bool getAllowAntialiasing() const { return allowAntialiasing; }
    bool isShaderBound() const { return boundShader != nullptr; }
    static bool isAntialiasingSupported();
    static std::uint32_t getMaxSupportedBonesPerSkinGroup(int maxVertexUniformVectors);

    // Pass state.
    void useShader(const FlatPass& pass, DiorelGLShader& shader);
    void updateUniforms(const FlatPass& pass, DiorelGLShader& shader);
    void updateTextureUniforms(const FlatPass& pass, DiorelGLShader& shader);
    // Binds a texture on the next free unit with its companions; false when
    // the uniform takes no unit.
    bool setTextureUniform(TextureUniform* uniform, const FlatPassTexture& texture);
    void bindTexture(const std::shared_ptr<GLTexture>& texture, const Primitives::Sampler& sampler, std::uint32_t unit);
    void updateRenderStage(const FlatPass& pass);
    static std::uint32_t getOglBlendFactor(Primitives::BlendFactor factor);
    std::uint32_t getOglBlendOperation(Primitives::BlendOperation operation) const;

    // Scene state of the draws that follow.
    void setCamera(const FlatCamera* camera) { currentCamera = camera; }
    void setSceneTime(float time, float delta) {
        sceneTime = time;
        frameDelta = delta;
    }
    void setLights(const FlatLightSet* lights) { lightSet = lights; }
    void setScreenTexture(const FlatPassTexture* texture) { screenTexture = texture; }
    void setMipmapRunMode(GLMipmapLoader::RunMode mode) { mipmapRunMode = mode; }
    // The shadow-map camera's texture and view-projection; null when no camera renders a shadow map.
    void setShadowMap(const FlatPassTexture* texture, const glm::mat4* projector) {
        shadowMap = texture;
        shadowProjector = projector;
    }
    enum class ShadowMode : std::int32_t { None = 0, Caster = 1, Receiver = 2 };
    // A caster writes its own shadow colour and density; a receiver takes the
    // projector and the first shadow-casting directional light of its light set.
    void updateShadowsUniforms(DiorelGLShader& shader, ShadowMode mode, const glm::vec4& shadowColor,
                               float shadowDensity);
    void updateGlobalUniforms(DiorelGLShader& shader, const glm::mat4& model);
    void updateLightsUniforms(DiorelGLShader& shader);
    // Binds the environment maps on the next units; the number of ambient lights.
    std::size_t updateAmbientLightsUniforms(DiorelGLShader& shader);

    // Skinning: three vec4 rows and one normal matrix per bone of a skin group.
    void bindSkinRenderingGroup(DiorelGLShader& shader, std::span<const glm::vec4> boneRows,
                                std::span<const glm::mat3> normalMatrices);
    // How many of `active` blend shapes go to the GPU; the rest fold into the CPU stacks.
    static std::size_t gpuBlendShapeCount(std::size_t active, bool withNormals);
    // Weights into "weights0".."weights2" and each buffer into the
    // "blendShape<i>Pos" (and "Normal") attributes, 24-byte vertices.
    void gpuBlendShapes(DiorelGLShader& shader, std::span<const std::shared_ptr<INativeBuffer>> buffers,
                        std::span<const float> weights, bool withNormals);

    // Draws every submesh of the render object with the pass and shader.
    void render(const RenderObject& object, const FlatPass& pass, DiorelGLShader& shader, const glm::mat4& model);

    struct Statistics {
        std::uint32_t drawCalls = 0;
        std::uint32_t shaderBinds = 0;
        std::uint32_t textureBinds = 0;
        std::uint32_t renderToTexture = 0;
        std::uint64_t primitives = 0;
    };
    const Statistics& statistics() const { return stats; }
    GLMipmapLoader& getMipmapLoader() { return *mipmapLoader; }

private:
    void bindTextureToFBO(std::uint32_t framebufferTarget, const std::shared_ptr<Graphics::INativeTexture>& texture,
                          std::uint32_t level, std::uint32_t colorIndex);
    void detachAttachments(std::uint32_t framebufferTarget, std::uint32_t colorCount, bool depth);
    void resolveMsaaColor();
    void blitCurrentReadBufferTo(const std::shared_ptr<Graphics::INativeTexture>& destination, std::uint32_t level,
                                 std::uint32_t samples, std::uint32_t mask);
    void bindDummyColorAttachment(std::uint32_t framebufferTarget, std::uint32_t width, std::uint32_t height,
                                  std::uint32_t samples);
    void applyBlending(const Primitives::BlendState& blend);
    void bindAttributes(DiorelGLShader& shader, const RenderObject& object, std::uint32_t baseVertex);
    void checkAllAttributesAreSet(DiorelGLShader& shader);
    void renderVAO(const RenderObject& object, std::uint32_t start, std::uint32_t count, std::uint32_t instances);
    const std::shared_ptr<GLTexture>& fallbackTexture(std::uint32_t target);

    // State-cache helpers.
    void setCapability(std::uint32_t capability, std::uint8_t& cached, bool enabled);
    void setGenericCapability(std::uint32_t capability, bool enabled);
    void setVertexAttribArray(std::uint32_t location, bool enabled);
    void setDepthMask(bool enabled);
    void setDepthFunc(std::uint32_t function);
    void setColorMask(bool r, bool g, bool b, bool a);
    void setCullFace(std::uint32_t mode);
    void setLineWidth(float width);
    void setPolygonOffset(float factor, float units);
    void setBlendFunc(std::uint32_t srcRGB, std::uint32_t dstRGB, std::uint32_t srcAlpha, std::uint32_t dstAlpha);
    void setBlendEquation(std::uint32_t rgb, std::uint32_t alpha);
    void bindBuffer(std::uint32_t target, std::uint32_t buffer);

    Primitives::Sampler defaultSampler;
    DiorelGLShader* boundShader = nullptr;
    std::uint32_t nextTextureUnit = 0;
    bool allowAntialiasing;
    std::unique_ptr<GLFramebuffer> framebuffer;
    std::unique_ptr<GLFramebuffer> blitFramebuffer;
    std::unique_ptr<GLMipmapLoader> mipmapLoader;
    std::unordered_map<std::uint64_t, std::shared_ptr<Graphics::INativeTexture>> dummyColorAttachments;
    std::unordered_map<std::uint32_t, std::shared_ptr<GLTexture>> fallbackTextures;

    std::optional<RenderTargetDescriptor> currentTarget;
    Viewport viewport;
    const FlatCamera* currentCamera = nullptr;
    const FlatLightSet* lightSet = nullptr;
    const FlatPassTexture* screenTexture = nullptr;
    const FlatPassTexture* shadowMap = nullptr;
    const glm::mat4* shadowProjector = nullptr;
    float sceneTime = 0.0f;
    float frameDelta = 0.0f;
    GLMipmapLoader::RunMode mipmapRunMode = GLMipmapLoader::RunMode::Synchronous;
    bool attachmentSwap = false;
    Statistics stats;
};

}  // namespace BV::Diorel::Rendering
