// Taking a 1280x720 texture from the pool and giving it back, once warm:
// a hash lookup, a stack pop, the filter reset and the handle's deleter;
// no GL allocation. Compared with creating and deleting a texture each time.

#include "Src/OpenGL/Textures/TextureOpenGL.h"
#include "Src/OpenGL/Textures/TexturePool.h"
#include "testing/gl/GLTestContext.h"

#include <benchmark/benchmark.h>

namespace {

void PoolTakeAndReturn(benchmark::State& state) {
    BV::Testing::GLTestContext context;
    if (!context) {
        state.SkipWithError("no headless OpenGL context");
        return;
    }
    BV::TexturePool* pool = BV::TexturePool::Instance();
    const BV::Size<int> size{1280, 720};
    pool->createTexture(size, BV::TexturePool::Type::Default, BV::ColorSpace::RGBA,
                        BV::OpenGL::TextureDataType::UnsignedByte);  // warm
    for (auto _ : state) {
        auto texture = pool->createTexture(size, BV::TexturePool::Type::Default, BV::ColorSpace::RGBA,
                                           BV::OpenGL::TextureDataType::UnsignedByte);
        benchmark::DoNotOptimize(texture.get());
    }
}
BENCHMARK(PoolTakeAndReturn);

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
