// Taking a 1280x720 texture from the pool and giving it back, once warm: no
// GL call and no allocation. Run alternately with its raw baseline (a
// mutex-guarded vector pop and push) and reported as the ratio of medians;
// compared also with creating and deleting a texture each time.

#include "Src/OpenGL/Textures/TextureOpenGL.h"
#include "Src/OpenGL/Textures/TexturePool.h"
#include "testing/gl/GLTestContext.h"

#include <benchmark/benchmark.h>

#include <mutex>
#include <vector>

#include "bench/support/PairedRatio.h"

namespace {

void PoolTakeAndReturn(benchmark::State& state) {
    BV::Testing::GLTestContext context;
    if (!context) {
        state.SkipWithError("no headless OpenGL context");
        return;
    }
    constexpr int ROUND = 1000;
    BV::TexturePool* pool = BV::TexturePool::Instance();
    const BV::Size<int> size{1280, 720};
    pool->createTexture(size, BV::TexturePool::Type::Default, BV::ColorSpace::RGBA,
                        BV::OpenGL::TextureDataType::UnsignedByte);  // warm
    std::mutex mutex;
    std::vector<BV::TextureBase*> free{nullptr};
    BenchSupport::runPaired(
        state,
        [&] {
            return BenchSupport::secondsOf([&] {
                for (int i = 0; i < ROUND; ++i) {
                    auto texture = pool->createTexture(size, BV::TexturePool::Type::Default, BV::ColorSpace::RGBA,
                                                       BV::OpenGL::TextureDataType::UnsignedByte);
                    benchmark::DoNotOptimize(texture.get());
                }
            });
        },
        [&] {
            return BenchSupport::secondsOf([&] {
                for (int i = 0; i < ROUND; ++i) {
                    BV::TextureBase* texture = nullptr;
                    {
                        std::lock_guard lock(mutex);
                        texture = free.back();
                        free.pop_back();
                    }
                    benchmark::DoNotOptimize(texture);
                    std::lock_guard lock(mutex);
                    free.push_back(texture);
                }
            });
        },
        ROUND);
}
BENCHMARK(PoolTakeAndReturn)->UseManualTime();

void CreateAndDeleteTexture(benchmark::State& state) {
    BV::Testing::GLTestContext context;
    if (!context) {
        state.SkipWithError("no headless OpenGL context");
        return;
    }
    for (auto _ : state) {
        BV::TextureOpenGL texture(1280, 720, 0, BV::ColorSpace::RGBA, BV::OpenGL::TextureDataType::UnsignedByte);
        benchmark::DoNotOptimize(texture.getId());
    }
}
BENCHMARK(CreateAndDeleteTexture);

}  // namespace
