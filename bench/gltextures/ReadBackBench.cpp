// A 1280x720 RGBA frame brought back to the CPU: synchronously (glReadPixels
// into an image through a frame buffer) against asynchronously through a
// pixel-pack buffer, started one frame and finished the next. The PBO road's
// start is what the render thread pays in the frame that produced the texture.

#include "Src/OpenGL/FrameBuffer/FrameBuffer.h"
#include "Src/OpenGL/Textures/AsyncTextureReader.h"
#include "Src/OpenGL/Textures/TextureOpenGL.h"
#include "Src/PlatformSpecific/ObjectiveC/BVImageObjC.h"
#include "testing/gl/GLTestContext.h"

#include <benchmark/benchmark.h>
#include <epoxy/gl.h>

namespace {

constexpr int WIDTH = 1280, HEIGHT = 720;

// Needs a current GL context, so the benchmarks call it only after their context check.
BV::SharedTexture frameTexture() {
    auto texture = std::make_shared<BV::TextureOpenGL>(WIDTH, HEIGHT, 0, BV::ColorSpace::RGBA,
                                                       BV::OpenGL::TextureDataType::UnsignedByte);
    // Four bytes a pixel, 1280 * 720 * 4 = 3,686,400 in all, each of them the same mid-range
    // value. The vector can go once loadData returns, since the texture is what is read from then
    // on.
    std::vector<unsigned char> pixels(static_cast<std::size_t>(WIDTH) * HEIGHT * 4, 0x7F);
    texture->loadData(pixels.data());
    return texture;
}

void SynchronousReadBack(benchmark::State& state) {
    BV::Testing::GLTestContext context;
    if (!context) {
        state.SkipWithError("no headless OpenGL context");
        return;
    }
    auto texture = frameTexture();
    BV::ImageObjC image(WIDTH, HEIGHT, BV::ColorSpace::RGBA, false);
    auto frameBuffer = BV::FrameBuffer::createUniquePtr(WIDTH, HEIGHT, false);
    for (auto _ : state) {
        // The order matters: glReadPixels reads from the bound framebuffer, so the texture must be
        // attached to it before readData. The bind, attach and unbind are timed along with the
        // read.
        frameBuffer->bind(GL_FRAMEBUFFER);
        frameBuffer->attachColorBVTexture(texture.get());
        // The image's own row stride is passed, so the read also fits an image whose rows are
        // padded.
        texture->readData(image.data, static_cast<std::size_t>(image.bytesPerRow));
        frameBuffer->unbind(GL_FRAMEBUFFER);
        benchmark::DoNotOptimize(image.data[0]);
    }
    // Counts 3,686,400 bytes per iteration, from which the library derives a throughput.
    // PixelBufferReadBack counts the same way, so the two rates compare directly.
    state.SetBytesProcessed(state.iterations() * WIDTH * HEIGHT * 4);
}
BENCHMARK(SynchronousReadBack)->Unit(benchmark::kMillisecond);

void PixelBufferReadBack(benchmark::State& state) {
    BV::Testing::GLTestContext context;
    if (!context) {
        state.SkipWithError("no headless OpenGL context");
        return;
    }
    auto texture = frameTexture();
    // The argument picks the reader's mode: 0 gives false and 1 gives true, reported under the
    // name zeroCopy.
    BV::AsyncTextureReaderPBO reader(state.range(0) != 0);
    for (auto _ : state) {
        // Finishing follows at once, with no frame's work in between, so an iteration carries the
        // whole wait for the transfer. PixelBufferStartOnly times the first half alone.
        reader.startReadingTexture(texture, BV::ColorSpace::RGBA);
        auto image = reader.finishReadingTexture();
        benchmark::DoNotOptimize(image->data[0]);
    }
    state.SetBytesProcessed(state.iterations() * WIDTH * HEIGHT * 4);
}
BENCHMARK(PixelBufferReadBack)->Arg(0)->Arg(1)->ArgName("zeroCopy")->Unit(benchmark::kMillisecond);

void PixelBufferStartOnly(benchmark::State& state) {
    BV::Testing::GLTestContext context;
    if (!context) {
        state.SkipWithError("no headless OpenGL context");
        return;
    }
    auto texture = frameTexture();
    BV::AsyncTextureReaderPBO reader(false);
    for (auto _ : state) {
        reader.startReadingTexture(texture, BV::ColorSpace::RGBA);
        // The finish runs with the clock stopped, so only the start is counted. It still runs in
        // each iteration, so that no read is left pending when the next one starts.
        state.PauseTiming();
        reader.finishReadingTexture();
        state.ResumeTiming();
    }
}
BENCHMARK(PixelBufferStartOnly)->Unit(benchmark::kMillisecond);

}  // namespace
