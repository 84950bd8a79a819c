#pragma once
// The back-end independent core of the renderer. It takes the frame's flat
// scene copy, turns cameras and render-target providers into render chains,
// builds, orders and draws every camera's render units and presents the
// results. It issues no graphics call itself: a back end derives from it and
// implements the drawing primitives.

#include "Src/Diorel/Rendering/CameraEnums.h"
#include "Src/Diorel/Primitives/MeshEnums.h"
#include "Src/Diorel/Primitives/Sampler.h"
#include "Src/Diorel/Rendering/FlatContent.h"
#include "Src/Diorel/Rendering/RenderUnitsBatcher.h"
#include "Src/Diorel/Rendering/FrameStatistics.h"
#include "Src/Diorel/Graphics/IRenderer.h"
#include "Src/Diorel/Rendering/Infrastructure/FrameBufferAttachments.h"
#include "Src/Diorel/Rendering/RenderUnit.h"
#include "Src/Diorel/Rendering/RenderingEnums.h"
#include "Src/Diorel/Rendering/SamplerDescriptor.h"
#include "Src/Diorel/Rendering/ScreenTextureEffect.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <span>
#include <type_traits>
#include <vector>

namespace BV {
class Exception;
}

namespace BV::Diorel::Primitives {
class DebugRender;
class Material;
class Texture;
}  // namespace BV::Diorel::Primitives
namespace BV::Diorel::Infrastructure {
class SharedResources;
}
namespace BV::Diorel::Resources {
class ProxyTextureProvider;
}

namespace BV::Diorel::Rendering {

class INativeShader;

class ForwardRenderer : public IRenderer {
public:
    static constexpr std::size_t MAX_COLOR = FrameBufferAttachments::MAX_COLOR;

    struct Chain {
        std::vector<FlatChainEntityId> entities;
        bool useMsaa = false;
        bool useFxaa = false;
        bool clearColorEnabled = false;
        bool clearDepthEnabled = false;
        float clearDepth = 1.0f;
        std::uint32_t clearStencil = 0;
        std::array<glm::vec4, MAX_COLOR> clearColors{};
        std::size_t clearColorCount = 0;
        std::array<std::uint8_t, MAX_COLOR> clearOptions{};
        std::size_t clearOptionCount = 0;
        bool msaaOnlyWhenRequired = false;
        bool depthBufferForceOff = false;
        FrameBufferAttachments attachments;
        std::array<Resources::TextureProvider*, MAX_COLOR> inputTextures{};
        std::size_t inputTextureCount = 0;
        Resources::TextureProvider* inputDepthTexture = nullptr;
    };

    struct CameraPassState {
        bool swapColor = false;
        bool swapDepth = false;
        bool beginWithMsaa = false;
        bool beginWithDepth = false;
        bool clearColor = false;
        bool clearDepth = false;
        bool inputsNeedDraw = false;
        bool captureForMask = false;
        bool beginTargets = true;
        bool mipLevelChanged = false;
        bool copyInputs = false;
        std::uint8_t depthInputMode = 0;
    };

    struct ChainState {
        bool swappedByResolve = false;
        bool msaa = false;
        bool fxaa = false;
        bool antialiasingRequested = false;
        bool targetDirty = false;
        FrameBufferAttachments attachments;
        std::array<Resources::TextureProvider*, MAX_COLOR> inputTextures{};
        std::size_t inputTextureCount = 0;
        Resources::TextureProvider* inputDepthTexture = nullptr;
        std::vector<RenderUnit> units;
        // Copies of the targets that masks composite over, made on demand and kept.
        struct TempColorInput {
            std::shared_ptr<Resources::ProxyTextureProvider> provider;
            std::shared_ptr<Primitives::Texture> texture;
        };
        std::array<TempColorInput, MAX_COLOR> tempColorInputs{};
        std::size_t tempColorInputCount = 0;

        void resetState();
        TempColorInput& getTempColorInputTexture(std::size_t index);
    };

    struct CameraState {
        std::int32_t renderOrder = 0;
        FlatCameraId cameraId;
        FlatVisualId visualId;
        FlatPassId passId;
        CameraPassState passState;
        std::vector<RenderUnit*> units;
    };

    ForwardRenderer();
    ~ForwardRenderer() override;

    // Uniforms under which the back ends bind the camera's screen texture copy and the
    // projective-shadow inputs.
    // Names of the profiling scopes, GL debug groups and GPU markers around a camera's draws and
    // around the post-processing of a target.
    static constexpr char RENDER_CAMERA_MARKER[] = "ForwardRenderer::render(camera)";
    static constexpr char POST_PROCESS_MARKER[] = "ForwardRenderer::postProcess";

