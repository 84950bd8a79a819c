#pragma once
// The renderer as the scene host, effects, handlers and scripts see it: the
// frame entry, render targets, single draws and what the back end can do.

#include "Src/Common/Geometry/Size.h"
#include "Src/Common/Graphics/INativeTexture.h"
#include "Src/Diorel/Graphics/FlatIds.h"
#include "Src/Diorel/Graphics/RenderTargetDescriptor.h"

#include <glm/mat4x4.hpp>

#include <cstdint>
#include <memory>

namespace BV {
class TextureWithTransform;
}
namespace BV::Diorel::Resources {
class RenderObjectProvider;
class TextureProvider;
}  // namespace BV::Diorel::Resources

namespace BV::Diorel::Rendering {

class FlatContent;
class IRenderTarget;
struct FlatSceneRes;
struct FlatSceneReplay;
struct FlatSceneSrc;
struct FrameStatistics;

// What the frame capture hands the renderer for one frame.
struct SceneRenderArgs {
    FlatSceneSrc* source = nullptr;
    FlatSceneReplay* replay = nullptr;
    FlatSceneRes* resources = nullptr;
    TextureWithTransform* cameraTexture = nullptr;
    Resources::TextureProvider* backgroundProvider = nullptr;
};

class IRenderer {
public:
    using Viewport = ::BV::Rect<std::uint32_t>;

    virtual ~IRenderer() = default;

    virtual void renderScene(const SceneRenderArgs& args) = 0;
    // Draws the scene as renderScene does, but into scratch targets of the real targets'
    // kinds, with no culling, so that every draw state of its visuals is made once; the
    // scene's own targets keep their texels. Nothing by default.
    virtual void warmUpScene(const SceneRenderArgs& args) { (void)args; }
    // Brings a target's presented texture up to date while it is being drawn.
    virtual void resolve(IRenderTarget* target, bool force) = 0;
    // Draws one render object with one flat pass.
    virtual void render(Resources::RenderObjectProvider* provider, FlatPassId pass, const glm::mat4& world) = 0;
    virtual void setFrameStatisticsEnabled(bool enabled) = 0;
    virtual bool getFrameStatisticsEnabled() const = 0;
    virtual const FrameStatistics& getFrameStatistics() const = 0;
    virtual std::shared_ptr<Graphics::INativeTexture> getCurrentScreenTexture(bool force) = 0;
    // 1: textures start at the bottom row (OpenGL), 0: at the top.
    virtual std::int32_t getTextureOrigin() const = 0;
    virtual bool supportsStereo() const { return false; }
    virtual bool supportsRenderTargetMipmaps() const { return false; }
    virtual const RenderTargetDescriptor& getCurrentRenderTarget() const = 0;
    virtual void beginRenderTarget(const RenderTargetDescriptor& descriptor) = 0;
    virtual void endRenderTarget(StoreAction color, StoreAction depth) = 0;
    virtual void blit(const std::shared_ptr<Graphics::INativeTexture>& source, std::uint32_t sourceLevel,
                      const std::shared_ptr<Graphics::INativeTexture>& destination, std::uint32_t destinationLevel) = 0;
    virtual int getMaxSamplesSupported() const = 0;
    virtual bool canGenerateMipmap(int width, int height, Graphics::INativeTexture::Format format) const = 0;
    virtual void setViewport(const Viewport& viewport) = 0;
    virtual const Viewport& getViewport() const = 0;
    virtual void renderVisual(FlatVisualId visual, FlatPassId pass) = 0;

    virtual FlatContent& getFlatContent() = 0;
    // The camera input size; render targets sized by the camera take it.
    virtual void setInputResolution(const Size<std::uint32_t>& resolution) = 0;
};

}  // namespace BV::Diorel::Rendering
