#include "Src/BrevantTracking/Processing/ShapeBase.h"

#include <stdexcept>

#include "Src/BrevantTracking/Data/Registration.h"

namespace BV {

AttachedProperty const ShapeBase::LandmarksTagsProperty =
    Detail::makeAttachedProperty<ShapeBase, List<unsigned int>>("LandmarksTags", PropertyFlags::ORDINARY);

bool ShapeBase::hasLandmarksTags(Object const& shape) { return shape.hasAttached(LandmarksTagsProperty); }
List<unsigned int> ShapeBase::getLandmarksTags(Object const& shape) {
    return object_cast<List<unsigned int>>(shape.getObjectValue(LandmarksTagsProperty));
}
void ShapeBase::setLandmarksTags(Object& shape, List<unsigned int> const& tags) {
    shape.setObjectValue(LandmarksTagsProperty, tags);
}
void ShapeBase::clearLandmarksTags(Object& shape) { shape.clearValue(LandmarksTagsProperty); }

std::vector<Point<float>> ShapeBase::getAllLandmarkProjections() const {
    std::vector<Point<float>> out(static_cast<std::size_t>(getLandmarkCount()));
    for (std::size_t i = 0; i < out.size(); ++i)
        out[i] = getLandmarkProjection(static_cast<int>(i));
    return out;
}

}  // namespace BV