    static const PooledString ScreenTextureUniformName;
    static const PooledString ShadowTextureUniformName;
    static const PooledString ShadowColorUniformName;
    static const PooledString ShadowDensityUniformName;
    static const PooledString ProjectorMatrixUniformName;

    // IRenderer.
    void renderScene(const SceneRenderArgs& args) override;
    void warmUpScene(const SceneRenderArgs& args) override;
    bool isWarmingUp() const { return warmingUp; }
    // The time a warm-up spends on the visuals the lens keeps switched off; the visuals left
    // when it is spent build their programs in their first shown frame. The switched-on ones
    // (waiting for a face, out of view) are always drawn.
    static constexpr std::chrono::milliseconds DEFAULT_WARM_UP_BUDGET{50};
    void setWarmUpBudget(std::chrono::nanoseconds budget) { warmUpBudget = budget; }
    void resolve(IRenderTarget* target, bool force) override;
    void setFrameStatisticsEnabled(bool enabled) override { statisticsProcessor->setIsEnabled(enabled); }
    bool getFrameStatisticsEnabled() const override { return statisticsProcessor->getIsEnabled(); }
    const FrameStatistics& getFrameStatistics() const override { return frameStatistics; }
    std::shared_ptr<Graphics::INativeTexture> getCurrentScreenTexture(bool force) override;
    const RenderTargetDescriptor& getCurrentRenderTarget() const override { return currentRenderTarget; }
    void beginRenderTarget(const RenderTargetDescriptor& descriptor) override;
    void endRenderTarget(StoreAction color, StoreAction depth) override;
    void setViewport(const Viewport& rectangle) override { viewport = rectangle; }
    const Viewport& getViewport() const override { return viewport; }
    FlatContent& getFlatContent() override { return content; }
    void setInputResolution(const Size<std::uint32_t>& resolution) override { inputResolution = resolution; }

    // The frame bracket without rendering, for callers that draw into targets themselves.
    void beginRenderWithScene(const SceneRenderArgs& args);
    void endRenderWithScene(const SceneRenderArgs& args);
    void renderEntities(std::span<const FlatChainEntityId> ids);
    // A frame of the given entities (cameras and other chain members) only, in the given
    // order; an entity the flat copy does not hold is skipped.
    void renderScene(const SceneRenderArgs& args, std::span<IRenderChainEntity* const> entities);
    template <typename CameraT>
        requires(!std::is_same_v<CameraT, IRenderChainEntity> && std::is_convertible_v<CameraT*, IRenderChainEntity*>)
    void renderScene(const SceneRenderArgs& args, std::span<CameraT* const> cameras);
    void renderEntities(std::span<IRenderChainEntity* const> entities);
    template <typename CameraT>
    void renderCameras(std::span<CameraT* const> cameras);
    void renderRenderTargetProviders(const std::vector<FlatRenderTargetId>& ids);
    void renderChains(std::span<const Chain> chains);
    bool shouldRenderCamera(const FlatCameraSrc& camera) const;
    static void validateChain(const Chain& chain, const FlatContent& content);

    struct ColorInput {
        Resources::TextureProvider* input = nullptr;
        glm::vec4 clearColor{0.0f};
        std::uint8_t option = 0;
    };
    ColorInput selectColorInputTextureState(Resources::TextureProvider* input, std::size_t targetCount,
                                            const glm::vec4& clearColor, std::uint8_t option,
                                            Resources::RenderTargetProvider* target) const;

    // Frame loop steps; back ends override and call these.
    virtual void beginFrame();
    virtual void endFrame();
    virtual void beginChain(const Chain&) {}
    virtual void endChain(const Chain&) {}
    virtual void prerender();
    void renderUseRenderings();
    virtual void renderUnit(RenderUnit& unit);
    virtual bool getAllowAntialiasing(const Chain& chain) const = 0;
    virtual bool getAllowFXAA() const = 0;
    virtual bool isHardwareSupported(Primitives::WrapMode mode, bool isPowerOfTwo) const = 0;
    virtual bool isShaderBound() const = 0;
    virtual void prepareInputTextures(std::span<Resources::TextureProvider* const> inputs,
                                      Resources::TextureProvider* depth);
    virtual void prepareChainState(const Chain& chain);
    // Draws each descriptor into the colour attachment of the same index, over the whole target.
    virtual void drawFullScreenQuad(std::span<const ScreenTextureEffect::ColorDescriptor> descriptors);
    void drawFullScreenQuad(const std::shared_ptr<Graphics::INativeTexture>& texture, const glm::mat3& transform,
                            std::uint32_t mipLevel);
    void drawDepthFullScreenQuad(const ScreenTextureEffect::DepthDescriptor& descriptor);

