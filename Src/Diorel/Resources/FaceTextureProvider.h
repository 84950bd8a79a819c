#pragma once
// A texture that shows one face, centred, upright and scaled to a square. It owns no
// pixels: it lends the texture of a sub-provider (a picked image, a given texture, the
// screen or the camera picture) and publishes the texture transform that maps its own
// square onto the face in that texture. The face of a picked image comes from the host's
// face rectangle or from the landmarks found on it; otherwise from the tracked face's
// landmarks after each tracking update.

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include <glm/mat3x3.hpp>
#include <glm/vec2.hpp>

#include "Src/Diorel/Infrastructure/IExternalImageObserver.h"
#include "Src/Diorel/Infrastructure/IUseTracking.h"
#include "Src/Diorel/Resources/FaceLandmarksProvider.h"
#include "Src/Diorel/Primitives/TextureProvider.h"

namespace BV::Diorel::Primitives {
class Texture;
}

namespace BV::Diorel::Resources {

class ScreenTextureProvider;

enum class FaceRegion : int32_t { headCenter = 0, leftEye = 1, rightEye = 2, mouth = 3, nose = 4, custom = 5 };
enum class OffsetAdjustType : int32_t { LegacyNoAdjust = 0, AdjustOffset = 1 };

struct FaceRegionIndex {
    uint32_t index = 0;
    float weight = 0.0f;
};

namespace FaceTextureConstants {
constexpr uint32_t FACE_TRACKING_REQUIREMENT = 0x1;
}  // namespace FaceTextureConstants

class FaceTextureProvider : public TextureProvider, public Infrastructure::IUseTracking, public FaceLandmarksProvider {
public:
    static constexpr const char* typeNameString = "Provider.FaceTextureProvider";
    static int32_t getVisibility() { return 100; }
    static constexpr uint32_t SIDE = 512;
    // Fewer landmarks than this on a picked image: the crop follows the host's rectangle.
    static constexpr std::size_t MIN_LANDMARKS = 28;
    using FaceRect = IExternalImageObserver::FaceRect;

    FaceTextureProvider(Scene* scene, bool registerNow);

    std::string_view getTypeName() const override { return typeNameString; }
    bool isOfType(std::string_view name) const override {
        return name == typeNameString || TextureProvider::isOfType(name);
    }
    std::string toString() const override;

    LoadStatus getLoadStatus() const override;
    Graphics::INativeTexture* acquireInternal() override;
    const glm::mat3& getTransform() override { return textureTransform_; }
    float getAspect() override { return 1.0f; }
    uint32_t getWidth() override { return SIDE; }
    uint32_t getHeight() override { return SIDE; }
    void load(LoadHint hint) override;
    void read(Serialization::IDeserializationContext* context) override;
    void write(Serialization::ISerializationContext* context) override;
    void visit(IResourceProviderVisitor* visitor) override;
    int32_t getReplayResourceKind() const override { return 19; }
    // A flat capture keeps the crop, not the face texture itself.
    void markReplayResources(ReplayResourceRegistry*) const override { replayIndex_ = NO_REPLAY_UID; }

    // The picked image becomes the source, cropped around its face; empty ends it.
    void setExternalImageProvider(const std::shared_ptr<TextureProvider>& provider, const FaceRect& faceRect,
                                  const glm::mat3& imageTransform);
    void updateWithClientFaceRect(const FaceRect& faceRect);
    // The crop around the face's region from its landmarks and rigid-body pose; a set
    // without an image size gives no face.
    void updateWithLandmarks(const Landmarks& landmarks);
    void recalculateTransform(glm::vec2 centre, float faceScale, float aspect, float roll, float angleX, float angleY);
    // The provider whose texture is lent, or none.
    std::shared_ptr<TextureProvider> getSubProvider() const;

