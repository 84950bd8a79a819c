#pragma once
// The OpenGL side of the forward renderer: frames and render targets with
// multisample resolve, clears and blits, a flat pass turned into GL state
// (uniform values, textures with samplers, culling, depth, colour mask,
// blending), the scene uniforms of a draw, and the draw of a render object.
// Every state change goes through the render context's state cache.

#include "Src/Diorel/Primitives/BlendState/BlendState.h"
#include "Src/Diorel/Primitives/Sampler.h"
#include "Src/Diorel/Rendering/FlatSceneTmp.h"
#include "Src/Diorel/Rendering/Infrastructure/ForwardRenderer.h"
#include "Src/Diorel/Rendering/OpenGL/GLMipmapLoader.h"
#include "Src/Diorel/Rendering/OpenGL/GLObject.h"
#include "Src/Diorel/Graphics/RenderTargetDescriptor.h"

#include <glm/mat4x4.hpp>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>
#include <unordered_map>

namespace BV {
class TextureBase;
}

namespace BV::Graphics {
class INativeTexture;
}
namespace BV::Diorel::Infrastructure {
enum class PredefinedTexture : std::uint8_t;
}

namespace BV::Diorel::Rendering {

class DiorelGLShader;
class GLBuffer;
class GLFramebuffer;
class GLTexture;
class INativeBuffer;
struct FlatPass;
struct FlatSceneSrc;
class RenderObject;
struct TextureCreationDescriptor;
struct TextureUniform;

class GLES20ForwardRenderer : public ForwardRenderer, public GLObject {
public:
    // One texture as a sampler uniform receives it.
    struct TextureBinding {
        std::shared_ptr<Graphics::INativeTexture> texture;  // null: the fallback texture
        Primitives::Sampler sampler;
        glm::mat3 transform{1.0f};
        glm::vec4 uvMinMax{0.0f, 0.0f, 1.0f, 1.0f};
        // A depth provider's terms of the projection its depth was drawn with.
        glm::vec2 projectionTerms{0.0f};
        // Whose texture it is; null for a texture bound on its own.
        Resources::TextureProvider* provider = nullptr;
    };

    GLES20ForwardRenderer();
    ~GLES20ForwardRenderer() override;

    // The renderer core's primitives.
    void render(Resources::RenderObjectProvider* provider, FlatPassId pass, const glm::mat4& world) override;
    void renderVisual(FlatVisualId visual, FlatPassId pass) override;
    // A unit drawn on its own switches the chain's attachments to its multisampling and depth first.
    void renderUnit(RenderUnit& unit) override;
    // OpenGL's rows run from the bottom: the host turns the pictures it hands over to match.
    std::int32_t getTextureOrigin() const override { return 1; }
    bool getAllowAntialiasing(const Chain&) const override { return allowAntialiasing; }
    bool getAllowFXAA() const override { return renderContext->getShaderProfile().fxaaAllowed; }
    bool isHardwareSupported(Primitives::WrapMode mode, bool isPowerOfTwo) const override {
        return renderContext->isHardwareSupported(mode, isPowerOfTwo);
    }
    using ForwardRenderer::drawFullScreenQuad;
    void drawFullScreenQuad(std::span<const ScreenTextureEffect::ColorDescriptor> descriptors) override;
    // Post-processing starts from the neutral state, with the chain's row-flip winding.
    void applyPostProcess(bool fxaa, const std::shared_ptr<Graphics::INativeTexture>& source,
                          const std::shared_ptr<Graphics::INativeTexture>& destination,
                          Resources::TextureProvider* mask, Resources::TextureProvider* input,
                          const glm::vec4& clearColor, Components::CameraMaskChannel channel) override;

    // Frame and chain lifecycle.
    void beginFrame() override;
    void endFrame() override;
    using ForwardRenderer::endChain;
    using ForwardRenderer::prepareChainState;
    void prepareChainState(const Chain& chain) override;
    void endChain(const Chain& chain) override;
    // The GL state every chain starts from: the neutral state with the polygon offsets on.
    void prepareChainState();
    // Generated mip levels of the chain's resolved targets no longer match their base.
    void endChain(std::span<const std::shared_ptr<Graphics::INativeTexture>> resolvedTargets);
    // A clear-screen visual: its colour mask and colour, and depth when it asks.
    void renderClearScreenVisual(std::uint32_t colorMask, const glm::vec4& color, bool clearDepth, float depth);
    // The neutral state every chain starts from.
    void resetContext();

