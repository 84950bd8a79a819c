/*
 * Keeps the objects from the last frame's tracking data together with the detector settings, both
 * in one private record. Setters change the settings, updateTrackingParameters copies them into a
 * tracking request, and updateContext brings the results back. getDetectedObjects then turns the
 * stored hands into new objects for the caller, but only while the hand model is selected.
 */
#include "Src/CoreManager/ContextProviders/internal/ObjectDetectionProvider.h"
#include "Src/CoreManager/ContextProviders/internal/ObjectDetectionProviderImpl.h"

#include "Src/Common/ExceptionBase.h"
#include "Src/Diorel/Primitives/DetectedObject.h"
#include "Src/Tracking/TrackingData.h"

namespace BV {

namespace {

// Built on the first call and shared after that. Keys are matched exactly, so "Hand" does not find
// "hand".
const std::map<std::string, std::int32_t>& modelTypes() {
    static const std::map<std::string, std::int32_t> TYPES{
        {"quordnn", Tracking::ObjectDetectorTracker::Legacy},
        {"hand", Tracking::ObjectDetectorTracker::Hand},
    };
    return TYPES;
}

}  // namespace

ObjectDetectionProvider::ObjectDetectionProvider() : impl_(std::make_unique<ObjectDetectionProviderImpl>()) {}

ObjectDetectionProvider::~ObjectDetectionProvider() = default;

// A frame without a record, or with an empty object list, clears the stored objects, so a hand
// that leaves the view is not reported from an older frame.
void ObjectDetectionProvider::updateContext(const TrackingData* data) {
    if (data && data->objectDetectorTrackerData && !data->objectDetectorTrackerData->objects.empty())
        impl_->objects = data->objectDetectorTrackerData->objects;
    else
        impl_->objects.clear();
}

// Writes through objectDetectorParameters, so the caller must have that entry in place.
void ObjectDetectionProvider::updateTrackingParameters(TrackingParameters& parameters) const {
    *parameters.objectDetectorParameters = impl_->parameters;
}

const std::unordered_map<std::string, uint32_t>& ObjectDetectionProvider::getRequestMappings() const {
    static const std::unordered_map<std::string, uint32_t> MAPPINGS{{"objectdetection", 0x80000}};
    return MAPPINGS;
}

// An unknown name throws before anything is written, so the model type chosen earlier stays in
// force.
void ObjectDetectionProvider::setObjectDetectionModelType(const std::string& name) {
    auto found = modelTypes().find(name);
    if (found == modelTypes().end())
        throw Exception("N\\A");
    impl_->parameters.modelType = found->second;
}

std::vector<std::shared_ptr<Diorel::Primitives::DetectedObject>> ObjectDetectionProvider::getDetectedObjects() const {
    std::vector<std::shared_ptr<Diorel::Primitives::DetectedObject>> result;
    // With another model type the stored objects are not examined and the result is empty.
    if (impl_->parameters.modelType != Tracking::ObjectDetectorTracker::Hand)
        return result;
    for (const auto& object : impl_->objects) {
        // The hand model reports hands only; anything else is not a hand to show.
        const auto* hand = dynamic_cast<const Tracking::ObjectDetectorTracker::TrackerData::HandObject*>(object.get());
        if (!hand)
            continue;
        Diorel::Primitives::DetectedHandObject::Hand values;
        values.palmPoint = hand->palmPoint;
        values.wristPoint = hand->wristPoint;
        values.palmDirection = hand->palmDirection;
        values.normDirection = hand->normDirection;
        values.handSize = hand->handSize;
        values.poseOpen = hand->isOpen;
        values.poseClose = hand->isClose;
        values.posePoint = hand->isPoint;
        auto out = std::make_shared<Diorel::Primitives::DetectedHandObject>(hand->center, hand->size, hand->label,
                                                                            hand->id, values);
        result.push_back(std::move(out));
    }
    return result;
}

void ObjectDetectionProvider::setModelDataPath(const std::string& path) { impl_->parameters.modelDataPath = path; }

void ObjectDetectionProvider::setEnableCatalystSgemmTuning(bool enable) {
    impl_->parameters.enableCatalystSgemmTuning = enable;
}

const TrackingParameters::ObjectDetectorParams& ObjectDetectionProvider::parameters() const {
    return impl_->parameters;
}

// The settings go back to their defaults, so a model path or type set earlier must be set again.
void ObjectDetectionProvider::clear() { impl_->parameters = {}; }

// Support is signalled through the processing size: one reserved value stands for unsupported.
bool ObjectDetectionProvider::isObjectDetectionSupported() const {
    return Tracking::ObjectDetectorTracker::TrackerData::getProcessingImageSize() !=
           Tracking::ObjectDetectorTracker::TrackerData::ImageSizeUnsupported;
}

}  // namespace BV
