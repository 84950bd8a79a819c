/*
 * Registers the landmark covariance list as a property that can be attached to an Object from
 * outside its class, and tests, reads and writes it through that one key.
 */
#include "Src/BrevantTracking/Processing/Filters/ShapeDenoisingFilter.h"

#include "Src/BrevantTracking/Data/Registration.h"

namespace BV {

AttachedProperty const ShapeDenoisingFilter::LandmarkCovariancesProperty =
    Detail::makeAttachedProperty<ShapeDenoisingFilter, List<glm::vec3>>("LandmarkCovariances", PropertyFlags::ORDINARY);

List<glm::vec3>::List() { Detail::ObjectDetails::setClass<List<glm::vec3>>(*this); }

// Tells an attached list from the default one that the getter falls back to.
bool ShapeDenoisingFilter::hasLandmarkCovariances(Object const& object) {
    return object.hasAttached(LandmarkCovariancesProperty);
}
List<glm::vec3> const& ShapeDenoisingFilter::getLandmarkCovariances(Object const& object) {
    return Detail::readValue<List<glm::vec3>>(object, LandmarkCovariancesProperty);
}
void ShapeDenoisingFilter::setLandmarkCovariances(Object& object, List<glm::vec3> const& covariances) {
    object.setObjectValue(LandmarkCovariancesProperty, covariances);
}

}  // namespace BV
