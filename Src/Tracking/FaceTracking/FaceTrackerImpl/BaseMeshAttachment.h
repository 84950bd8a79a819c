#pragma once
// The neutral face mesh of the running pipeline as the pipeline attaches it to
// every frame it processes ("BaseMesh"); the tracker copies it into the face
// tracking data.

#include "Src/BrevantTracking/Data/Object.h"
#include "Src/FaceModel/FaceData.h"

#include <memory>

namespace BV::BaseMeshAttachment {

// Null when the object has none.
std::shared_ptr<BaseFaceMesh> getBaseMesh(const Object& object);
void setBaseMesh(Object& object, std::shared_ptr<BaseFaceMesh> mesh);

}  // namespace BV::BaseMeshAttachment
