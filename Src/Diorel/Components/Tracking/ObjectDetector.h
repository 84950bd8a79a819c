#pragma once
// Runs the lens's hand-detection model on the camera picture through the engine's
// object-detection service and gives scripts the detections of every frame. Only the
// hand model sets the detector up; the "quordnn" kind detects nothing.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "Src/Diorel/Core/Component.h"
#include "Src/Diorel/Infrastructure/IUseTracking.h"

namespace BV::Diorel::Primitives {
class BinAsset;
class DetectedObject;
class DetectedHandObject;
}  // namespace BV::Diorel::Primitives
namespace BV::Diorel::Infrastructure {
class IObjectDetectionService;
}

namespace BV::Diorel::Components {

namespace ObjectDetectorConstants {
constexpr std::int32_t NO_MODEL = 0;
constexpr std::int32_t QUORDNN_MODEL = 1;
constexpr std::int32_t HAND_MODEL = 2;
constexpr const char* REQUEST = "objectdetection";
}  // namespace ObjectDetectorConstants

class ObjectDetector final : public Component, public Infrastructure::IUseTracking {
public:
    static constexpr std::string_view typeNameString = "Component.ObjectDetector";
    static int32_t getVisibility() { return 25; }

    ObjectDetector();
    explicit ObjectDetector(const BV::uid& id);
    ~ObjectDetector() override;

    void read(Serialization::IDeserializationContext* context) override;
    void write(Serialization::ISerializationContext* context) override;
    bool isOfType(std::string_view name) const override;
    Component* copy(SceneObject* target, Serialization::ReferenceSerializationContext* context) const override;
    std::string_view getTypeName() const override { return typeNameString; }
    std::string toString() const override;

    void onAwake() override;
    // Takes the frame's detections.
    void onUpdate() override;
    uint32_t getTrackingRequirement() const override;
    void updateTrackingParameters(TrackingParameters& parameters) const override;

    // Throw BV::Exception for a null asset.
    void setModelPath(const std::shared_ptr<Primitives::BinAsset>& asset);
    void setModelPathPtr(Primitives::BinAsset* asset);
    // "quordnn" or "hand"; another name throws BV::Exception.
    void setModelType(const std::string& name);
    std::int32_t getModelType() const { return modelType_; }
    const std::shared_ptr<Primitives::BinAsset>& getModelAsset() const { return modelAsset_; }
    // Leaves the set-up state: no model path; the requirement stays on.
    void clear();
    bool isSupported() const;
    std::size_t getObjectsCount() const { return detectedObjects_.size(); }
    // Throw BV::Exception for an index past the detections.
    std::shared_ptr<Primitives::DetectedObject> getObject(std::uint64_t index) const;
    // Also throws while the model is not the hand model; null for an object that is no hand.
    std::shared_ptr<Primitives::DetectedHandObject> getHandObject(std::uint64_t index) const;

    // Hands the hand model to the detection service, once, when its asset and type are set.
    void initializeSystem();

    static void bindScript(Scripting::Binder& binder);

private:
    void checkIndex(std::uint64_t index) const;

    std::int32_t modelType_ = ObjectDetectorConstants::NO_MODEL;
    std::shared_ptr<Primitives::BinAsset> modelAsset_;
    std::unique_ptr<Infrastructure::IObjectDetectionService> service_;
    std::vector<std::shared_ptr<Primitives::DetectedObject>> detectedObjects_;
    bool initialized_ = false;
};

}  // namespace BV::Diorel::Components
