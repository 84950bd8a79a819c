#pragma once
// A provider a lens declares for mip-mapped sampling of another texture: it chains to
// its input texture's provider, or, without an input, to the scene's camera texture.

#include <memory>

#include "Src/Diorel/Primitives/TextureProvider.h"

namespace BV::Diorel::Primitives {
class Texture;
}

namespace BV::Diorel::Resources {

class MipmapTextureProvider final : public TextureProvider {
public:
    static constexpr const char* typeNameString = "Provider.MipmapTextureProvider";
    static int32_t getVisibility() { return 50; }

    explicit MipmapTextureProvider(Scene* scene);

    std::string_view getTypeName() const override { return typeNameString; }
    bool isOfType(std::string_view name) const override {
        return name == typeNameString || TextureProvider::isOfType(name);
    }
    void read(Serialization::IDeserializationContext* context) override;
    void write(Serialization::ISerializationContext* context) override;
    void visit(IResourceProviderVisitor* visitor) override;
    LoadStatus getLoadStatus() const override;
    // The chain does the work: the provider has no texture of its own.
    Graphics::INativeTexture* acquireInternal() override { return nullptr; }
    // Chains to the input's provider (or the camera's); a later input takes effect here.
    void load(LoadHint hint) override;

    const std::shared_ptr<Primitives::Texture>& getInput() const { return input_; }
    void setInput(std::shared_ptr<Primitives::Texture> input) { input_ = std::move(input); }

private:
    std::shared_ptr<Primitives::Texture> input_;
};

}  // namespace BV::Diorel::Resources