    // Post-processing of a camera's colour target: FXAA and the mask composite into
    // `destination`, over the camera's input or clear colour where the mask says so.
    virtual void applyPostProcess(bool fxaa, const std::shared_ptr<Graphics::INativeTexture>& source,
                                  const std::shared_ptr<Graphics::INativeTexture>& destination,
                                  Resources::TextureProvider* mask, Resources::TextureProvider* input,
                                  const glm::vec4& clearColor, Components::CameraMaskChannel channel);
    void doMaskedFXAAPass(Resources::TextureProvider* input, const glm::vec4& clearColor,
                          Components::CameraMaskChannel channel,
                          const std::shared_ptr<Graphics::INativeTexture>& maskTexture, const glm::mat3& maskTransform,
                          const std::shared_ptr<Graphics::INativeTexture>& source,
                          const std::shared_ptr<Graphics::INativeTexture>& destination, bool fxaa);
    // Blurs a shadow map with its light's settings, in two passes through a pooled texture.
    void applyGaussianBlur(FlatCameraId shadowCamera, const std::shared_ptr<Graphics::INativeTexture>& source,
                           const std::shared_ptr<Graphics::INativeTexture>& destination);
    void doGaussianBlurPass(const std::shared_ptr<Graphics::INativeTexture>& texture, float radius, bool secondPass,
                            std::uint32_t kernelSize, float sigma, float step);
    // Whether a pass may sample the chain's first input directly as its screen texture.
    bool canUseInputAsScreenTexture(const FlatPass& pass) const;
    Resources::TextureProvider* getProviderOfScreenTexture(const FlatPass& pass) const;
    // Lets the last provider of a chain of providers resolve itself before it is sampled.
    void resolveScreenTexture(Resources::TextureProvider* provider);
    // Copies a depth-stencil texture into another of the same size.
    virtual void blitDepthTexture(const std::shared_ptr<Graphics::INativeTexture>& source,
                                  const std::shared_ptr<Graphics::INativeTexture>& destination) {
        blit(source, 0, destination, 0);
    }

    // Units and shaders.
    void prepareRenderUnits(const Chain& chain);
    void updateVisualRenderState(RenderUnit& unit);
    // A visual's debug geometry in the space `model` gives, cleared after drawing when it
    // clears itself; the plug-ins draw it after their units.
    void drawAndClearDebugRender(Primitives::DebugRender& debug, const glm::mat4& model);
    // Refreshes the object's meshes and draws them with the debug material, depth and blending
    // as the object asks.
    void debugRender(Primitives::DebugRender* debug, const glm::mat4& world);
    // Its line mesh, then its triangle mesh, each when not empty.
    void renderDebugRenderMeshesWithTransfrom(Primitives::DebugRender* debug, const glm::mat4& world);
    // The pass a draw uses: no pass, or a broken one, gives way to the shared blank material's
    // first pass; a broken pass's draw takes the error shader.
    FlatPassId passToDraw(FlatPassId pass, bool& useErrorShader);
    // A mesh visual whose draw failed: the error and the visual's name are logged and the
    // visual's component is switched off, so the next frames do not fail on it again.
    void disableFailedVisual(FlatVisualId visual, const Exception& error);
    // The blank material's checkerboard variant, for the visual's rendering space (a
    // screen-space mesh keeps its place).
    INativeShader* errorShader(std::uint32_t skinBonesCount,
                               Primitives::RenderingSpace renderingSpace = Primitives::RenderingSpace::ObjectSpace);
    INativeShader* prepareShader(FlatPassId pass, Primitives::RenderingSpace renderingSpace,
                                 BlendShapesMode blendShapesMode, std::uint32_t skinBonesCount,
                                 bool enableInstancingFallback, ShadowMode shadowMode,
                                 std::uint32_t colorAttachmentCount);
    const std::vector<SamplerDescriptor>& getSamplerDescriptors(const FlatPass& pass);
    SamplerDescriptorWrapMode getWrapModeForDefinesGeneration(Primitives::WrapMode mode, bool isPowerOfTwo,
                                                              bool useUVMinMax) const;
    bool areTexturesLoaded(const FlatPass& pass) const;
    std::uint32_t calculatePrimitiveCount(Primitives::Topology topology, std::uint32_t indexCount) const;
    // The indices (or vertices) the first primitive of `topology` takes.
    static std::uint32_t firstPrimitiveCount(Primitives::Topology topology);

