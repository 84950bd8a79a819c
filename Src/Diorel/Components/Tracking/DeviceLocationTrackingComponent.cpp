/*
 * Tracks a real-world location by choosing a marker near the user and handing it to a
 * MarkerTrackingComponent on the same scene object. Each tracking update may supply a user
 * position, which starts a chain of requests: metadata list, marker selection, marker asset, and
 * finally the active chunk of the location's own marker. The same update announces a finished
 * download, refreshes the distance and gathers detection statistics. Tracking state and the found
 * and lost callbacks live in the marker component, which is adopted or created on first need.
 * Replies hold the component weakly, so it may be destroyed while they are pending.
 */
#include "Src/Diorel/Components/Tracking/DeviceLocationTrackingComponent.h"

#include <cmath>
#include <limits>

#include "Src/Common/ExceptionBase.h"
#include "Src/Common/InterfaceControls.h"
#include "Src/Common/Log.h"
#include "Src/Common/SafeCallbackHolder.h"
#include "Src/Common/TimeMachine.h"
#include "Src/Diorel/Components/Tracking/MarkerTrackingComponent.h"
#include "Src/Diorel/Core/Events/JSStateCallback.h"
#include "Src/Diorel/Infrastructure/AnalyticsSystem.h"
#include "Src/Diorel/Infrastructure/ClientInterfaceSystem.h"
#include "Src/Diorel/Core/Events/ScriptReplies.h"
#include "Src/Diorel/Primitives/TrackingFrame.h"
#include "Src/Diorel/Primitives/LocationAsset.h"
#include "Src/Diorel/Primitives/MarkerAsset.h"
#include "Src/Diorel/Resources/MarkerProvider.h"
#include "Src/Diorel/Core/ISceneServices.h"
#include "Src/Diorel/Core/SceneObject.h"
#include "Src/Diorel/Scripting/Binder.h"
#include "Src/Diorel/Scripting/ScriptCallbackReader.h"
#include "Src/Diorel/Scripting/Visibility.h"
#include "Src/Diorel/Core/Serialization/IDeserializationContext.h"
#include "Src/Diorel/Core/Serialization/ISerializationContext.h"
#include "Src/Diorel/Core/Serialization/ReferenceSerializationContext.h"
#include "Src/Tracking/Parameters/TrackingParameters.h"
#include "Src/Tracking/TrackingData.h"
#include "Src/Tracking/TrackingRequirements.h"

