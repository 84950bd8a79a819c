#pragma once
// The host's screen zones and the five regions lenses lay screen content out in: full
// frame, capture, preview, the safe render region (the frame clear of capture and preview
// borders, the top overlay and the capture button) and the round button. One per engine,
// shared with every lens.

#include <array>
#include <cstddef>
#include <unordered_map>

#include <glm/vec4.hpp>

#include "Src/Common/ScreenRegionManager.h"

namespace BV::Diorel::Infrastructure {

class ScreenRegionSystem final : public ScreenRegion::ScreenRegionManager {
public:
    using RegionZoneInfo = ScreenRegion::RegionZoneInfo;
    static constexpr std::size_t PLATFORM_ZONE_COUNT = 6;
    static constexpr std::size_t REGION_COUNT = 5;
    static const RegionZoneInfo MaxRenderableZone;
    static const RegionZoneInfo NowhereZone;

    ScreenRegionSystem();

    void updatePlatformZones(
        const std::unordered_map<ScreenRegion::PlatformScreenZone, RegionZoneInfo>& zones) override;
    // The region of a screen region type (0 full frame … 4 round button); `NowhereZone` for
    // other values.
    const RegionZoneInfo& getRegion(int32_t type) const;
    // Raises the rectangle's lower edge (y of (x0, y0, x1, y1)) above the keyboard while the
    // keyboard is shown.
    void adjustRectForKeyboard(glm::vec4& rect) const;
    // Derives the five regions from the host's zones; `updatePlatformZones` runs it.
    void recalcZones();

private:
    std::array<RegionZoneInfo, PLATFORM_ZONE_COUNT> platformZones_;
    std::array<RegionZoneInfo, REGION_COUNT> regionZones_;
};

}  // namespace BV::Diorel::Infrastructure
