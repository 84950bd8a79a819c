#pragma once
// A texture provider over a texture that its owner points at and replaces: a native
// texture, an engine texture (wrapped for the current back end) or a region of an atlas
// (the whole atlas seen through the region's transform). The renderer's copies of
// targets, the frame's background picture and glyph atlases use it. A scene file keeps
// only its type: a proxy read back holds no texture.

#include <memory>
#include <span>
#include <vector>

#include "Src/Diorel/Infrastructure/TexturePacker.h"
#include "Src/Diorel/Primitives/TextureProvider.h"
#include "Src/Diorel/Rendering/SequencedProxyTextureReplayHandler.h"

namespace BV {
class TextureBase;
}

namespace BV::Diorel::Resources {

class ProxyTextureProvider final : public TextureProvider {
public:
    static constexpr const char* typeNameString = "Provider.ProxyTextureProvider";
    static int32_t getVisibility() { return 100; }

    explicit ProxyTextureProvider(Scene* scene = nullptr);
    ProxyTextureProvider(Scene* scene, std::shared_ptr<Graphics::INativeTexture> texture);
    ProxyTextureProvider(Scene* scene, std::shared_ptr<TextureBase> texture);
    ProxyTextureProvider(Scene* scene, std::shared_ptr<Infrastructure::TexturePacker::PackedTextureRef> region);

    std::string_view getTypeName() const override { return typeNameString; }
    bool isOfType(std::string_view name) const override {
        return name == typeNameString || TextureProvider::isOfType(name);
    }
    int32_t getReplayResourceKind() const override { return 15; }
    void markReplayResources(ReplayResourceRegistry*) const override { replayIndex_ = NO_REPLAY_UID; }
    void write(Serialization::ISerializationContext* context) override;
    void load(LoadHint) override {}
    void visit(IResourceProviderVisitor* visitor) override;
    LoadStatus getLoadStatus() const override { return proxiedTexture_ ? LoadStatus::Loaded : LoadStatus::Idle; }
    Graphics::INativeTexture* acquireInternal() override { return proxiedTexture_.get(); }

    // Records the texture's size and format; the transform stays.
    void update(std::shared_ptr<Graphics::INativeTexture> texture);
    // The same with a new texture-coordinate transform.
    void update(std::shared_ptr<Graphics::INativeTexture> texture, const glm::mat3& transform);
    // Wraps the engine texture as an RGBA8 texture of the current back end.
    void update(std::shared_ptr<TextureBase> texture);
    // The region's atlas through the region's transform; an atlas that is gone leaves
    // the proxy empty with its previous size and transform.
    void update(const std::shared_ptr<Infrastructure::TexturePacker::PackedTextureRef>& region);
    void resetProxy();
    // Reported size and format until the next update; the texture stays.
    void overrideDimensions(uint32_t width, uint32_t height, Format format);
    const std::shared_ptr<Graphics::INativeTexture>& getTexture() const { return proxiedTexture_; }
    // How a recording keeps this texture; none by default.
    const std::shared_ptr<SequencedProxyTextureReplayHandler>& getReplayHandler() const { return replayHandler_; }
    void setReplayHandler(std::shared_ptr<SequencedProxyTextureReplayHandler> handler) {
        replayHandler_ = std::move(handler);
    }

    struct ReplayEntry {
        uint16_t width = 0;
        uint16_t height = 0;
        uint8_t format = 0;
        uint8_t reserved = 0;
        uint16_t replayIndex = NO_REPLAY_UID;
        glm::mat3 transform{1.0f};
        static void registerSchema(ReplayReflect& reflect);
    };
    using ReplayTable = Diorel::ReplayTable<ProxyTextureProvider, ReplayEntry>;
    static void recordResourcesToReplay(ReplayTable* table, std::span<const IReplayResource* const> resources,
                                        ReplayResourceRegistry& registry);
    static void updateResourcesFromReplay(const ReplayTable* table,
                                          std::vector<std::shared_ptr<ProxyTextureProvider>>& providers);

protected:
    // The recorded values are always set; nothing is read from the texture lazily.
    void initInternal() override {}

private:
    std::shared_ptr<Graphics::INativeTexture> proxiedTexture_;
    mutable uint16_t replayIndex_ = NO_REPLAY_UID;
    std::shared_ptr<SequencedProxyTextureReplayHandler> replayHandler_;
};

}  // namespace BV::Diorel::Resources
