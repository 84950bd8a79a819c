// The full-screen effects at 1280x720: masked FXAA, one Gaussian blur pass
// (radius 8) and the gray guided filter, each against one plain full-screen
// copy of the same texture measured in the same run, interleaved. Every
// measurement ends with glFinish, so GPU time counts.

#include "Src/Diorel/Infrastructure/SharedResources.h"
#include "bench/support/PairedRatio.h"
#include "Src/Diorel/Primitives/Texture.h"
#include "Src/Diorel/Rendering/Effects/FXAAMaskedEffect.h"
#include "Src/Diorel/Rendering/Effects/GaussianBlurEffect.h"
#include "Src/Diorel/Rendering/Effects/GuidedFilterGPU.h"
#include "Src/Diorel/Rendering/Infrastructure/ForwardRenderer.h"
#include "Src/Diorel/Rendering/OpenGL/GLResolver.h"
#include "Src/Diorel/Rendering/OpenGL/GLTexture.h"
#include "Src/Diorel/Graphics/TextureCreationDescriptor.h"
#include "Src/Diorel/Rendering/ProxyTextureProvider.h"
#include "Src/Diorel/tests/support/SceneTestSupport.h"
#include "testing/gl/GLTestContext.h"

#include <benchmark/benchmark.h>
#include <epoxy/gl.h>

#include <chrono>
#include <functional>
#include <memory>
#include <vector>

namespace {

using namespace BV::Diorel;
using namespace BV::Diorel::Rendering;

constexpr unsigned WIDTH = 1280, HEIGHT = 720;

// The order of the members matters. They are built top to bottom, so the context exists before the
// resources, and the renderer is fetched before anything draws. They are destroyed bottom to top,
// so the textures and the scene go while the context is still there.
struct Setup {
    BV::Testing::GLTestContext context;
    std::shared_ptr<OpenGL::GLResolver> resolver = std::make_shared<OpenGL::GLResolver>();
    Infrastructure::SharedResources resources{resolver};
    Infrastructure::SharedResources::Session session{resources};
    std::unique_ptr<Scene> scene = Testing::makeScene();
    // Borrowed from resources, not owned. The cast gives null if the shared renderer is of another
    // type.
    ForwardRenderer* renderer = dynamic_cast<ForwardRenderer*>(resources.getRenderer());
    std::shared_ptr<BV::Graphics::INativeTexture> source = texture(true);
    std::shared_ptr<BV::Graphics::INativeTexture> target = texture(false);