    // Render targets.
    void beginRenderTarget(const RenderTargetDescriptor& descriptor) override;
    void endRenderTarget(StoreAction colorAction, StoreAction depthAction) override;
    void clear(std::uint32_t colorMask, std::span<const glm::vec4> clearColors, bool clearDepth, float depth);
    void setViewport(const Viewport& viewport) override;
    void blit(const std::shared_ptr<Graphics::INativeTexture>& source, std::uint32_t sourceLevel,
              const std::shared_ptr<Graphics::INativeTexture>& destination, std::uint32_t destinationLevel) override;
    // Copies level 0 of a depth-stencil texture into another of its size, single-sampled or
    // multisampled on either side (a multisampled source is resolved).
    void blitDepthTexture(const std::shared_ptr<Graphics::INativeTexture>& source,
                          const std::shared_ptr<Graphics::INativeTexture>& destination) override;

    // Capability answers.
    bool supportsStereo() const override;
    bool supportsRenderTargetMipmaps() const override;
    int getMaxSamplesSupported() const override;
    bool canGenerateMipmap(int width, int height, Graphics::INativeTexture::Format format) const override;
    bool getAllowAntialiasing() const { return allowAntialiasing; }
    bool isShaderBound() const override { return boundShader != nullptr; }
    static bool isAntialiasingSupported();
    static std::uint32_t getMaxSupportedBonesPerSkinGroup(int maxVertexUniformVectors);

    // Pass state.
    // Resolves what the pass samples of the chain's targets; before the shader is bound.
    void prepareScreenTexture(const FlatPass& pass, DiorelGLShader& shader);
    void useShader(const FlatPass& pass, DiorelGLShader& shader);
    // "shader can't be nullptr" without a shader.
    void updateUniforms(const FlatPass& pass, DiorelGLShader* shader);
    void updateTextureUniforms(const FlatPass& pass, DiorelGLShader& shader);
    // Binds a texture on the next free unit with its companions; false when
    // the uniform takes no unit.
    bool setTextureUniform(TextureUniform* uniform, const TextureBinding& texture);
    // A pass's texture slot as a binding: its provider's texture, transform and clipping.
    static TextureBinding bindingOf(const FlatTexParam& slot);
    void bindTexture(const std::shared_ptr<GLTexture>& texture, const Primitives::Sampler& sampler, std::uint32_t unit);
    // The texture as a GL texture of this back end: itself, or for an engine texture a
    // wrapper over the same GL object, kept for the frame. Null for other textures.
    std::shared_ptr<GLTexture> asGLTexture(const std::shared_ptr<Graphics::INativeTexture>& texture);
    void updateRenderStage(const FlatPass& pass);
    static std::uint32_t getOglBlendFactor(Primitives::BlendFactor factor);
    std::uint32_t getOglBlendOperation(Primitives::BlendOperation operation) const;

    // Scene state of the draws that follow.
    void setCamera(const FlatCameraTmp* camera) { currentCamera = camera; }
    void setSceneTime(float time, float delta) {
        sceneTime = time;
        frameDelta = delta;
    }
    // A light set and the light tables its indices refer to.
    void setLights(const FlatLightSet* lights, const FlatSceneSrc* scene) {
        lightSet = lights;
        lightScene = scene;
    }
    void setScreenTexture(const TextureBinding* texture) { screenTexture = texture; }
    void setMipmapRunMode(GLMipmapLoader::RunMode mode) { mipmapRunMode = mode; }
    // The shadow-map camera's texture and view-projection; null when no camera renders a shadow map.
    void setShadowMap(const TextureBinding* texture, const glm::mat4* projector) {
        shadowMap = texture;
        shadowProjector = projector;
    }
    using ShadowMode = Rendering::ShadowMode;
    // A caster writes its own shadow colour and density; a receiver takes the
    // projector and the first shadow-casting directional light of its light set.
    void updateShadowsUniforms(DiorelGLShader& shader, ShadowMode mode, const glm::vec4& shadowColor,
                               float shadowDensity);
    void updateGlobalUniforms(DiorelGLShader& shader, const glm::mat4& model);
    void updateLightsUniforms(DiorelGLShader& shader);
    // Each writes the light set's lights of its kind, as many as the shader has slots for; the count written.
    std::size_t updatePointLightsUniforms(DiorelGLShader& shader);
    std::size_t updateDirectionalLightsUniforms(DiorelGLShader& shader);
    // Binds the environment maps on the next units; the number of ambient lights.
    std::size_t updateAmbientLightsUniforms(DiorelGLShader& shader);

