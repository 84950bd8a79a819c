#include "Src/Diorel/Components/Tracking/JointTracking3D.h"

#include <cmath>
#include <utility>

#include "Src/Common/ExceptionBase.h"
#include "Src/Diorel/Primitives/TrackingFrame.h"
#include "Src/Diorel/Primitives/BinFile.h"
#include "Src/Diorel/Core/SceneObject.h"
#include "Src/Diorel/Scripting/Binder.h"
#include "Src/Diorel/Scripting/Visibility.h"
#include "Src/Diorel/Core/Serialization/IDeserializationContext.h"
#include "Src/Diorel/Core/Serialization/ISerializationContext.h"
#include "Src/Diorel/Core/Serialization/ReferenceSerializationContext.h"
#include "Src/Diorel/Core/Transform.h"
#include "Src/Tracking/Parameters/TrackingParameters.h"
#include "Src/Tracking/TrackingData.h"
#include "Src/Tracking/TrackingRequirements.h"

namespace BV::Diorel::Components {

namespace {
namespace Keys {
constexpr Serialization::Key TRACKED_JOINTS("trackedJoints");
constexpr Serialization::Key JOINT_NAME("jointName");
constexpr Serialization::Key TRACKED_JOINT("trackedJoint");
constexpr Serialization::Key CONFIG_ASSET("configAsset");
constexpr Serialization::Key LOCAL_TRANSFORM("localTransform");
}  // namespace Keys

constexpr std::string_view SCENE_OBJECT_TYPE = "SceneObject";
// Columns shorter than this are lengthened by it so the division stays finite.
constexpr float MIN_COLUMN_LENGTH = 1e-6f;

const Serialization::EnumNames& transformTypeNames() {
    static const Serialization::EnumNames NAMES{{"Local", 0}, {"Model", 1}};
    return NAMES;
}

const Serialization::EnumValueNames& transformTypeTexts() {
    static const Serialization::EnumValueNames TEXTS{{0, "Local"}, {1, "Model"}};
    return TEXTS;
}

using Skeleton = Tracking::Skeleton3D::Skeleton3DData;

const Tracking::Skeleton3D::Skeleton3DJoint* jointNamed(const Skeleton& skeleton, const std::string& name) {
    auto found = skeleton.jointDefinitions.find(name);
    if (found == skeleton.jointDefinitions.end() || found->second >= skeleton.joints.size())
        return nullptr;
    return &skeleton.joints[found->second];
}
}  // namespace

JointTracking3D::JointTracking3D() = default;
JointTracking3D::JointTracking3D(const BV::uid& id) : Component(id) {}
JointTracking3D::~JointTracking3D() = default;

bool JointTracking3D::isOfType(std::string_view name) const {
    return name == typeNameString || Component::isOfType(name);
}

void JointTracking3D::onAwake() { init(getScene()); }

uint32_t JointTracking3D::getTrackingRequirement() const { return TrackingRequirement::SKELETON_3D; }

void JointTracking3D::updateTrackingParameters(TrackingParameters& parameters) const {
    if (configFileName_.empty())
        return;
    parameters.skeleton3DParameters->configRelativePath = configRelativeFileName_;
    parameters.skeleton3DParameters->configFolder = configFileName_;
}

void JointTracking3D::onTrackingDataUpdated(const Infrastructure::ITrackingFrame* frame) {
    const TrackingData* data = frame ? frame->getTrackingData() : nullptr;
    const Tracking::Skeleton3D::TrackerData* tracker = data ? data->skeleton3DTrackerData.get() : nullptr;
    if (!tracker || tracker->neutralSkeleton.joints.empty())
        return;
    trackingSupportState_ = tracker->trackingState;
    initJointsWithNeutralPose(tracker->neutralSkeleton);
    if (!tracker->skeletons.empty())
        setJointsData(tracker->skeletons.front());
}

void JointTracking3D::initJointsWithNeutralPose(const Skeleton& neutral) {
    if (supportedJointNames_.empty()) {
        supportedJointNames_.reserve(neutral.joints.size());
        for (const auto& joint : neutral.joints)
            supportedJointNames_.push_back(joint.name);
    }
    for (auto& [name, binding] : joints_) {
        if (binding.neutralPoseInitialized)
            continue;
        const auto* joint = jointNamed(neutral, name);
        if (!joint)
            continue;
        binding.neutralPoseInitialized = true;
        binding.neutralPose = usesLocalMatrices() ? joint->localTransform : joint->modelTransform;
        setInitialRotation(name, binding.initialRotation);
    }
}

void JointTracking3D::setJointsData(const Skeleton& skeleton) {
    for (auto& [name, binding] : joints_) {
        const auto* joint = jointNamed(skeleton, name);
        if (!joint)
            continue;
        binding.isTracking = joint->isTracked;
        const std::shared_ptr<Transform> transform =
            binding.sceneObject ? binding.sceneObject->getTransform() : nullptr;
        if (!transform)
            continue;
        transform->setLocalTransform(usesLocalMatrices() ? joint->localTransform : joint->modelTransform);
        transform->setWorldRotation(transform->getWorldRotation() * binding.initialRotation);
    }
}

glm::quat JointTracking3D::getTransformRotation(const glm::mat4& matrix) {
    glm::mat3 rotation;
    for (int c = 0; c < 3; ++c) {
        float length = glm::length(matrix[c]);
        if (length - MIN_COLUMN_LENGTH < 0.0f)
            length = static_cast<float>(static_cast<double>(length) + static_cast<double>(MIN_COLUMN_LENGTH));
        rotation[c] = glm::vec3(matrix[c]) / length;
    }
    // Largest component first, w, x, y, z in this order.
    return glm::quat_cast(rotation);
}

void JointTracking3D::setConfig(const std::shared_ptr<Primitives::BinAsset>& asset) {
    supportedJointNames_.clear();
    config_ = asset;
    const std::shared_ptr<Primitives::BinFile> file = asset ? asset->acquire() : nullptr;
    configFileName_ = file ? file->getFileName() : std::string();
    configRelativeFileName_ = file ? file->getRelativeFileName() : std::string();
}

void JointTracking3D::setJoint(const std::string& name, const std::shared_ptr<SceneObject>& object) {
    if (!object) {
        joints_.erase(name);
        return;
    }
    joints_[name] = JointBinding{object};
}

std::shared_ptr<SceneObject> JointTracking3D::getJoint(const std::string& name) const {
    auto found = joints_.find(name);
    if (found == joints_.end())
        throw Exception("JointTracking3D getJoint(): no joint named - " + name);
    return found->second.sceneObject;
}

bool JointTracking3D::getIsTracking(const std::string& name) const {
    auto found = joints_.find(name);
    return found != joints_.end() && found->second.isTracking;
}

void JointTracking3D::setInitialRotation(const std::string& name, const glm::quat& rotation) {
    auto found = joints_.find(name);
    if (found == joints_.end())
        return;
    JointBinding& binding = found->second;
    binding.initialRotation = binding.neutralPoseInitialized
                                  ? glm::conjugate(getTransformRotation(binding.neutralPose)) * rotation
                                  : rotation;
}

void JointTracking3D::read(Serialization::IDeserializationContext* context) {
    if (!context)
        throw Exception("NULL == context");
    Component::read(context);
    joints_.clear();
    std::weak_ptr<Serialization::SerializableWithUID> self = weak_from_this();
    if (context->hasValue(Keys::TRACKED_JOINTS)) {
        context->begin(Keys::TRACKED_JOINTS);
        const int32_t count = context->getCount();
        for (int32_t i = 0; i < count; ++i) {
            context->begin(i);
            std::string name = context->readString(Keys::JOINT_NAME);
            context->readGenericReference(
                Keys::TRACKED_JOINT,
                [self, name](std::shared_ptr<Serialization::SerializableWithUID> object) {
                    if (auto component = std::dynamic_pointer_cast<JointTracking3D>(self.lock()))
                        component->setJoint(name, std::dynamic_pointer_cast<SceneObject>(object));
                },
                SCENE_OBJECT_TYPE);
            context->end();
        }
        context->end();
    }
    context->readGenericReference(
        Keys::CONFIG_ASSET,
        [self](std::shared_ptr<Serialization::SerializableWithUID> object) {
            if (auto component = std::dynamic_pointer_cast<JointTracking3D>(self.lock()))
                component->setConfig(std::dynamic_pointer_cast<Primitives::BinAsset>(object));
        },
        Primitives::BinAsset::typeNameString);
    transformType_ = static_cast<TransformType>(
        context->readEnum(Keys::LOCAL_TRANSFORM, static_cast<int32_t>(TransformType::Model), transformTypeNames()));
}

void JointTracking3D::write(Serialization::ISerializationContext* context) {
    if (!context)
        throw Exception("NULL == context");
    Component::write(context);
    context->begin(Keys::TRACKED_JOINTS);
    for (const auto& [name, binding] : joints_) {
        context->begin();
        context->writeString(Keys::JOINT_NAME, name);
        context->writeReferenceGeneric(Keys::TRACKED_JOINT,
                                       std::shared_ptr<Serialization::SerializableWithUID>(binding.sceneObject),
                                       SCENE_OBJECT_TYPE);
        context->end();
    }
    context->end();
    context->writeReferenceGeneric(
        Keys::CONFIG_ASSET,
        std::shared_ptr<Serialization::SerializableWithUID>(config_ ? config_->shared_from_this() : nullptr),
        Primitives::BinAsset::typeNameString);
    context->writeEnum(Keys::LOCAL_TRANSFORM, static_cast<int32_t>(transformType_), transformTypeTexts());
}

Component* JointTracking3D::copy(SceneObject* target, Serialization::ReferenceSerializationContext* context) const {
    auto* clone = new JointTracking3D(copyUid(context));
    registerCopy(target, clone);
    clone->transformType_ = transformType_;
    clone->setConfig(config_);
    std::weak_ptr<Serialization::SerializableWithUID> weakClone = clone->weak_from_this();
    for (const auto& [name, binding] : joints_) {
        clone->setJoint(name, binding.sceneObject);
        // A bound object copied along with this component binds its copy, not the original.
        if (!context || !binding.sceneObject)
            continue;
        const BV::uid mapped = context->getNewUid(binding.sceneObject->getUid());
        if (mapped == binding.sceneObject->getUid())
            continue;
        context->readGenericReference(mapped,
                                      [weakClone, joint = name](std::shared_ptr<Serialization::SerializableWithUID> o) {
                                          auto component = std::dynamic_pointer_cast<JointTracking3D>(weakClone.lock());
                                          auto object = std::dynamic_pointer_cast<SceneObject>(o);
                                          if (component && object)
                                              component->setJoint(joint, object);
                                      });
    }
    return clone;
}

void JointTracking3D::bindScript(Scripting::Binder& binder) {
    using Infrastructure::VisibilityLevel::INTERNAL;
    using Self = JointTracking3D;
    binder.beginClass<Self, Component>("JointTracking3D", INTERNAL);
    binder.addExternalMethod(
        "setJoint",
        [](Self& self, std::string name, std::shared_ptr<SceneObject> object) { self.setJoint(name, object); },
        INTERNAL);
    binder.addExternalMethod(
        "getJoint", [](Self& self, std::string name) { return self.getJoint(name); }, INTERNAL);
    binder.addProperty(
        "transformType", [](Self& self) { return static_cast<int32_t>(self.getTransformType()); },
        [](Self& self, int32_t type) { self.setTransformType(static_cast<TransformType>(type)); }, INTERNAL);
    binder.addProperty(
        "binConfig", [](Self& self) { return self.getConfig(); },
        [](Self& self, std::shared_ptr<Primitives::BinAsset> asset) { self.setConfig(asset); }, INTERNAL);
    binder.addReadOnlyProperty([](Self& self) { return self.getSupportedJointNames(); }, "supportedJointNames",
                               INTERNAL);
    binder.addExternalMethod(
        "getTrackingSupportState", [](Self& self) { return static_cast<int32_t>(self.getTrackingSupportState()); },
        INTERNAL);
    binder.addExternalMethod(
        "setInitialRotation",
        [](Self& self, std::string name, glm::quat rotation) { self.setInitialRotation(name, rotation); }, INTERNAL);
    binder.addExternalMethod(
        "isTracking", [](Self& self, std::string name) { return self.getIsTracking(name); }, INTERNAL);
    binder.endClass();

    binder.beginScope("JointTracking3D", INTERNAL);
    binder.beginEnum("TransformType", INTERNAL);
    binder.addEnumValue("Local", 0, INTERNAL);
    binder.addEnumValue("Model", 1, INTERNAL);
    binder.endEnum();
    binder.beginEnum("TrackingSupportState", INTERNAL);
    binder.addEnumValue("NotInitialized", 0, INTERNAL);
    binder.addEnumValue("Initializing", 1, INTERNAL);
    binder.addEnumValue("Unsupported", 2, INTERNAL);
    binder.addEnumValue("Supported", 3, INTERNAL);
    binder.endEnum();
    binder.endScope();
}

}  // namespace BV::Diorel::Components
