#pragma once
// What the face model knows of one face besides its landmarks, and the base face
// mesh it was fitted with. This build has no face model: a face's data holds no
// shapes, and a mesh only tells the version that was asked for.

#include <cstdint>

namespace BV {

struct FaceData {
    friend bool operator==(const FaceData&, const FaceData&) = default;
};

struct BaseFaceMesh {
    std::int32_t version = -1;
};

}  // namespace BV
