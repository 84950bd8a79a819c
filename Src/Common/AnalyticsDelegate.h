#pragma once
// The host's analytics interface and the effects manager's side of it. The
// engine holds the delegate weakly and calls it only while it is alive.

#include <memory>
#include <string>

namespace BV {

class AnalyticsManager;

class AnalyticsDelegate {
public:
    virtual ~AnalyticsDelegate() = default;
    // The built-in events, when the effects manager clears or switches its lenses.
    virtual void reportCoreEvents(AnalyticsManager& manager) = 0;
    // A lens effect's custom events, when it is turned off.
    virtual void reportLensEvents(AnalyticsManager& manager, const std::string& lensIdentifier) = 0;
    // One "CONTENT" custom value, at once.
    virtual void reportContentEvent(const std::string& value) = 0;
    // The trackers' events, when the tracking manager submits them.
    virtual void reportTrackingEvents(AnalyticsManager& manager) = 0;
};

class EffectsManagerDelegate {
public:
    virtual ~EffectsManagerDelegate() = default;
    virtual const std::weak_ptr<AnalyticsDelegate>& analyticsDelegate() const = 0;
};

}  // namespace BV
