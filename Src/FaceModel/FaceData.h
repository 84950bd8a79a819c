#pragma once
// What the face model knows of one face besides its landmarks, and the base face
// mesh it was fitted with. This build has no face model: a face's data holds no
// shapes, and a mesh only tells the version that was asked for.

#include "Src/Tracking/Serialization/RecordIO.h"

#include <cstdint>

namespace BV {

template <class T>
struct SimilarityTransform3D;

struct FaceData {
    // A pose as its record: the group `key` holding "scaleRotation" (the quaternion of
    // the scaled rotation, length √scale) then "translation".
    static void readTransform(Tracking::Serialization::RecordReader* context, const Tracking::Serialization::Key& key,
                              SimilarityTransform3D<float>& transform);
    static void writeTransform(Tracking::Serialization::RecordWriter* context, const Tracking::Serialization::Key& key,
                               const SimilarityTransform3D<float>& transform);

    friend bool operator==(const FaceData&, const FaceData&) = default;
};

struct BaseFaceMesh {
    std::int32_t version = -1;
};

}  // namespace BV
