#pragma once
// The kinds of depth filter: two make a filter (the high- and low-quality
// bokeh), the others only choose the focus and steepness rules.

#include <cstdint>

namespace ORV_DEPTH_FILTERS {

enum DepthFilterType : std::int16_t {
    BokehHighQuality = 1000,
    FocusNearest = 2000,
    FocusNearestAlt = 3000,
    FocusCropMinimum = 3500,
    FocusInitial = 4000,
    FocusAutoWide = 4200,
    FocusCropMinimumAlt = 5000,
    FocusCropMinimumAlt2 = 5100,
    BokehLowQuality = 7100,
};

}  // namespace ORV_DEPTH_FILTERS
