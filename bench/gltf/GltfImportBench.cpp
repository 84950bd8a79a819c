// The whole import of a 50k-triangle skinned, animated GLB against tinygltf's own
// LoadBinaryFromFile of the same file, run alternately in one benchmark (PairedRatio.h):
// the ratio is what geometry, rendering groups, animation and the node walk add to parsing.

#include <benchmark/benchmark.h>

#include <filesystem>

#include "Src/Diorel/Primitives/Material.h"
#include "Src/Diorel/Core/Scene.h"
#include "Src/Diorel/Core/SceneObject.h"
#include "Src/Diorel/tests/support/SceneTestSupport.h"
#include "Src/Infrastructure/glTF/GltfImporter.h"
#include "Src/Infrastructure/glTF/tests/support/SkinnedModel.h"
#include "bench/support/PairedRatio.h"

namespace {

using namespace BV::Infrastructure::glTF;

constexpr int TRIANGLES = 50000;

void BM_ImportSkinnedGlb(benchmark::State& state) {
    // The process id in the name keeps two runs at the same time from overwriting each other's
    // model.
    const std::string path =
        (std::filesystem::temp_directory_path() / ("gltf-bench-" + std::to_string(getpid()) + ".glb")).string();
    Testing::GltfBuilder builder;
    // The model is asked for with half the triangle count, 50000 / 2 = 25000.
    Testing::addSkinnedModel(builder, {TRIANGLES / 2, true});
    if (!builder.writeGlb(path)) {
        state.SkipWithError("cannot write the model");
        return;
    }
    auto scene = BV::Diorel::Testing::makeScene();
    // Scene, material and importer are made once, outside the timed calls, and serve every round.
    auto material = BV::Diorel::Primitives::Material::makeSinglePass(scene.get(), "base", "pass", "s.glsl", false);
    GltfImporter importer(scene.get());
    std::size_t sink = 0;
    BenchSupport::runPaired(
        state,
        [&] {
            // Declared outside the timed call so that the imported nodes can be destroyed after
            // the clock has stopped. Destroying them keeps the scene from growing from round to
            // round; an import without a root has nothing to destroy.
            BV::Infrastructure::ImportResult result;
            const double seconds = BenchSupport::secondsOf(
                [&] { result = importer.importFromFile(path, material, GltfImportSettings{}); });
            sink += result.meshes.size();
            if (result.root)
                result.root->destroy();
            return seconds;
        },
        [&] {
            // Parser and model are local to the timed call, so their construction and destruction
            // count in the baseline. A failed load adds 0 to the sink.
            return BenchSupport::secondsOf([&] {
                tinygltf::TinyGLTF parser;
                tinygltf::Model model;
                std::string error, warning;
                sink += parser.LoadBinaryFromFile(&model, &error, &warning, path) ? model.accessors.size() : 0;
            });
        });
    benchmark::DoNotOptimize(sink);
    // Removed only after the last round, as both sides open the file again each time.
    std::filesystem::remove(path);
}
// The iteration count is fixed at 3 instead of being left to the library, and the reported time is
// the manually supplied one.
BENCHMARK(BM_ImportSkinnedGlb)->UseManualTime()->Iterations(3);

}  // namespace
