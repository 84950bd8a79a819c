#pragma once
// A texture of one emoji character: the host draws the character (through the scene's
// emoji system), the picture is uploaded into a texture and served through a proxy held
// as the chained provider. Not part of a scene file.

#include <string>
#include <string_view>

#include "Src/Diorel/Primitives/TextureProvider.h"

namespace BV::Diorel::Resources {

class EmojiTextureProvider final : public TextureProvider {
public:
    static constexpr const char* typeNameString = "Provider.EmojiTextureProvider";
    static int32_t getVisibility() { return 25; }

    explicit EmojiTextureProvider(Scene* scene) : TextureProvider(scene) {}

    std::string_view getTypeName() const override { return typeNameString; }
    bool isOfType(std::string_view name) const override {
        return name == typeNameString || TextureProvider::isOfType(name);
    }
    // Draws and uploads the symbol; a failure keeps the texture there was (the symbol is
    // remembered all the same).
    void setUnicodeSymbol(const std::string& symbol);
    const std::string& getUnicodeSymbol() const { return unicodeSymbol_; }

    LoadStatus getLoadStatus() const override { return chainedProvider ? LoadStatus::Loaded : LoadStatus::Idle; }
    void load(LoadHint) override {}
    Graphics::INativeTexture* acquireInternal() override { return nullptr; }
    // Pictures are stored from the top row: the vertical flip, whatever the proxy says.
    const glm::mat3& getTransform() override;
    void write(Serialization::ISerializationContext*) override {}
    void visit(IResourceProviderVisitor* visitor) override;

    static void bindScript(Scripting::Binder& binder);

private:
    std::string unicodeSymbol_;
};

}  // namespace BV::Diorel::Resources
