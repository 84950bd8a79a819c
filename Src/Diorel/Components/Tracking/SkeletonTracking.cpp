/*
 * A model arrives either through setModel, which reports problems by throwing, or through read,
 * which stores the resolved reference without checking its file. In both cases
 * updateTrackingParameters looks for the file again on each call, so a late file still reaches the
 * tracker. Results flow the other way: onTrackingDataUpdated copies the skeletons into the
 * component, and joint questions from scripts are answered from that copy through skeletonAt,
 * which holds the index check.
 */
#include "Src/Diorel/Components/Tracking/SkeletonTracking.h"

#include "Src/Common/ExceptionBase.h"
#include "Src/Diorel/Primitives/TrackingFrame.h"
#include "Src/Diorel/Primitives/BinFile.h"
#include "Src/Diorel/Scripting/Binder.h"
#include "Src/Diorel/Scripting/Visibility.h"
#include "Src/Diorel/Core/Serialization/IDeserializationContext.h"
#include "Src/Diorel/Core/Serialization/ISerializationContext.h"
#include "Src/Tracking/Parameters/TrackingParameters.h"
#include "Src/Tracking/TrackingData.h"
#include "Src/Tracking/TrackingRequirements.h"

#include <cstdint>
#include <utility>

namespace BV::Diorel::Components {

namespace {
namespace Keys {
// Used by both read and write, so the two have to keep the same key.
constexpr Serialization::Key MODEL_ASSET("modelAsset");
}  // namespace Keys

// An empty result means that the file is not loaded or has no name; updateTrackingParameters
// treats both as not ready yet.
std::string modelFileName(Primitives::BinAsset& asset) {
    const std::shared_ptr<Primitives::BinFile> file = asset.acquire();
    return file ? file->getFileName() : std::string();
}
}  // namespace

SkeletonTracking::SkeletonTracking() = default;
SkeletonTracking::SkeletonTracking(const BV::uid& id) : Component(id) {}
SkeletonTracking::~SkeletonTracking() = default;

bool SkeletonTracking::isOfType(std::string_view name) const {
    return name == typeNameString || Component::isOfType(name);
}

void SkeletonTracking::visit(IComponentVisitor* visitor) {
    visitAs(visitor, this, &IComponentVisitor::visitSkeletonTracking);
}

void SkeletonTracking::onAwake() { init(getScene()); }

// Does not depend on the model, so the skeleton tracker is requested even before one is set.
uint32_t SkeletonTracking::getTrackingRequirement() const { return TrackingRequirement::SKELETON; }

void SkeletonTracking::updateTrackingParameters(TrackingParameters& parameters) const {
    if (!model_)
        return;
    const std::string path = modelFileName(*model_);
    // Written just when there is a path, so a model that is still loading leaves the value already
    // in the parameters alone.
    if (!path.empty())
        parameters.skeletonParameters->modelPath = path;
}

void SkeletonTracking::onTrackingDataUpdated(const Infrastructure::ITrackingFrame* frame) {
    const TrackingData* data = frame ? frame->getTrackingData() : nullptr;
    // Missing skeleton results and an empty list differ: without results the old skeletons stay
    // readable, while an empty list replaces them and brings the count to 0. The list is copied,
    // so the answers do not depend on the frame staying alive.
    if (data && data->skeletons)
        skeletons_ = *data->skeletons;
}

void SkeletonTracking::setModel(const std::shared_ptr<Primitives::BinAsset>& asset) {
    if (!asset)
        throw Exception("setModelPath: could not capture model");
    // The asset is kept even when its file is not there yet: the tracking parameters take
    // its path on the first frame after the file has loaded.
    model_ = asset;
    const std::shared_ptr<Primitives::BinFile> file = asset->acquire();
    if (!file)
        throw Exception("setModelPath: could not acquire bin asset");
    if (file->getFileName().empty())
        throw Exception("setModelPath: could not capture path");
}

// A script that reads the property before a model is set gets an exception and not null.
const std::shared_ptr<Primitives::BinAsset>& SkeletonTracking::getModel() const {
    if (!model_)
        throw Exception("Model path is not set.");
    return model_;
}

// With two skeletons the indexes 0 and 1 pass and 2 throws; with none, each index throws. The
// reference points into skeletons_, so it must not be kept past the next tracking update, which
// may replace the elements.
const OE::Skeleton::Skeleton& SkeletonTracking::skeletonAt(std::uint64_t index) const {
    if (index >= skeletons_.size())
        throw Exception("Invalid index. Skeleton index must be lower than number of skeletons");
    return skeletons_[index];
}

bool SkeletonTracking::hasJointAtIndex(OE::Skeleton::Joint joint, std::uint64_t index) const {
    return skeletonAt(index).hasJoint(joint);
}

glm::vec2 SkeletonTracking::getJointAtIndex(OE::Skeleton::Joint joint, std::uint64_t index) const {
    const OE::Skeleton::Skeleton& skeleton = skeletonAt(index);
    // Checked before getJoint so that a missing joint becomes a script error and not a made-up
    // position.
    if (!skeleton.hasJoint(joint))
        throw Exception("Joint doesn't exist for skeleton");
    const OE::Skeleton::Landmark landmark = skeleton.getJoint(joint);
    // The coordinates are passed on as the tracker gave them, with no change of range or axis.
    return {landmark.x, landmark.y};
}

void SkeletonTracking::read(Serialization::IDeserializationContext* context) {
    if (!context)
        throw Exception("NULL == context");
    Component::read(context);
    // Data without the key clears a model set earlier, so reading into a component in use leaves
    // no old model behind.
    if (!context->hasValue(Keys::MODEL_ASSET)) {
        model_.reset();
        return;
    }
    // The callback holds the component weakly, so a reference resolved after the component is gone
    // has no effect.
    std::weak_ptr<Serialization::SerializableWithUID> self = weak_from_this();
    context->readGenericReference(
        Keys::MODEL_ASSET,
        [self](std::shared_ptr<Serialization::SerializableWithUID> object) {
            // Assigned directly, because setModel would throw for an asset whose file has not
            // loaded yet. An object of another type casts to null and leaves the component without
            // a model.
            if (auto component = std::dynamic_pointer_cast<SkeletonTracking>(self.lock()))
                component->model_ = std::dynamic_pointer_cast<Primitives::BinAsset>(object);
        },
        Primitives::BinAsset::typeNameString);
}

void SkeletonTracking::write(Serialization::ISerializationContext* context) {
    if (!context)
        throw Exception("NULL == context");
    Component::write(context);
    // A missing model is written as a null reference and not left out.
    context->writeReferenceGeneric(
        Keys::MODEL_ASSET,
        std::shared_ptr<Serialization::SerializableWithUID>(model_ ? model_->shared_from_this() : nullptr),
        std::string(Primitives::BinAsset::typeNameString));
}

Component* SkeletonTracking::copy(SceneObject* target, Serialization::ReferenceSerializationContext* context) const {
    // The copy starts without a model and without skeletons.
    auto* clone = new SkeletonTracking(copyUid(context));
    registerCopy(target, clone);
    return clone;
}

void SkeletonTracking::bindScript(Scripting::Binder& binder) {
    using Infrastructure::VisibilityLevel::INTERNAL;
    using Self = SkeletonTracking;
    using OE::Skeleton::Joint;
    // Pairs each script name with its enumerator. The loop below publishes whatever is listed, so
    // a joint becomes visible to scripts by getting a row here.
    static constexpr std::pair<const char*, Joint> JOINTS[] = {
        {"LeftEye", OE::Skeleton::LeftEye},
        {"RightEye", OE::Skeleton::RightEye},
        {"LeftEar", OE::Skeleton::LeftEar},
        {"RightEar", OE::Skeleton::RightEar},
        {"Nose", OE::Skeleton::Nose},
        {"Neck", OE::Skeleton::Neck},
        {"LeftShoulder", OE::Skeleton::LeftShoulder},
        {"RightShoulder", OE::Skeleton::RightShoulder},
        {"LeftElbow", OE::Skeleton::LeftElbow},
        {"RightElbow", OE::Skeleton::RightElbow},
        {"LeftWrist", OE::Skeleton::LeftWrist},
        {"RightWrist", OE::Skeleton::RightWrist},
        {"LeftHip", OE::Skeleton::LeftHip},
        {"RightHip", OE::Skeleton::RightHip},
        {"LeftKnee", OE::Skeleton::LeftKnee},
        {"RightKnee", OE::Skeleton::RightKnee},
        {"LeftAnkle", OE::Skeleton::LeftAnkle},
        {"RightAnkle", OE::Skeleton::RightAnkle},
    };
    // The enum scope is closed before the class begins, which makes SkeletonJointType a scope
    // beside SkeletonTracking and not a member of it.
    binder.beginScope("SkeletonJointType", INTERNAL);
    for (const auto& [name, joint] : JOINTS)
        binder.addEnumValue(name, static_cast<std::int32_t>(joint), INTERNAL);
    binder.endScope();

    binder.beginClass<Self, Component>("SkeletonTracking", INTERNAL);
    binder.addProperty(
        "model", [](Self& s) { return s.getModel(); },
        [](Self& s, std::shared_ptr<Primitives::BinAsset> asset) { s.setModel(asset); }, INTERNAL);
    // Converted to double, the number type of JavaScript, which holds whole numbers up to 2^53
    // exactly.
    binder.addExternalMethod(
        "getSkeletonCount", [](Self& s) { return static_cast<double>(s.getSkeletonCount()); }, INTERNAL);
    // The joint arrives as one of the SkeletonJointType values. An index past the skeletons throws
    // here as well and does not read as false, so scripts should check getSkeletonCount first.
    binder.addExternalMethod(
        "hasJointAtIndex", [](Self& s, Joint joint, std::uint64_t index) { return s.hasJointAtIndex(joint, index); },
        INTERNAL);
    binder.addExternalMethod(
        "getJointAtIndex", [](Self& s, Joint joint, std::uint64_t index) { return s.getJointAtIndex(joint, index); },
        INTERNAL);
    binder.endClass();
}

}  // namespace BV::Diorel::Components
