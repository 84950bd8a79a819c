#pragma once
// GPU texture processors: each draws one quad with one flat pass into a native
// texture through the renderer. The base supplies the begin-draw-end step; the
// screen-texture processor draws a texture through a quad of caller-chosen
// corners (and mixes an input, a warp and a screen texture). Also the format
// conversions between the renderer's texture formats and the engine's colour spaces.

#include "Src/Common/Base/NonCopyable.h"
#include "Src/Common/Graphics/INativeTexture.h"
#include "Src/Diorel/Primitives/BlendState/BlendState.h"
#include "Src/Diorel/Graphics/CompressedFormats.h"
#include "Src/Diorel/Graphics/FlatIds.h"
#include "Src/Image/Formats/ColorSpaceTypes.h"
#include "Src/Image/Formats/ImageCompressedFormat.h"

#include <glm/mat3x3.hpp>
#include <glm/vec2.hpp>
#include <glm/vec4.hpp>

#include <array>
#include <memory>
#include <optional>

namespace BV::Diorel::Primitives {
class Material;
class Mesh;
class Texture;
}  // namespace BV::Diorel::Primitives
namespace BV::Diorel::Resources {
class MeshRenderObjectProvider;
class RenderObjectProvider;
}  // namespace BV::Diorel::Resources

namespace BV::Diorel::Rendering {

class IRenderer;

using QuadCorners = std::array<glm::vec2, 4>;

class InputTextureProcessGPU : public NonCopyable {
public:
    virtual void process(IRenderer* renderer, const std::shared_ptr<Primitives::Texture>& source,
                         const std::shared_ptr<Graphics::INativeTexture>& target, const QuadCorners& corners,
                         const glm::mat3& meshTransform, Primitives::BlendMode blendMode, bool discard) = 0;
    virtual ~InputTextureProcessGPU() = default;

    // Begins the target (cleared with the colour when given, else its content kept
    // unless `discard`), sets the viewport to it and draws; the caller ends the target.
    static void renderNoEndRenderTarget(IRenderer* renderer, FlatPassId pass,
                                        const std::shared_ptr<Graphics::INativeTexture>& target,
                                        Resources::RenderObjectProvider* quad, bool discard,
                                        const std::optional<glm::vec4>& clearColor = std::nullopt);
    static void render(IRenderer* renderer, FlatPassId pass, const std::shared_ptr<Graphics::INativeTexture>& target,
                       Resources::RenderObjectProvider* quad, bool discard);
    // Stores colour, drops depth.
    static void endRenderTarget(IRenderer* renderer);
};

class ScreenTextureProcessGPU : public InputTextureProcessGPU {
public:
    ScreenTextureProcessGPU();
    ~ScreenTextureProcessGPU() override;

    void process(IRenderer* renderer, const std::shared_ptr<Primitives::Texture>& source,
                 const std::shared_ptr<Graphics::INativeTexture>& target, const QuadCorners& corners,
                 const glm::mat3& meshTransform, Primitives::BlendMode blendMode, bool discard) override;
    void processNoEndRenderTarget(IRenderer* renderer, const std::shared_ptr<Primitives::Texture>& source,
                                  const std::shared_ptr<Graphics::INativeTexture>& target, const QuadCorners& corners,
                                  const glm::mat3& meshTransform, Primitives::BlendMode blendMode,
                                  const std::optional<glm::vec4>& clearColor, bool discard);
    // Draws `input` (and `warp` when given) with `screen` behind it; ends the target.
    void processWarp(IRenderer* renderer, const std::shared_ptr<Primitives::Texture>& input,
                     const glm::vec2& inputDenorm, const std::shared_ptr<Primitives::Texture>& warp, bool floatWarp,
                     const std::shared_ptr<Primitives::Texture>& screen,
                     const std::shared_ptr<Graphics::INativeTexture>& target, const QuadCorners& corners,
                     const glm::mat3& meshTransform, Primitives::BlendMode blendMode, bool discard);
    // The corners become the quad's four positions.
    void updateMesh(const QuadCorners& corners);

    static std::shared_ptr<Primitives::Material> screenTextureUpdateMaterial();
    static std::shared_ptr<Primitives::Material> screenTextureWarpUpdateMaterial(bool enableWarp, bool floatWarp);
    // The mesh transform in texture coordinates, followed by the screen texture's own transform.
    static glm::mat3 warpScreenTransform(const glm::mat3& screenTransform, const glm::mat3& meshTransform);

    const std::shared_ptr<Primitives::Mesh>& getMesh() const { return mesh; }
    const std::shared_ptr<Primitives::Material>& getMaterial() const { return material; }
    // The warp material drawn with those settings; null before the first such draw.
    const std::shared_ptr<Primitives::Material>& getWarpMaterial(bool enableWarp, bool floatWarp) const;

private:
    std::shared_ptr<Resources::MeshRenderObjectProvider> renderObject;
    std::shared_ptr<Primitives::Mesh> mesh;
    std::shared_ptr<Primitives::Material> material;
    // One per define set: no warp, warp, float warp.
    std::array<std::shared_ptr<Primitives::Material>, 3> warpMaterials;
};

// Maps the renderer's formats to the engine's colour spaces; "unknown format" for others.
ColorSpace toBVColorspace(Graphics::INativeTexture::Format format);
Graphics::INativeTexture::Format toRenderingFormat(ColorSpace colorSpace);

}  // namespace BV::Diorel::Rendering
