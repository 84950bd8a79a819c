#include "Src/Diorel/Infrastructure/ScreenRegionSystem.h"

#include <algorithm>

namespace BV::Diorel::Infrastructure {

const ScreenRegionSystem::RegionZoneInfo ScreenRegionSystem::MaxRenderableZone{-1.0f, -1.0f, 1.0f, 1.0f, true};
const ScreenRegionSystem::RegionZoneInfo ScreenRegionSystem::NowhereZone{-100.0f, -100.0f, -99.0f, -99.0f, false};

namespace {
enum Region : std::size_t { FULL_FRAME = 0, CAPTURE = 1, PREVIEW = 2, SAFE_RENDER = 3, ROUND_BUTTON = 4 };
}

ScreenRegionSystem::ScreenRegionSystem() {
    platformZones_ = {MaxRenderableZone, MaxRenderableZone, MaxRenderableZone, NowhereZone, NowhereZone, NowhereZone};
    recalcZones();
}

void ScreenRegionSystem::updatePlatformZones(
    const std::unordered_map<ScreenRegion::PlatformScreenZone, RegionZoneInfo>& zones) {
    for (const auto& [zone, info] : zones) {
        const auto index = static_cast<std::size_t>(zone);
        if (zone >= 0 && index < PLATFORM_ZONE_COUNT)
            platformZones_[index] = info;
    }
    recalcZones();
}

const ScreenRegionSystem::RegionZoneInfo& ScreenRegionSystem::getRegion(int32_t type) const {
    if (type < 0 || static_cast<std::size_t>(type) >= REGION_COUNT)
        return NowhereZone;
    return regionZones_[static_cast<std::size_t>(type)];
}

void ScreenRegionSystem::adjustRectForKeyboard(glm::vec4& rect) const {
    const RegionZoneInfo& keyboard = platformZones_[ScreenRegion::KeyboardZone];
    if (keyboard.enabled)
        rect.y = std::max(keyboard.y1, rect.y);
}

void ScreenRegionSystem::recalcZones() {
    using namespace ScreenRegion;
    regionZones_[FULL_FRAME] = platformZones_[FullFrameZone];
    regionZones_[CAPTURE] = platformZones_[CaptureZone];
    regionZones_[PREVIEW] = platformZones_[PreviewZone];
    regionZones_[ROUND_BUTTON] = platformZones_[RoundCaptureButtonZone];

    RegionZoneInfo safe = platformZones_[FullFrameZone];
    for (const PlatformScreenZone clip : {CaptureZone, PreviewZone}) {
        const RegionZoneInfo& zone = platformZones_[clip];
        if (!zone.enabled)
            continue;
        safe.x0 = std::max(safe.x0, zone.x0);
        safe.y0 = std::max(safe.y0, zone.y0);
        safe.x1 = std::min(safe.x1, zone.x1);
        safe.y1 = std::min(safe.y1, zone.y1);
    }
    if (const RegionZoneInfo& overlay = platformZones_[TopOverlayZone]; overlay.enabled)
        safe.y1 = std::min(overlay.y0, safe.y1);
    if (const RegionZoneInfo& button = platformZones_[RoundCaptureButtonZone]; button.enabled)
        safe.y0 = std::max(button.y1, safe.y0);
    // An intersection that leaves nothing is an empty region at its lower left edge, never
    // an inverted one: readers take widths and heights as they are.
    safe.x1 = std::max(safe.x1, safe.x0);
    safe.y1 = std::max(safe.y1, safe.y0);
    safe.enabled = platformZones_[FullFrameZone].enabled;
    regionZones_[SAFE_RENDER] = safe;
}

}  // namespace BV::Diorel::Infrastructure
