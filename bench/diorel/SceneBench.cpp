// Scene update over many components and transform sync over deep and wide hierarchies.
// The update benchmarks report allocations per frame, which must be 0 once warm.
// The Legacy update, the Fixed update and the wide sync run alternately with a
// baseline in the same run and report the ratio of the medians (see PairedRatio.h).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <new>
#include <vector>

#include <glm/glm.hpp>

#include "bench/support/PairedRatio.h"
#include "Src/Diorel/Core/Component.h"
#include "Src/Diorel/Components/Visuals/ScreenTransform.h"
#include "Src/Diorel/Core/LensContext.h"
#include "Src/Diorel/Core/Scene.h"
#include "Src/Diorel/Core/SceneObject.h"
#include "Src/Diorel/Core/Transform.h"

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
    std::string_view getTypeName() const override { return "Component.BenchTicking"; }
    void onUpdate() override { ++ticks; }
    void onLateUpdate() override { ++ticks; }
    uint64_t ticks = 0;
};

void populate(Scene& scene, int count) {
    for (int i = 0; i < count; i += 10) {
        auto object = scene.addSceneObject("o");
        for (int j = 0; j < 10; ++j) {
            auto component = std::make_shared<Ticking>();
            component->setBaseUpdatePriority(j % 3);
            object->addComponent(component);
        }
    }
}

void reportAllocations(benchmark::State& state, uint64_t before, uint64_t after, uint64_t frames) {
    state.counters["allocs_per_frame"] =
        benchmark::Counter(static_cast<double>(after - before) / static_cast<double>(frames));
}

// Baseline: the frame's three walks (start, update, late update) over a kept,
// sorted list of the same components.
void BM_SceneUpdateLegacy(benchmark::State& state) {
    LensContextSettings settings;
    settings.rootPath = "/bench";
    Scene scene(LensContext::create(settings));
    scene.setLensLifecycleMode(LensLifecycleMode::Legacy);
    const auto count = static_cast<int>(state.range(0));
    populate(scene, count);
    std::vector<Component*> sorted;
    for (const auto& component : scene.getComponents())
        sorted.push_back(component.get());
    std::sort(sorted.begin(), sorted.end(), [](const Component* a, const Component* b) {
        return a->getBaseUpdatePriority() > b->getBaseUpdatePriority();
    });
    scene.update();
    uint64_t frameAllocations = 0;
    BenchSupport::runPaired(
        state,
        [&] {
            const uint64_t before = allocations.load();
            const double seconds = BenchSupport::secondsOf([&] { scene.update(); });
            frameAllocations += allocations.load() - before;
            return seconds;
        },
        [&] {
            return BenchSupport::secondsOf([&] {
                for (Component* c : sorted)
                    c->start();
                for (Component* c : sorted)
                    c->update();
                for (Component* c : sorted)
                    c->lateUpdate();
            });
        },
        count);
    reportAllocations(state, 0, frameAllocations, state.iterations());
}
BENCHMARK(BM_SceneUpdateLegacy)->Arg(1000)->Arg(10000)->Arg(100000)->UseManualTime();

// Baseline: the Legacy update of a scene of the same components, so the ratio
// is the Fixed frame's cost over the Legacy one's.
void BM_SceneUpdateFixed(benchmark::State& state) {
    LensContextSettings settings;
    settings.rootPath = "/bench";
    Scene fixed(LensContext::create(settings));
    fixed.setLensLifecycleMode(LensLifecycleMode::Fixed);
    Scene legacy(LensContext::create(settings));
    legacy.setLensLifecycleMode(LensLifecycleMode::Legacy);
    const auto count = static_cast<int>(state.range(0));
    populate(fixed, count);
    populate(legacy, count);
    fixed.update();
    legacy.update();
    uint64_t frameAllocations = 0;
    BenchSupport::runPaired(
        state,
        [&] {
            const uint64_t before = allocations.load();
            const double seconds = BenchSupport::secondsOf([&] { fixed.update(); });
            frameAllocations += allocations.load() - before;
            return seconds;
        },
        [&] { return BenchSupport::secondsOf([&] { legacy.update(); }); }, count);
    reportAllocations(state, 0, frameAllocations, state.iterations());
}
BENCHMARK(BM_SceneUpdateFixed)->Arg(1000)->Arg(10000)->Arg(100000)->UseManualTime();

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

