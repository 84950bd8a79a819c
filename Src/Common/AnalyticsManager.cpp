/*
 * Collects events as running records of count, total, largest value and latest text. Built-in
 * events sit in a fixed table indexed by id, custom events in a map keyed by name and camera, and
 * tracking events in a map guarded by trackingMutex_. An AnalyticsEvent times the scope it lives
 * in and reports to the built-in table on destruction. Records build up until the matching clean
 * call; content events also go straight to the host's delegate.
 */
#include "Src/Common/AnalyticsManager.h"

#include "Src/Common/AnalyticsDelegate.h"
#include "Src/Common/ExceptionBase.h"
#include "Src/Common/Log.h"
#include "Src/Common/TimeMachine.h"

namespace BV {

namespace {

// The position is the event id, so entries can't be reordered alone: CategoryManager reports as 0.
// A missing entry would be null, from which getEventName can't build a string.
constexpr const char* EVENT_NAMES[AnalyticsManager::BUILT_IN_EVENT_COUNT] = {
    "CategoryManager::analyzeTrackingData",
    "ComplexEffect::createComplexEffect",
    "ComplexEffectBson::prepareFilters",
    "EffectsManager::apply",
    "EffectsManager::buildInitialTexture",
    "EffectsManager::applyActiveFilters",
    "EffectsManager::useComplexEffect",
    "CoreManager::processFrameToTexture",
    "CoreManager::buildInputTexture",
    "CoreManager::buildTrackingData",
    "CoreManager::detectActiveCategory",
    "BV::Tracker::Segmentation::TrackCatalystDisabled",
    "BV::Tracker::Segmentation::TrackCatalystEnabled",
    "JavaVideoWriter::prepare",
    "JavaVideoWriter::write",
    "JavaVideoWriter::finish",
    "JavaVideoStream::prepare",
    "JavaVideoStream::next",
    "CoreManager::processFrame",
    "CoreManager::render",
};

// The cast folds both bounds into one test: -1 becomes a huge unsigned number and fails.
bool isBuiltInId(int eventId) {
    return static_cast<unsigned>(eventId) < static_cast<unsigned>(AnalyticsManager::BUILT_IN_EVENT_COUNT);
}

}  // namespace

void AnalyticsManager::checkLimits(std::size_t eventCount, const std::string& name, const std::string& value) {
    using namespace AnalyticsLimits;
    if (eventCount <= MAX_EVENTS && name.size() <= MAX_NAME_LENGTH && value.size() <= MAX_VALUE_LENGTH)
        return;
    std::string message = "[AnalyticsManager] Analytic event parameters is out of limits:\n";
    message += "\tEvents: " + std::to_string(eventCount) + " out of " + std::to_string(MAX_EVENTS) + "\n";
    message += "\tName length: " + std::to_string(name.size()) + " out of " + std::to_string(MAX_NAME_LENGTH) + "\n";
    message += "\tValue length: " + std::to_string(value.size()) + " out of " + std::to_string(MAX_VALUE_LENGTH) + "\n";
    message += "\tName:\n\t" + name + "\n";
    message += "\tValue:\n\t" + value + "\n";
    // Passed through %s because name and value may hold percent signs.
    BV_LOG_ERROR("%s", message.c_str());
    throw Exception(message);
}

void AnalyticsManager::updateEventData(EventData& record, double value, const std::string& text) {
    // Counted first, so maxIndex starts at 1: on a zeroed record 3, 5, 4 give total 12, max 5 and
    // maxIndex 2. An equal later value leaves maxIndex alone.
    record.count += 1;
    record.total += value;
    record.value = text;
    if (value > record.max) {
        record.max = value;
        record.maxIndex = record.count;
    }
}

void AnalyticsManager::updateCustomEventData(EventData& record, double value, const std::string& text) {
    // Numbers a record once, counting per camera from 1, as 0 marks it unnumbered: front a, front
    // b, back a, front a yields 1, 2, 1 and still 1. Other camera types have no counter and are
    // not numbered.
    if (record.order == 0 && (record.cameraType == static_cast<std::int32_t>(CameraType::Front) ||
                              record.cameraType == static_cast<std::int32_t>(CameraType::Back)))
        record.order = ++cameraEventCounters_[static_cast<std::size_t>(record.cameraType)];
    updateEventData(record, value, text);
}

void AnalyticsManager::addEvent(int eventId, double value, const std::string& text) {
    if (!isBuiltInId(eventId))
        return;  // callers pass 0-19; anything else would write outside the table
    updateEventData(builtInEvents_[static_cast<std::size_t>(eventId)], value, text);
}

void AnalyticsManager::addTrackingEvent(const std::string& name, const std::string& value) {
    std::lock_guard lock(trackingMutex_);
    // Ahead of operator[], which inserts, so a validation that throws leaves no empty record
    // behind.
    validateEvent(name, name, value, trackingEvents_);
    EventData& record = trackingEvents_[name];
    record.name = name;
    updateEventData(record, 0.0, value);
}

void AnalyticsManager::addCustomEvent(const std::string& name, const std::string& value, CameraType cameraType) {
    const CustomEventKey key{name, static_cast<std::int32_t>(cameraType)};
    validateEvent(key, name, value, customEvents_);
    EventData& record = customEvents_[key];
    record.cameraType = key.cameraType;
    record.name = name;
    updateCustomEventData(record, 0.0, value);

    // The record above is kept in any case; the cap limits only what goes to the delegate.
    if (name != kContentEventName || contentEventCount_ >= AnalyticsLimits::MAX_DELIVERED_CONTENT_EVENTS)
        return;
    ++contentEventCount_;
    if (!effectsManagerDelegate)
        return;
    // The locked pointer keeps the delegate alive through the call.
    if (auto delegate = effectsManagerDelegate->analyticsDelegate().lock())
        delegate->reportContentEvent(value);
}

void AnalyticsManager::clearData() { builtInEvents_.fill(EventData{}); }

void AnalyticsManager::cleanCustomEventsMap() {
    customEvents_.clear();
    // Reset with the map, so order restarts at 1 and the delivery cap opens again.
    cameraEventCounters_ = {0, 0};
    contentEventCount_ = 0;
}

void AnalyticsManager::cleanTrackingEventsMap() {
    std::lock_guard lock(trackingMutex_);
    trackingEvents_.clear();
}

std::string AnalyticsManager::getEventName(int eventId) {
    return isBuiltInId(eventId) ? EVENT_NAMES[eventId] : std::string();
}

AnalyticsManager::EventData* AnalyticsManager::getEventData(int eventId) {
    return isBuiltInId(eventId) ? &builtInEvents_[static_cast<std::size_t>(eventId)] : nullptr;
}

std::vector<AnalyticsManager::EventData> AnalyticsManager::getLensEventsVector() const {
    std::vector<EventData> events;
    events.reserve(customEvents_.size());
    for (const auto& [key, record] : customEvents_)
        events.push_back(record);
    return events;
}

std::vector<AnalyticsManager::EventData> AnalyticsManager::getTrackingEventsVector() const {
    // Copies are made under the lock, so the caller can read them without it.
    std::lock_guard lock(trackingMutex_);
    std::vector<EventData> events;
    events.reserve(trackingEvents_.size());
    for (const auto& [name, record] : trackingEvents_)
        events.push_back(record);
    return events;
}

AnalyticsEvent::AnalyticsEvent(AnalyticsManager* manager, int eventId)
    : manager_(manager), eventId_(eventId), startTime_(TimeMachine::_getAbsoluteTime()) {}

// Runs on early returns and exceptions too. The manager may be null, but otherwise has to outlive
// this object.
AnalyticsEvent::~AnalyticsEvent() {
    if (manager_)
        manager_->addEvent(eventId_, TimeMachine::_getAbsoluteTime() - startTime_, std::string());
}

}  // namespace BV
