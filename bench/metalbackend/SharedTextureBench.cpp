// A 1280x720 OpenGL picture handed to the Metal side and the Metal side's
// frame handed back, as the Metal back end does with a lens's camera input and
// its chain outputs: through one allocation both interfaces see, and through
// the synchronised copy, beside a memcpy of the frame's bytes, measured in the
// same run, interleaved.

#include "bench/support/PairedRatio.h"
#include "Src/Diorel/Infrastructure/SharedResources.h"
#include "Src/Diorel/Rendering/MtlRenderer/MtlGLTexture.h"
#include "Src/Diorel/Rendering/MtlRenderer/MtlResolver.h"
#include "Src/Diorel/Rendering/OpenGL/GLTexture.h"
#include "Src/Diorel/Graphics/TextureCreationDescriptor.h"
#include "testing/gl/GLTestContext.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <vector>

namespace {

using namespace BV::Diorel::Rendering;
namespace Infra = BV::Diorel::Infrastructure;
using Format = BV::Graphics::INativeTexture::Format;

constexpr std::uint32_t WIDTH = 1280, HEIGHT = 720;

double seconds(const std::chrono::steady_clock::time_point& since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

std::unique_ptr<MtlGLTexture> makeShared(bool sharedMemory) {
    MtlGLTexture::setSharedMemoryAllowedForTesting(sharedMemory);
    std::unique_ptr<MtlGLTexture> texture(
        MtlGLTexture::create(WIDTH, HEIGHT, Format::RGBA8, BV::Graphics::INativeTexture::MipmapMode::None, 0));
    MtlGLTexture::setSharedMemoryAllowedForTesting(true);
    return texture;
}

void HandOverBothWays(benchmark::State& state) {
    if (!BV::Testing::GLTestContext::available() || !MtlResolver::isAvailable()) {
        state.SkipWithError("no headless OpenGL context or no Vulkan device");
        return;
    }
    BV::Testing::GLTestContext context;
    Infra::SharedResources resources(std::make_shared<MtlResolver>());
    Infra::SharedResources::Session session(resources);
    if (!MtlGLTexture::canShareMemory(Format::RGBA8)) {
        state.SkipWithError("the GL driver does not import the Vulkan device's memory");
        return;
    }
    std::vector<std::uint8_t> texels(std::size_t(WIDTH) * HEIGHT * 4, 0x5a), copy(texels.size());
    TextureCreationDescriptor d;
    d.width = WIDTH;
    d.height = HEIGHT;
    d.data = texels.data();
    std::unique_ptr<BV::Graphics::INativeTexture> source(GLTexture::create(d));
    auto shared = makeShared(true);
    auto copied = makeShared(false);
    double sharedTime = 0, copiedTime = 0, memcpyTime = 0;
    // The ratios share the processors with whatever else runs: the load is printed beside them.
    const BenchSupport::LoadAverages load;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        shared->updateFromGLSource(*source, glm::mat3(1.0f));
        shared->syncToGL(nullptr);
        sharedTime += seconds(start);
        start = std::chrono::steady_clock::now();
        copied->updateFromGLSource(*source, glm::mat3(1.0f));
        copied->syncToGL(nullptr);
        copiedTime += seconds(start);
        start = std::chrono::steady_clock::now();
        std::memcpy(copy.data(), texels.data(), texels.size());
        benchmark::DoNotOptimize(copy.data());
        memcpyTime += seconds(start);
    }
    const double perFrame = 1e3 / static_cast<double>(state.iterations());
    state.counters["shared_memory_ms"] = sharedTime * perFrame;
    state.counters["synchronised_copy_ms"] = copiedTime * perFrame;
    state.counters["memcpy_ms"] = memcpyTime * perFrame;
    state.counters["shared_to_memcpy"] = memcpyTime > 0 ? sharedTime / memcpyTime : 0;
    state.counters["shared_to_copy"] = copiedTime > 0 ? sharedTime / copiedTime : 0;
    load.record(state);
}
BENCHMARK(HandOverBothWays)->Unit(benchmark::kMillisecond);

}  // namespace
