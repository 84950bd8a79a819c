// The depth mesh builder's ROAM tessellation of a 512 x 512 depth map (rolling hills
// with a step, the kind of map a depth frame gives) against its regular grid of the
// same map, run alternately in the same benchmark (see PairedRatio.h).

#include <benchmark/benchmark.h>

#include <cmath>

#include <opencv2/core.hpp>

#include "Src/Diorel/Primitives/DepthMeshBuilder.h"
#include "bench/support/PairedRatio.h"

namespace {
using BV::Diorel::Primitives::DepthMeshBuilder;

constexpr int SIZE = 512;

cv::Mat_<float> hillsWithAStep() {
    cv::Mat_<float> map(SIZE, SIZE);
    for (int y = 0; y < SIZE; ++y) {
        for (int x = 0; x < SIZE; ++x) {
            const float hills = 0.25f * std::sin(x * 0.031f) * std::cos(y * 0.027f);
            map(y, x) = 0.5f + hills + (x > SIZE / 2 && y > SIZE / 3 ? 0.2f : 0.0f);
        }
    }
    return map;
}

void BM_RoamAgainstGridDepthMesh(benchmark::State& state) {
    const cv::Mat_<float> map = hillsWithAStep();
    const glm::vec2 focal{1.0f, 1.0f};
    DepthMeshBuilder roam;
    roam.setMeshType(DepthMeshBuilder::MeshType::Roam);
    DepthMeshBuilder grid;
    BenchSupport::runPaired(
        state,
        [&] {
            return BenchSupport::secondsOf([&] { benchmark::DoNotOptimize(roam.buildRoam(map, 1.0f, 5.0f, focal)); });
        },
        [&] {
            return BenchSupport::secondsOf([&] { benchmark::DoNotOptimize(grid.buildGrid(map, 1.0f, 5.0f, focal)); });
        });
}
BENCHMARK(BM_RoamAgainstGridDepthMesh)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
