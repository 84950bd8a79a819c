#include "Src/Tracking/FaceTracking/FaceTrackerImpl/BaseMeshAttachment.h"

#include "Src/BrevantTracking/Data/Registration.h"
#include "Src/BrevantTracking/Processing/Frame.h"

namespace BV::BaseMeshAttachment {

namespace {
// Set only by code, never parsed from a description.
AttachedProperty const BASE_MESH_PROPERTY =
    Detail::makeAttachedProperty<Frame, std::shared_ptr<BaseFaceMesh>>("BaseMesh", PropertyFlags::INTERNAL);
}  // namespace

std::shared_ptr<BaseFaceMesh> getBaseMesh(const Object& object) {
    return Detail::readValue<std::shared_ptr<BaseFaceMesh>>(object, BASE_MESH_PROPERTY);
}

void setBaseMesh(Object& object, std::shared_ptr<BaseFaceMesh> mesh) {
    Detail::writeValue(object, BASE_MESH_PROPERTY, mesh);
}

}  // namespace BV::BaseMeshAttachment
