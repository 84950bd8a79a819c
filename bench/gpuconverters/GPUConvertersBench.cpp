// The per-frame NV21 conversions at 1280x720, each run alternately with a
// memcpy of the frame's bytes (the raw baseline) and reported as the ratio of
// medians. Warm rounds reuse the converters' frame buffers, read-back buffer
// and pool textures: nothing is allocated at a steady size.

#include <epoxy/gl.h>

#include <cstring>
#include <vector>

#include "Src/Image/GPUConverters/NV212RGBConvertor.h"
#include "Src/Image/GPUConverters/RGB2NV21Convertor.h"
#include "Src/OpenGL/Textures/TextureOpenGL.h"
#include "Src/PlatformSpecific/ObjectiveC/BVImageObjC.h"
#include "bench/support/PairedRatio.h"
#include "testing/gl/GLTestContext.h"

namespace {

constexpr int WIDTH = 1280;
constexpr int HEIGHT = 720;
// A full-size luma plane of 921,600 bytes plus a chroma plane of half that, 460,800, makes
// 1,382,400 bytes.
constexpr std::size_t NV21_BYTES = WIDTH * HEIGHT * 3 / 2;

// The bytes run 0, 31, 62 and so on, wrapping at 256: index 9 gives 279 - 256 = 23. As 31 is odd,
// all 256 values appear before the sequence repeats, and the data is the same in every run.
std::vector<unsigned char> pattern(std::size_t bytes) {
    std::vector<unsigned char> data(bytes);
    for (std::size_t i = 0; i < bytes; ++i)
        data[i] = static_cast<unsigned char>(i * 31);
    return data;
}

// Runs the conversion once untimed, then pairs it with a memcpy of the given number of bytes. That
// number sets only the baseline; the conversion's own size is up to the callable. The lambdas hold
// the callable and buffers by reference, which works because runPaired is called while they are
// all alive.
template <class Convert>
void pairWithMemcpy(benchmark::State& state, std::size_t bytes, Convert&& convert) {
    std::vector<unsigned char> source = pattern(bytes), copy(bytes);
    convert();  // warm
    BenchSupport::runPaired(
        state, [&] { return BenchSupport::secondsOf(convert); },
        [&] {
            return BenchSupport::secondsOf([&] {
                std::memcpy(copy.data(), source.data(), bytes);
                benchmark::ClobberMemory();
            });
        });
}

// Leaves the new texture bound and hands its name to the caller, who has to delete it.
GLuint planeTexture(GLenum internalFormat, GLenum format, int width, int height, const unsigned char* data) {
    GLuint name = 0;
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_2D, name);
    // Rows are tightly packed. The default alignment of 4 would expect padding after rows whose
    // byte length is not a multiple of 4; the setting stays on the context afterwards.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(internalFormat), width, height, 0, format, GL_UNSIGNED_BYTE,
                 data);
    // The default minifying filter wants mipmaps. With only level 0 uploaded the texture would be
    // incomplete and could not be sampled properly.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    return name;
}

void BM_NV21ToRGBOnTheGPU(benchmark::State& state) {
    BV::Testing::GLTestContext context;
    if (!context) {
        state.SkipWithError("no headless OpenGL context");
        return;
    }
    BV::Testing::GLTestContext::useRepositoryCoreResources();
    const std::vector<unsigned char> nv21 = pattern(NV21_BYTES);
    const GLuint luma = planeTexture(GL_R8, GL_RED, WIDTH, HEIGHT, nv21.data());
    // The chroma plane begins right after the 921,600 luma bytes. Its 640x360 texels of two bytes
    // fill the remaining 460,800 exactly.
    const GLuint chroma = planeTexture(GL_RG8, GL_RG, WIDTH / 2, HEIGHT / 2, nv21.data() + WIDTH * HEIGHT);
    BV::NV212RGBConvertor converter(BV::NV212RGBConvertor::Format::NV21);
    converter.setDestSize(BV::Size<int>(WIDTH, HEIGHT));
    pairWithMemcpy(state, NV21_BYTES, [&] {
        BV::SharedTexture rgb = converter.renderNV21DataToRGBTexture(luma, chroma);
        // Waits for the GPU, so the time covers the rendering itself and not just the queueing of
        // its commands.
        glFinish();
        benchmark::DoNotOptimize(rgb.get());
    });
    // These are bare GL names with no owner, so they are deleted by hand once the last round is
    // over and while the context still exists.
    glDeleteTextures(1, &luma);
    glDeleteTextures(1, &chroma);
}

