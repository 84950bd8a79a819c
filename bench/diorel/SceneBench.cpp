// Scene update over many components and transform sync over deep and wide hierarchies.
// The update benchmarks report allocations per frame, which must be 0 once warm.

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "Src/Diorel/Component.h"
#include "Src/Diorel/LensContext.h"
#include "Src/Diorel/Scene.h"
#include "Src/Diorel/SceneObject.h"
#include "Src/Diorel/Transform.h"

namespace {
std::atomic<uint64_t> allocations{0};
}

void* operator new(std::size_t size) {
    allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}
// The replaced operator new allocates with malloc, so free is the matching
// release; GCC cannot see through the replacement and warns.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop

namespace {
using namespace BV::Diorel;

class Ticking : public Component {
public:
    std::string getTypeName() const override { return "Component.BenchTicking"; }
    void onUpdate() override { ++ticks; }
    void onLateUpdate() override { ++ticks; }
    uint64_t ticks = 0;
};

void sceneUpdate(benchmark::State& state, LensLifecycleMode mode) {
    LensContextSettings settings;
    settings.rootPath = "/bench";
    Scene scene(LensContext::create(settings));
    scene.setLensLifecycleMode(mode);
    const auto count = static_cast<int>(state.range(0));
    for (int i = 0; i < count; i += 10) {
        auto object = scene.addSceneObject("o");
        for (int j = 0; j < 10; ++j) {
            auto component = std::make_shared<Ticking>();
            component->setBaseUpdatePriority(j % 3);
            object->addComponent(component);
        }
    }
    scene.update();
    uint64_t before = allocations.load();
    uint64_t frames = 0;
    for (auto _ : state) {
        scene.update();
        ++frames;
    }
    state.counters["allocs_per_frame"] =
        benchmark::Counter(static_cast<double>(allocations.load() - before) / static_cast<double>(frames));
    state.SetItemsProcessed(static_cast<int64_t>(frames) * count);
}

void BM_SceneUpdateLegacy(benchmark::State& state) { sceneUpdate(state, LensLifecycleMode::Legacy); }
void BM_SceneUpdateFixed(benchmark::State& state) { sceneUpdate(state, LensLifecycleMode::Fixed); }
BENCHMARK(BM_SceneUpdateLegacy)->Arg(1000)->Arg(10000);
BENCHMARK(BM_SceneUpdateFixed)->Arg(1000)->Arg(10000);

// Dirty the root, then query the deepest transform.
void BM_TransformSyncDeep(benchmark::State& state) {
    LensContextSettings settings;
    Scene scene(LensContext::create(settings));
    auto deepest = scene.addSceneObject("deepest");
    SceneObject* top = deepest.get();
    for (int64_t i = 1; i < state.range(0); ++i) {
        auto next = scene.addSceneObject("n");
        top->setParent(next.get(), false);
        top = next.get();
    }
    float x = 0.0f;
    for (auto _ : state) {
        x += 0.001f;
        top->getTransform()->setLocalPosition({x, 0, 0});
        benchmark::DoNotOptimize(deepest->getTransform()->getWorldPosition());
    }
}
BENCHMARK(BM_TransformSyncDeep)->Arg(100)->Arg(1000);

// Dirty the parent, then query every child.
void BM_TransformSyncWide(benchmark::State& state) {
    LensContextSettings settings;
    Scene scene(LensContext::create(settings));
    auto parent = scene.addSceneObject("parent");
    std::vector<SceneObject*> children;
    for (int64_t i = 0; i < state.range(0); ++i) {
        auto child = scene.addSceneObject("c");
        child->setParent(parent.get(), false);
        children.push_back(child.get());
    }
    float x = 0.0f;
    for (auto _ : state) {
        x += 0.001f;
        parent->getTransform()->setLocalPosition({x, 0, 0});
        for (SceneObject* child : children)
            benchmark::DoNotOptimize(child->getTransform()->getWorldPosition());
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_TransformSyncWide)->Arg(1000)->Arg(10000);
}  // namespace