    // Skinning: three vec4 rows and one normal matrix per bone of a skin group.
    void bindSkinRenderingGroup(DiorelGLShader& shader, std::span<const glm::vec4> boneRows,
                                std::span<const glm::mat3> normalMatrices);
    // Every skin rendering group of the object with its own bone palette, one draw each; with
    // `fallback` the program reads its instance from a uniform and each draw is one instance
    // per eye instead of `instances`.
    void renderSkinnedRenderObject(const RenderObject& object, const std::vector<glm::mat4>& boneMatrices,
                                   DiorelGLShader& shader, std::uint32_t instances, bool fallback);
    // How many of `active` blend shapes go to the GPU; the rest fold into the CPU stacks.
    static std::size_t gpuBlendShapeCount(std::size_t active, bool withNormals);
    // Weights into "weights0".."weights2" and each buffer into the
    // "blendShape<i>Pos" (and "Normal") attributes, 24-byte vertices.
    void gpuBlendShapes(DiorelGLShader& shader, std::span<const std::shared_ptr<INativeBuffer>> buffers,
                        std::span<const float> weights, bool withNormals);
    // A visual's blend shape with a weight that counts, as the draw takes it.
    struct ActiveBlendShape {
        std::string name;
        float weight = 0.0f;
        float elapsed = 0.0f;
    };
    static constexpr float MIN_BLEND_SHAPE_WEIGHT = 0.001f;
    // The GPU buffers and weights of the active shapes (sorted by elapsed time): the first
    // ones as they are, the surplus summed on the CPU into the object's two stacks (elapsed
    // below 1 in the first, the rest in the second), each stack one more buffer of weight 1.
    void blendShapeBuffers(RenderObject& object, std::span<const ActiveBlendShape> active, bool withNormals,
                           std::vector<std::shared_ptr<INativeBuffer>>& buffers, std::array<float, 12>& weights);

    // Draws every submesh of the render object with the pass and shader.
    using ForwardRenderer::render;
    // With `boneMatrices` (a skinned visual's bones in world space) and a shader with
    // skinning uniforms, each rendering group is drawn with its own bone palette. `marker`
    // names the GL debug group and the GPU profiling markers around the draw. Submeshes with
    // bounds are culled by the current camera's frustum, else by `withoutCamera` (none: not
    // culled).
    void render(const RenderObject& object, const FlatPass& pass, DiorelGLShader& shader, const glm::mat4& model,
                const std::vector<glm::mat4>* boneMatrices = nullptr, const std::string& marker = {},
                const Frustum* withoutCamera = nullptr);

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
    void enablePolygonOffsets();
    void bindTextureToFBO(std::uint32_t framebufferTarget, const std::shared_ptr<Graphics::INativeTexture>& texture,
                          std::uint32_t level, std::uint32_t colorIndex);
    void resetFboAttachments(std::uint32_t framebufferTarget, std::uint32_t colorCount, bool depth);
    void resolveMsaaColor();
    // Blits the depth attachment into its resolve texture when the target and the chain have both.
    void resolveMsaaDepth();
    void blitCurrentReadBufferTo(const std::shared_ptr<Graphics::INativeTexture>& destination, std::uint32_t level,
                                 std::uint32_t samples, std::uint32_t mask);
    void bindDummyColorAttachment(std::uint32_t framebufferTarget, std::uint32_t width, std::uint32_t height,
                                  std::uint32_t samples);
    void applyBlending(const Primitives::BlendState& blend);
    // A warm-up frame writes scratch twins of the targets, of the same kind, size, format,
    // sample count and levels (the rasterizer's code for a draw depends on those, not on
    // the texels), so that the scene's own targets keep theirs.
    std::shared_ptr<Graphics::INativeTexture> warmTwin(const std::shared_ptr<Graphics::INativeTexture>& texture);
    RenderTargetDescriptor warmTwin(const RenderTargetDescriptor& descriptor);
    // One of the last warm-up's twins of that kind, taken out; null when none is.
    std::shared_ptr<Graphics::INativeTexture> takeKeptWarmTwin(const TextureCreationDescriptor& descriptor);
    bool canWarmUp() const override { return true; }
    void endWarmUp() override;
    // Of the provider's declared format and size; without a size, one whose sides are not
    // powers of two, as the camera's frames and the masks made of them have.
    Graphics::INativeTexture* warmUpStandIn(Resources::TextureProvider& provider) override;
    void bindAttributes(DiorelGLShader& shader, const RenderObject& object, std::uint32_t baseVertex);
    void checkAllAttributesAreSet(DiorelGLShader& shader);
    void bindDrawAttributes(DiorelGLShader& shader, const RenderObject& object, std::uint32_t baseVertex);
    // Where a stereo draw switches its clip distance on: a provider before its shader is bound,
    // a mesh visual once its attributes are set, just before its first draw call.
    enum class StereoClip : std::uint8_t { BeforeShader, AtDraw };
    void renderObject(const RenderObject& object, const FlatPass& pass, DiorelGLShader& shader, const glm::mat4& model,
                      const std::vector<glm::mat4>* boneMatrices, const std::string& marker,
                      const Frustum* withoutCamera, StereoClip clipOrder);
    void renderVAO(const RenderObject& object, std::uint32_t start, std::uint32_t count, std::uint32_t instances);
    // With the object's buffers already resolved, as a draw of many submeshes has them.
    void renderVAO(const RenderObject& object, GLBuffer* vertices, GLBuffer* indices, std::uint32_t start,
                   std::uint32_t count, std::uint32_t instances, bool fallback = false);
    // The shared resources' predefined texture standing in for a texture that is missing or
    // not loaded, by the uniform's target; null (after an assertion) when there is none.
    std::shared_ptr<GLTexture> fallbackTexture(std::uint32_t target);
    std::shared_ptr<GLTexture> predefinedTexture(Infrastructure::PredefinedTexture index);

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
    // Each target's twin by the target, and each twin by itself; for one warm-up frame.
    std::unordered_map<const Graphics::INativeTexture*, std::shared_ptr<Graphics::INativeTexture>> warmTwins;
    // The last warm-up's twins, for the next one to draw into: a new texture's memory is
    // faulted in and cleared page by page, milliseconds for a camera-sized target.
    std::vector<std::shared_ptr<Graphics::INativeTexture>> keptWarmTwins;
    // The warm-up frame's stand-in textures by format and size.
    std::unordered_map<std::uint64_t, std::shared_ptr<Graphics::INativeTexture>> warmStandIns;
    // Wrappers of engine textures (a camera frame), kept across frames while someone
    // else still holds the texture, so a reused texture is not wrapped anew each frame.
    struct EngineTextureWrapper {
        std::weak_ptr<TextureBase> engineTexture;
        std::shared_ptr<GLTexture> wrapper;
    };
    std::unordered_map<const void*, EngineTextureWrapper> engineTextureWrappers;
    void releaseUnheldEngineTextureWrappers();

