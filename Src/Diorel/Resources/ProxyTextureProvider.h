#pragma once
// A texture provider over a native texture that its owner points at and
// resets: the renderer's copies of targets, the frame's background picture,
// the textures an effect binds for one call. Never part of a scene file.

#include "Src/Diorel/Resources/TextureProvider.h"

#include <memory>

namespace BV::Diorel::Resources {

class ProxyTextureProvider final : public TextureProvider {
public:
    explicit ProxyTextureProvider(Scene* scene = nullptr) : TextureProvider(scene) {}

    std::string getTypeName() const override { return "Provider.ProxyTextureProvider"; }
    void read(Serialization::IDeserializationContext*) override {}
    void write(Serialization::ISerializationContext*) override {}
    void load(LoadHint) override {}
    void visit(IResourceProviderVisitor*) override {}
    LoadStatus getLoadStatus() const override { return texture_ ? LoadStatus::Loaded : LoadStatus::Idle; }
    Graphics::INativeTexture* acquireInternal() override { return texture_.get(); }

    // Points the proxy at a texture (with its texture-coordinate transform).
    void update(std::shared_ptr<Graphics::INativeTexture> texture, const glm::mat3& transform = glm::mat3(1.0f));
    void resetProxy() { update(nullptr); }
    const std::shared_ptr<Graphics::INativeTexture>& getTexture() const { return texture_; }

protected:
    void initInternal() override;

private:
    std::shared_ptr<Graphics::INativeTexture> texture_;
};

}  // namespace BV::Diorel::Resources
