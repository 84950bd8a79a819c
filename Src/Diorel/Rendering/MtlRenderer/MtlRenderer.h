#pragma once
// The Metal back end of the forward renderer. Every frame is recorded into
// render scopes of four command buffers (uploads, mipmaps, draws, read-backs,
// run in that order); each render target is one render encoder; texture
// uploads, mipmap generation and read-backs run as blits when the scope ends.

#include "Src/Diorel/Primitives/Sampler.h"
#include "Src/Diorel/Rendering/FlatSceneTmp.h"
#include "Src/Diorel/Graphics/INativeBuffer.h"
#include "Src/Diorel/Rendering/Infrastructure/ForwardRenderer.h"
#include "Src/Diorel/Rendering/MtlRenderer/MtlShader.h"
#include "Src/Diorel/Rendering/MtlRenderer/MtlShaderStateItem.h"
#include "Src/Diorel/Rendering/MtlRenderer/MtlUniformRing.h"
#include "platform/metal/MetalTypes.h"

#include <glm/mat4x4.hpp>

#include <array>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace Mtl {
class Buffer;
class CommandBuffer;
class CommandQueue;
class DepthStencilState;
class Device;
class RenderCommandEncoder;
}  // namespace Mtl

namespace BV {
class ImageObjC;
}

namespace BV::Diorel::Infrastructure {
enum class PredefinedTexture : std::uint8_t;
}
namespace BV::Diorel::Primitives {
class Material;
}

namespace BV::Diorel::Rendering {

class IMtlTexture;
class MtlShaderStateItem;
class MtlTexture;
class RenderObject;
struct FlatPass;

class MtlRenderer : public ForwardRenderer {
public:
    enum class CommandBufferWaitType : std::uint32_t { None = 0, Completed = 1, Scheduled = 2 };

    struct DepthStencilStateKey {
        bool depthTest = false;
        bool depthWrite = true;
        std::uint8_t depthFunction = 7;
        bool operator<(const DepthStencilStateKey& other) const;
        bool operator==(const DepthStencilStateKey&) const = default;
    };

    struct CommandBufferStates {
        std::int32_t mainId = 0;
        std::shared_ptr<Mtl::CommandBuffer> main, mips, uploads, copies, lastCopies;
        std::vector<std::pair<std::int32_t, std::shared_ptr<Mtl::CommandBuffer>>> tracked;
        std::vector<std::pair<std::int32_t, std::shared_ptr<MtlShaderStateItem>>> listeners;
        std::int32_t nextId = 0;
        std::pair<std::int32_t, std::shared_ptr<Mtl::CommandBuffer>> createCommandBufferWithID(
            Mtl::CommandQueue& queue);
        // Lists a pipeline state for the main buffer's completion, once per run of its draws.
        void listen(const std::shared_ptr<MtlShaderStateItem>& item);
    };

    struct CopyJob {
        CopyJob(std::shared_ptr<Mtl::Buffer> buffer, std::shared_ptr<Graphics::INativeTexture> texture,
                const Mtl::Region& region, std::int32_t level, std::int32_t bytesPerRow,
                std::shared_ptr<void> userData);
        std::shared_ptr<Mtl::Buffer> buffer;
        Mtl::Region region;
        std::int32_t level;
        std::int32_t bytesPerRow;
        std::shared_ptr<void> userData;
        std::shared_ptr<Graphics::INativeTexture> texture;
    };

    // Finished read-backs. Completion handlers hold it weakly: one that runs after the
    // renderer is gone finds nothing to fill. A read-back whose copy failed carries no image.
    struct CompletedImages {
        std::mutex mutex;
        std::deque<std::pair<std::shared_ptr<ImageObjC>, std::shared_ptr<void>>> images;
    };

    struct ActiveBlendShape {
        std::string name;
        float weight = 0.0f;
        float elapsed = 0.0f;
    };

    struct DataToRender {
        Resources::RenderObjectProvider* provider = nullptr;
        FlatVisualId visualId;
        FlatPassId passId;
        glm::mat4 modelMatrix{1.0f};
        bool skinned = false;
        Primitives::RenderingSpace renderingSpace = Primitives::RenderingSpace::ObjectSpace;
        BlendShapesMode blendShapesMode = BlendShapesMode::None;
        ShadowMode shadowMode = ShadowMode::None;
        glm::vec4 shadowColor{0.0f};
        float shadowDensity = 0.0f;
        // Sorted by elapsed time, the most recently changed first.
        std::vector<ActiveBlendShape> activeBlendShapes;
        // The visual's bone matrices, one per bone of the render object.
        std::span<const glm::mat4> bones;
    };

    // Blend shapes on the GPU: at most six buffers, weights in "weights0".."weights2".
    static constexpr std::size_t MAX_GPU_BLEND_SHAPES = 6;
    using BlendShapeWeights = std::array<float, 12>;

    MtlRenderer();
    ~MtlRenderer() override;

