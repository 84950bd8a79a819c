/*
 * Builds tracked faces by hand and plays them to a provider. topologyOf and modelOf make the two
 * halves that faceOf joins into a FaceData, baseOf makes the versioned table of names and
 * coordinates, and FaceFrame offers both through the tracking interface. FaceScene owns one such
 * frame next to a scene and a provider: a test edits the frame, calls run() and then reads the
 * provider's mesh, whose buffers are raw bytes that indices() and attributeOf() decode.
 */
#pragma once
// Faces built for the face mesh provider's tests: a four-vertex model (the unit square in
// z = 0) whose raw topology names its triangles by part, with or without two skull
// vertices, a frame that hands them over, and a scene holding a provider.

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Src/BrevantTracking/Math/AffineTransform.h"
#include "Src/BrevantTracking/Processing/MeshModel.h"
#include "Src/BrevantTracking/Processing/MeshTopology.h"
#include "Src/BrevantTracking/Processing/Shape3D.h"
#include "Src/Common/ExceptionBase.h"
#include "Src/Diorel/Infrastructure/ClientInterfaceSystem.h"
#include "Src/Diorel/Infrastructure/SceneSystems.h"
#include "Src/Diorel/Primitives/TrackingFrame.h"
#include "Src/Diorel/Primitives/Texture.h"
#include "Src/Diorel/Resources/FaceRenderObjectProvider.h"
#include "Src/Diorel/Primitives/TextureProvider.h"
#include "Src/Diorel/Resources/FaceLandmarksProvider.h"
#include "Src/Diorel/Scripting/Duk/Glue/TypedArray.h"
#include "Src/Diorel/Core/Serialization/BinaryDeserializer.h"
#include "Src/Diorel/Core/Serialization/BinarySerializer.h"
#include "Src/Diorel/tests/support/SceneTestSupport.h"
#include "Src/FaceModel/FaceData.h"
#include "Src/FaceModel/Landmarks/Landmarks.h"
#include "Src/Tracking/Parameters/TrackingParameters.h"
#include "testing/engine/LogCapture.h"

namespace BV::Diorel::FaceMeshTesting {

using Resources::FaceRenderObjectProvider;
using Group = FaceRenderObjectProvider::Group;

class FaceFrame final : public Infrastructure::ITrackingFrame {
public:
    int32_t getCameraType() const override { return 0; }
    std::size_t getFaceCount() const override { return faces.size(); }
    std::optional<Infrastructure::ExpressionState> getExpression(std::size_t, int32_t) const override {
        return std::nullopt;
    }
    std::size_t getFaceDataCount() const override { return faces.size(); }
    // Null for an index past the faces, as when a provider set to face 1 meets a frame with one
    // face. The pointer leads into the vector, so replacing or growing `faces` can leave it
    // dangling.
    const BV::FaceData* getFaceData(std::size_t i) const override { return i < faces.size() ? &faces[i] : nullptr; }
    const BV::BaseFaceMesh* getBaseFaceMesh() const override { return base.get(); }

