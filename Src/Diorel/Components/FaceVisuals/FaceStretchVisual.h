#pragma once
// Reshapes one tracked face: named features move vertices of the Candide face model by
// stored shifts scaled by each feature's weight. The component turns its features into a
// deformed Candide model and the list of model vertices that steer the warp; the
// face-stretch renderer poses the model on the face every frame and warps the picture
// from the plain onto the deformed projections of those vertices.

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "Src/Diorel/Components/Visuals/BaseMeshVisual.h"
#include "Src/Diorel/Infrastructure/IUseTracking.h"
#include "Src/FaceModel/Candide/Deformation.h"

namespace BV {
class Candide;
class DeformedCandide;
}  // namespace BV

namespace BV::Diorel::Components {

namespace FaceStretchConstants {
constexpr float DEFAULT_SMOOTH_RADIUS = 32.0f;
constexpr float MIN_FEATURE_WEIGHT = -0.5f;
constexpr float MAX_FEATURE_WEIGHT = 2.0f;
constexpr std::int32_t MAX_FACE_INDEX = 127;
constexpr std::size_t NO_SLOT = static_cast<std::size_t>(-1);
}  // namespace FaceStretchConstants

class FaceStretchVisual final : public BaseMeshVisual, public Infrastructure::IUseTracking {
public:
    static constexpr std::string_view typeNameString = "Component.FaceStretchVisual";
    static int32_t getVisibility() { return 100; }

    FaceStretchVisual();
    explicit FaceStretchVisual(const BV::uid& id);
    ~FaceStretchVisual() override;

    // The binary form, or the older text form when "deformationData" is present. Features
    // the deformed model cannot hold are refused (BV::Exception) and the old ones stay.
    void read(Serialization::IDeserializationContext* context) override;
    void write(Serialization::ISerializationContext* context) override;
    bool isOfType(std::string_view name) const override;
    Component* copy(SceneObject* target, Serialization::ReferenceSerializationContext* context) const override;
    std::string_view getTypeName() const override { return typeNameString; }
    // Needs no multisample antialiasing; its warp covers the whole target from the frame drawn so far.
    bool getFlatFlag0() const override { return false; }
    bool getFlatFlag2() const override { return true; }
    std::string toString() const override;

    void onAwake() override;
    void onUpdate() override {}
    uint32_t getTrackingRequirement() const override;
    void updateTrackingParameters(TrackingParameters& parameters) const override;

    void initFaceStretch();
    // Rebuilds the deformed model and the warp's vertex lists from the features; a feature
    // the model cannot hold is refused and nothing changes.
    void updateCandide();
    const DeformedCandide& getDeformatedCandide() const { return *deformedCandide_; }
    DeformedCandide& getDeformatedCandide() { return *deformedCandide_; }
    const Candide& getBaseCandide() const { return *baseCandide_; }
    Candide& getBaseCandide() { return *baseCandide_; }
    // The renderer's per-frame step: the base model's shape and action units into the
    // deformed model, then the features' weights in feature order.
    void deformCandide();

    // Each feature with weight 0; points of warp weight 0 or less only with
    // addZeroWeightPoints. A text that ends early or holds a non-number is refused.
    std::vector<Deformation> parseDeformationText(const std::string& text) const;
    void updateDeformationUnitWeights(const std::map<std::string, float>& weights);
    void readOld(Serialization::IDeserializationContext* context);

    const std::vector<Deformation>& getFeatures() const { return features_; }
    // The list only: the model follows at the next updateCandide.
    void addOrReplaceFeature(const std::string& name, const std::vector<StretchPoint>& points, float weight);
    void removeFeature(const std::string& name);
    void clearFeatures();
    // −0.5 to 2.0; an empty name sets every feature.
    void setFeatureWeight(const std::string& name, float weight);
    float getFeatureWeight(const std::string& name) const;
    // 0 to 127, else "Face index is out of range".
    void setFaceIndex(std::int32_t index);
    std::int32_t getFaceIndex() const { return faceIndex_; }
    void setAddZeroWeightPoints(bool value) { addZeroWeightPoints_ = value; }
    bool isAddZeroWeightPoints() const { return addZeroWeightPoints_; }
    float getSmoothRadius() const { return smoothRadius_; }
    void setSmoothRadius(float radius) { smoothRadius_ = radius; }

    const std::vector<std::size_t>& getVertexIndices() const { return vertexIndices_; }
    const std::vector<float>& getVertexWeights() const { return vertexWeights_; }
    const std::vector<std::size_t>& getVertexSlots() const { return vertexSlots_; }

    static void bindScript(Scripting::Binder& binder);

private:
    Deformation* findFeature(const std::string& name);
    // Validates the features into a new model and lists before anything is replaced.
    void rebuild(std::vector<Deformation> features);

    float smoothRadius_ = FaceStretchConstants::DEFAULT_SMOOTH_RADIUS;
    std::unique_ptr<DeformedCandide> deformedCandide_;
    std::vector<std::size_t> vertexIndices_;
    std::vector<float> vertexWeights_;
    std::vector<std::size_t> vertexSlots_;
    std::vector<Deformation> features_;
    bool addZeroWeightPoints_ = true;
    std::int32_t faceIndex_ = 0;
    std::unique_ptr<Candide> baseCandide_;
};

}  // namespace BV::Diorel::Components