    // The renderer core's primitives.
    void render(Resources::RenderObjectProvider* provider, FlatPassId pass, const glm::mat4& world) override;
    void renderVisual(FlatVisualId visual, FlatPassId pass) override;
    std::int32_t getTextureOrigin() const override { return 0; }
    bool supportsRenderTargetMipmaps() const override { return true; }
    int getMaxSamplesSupported() const override { return 4; }
    bool canGenerateMipmap(int width, int height, Graphics::INativeTexture::Format format) const override;
    bool getAllowAntialiasing(const Chain&) const override { return allowAntialiasing; }
    bool getAllowFXAA() const override { return true; }
    bool isHardwareSupported(Primitives::WrapMode mode, bool isPowerOfTwo) const override;
    bool isShaderBound() const override { return boundShader != nullptr; }
    bool canSupportAntialiasing() const;
    // Intel devices (by name, any case) clear mipmap levels other than 0 by a draw as well as
    // by the load action; the switch can be set for other devices.
    static bool isIntelDeviceName(std::string name);
    bool clearsMipmapLevelsByDraw() const { return isIntelGpu; }
    void setClearsMipmapLevelsByDraw(bool value) { isIntelGpu = value; }
    using ForwardRenderer::drawFullScreenQuad;
    void drawFullScreenQuad(std::span<const ScreenTextureEffect::ColorDescriptor> descriptors) override;

    // Frames and chains.
    void beginFrame() override;
    void endFrame() override;
    void prerender() override;
    void endChain(const Chain& chain) override;
    void prepareInputTextures(std::span<Resources::TextureProvider* const> inputs,
                              Resources::TextureProvider* depth) override;

    // Render targets and blits.
    void beginRenderTarget(const RenderTargetDescriptor& descriptor) override;
    void endRenderTarget(StoreAction colorAction, StoreAction depthAction) override;
    void setViewport(const Viewport& viewport) override;
    void blit(const std::shared_ptr<Graphics::INativeTexture>& source, std::uint32_t sourceLevel,
              const std::shared_ptr<Graphics::INativeTexture>& destination, std::uint32_t destinationLevel) override;
    void blitInternal(const std::shared_ptr<Graphics::INativeTexture>& source, std::uint32_t sourceLevel,
                      const std::shared_ptr<Graphics::INativeTexture>& destination, std::uint32_t destinationLevel,
                      std::uint32_t x, std::uint32_t y, std::uint32_t width, std::uint32_t height,
                      const glm::mat3& uvTransform);
    void blitDepthTexture(const std::shared_ptr<Graphics::INativeTexture>& source,
                          const std::shared_ptr<Graphics::INativeTexture>& destination) override;

    // Render scopes and texture jobs.
    void beginRenderScope();
    void endRenderScope(CommandBufferWaitType wait);
    bool isScopeOpen() const { return commandBufferStates->main != nullptr; }
    void addUploadJob(const std::shared_ptr<Graphics::INativeTexture>& texture);
    void addMipmapJob(const std::shared_ptr<Graphics::INativeTexture>& texture);
    void readImageAsync(const std::shared_ptr<Graphics::INativeTexture>& texture, std::shared_ptr<void> userData);
    std::optional<std::pair<std::shared_ptr<ImageObjC>, std::shared_ptr<void>>> getImage();
    std::size_t completedImageCount();
    void completeAllReadingImages();
    Mtl::CommandQueue& getCommandQueue() { return *commandQueue; }
    const CommandBufferStates& getCommandBufferStates() const { return *commandBufferStates; }
    const MtlUniformRing& getUniformRing() const { return *uniformRing; }

    // The draw path.
    void renderObject(const DataToRender& data);
    // One render object with a flat pass and a shader variant, inside a render target.
    void render(RenderObject& object, const FlatPass& pass, MtlShader& shader, const DataToRender& data);
    // Blend shapes of a draw: up to six on the GPU, the surplus summed on the CPU into the
    // render object's two stacks (weights below 1 in the first, the others in the second).
    void applyBlendShapes(MtlShaderStateItem& item, RenderObject& object, const DataToRender& data);
    void gpuBlendShapes(MtlShaderStateItem& item, std::span<const std::shared_ptr<INativeBuffer>> buffers,
                        const BlendShapeWeights& weights);
    void cpuBlendShapes(RenderObject& object, std::vector<std::shared_ptr<INativeBuffer>>& buffers,
                        BlendShapeWeights& weights, bool firstStack, bool withNormals);
    static void updateBlendStacks(RenderObject& object, const std::multimap<float, std::string>& cpuShapes);
    // Draws every skin group with its bones' model and normal matrices.
    void renderSkinned(MtlShaderStateItem& item, const RenderObject& object, const DataToRender& data,
                       std::uint32_t instances);
    void setCamera(const FlatCameraTmp* camera) { currentCamera = camera; }
    const std::shared_ptr<Mtl::DepthStencilState>& getDepthStencilState(const DepthStencilStateKey& key);
    std::size_t depthStencilStateCount() const { return depthStencilStates.size(); }

