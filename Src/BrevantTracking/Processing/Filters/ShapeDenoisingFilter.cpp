#include "Src/BrevantTracking/Processing/Filters/ShapeDenoisingFilter.h"

#include "Src/BrevantTracking/Data/Registration.h"

namespace BV {

AttachedProperty const ShapeDenoisingFilter::LandmarkCovariancesProperty =
    Detail::makeAttachedProperty<ShapeDenoisingFilter, std::vector<glm::vec3>>("LandmarkCovariances",
                                                                               PropertyFlags::ORDINARY);

Shape2D ShapeDenoisingFilter::estimate(List<Shape2D>, ShapeRegressionContext&) const { return Shape2D(None{}); }

bool ShapeDenoisingFilter::hasLandmarkCovariances(Object const& object) {
    return object.hasAttached(LandmarkCovariancesProperty);
}
std::vector<glm::vec3> const& ShapeDenoisingFilter::getLandmarkCovariances(Object const& object) {
    return Detail::readValue<std::vector<glm::vec3>>(object, LandmarkCovariancesProperty);
}
void ShapeDenoisingFilter::setLandmarkCovariances(Object& object, std::vector<glm::vec3> const& covariances) {
    Detail::writeValue(object, LandmarkCovariancesProperty, covariances);
}

}  // namespace BV
