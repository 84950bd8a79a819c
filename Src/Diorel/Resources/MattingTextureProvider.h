#pragma once
// The matte of the person in the camera picture, as the matting tracker publishes it: the
// provider asks for matting and, after every tracking update, lends the tracker's texture
// with its transform. It copies no pixels.

#include <cstdint>
#include <string>
#include <string_view>

#include "Src/Diorel/Infrastructure/IUseTracking.h"
#include "Src/Diorel/Primitives/TextureProvider.h"

namespace BV::Diorel::Scripting {
class Binder;
}

namespace BV::Diorel::Resources {

class MattingTextureProvider final : public TextureProvider, public Infrastructure::IUseTracking {
public:
    static constexpr const char* typeNameString = "Provider.MattingTextureProvider";
    static int32_t getVisibility() { return 25; }
    // The camera picture, the depth tracker and the matting tracker.
    static constexpr uint32_t TRACKING_REQUIREMENT = 0x1000000a;

    explicit MattingTextureProvider(Scene* scene);
    ~MattingTextureProvider() override;

    std::string_view getTypeName() const override { return typeNameString; }
    bool isOfType(std::string_view name) const override {
        return name == typeNameString || TextureProvider::isOfType(name);
    }
    // Nothing but the type is stored.
    void read(Serialization::IDeserializationContext*) override {}
    void write(Serialization::ISerializationContext* context) override;
    // The texture is the tracker's: nothing to drop.
    void clear() override {}
    void visit(IResourceProviderVisitor* visitor) override;
    Graphics::INativeTexture* acquireInternal() override { return outputTexture_.get(); }
    const glm::mat3& getTransform() override { return textureTransform_; }
    // Loaded with the scene frame's matting texture, else Loading without a texture.
    void load(LoadHint hint) override;

    uint32_t getTrackingRequirement() const override { return TRACKING_REQUIREMENT; }
    // The matting tracker needs nothing of the parameters.
    void updateTrackingParameters(TrackingParameters&) const override {}
    void onTrackingDataUpdated(const Infrastructure::ITrackingFrame*) override { load(LoadHint{}); }

    static void bindScript(Scripting::Binder& binder);

private:
    std::shared_ptr<Graphics::INativeTexture> outputTexture_;
    glm::mat3 textureTransform_{1.0f};
};

}  // namespace BV::Diorel::Resources
