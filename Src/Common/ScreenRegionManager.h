#pragma once
// The engine's interface through which the host reports the areas of its screen: the
// full frame, capture and preview areas, the capture button, a top overlay and the
// on-screen keyboard, in normalised device coordinates.

#include <cstdint>
#include <unordered_map>

namespace BV::ScreenRegion {

// (x0, y0) the lower left corner, (x1, y1) the upper right; -1..1, y up.
struct RegionZoneInfo {
    float x0 = 0.0f;
    float y0 = 0.0f;
    float x1 = 0.0f;
    float y1 = 0.0f;
    bool enabled = false;
    friend bool operator==(const RegionZoneInfo&, const RegionZoneInfo&) = default;
};

enum PlatformScreenZone : int32_t {
    FullFrameZone = 0,
    CaptureZone = 1,
    PreviewZone = 2,
    RoundCaptureButtonZone = 3,
    TopOverlayZone = 4,
    KeyboardZone = 5,
};

class ScreenRegionManager {
public:
    ScreenRegionManager() = default;
    ScreenRegionManager(const ScreenRegionManager&) = delete;
    ScreenRegionManager& operator=(const ScreenRegionManager&) = delete;
    virtual ~ScreenRegionManager() = default;

    // Zones not in the map keep their contents; keys outside the six zones are ignored.
    virtual void updatePlatformZones(const std::unordered_map<PlatformScreenZone, RegionZoneInfo>& zones) = 0;
};

}  // namespace BV::ScreenRegion