    // Static, so the member initialisers above can call it while the Setup is still being built.
    static std::shared_ptr<BV::Graphics::INativeTexture> texture(bool filled) {
        std::vector<std::uint8_t> pixels;
        if (filled) {
            pixels.resize(WIDTH * HEIGHT * 4);
            for (unsigned y = 0; y < HEIGHT; ++y)
                for (unsigned x = 0; x < WIDTH; ++x) {
                    // Draws one hard diagonal edge: in row 100, x from 0 to 200 is black and 201
                    // onwards is white. From row 640 down the whole row is black, as 2 * y is then
                    // past the last x, 1279. A flat picture would give FXAA no edge to smooth.
                    const std::uint8_t v = x > 2 * y ? 255 : 0;
                    // Four bytes per pixel, rows packed without padding: x = 3, y = 2 starts at (2
                    // * 1280 + 3) * 4 = 10252.
                    std::uint8_t* p = &pixels[(y * WIDTH + x) * 4];
                    p[0] = p[1] = p[2] = v;
                    p[3] = 255;
                }
        }
        TextureCreationDescriptor d;
        d.width = WIDTH;
        d.height = HEIGHT;
        d.format = BV::Graphics::INativeTexture::Format::RGBA8;
        d.mipmapMode = BV::Graphics::INativeTexture::MipmapMode::Single;
        d.hints = TextureCreationHints::RenderTarget;
        // An unfilled texture passes null, so there are no pixels to upload. The pointer is only
        // good until this function returns, when the vector is freed.
        d.data = pixels.empty() ? nullptr : pixels.data();
        return std::shared_ptr<BV::Graphics::INativeTexture>(GLTexture::create(d));
    }
    // Wraps a native texture as a scene texture, the form in which the guided filter gets its
    // guide and mask.
    std::shared_ptr<Primitives::Texture> scriptTexture(const std::shared_ptr<BV::Graphics::INativeTexture>& native) {
        auto proxy = std::make_shared<Resources::ProxyTextureProvider>(scene.get());
        proxy->update(native);
        return std::make_shared<Primitives::Texture>(scene.get(), proxy);
    }
    // Opens the pass on target and has to be matched by end(). The old contents are not loaded, so
    // a step must cover the whole target and not rely on what an earlier frame left there.
    void begin() {
        RenderTargetDescriptor d;
        d.colorAttachments[0] = {target, 0};
        d.colorAttachmentCount = 1;
        d.colorLoadAction = LoadAction::DontCare;
        d.depthLoadAction = LoadAction::DontCare;
        renderer->beginRenderTarget(d);
        renderer->setViewport({0, 0, WIDTH, HEIGHT});
    }
    void end() { renderer->endRenderTarget(StoreAction::Store, StoreAction::DontCare); }
    // The yardstick for each effect: the same source and target, one quad, an identity transform.
    void copy() {
        begin();
        renderer->drawFullScreenQuad(source, glm::mat3(1.0f), 0);
        end();
    }
};

double timed(const std::function<void()>& step) {
    const auto start = std::chrono::steady_clock::now();
    step();
    // Waits until the GPU has completed everything issued so far. It also leaves nothing queued
    // that the next timed step would be charged for.
    glFinish();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// `make` builds the measured step; what the step holds goes before the context does.
void measure(benchmark::State& state, const std::function<std::function<void()>(Setup&)>& make) {
    if (!BV::Testing::GLTestContext::available()) {
        state.SkipWithError("no headless OpenGL context");
        return;
    }
    Setup setup;
    // make runs once, so building filters and wrapper textures is never part of a timed step.
    const std::function<void()> step = make(setup);
    const auto effect = [&](Setup&) { step(); };
    // Two untimed rounds of both sides keep first-use costs, such as shader compilation in the
    // driver, out of the sums.
    for (int warm = 0; warm < 2; ++warm) {
        effect(setup);
        setup.copy();
    }
    // Drains the warm-up work, which the first timed step's glFinish would otherwise wait for and
    // count.
    glFinish();
    double effectTime = 0, copyTime = 0;
    const BenchSupport::LoadAverages load;
    for (auto _ : state) {
        // Effect and copy alternate within every iteration, so a slow spell on the machine tends
        // to hit both sums and disturbs their ratio less.
        effectTime += timed([&] { effect(setup); });
        copyTime += timed([&] { setup.copy(); });
    }
    const double frames = static_cast<double>(state.iterations());
    // Sums are in seconds: 0.25 s over 100 iterations gives 2.5 ms. With 0.05 s of copies, copy_ms
    // is 0.5 and the ratio 5.
    state.counters["effect_ms"] = effectTime / frames * 1e3;
    state.counters["copy_ms"] = copyTime / frames * 1e3;
    state.counters["ratio"] = copyTime > 0 ? effectTime / copyTime : 0;
    load.record(state);
}

void MaskedFXAA(benchmark::State& state) {
    measure(state, [](Setup& s) {
        // The step keeps only a reference to the Setup, which is sound because measure() declares
        // the step after it and so destroys the step first.
        return std::function<void()>([&s] {
            s.begin();
            s.resources.fxaaMaskedEffect().render(s.renderer, true, s.source, nullptr, nullptr, glm::vec4(1.0f),
                                                  glm::vec2(WIDTH, HEIGHT), glm::mat3(1.0f), glm::mat3(1.0f),
                                                  glm::mat3(1.0f), Components::CameraMaskChannel::UseR);
            s.end();
        });
    });
}

void GaussianBlurPass(benchmark::State& state) {
    measure(state, [](Setup& s) {
        return std::function<void()>([&s] {
            s.begin();
            s.resources.gaussianBlurEffect().render(s.renderer, s.resources.screenRectangle(), s.source, 8.0f, 0.0f,
                                                    false, 0, 0.0f, 0.0f, false);
            s.end();
        });
    });
}

void GrayGuidedFilter(benchmark::State& state) {
    measure(state, [](Setup& s) {
        auto filter = std::make_shared<GuidedFilterGrayGPU>(false);
        auto guide = s.scriptTexture(s.source);
        auto mask = s.scriptTexture(s.source);
        // The shared pointers are captured by value, so the filter and both wrappers live as long
        // as the step and are reused on every iteration. There is no begin() or end() here: the
        // target is handed to process() itself.
        return std::function<void()>([&s, filter, guide, mask] {
            filter->process(s.scene.get(), s.renderer, guide, mask, s.target, glm::mat3(1.0f), true, 320, 180, 1.0f);
        });
    });
}

// The library's own time column covers an effect and a copy together, so compare effect_ms,
// copy_ms and ratio instead.
BENCHMARK(MaskedFXAA)->Unit(benchmark::kMillisecond);
BENCHMARK(GaussianBlurPass)->Unit(benchmark::kMillisecond);
BENCHMARK(GrayGuidedFilter)->Unit(benchmark::kMillisecond);

}  // namespace
