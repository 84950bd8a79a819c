#pragma once
// A detection filter: configured from its own section, then asked per object
// whether to remove it. No state between calls.

#include <memory>

#include "src/OE/ObjectTracker2D/Core/Object.h"

namespace OE {
class JsonFileReader;
}

namespace OE::ObjectTracker2D {

class IObjectFilter {
public:
    virtual ~IObjectFilter() = default;
    // True when the section's values are usable.
    virtual bool Initialize(const std::shared_ptr<JsonFileReader>& reader) = 0;
    // True when the object is to be removed.
    virtual bool Filter(const std::shared_ptr<Object>& object) = 0;
};

// ((width + x + x) * 0.5, (height + y + y) * 0.5) in single precision.
cv::Point_<float> GetRectCenter(const cv::Rect_<float>& rect);

}  // namespace OE::ObjectTracker2D
