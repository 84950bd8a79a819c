// The engine's frame at 1280x720 through processFrameToTexture: with no lens
// and with an empty scene lens, beside the bare upload of the same frame
// (glTexSubImage2D of the CPU image) as the baseline; and the time from a
// lens request to its first frame.
#include <benchmark/benchmark.h>

#include <epoxy/gl.h>

#include <chrono>
#include <memory>
#include <vector>

#include "Src/Common/ImageProcessingConfig.h"
#include "bench/support/PairedRatio.h"
#include "Src/CoreManager/CoreManager.h"
#include "Src/Effects/Scene/LensArchiveWriter.h"
#include "testing/gl/GLTestContext.h"
#include "Src/PlatformSpecific/ObjectiveC/BVImageObjC.h"
#include "lns/ZFileSystem.h"
#include "testing/base/TempFolder.h"

namespace {

// Times the engine's frame and a plain texture upload back to back in the same iteration, so that
// a drift in the machine's speed touches both sides of the ratio. One Setup, made on first use,
// owns the GL context, the pixels, the engine and the baseline texture, and the benchmarks share
// it. A lens set by one benchmark would carry over into the next, so each sets or clears it before
// drawing. Uploads and frames end in glFinish, so the measured spans include the GPU's work and
// not just the queuing of commands.
constexpr int WIDTH = 1280;
constexpr int HEIGHT = 720;

// The lens files of the run, removed at exit (the set-up below lives until then).
const QuorTesting::TempFolder& lensFolder() {
    static const QuorTesting::TempFolder folder;
    return folder;
}

// Member order matters: the context is built first, because the engine's initializer takes it and
// the constructor's body issues GL calls, and it is destroyed last. The pixels come before the
// image that is given their address.
struct Setup {
    BV::Testing::GLTestContext context;
    std::vector<std::uint8_t> pixels = std::vector<std::uint8_t>(WIDTH * HEIGHT * 4, 128);
    // The vector above owns the 1280 x 720 x 4 = 3,686,400 bytes, hence the deallocator that does
    // nothing.
    BV::ImageObjC image{
        pixels.data(), WIDTH, HEIGHT, WIDTH * 4, BV::ColorSpace::RGBA, BV::ImageBase::doNothingDeallocator};
    std::shared_ptr<BV::ImageProcessingConfig> config = std::make_shared<BV::ImageProcessingConfig>(
        BV::CameraInfo(BV::CameraType::Front, 1000.0f, {WIDTH, HEIGHT}, BV::RectTransform(0)));
    std::unique_ptr<BV::CoreManager> core =
        std::make_unique<BV::CoreManager>(context.get(), 0, nullptr, nullptr, BV::ResourcesInitMode{1});
    GLuint baseline = 0;
    std::string lensPath;

    Setup() {
        glGenTextures(1, &baseline);
        glBindTexture(GL_TEXTURE_2D, baseline);
        // The null pointer defines the texture's size without filling it, so uploadBaseline only
        // replaces contents and never specifies the texture anew.
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, WIDTH, HEIGHT, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        const QuorTesting::TempFolder& folder = lensFolder();
        BV::Diorel::Infrastructure::SceneLensDescription description;
        description.hasRenderOutput = false;
        // Written once; the descriptors from lens() point to this one archive whatever their id.
        BV::Diorel::Infrastructure::writeSceneLensArchive(description, folder.file("empty"), folder.file("empty.lns"));
        lensPath = BV::ZFileSystem::adoptPath(folder.file("empty.lns"));
    }
    ~Setup() {
        // The destructor's body runs before the members go, so the context still exists for this
        // call and for the engine's teardown.
        glDeleteTextures(1, &baseline);
        core.reset();
    }
    void uploadBaseline() {
        glBindTexture(GL_TEXTURE_2D, baseline);
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, WIDTH, HEIGHT, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
        glFinish();
    }
    void frame() {
        auto output = core->processFrameToTexture(&image, BV::Timestamp{}, false, config);
        benchmark::DoNotOptimize(output.firstTexture);
        glFinish();
    }
    BV::ComplexEffectDescriptorPtr lens(const std::string& id) {
        auto d = std::make_shared<BV::ComplexEffectDescriptor>();
        d->id = id;
        d->path = lensPath;
        d->blockingLoad = true;
        d->visibility = 25;
        return d;
    }
};

Setup* setup() {
    // Initialized at the first call only; later callers get the same pointer, or the same null
    // without a context, which they must check.
    static Setup* shared = BV::Testing::GLTestContext::available() ? new Setup() : nullptr;
    return shared;
}

// Frames interleaved with the bare upload; reports the ratio.
void runFrames(benchmark::State& state, bool withLens) {
    Setup* s = setup();
    if (!s) {
        state.SkipWithError("no headless OpenGL context");
        return;
    }
    if (withLens)
        s->core->useComplexEffect(s->lens("empty"));
    else
        s->core->clearComplexEffects();
    double frameSeconds = 0, baselineSeconds = 0;
    const BenchSupport::LoadAverages load;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        s->uploadBaseline();
        // This reading ends the upload and starts the frame, so nothing falls between the two
        // spans.
        auto middle = std::chrono::steady_clock::now();
        s->frame();
        auto end = std::chrono::steady_clock::now();
        baselineSeconds += std::chrono::duration<double>(middle - start).count();
        frameSeconds += std::chrono::duration<double>(end - middle).count();
    }
    // With 100 iterations, 0.2 s of frames and 0.05 s of uploads, the counters become 2 ms, 0.5 ms
    // and a ratio of 4.
    double n = static_cast<double>(state.iterations());
    state.counters["frame_ms"] = frameSeconds / n * 1e3;
    state.counters["bare_upload_ms"] = baselineSeconds / n * 1e3;
    state.counters["ratio"] = baselineSeconds > 0 ? frameSeconds / baselineSeconds : 0;
    load.record(state);
}

void BM_ProcessFrameNoLens(benchmark::State& state) { runFrames(state, false); }
void BM_ProcessFrameEmptySceneLens(benchmark::State& state) { runFrames(state, true); }

void BM_LensLoadToFirstFrame(benchmark::State& state) {
    Setup* s = setup();
    if (!s) {
        state.SkipWithError("no headless OpenGL context");
        return;
    }
    int round = 0;
    for (auto _ : state) {
        s->core->clearComplexEffects();
        // The id changes each round (lens-0, lens-1, ...) while the archive stays the same.
        // Clearing, request and frame all lie inside the measured time.
        s->core->useComplexEffect(s->lens("lens-" + std::to_string(round++)));
        s->frame();
    }
}

// Wall-clock time, because waiting in glFinish need not use processor time. Here it covers upload
// and frame together; frame_ms holds the frame alone.
BENCHMARK(BM_ProcessFrameNoLens)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ProcessFrameEmptySceneLens)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LensLoadToFirstFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
