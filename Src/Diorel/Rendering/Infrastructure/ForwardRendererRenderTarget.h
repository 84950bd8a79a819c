#pragma once
// The renderer-side object behind a render-target provider: the presented
// texture, the single-sampled render surface (exchanged with the presented one
// when a pass is finished), per mip level a multisampled surface and auxiliary
// depth-stencil surfaces. Textures are made when a pass first needs them and
// kept across frames. The colour surfaces offer consumer leases: one a
// consumer holds is not drawn into again until it is given back, a spare
// surface stands in for it meanwhile.

#include "Src/Common/Geometry/Size.h"
#include "Src/Common/Graphics/INativeTexture.h"
#include "Src/Diorel/Primitives/IResourceProvider.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace BV::Diorel::Rendering {

struct TextureCreationDescriptor;

class IRenderTarget {
public:
    virtual ~IRenderTarget() = default;
    virtual const std::shared_ptr<Graphics::INativeTexture>& getNativeTexture() const = 0;
    virtual void setTextureFormat(Graphics::INativeTexture::Format format) = 0;
    virtual void setResolution(const Size<unsigned>& size, bool mipmaps) = 0;
    virtual void setOutputTarget(std::shared_ptr<Graphics::INativeTexture> texture) = 0;
    virtual const std::shared_ptr<Graphics::INativeTexture>& getOutputTarget() const = 0;
};

class ForwardRendererRenderTarget final : public IRenderTarget,
                                          public Resources::ResourceProvider<Graphics::INativeTexture> {
public:
    using Format = Graphics::INativeTexture::Format;
    using TexturePtr = std::shared_ptr<Graphics::INativeTexture>;

    explicit ForwardRendererRenderTarget(Scene* scene);

    const TexturePtr& getNativeTexture() const override { return nativeTexture; }
    void setTextureFormat(Format format) override;
    void setResolution(const Size<unsigned>& size, bool mipmaps) override;
    void setOutputTarget(TexturePtr texture) override;
    const TexturePtr& getOutputTarget() const override;

    std::vector<Common::Resources::IResource*> getUnderlyingResources() override;
    Resources::LoadStatus getLoadStatus() const override {
        return nativeTexture ? Resources::LoadStatus::Loaded : Resources::LoadStatus::Idle;
    }
    void load(Resources::LoadHint) override {}
    void clear() override {}
    void visit(Resources::IResourceProviderVisitor*) override {}
    void read(Serialization::IDeserializationContext*) override;
    void write(Serialization::ISerializationContext*) override;
    std::string_view getTypeName() const override { return "ForwardRendererRenderTarget"; }
    Graphics::INativeTexture* acquireInternal() override { return nativeTexture.get(); }

    Format getTextureFormat() const { return format; }
    // "Mipmap level exceeds render target maximum mipmaps" past the last level.
    const Size<unsigned>& getResolution(unsigned level) const;
    std::size_t getLevelCount() const { return resolutions.size(); }
    std::int32_t getRenderOrder() const { return renderOrder; }
    void setRenderOrder(std::int32_t order) { renderOrder = order; }
    unsigned getSamples() const { return msaaEnabled ? samples : 1; }
    bool isMsaaEnabled() const { return msaaEnabled; }
    bool isDepthEnabled() const { return depthEnabled; }
    std::uint32_t getID() const { return id; }

    // The presented texture, to read or compare; drawn into only through
    // getResolvedTargetForDrawing.
    const TexturePtr& getOrCreateResolvedTarget();
    // The presented texture about to be overwritten: a held one is first exchanged for a spare.
    const TexturePtr& getResolvedTargetForDrawing();
    // The render surface (the resolve target when multisampled); a held one is
    // exchanged for a spare, so what it returns may be drawn into.
    const TexturePtr& getNonMsaaTarget();
    const TexturePtr& getMsaaTarget(unsigned level);
    const TexturePtr& getAuxNonMsaaDepthStencilTarget(unsigned level);
    const TexturePtr& getAuxMsaaDepthStencilTarget(unsigned level);

    TextureCreationDescriptor createNonMsaaTextureDescriptor(Format textureFormat, unsigned level) const;
    TextureCreationDescriptor createMsaaTextureDescriptor(Format textureFormat, unsigned level,
                                                          unsigned sampleCount) const;

    static bool isRenderableFormat(Format format);

    // Written by the frame-buffer attachments when a pass begins or switches.
    bool msaaEnabled = false;
    bool depthEnabled = false;
    unsigned samples = 1;

    // The presented texture and the render surface change places when a pass is presented.
    void swapPresentedAndRenderSurface() { nativeTexture.swap(nonMsaaTarget); }

    // What a frame changes of the target (its surfaces, the spares and the pass switches),
    // put back after a frame that must leave it as it was and drew into twins of the surfaces
    // (a warm-up): a surface it made where there was none stays, as the next frame would make it.
    struct Surfaces {
        TexturePtr nativeTexture;
        TexturePtr outputTarget;
        TexturePtr nonMsaaTarget;
        std::vector<TexturePtr> msaaTargets;
        std::vector<TexturePtr> auxDepthTargets;
        std::vector<TexturePtr> auxMsaaDepthTargets;
        std::vector<TexturePtr> spareSurfaces;
        bool msaaEnabled = false;
        bool depthEnabled = false;
        unsigned samples = 1;
        std::int32_t renderOrder = INT32_MIN;
    };
    Surfaces saveSurfaces() const;
    void restoreSurfaces(Surfaces surfaces);

private:
    void dropTextures();
    void checkLevel(unsigned level) const;
    static TexturePtr create(const TextureCreationDescriptor& descriptor);
    TexturePtr createSurface() const;
    void replaceIfHeld(TexturePtr& surface);

    TexturePtr nativeTexture;
    TexturePtr outputTarget;
    TexturePtr nonMsaaTarget;
    std::vector<TexturePtr> msaaTargets;
    std::vector<TexturePtr> auxDepthTargets;
    std::vector<TexturePtr> auxMsaaDepthTargets;
    // Surfaces parked while a consumer holds them, and free ones given back.
    std::vector<TexturePtr> spareSurfaces;
    Format format = Format::RGBA8;
    std::vector<Size<unsigned>> resolutions{Size<unsigned>{0, 0}};
    bool mipmapsRequested = false;
    std::int32_t renderOrder = INT32_MIN;
    std::uint32_t id;
};

}  // namespace BV::Diorel::Rendering
