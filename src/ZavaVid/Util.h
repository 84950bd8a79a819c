#pragma once
// Layout converters of one image (changing the element type on the way,
// Float32 or else Float64) and the per-model compilation mutexes.

#include <cstdint>
#include <mutex>

#include "src/ZavaVid/Tensor.h"

namespace ZavaVid::Util {

void ConvertCHWtoHWC(const void* source, void* destination, int channels, int width, int height, DataType sourceType,
                     DataType destinationType);
void ConvertHWCtoCHW(const void* source, void* destination, int channels, int width, int height, DataType sourceType,
                     DataType destinationType);

// One mutex per key, created on first request and kept for the process.
std::mutex& GetModelCompilationMutex(std::uint64_t key);

}  // namespace ZavaVid::Util
