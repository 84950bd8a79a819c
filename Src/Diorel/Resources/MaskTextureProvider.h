#pragma once
// One named image of the engine's mapped-image table (segmentation masks, avatar images)
// as a single-channel texture. A script hands over the name; the image is copied once per
// name, and again only when a name is set anew.

#include <memory>
#include <string>
#include <string_view>

#include "Src/Diorel/Primitives/TextureProvider.h"

namespace BV {
class ImageObjC;
}
namespace BV::Diorel::Scripting {
class Binder;
}

namespace BV::Diorel::Resources {

class MaskTextureProvider final : public TextureProvider {
public:
    static constexpr const char* typeNameString = "Provider.MaskTextureProvider";
    static int32_t getVisibility() { return 25; }

    explicit MaskTextureProvider(Scene* scene);
    ~MaskTextureProvider() override;

    std::string_view getTypeName() const override { return typeNameString; }
    bool isOfType(std::string_view name) const override {
        return name == typeNameString || TextureProvider::isOfType(name);
    }
    // Nothing but the type is stored: the key comes from scripts.
    void read(Serialization::IDeserializationContext*) override {}
    void write(Serialization::ISerializationContext* context) override;
    void clear() override;
    void visit(IResourceProviderVisitor* visitor) override;
    Graphics::INativeTexture* acquireInternal() override { return outputTexture_.get(); }
    // Copies the keyed image unless it is already shown; without it the status stays.
    void load(LoadHint hint) override;

    // Clears and loads the image of the new key.
    void setKey(const std::string& key);
    const std::string& getKey() const { return imageKey_; }

    // Nothing without an image.
    void reinitializeTexture(const std::shared_ptr<ImageObjC>& image);

    static void bindScript(Scripting::Binder& binder);

private:
    std::shared_ptr<Graphics::INativeTexture> outputTexture_;
    std::string imageKey_;
};

}  // namespace BV::Diorel::Resources
