#pragma once
// The engine's own usage and timing statistics, kept in three groups: 20
// built-in timed operations, tracking events (recorded on tracking threads,
// under a mutex) and custom events set by lens scripts, per camera type.
// They leave the engine only through the host's AnalyticsDelegate.

#include "Src/Common/CameraInfo.h"

#include <array>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace BV {

class EffectsManagerDelegate;

namespace AnalyticsLimits {
constexpr std::size_t MAX_EVENTS = 256;
constexpr std::size_t MAX_NAME_LENGTH = 1024;
constexpr std::size_t MAX_VALUE_LENGTH = 1024;
constexpr std::int32_t MAX_DELIVERED_CONTENT_EVENTS = 100;
}  // namespace AnalyticsLimits

class AnalyticsManager {
public:
    static constexpr int BUILT_IN_EVENT_COUNT = 20;

    struct EventData {
        std::int32_t count = 0;
        std::int32_t maxIndex = 0;
        double total = 0.0;
        double max = 0.0;
        std::string name;
        std::string value;
        std::int32_t order = 0;
        std::int32_t cameraType = static_cast<std::int32_t>(CameraType::NotInitialized);
    };

    // A custom event's identity: its name and camera type, kept apart so that
    // no name can take another event's place ("x-" on camera 1 is not "x" on -1).
    struct CustomEventKey {
        std::string name;
        std::int32_t cameraType = 0;
        // The key text of the event: the name followed by the decimal camera type.
        std::string text() const { return name + std::to_string(cameraType); }
        // In the byte order of the key texts, as the delegate reads the events;
        // the name tells apart two events whose texts are the same.
        friend bool operator<(const CustomEventKey& a, const CustomEventKey& b) {
            const int byText = a.text().compare(b.text());
            return byText != 0 ? byText < 0 : a.name < b.name;
        }
    };

    static constexpr std::string_view kContentEventName = "CONTENT";

    EffectsManagerDelegate* effectsManagerDelegate = nullptr;

    void addEvent(int eventId, double value, const std::string& text);
    void addTrackingEvent(const std::string& name, const std::string& value);
    void addCustomEvent(const std::string& name, const std::string& value, CameraType cameraType);

    // Throws BV::Exception (logged first) when the event breaks a limit.
    template <class Map, class Key>
    static void validateEvent(const Key& key, const std::string& name, const std::string& value, const Map& events) {
        const std::size_t count = events.size() + (events.count(key) ? 0 : 1);
        checkLimits(count, name, value);
    }

    static void updateEventData(EventData& record, double value, const std::string& text);
    void updateCustomEventData(EventData& record, double value, const std::string& text);

    void clearData();
    void cleanCustomEventsMap();
    void cleanTrackingEventsMap();

    static std::string getEventName(int eventId);
    EventData* getEventData(int eventId);
    std::vector<EventData> getLensEventsVector() const;
    std::vector<EventData> getTrackingEventsVector() const;

    std::int32_t contentEventCount() const { return contentEventCount_; }

private:
    static void checkLimits(std::size_t eventCount, const std::string& name, const std::string& value);

    std::array<EventData, BUILT_IN_EVENT_COUNT> builtInEvents_{};
    std::map<CustomEventKey, EventData> customEvents_;
    std::map<std::string, EventData> trackingEvents_;
    mutable std::mutex trackingMutex_;
    std::array<std::int32_t, 2> cameraEventCounters_{0, 0};
    std::int32_t contentEventCount_ = 0;
};

// Times one built-in operation for its lifetime (stack only).
class AnalyticsEvent {
public:
    AnalyticsEvent(AnalyticsManager* manager, int eventId);
    ~AnalyticsEvent();
    AnalyticsEvent(const AnalyticsEvent&) = delete;
    AnalyticsEvent& operator=(const AnalyticsEvent&) = delete;

private:
    AnalyticsManager* manager_;
    int eventId_;
    double startTime_;
};

}  // namespace BV