    std::vector<BV::FaceData> faces;
    std::shared_ptr<BV::BaseFaceMesh> base;
};

// Parts in topology order; each part's triangles as vertex triples.
struct Part {
    const char* name;
    std::vector<int> faces;
};

// A model with sizes and names but no operator values filled in: 2 expressions and 1 identity unit
// on 4 landmarks give an operator of 3 by 12. The name count is taken first, because `names` is
// moved from further down.
inline BV::MeshModel modelOf(int landmarks, std::vector<BV::String> names, int identityUnits) {
    const int expressionUnits = static_cast<int>(names.size());
    const int units = expressionUnits + identityUnits;
    BV::Math::AffineTransformBuilder op(units, 3 * landmarks);
    BV::MeshModelBuilder builder(3, landmarks, expressionUnits, identityUnits);
    builder.setOperator(BV::object_cast<BV::Math::AffineTransform>(op.build()));
    builder.setExpressionNames(std::move(names));
    return BV::object_cast<BV::MeshModel>(builder.build());
}

inline BV::MeshTopology topologyOf(const std::vector<Part>& parts) {
    BV::MeshTopologyBuilder topology;
    // Separators count vertex indices, not triangles, and start with 0, so part i runs from entry
    // i to entry i + 1. The five default parts give 0, 3, 6, 9, 12, 15.
    topology.partFacesSeparators() = {0};
    for (const Part& part : parts) {
        topology.partNames().emplace_back(part.name);
        topology.meshFaces().insert(topology.meshFaces().end(), part.faces.begin(), part.faces.end());
        topology.partFacesSeparators().push_back(static_cast<int>(topology.meshFaces().size()));
    }
    return BV::object_cast<BV::MeshTopology>(topology.build());
}

// The unit square in z = 0 (vertices 0-3), then optionally two skull vertices that share
// one position behind it.
inline const std::vector<glm::vec3> SQUARE{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
inline const std::vector<glm::vec3> SKULL{{0.5f, 0.5f, -1}, {0.5f, 0.5f, -1}};

// Skull uses vertices 4 and 5, which exist only in a face made with skull points; its group is off
// by default, so the list also serves the four-vertex face.
inline const std::vector<Part> DEFAULT_PARTS{{"Face", {0, 1, 2}},
                                             {"LeftEyeCorner", {0, 2, 3}},
                                             {"Nose", {1, 3, 2}},
                                             {"MouthPatch", {0, 3, 1}},
                                             {"Skull", {4, 5, 0}}};

inline BV::FaceData faceOf(const std::vector<Part>& parts, bool withSkull,
                           std::vector<float> expressions = {0.25f, 0.5f}, std::vector<float> identity = {0.75f}) {
    std::vector<BV::String> names;
    for (std::size_t i = 0; i < expressions.size(); ++i)
        names.emplace_back(i == 0 ? "JawOpen" : "Expression" + std::to_string(i));
    BV::FaceData face;
    face.mesh = BV::Shape3D();
    face.mesh.setModel(modelOf(4, std::move(names), static_cast<int>(identity.size())));
    // std::copy writes into elements that already exist and does not enlarge the target, so the
    // model, which carries the counts, has to be set first.
    std::copy(expressions.begin(), expressions.end(), face.mesh.expressionWeights().begin());
    std::copy(identity.begin(), identity.end(), face.mesh.identityWeights().begin());
    std::vector<glm::vec3> points = SQUARE;
    if (withSkull)
        points.insert(points.end(), SKULL.begin(), SKULL.end());
    BV::RawShape3D raw;
    raw.setLandmarkCount(static_cast<int>(points.size()));
    raw.setLocalLandmarks3D(points);
    // u along x, v along y: tangents point along +x.
    BV::MeshTopologyBuilder withUvs(topologyOf(parts));
    for (const glm::vec3& p : points)
        withUvs.uvs().push_back({p.x, p.y});
    raw.topology() = BV::object_cast<BV::MeshTopology>(withUvs.build());
    face.rawMesh = raw;
    return face;
}

inline std::shared_ptr<BV::BaseFaceMesh> baseOf(int version, std::size_t uvCount, bool withSecond) {
    auto base = std::make_shared<BV::BaseFaceMesh>();
    base->version = version;
    base->expressionIndices = {{"JawOpen", 0}, {"Expression1", 1}, {"Beyond", 7}};
    for (std::size_t i = 0; i < uvCount; ++i)
        base->uvs.emplace_back(0.1f * static_cast<float>(i), 0.2f);
    if (withSecond)
        base->skullUvs.assign(6, glm::vec2(0.5f, 0.5f));
    return base;
}

inline glm::vec4 attributeOf(const Primitives::Mesh& mesh, std::size_t vertex, Primitives::PredefinedAttribute kind) {
    const Primitives::Attribute* attribute = mesh.layout.getAttribute(kind);
    // An absent attribute gives -9 in all components, a value found in none of the built faces, so
    // a comparison fails plainly and nothing is read through null.
    if (!attribute)
        return glm::vec4(-9.0f);
    // Components that the attribute lacks stay 0: a pair of coordinates comes back as (u, v, 0,
    // 0).
    glm::vec4 value(0.0f);
    std::memcpy(&value.x, mesh.vertices.data() + vertex * mesh.layout.getVertexSize() + attribute->offset,
                attribute->componentCount * sizeof(float));
    return value;
}

struct FaceScene {
    FaceScene() {
        frame.faces.push_back(faceOf(DEFAULT_PARTS, false));
        frame.base = baseOf(3, 4, false);
    }
    void run() {
        // One call plays one tracked frame: the scene's tracking system is updated before the
        // provider, and both get the same frame.
        scene->getSystem<Infrastructure::TrackingSystem>()->update(&frame);
        provider->onTrackingDataUpdated(&frame);
    }
    std::vector<uint16_t> indices() const {
        const auto& mesh = *provider->getMesh();
        // Indices are stored as bytes, two for each: 12 bytes make 6 indices. An empty buffer
        // skips the copy, whose pointers could then be null.
        std::vector<uint16_t> out(mesh.indices.size() / 2);
        if (!out.empty())
            std::memcpy(out.data(), mesh.indices.data(), mesh.indices.size());
        return out;
    }

    // Members are built in this order and destroyed in reverse. The provider takes the raw scene
    // pointer, so the scene must be declared before it.
    std::unique_ptr<Scene> scene = Testing::makeScene(25);
    std::shared_ptr<FaceRenderObjectProvider> provider = std::make_shared<FaceRenderObjectProvider>(scene.get(), true);
    FaceFrame frame;
};

}  // namespace BV::Diorel::FaceMeshTesting
