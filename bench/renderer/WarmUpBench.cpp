// The warm-up frame of a lens whose switched-off visuals are large: one mesh of 2,000,000
// triangles, or 3,000 visuals with a program each. Each round makes a fresh context and lens,
// draws one frame and warms it up; the baseline is the same lens whose switched-off part is one
// small visual with one program, measured in the same run, interleaved. Reported: the warm-up's
// time and the growth of resident memory it leaves, for both, and the programs the frame that
// first shows the switched-off visuals still compiles.

#include "Src/Diorel/Components/Visuals/BaseMeshVisual.h"
#include "Src/Diorel/Components/Visuals/Camera.h"
#include "Src/Diorel/Infrastructure/SharedResources.h"
#include "Src/Diorel/Primitives/Material.h"
#include "Src/Diorel/Primitives/Mesh.h"
#include "Src/Diorel/Primitives/Pass/Pass.h"
#include "Src/Diorel/Primitives/RenderMesh.h"
#include "Src/Diorel/Primitives/Texture.h"
#include "Src/Diorel/SceneRendering/FlatCapture.h"
#include "Src/Diorel/Rendering/Infrastructure/ForwardRenderer.h"
#include "Src/Diorel/Rendering/OpenGL/GLResolver.h"
#include "Src/Diorel/Rendering/tests/InlineShaderProvider.h"
#include "Src/Diorel/Rendering/tests/SceneRenderTestSupport.h"
#include "Src/Diorel/Rendering/RenderTargetProvider.h"
#include "Src/Diorel/Core/SceneObject.h"
#include "Src/Diorel/Core/Transform.h"
#include "Src/Diorel/tests/support/SceneTestSupport.h"
#include "Src/OpenGL/GLRenderContext.h"
#include "Src/OpenGL/GLShaderCache.h"
#include "bench/renderer/BenchScene.h"
#include "bench/support/PairedRatio.h"
#include "testing/gl/GLTestContext.h"

#include <benchmark/benchmark.h>
#include <epoxy/gl.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace BV::Diorel;

constexpr unsigned WIDTH = 1280, HEIGHT = 720;

bool smoke() { return std::getenv("QUOR_BENCH_SMOKE") != nullptr; }

