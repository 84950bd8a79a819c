#pragma once
// One tracked face's 3D shapes (the evaluated mesh, the fitted face model shape
// and the two eyeballs) and the neutral face mesh of the running pipeline.

#include "Src/BrevantTracking/Processing/MeshTopology.h"
#include "Src/BrevantTracking/Processing/Shape3D.h"
#include "Src/Tracking/Serialization/RecordIO.h"

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace BV {

template <class T>
struct SimilarityTransform3D;

// Shapes are handles: copies share them, and a shape is present when its handle
// is not none.
class FaceData : public Tracking::Serialization::Record {
public:
    FaceData();

    // "mesh" (the model unit weights and the transform), "leftEye", "rightEye",
    // each only when present; the evaluated mesh is never stored.
    void read(Tracking::Serialization::RecordReader* context) override;
    void write(Tracking::Serialization::RecordWriter* context) override;

    // A pose as its record: the group `key` holding "scaleRotation" (the quaternion of
    // the scaled rotation, length √scale) then "translation".
    static void readTransform(Tracking::Serialization::RecordReader* context, const Tracking::Serialization::Key& key,
                              SimilarityTransform3D<float>& transform);
    static void writeTransform(Tracking::Serialization::RecordWriter* context, const Tracking::Serialization::Key& key,
                               const SimilarityTransform3D<float>& transform);
    // One eyeball as its transform record; none when the key is absent, nothing
    // written for an absent eye.
    static void readEye(Tracking::Serialization::RecordReader* context, const Tracking::Serialization::Key& key,
                        RawShape3D& eye);
    static void writeEye(Tracking::Serialization::RecordWriter* context, const Tracking::Serialization::Key& key,
                         const RawShape3D& eye);

    // The same shapes, not equal contents.
    friend bool operator==(const FaceData& a, const FaceData& b) {
        return a.rawMesh.isSameObject(b.rawMesh) && a.mesh.isSameObject(b.mesh) && a.leftEye.isSameObject(b.leftEye) &&
               a.rightEye.isSameObject(b.rightEye);
    }

    // Face-local vertices (model then skull), topology with texture coordinates and
    // the face transform; eyelids fitted to the eyeballs when eyes are tracked.
    RawShape3D rawMesh;
    // The fitted face model: identity unit weights first, then expression units.
    Shape3D mesh;
    RawShape3D leftEye;
    RawShape3D rightEye;
};

// The neutral face mesh of one pipeline initialisation, shared by every frame's
// tracking data; only `version` is rewritten afterwards.
struct BaseFaceMesh {
    // Where the face mesh comes from: the engine's own face morph or the platform's face tracking.
    enum class Source : std::int32_t { FaceMorph = 0, ARKit = 1 };

    // Own copies of the names, so they outlive the face model.
    std::unordered_map<std::string, std::int32_t> expressionIndices;
    std::int32_t version = 0;         // the face-mesh version the consumer asked for
    std::vector<glm::vec3> vertices;  // the neutral model, then the skull's vertices
    MeshTopology topology{None{}};    // the skull's when there is one, else the model's
    std::vector<glm::vec2> uvs;       // one per face-model vertex
    std::vector<glm::vec2> skullUvs;  // one per vertex; empty without a skull
};

}  // namespace BV
