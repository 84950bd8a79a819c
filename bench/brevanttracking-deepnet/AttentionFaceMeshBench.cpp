// The attention face mesh runner (mesh, lips, eyes and irises in one pass) against the
// plain face mesh network and the iris network it would replace, all on the models
// folder's converted networks, measured in turn in one run (the order turned every
// round). Prints each median and the ratios to the mesh network and to today's tracked
// frame (the mesh network and the iris network on two eyes).

#include <benchmark/benchmark.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <sstream>
#include <vector>

#include "Src/BrevantTracking/Tracking/ShapeRegressors/DeepNet/AttentionFaceMesh.h"
#include "Src/Common/Utils.h"
#include "bench/support/PairedRatio.h"
#include "src/ZavaVid/ZavaVid.h"

namespace {

// Reads the whole file into memory and loads the engine from that stream. A file that cannot be
// opened gives an empty stream and no error here, which is why the benchmark checks that the files
// exist first. Both networks loaded this way must call their input input_1.
std::unique_ptr<ZavaVid::ZavaVid> loadNetwork(std::string const& path, std::vector<std::string> const& outputs) {
    std::ifstream in(path, std::ios::binary);
    std::istringstream stream(std::string{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()});
    auto engine = std::make_unique<ZavaVid::ZavaVid>(ZavaVid::Options{});
    engine->LoadModel(stream, ZavaVid::Backend::DarIDO, "input_1", outputs);
    return engine;
}

// Repeatable values in 0 to 1. As 37 is odd, each run of 256 entries takes every step from 0 to
// 255 once: i = 1 gives 37 / 255, and i = 7 gives 259 % 256 = 3, so 3 / 255.
std::vector<float> ramp(std::size_t n) {
    std::vector<float> v(n);
    for (std::size_t i = 0; i < n; ++i)
        v[i] = static_cast<float>((i * 37) % 256) / 255.0f;
    return v;
}

// Three runs are compared here, so the turning order is written out below in place of a call to
// runPaired.
void BM_AttentionFaceMeshAgainstFaceMeshAndIris(benchmark::State& state) {
    const std::string folder = BV::Utils::getModelsPath();
    // The names are appended to the folder with nothing between, so the path from getModelsPath
    // must end in a separator.
    for (const char* file : {BV::AttentionFaceMeshFiles::CONSTANTS, "engine/facemesh.dnn", "engine/iris.dnn"})
        if (!std::filesystem::exists(folder + file)) {
            state.SkipWithError((folder + file + " is missing: tools/convert-models.sh makes it").c_str());
            return;
        }
    using namespace BV::AttentionFaceMeshConstants;
    BV::AttentionFaceMesh attention(folder);
    BV::AttentionFaceMeshResult result;
    auto mesh = loadNetwork(folder + "engine/facemesh.dnn", {"output_mesh", "output_faceflag"});
    auto iris = loadNetwork(folder + "engine/iris.dnn", {"Identity"});
    std::vector<float> patch = ramp(static_cast<std::size_t>(INPUT_SIDE) * INPUT_SIDE * INPUT_CHANNELS);
    // A separate copy with the same values: the tensor wraps a writable pointer, and this keeps
    // the two face networks off each other's input.
    std::vector<float> meshInput = patch;
    std::vector<float> eye = ramp(64 * 64 * 3);
    double sink = 0;
    // Indexed like runs: 0 is the attention mesh, 1 the face mesh, 2 the iris network. The medians
    // and the which == 0 test below depend on this order.
    std::array<std::vector<double>, 3> times;
    const std::array<std::function<double()>, 3> runs = {
        [&] { return BenchSupport::secondsOf([&] { attention.run(patch.data(), result); }); },
        [&] {
            return BenchSupport::secondsOf([&] {
                // Wrapping the buffer in a tensor is timed with the prediction. The output's size
                // goes into sink so that the result is used.
                ZavaVid::Tensor t = ZavaVid::Tensor::Wrap({INPUT_SIDE, INPUT_SIDE, INPUT_CHANNELS, 1},
                                                          {ZavaVid::Float32, ZavaVid::NHWC}, meshInput.data());
                sink += static_cast<double>(mesh->Predict(t, false).size());
            });
        },
        [&] {
            return BenchSupport::secondsOf([&] {
                ZavaVid::Tensor t =
                    ZavaVid::Tensor::Wrap({64, 64, 3, 1}, {ZavaVid::Float32, ZavaVid::NHWC}, eye.data());
                sink += static_cast<double>(iris->Predict(t, false).size());
            });
        }};
    // Made before the first round and recorded after the last, so it spans the measurements.
    const BenchSupport::LoadAverages load;
    std::size_t first = 0;
    for (auto _ : state) {
        double measured = 0;
        for (std::size_t k = 0; k < runs.size(); ++k) {
            // The start moves on by one each round: 0 1 2, then 1 2 0, then 2 0 1, then 0 1 2
            // again. Over three rounds each network has run once in each place, so warm caches or
            // a drifting clock speed favour none of them.
            const std::size_t which = (first + k) % runs.size();
            const double seconds = runs[which]();
            times[which].push_back(seconds);
            if (which == 0)
                measured = seconds;
        }
        first = (first + 1) % runs.size();
        // The library's own time column shows the attention mesh alone; the other two appear just
        // in the counters.
        state.SetIterationTime(measured);
    }
    sink += static_cast<double>(result.faceScore);
    benchmark::DoNotOptimize(sink);
    const double a = BenchSupport::median(times[0]), m = BenchSupport::median(times[1]),
                 i = BenchSupport::median(times[2]);
    state.counters["attention_ns"] = a * 1e9;
    state.counters["facemesh_ns"] = m * 1e9;
    state.counters["iris_ns"] = i * 1e9;
    // With medians of 6, 3 and 1 ms the ratios are 6 / 3 = 2 and 6 / (3 + 2 * 1) = 1.2. A zero
    // denominator gives 0 and not a division by zero.
    state.counters["ratio_to_facemesh"] = m > 0 ? a / m : 0;
    state.counters["ratio_to_mesh_and_two_irises"] = m + 2 * i > 0 ? a / (m + 2 * i) : 0;
    load.record(state);
}
BENCHMARK(BM_AttentionFaceMeshAgainstFaceMeshAndIris)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
