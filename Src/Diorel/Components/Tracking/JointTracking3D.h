#pragma once
// Places scene objects on the joints of the tracked 3D body skeleton: each bound
// object takes its joint's matrix every frame and is then turned by a per-joint
// initial rotation expressed against the skeleton's neutral pose. The lens's
// configuration asset reaches the 3D skeleton tracker through the parameters.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <glm/gtc/quaternion.hpp>
#include <glm/mat4x4.hpp>

#include "Src/Diorel/Core/Component.h"
#include "Src/Diorel/Infrastructure/IUseTracking.h"
#include "Src/Tracking/TrackerRecords.h"

namespace BV::Diorel::Primitives {
class BinAsset;
}

namespace BV::Diorel::Components {

// Every value but Local drives objects by the joints' model matrices.
enum class TransformType : std::int32_t { Local = 0, Model = 1 };

class JointTracking3D final : public Component, public Infrastructure::IUseTracking {
public:
    static constexpr std::string_view typeNameString = "Component.JointTracking3D";
    static int32_t getVisibility() { return 25; }

    struct JointBinding {
        std::shared_ptr<SceneObject> sceneObject;
        glm::mat4 neutralPose{1.0f};
        glm::quat initialRotation{1.0f, 0.0f, 0.0f, 0.0f};
        bool isTracking = false;
        bool neutralPoseInitialized = false;
    };

    JointTracking3D();
    explicit JointTracking3D(const BV::uid& id);
    ~JointTracking3D() override;

    void read(Serialization::IDeserializationContext* context) override;
    void write(Serialization::ISerializationContext* context) override;
    bool isOfType(std::string_view name) const override;
    Component* copy(SceneObject* target, Serialization::ReferenceSerializationContext* context) const override;
    std::string_view getTypeName() const override { return typeNameString; }

    void onAwake() override;
    uint32_t getTrackingRequirement() const override;
    void updateTrackingParameters(TrackingParameters& parameters) const override;
    void onTrackingDataUpdated(const Infrastructure::ITrackingFrame* frame) override;

    // An asset without a loaded file clears the file names: the tracker keeps its configuration.
    void setConfig(const std::shared_ptr<Primitives::BinAsset>& asset);
    const std::shared_ptr<Primitives::BinAsset>& getConfig() const { return config_; }
    // (Re)binds with identity neutral pose and rotation; a null object unbinds.
    void setJoint(const std::string& name, const std::shared_ptr<SceneObject>& object);
    // Throws BV::Exception for a name without a binding.
    std::shared_ptr<SceneObject> getJoint(const std::string& name) const;
    bool getIsTracking(const std::string& name) const;
    // Stored against the neutral pose once that is known (conjugate(N) × rotation).
    void setInitialRotation(const std::string& name, const glm::quat& rotation);
    void setTransformType(TransformType type) { transformType_ = type; }
    TransformType getTransformType() const { return transformType_; }
    Tracking::Skeleton3D::TrackingSupportState getTrackingSupportState() const { return trackingSupportState_; }
    const std::vector<std::string>& getSupportedJointNames() const { return supportedJointNames_; }
    const std::unordered_map<std::string, JointBinding>& getJoints() const { return joints_; }

    // The rotation of a transform matrix, its columns' scale divided out.
    static glm::quat getTransformRotation(const glm::mat4& matrix);
    void initJointsWithNeutralPose(const Tracking::Skeleton3D::Skeleton3DData& neutral);
    void setJointsData(const Tracking::Skeleton3D::Skeleton3DData& skeleton);

    static void bindScript(Scripting::Binder& binder);

private:
    bool usesLocalMatrices() const { return transformType_ == TransformType::Local; }

    Tracking::Skeleton3D::TrackingSupportState trackingSupportState_ =
        Tracking::Skeleton3D::TrackingSupportState::NotInitialized;
    TransformType transformType_ = TransformType::Model;
    std::unordered_map<std::string, JointBinding> joints_;
    std::vector<std::string> supportedJointNames_;
    std::shared_ptr<Primitives::BinAsset> config_;
    std::string configRelativeFileName_;
    std::string configFileName_;
};

}  // namespace BV::Diorel::Components
