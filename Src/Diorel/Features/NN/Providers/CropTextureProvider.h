#pragma once
// A rotated window of another texture (its input). It has no pixels of its own: consumers
// get the input seen through the crop (its texture transform composes the crop with the
// input's), and the model-input pipeline reads the window, its rotation and matrices. The
// base of the face, rectangle and object-tracking crop providers, which move the window.

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <glm/mat3x3.hpp>
#include <glm/vec2.hpp>

#include "Src/Diorel/Core/Replay/Replay.h"
#include "Src/Diorel/Primitives/TextureProvider.h"

namespace BV::Diorel {
class Rect;
}
namespace BV::Diorel::Primitives {
class Texture;
}

namespace BV::Diorel::Features::NN::Providers {

struct CropInfo {
    // The window in the input's normalised coordinates (-1..1, y up).
    std::shared_ptr<Rect> cropRect;
    float rotation = 0.0f;  // radians, about the window's centre
    glm::mat3 fullAffine{1.0f};
    // False while there is nothing to crop; models do not run on an invalid crop.
    bool isValid = true;
};

// The window's corners (L, T), (L, B), (R, T), (R, B) on the input, in the aspect-corrected
// space (y divided by the aspect).
std::array<glm::vec2, 4> computeCropCorners(const CropInfo& info, float aspect, float shear);
// Input normalised coordinates to crop-normalised ones (y pointing down).
glm::mat3 computeCropMatrix(const CropInfo& info, float aspect, float shear);

class CropTextureProvider : public Resources::TextureProvider {
public:
    static constexpr std::string_view typeNameString = "Provider.CropTextureProvider";

    explicit CropTextureProvider(Scene* scene);
    ~CropTextureProvider() override;

    // Throws when the texture is drawn by this provider; the input's provider becomes the
    // chained one.
    void setInputTexture(const std::shared_ptr<Diorel::Primitives::Texture>& texture);
    const std::shared_ptr<Diorel::Primitives::Texture>& getInputTexture() const { return inputTexture_; }
    CropInfo& getCropInfo() { return cropInfo_; }
    const CropInfo& getCropInfo() const { return cropInfo_; }

    const glm::mat3& getCropTransform();
    // A UV position of the crop to the input provider's UV position.
    const glm::mat3& getTransform() override;
    uint32_t getWidth() override;
    uint32_t getHeight() override;
    // The crop has no native texture: always throws.
    Graphics::INativeTexture* acquireInternal() override;
    Resources::LoadStatus getLoadStatus() const override;
    void load(Resources::LoadHint) override {}
    void visit(Resources::IResourceProviderVisitor*) override {}

    void read(Serialization::IDeserializationContext* context) override;
    void write(Serialization::ISerializationContext* context) override;
    bool isOfType(std::string_view name) const override {
        return name == typeNameString || Resources::TextureProvider::isOfType(name);
    }
    std::string_view getTypeName() const override { return typeNameString; }

    struct ReplayEntry {
        uint8_t flags = 0;  // bit 0: the crop is valid
        int16_t replayIndex = -1;
        float rotation = 0.0f;
        float left = 0.0f, bottom = 0.0f, right = 0.0f, top = 0.0f;
        glm::mat3 fullAffine{1.0f};
        static inline bool kReplayPrimitiveType = true;
        static void registerSchema(ReplayReflect&) { kReplayPrimitiveType = false; }
    };
    using ReplayTable = Diorel::ReplayTable<CropTextureProvider, ReplayEntry>;
    void markReplayResources(ReplayResourceRegistry*) const override { replayIndex_ = -1; }
    // An empty slot leaves its entry as it was.
    static void recordResourcesToReplay(ReplayTable* table, std::span<const IReplayResource* const> resources,
                                        ReplayResourceRegistry& registry);
    // Missing providers are made without a scene; inputs and replay indices are not restored.
    static void updateResourcesFromReplay(const ReplayTable* table,
                                          std::vector<std::shared_ptr<CropTextureProvider>>& providers,
                                          ReplayResourceLoader& loader);

    // "CropTextureProvider" with its "inputTexture".
    static void bindScript(Scripting::Binder& binder);

protected:
    // Called at the end of setInputTexture.
    virtual void onTextureUpdated() {}
    float inputAspect() const;

    // The last full transform getTransform computed. It hides the base's stored transform,
    // which a crop does not use: its transform is always computed.
    glm::mat3 transform_{1.0f};

private:
    void setChainedFromInput();

    std::shared_ptr<Diorel::Primitives::Texture> inputTexture_;
    CropInfo cropInfo_;
    glm::mat3 cropTransform_{1.0f};
    mutable int16_t replayIndex_ = -1;
};

}  // namespace BV::Diorel::Features::NN::Providers
