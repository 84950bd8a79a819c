#pragma once
// The detection filters: too small a box, too short a box, a box centre
// outside a region of the frame (normalised coordinates).

#include "src/OE/ObjectTracker2D/ObjectFiltering/IObjectFilter.h"

namespace OE::ObjectTracker2D {

class MinAreaObjectFilter : public IObjectFilter {
public:
    // "min_area" > 0.
    bool Initialize(const std::shared_ptr<JsonFileReader>& reader) override;
    // An area equal to the minimum stays.
    bool Filter(const std::shared_ptr<Object>& object) override;

    float minArea = 0.0f;
};

class MinHeightObjectFilter : public IObjectFilter {
public:
    // "min_height" > 0.
    bool Initialize(const std::shared_ptr<JsonFileReader>& reader) override;
    bool Filter(const std::shared_ptr<Object>& object) override;

    float minHeight = 0.0f;
};

class ROIObjectFilter : public IObjectFilter {
public:
    // 0 <= x, y <= 1 and 0 < width, height <= 1; the region may reach past the frame.
    bool Initialize(const std::shared_ptr<JsonFileReader>& reader) override;
    // Removes a box whose centre is outside [x, x + width) x [y, y + height).
    bool Filter(const std::shared_ptr<Object>& object) override;
    static cv::Point_<float> GetRectCenter(const cv::Rect_<float>& rect) {
        return ObjectTracker2D::GetRectCenter(rect);
    }

    float x = 0.0f;
    float y = 0.0f;
    float width = 0.0f;
    float height = 0.0f;
};

}  // namespace OE::ObjectTracker2D
