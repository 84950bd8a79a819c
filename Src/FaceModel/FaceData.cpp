#include "Src/FaceModel/FaceData.h"

#include "Src/BrevantTracking/Math/SimilarityTransform.h"

#include <glm/gtc/quaternion.hpp>
#include <glm/vec3.hpp>

namespace BV {

void FaceData::readTransform(Tracking::Serialization::RecordReader* context, const Tracking::Serialization::Key& key,
                             SimilarityTransform3D<float>& transform) {
    context->begin(key);
    const glm::quat q = context->readQuaternion("scaleRotation");
    const glm::vec3 t = context->readVec3f("translation");
    context->end();
    SimilarityTransform3D<float> read = quaternionToMatrix({q.x, q.y, q.z, q.w});
    read.at(0, 3) = t.x;
    read.at(1, 3) = t.y;
    read.at(2, 3) = t.z;
    transform = read;
}

void FaceData::writeTransform(Tracking::Serialization::RecordWriter* context, const Tracking::Serialization::Key& key,
                              const SimilarityTransform3D<float>& transform) {
    const auto q = matrixToQuaternion(transform);
    context->begin(key);
    context->writeQuaternion("scaleRotation", glm::quat(q[3], q[0], q[1], q[2]));
    context->writeVec3f("translation", glm::vec3(transform.at(0, 3), transform.at(1, 3), transform.at(2, 3)));
    context->end();
}

}  // namespace BV
