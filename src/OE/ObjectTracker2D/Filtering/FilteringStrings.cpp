#include "src/OE/ObjectTracker2D/Filtering/IFilter.h"

namespace OE::ObjectTracker2D {

namespace FilteringStageStrings {
FilteringStage ConvertStringToEnum(const std::string& text) {
    if (text == kBeforePostprocessing)
        return FilteringStage::BeforePostprocessing;
    if (text == kAfterPostprocessing)
        return FilteringStage::AfterPostprocessing;
    return FilteringStage::Undefined;
}

const char* ToString(FilteringStage stage) {
    switch (stage) {
        case FilteringStage::BeforePostprocessing: return kBeforePostprocessing;
        case FilteringStage::AfterPostprocessing: return kAfterPostprocessing;
        default: return "undefined";
    }
}
}  // namespace FilteringStageStrings

namespace ComponentTypeStrings {
EnumType ComponentTypeStringToEnum(const std::string& text) {
    if (text == kGlobal)
        return Global;
    if (text == kBoundingBoxXY)
        return BoundingBoxXY;
    if (text == kBoundingBoxWH)
        return BoundingBoxWH;
    if (text == kLandmark)
        return Landmark;
    if (text == kDirection)
        return Direction;
    return Undefined;
}

const char* ToString(EnumType type) {
    switch (type) {
        case Global: return kGlobal;
        case BoundingBoxXY: return kBoundingBoxXY;
        case BoundingBoxWH: return kBoundingBoxWH;
        case Landmark: return kLandmark;
        case Direction: return kDirection;
        default: return "undefined";
    }
}
}  // namespace ComponentTypeStrings

}  // namespace OE::ObjectTracker2D
