/*
 * Reorders image values between planar and interleaved layouts and hands out mutexes by key. Both
 * public converters go through dispatch, which turns the runtime element types into one of four
 * typed loops. The converters keep no state, while the mutex registry is shared by the whole
 * process.
 */
#include "src/ZavaVid/Util.h"

#include <cstddef>
#include <unordered_map>

namespace ZavaVid::Util {
namespace {
// Writes the destination in sequence and computes each source index, so the buffers must not
// overlap. With c=3, w=2, h=2, the value at k=2, y=1, x=0 moves from 2*4 + 1*2 + 0 = 10 to index
// 8.
template <class Src, class Dst>
void chwToHwc(const Src* src, Dst* dst, std::size_t c, std::size_t w, std::size_t h) {
    for (std::size_t y = 0; y < h; ++y)
        for (std::size_t x = 0; x < w; ++x)
            for (std::size_t k = 0; k < c; ++k)
                *dst++ = static_cast<Dst>(src[k * h * w + y * w + x]);
}
// The inverse of chwToHwc: in the same 3 x 2 x 2 case, index (1*2 + 0)*3 + 2 = 8 goes back to 10.
template <class Src, class Dst>
void hwcToChw(const Src* src, Dst* dst, std::size_t c, std::size_t w, std::size_t h) {
    for (std::size_t k = 0; k < c; ++k)
        for (std::size_t y = 0; y < h; ++y)
            for (std::size_t x = 0; x < w; ++x)
                *dst++ = static_cast<Dst>(src[(y * w + x) * c + k]);
}

// Op is a class template because a function template cannot be passed as a template argument; the
// two structs below wrap the loops for this. Sizes must not be negative, as the cast to size_t
// would make them huge.
template <template <class, class> class Op>
void dispatch(const void* s, void* d, int c, int w, int h, DataType st, DataType dt) {
    auto C = static_cast<std::size_t>(c), W = static_cast<std::size_t>(w), H = static_cast<std::size_t>(h);
    if (st == Float32 && dt == Float32)
        Op<float, float>::run(static_cast<const float*>(s), static_cast<float*>(d), C, W, H);
    else if (st == Float32)
        Op<float, double>::run(static_cast<const float*>(s), static_cast<double*>(d), C, W, H);
    else if (dt == Float32)
        Op<double, float>::run(static_cast<const double*>(s), static_cast<float*>(d), C, W, H);
    else
        Op<double, double>::run(static_cast<const double*>(s), static_cast<double*>(d), C, W, H);
}
template <class S, class D>
struct ChwToHwc {
    static void run(const S* s, D* d, std::size_t c, std::size_t w, std::size_t h) { chwToHwc(s, d, c, w, h); }
};
template <class S, class D>
struct HwcToChw {
    static void run(const S* s, D* d, std::size_t c, std::size_t w, std::size_t h) { hwcToChw(s, d, c, w, h); }
};
}  // namespace

void ConvertCHWtoHWC(const void* source, void* destination, int channels, int width, int height, DataType sourceType,
                     DataType destinationType) {
    dispatch<ChwToHwc>(source, destination, channels, width, height, sourceType, destinationType);
}

void ConvertHWCtoCHW(const void* source, void* destination, int channels, int width, int height, DataType sourceType,
                     DataType destinationType) {
    dispatch<HwcToChw>(source, destination, channels, width, height, sourceType, destinationType);
}

std::mutex& GetModelCompilationMutex(std::uint64_t key) {
    static std::mutex registryMutex;
    // The map is never deleted, and unordered_map keeps references to its elements valid when it
    // rehashes. A returned mutex therefore stays usable after the registry lock is released, while
    // other keys are being added.
    static auto* registry = new std::unordered_map<std::uint64_t, std::mutex>;
    std::lock_guard<std::mutex> lock(registryMutex);
    return (*registry)[key];
}

}  // namespace ZavaVid::Util
