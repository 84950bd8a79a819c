// Instantiating a saved prefab of 100 scene objects that refer to 20 assets (read with
// fresh uids, objects and assets made by the type factory, references resolved, the copy
// entering the scene), against the raw baseline of reading the same "scene.scn" with the
// binary reader alone, run alternately in one benchmark; see PairedRatio.h.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench/support/PairedRatio.h"
#include "Src/Diorel/Components/Interaction/ScriptComponent/ScriptComponent.h"
#include "Src/Diorel/Core/LensContext.h"
#include "Src/Diorel/Primitives/Prefab.h"
#include "Src/Diorel/Primitives/ScriptAsset.h"
#include "Src/Diorel/Resources/TextScriptProvider.h"
#include "Src/Diorel/Core/Scene.h"
#include "Src/Diorel/Core/SceneObject.h"
#include "Src/Diorel/Core/Serialization/BinaryDeserializer.h"
#include "Src/Diorel/Core/Serialization/BinarySerializer.h"

namespace {
using namespace BV::Diorel;

constexpr int OBJECTS = 100;
constexpr int ASSETS = 20;

void BM_PrefabInstantiate(benchmark::State& state) {
    namespace fs = std::filesystem;
    const fs::path folder = fs::temp_directory_path() / ("prefab-bench-" + std::to_string(::getpid()));
    fs::create_directories(folder / "prefab");
    LensContextSettings settings;
    settings.lensId = "bench-lens";
    settings.rootPath = folder.string();
    Scene scene(LensContext::create(settings));

    // A root with 99 objects below it in rows of ten; every fifth object runs a script of its own.
    auto root = scene.addSceneObject("root");
    std::shared_ptr<SceneObject> row = root;
    for (int i = 1; i < OBJECTS; ++i) {
        auto object = scene.addSceneObject("object" + std::to_string(i));
        if (i % 10 == 1) {
            object->setParent(root.get(), false);
            row = object;
        } else {
            object->setParent(row.get(), false);
        }
        if (i % (OBJECTS / ASSETS) == 0) {
            auto component = std::make_shared<Components::ScriptComponent>();
            object->addComponent(component);
            component->addInclude(std::make_shared<Primitives::ScriptAsset>(
                &scene, std::make_shared<Resources::TextScriptProvider>(&scene)));
        }
    }
    Serialization::BinarySerializer content;
    auto prefab = Primitives::Prefab::create(root.get(), "prefab", content);
    root->destroy();
    const std::string file = (folder / "prefab" / "scene.scn").string();

    std::size_t sink = 0;
    BenchSupport::runPaired(
        state,
        [&] {
            std::shared_ptr<Serialization::SerializableWithUID> copy;
            const double seconds = BenchSupport::secondsOf([&] { copy = prefab->instantiate(); });
            if (auto object = std::dynamic_pointer_cast<SceneObject>(copy)) {
                sink += object->getChildrenCount();
                object->destroy();
            }
            return seconds;
        },
        [&] {
            return BenchSupport::secondsOf([&] {
                Serialization::BinaryDeserializer reader(file, nullptr);
                sink += reader.hasValue("scene") ? 1 : 0;
            });
        });
    benchmark::DoNotOptimize(sink);
    fs::remove_all(folder);
}
BENCHMARK(BM_PrefabInstantiate)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace
