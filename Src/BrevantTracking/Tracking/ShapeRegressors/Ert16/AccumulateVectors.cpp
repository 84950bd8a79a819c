/*
 * Adds a list of short vectors into an accumulator, choosing the loop by build and by length. With
 * SSE2, lengths that are whole multiples of 8 up to 48 keep their sums in registers across all
 * sources, and other lengths update the accumulator in memory source by source. Without SSE2 a
 * scalar loop covers the same rounded-up lanes with the same wrap-around.
 */
#include "Src/BrevantTracking/Tracking/ShapeRegressors/Ert16/AccumulateVectors.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace BV::Detail {

namespace {

constexpr int LANES = 8;
constexpr std::size_t PREFETCH_AHEAD = 4;

// Rounds up: n = 8 gives 1 block and n = 9 gives 2.
int blocksOf(int n) { return (n + LANES - 1) / LANES; }

#if !defined(__SSE2__)
// One lane at a time where there are no vector registers.
void accumulateVectorsScalar(short* accumulator, std::span<short const* const> sources, int n) {
    int lanes = n > 0 ? blocksOf(n) * LANES : 0;
    // Adding as unsigned wraps like _mm_add_epi16: 32767 + 1 gives −32768.
    for (short const* source : sources)
        for (int k = 0; k < lanes; ++k)
            accumulator[k] =
                static_cast<short>(static_cast<std::uint16_t>(accumulator[k]) + static_cast<std::uint16_t>(source[k]));
}
#endif

#if defined(__SSE2__)
void prefetch(short const* source, int blocks) {
    // One touch per 64-byte line of the source row.
    for (int b = 0; b < blocks; b += 4)
        __builtin_prefetch(source + b * LANES);
}

// The accumulator stays in registers for the whole call.
template <int BLOCKS>
void accumulateInRegisters(short* accumulator, std::span<short const* const> sources) {
    std::size_t count = sources.size();
    // The first rows are prefetched here because the main loop only touches rows four ahead. The
    // min covers lists shorter than that.
    std::size_t ahead = std::min(PREFETCH_AHEAD, count);
    for (std::size_t s = 0; s < ahead; ++s)
        prefetch(sources[s], BLOCKS);
    __m128i sum[BLOCKS];
    for (int b = 0; b < BLOCKS; ++b)
        sum[b] = _mm_load_si128(reinterpret_cast<__m128i const*>(accumulator + b * LANES));
    std::size_t s = 0;
    // With 10 sources this loop adds rows 0 to 5 while prefetching rows 4 to 9, and the next loop
    // adds rows 6 to 9. With fewer than 4 sources it does not run, so s + PREFETCH_AHEAD stays
    // inside the list.
    for (; s + ahead < count; ++s) {
        prefetch(sources[s + PREFETCH_AHEAD], BLOCKS);
        for (int b = 0; b < BLOCKS; ++b)
            sum[b] = _mm_add_epi16(sum[b], _mm_load_si128(reinterpret_cast<__m128i const*>(sources[s] + b * LANES)));
    }
    for (; s < count; ++s)
        for (int b = 0; b < BLOCKS; ++b)
            sum[b] = _mm_add_epi16(sum[b], _mm_load_si128(reinterpret_cast<__m128i const*>(sources[s] + b * LANES)));
    for (int b = 0; b < BLOCKS; ++b)
        _mm_store_si128(reinterpret_cast<__m128i*>(accumulator + b * LANES), sum[b]);
}

void addBlock(short* accumulator, short const* source, int b) {
    auto* to = reinterpret_cast<__m128i*>(accumulator + b * LANES);
    _mm_store_si128(
        to, _mm_add_epi16(_mm_load_si128(to), _mm_load_si128(reinterpret_cast<__m128i const*>(source + b * LANES))));
}

// Takes a block count known only at run time, so each sum goes back to memory after every source.
// The aligned loads and stores fault on a pointer that is not 16-byte aligned.
void accumulateInMemory(short* accumulator, std::span<short const* const> sources, int blocks) {
    for (short const* source : sources) {
        int b = 0;
        for (; b + 4 <= blocks; b += 4) {
            addBlock(accumulator, source, b);
            addBlock(accumulator, source, b + 1);
            addBlock(accumulator, source, b + 2);
            addBlock(accumulator, source, b + 3);
        }
        for (; b < blocks; ++b)
            addBlock(accumulator, source, b);
    }
}
#endif

}  // namespace

template <>
void accumulateVectorsAligned<short>(short* accumulator, std::span<short const* const> sources, int n) {
#if defined(__SSE2__)
    if (n <= 0)
        return;
    // n = 24 runs as BLOCKS = 3. n = 20 also covers 3 blocks, but through memory, and n = 56
    // leaves the switch by its default.
    if (n % LANES == 0) {
        switch (n / LANES) {
            case 1: return accumulateInRegisters<1>(accumulator, sources);
            case 2: return accumulateInRegisters<2>(accumulator, sources);
            case 3: return accumulateInRegisters<3>(accumulator, sources);
            case 4: return accumulateInRegisters<4>(accumulator, sources);
            case 5: return accumulateInRegisters<5>(accumulator, sources);
            case 6: return accumulateInRegisters<6>(accumulator, sources);
            default: break;
        }
    }
    accumulateInMemory(accumulator, sources, blocksOf(n));
#else
    accumulateVectorsScalar(accumulator, sources, n);
#endif
}

}  // namespace BV::Detail