namespace BV::Diorel::Components {

namespace {
// Shared by read and write, so changing it makes locations in existing scenes unreadable.
constexpr Serialization::Key LOCATION_KEY("location");
// A position with both coordinates this close to zero is taken as no position at all.
constexpr double MIN_USABLE_DEGREES = 1e-6;
constexpr InterfaceControl MODAL_ELEMENT = InterfaceControl::Modal;
constexpr const char* MODAL_TITLE = "lens_string_location_ar_location_cannot_be_determined_title";
constexpr const char* MODAL_DESCRIPTION = "lens_string_location_ar_location_cannot_be_determined_desc";

// Lets callers fire a callback that was never set.
void fire(const DeviceLocationTrackingComponent::Callback& callback) {
    if (callback)
        callback->callWithoutArguments();
}
}  // namespace

DeviceLocationTrackingComponent::DeviceLocationTrackingComponent() : DeviceLocationTrackingComponent(BV::uid()) {}
DeviceLocationTrackingComponent::DeviceLocationTrackingComponent(const BV::uid& id)
    : Component(id), callbackHolder_(std::make_shared<SafeCallbackHolder>()) {}
DeviceLocationTrackingComponent::~DeviceLocationTrackingComponent() = default;

bool DeviceLocationTrackingComponent::isOfType(std::string_view name) const {
    return name == typeNameString || Component::isOfType(name);
}

// Finding the marker component here means a missing owner throws at awake rather than on a later
// frame.
void DeviceLocationTrackingComponent::onAwake() {
    init(getScene());
    initializeMarkerTrackingComponentIfRequired();
}

// The stabilisation wait counts from here; until then startTime_ holds the maximum time point,
// which the update treats as not started.
void DeviceLocationTrackingComponent::onStart() {
    startTime_ = now();
    setAnalytics("LAR_session_start", std::string("true"));
}

uint32_t DeviceLocationTrackingComponent::getLocationTrackingRequirements() const {
    return TrackingRequirement::LOCATION;
}

// Derives the needs of the marker from its extended tracking mode; without a marker there are
// none. Although const, this may create the marker component through
// safeGetMarkerTrackingComponent.
uint32_t DeviceLocationTrackingComponent::getPoseFusionTrackingRequirements() const {
    const std::shared_ptr<Primitives::MarkerAsset>& marker = safeGetMarkerTrackingComponent().getMarker();
    if (!marker)
        return 0;
    const auto mode = marker->getExtendedTrackingMode();
    switch (mode) {
        case Tracking::NFT::ExtendedTrackingMode::None: return 0;
        case Tracking::NFT::ExtendedTrackingMode::Gyro: return TrackingRequirement::DEVICE_MOTION;
        case Tracking::NFT::ExtendedTrackingMode::SLAM:
            return TrackingRequirement::DEVICE_MOTION | TrackingRequirement::SLAM;
    }
    // Reached only by a value outside the three enumerators, which then asks for nothing extra.
    BV_LOG_ERROR("[DLTC] Unhandled extended tracking mode: %i\n", static_cast<int>(mode));
    return 0;
}

// The requirements are bit flags, so the union always includes location, even before a marker is
// chosen.
uint32_t DeviceLocationTrackingComponent::getTrackingRequirement() const {
    return getPoseFusionTrackingRequirements() | getLocationTrackingRequirements();
}

// locationParameters must already be set, as it is dereferenced directly.
void DeviceLocationTrackingComponent::updateTrackingParameters(TrackingParameters& parameters) const {
    parameters.locationParameters->distanceFilterMeters = 0.0;
    parameters.locationParameters->locationUpdateIntervalMillis = 0;
    parameters.locationParameters->desiredAccuracy = 1;  // HighWithNavigation
}

// Runs once per tracking update and tolerates a null frame or missing data. The position is
// handled first so that the distance below uses the newest one.
void DeviceLocationTrackingComponent::onTrackingDataUpdated(const Infrastructure::ITrackingFrame* frame) {
    const TrackingData* data = frame ? frame->getTrackingData() : nullptr;
    // One coordinate away from zero is enough: latitude 0 with longitude 10 is usable, while 0 and
    // 0 is not.
    const bool usable = data && data->locationTrackingData.isDataAvailable &&
                        (std::abs(data->locationTrackingData.latitude) > MIN_USABLE_DEGREES ||
                         std::abs(data->locationTrackingData.longitude) > MIN_USABLE_DEGREES);
    // Both conditions are needed: a component that has not started has no meaningful elapsed time.
    const bool waited = startTime_ != Clock::time_point::max() &&
                        now() - startTime_ >= std::chrono::milliseconds(gpsStabilizationWaitMs_);
    if (waited) {
        // Positions arriving during the wait are ignored, and the modal is also held back until it
        // ends, so a slow first fix does not trigger it.
        if (usable) {
            userLocation_ =
                OE::NFT::Geopoint{data->locationTrackingData.latitude, data->locationTrackingData.longitude};
            loadMarkerForLocation();
        } else {
            showLocationCannotBeDeterminedModalOnce();
        }
    }
    // These steps run even without a usable position, since a marker may already be loading or
    // tracked.
    checkDownloadComplete(frame);
    updateDistanceToClosestMarker();
    updateDetectionStats();
}

// Called by setLocation and again on every update with a usable position. The later calls let the
// selection follow a moving user.
void DeviceLocationTrackingComponent::loadMarkerForLocation() {
    if (!location_)
        return;
    // The reply may come after the component is gone; a strong pointer would keep it alive, and a
    // raw one would dangle. Each reply locks the weak pointer and does nothing if that fails.
    const std::weak_ptr<Serialization::SerializableWithUID> self = weak_from_this();
    requestMarkerMetadataListIfRequired(
        [self] {
            if (auto component = std::dynamic_pointer_cast<DeviceLocationTrackingComponent>(self.lock()))
                component->selectMarker();
        },
        0);
}

// Needs both a user position and a selector. When setLocation runs before the first fix, the chain
// stops here and a later update takes it up again.
void DeviceLocationTrackingComponent::selectMarker() {
    if (!userLocation_ || !selector_)
        return;
    // False means that the selection stands, so no asset is requested again for an unchanged
    // choice.
    if (!selector_->UpdateMarkerSelection(*userLocation_, now()))
        return;
    BV_LOG_INFO("[DLTC] Marker selection updated\n");
    const std::weak_ptr<Serialization::SerializableWithUID> self = weak_from_this();
    requestMarkerAsset(
        [self](const std::shared_ptr<Primitives::MarkerAsset>& asset) {
            if (auto component = std::dynamic_pointer_cast<DeviceLocationTrackingComponent>(self.lock()))
                component->updateMarker(asset);
        },
        0);
}

// Takes only the file path from the downloaded asset. The marker given to the tracker is the
// component's own locationMarker_, whose provider is switched to that file.
void DeviceLocationTrackingComponent::updateMarker(const std::shared_ptr<Primitives::MarkerAsset>& downloaded) {
    const auto file =
        downloaded ? std::dynamic_pointer_cast<Resources::FileBasedMarkerProvider>(downloaded->getProvider()) : nullptr;
    // A null asset ends here too, so a download without a result and an unexpected provider type
    // are both reported as failures.
    if (!file) {
        BV_LOG_ERROR("[DLTC] MarkerAsset provider was not a FileBasedMarkerProvider! This should never happen.\n");
        handleDownloadFailed();
        return;
    }
    // The chunk is set before the marker is handed over, so the tracker receives a provider that
    // already names its file.
    if (locationMarker_)
        if (const auto& provider = locationMarker_->getProvider())
            provider->setActiveChunks({file->getFileInfo().getFullPath()});
    safeGetMarkerTrackingComponent().setMarker(locationMarker_);
}

// The state is written before the callback runs. If the callback sets a different location, the
// state becomes Idle and nothing here overwrites it afterwards.
void DeviceLocationTrackingComponent::handleDownloadFailed() {
    state_ = LocationDataState::Failed;
    fire(onDownloadFailed_);
}

void DeviceLocationTrackingComponent::checkDownloadComplete(const Infrastructure::ITrackingFrame* frame) {
    const TrackingData* data = frame ? frame->getTrackingData() : nullptr;
    // A loaded marker is not enough: the download counts as complete only when the detector
    // reports ready as well. Until then each update checks again.
    if (state_ != LocationDataState::MarkerLoaded || !data || !data->naturalFeatureTrackingData.isDetectorReady)
        return;
    if (downloadAnnounced_)
        return;
    // Counted once per accepted download: the detector stays ready on every later frame.
    downloadAnnounced_ = true;
    // Recorded before the callback; updateDetectionStats measures the time to the first detection
    // from it.
    downloadCompletionTime_ = now();
    BV_LOG_INFO("[DLTC] Successfully loaded marker asset into NFT system\n");
    fire(onDownloaded_);
    ++downloadCount_;
    setAnalytics("LAR_marker_download_count", downloadCount_);
}

// Keeps the last distance when either position is missing.
void DeviceLocationTrackingComponent::updateDistanceToClosestMarker() {
    if (!userLocation_ || !markerLocation_)
        return;
    const double meters = OE::NFT::LocationDistanceCalculator::CalculateDistanceBetweenLocationsInMeters(
        *markerLocation_, *userLocation_);
    // Converting a double beyond the integer range is undefined, so large values stop at the
    // maximum. Others lose their fraction: 12.9 metres becomes 12.
    distanceToLocation_ = meters >= static_cast<double>(std::numeric_limits<std::int32_t>::max())
                              ? std::numeric_limits<std::int32_t>::max()
                              : static_cast<std::int32_t>(meters);
    // Uses the truncated distance, so with a maximum of 100 a distance of 100.9 is still in range.
    if (distanceToLocation_ > maxDistanceFromLocation_)
        setAnalytics("LAR_location_out_of_range", std::string("true"));
}

// Adds the frame's time to two separate totals, one for the marker itself being tracked and one
// for tracking of any kind. The analytics values are the running totals, not the increments.
void DeviceLocationTrackingComponent::updateDetectionStats() {
    MarkerTrackingComponent& tracking = safeGetMarkerTrackingComponent();
    const bool tracked = tracking.isTracking();
    const bool markerTracked = tracking.isMarkerTracking();
    const double frameMs = TimeMachine::Instance()->frameDelta * 1000.0;
    if (markerTracked) {
        totalMarkerTrackingTimeMs_ += frameMs;
        setAnalytics("LAR_total_marker_tracking_time", totalMarkerTrackingTimeMs_);
    }
    if (tracked) {
        totalTrackingTimeMs_ += frameMs;
        setAnalytics("LAR_total_tracking_time", totalTrackingTimeMs_);
        // Logged once per component: setLocation does not clear this flag, so a later location
        // adds no second first-detection time.
        if (!firstDetectionLogged_) {
            // From the download's arrival, or from the start when the marker came otherwise.
            const Clock::time_point since = downloadCompletionTime_                  ? *downloadCompletionTime_
                                            : startTime_ != Clock::time_point::max() ? startTime_
                                                                                     : now();
            const std::chrono::duration<double, std::milli> elapsed = now() - since;
            setAnalyticsDuration("LAR_marker_download_to_first_detection_time", since);
            BV_LOG_INFO("[DLTC] First detection occurred after %f milliseconds\n", elapsed.count());
            firstDetectionLogged_ = true;
        }
    }
    // Counts changes from untracked to tracked, not frames: off, on, on, off, on makes two
    // detections.
    if (markerTracked && !markerTrackedOnPreviousFrame_) {
        ++detectionCount_;
        setAnalytics("LAR_detection_count", detectionCount_);
    }
    // Must follow the comparison above, which needs the value of the previous frame.
    markerTrackedOnPreviousFrame_ = markerTracked;
}

// One flag covers the log line, the modal and the analytics value, because the update calls this
// on every frame without a usable position.
void DeviceLocationTrackingComponent::showLocationCannotBeDeterminedModalOnce() {
    if (modalShown_)
        return;
    BV_LOG_WARNING("[DLTC] User's location cannot be determined - showing modal\n");
    if (Scene* scene = getScene())
        if (auto* client = servicesOf(scene)->getSystem<Infrastructure::ClientInterfaceSystem>())
            client->showInterfaceElementWithText(MODAL_ELEMENT, MODAL_TITLE, MODAL_DESCRIPTION);
    setAnalytics("LAR_location_cannot_be_determined", std::string("true"));
    modalShown_ = true;
}

// Finds the marker component once and caches it; later calls return at the first test. It is const
// because const getters also need the component.
void DeviceLocationTrackingComponent::initializeMarkerTrackingComponentIfRequired() const {
    if (markerTracking_)
        return;
    SceneObject* owner = getOwner();
    // Without an owner there is no object to search or to create the component on.
    if (!owner)
        throw Exception("Failed to create internal MarkerTrackingComponent");
    // The first marker component already on the object is adopted as it stands; the settings
    // further down apply only to one created here.
    for (const auto& found : owner->getComponents(MarkerTrackingComponent::typeNameString)) {
        if (auto existing = std::dynamic_pointer_cast<MarkerTrackingComponent>(found)) {
            markerTracking_ = existing;
            return;
        }
    }
    auto made = std::dynamic_pointer_cast<MarkerTrackingComponent>(
        owner->createComponent(MarkerTrackingComponent::typeNameString));
    if (!made)
        throw Exception("Failed to create internal MarkerTrackingComponent");
    made->setInternal(true);
    made->setInvertTransform(true);
    made->setAutoEnableWhenTracking(false);
    made->setEnabled(true);
    // Stored only after it is configured, so the cached pointer never refers to a half-prepared
    // component.
    markerTracking_ = made;
}

// Safe to dereference, because the call above either leaves markerTracking_ set or throws.
MarkerTrackingComponent& DeviceLocationTrackingComponent::safeGetMarkerTrackingComponent() const {
    initializeMarkerTrackingComponentIfRequired();
    return *markerTracking_;
}

// Tests the pointer itself rather than using the safe getter, so clearing a marker does not create
// a component just for that.
void DeviceLocationTrackingComponent::resetMarker() {
    if (markerTracking_)
        markerTracking_->setMarker(nullptr);
}

// Switches to another location, or clears it with null. Progress is reset only when the location
// id differs; assigning another asset with the same id keeps the distance and the download
// announcement.
void DeviceLocationTrackingComponent::setLocation(const std::shared_ptr<Primitives::LocationAsset>& location) {
    if (location && (!location_ || location->getLocationId() != location_->getLocationId())) {
        state_ = LocationDataState::Idle;
        downloadAnnounced_ = false;
        // Negative means not yet measured, which getLocationProximityStatus reports as Unknown.
        distanceToLocation_ = -1;
        markerLocation_.reset();
        loadedChunkUrl_.reset();
    }
    // Stored before loadMarkerForLocation runs, since that does nothing while location_ is empty.
    location_ = location;
    if (!location_) {
        resetMarker();
        return;
    }
    // Provider and marker are built anew on every call with a location, even when the id is
    // unchanged.
    auto provider = std::make_shared<Resources::LocationMarkerProvider>(getScene(), location_->getLocationId());
    provider->setExtendedTrackingMode(Tracking::NFT::ExtendedTrackingMode::Gyro);
    // The component's own: the scene file leaves it out, and the component makes it anew.
    locationMarker_ = std::make_shared<Primitives::MarkerAsset>(getScene(), BV::uid(), provider);
    locationMarker_->setDoNotSave(true);
    // Starts the metadata request at once instead of waiting for the next usable position.
    loadMarkerForLocation();
}

// With a maximum of 100, a distance of 100 is WithinRange, 101 is OutOfRange and -1 is Unknown.
LocationProximityStatus DeviceLocationTrackingComponent::getLocationProximityStatus() const {
    if (distanceToLocation_ < 0)
        return LocationProximityStatus::Unknown;
    return distanceToLocation_ > maxDistanceFromLocation_ ? LocationProximityStatus::OutOfRange
                                                          : LocationProximityStatus::WithinRange;
}

// Asking for the tracking state may create the marker component, and throws if the component has
// no owner.
bool DeviceLocationTrackingComponent::isTracking() const { return safeGetMarkerTrackingComponent().isTracking(); }
bool DeviceLocationTrackingComponent::isMarkerTracking() const {
    return safeGetMarkerTrackingComponent().isMarkerTracking();
}

// Unlike the setters, the callback getters create nothing: without a marker component they return
// an empty callback.
DeviceLocationTrackingComponent::Callback DeviceLocationTrackingComponent::getOnLocationFoundCallback() const {
    return markerTracking_ ? markerTracking_->getOnMarkerFoundCallback() : Callback();
}
// The callback is kept by the marker component, so setting it needs one and replaces the handler
// that an adopted component already had.
void DeviceLocationTrackingComponent::setOnLocationFoundCallback(const Callback& callback) {
    safeGetMarkerTrackingComponent().setOnMarkerFoundCallback(callback);
}
DeviceLocationTrackingComponent::Callback DeviceLocationTrackingComponent::getOnLocationLostCallback() const {
    return markerTracking_ ? markerTracking_->getOnMarkerLostCallback() : Callback();
}
void DeviceLocationTrackingComponent::setOnLocationLostCallback(const Callback& callback) {
    safeGetMarkerTrackingComponent().setOnMarkerLostCallback(callback);
}

// In all the analytics helpers a value is dropped silently when there is no scene or no analytics
// system, so callers need no checks.
void DeviceLocationTrackingComponent::setAnalytics(const std::string& key, const std::string& value) const {
    if (Scene* scene = getScene())
        if (auto* analytics = servicesOf(scene)->getSystem<Infrastructure::AnalyticsSystem>())
            analytics->setEventValue(key, value);
}
void DeviceLocationTrackingComponent::setAnalytics(const std::string& key, std::int32_t value) const {
    if (Scene* scene = getScene())
        if (auto* analytics = servicesOf(scene)->getSystem<Infrastructure::AnalyticsSystem>())
            analytics->setEventValue(key, value);
}
void DeviceLocationTrackingComponent::setAnalytics(const std::string& key, double value) const {
    if (Scene* scene = getScene())
        if (auto* analytics = servicesOf(scene)->getSystem<Infrastructure::AnalyticsSystem>())
            analytics->setEventValue(key, value);
}
// Takes a starting point and measures up to the moment of sending, in fractional milliseconds.
void DeviceLocationTrackingComponent::setAnalyticsDuration(const std::string& key, Clock::time_point since) const {
    if (Scene* scene = getScene())
        if (auto* analytics = servicesOf(scene)->getSystem<Infrastructure::AnalyticsSystem>())
            analytics->setEventValue(key, std::chrono::duration<double, std::milli>(now() - since));
}

void DeviceLocationTrackingComponent::read(Serialization::IDeserializationContext* context) {
    if (!context)
        throw Exception("NULL == context");
    Component::read(context);
    // A scene without the key leaves the location as it was.
    if (!context->hasValue(LOCATION_KEY))
        return;
    const std::weak_ptr<Serialization::SerializableWithUID> self = weak_from_this();
    // The location arrives through a callback and goes through setLocation, so loading builds the
    // provider and marker just as a script assignment does. An object of another type becomes null
    // in the cast and clears the location.
    context->readGenericReference(
        LOCATION_KEY,
        [self](std::shared_ptr<Serialization::SerializableWithUID> object) {
            if (auto component = std::dynamic_pointer_cast<DeviceLocationTrackingComponent>(self.lock()))
                component->setLocation(std::dynamic_pointer_cast<Primitives::LocationAsset>(object));
        },
        Primitives::LocationAsset::typeNameString);
}

// Stores only the reference to the location. The key is written even when there is none, as a null
// reference.
void DeviceLocationTrackingComponent::write(Serialization::ISerializationContext* context) {
    if (!context)
        throw Exception("NULL == context");
    Component::write(context);
    context->writeReferenceGeneric(
        LOCATION_KEY,
        std::shared_ptr<Serialization::SerializableWithUID>(location_ ? location_->shared_from_this() : nullptr),
        std::string(Primitives::LocationAsset::typeNameString));
}

// Carries over the location alone; callbacks, counters and download progress begin afresh in the
// clone.
Component* DeviceLocationTrackingComponent::copy(SceneObject* target,
                                                 Serialization::ReferenceSerializationContext* context) const {
    auto* clone = new DeviceLocationTrackingComponent(copyUid(context));
    registerCopy(target, clone);
    // The clone adopts the marker-tracking component of its own scene object when it first
    // needs one: sharing the source's would move the source's object.
    if (context && location_) {
        // The context decides which asset the clone refers to; without one, the clone shares the
        // source's asset.
        context->copyReference(location_, clone->location_);
    } else {
        clone->location_ = location_;
    }
    return clone;
}

// Exposes the component to scripts. The location itself and isMarkerTracking are registered as
// INTERNAL, the other members as PUBLIC.
void DeviceLocationTrackingComponent::bindScript(Scripting::Binder& binder) {
    using Infrastructure::VisibilityLevel::INTERNAL;
    using Infrastructure::VisibilityLevel::PUBLIC;
    using Self = DeviceLocationTrackingComponent;
    using Function = std::shared_ptr<Scripting::ScriptCallback>;
    binder.beginClass<Self, Component>("DeviceLocationTrackingComponent", PUBLIC);
    binder.addProperty(
        "location", [](Self& s) { return s.getLocation(); },
        [](Self& s, std::shared_ptr<Primitives::LocationAsset> location) { s.setLocation(location); }, INTERNAL);
    // Callbacks are wrapped on the way in and unwrapped on the way out, so a script handles plain
    // functions while the component stores its own callback type.
    binder.addProperty(
        "onLocationDataDownloaded",
        [](Self& s) { return Events::scriptFunctionOf(s.getOnLocationDataDownloadedCallback()); },
        [](Self& s, Function f) { s.setOnLocationDataDownloadedCallback(Events::holdScriptFunction(f)); }, PUBLIC);
    binder.addProperty(
        "onLocationDataDownloadFailed",
        [](Self& s) { return Events::scriptFunctionOf(s.getOnLocationDataDownloadFailedCallback()); },
        [](Self& s, Function f) { s.setOnLocationDataDownloadFailedCallback(Events::holdScriptFunction(f)); }, PUBLIC);
    // These two properties pass through to the marker component, so assigning one may create it,
    // while reading does not.
    binder.addProperty(
        "onLocationFound", [](Self& s) { return Events::scriptFunctionOf(s.getOnLocationFoundCallback()); },
        [](Self& s, Function f) { s.setOnLocationFoundCallback(Events::holdScriptFunction(f)); }, PUBLIC);
    binder.addProperty(
        "onLocationLost", [](Self& s) { return Events::scriptFunctionOf(s.getOnLocationLostCallback()); },
        [](Self& s, Function f) { s.setOnLocationLostCallback(Events::holdScriptFunction(f)); }, PUBLIC);
    // Handed out as an integer, to be compared with the LocationProximityStatus values registered
    // below.
    binder.addReadOnlyProperty([](Self& s) { return static_cast<std::int32_t>(s.getLocationProximityStatus()); },
                               "locationProximityStatus", PUBLIC);
    binder.addReadOnlyProperty([](Self& s) { return s.getDistanceToLocation(); }, "distanceToLocation", PUBLIC);
    binder.addExternalMethod(
        "isTracking", [](Self& s) { return s.isTracking(); }, PUBLIC);
    binder.addExternalMethod(
        "isMarkerTracking", [](Self& s) { return s.isMarkerTracking(); }, INTERNAL);
    binder.endClass();
    // The numbers are cast from the enum itself, so they keep matching the property above if the
    // enumerators change order.
    binder.beginScope("LocationProximityStatus", PUBLIC);
    binder.addEnumValue("Unknown", static_cast<std::int32_t>(LocationProximityStatus::Unknown), PUBLIC);
    binder.addEnumValue("WithinRange", static_cast<std::int32_t>(LocationProximityStatus::WithinRange), PUBLIC);
    binder.addEnumValue("OutOfRange", static_cast<std::int32_t>(LocationProximityStatus::OutOfRange), PUBLIC);
    binder.endScope();
}

}  // namespace BV::Diorel::Components
