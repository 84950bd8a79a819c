/*
 * Forwards both accessors to BaseFaceMeshStage, so that callers can reach the attached mesh
 * without including the stage's own header.
 */
#include "Src/Tracking/FaceTracking/FaceTrackerImpl/BaseMeshAttachment.h"

#include "Src/Tracking/FaceTracking/BaseFaceMeshStage/BaseFaceMeshStage.h"

namespace BV::BaseMeshAttachment {

std::shared_ptr<BaseFaceMesh> getBaseMesh(const Object& object) { return BaseFaceMeshStage::getBaseMesh(object); }

void setBaseMesh(Object& object, std::shared_ptr<BaseFaceMesh> mesh) {
    BaseFaceMeshStage::setBaseMesh(object, std::move(mesh));
}

}  // namespace BV::BaseMeshAttachment
