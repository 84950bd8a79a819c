/*
 * Keeps one process-wide callback in an atomic; registering swaps it and asking about a format
 * calls it.
 */
#include "Src/Image/Formats/GPUCompressedFormats.h"

#include <atomic>

namespace BV::ImageFormats {

namespace {
std::atomic<GPUCompressedFormatQuery>& installedQuery() {
    static std::atomic<GPUCompressedFormatQuery> query{nullptr};
    return query;
}
}  // namespace

GPUCompressedFormatQuery registerGPUCompressedFormatQuery(GPUCompressedFormatQuery query) {
    return installedQuery().exchange(query);
}

bool gpuTakesCompressedFormat(ImageCompressedFormat format) {
    // Loaded once, so the null test and the call see the same pointer.
    const GPUCompressedFormatQuery query = installedQuery().load();
    return query != nullptr && query(format);
}

}  // namespace BV::ImageFormats