    const CameraState& getCameraState() const { return cameraState; }
    const ChainState& getChainState() const { return chainState; }
    std::uint32_t getCurrentRenderTargetMipmapLevel() const;
    bool isRenderTargetActive() const { return renderTargetActive; }
    const Size<std::uint32_t>& getInputResolution() const { return inputResolution; }
    NullFrameStatisticsProcessor& getStatisticsProcessor() { return *statisticsProcessor; }
    void setStatisticsProcessor(std::unique_ptr<NullFrameStatisticsProcessor> processor) {
        statisticsProcessor = std::move(processor);
    }
    FrameStatistics& getMutableFrameStatistics() { return frameStatistics; }
    void setSharedResources(Infrastructure::SharedResources* resources) { sharedResources = resources; }
    RenderUnitsBatcher& getBatcher() { return batcher; }

protected:
    // Whether the back end draws a warm-up frame into scratch targets; one that cannot
    // draws none, since its frame would write the scene's own targets.
    virtual bool canWarmUp() const { return false; }
    // The end of a warm-up frame: a back end lets its scratch targets go.
    virtual void endWarmUp() {}
    // A warm-up frame's texture for a slot whose own is not there yet (a mask the tracking
    // makes later): the back end's stand-in of the kind the provider declares. Null: none.
    virtual Graphics::INativeTexture* warmUpStandIn(Resources::TextureProvider& provider) {
        (void)provider;
        return nullptr;
    }
    void renderChain(const Chain& chain);
    void prepareCameraState(FlatCameraId id);
    CameraPassState getCameraPassState(const FlatCameraSrc& camera, bool isFirst, const Chain& chain);
    void renderCameraState();
    // The pass of the shared debug material in this frame, flattened on its first use.
    FlatPassId debugRenderPassId();
    void reportFramebufferBind(const ForwardRendererRenderTarget* target, unsigned mipLevel);
    void drawInputs(const FlatCameraSrc& camera);
    // Copies every colour target for the masks to composite over and makes the copies the inputs.
    void captureTargetsForMask(const FlatCameraSrc& camera);

    FlatContent content;
    Size<std::uint32_t> inputResolution{0, 0};
    Infrastructure::SharedResources* sharedResources = nullptr;
    FrameStatistics frameStatistics;
    std::vector<FlatChainEntityId> chainEntityIds;
    std::vector<FlatRenderTargetId> renderTargetIds;
    std::vector<FrameBufferAttachments> frameAttachments;
    CameraState cameraState;
    ChainState chainState;
    FlatCameraId shadowCameraId;
    std::unique_ptr<NullFrameStatisticsProcessor> statisticsProcessor;
    std::shared_ptr<Primitives::Material> blankMaterial;
    bool renderTargetActive = false;
    // Set for the frame warmUpScene draws.
    bool warmingUp = false;
    // Whether a warm-up may still draw a switched-off visual, and the time one took.
    bool warmUpBudgetLeft() const { return warmUpSpent < warmUpBudget; }
    void spendWarmUp(std::chrono::nanoseconds time) { warmUpSpent += time; }
    RenderTargetDescriptor currentRenderTarget;
    Viewport viewport{};
    TextureWithTransform* cameraTexture = nullptr;
    Resources::TextureProvider* backgroundProvider = nullptr;

private:
    std::chrono::nanoseconds warmUpBudget = DEFAULT_WARM_UP_BUDGET;
    std::chrono::nanoseconds warmUpSpent{0};
    // Per-camera scratch lists, reused every camera and frame.
    std::vector<RenderUnit> cameraUnits;
    std::vector<FlatVisualId> visibleIds;
    std::vector<std::uint64_t> permutation;
    std::vector<std::uint64_t> permutationScratch;
    std::vector<SamplerDescriptor> samplerDescriptors;
    // The frame's chains; the first chainCount are live, the rest keep their storage.
    std::vector<Chain> chains;
    std::size_t chainCount = 0;
    Chain& newChain();
    RenderUnitsBatcher batcher;
};

template <typename CameraT>
void ForwardRenderer::renderCameras(std::span<CameraT* const> cameras) {
    std::vector<IRenderChainEntity*> entities(cameras.begin(), cameras.end());
    renderEntities(std::span<IRenderChainEntity* const>(entities));
}

template <typename CameraT>
    requires(!std::is_same_v<CameraT, IRenderChainEntity> && std::is_convertible_v<CameraT*, IRenderChainEntity*>)
void ForwardRenderer::renderScene(const SceneRenderArgs& args, std::span<CameraT* const> cameras) {
    std::vector<IRenderChainEntity*> entities(cameras.begin(), cameras.end());
    renderScene(args, std::span<IRenderChainEntity* const>(entities));
}

}  // namespace BV::Diorel::Rendering
