// One face-mesh fill of the synthetic face (the face fixtures' 115-vertex model, its planes
// as the "Face" part): positions, normals, tangents and texture coordinates written into
// the face mesh provider's mesh, against copying the same vertex bytes with memcpy, run
// alternately in the same benchmark (see PairedRatio.h).

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include "Src/BrevantTracking/Math/AffineTransform.h"
#include "Src/BrevantTracking/Processing/MeshModel.h"
#include "Src/BrevantTracking/Processing/MeshTopology.h"
#include "Src/BrevantTracking/Processing/Shape3D.h"
#include "Src/Diorel/Primitives/TrackingFrame.h"
#include "Src/Diorel/Primitives/Mesh.h"
#include "Src/Diorel/Resources/FaceRenderObjectProvider.h"
#include "Src/FaceModel/FaceData.h"
#include "bench/support/PairedRatio.h"
#include "tools/face-fixtures/FaceLayout.h"

namespace {
using namespace BV::Diorel;

// Supplies a hand-made tracking frame holding one face and feeds it repeatedly to the mesh
// provider, timing each refill against a plain copy of the resulting vertex bytes. fillFrame puts
// the model's vertices into the frame's two data members, and the getters hand out pointers to
// those members, so the frame has to stay alive and in place while the provider uses it. The first
// update happens before timing and also yields the bytes that the baseline copies.
class FaceFrame final : public Infrastructure::ITrackingFrame {
public:
    int32_t getCameraType() const override { return 0; }
    std::size_t getFaceCount() const override { return 1; }
    std::optional<Infrastructure::ExpressionState> getExpression(std::size_t, int32_t) const override {
        return std::nullopt;
    }
    std::size_t getFaceDataCount() const override { return 1; }
    // One face is reported, so index 0 is the only one with data; other indices give null.
    const BV::FaceData* getFaceData(std::size_t i) const override { return i == 0 ? &face : nullptr; }
    const BV::BaseFaceMesh* getBaseFaceMesh() const override { return &base; }
    BV::FaceData face;
    BV::BaseFaceMesh base;
};

void fillFrame(FaceFrame& frame) {
    const QuorFaceFixtures::FaceModel& model = QuorFaceFixtures::faceModel();
    const int vertices = static_cast<int>(model.vertices.size());
    // Sized for three coordinates per vertex, 3 · 115 = 345 for this model. The vertex count here,
    // in the mesh model, in the landmarks and in both texture coordinate lists comes from the same
    // model and must stay equal.
    BV::Math::AffineTransformBuilder op(0, 3 * vertices);
    BV::MeshModelBuilder builder(3, vertices, 0, 0);
    builder.setOperator(BV::object_cast<BV::Math::AffineTransform>(op.build()));
    frame.face.mesh = BV::Shape3D();
    frame.face.mesh.setModel(BV::object_cast<BV::MeshModel>(builder.build()));
    BV::MeshTopologyBuilder topology;
    topology.partNames().emplace_back("Face");
    for (const auto& plane : model.planes)
        topology.meshFaces().insert(topology.meshFaces().end(), plane.begin(), plane.end());
    // The separators bound parts within the flat index list, so the single part runs from 0 to the
    // list's end. They have to be set after the planes are appended, since the size is read here.
    topology.partFacesSeparators() = {0, static_cast<int>(topology.meshFaces().size())};
    // Maps −1..1 to 0..1 and flips y: the point (0.2, 0.4) gets (0.6, 0.3).
    for (const glm::vec3& p : model.vertices)
        topology.uvs().push_back({0.5f + 0.5f * p.x, 0.5f - 0.5f * p.y});
    BV::RawShape3D raw;
    raw.setLandmarkCount(vertices);
    raw.setLocalLandmarks3D(model.vertices);
    raw.topology() = BV::object_cast<BV::MeshTopology>(topology.build());
    frame.face.rawMesh = raw;
    frame.base.version = Resources::FaceMeshConstants::DEFAULT_FACE_MESH_VERSION;
    // Uses the same mapping as the topology above, so both sources of texture coordinates agree.
    for (const glm::vec3& p : model.vertices)
        frame.base.uvs.emplace_back(0.5f + 0.5f * p.x, 0.5f - 0.5f * p.y);
}

void BM_FaceMeshFill(benchmark::State& state) {
    FaceFrame frame;
    fillFrame(frame);
    // Without a scene the provider counts as drawn every frame.
    Resources::FaceRenderObjectProvider provider(nullptr, false);
    provider.onTrackingDataUpdated(&frame);  // the triangles and buffers are made once
    // A copy, so later refills of the provider's mesh leave the baseline's source alone.
    const std::vector<uint8_t> source = provider.getMesh()->vertices;
    // SkipWithError only marks the run and doesn't leave the function, hence the return; without
    // it the fill would be compared with a copy of zero bytes.
    if (source.empty()) {
        state.SkipWithError("the face mesh was not filled");
        return;
    }
    std::vector<uint8_t> target(source.size());
    BenchSupport::runPaired(
        state, [&] { return BenchSupport::secondsOf([&] { provider.onTrackingDataUpdated(&frame); }); },
        [&] {
            return BenchSupport::secondsOf([&] {
                std::memcpy(target.data(), source.data(), source.size());
                benchmark::DoNotOptimize(target.data());
            });
        },
        static_cast<int64_t>(frame.face.rawMesh.getLandmarkCount()));
}
BENCHMARK(BM_FaceMeshFill)->UseManualTime();

}  // namespace
