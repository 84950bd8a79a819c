#pragma once
// What every context provider (location, device motion, segmentation, ...)
// shares: the tracking requirements it needs now, switched on and off by the
// request names it understands, and its two per-frame calls.

#include <cstdint>
#include <unordered_map>
#include <string>

namespace BV {

class TrackingData;
struct TrackingParameters;

class ContextProviderBase {
public:
    virtual ~ContextProviderBase() = default;

    // Takes this frame's tracking data.
    virtual void updateContext(const TrackingData* data) = 0;
    // A request name as written, else its lower-case form; an unknown one is logged
    // ("Unable to resolve request: %s") and changes nothing.
    virtual void enableRequirement(const std::string& request);
    virtual void disableRequirement(const std::string& request);
    // Adds the provider's wishes to the frame's tracking request.
    virtual void updateTrackingParameters(TrackingParameters&) const {}
    // The request names the provider understands, each with its requirement bits.
    virtual const std::unordered_map<std::string, uint32_t>& getRequestMappings() const = 0;

    uint32_t getTrackingRequirements() const { return requirements_; }

private:
    // The bits of a request, or none when the name resolves to nothing.
    const uint32_t* resolve(const std::string& request) const;

    uint32_t requirements_ = 0;
};

}  // namespace BV
