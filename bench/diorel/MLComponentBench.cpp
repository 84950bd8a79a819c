// The ML component's per-run cost: a synchronous immediate run (request, checks, the
// prediction, outputs copied into their placeholders) against the inference front end's
// Predict on the same network and input, run alternately in one benchmark; see
// PairedRatio.h.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "Src/Diorel/Features/NN/Components/MLComponent.h"
#include "Src/Diorel/Features/NN/Primitives/Builders.h"
#include "Src/Diorel/Features/NN/Primitives/MLAsset.h"
#include "Src/Diorel/Features/NN/Primitives/Placeholders.h"
#include "Src/Diorel/Core/LensContext.h"
#include "Src/Diorel/Core/Scene.h"
#include "Src/Diorel/Core/SceneObject.h"
#include "bench/support/PairedRatio.h"
#include "dnn/tests/ModelWriter.h"
#include "src/ZavaVid/ModelManager.h"
#include "src/ZavaVid/ZavaVid.h"

namespace {
using namespace BV::Diorel;
namespace NN = BV::Diorel::Features::NN;

// Writes a one-layer network to a temporary folder, loads it once through the component and once
// through the model manager, and times a run of each. Both sides read the same input floats, and
// loading is finished before timing starts. With so small a network, the component's own work
// around the prediction makes up more of its time. The folder must exist until both loads are done
// and is deleted at the end.
constexpr int SIDE = 64;

void BM_MLComponentImmediateRun(benchmark::State& state) {
    namespace fs = std::filesystem;
    // The process id keeps benchmarks running at the same time from sharing a folder.
    const fs::path folder = fs::temp_directory_path() / ("ml-bench-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    protobuf_dnn::NetParameter net;
    dnn::testing::setInput(net, "image", 1, 3, SIDE, SIDE);
    dnn::testing::addLayer(net, "relu", "relu", {"image"}, {"swapped"});
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before anything reads it.
    std::ofstream(folder / "model.dnn", std::ios::binary) << net.SerializeAsString();

    LensContextSettings settings;
    settings.lensId = "bench-lens";
    settings.rootPath = folder.string();
    Scene scene(LensContext::create(settings));
    auto component = std::make_shared<NN::Components::MLComponent>();
    scene.addSceneObject("ml")->addComponent(component);
    component->setModel(std::make_shared<NN::Primitives::MLAsset>(&scene, std::string("model.dnn")));
    // The names must match the network's input and output. Shapes here put channels last, 64 × 64
    // × 3, while the network declares 1 × 3 × 64 × 64.
    component->buildFromJS(
        {NN::Primitives::InputBuilder::createInputBuilder()->setName("image")->setShape({SIDE, SIDE, 3})->build(),
         NN::Primitives::OutputBuilder::createOutputBuilder()->setName("swapped")->setShape({SIDE, SIDE, 3})->build()});
    // 64 · 64 · 3 = 12288 floats, matching the declared shape.
    component->getInput("image")->getSharedBuffer()->assign(SIDE * SIDE * 3, 0.5f);

    // The same network loaded straight through the front end.
    ZavaVid::ModelManager manager(folder.string());
    ZavaVid::ModelParams params;
    params.m_modelInputs.push_back({"image", {SIDE, SIDE, 3, 1}});
    params.m_modelOutputs.push_back({"swapped", {}});
    auto stream = std::make_shared<std::ifstream>(folder / "model.dnn", std::ios::binary);
    auto loading = std::make_shared<ZavaVid::ModelManager::LoadingParams>(
        params, ZavaVid::Backend::DarIDO, ZavaVid::ModelManager::ModelSource(stream),
        std::vector<ZavaVid::Backend::Type>{ZavaVid::Backend::DarIDO}, ZavaVid::Options{}, ZavaVid::ModelManager::Load);
    // get() blocks until loading has finished, so no load time leaks into the first prediction.
    auto network = manager.LoadModel(loading, false).get().model;
    // Points at the component's own input buffer, so the component must outlive these inputs.
    ZavaVid::TensorMap inputs{{"image", ZavaVid::Tensor::Wrap({SIDE, SIDE, 3, 1}, {ZavaVid::Float32, ZavaVid::NHWC},
                                                              component->getInput("image")->getMat().data)}};
    std::size_t sink = 0;
    BenchSupport::runPaired(
        state,
        [&] {
            return BenchSupport::secondsOf([&] {
                // Reading the output's size into sink gives each run a result that is used after
                // the loop.
                component->setRunImmediate(true);
                sink += component->getOutput("swapped")->getSharedBuffer()->size();
            });
        },
        [&] { return BenchSupport::secondsOf([&] { sink += network->Predict(inputs, true).size(); }); });
    benchmark::DoNotOptimize(sink);
    fs::remove_all(folder);
}
BENCHMARK(BM_MLComponentImmediateRun)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace
