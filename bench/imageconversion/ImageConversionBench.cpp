// The conversions trackers run on every camera frame, each paired with a
// memcpy of the frame's bytes (the raw baseline) in the same run. The
// converters keep their images between frames, so steady rounds allocate
// nothing.
#include "Src/Image/Conversion/ImageConvertations.h"
#include "Src/Image/Conversion/ImageConvertor.h"

#include "bench/support/PairedRatio.h"

#include <cstring>
#include <vector>

namespace {

// Times image conversions on a synthetic 1280x720 frame against copying that frame. The benchmarks
// build their input with patterned and pass a conversion lambda to pairWithMemcpy, which runs it
// once untimed and then alternates it with the copy. BM_NV12ToRGBA writes into an image it owns,
// while BM_Converter asks a converter object for its result.
constexpr int WIDTH = 1280;
constexpr int HEIGHT = 720;

BV::ImageObjC patterned(BV::ColorSpace colorSpace) {
    BV::ImageObjC image(WIDTH, HEIGHT, colorSpace, false);
    // Both parts are counted so that data held after the first plane is filled too.
    const std::size_t size = image.firstPlaneSize() + image.additionalDataSize;
    for (std::size_t i = 0; i < size; ++i)
        image.data[i] = static_cast<unsigned char>(i * 31);
    // The bytes step by 31 modulo 256, so byte 9 is 279 - 256 = 23; as 31 is odd, all 256 values
    // occur before the pattern repeats.
    return image;
}

template <class Convert>
void pairWithMemcpy(benchmark::State& state, const BV::ImageBase& input, Convert&& convert) {
    // The baseline copies the input's bytes, whatever size the converted output has.
    const std::size_t bytes = input.firstPlaneSize() + input.additionalDataSize;
    std::vector<unsigned char> copy(bytes);
    convert();  // warm: the converters make their images once
    BenchSupport::runPaired(
        state, [&] { return BenchSupport::secondsOf(convert); },
        [&] {
            return BenchSupport::secondsOf([&] {
                std::memcpy(copy.data(), input.data, bytes);
                // This makes the compiler treat the copied bytes as read, so it cannot drop the
                // memcpy.
                benchmark::ClobberMemory();
            });
        });
}

void BM_NV12ToRGBA(benchmark::State& state) {
    BV::ImageObjC input = patterned(BV::ColorSpace::YCbCr);
    BV::ImageObjC output(WIDTH, HEIGHT, BV::ColorSpace::RGBA, false);
    pairWithMemcpy(state, input, [&] {
        BV::ImageConvertations::convertNV12ImageToRGBA(input, output);
        benchmark::DoNotOptimize(output.data);
    });
}

void BM_Converter(benchmark::State& state, BV::ColorSpace source, BV::ColorSpace target, std::uint32_t transform,
                  BV::ImageSize size) {
    BV::ImageObjC input = patterned(source);
    auto converter = BV::ImageConvertorBase::createImageConvertorForColorspaces(source, target);
    pairWithMemcpy(state, input, [&] {
        // The result is released at the end of each round, before the next conversion asks for an
        // image.
        auto result = converter->convertImage(input, BV::RectTransform(transform), size);
        benchmark::DoNotOptimize(result.get());
    });
}

}  // namespace

BENCHMARK(BM_NV12ToRGBA)->UseManualTime();
// The target is half the frame, 640x360, with its sides swapped for the turn.
BENCHMARK_CAPTURE(BM_Converter, YuvToRGBA_turned_360x640, BV::ColorSpace::YCbCr, BV::ColorSpace::RGBA, 1u,
                  BV::ImageSize{360, 640})
    ->UseManualTime();
// Equal source and target sizes leave only the change of pixel format.
BENCHMARK_CAPTURE(BM_Converter, BGRAToGray_same_size, BV::ColorSpace::BGRA, BV::ColorSpace::Grayscale, 0u,
                  BV::ImageSize{WIDTH, HEIGHT})
    ->UseManualTime();
// Both sides are halved, so this case combines scaling, mirroring and a change of channel order.
BENCHMARK_CAPTURE(BM_Converter, BGRAToRGBA_mirrored_640x360, BV::ColorSpace::BGRA, BV::ColorSpace::RGBA, 8u,
                  BV::ImageSize{640, 360})
    ->UseManualTime();