    // Scene uniforms and textures of a draw.
    void updateUniforms(const FlatPass& pass, MtlShaderStateItem& item);
    // A screen-space mesh holds the output's device coordinates (y up): its model-view-projection
    // is the identity, the camera's view and projection staying for the rest.
    void updateGlobalUniforms(MtlShaderStateItem& item, const glm::mat4& model);
    void updateShadowsUniforms(MtlShaderStateItem& item, ShadowMode mode, const glm::vec4& shadowColor,
                               float shadowDensity);
    // Each answers the number of lights of the set.
    std::size_t updatePointLightsUniforms(MtlShaderStateItem& item);
    std::size_t updateDirectionalLightsUniforms(MtlShaderStateItem& item);
    std::size_t updateAmbientLightsUniforms(MtlShaderStateItem& item);
    void prepareScreenTexture(const FlatPass& pass, MtlShaderStateItem& item);
    void updateTextures(const FlatPass& pass, MtlShaderStateItem& item);
    void setTextureUniform(MtlShaderStateItem& item, MtlShaderStateItem::TextureBlock& block,
                           Resources::TextureProvider* provider, const Primitives::Sampler& sampler);

private:
    void bindCameraAndLights(FlatVisualId visual);
    ShadowMode shadowModeOf(const FlatVisualSrc& visual) const;
    void renderBaseMeshVisual(FlatVisualId visual, FlatPassId pass);
    void renderClearScreenVisual(FlatVisualId visual);
    void renderRenderObject(MtlShaderStateItem& item, const RenderObject& object, std::uint32_t instances);
    void renderVAO(MtlShaderStateItem& item, const RenderObject& object, std::uint32_t start, std::uint32_t count,
                   std::uint32_t instances);
    void applyUploadTexturesJobs();
    void applyGenMipsJobs();
    void applyCopyTexturesJobs();
    void retireCompletedDraws();
    // The shared resources' predefined texture standing in for a texture that is missing or
    // not loaded, by the uniform's texture type.
    std::shared_ptr<Graphics::INativeTexture> fallbackTexture(Mtl::TextureType type);
    std::shared_ptr<Graphics::INativeTexture> predefinedTexture(Infrastructure::PredefinedTexture index);
    // A texture as Metal samples it: itself, or for an OpenGL texture its Metal copy,
    // refreshed once per frame. Null when it has neither side.
    std::shared_ptr<Graphics::INativeTexture> metalSideOf(const std::shared_ptr<Graphics::INativeTexture>& texture);

    std::map<DepthStencilStateKey, std::shared_ptr<Mtl::DepthStencilState>> depthStencilStates;
    bool allowAntialiasing = false;
    std::shared_ptr<Mtl::Device> device;
    std::shared_ptr<Mtl::CommandQueue> commandQueue;
    MtlShader* boundShader = nullptr;
    // The bound shader's pipeline state entry while a draw is encoded.
    const std::shared_ptr<MtlShaderStateItem>* boundStateItem = nullptr;
    std::shared_ptr<Mtl::RenderCommandEncoder> renderEncoder;
    bool scopeOpenedByRenderTarget = false;
    std::shared_ptr<Mtl::Buffer> whiteColorBuffer;
    std::unique_ptr<MtlUniformRing> uniformRing;
    std::shared_ptr<CommandBufferStates> commandBufferStates;
    Primitives::Sampler defaultSampler;
    std::map<const void*, std::shared_ptr<Graphics::INativeTexture>> uploadJobs;
    std::map<const void*, std::shared_ptr<Graphics::INativeTexture>> mipmapJobs;
    std::vector<CopyJob> copyJobs;
    std::shared_ptr<CompletedImages> completedImages;
    std::shared_ptr<Primitives::Material> clearScreenMaterial;
    bool isIntelGpu = false;
    glm::vec2 cachedDepthBias{0.0f};
    std::uint8_t cachedFillMode = 0;
    DepthStencilStateKey cachedDepthStencilKey;
    PipelineStateKey pipelineKey;
    // Chain outputs that OpenGL reads, handed over at the end of the frame.
    std::vector<std::shared_ptr<Graphics::INativeTexture>> chainOutputs;
    // Metal copies of chain inputs that only OpenGL sees, one per input slot: a scope
    // still reading one input's copy is never overwritten by another's.
    std::array<std::shared_ptr<Graphics::INativeTexture>, MAX_COLOR> inputTextureCopies;
    struct GLCopy {
        std::uint64_t frame = 0;
        std::shared_ptr<Graphics::INativeTexture> copy;
    };
    std::map<const void*, GLCopy> glTextureCopies;
    std::uint64_t frameNumber = 1;

    // The scene state of the draw in progress.
    const FlatCameraTmp* currentCamera = nullptr;
    const FlatLightSet* lightSet = nullptr;
    float sceneTime = 0.0f;
    float frameDelta = 0.0f;
    std::shared_ptr<RenderObject> fullScreenQuad;
    std::vector<std::uint8_t> blendShapeScratch;
    std::array<std::shared_ptr<MtlShader>, 4> fullScreenShaders;
};

}  // namespace BV::Diorel::Rendering
