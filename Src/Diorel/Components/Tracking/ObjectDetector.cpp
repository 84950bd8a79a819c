/*
 * Connects a model asset and a model type to an object-detection service and keeps the latest
 * detections for scripts to read by index. Setup waits for both inputs: setModelPath and
 * setModelType each store their value and call initializeSystem, which goes ahead once the hand
 * type and a loaded file are present. After that, onUpdate passes the scene's tracking data to the
 * service and replaces detectedObjects_, from which getObject and getHandObject read. initialized_
 * stops repeated setup until clear() resets it.
 */
#include "Src/Diorel/Components/Tracking/ObjectDetector.h"

#include <cinttypes>
#include <cstdio>
#include <map>

#include "Src/Common/ExceptionBase.h"
#include "Src/Common/Log.h"
#include "Src/Diorel/Infrastructure/IObjectDetectionService.h"
#include "Src/Diorel/Infrastructure/TrackingSystem.h"
#include "Src/Diorel/Primitives/BinFile.h"
#include "Src/Diorel/Primitives/DetectedObject.h"
#include "Src/Diorel/Core/ISceneServices.h"
#include "Src/Diorel/Scripting/Binder.h"
#include "Src/Diorel/Scripting/Visibility.h"
#include "Src/Diorel/Core/Serialization/IDeserializationContext.h"
#include "Src/Diorel/Core/Serialization/ISerializationContext.h"
#include "Src/Diorel/Core/Serialization/ReferenceSerializationContext.h"

