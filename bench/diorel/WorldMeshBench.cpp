// One merge of 8 world-tracking meshes of 10k triangles into the world mesh provider's
// render object, against copying the same vertex and index bytes with memcpy, run
// alternately in the same benchmark (see PairedRatio.h).

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

#include "Src/Diorel/Primitives/TrackingFrame.h"
#include "Src/Diorel/Primitives/tests/MaterialTestSupport.h"
#include "Src/Diorel/Resources/WorldRenderObjectProvider.h"
#include "Src/Tracking/SLAMTrackingData.h"
#include "bench/support/PairedRatio.h"

namespace {
using namespace BV::Diorel;

constexpr int MESHES = 8;
constexpr uint32_t TRIANGLES = 10000;

class WorldFrame final : public Infrastructure::ITrackingFrame {
public:
    int32_t getCameraType() const override { return 0; }
    std::size_t getFaceCount() const override { return 0; }
    std::optional<Infrastructure::ExpressionState> getExpression(std::size_t, int32_t) const override {
        return std::nullopt;
    }
    bool isSlamDataAvailable() const override { return true; }
    const BV::NativeWorldTrackingData* getNativeWorldTrackingData() const override { return &world; }
    BV::NativeWorldTrackingData world;
};

// A strip of triangles: TRIANGLES + 2 vertices, one class per triangle.
std::shared_ptr<BV::WorldTrackingMesh> strip(int k) {
    auto mesh = std::make_shared<BV::WorldTrackingMesh>();
    for (uint32_t v = 0; v < TRIANGLES + 2; ++v) {
        mesh->vertices.emplace_back(static_cast<float>(v / 2), static_cast<float>(v % 2), static_cast<float>(k));
        mesh->normals.emplace_back(0.0f, 0.0f, 1.0f);
    }
    for (uint32_t t = 0; t < TRIANGLES; ++t) {
        mesh->indices.insert(mesh->indices.end(), {t, t + 1, t + 2});
        mesh->faceClasses.push_back(static_cast<BV::WorldTrackingMesh::FaceClassification>(t % 8));
    }
    mesh->scale = glm::vec3(1.0f);
    mesh->boxMax = glm::vec3(TRIANGLES / 2.0f, 1.0f, 0.0f);
    return mesh;
}

void BM_WorldMeshMerge(benchmark::State& state) {
    Testing::RecordingBackend backend;
    Resources::WorldRenderObjectProvider provider(nullptr, false);
    provider.setUseNormals(true);
    WorldFrame frame;
    for (int k = 0; k < MESHES; ++k)
        frame.world.meshes.push_back(strip(k));
    provider.onTrackingDataUpdated(&frame);  // the buffers reach their size once

    // The baseline copies what the merge uploads: 28-byte vertices and 4-byte indices.
    std::vector<uint8_t> vertexSource(std::size_t(MESHES) * (TRIANGLES + 2) * 28),
        indexSource(std::size_t(MESHES) * TRIANGLES * 12);
    std::vector<uint8_t> vertexTarget(vertexSource.size()), indexTarget(indexSource.size());
    BenchSupport::runPaired(
        state, [&] { return BenchSupport::secondsOf([&] { provider.onTrackingDataUpdated(&frame); }); },
        [&] {
            return BenchSupport::secondsOf([&] {
                std::memcpy(vertexTarget.data(), vertexSource.data(), vertexSource.size());
                std::memcpy(indexTarget.data(), indexSource.data(), indexSource.size());
                benchmark::DoNotOptimize(vertexTarget.data());
                benchmark::DoNotOptimize(indexTarget.data());
            });
        },
        int64_t{MESHES} * TRIANGLES);
}
BENCHMARK(BM_WorldMeshMerge)->UseManualTime();

}  // namespace