// Resident bytes of the process.
double residentBytes() {
    long pages = 0, resident = 0;
    if (FILE* file = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(file, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(file);
    }
    return static_cast<double>(resident) * 4096.0;
}

std::string flatShader(int index) {
    // A constant of its own makes a source, and so a program, of its own.
    return "#version 120\nconst float PROGRAM = " + std::to_string(index) +
           ".0;\n"
           "#ifdef VERTEX_SHADER\n"
           "attribute vec4 position;\n"
           "uniform mat4 vl_ModelViewProjectionMatrix;\n"
           "void main() { gl_Position = vl_ModelViewProjectionMatrix * position; }\n"
           "#endif\n"
           "#ifdef FRAGMENT_SHADER\n"
           "uniform vec4 baseColor;\n"
           "void main() { gl_FragColor = baseColor * (PROGRAM + 1.0) / (PROGRAM + 1.0); }\n"
           "#endif\n";
}

// A grid of side x side cells, two triangles each, over a square 1.6 units wide (most of the view).
std::shared_ptr<Primitives::Mesh> gridMesh(std::uint32_t side) {
    auto mesh = std::make_shared<Primitives::Mesh>();
    mesh->layout = Primitives::VertexLayout{Primitives::defaultPositionAttribute()};
    mesh->layout.calculateVertexSize();
    mesh->indexType = Primitives::IndexType::UInt32;
    const std::uint32_t row = side + 1;
    mesh->resizeVertices(std::size_t(row) * row);
    auto* positions = reinterpret_cast<float*>(mesh->vertices.data());
    for (std::uint32_t y = 0; y < row; ++y)
        for (std::uint32_t x = 0; x < row; ++x) {
            float* p = positions + (std::size_t(y) * row + x) * 3;
            p[0] = 1.6f * static_cast<float>(x) / static_cast<float>(side) - 0.8f;
            p[1] = 1.6f * static_cast<float>(y) / static_cast<float>(side) - 0.8f;
            p[2] = 0.0f;
        }
    mesh->resizeIndices(std::size_t(side) * side * 6);
    auto* indices = reinterpret_cast<std::uint32_t*>(mesh->indices.data());
    for (std::uint32_t y = 0; y < side; ++y)
        for (std::uint32_t x = 0; x < side; ++x) {
            const std::uint32_t a = y * row + x, b = a + 1, c = a + row, d = c + 1;
            const std::uint32_t cell[6] = {a, b, d, a, d, c};
            std::memcpy(indices + (std::size_t(y) * side + x) * 6, cell, sizeof cell);
        }
    mesh->updateAABBox();
    return mesh;
}

// One lens on a context of its own: a shown small quad and a switched-off part of `hiddenVisuals`
// visuals with a program each over `hiddenMesh`.
struct WarmUpLens : RendererBench::BenchScene {
    std::shared_ptr<SceneObject> hidden;
    std::unique_ptr<Rendering::FlatSceneRes> flat;
    std::unique_ptr<Rendering::FlatCapture> capture;
    Rendering::ForwardRenderer* renderer = nullptr;

    WarmUpLens(const std::shared_ptr<Primitives::Mesh>& hiddenMesh, int hiddenVisuals, int round) {
        renderer = dynamic_cast<Rendering::ForwardRenderer*>(resources.getRenderer());
        auto output = makeOutput(WIDTH, HEIGHT);
        target->setCamera(Testing::addOrthographicCamera(*scene, output, static_cast<float>(WIDTH) / HEIGHT));
        add(*scene->addSceneObject("Shown"), Testing::pixelRectMesh({600, 320, 680, 400}, WIDTH, HEIGHT), -1 - round);
        hidden = scene->addSceneObject("Hidden");
        for (int i = 0; i < hiddenVisuals; ++i)
            add(*hidden, hiddenMesh, round * 100000 + i);
        hidden->setUserEnabled(false);
        flat = std::make_unique<Rendering::FlatSceneRes>(scene.get());
        capture = std::make_unique<Rendering::FlatCapture>(Rendering::FlatCapture::Mode::Host, *scene, *flat);
    }
    ~WarmUpLens() {
        capture.reset();
        flat.reset();
        hidden.reset();
        target.reset();
        scene.reset();
    }

    void add(SceneObject& object, const std::shared_ptr<Primitives::Mesh>& mesh, int program) {
        auto visual = std::make_shared<Components::BaseMeshVisual>();
        object.addComponent(visual);
        visual->setRenderMesh(std::make_shared<Primitives::RenderMesh>(scene.get(), mesh));
        auto material = std::make_shared<Primitives::Material>(scene.get());
        auto* pass =
            material->createPass(std::make_shared<Testing::InlineShaderProvider>(scene.get(), flatShader(program)));
        pass->setDepthTest(false);
        pass->setVec4Parameter(BV::PooledString("baseColor"), glm::vec4(1, 0, 0, 1));
        visual->addMaterial(material);
    }

    void frame() {
        Testing::renderCapturedFrame(*renderer, *capture, {WIDTH, HEIGHT});
        glFinish();
    }
    void warmUp() {
        Testing::warmUpCapturedFrame(*renderer, *capture, {WIDTH, HEIGHT});
        glFinish();
    }
    std::uint32_t compiled() const { return BV::GLRenderContext::getCurrent()->getShaderCache()->compiledCount; }
};

struct Round {
    double seconds = 0, grownBytes = 0, compiledWhenShown = 0;
};

// A fresh lens: one frame, then its warm-up measured, then the frame that shows its switched-off
// part (untimed) for the programs left to it.
Round warmUpRound(const std::shared_ptr<Primitives::Mesh>& mesh, int visuals, int round) {
    WarmUpLens lens(mesh, visuals, round);
    lens.frame();
    Round result;
    const double before = residentBytes();
    result.seconds = BenchSupport::secondsOf([&] { lens.warmUp(); });
    result.grownBytes = residentBytes() - before;
    lens.hidden->setUserEnabled(true);
    const std::uint32_t compiled = lens.compiled();
    lens.frame();
    result.compiledWhenShown = lens.compiled() - compiled;
    return result;
}

void measure(benchmark::State& state, const std::shared_ptr<Primitives::Mesh>& large, int largeVisuals) {
    if (!BV::Testing::GLTestContext::available()) {
        state.SkipWithError("no headless OpenGL context");
        return;
    }
    const auto small = gridMesh(1);
    std::vector<double> grown, grownBase, compiled;
    int round = 0;
    BenchSupport::runPaired(
        state,
        [&] {
            const Round r = warmUpRound(large, largeVisuals, ++round);
            grown.push_back(r.grownBytes);
            compiled.push_back(r.compiledWhenShown);
            return r.seconds;
        },
        [&] {
            const Round r = warmUpRound(small, 1, ++round);
            grownBase.push_back(r.grownBytes);
            return r.seconds;
        });
    state.counters["warmup_ms"] = state.counters["measured_ns"] / 1e6;
    state.counters["baseline_warmup_ms"] = state.counters["baseline_ns"] / 1e6;
    state.counters["rss_growth_mb"] = BenchSupport::median(grown) / 1e6;
    state.counters["baseline_rss_growth_mb"] = BenchSupport::median(grownBase) / 1e6;
    state.counters["compiled_when_shown"] = BenchSupport::median(compiled);
}

// One switched-off mesh of 2 x side x side triangles.
void WarmUpLargeHiddenMesh(benchmark::State& state) {
    const auto side = static_cast<std::uint32_t>(smoke() ? 100 : state.range(0));
    measure(state, gridMesh(side), 1);
}
BENCHMARK(WarmUpLargeHiddenMesh)->Arg(1000)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

// `count` switched-off visuals, a program each, a quad each.
void WarmUpManyHiddenPrograms(benchmark::State& state) {
    measure(state, gridMesh(1), static_cast<int>(smoke() ? 30 : state.range(0)));
}
BENCHMARK(WarmUpManyHiddenPrograms)->Arg(3000)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
