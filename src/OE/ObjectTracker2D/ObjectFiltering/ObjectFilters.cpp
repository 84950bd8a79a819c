/*
 * Decides from an object's box alone whether to remove it, by area, height or centre position;
 * Initialize reports whether the limits that Filter will use are in range.
 */
#include "src/OE/ObjectTracker2D/ObjectFiltering/ObjectFilters.h"

#include "src/OE/Common/Utility/JsonFileReader.h"

namespace OE::ObjectTracker2D {

cv::Point_<float> GetRectCenter(const cv::Rect_<float>& rect) {
    return {(rect.width + rect.x + rect.x) * 0.5f, (rect.height + rect.y + rect.y) * 0.5f};
}

bool MinAreaObjectFilter::Initialize(const std::shared_ptr<JsonFileReader>& reader) {
    jsonReaderReadNumber(*reader, "min_area", minArea);
    // A fresh filter whose section lacks the key still holds 0 and is refused here.
    return minArea > 0.0f;
}

bool MinAreaObjectFilter::Filter(const std::shared_ptr<Object>& object) {
    // A NaN area makes the comparison false, so such a box is kept.
    return minArea > object->boundingBox.width * object->boundingBox.height;
}

bool MinHeightObjectFilter::Initialize(const std::shared_ptr<JsonFileReader>& reader) {
    jsonReaderReadNumber(*reader, "min_height", minHeight);
    return minHeight > 0.0f;
}

bool MinHeightObjectFilter::Filter(const std::shared_ptr<Object>& object) {
    return minHeight > object->boundingBox.height;
}

bool ROIObjectFilter::Initialize(const std::shared_ptr<JsonFileReader>& reader) {
    x = jsonReaderGetFloat(*reader, "x", 0.0f);
    y = jsonReaderGetFloat(*reader, "y", 0.0f);
    width = jsonReaderGetFloat(*reader, "width", 0.0f);
    height = jsonReaderGetFloat(*reader, "height", 0.0f);
    // A missing width or height reads as 0 and is refused, while a missing x or y means the
    // frame's edge.
    return x >= 0.0f && x <= 1.0f && y >= 0.0f && y <= 1.0f && width > 0.0f && width <= 1.0f && height > 0.0f &&
           height <= 1.0f;
}

bool ROIObjectFilter::Filter(const std::shared_ptr<Object>& object) {
    const cv::Point_<float> c = GetRectCenter(object->boundingBox);
    const bool inside = c.x >= x && c.x < x + width && c.y >= y && c.y < y + height;
    // Negating the inside test removes a box with a NaN centre.
    return !inside;
}

}  // namespace OE::ObjectTracker2D
