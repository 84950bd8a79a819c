#pragma once
// The two bokeh filters: a stack of ever more blurred copies of the colour
// image (by the matte-guided global smoother, or by a Gaussian cascade) from
// which each pixel takes the blend its matte value points at.

#include "src/PellinCV/Depth/DepthFilters/ORVDepthFilters.h"

namespace ORV_DEPTH_FILTERS {

class ORVBokehHighQualityFilter : public ORVDepthFilters {
public:
    ORVBokehHighQualityFilter();
    // The matte of the depth brought to the colour image's size (the
    // `source` argument is the matte to fill).
    void SetFrameMatting(cv::Mat& source, bool absoluteDistance, bool highResolution) override;
    void ComputeVolume() override;
};

class ORVBokehLowQualityFilter : public ORVDepthFilters {
public:
    ORVBokehLowQualityFilter();
    void ComputeVolume() override;
};

}  // namespace ORV_DEPTH_FILTERS
