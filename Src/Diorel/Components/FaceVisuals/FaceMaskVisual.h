#pragma once
// Maps a picture onto one tracked face: a flat mesh over the face's 2D landmarks, drawn in
// screen space with the visual's materials. Two fixes follow the mouth: the lips fix swaps
// the mask for a mouth-closed picture while the mouth is shut, the teeth fix fades the
// colour's alpha as it closes.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "Src/Diorel/Components/Visuals/MaterialMeshVisual.h"
#include "Src/Diorel/Infrastructure/IUseTracking.h"

namespace BV::Diorel::Primitives {
class Pass;
class Texture;
namespace FaceSubFixes {
class FaceSubLipsFix;
class FaceSubTeethFix;
}  // namespace FaceSubFixes
}  // namespace BV::Diorel::Primitives

namespace BV::Diorel::Resources {
class LandmarksRenderObjectProvider;
}

namespace BV::Diorel::Components {

class FaceMaskVisual final : public MaterialMeshVisual, public Infrastructure::IUseTracking {
public:
    static constexpr std::string_view typeNameString = "Component.FaceMaskVisual";
    static int32_t getVisibility() { return 100; }

    FaceMaskVisual();
    explicit FaceMaskVisual(const BV::uid& id);
    ~FaceMaskVisual() override;

    void read(Serialization::IDeserializationContext* context) override;
    void write(Serialization::ISerializationContext* context) override;
    bool isOfType(std::string_view name) const override;
    Component* copy(SceneObject* target, Serialization::ReferenceSerializationContext* context) const override;
    std::string_view getTypeName() const override { return typeNameString; }
    // Needs no multisample antialiasing.
    bool getFlatFlag0() const override { return false; }
    std::string toString() const override;

    void onAwake() override;
    // Collects the open-mouth masks of the passes for the lips fix (the base start does not run).
    void onStart() override;
    void onUpdate() override;
    uint32_t getTrackingRequirement() const override;
    void updateTrackingParameters(TrackingParameters& parameters) const override;

    void initFixes();
    void initProvider();
    const std::shared_ptr<Resources::LandmarksRenderObjectProvider>& getProvider() const { return provider_; }
    bool hasFace() const;

    void setEnabledTeethFix(bool value);
    bool isEnabledTeethFix() const;
    void setEnabledLipsFix(bool value);
    bool isEnabledLipsFix() const;
    // Null clears it. The fix shares the texture's own owner: a texture no shared pointer
    // owns raises std::bad_weak_ptr.
    void setMaskOnMouthClosed(Primitives::Texture* texture);
    std::shared_ptr<Primitives::Texture> getMaskOnMouthClosed() const;
    // 0 to 127, else "Face index is out of range".
    void setFaceIndex(std::int32_t index);
    std::int32_t getFaceIndex() const;
    void setOriginalFaceIndex(std::int32_t index);
    std::int32_t getOriginalFaceIndex() const;
    void setTeethFixAlpha(float alpha);
    float getTeethFixAlpha() const;
    void setTextureCoords(const std::vector<float>& coords);
    std::vector<float> getTextureCoords() const;
    void setMaskCoords(const std::vector<float>& coords);
    std::vector<float> getMaskCoords() const;
    void setUseTextureFacePosition(bool value) { useTextureFacePosition_ = value; }
    bool isUseTextureFacePosition() const { return useTextureFacePosition_; }
    void setActiveTriangleIndices(const std::vector<std::uint16_t>& indices);
    std::vector<std::uint16_t> getActiveTriangleIndices() const;

    const Primitives::FaceSubFixes::FaceSubLipsFix& getLipsFix() const { return *lipsFix_; }
    const Primitives::FaceSubFixes::FaceSubTeethFix& getTeethFix() const { return *teethFix_; }

    static void bindScript(Scripting::Binder& binder);

private:
    Resources::LandmarksRenderObjectProvider& provider();
    const Resources::LandmarksRenderObjectProvider& provider() const;

    std::vector<std::shared_ptr<Primitives::Pass>> passes_;
    std::shared_ptr<Resources::LandmarksRenderObjectProvider> provider_;
    std::unique_ptr<Primitives::FaceSubFixes::FaceSubTeethFix> teethFix_;
    std::unique_ptr<Primitives::FaceSubFixes::FaceSubLipsFix> lipsFix_;
    bool useTextureFacePosition_ = false;
};

}  // namespace BV::Diorel::Components
