/*
 * Stores and restores one fitted parameter block, the unit vectors as raw float bytes whose count
 * follows from the block length. Writing uses the transform record, while reading also accepts
 * separate pose values and rebuilds the matrix from them. Both unit blocks must be present in
 * either case.
 */
#include "Src/FaceModel/Landmarks/NonrigidModelData.h"

#include "Src/Common/ExceptionBase.h"
#include "Src/FaceModel/FaceData.h"

#include <glm/vec3.hpp>

#include <cmath>
#include <cstring>
#include <limits>

namespace BV {

namespace {

std::vector<float> readFloats(Tracking::Serialization::RecordReader* context, const char* key) {
    auto block = context->readBytes(key);
    if (!block)
        throw Exception(std::string("Header '") + key + "' is not found during deserialization");
    // 56 bytes make 14 values; 57 would leave a partial float and throw.
    if (block->length % sizeof(float) != 0)
        throw Exception(std::string("Serialized block '") + key + "' is not a whole number of values");
    std::vector<float> values(block->length / sizeof(float));
    // An empty vector's data() may be null, which memcpy must not be given even for zero bytes.
    if (!values.empty())
        std::memcpy(values.data(), block->data, block->length);
    return values;
}

void writeFloats(Tracking::Serialization::RecordWriter* context, const char* key, const std::vector<float>& values) {
    context->writeBytes(key, values.data(), static_cast<std::uint32_t>(values.size() * sizeof(float)));
}

}  // namespace

void NonrigidModelData::write(Tracking::Serialization::RecordWriter* context) {
    FaceData::writeTransform(context, "transform", transform);
    writeFloats(context, "shapeUnits", shapeUnits);
    writeFloats(context, "actionUnits", actionUnits);
}

void NonrigidModelData::read(Tracking::Serialization::RecordReader* context) {
    if (context->hasValue("transform")) {
        FaceData::readTransform(context, "transform", transform);
    } else {
        const glm::vec3 origin = context->readVec3f("origin", glm::vec3(0.0f));
        const glm::vec3 r = context->readVec3f("rotation", glm::vec3(0.0f));
        float scale = context->readFloat("scale", 0.0f);
        // The negated test also catches NaN, so a missing, zero, negative or NaN scale becomes 1.
        if (!(scale >= std::numeric_limits<float>::epsilon()))
            scale = 1.0f;
        const float a = r.z / 2, b = -r.y / 2, c = r.x / 2;
        const float ca = std::cos(a), sa = std::sin(a), cb = std::cos(b), sb = std::sin(b), cc = std::cos(c),
                    sc = std::sin(c);
        // For rotation (0, 0, π/2), a is π/4 and the quaternion is (0.707, 0, 0, 0.707).
        SimilarityTransform3D<float> pose =
            quaternionToMatrix({sa * cb * cc - ca * sb * sc, ca * sb * cc + sa * cb * sc, ca * cb * sc - sa * sb * cc,
                                ca * cb * cc + sa * sb * sc});
        // This scales the whole matrix, so the translation is set afterwards to stay unscaled.
        for (float& m : pose.m)
            m *= scale;
        pose.at(0, 3) = origin.x;
        pose.at(1, 3) = origin.y;
        pose.at(2, 3) = -origin.z;
        transform = pose;
    }
    shapeUnits = readFloats(context, "shapeUnits");
    actionUnits = readFloats(context, "actionUnits");
}

}  // namespace BV