// Dirty the parent, then query every child through the transforms a consumer
// keeps (as render units keep theirs). Baseline: the parent's matrix times
// each child's local matrix over a flat array of the same length.
void BM_TransformSyncWide(benchmark::State& state) {
    LensContextSettings settings;
    Scene scene(LensContext::create(settings));
    auto parent = scene.addSceneObject("parent");
    const auto count = static_cast<std::size_t>(state.range(0));
    std::vector<Transform*> children;
    for (std::size_t i = 0; i < count; ++i) {
        auto child = scene.addSceneObject("c");
        child->setParent(parent.get(), false);
        child->getTransform()->setLocalPosition({static_cast<float>(i), 1.0f, 2.0f});
        children.push_back(child->getTransform().get());
    }
    std::vector<glm::mat4> locals(count, glm::mat4(1.0f));
    std::vector<glm::mat4> worlds(count);
    for (std::size_t i = 0; i < count; ++i)
        locals[i][3] = glm::vec4(static_cast<float>(i), 1.0f, 2.0f, 1.0f);
    glm::mat4 parentMatrix(1.0f);
    float x = 0.0f;
    BenchSupport::runPaired(
        state,
        [&] {
            x += 0.001f;
            return BenchSupport::secondsOf([&] {
                parent->getTransform()->setLocalPosition({x, 0, 0});
                for (Transform* child : children)
                    benchmark::DoNotOptimize(child->getWorldPosition());
            });
        },
        [&] {
            parentMatrix[3][0] += 0.001f;
            return BenchSupport::secondsOf([&] {
                for (std::size_t i = 0; i < count; ++i)
                    worlds[i] = parentMatrix * locals[i];
                benchmark::DoNotOptimize(worlds.data());
                benchmark::ClobberMemory();
            });
        },
        state.range(0));
}
BENCHMARK(BM_TransformSyncWide)->Arg(1000)->Arg(10000)->Arg(100000)->UseManualTime();

// Screen transform sync over an unchanged 1,000-node tree (eight children a node), each
// sync re-checking its ancestors: the change tests alone, against reading the nodes' local
// positions.
void BM_ScreenTransformSyncUnchanged(benchmark::State& state) {
    LensContextSettings settings;
    Scene scene(LensContext::create(settings));
    scene.setExporterCoreVersion(90);
    std::vector<std::shared_ptr<BV::Diorel::Components::ScreenTransform>> screens;
    std::vector<Transform*> transforms;
    std::vector<SceneObject*> objects;
    for (int i = 0; i < 1000; ++i) {
        auto object = scene.addSceneObject("s");
        if (i > 0)
            object->setParent(objects[static_cast<std::size_t>((i - 1) / 8)], false);
        objects.push_back(object.get());
        auto screen = std::make_shared<BV::Diorel::Components::ScreenTransform>();
        object->addComponent(screen);
        *screen->getAnchors() = BV::Diorel::Rect(-0.9f, -0.9f, 0.9f, 0.9f);
        screens.push_back(screen);
        transforms.push_back(object->getTransform().get());
    }
    for (auto& screen : screens)
        screen->sync();
    BenchSupport::runPaired(
        state,
        [&] {
            return BenchSupport::secondsOf([&] {
                for (auto& screen : screens)
                    screen->sync();
                benchmark::ClobberMemory();
            });
        },
        [&] {
            return BenchSupport::secondsOf([&] {
                for (Transform* transform : transforms)
                    benchmark::DoNotOptimize(transform->getLocalPosition());
                benchmark::ClobberMemory();
            });
        },
        1000);
}
BENCHMARK(BM_ScreenTransformSyncUnchanged)->UseManualTime();
}  // namespace
