/*
 * Rescales an object's landmarks and box in place, so a second run on the same object would scale
 * it twice.
 */
#include "src/OE/ObjectTracker2D/Filtering/HeatmapPredictionRangeFilter.h"

namespace OE::ObjectTracker2D {

void HeatmapPredictionRangeFilter::UpdateObject(std::shared_ptr<Object>& object, const StateParams&) {
    const float left = config_->left_border;
    const float range = config_->range;
    for (auto& [name, landmark] : object->landmarks) {
        landmark.x = landmark.x * range + left;
        landmark.y = landmark.y * range + left;
    }
    cv::Rect_<float>& box = object->boundingBox;
    box.x = box.x * range + left;
    box.y = box.y * range + left;
    // Sizes take no offset: with left -0.5 and range 2, x 0.25 becomes 0 and width 0.25 becomes
    // 0.5.
    box.width *= range;
    box.height *= range;
}

}  // namespace OE::ObjectTracker2D
