#pragma once
// The mask of one object of the 2D object tracker as a texture: each frame it follows the
// index-th object with its label, uploads the object's mask and moves its crop onto the
// object's box. When the model's configuration asks for it, the mask is refined on the GPU
// by the guided filter with the camera picture cropped to the same box as guide.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "Src/Diorel/Features/NN/Providers/CropTextureProvider.h"
#include "Src/Diorel/Infrastructure/IUseTracking.h"
#include "Src/Diorel/Core/Infrastructure/SceneEntity.h"
#include "Src/Diorel/Graphics/IUseRendering.h"
#include "Src/Tracking/Parameters/TrackingParameters.h"
#include "Src/Tracking/TrackerRecords.h"

namespace BV {
class ImageBase;
}
namespace BV::Diorel::Primitives {
class ObjectTrackingAsset;
}
namespace BV::Diorel::Rendering {
class GuidedFilterGrayGPU;
struct GuidedFilterParams;
}  // namespace BV::Diorel::Rendering

namespace BV::Diorel::Features::NN::Providers {

class RectCropTextureProvider;

namespace ObjectTrackingTextureConstants {
constexpr std::uint32_t TRACKING_REQUIREMENT = 0x4000000;
constexpr std::int32_t MAX_OBJECT_INDEX = 127;
}  // namespace ObjectTrackingTextureConstants

class ObjectTrackingTextureProvider final : public CropTextureProvider,
                                            public Infrastructure::IUseTracking,
                                            public Rendering::IUseRendering {
public:
    static constexpr std::string_view typeNameString = "Provider.ObjectTrackingTextureProvider";
    static int32_t getVisibility() { return 100; }

    explicit ObjectTrackingTextureProvider(Scene* scene);
    ~ObjectTrackingTextureProvider() override;

    void setModel(const std::shared_ptr<Diorel::Primitives::ObjectTrackingAsset>& model);
    const std::shared_ptr<Diorel::Primitives::ObjectTrackingAsset>& getModel() const { return model_; }
    // 0..127; another value keeps the index. Either way the tracker is asked for index + 1
    // objects.
    void setObjectIndex(std::int32_t index);
    std::int32_t getObjectIndex() const { return objectIndex_; }
    // Any text, the empty one included: it must equal the object's label exactly.
    void setObjectLabel(const std::string& label) { objectLabel_ = label; }
    const std::string& getObjectLabel() const { return objectLabel_; }

    // The model's file names and guided-filter configuration; a configuration that cannot
    // be read is logged once and keeps the previous filter settings.
    void syncTrackerParameters() const;
    // From a rectangle normalised from the top left (left, bottom, right, top) to the crop
    // in -1..1 with y up; the rotation becomes 0.
    void updateCropRect(float left, float bottom, float right, float top);
    // The same from a normalised rectangle.
    void updateCropRect(const Rect& normalised);
    const ::BV::Tracking::ObjectTracking::ObjectTrackingParameters::TrackerParams& getTrackerParams() const {
        return trackerParams_;
    }
    const std::shared_ptr<Graphics::INativeTexture>& getMaskTexture() const { return maskTexture_; }
    const std::shared_ptr<Graphics::INativeTexture>& getFilteredMaskTexture() const { return filteredMaskTexture_; }
    // The followed object's mask and where it lies, as the tracker gave them; no image
    // while the object is not found.
    const ::BV::Tracking::ObjectTracking::TrackerData::SegmentationTexture& getSegmentation() const {
        return segmentation_;
    }
    const std::shared_ptr<Rendering::GuidedFilterParams>& getGuidedFilterParams() const { return guidedFilterParams_; }
    Rendering::GuidedFilterGrayGPU* getGuidedFilter() const { return guidedFilter_.get(); }
    const std::shared_ptr<RectCropTextureProvider>& getCameraCropProvider() const { return cameraCropProvider_; }

    uint32_t getTrackingRequirement() const override { return ObjectTrackingTextureConstants::TRACKING_REQUIREMENT; }
    void updateTrackingParameters(TrackingParameters& parameters) const override;
    void onTrackingDataUpdated(const Infrastructure::ITrackingFrame* frame) override;
    void render(Rendering::IRenderer& renderer) override;

    // The filtered mask while the filter is on and has run, otherwise the raw mask (or null).
    Graphics::INativeTexture* acquireInternal() override;
    // Loaded once there is a mask and the camera provider is not idle.
    Resources::LoadStatus getLoadStatus() const override;
    // The identity on a back end that keeps texture rows top first, else a vertical flip.
    const glm::mat3& getTransform() override;

    void read(Serialization::IDeserializationContext* context) override;
    void write(Serialization::ISerializationContext* context) override;
    void visit(Resources::IResourceProviderVisitor* visitor) override;
    bool isOfType(std::string_view name) const override {
        return name == typeNameString || CropTextureProvider::isOfType(name);
    }
    std::string_view getTypeName() const override { return typeNameString; }

    // "ObjectTrackingTextureProvider" with "model", "objectIndex" and "objectLabel".
    static void bindScript(Scripting::Binder& binder);

private:
    // Uploads the image into the slot's texture, replacing it when size or format differ.
    void updateTexture(std::shared_ptr<Graphics::INativeTexture>& slot, const ImageBase& image);
    static void touchTextureOfSize(std::shared_ptr<Graphics::INativeTexture>& slot, std::uint32_t width,
                                   std::uint32_t height, Graphics::INativeTexture::Format format);

    std::int32_t objectIndex_ = 0;
    std::string objectLabel_;
    std::shared_ptr<Diorel::Primitives::ObjectTrackingAsset> model_;
    // The three fields that syncTrackerParameters refreshes from the model are mutable:
    // the const tracking hand-over syncs them every frame.
    mutable ::BV::Tracking::ObjectTracking::ObjectTrackingParameters::TrackerParams trackerParams_;
    ::BV::Tracking::ObjectTracking::TrackerData::SegmentationTexture segmentation_;
    std::shared_ptr<Graphics::INativeTexture> maskTexture_;
    std::shared_ptr<Graphics::INativeTexture> filteredMaskTexture_;
    std::unique_ptr<Rendering::GuidedFilterGrayGPU> guidedFilter_;
    mutable std::shared_ptr<Rendering::GuidedFilterParams> guidedFilterParams_;
    std::shared_ptr<Diorel::Primitives::Texture> guideTexture_;
    std::shared_ptr<RectCropTextureProvider> cameraCropProvider_;
    std::shared_ptr<Diorel::Primitives::Texture> maskTextureAsset_;
    mutable bool reportedConfigFailure_ = false;
    Infrastructure::SceneEntity renderingRegistration_;
};

}  // namespace BV::Diorel::Features::NN::Providers