    // The scene state of the unit being drawn; set around renderVisual.
    void bindCameraAndLights(FlatVisualId visual);
    // A caster takes its shadow colour only in the shadow camera, a receiver its shadow only
    // once the frame's shadow map exists; everything else draws plainly.
    ShadowMode shadowModeOf(const FlatVisualSrc& visual);
    // Points the receivers at the frame's shadow map; false before its camera has drawn.
    bool useFrameShadowMap();
    DiorelGLShader* fullScreenShader(std::size_t colorCount);

    const FlatCameraTmp* currentCamera = nullptr;
    const FlatLightSet* lightSet = nullptr;
    const FlatSceneSrc* lightScene = nullptr;
    const TextureBinding* screenTexture = nullptr;
    const TextureBinding* shadowMap = nullptr;
    std::array<std::shared_ptr<DiorelGLShader>, 4> fullScreenShaders;
    std::shared_ptr<RenderObject> fullScreenQuad;
    const glm::mat4* shadowProjector = nullptr;
    // The frame's shadow map and the matrix from world space to its texture and depth.
    TextureBinding frameShadowMap;
    glm::mat4 frameShadowProjector{1.0f};
    // The shadow state of the visual being drawn.
    struct DrawShadow {
        ShadowMode mode = ShadowMode::None;
        glm::vec4 color{0.0f};
        float density = 1.0f;
    } drawShadow;
    // The deformations and shadow-map state of the mesh visual being drawn.
    struct DrawDeform {
        BlendShapesMode blendShapesMode = BlendShapesMode::None;
        std::vector<ActiveBlendShape> blendShapes;
        bool instancingFallback = false;
        // The draw's blend-shape buffers and their weights.
        std::vector<std::shared_ptr<INativeBuffer>> shapeBuffers;
        std::array<float, 12> shapeWeights{};
        // A caster drawn into the shadow map accumulates its shadow; the blend function
        // follows the lens's exporter version.
        bool accumulateShadow = false;
        std::uint32_t exporterVersion = 0;
    } drawDeform;
    // The clip distance of the stereo draw in progress: to be switched on at its first draw
    // call, or on (and switched off when the draw ends).
    enum class DrawClip : std::uint8_t { Off, Pending, On } drawClip = DrawClip::Off;
    std::vector<float> blendShapeScratch;
    std::vector<glm::vec4> skinBoneRows;
    std::vector<glm::mat3> skinNormalMatrices;
    void renderBaseMeshVisual(FlatVisualId visual, FlatPassId pass);
    void updateBlendStacks(RenderObject& object, std::span<const ActiveBlendShape> cpuShapes);
    void cpuBlendShapes(RenderObject& object, std::vector<std::shared_ptr<INativeBuffer>>& buffers,
                        std::array<float, 12>& weights, bool firstStack, bool withNormals);
    void applyShadowAccumulation();
    float sceneTime = 0.0f;
    float frameDelta = 0.0f;
    GLMipmapLoader::RunMode mipmapRunMode = GLMipmapLoader::RunMode::Synchronous;
    Statistics stats;
};

}  // namespace BV::Diorel::Rendering