    void setLegacyScale() { scale_ = {0.625f, 0.625f}; }
    glm::vec2 getScale() const { return scale_; }
    void setScale(glm::vec2 value) { scale_ = value; }
    glm::vec2 getOffset() const { return offset_; }
    void setOffset(glm::vec2 value) { offset_ = value; }
    glm::vec2 getAdjustOffsetMax() const { return adjustOffsetMax_; }
    void setAdjustOffsetMax(glm::vec2 value) { adjustOffsetMax_ = value; }
    OffsetAdjustType getAdjustOffset() const { return adjustOffset_; }
    // Throws "Invalid OffsetAdjustType" for values of 2 and more.
    void setAdjustOffset(int32_t value);
    FaceRegion getFaceRegion() const { return faceRegion_; }
    void setFaceRegion(FaceRegion region) { faceRegion_ = region; }
    int32_t getFaceIndex() const { return faceIndex_; }
    void setFaceIndex(int32_t index) { faceIndex_ = index; }
    bool hasFace() const { return hasFace_; }
    bool usesExternalImage() const { return usesExternalImage_; }
    const glm::mat3& getFaceTransform() const { return faceTransform_; }
    const std::shared_ptr<Primitives::Texture>& getInputTexture() const { return inputTexture_; }
    void setInputTexture(std::shared_ptr<Primitives::Texture> texture) { inputTexture_ = std::move(texture); }

    // Out-of-range indices are skipped when the crop is computed.
    void setFaceRegionCustomIndices(std::vector<FaceRegionIndex> indices) {
        faceRegionCustomIndices_ = std::move(indices);
    }
    const std::vector<FaceRegionIndex>& getFaceRegionCustomIndices() const { return faceRegionCustomIndices_; }

    uint32_t getTrackingRequirement() const override { return FaceTextureConstants::FACE_TRACKING_REQUIREMENT; }
    void updateTrackingParameters(TrackingParameters& parameters) const override;
    void onTrackingDataUpdated(const Infrastructure::ITrackingFrame* frame) override;

    // The replay record: the two state bits, the replay slot and the crop.
    struct ReplayEntry {
        static constexpr uint8_t HAS_FACE = 1;
        static constexpr uint8_t USE_SCREEN_TEXTURE = 2;
        uint8_t state = 0;
        int16_t slot = -1;
        glm::mat3 faceTransform{1.0f};
        static void registerSchema(ReplayReflect& reflect);
    };
    using ReplayTable = Diorel::ReplayTable<FaceTextureProvider, ReplayEntry>;
    // One entry per resource; an absent or foreign one keeps its entry.
    static void recordResourcesToReplay(ReplayTable* table, std::span<const IReplayResource* const> resources,
                                        ReplayResourceRegistry& registry);
    // Providers of no scene for the empty slots; each takes its entry's state and crop and
    // shows its sub-provider again.
    static void updateResourcesFromReplay(const ReplayTable* table,
                                          std::vector<std::shared_ptr<FaceTextureProvider>>& providers,
                                          ReplayResourceLoader& loader);

    static void bindScript(Scripting::Binder& binder);

private:
    void refreshTextureTransform();

    bool hasFace_ = false;
    bool useScreenTexture_ = false;
    bool usesExternalImage_ = false;
    glm::vec2 scale_{1.0f, 1.0f};
    glm::vec2 offset_{0.0f, 0.0f};
    glm::vec2 adjustOffsetMax_{0.0f, 0.0f};
    OffsetAdjustType adjustOffset_ = OffsetAdjustType::LegacyNoAdjust;
    glm::mat3 faceTransform_{1.0f};
    glm::mat3 textureTransform_{1.0f};
    int32_t faceIndex_ = 0;
    FaceRegion faceRegion_ = FaceRegion::headCenter;
    std::vector<FaceRegionIndex> faceRegionCustomIndices_;
    std::shared_ptr<ScreenTextureProvider> screenTextureProvider_;
    std::shared_ptr<TextureProvider> externalImageProvider_;
    std::shared_ptr<Primitives::Texture> inputTexture_;
    mutable uint16_t replayIndex_ = NO_REPLAY_UID;
};

}  // namespace BV::Diorel::Resources