namespace BV::Diorel::Components {

namespace {
namespace Keys {
constexpr Serialization::Key MODEL_TYPE("modelType");
constexpr Serialization::Key MODEL_PATH("modelPath");
}  // namespace Keys

// Both tables are made at start-up.
const Serialization::EnumNames NAMES_TO_TYPES{{"quordnn", ObjectDetectorConstants::QUORDNN_MODEL},
                                              {"hand", ObjectDetectorConstants::HAND_MODEL}};
// The reverse of NAMES_TO_TYPES; keep the two in step, since write() and initializeSystem() turn a
// type into its name here while read() and setModelType() go the other way.
const Serialization::EnumValueNames TYPES_TO_NAMES{{ObjectDetectorConstants::QUORDNN_MODEL, "quordnn"},
                                                   {ObjectDetectorConstants::HAND_MODEL, "hand"}};
}  // namespace

// Each detector owns its service from construction on. The other methods still test the pointer,
// and without a service they report no support, no requirement and no detections.
ObjectDetector::ObjectDetector() : service_(Infrastructure::makeObjectDetectionService()) {}
ObjectDetector::ObjectDetector(const BV::uid& id)
    : Component(id), service_(Infrastructure::makeObjectDetectionService()) {}
ObjectDetector::~ObjectDetector() = default;

bool ObjectDetector::isOfType(std::string_view name) const {
    return name == typeNameString || Component::isOfType(name);
}

std::string ObjectDetector::toString() const {
    return Component::toString() + ", isSupported: " + (isSupported() ? "true" : "false") +
           ", objectsCount: " + std::to_string(getObjectsCount());
}

void ObjectDetector::onAwake() { init(getScene()); }

// Replaces the whole list, so an index a script kept from an earlier frame may now mean another
// object or be out of range.
void ObjectDetector::onUpdate() {
    if (!service_) {
        detectedObjects_.clear();
        return;
    }
    const Scene* scene = getScene();
    const auto* tracking = scene ? servicesOf(scene)->getSystem<Infrastructure::TrackingSystem>() : nullptr;
    // The context goes in before the results are fetched. Without a scene or tracking system the
    // service is given null rather than being skipped.
    service_->updateContext(tracking ? tracking->getTrackingData() : nullptr);
    detectedObjects_ = service_->getDetectedObjects();
}

uint32_t ObjectDetector::getTrackingRequirement() const { return service_ ? service_->getTrackingRequirements() : 0; }

void ObjectDetector::updateTrackingParameters(TrackingParameters& parameters) const {
    if (service_)
        service_->updateTrackingParameters(parameters);
}

void ObjectDetector::setModelPath(const std::shared_ptr<Primitives::BinAsset>& asset) {
    if (!asset)
        throw Exception("setModelPath: trackingDataPath is null");
    // Stored even when setup cannot start yet, so a later setModelType can use it. Once setup is
    // done, a new asset is kept here but reaches the service after clear() and another setter
    // call.
    modelAsset_ = asset;
    initializeSystem();
}

void ObjectDetector::setModelPathPtr(Primitives::BinAsset* asset) {
    if (!asset)
        throw Exception("setModelPathPtr: trackingDataPath is null");
    // Recovers shared ownership from the raw pointer, so the asset must already be held by a
    // shared pointer. The cast is needed because shared_from_this gives a base type.
    setModelPath(std::dynamic_pointer_cast<Primitives::BinAsset>(asset->shared_from_this()));
}

void ObjectDetector::setModelType(const std::string& name) {
    // The lookup comes before the assignment, so an unknown name throws and leaves the current
    // type in place.
    const auto found = NAMES_TO_TYPES.find(name);
    if (found == NAMES_TO_TYPES.end())
        throw Exception("getDetectionModelTypeForString: " + name + " modelType not found!");
    modelType_ = found->second;
    initializeSystem();
}

// Safe to call repeatedly and in either setter order. With setModelType("hand") first, the missing
// asset makes it return; the following setModelPath then passes all the tests and completes the
// setup.
void ObjectDetector::initializeSystem() {
    if (!modelAsset_ || modelType_ != ObjectDetectorConstants::HAND_MODEL || initialized_ || !service_)
        return;
    const std::shared_ptr<Primitives::BinFile> file = modelAsset_->acquire();
    // Returning with initialized_ still false lets the next setter call try again once the file is
    // loaded.
    if (!file) {
        BV_LOG_ERROR("ObjectDetector: the model asset has no loaded file\n");
        return;
    }
    // The service receives its file and model type before the requirement is switched on, so it is
    // not requested with the setup half done.
    service_->setModelDataPath(file->getFileName());
    service_->setObjectDetectionModelType(std::string(TYPES_TO_NAMES.at(modelType_)));
    service_->enableRequirement(ObjectDetectorConstants::REQUEST);
    initialized_ = true;
}

void ObjectDetector::clear() {
    // The requirement stays on: the tracker keeps being asked for, now with an
    // empty model path, until a new model sets the system up again.
    if (service_)
        service_->clear();
    // The asset and type are kept, so calling setModelType("hand") is enough to set up again with
    // the same file. Detections already fetched stay readable until the next onUpdate.
    initialized_ = false;
}

bool ObjectDetector::isSupported() const { return service_ && service_->isObjectDetectionSupported(); }

// Guards both getters, which index the vector unchecked. With two detections, 0 and 1 pass and 2
// throws; with an empty list even 0 throws.
void ObjectDetector::checkIndex(std::uint64_t index) const {
    if (index < detectedObjects_.size())
        return;
    // Large enough for the longest message: 67 fixed characters plus two 64-bit numbers of up to
    // 20 digits make 107, and the terminator 108.
    char message[128];
    std::snprintf(message, sizeof(message),
                  "requested for invalid object index %" PRIu64 " from script, objectscount is %zu \n", index,
                  detectedObjects_.size());
    throw Exception(message);
}

std::shared_ptr<Primitives::DetectedObject> ObjectDetector::getObject(std::uint64_t index) const {
    checkIndex(index);
    return detectedObjects_[index];
}

std::shared_ptr<Primitives::DetectedHandObject> ObjectDetector::getHandObject(std::uint64_t index) const {
    // The index is tested before the model type, so a bad index is reported as such whatever the
    // model.
    checkIndex(index);
    if (modelType_ != ObjectDetectorConstants::HAND_MODEL)
        throw Exception("Model should be DarIdoHand type for using hand information");
    return std::dynamic_pointer_cast<Primitives::DetectedHandObject>(detectedObjects_[index]);
}

void ObjectDetector::read(Serialization::IDeserializationContext* context) {
    if (!context)
        throw Exception("NULL == context");
    Component::read(context);
    // Read ahead of the asset reference because setModelPath checks the type when the reference
    // resolves. A missing value gives the quordnn type, not the NO_MODEL a new detector starts
    // with.
    modelType_ = context->readEnum(Keys::MODEL_TYPE, ObjectDetectorConstants::QUORDNN_MODEL, NAMES_TO_TYPES);
    // Weak, so that a reference resolved after the detector is gone is ignored and does not extend
    // its life.
    std::weak_ptr<Serialization::SerializableWithUID> self = weak_from_this();
    context->readGenericReference(
        Keys::MODEL_PATH,
        [self](std::shared_ptr<Serialization::SerializableWithUID> object) {
            auto component = std::dynamic_pointer_cast<ObjectDetector>(self.lock());
            if (!component)
                return;
            // A detector saved without a model is written with a null reference and reads back
            // without one; anything other than a binary asset is refused by setModelPath.
            if (!object)
                return;
            component->setModelPath(std::dynamic_pointer_cast<Primitives::BinAsset>(object));
        },
        Primitives::BinAsset::typeNameString);
}

void ObjectDetector::write(Serialization::ISerializationContext* context) {
    if (!context)
        throw Exception("NULL == context");
    Component::write(context);
    context->writeEnum(Keys::MODEL_TYPE, modelType_, TYPES_TO_NAMES);
    // Without an asset a null reference is written, which the callback in read() accepts as no
    // model.
    context->writeReferenceGeneric(
        Keys::MODEL_PATH,
        std::shared_ptr<Serialization::SerializableWithUID>(modelAsset_ ? modelAsset_->shared_from_this() : nullptr),
        std::string(Primitives::BinAsset::typeNameString));
}

// The clone builds its own service and starts with initialized_ false and no detections. Type and
// asset are assigned directly, not through the setters, so copying passes no model to that
// service.
Component* ObjectDetector::copy(SceneObject* target, Serialization::ReferenceSerializationContext* context) const {
    auto* clone = new ObjectDetector(copyUid(context));
    registerCopy(target, clone);
    clone->modelType_ = modelType_;
    // Within a copy that duplicates the asset the copy takes the duplicate once references resolve.
    if (context && modelAsset_)
        context->copyReference(modelAsset_, clone->modelAsset_);
    else
        clone->modelAsset_ = modelAsset_;
    return clone;
}

void ObjectDetector::bindScript(Scripting::Binder& binder) {
    using Infrastructure::VisibilityLevel::INTERNAL;
    using Self = ObjectDetector;
    binder.beginClass<Self, Component>("ObjectDetector", INTERNAL);
    binder.addExternalMethod(
        "isSupported", [](Self& s) { return s.isSupported(); }, INTERNAL);
    // A null argument from a script becomes a null raw pointer and ends in the exception thrown by
    // setModelPathPtr.
    binder.addExternalMethod(
        "setModelPath", [](Self& s, std::shared_ptr<Primitives::BinAsset> asset) { s.setModelPathPtr(asset.get()); },
        INTERNAL);
    binder.addExternalMethod(
        "setModelType", [](Self& s, std::string name) { s.setModelType(name); }, INTERNAL);
    binder.addExternalMethod(
        "clear", [](Self& s) { s.clear(); }, INTERNAL);
    // Converted to double, the number type of scripts, which holds whole counts exactly up to
    // 2^53.
    binder.addExternalMethod(
        "getObjectsCount", [](Self& s) { return static_cast<double>(s.getObjectsCount()); }, INTERNAL);
    binder.addExternalMethod(
        "getObject", [](Self& s, std::uint64_t index) -> std::shared_ptr<ScriptObject> { return s.getObject(index); },
        INTERNAL);
    // Returned as the common script base type; scripts should expect null when the detection at
    // that index is not a hand.
    binder.addExternalMethod(
        "getHandObject",
        [](Self& s, std::uint64_t index) -> std::shared_ptr<ScriptObject> { return s.getHandObject(index); }, INTERNAL);
    binder.endClass();
}

}  // namespace BV::Diorel::Components
