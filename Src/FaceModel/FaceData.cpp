/*
 * Stores and restores a tracked face's fitted mesh and eyeballs, each as a pose, with the mesh
 * adding its model unit weights. An absent shape is written as nothing, and reading a record
 * without its key sets that shape to none. The mesh and both eyes share readTransform and
 * writeTransform, so their poses have one format. rawMesh is left untouched by both directions.
 */
#include "Src/FaceModel/FaceData.h"

#include "Src/BrevantTracking/Math/SimilarityTransform.h"
#include "Src/Common/ExceptionBase.h"

#include <glm/gtc/quaternion.hpp>

#include <cstring>

namespace BV {

using Tracking::Serialization::Key;
using Tracking::Serialization::RecordReader;
using Tracking::Serialization::RecordWriter;

namespace {
constexpr const char* MODEL_WEIGHTS = "modelWeights";
}

FaceData::FaceData() : rawMesh(None{}), mesh(None{}), leftEye(None{}), rightEye(None{}) {}

void FaceData::readTransform(RecordReader* context, const Key& key, SimilarityTransform3D<float>& transform) {
    context->begin(key);
    const glm::quat q = context->readQuaternion("scaleRotation");
    const glm::vec3 t = context->readVec3f("translation");
    context->end();
    // The rotation matrix is assigned whole, so the translation goes into column 3 afterwards. The
    // quaternion's length carries the scale: length 2 means scale 4.
    SimilarityTransform3D<float> read = quaternionToMatrix({q.x, q.y, q.z, q.w});
    read.at(0, 3) = t.x;
    read.at(1, 3) = t.y;
    read.at(2, 3) = t.z;
    transform = read;
}

void FaceData::writeTransform(RecordWriter* context, const Key& key, const SimilarityTransform3D<float>& transform) {
    const auto q = matrixToQuaternion(transform);
    context->begin(key);
    // The array is ordered x, y, z, w, while the glm constructor takes w first.
    context->writeQuaternion("scaleRotation", glm::quat(q[3], q[0], q[1], q[2]));
    context->writeVec3f("translation", glm::vec3(transform.at(0, 3), transform.at(1, 3), transform.at(2, 3)));
    context->end();
}

void FaceData::readEye(RecordReader* context, const Key& key, RawShape3D& eye) {
    if (!context->hasValue(key)) {
        eye = RawShape3D(None{});
        return;
    }
    // Filling a new shape and then replacing the handle keeps copies that share the old eye from
    // changing.
    RawShape3D read;
    readTransform(context, key, read.transform3D());
    eye = read;
}

void FaceData::writeEye(RecordWriter* context, const Key& key, const RawShape3D& eye) {
    if (!eye.isNone())
        writeTransform(context, key, eye.getTransform3D());
}

void FaceData::write(RecordWriter* context) {
    if (!mesh.isNone()) {
        const auto weights = mesh.getModelUnitWeights();
        context->begin("mesh");
        context->writeBytes(MODEL_WEIGHTS, weights.data(), static_cast<std::uint32_t>(weights.size_bytes()));
        writeTransform(context, "transform", mesh.getTransform3D());
        context->end();
    }
    writeEye(context, "leftEye", leftEye);
    writeEye(context, "rightEye", rightEye);
}

void FaceData::read(RecordReader* context) {
    if (context->hasValue("mesh")) {
        Shape3D read;
        context->begin("mesh");
        const auto bytes = context->readBytes(MODEL_WEIGHTS);
        if (!bytes)
            throw Exception(std::string("Header '") + MODEL_WEIGHTS + "' not found during deserialization");
        if (bytes->length % sizeof(float) != 0)
            throw Exception(std::string("Header '") + MODEL_WEIGHTS + "' has invalid size");
        // The unit count is not stored but follows from the block's length: 12 bytes are 3
        // weights.
        const int units = static_cast<int>(bytes->length / sizeof(float));
        // A stand-in model of the stored unit count: the weights need a model to live in.
        read.setModel(object_cast<MeshModel>(MeshModelBuilder(3, 1, units, 0).build()));
        // setModel must come first, as it gives the weights their storage. An empty block has
        // nothing to copy.
        if (units != 0)
            std::memcpy(read.modelUnitWeights().data(), bytes->data, bytes->length);
        readTransform(context, "transform", read.transform3D());
        context->end();
        // The mesh is replaced only after its whole group has been read, so a failure inside it
        // keeps the previous one.
        mesh = read;
    } else {
        mesh = Shape3D(None{});
    }
    readEye(context, "leftEye", leftEye);
    readEye(context, "rightEye", rightEye);
}

}  // namespace BV
