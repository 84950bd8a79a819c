#include "platform/iosurface/StreamingCopy.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "platform/iosurface/internal/CopyPaths.h"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#include <emmintrin.h>
#define QUOR_X86 1
#endif

namespace QuorIOSurface {

namespace detail {

bool hasFastStringMove() {
#if defined(QUOR_X86)
    static const bool erms = [] {
        unsigned a = 0, b = 0, c = 0, d = 0;
        return __get_cpuid_count(7, 0, &a, &b, &c, &d) && (b & (1u << 9)) != 0;  // ERMS: leaf 7, EBX bit 9
    }();
    return erms;
#else
    return false;
#endif
}

void copyWithStringMove(void* destination, const void* source, size_t bytes) {
#if defined(QUOR_X86)
    asm volatile("rep movsb" : "+D"(destination), "+S"(source), "+c"(bytes) : : "memory");
    // A fast string move may order its own stores freely; the unlock that
    // publishes the frame must not be seen before them.
    _mm_sfence();
#else
    std::memcpy(destination, source, bytes);
#endif
}

void copyWithStreamingStores(void* destination, const void* source, size_t bytes) {
    if (bytes == 0)
        return;
#if defined(__SSE2__)
    constexpr size_t LANE = sizeof(__m128i);
    auto* to = static_cast<uint8_t*>(destination);
    auto* from = static_cast<const uint8_t*>(source);
    // Streaming stores need an aligned destination; the source may be anywhere.
    const size_t head = std::min(bytes, (LANE - reinterpret_cast<uintptr_t>(to) % LANE) % LANE);
    std::memcpy(to, from, head);
    to += head;
    from += head;
    bytes -= head;
    for (; bytes >= 4 * LANE; to += 4 * LANE, from += 4 * LANE, bytes -= 4 * LANE) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + LANE));
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + 2 * LANE));
        const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + 3 * LANE));
        _mm_stream_si128(reinterpret_cast<__m128i*>(to), a);
        _mm_stream_si128(reinterpret_cast<__m128i*>(to + LANE), b);
        _mm_stream_si128(reinterpret_cast<__m128i*>(to + 2 * LANE), c);
        _mm_stream_si128(reinterpret_cast<__m128i*>(to + 3 * LANE), d);
    }
    for (; bytes >= LANE; to += LANE, from += LANE, bytes -= LANE)
        _mm_stream_si128(reinterpret_cast<__m128i*>(to), _mm_loadu_si128(reinterpret_cast<const __m128i*>(from)));
    std::memcpy(to, from, bytes);
    // Streaming stores are not ordered with later ones: the unlock that
    // publishes the frame must not be seen before its bytes.
    _mm_sfence();
#else
    std::memcpy(destination, source, bytes);
#endif
}

}  // namespace detail

void copyStreaming(void* destination, const void* source, size_t bytes) {
    // Where the destination's lines sit in another processor's cache the
    // string move costs what streaming stores do; where they sit in a cache
    // this processor shares it runs at the speed of a warm memcpy, where
    // streaming stores still go all the way to memory.
    if (detail::hasFastStringMove())
        detail::copyWithStringMove(destination, source, bytes);
    else
        detail::copyWithStreamingStores(destination, source, bytes);
}

}  // namespace QuorIOSurface