void BM_RGBToPackedNV21ReadBack(benchmark::State& state) {
    BV::Testing::GLTestContext context;
    if (!context) {
        state.SkipWithError("no headless OpenGL context");
        return;
    }
    BV::Testing::GLTestContext::useRepositoryCoreResources();
    BV::ImageObjC image(WIDTH, HEIGHT, BV::ColorSpace::RGBA, false);
    // Sized by the image's own first plane, so the copy below fills it exactly even if its rows
    // are padded.
    const std::vector<unsigned char> bytes = pattern(image.firstPlaneSize());
    std::memcpy(image.data, bytes.data(), bytes.size());
    auto source = std::make_shared<BV::TextureOpenGL>(&image);
    BV::RGB2NV21Convertor converter(BV::RGB2NV21Convertor::Format::NV21, BV::RGB2NV21Convertor::RenderTo::RG);
    // Set up once before the rounds, unlike in BM_SecondConverterFirstConversion, where the setup
    // is part of what is timed.
    converter.initialize(WIDTH, HEIGHT, 1);
    pairWithMemcpy(state, NV21_BYTES, [&] { benchmark::DoNotOptimize(converter.getNV21Data(source)); });
}

// Runs without a GL context, so it has no skip. The input is 3 bytes a pixel with rows of 3840
// bytes, and the output rows are 1280 bytes.
void BM_RGBToNV21OnTheCPU(benchmark::State& state) {
    const std::vector<unsigned char> rgb = pattern(WIDTH * HEIGHT * 3);
    std::vector<unsigned char> nv21(NV21_BYTES);
    pairWithMemcpy(state, NV21_BYTES, [&] {
        BV::RGB2NV21Convertor::convertRGBDataToNV21Data(WIDTH, HEIGHT, rgb.data(), nv21.data(), 3, WIDTH * 3, WIDTH);
        benchmark::DoNotOptimize(nv21.data());
    });
}

// A face detector's first conversion while another detector's converter already works on
// the same context (the tracker's accurate detector joining its default one some frames
// after a lens loads): making the converter and its first read-back at the detection
// size, finished with glFinish.
void BM_SecondConverterFirstConversion(benchmark::State& state) {
    BV::Testing::GLTestContext context;
    if (!context) {
        state.SkipWithError("no headless OpenGL context");
        return;
    }
    BV::Testing::GLTestContext::useRepositoryCoreResources();
    constexpr int DETECTION_WIDTH = 320, DETECTION_HEIGHT = 180;
    BV::ImageObjC image(WIDTH, HEIGHT, BV::ColorSpace::RGBA, false);
    const std::vector<unsigned char> bytes = pattern(image.firstPlaneSize());
    std::memcpy(image.data, bytes.data(), bytes.size());
    auto source = std::make_shared<BV::TextureOpenGL>(&image);
    // Luma takes 320 * 180 = 57,600 bytes and chroma half of it, 28,800: 160x90 pairs of two
    // bytes. A chroma row is thus also 320 bytes long, which is why both strides passed below are
    // the same.
    std::vector<unsigned char> luma(DETECTION_WIDTH * DETECTION_HEIGHT), chroma(luma.size() / 2);
    const auto convert = [&](BV::RGB2NV21Convertor& converter) {
        converter.initialize(DETECTION_WIDTH, DETECTION_HEIGHT, 1);
        converter.readTextureToNV21Buffer(source, luma.data(), chroma.data(), DETECTION_WIDTH, DETECTION_WIDTH);
        glFinish();
    };
    // Converts once and then stays alive through all the rounds, so each converter made below
    // joins one that has already worked on this context.
    BV::RGB2NV21Convertor first(BV::RGB2NV21Convertor::Format::NV12, BV::RGB2NV21Convertor::RenderTo::RG);
    convert(first);
    // A new converter is made, used and destroyed in each round, so its teardown is timed too. The
    // baseline is still the memcpy of a full 1280x720 frame, 16 times the 86,400 bytes converted
    // here, so this ratio does not compare equal sizes.
    pairWithMemcpy(state, NV21_BYTES, [&] {
        BV::RGB2NV21Convertor second(BV::RGB2NV21Convertor::Format::NV12, BV::RGB2NV21Convertor::RenderTo::RG);
        convert(second);
        benchmark::DoNotOptimize(luma.data());
    });
}

}  // namespace

// The iteration count is fixed at 20 here, while the library chooses it for the three below. All
// four report the time measured by the paired run.
BENCHMARK(BM_SecondConverterFirstConversion)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_NV21ToRGBOnTheGPU)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RGBToPackedNV21ReadBack)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RGBToNV21OnTheCPU)->UseManualTime()->Unit(benchmark::kMicrosecond);
