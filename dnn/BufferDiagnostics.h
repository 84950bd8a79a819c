#pragma once
// Utilities around buffers for tools and tests: text and binary dumps, a
// tolerance comparison, views and sub-regions, quantisation to 8- or 16-bit
// codes, half-precision import and raw float files. Exported with C linkage.
// Files, sizes and element types are checked: bad arguments throw
// std::runtime_error (the comparison reports and returns false instead).

#include <cstdint>
#include <string>

#include "dnn/Buffer.h"

namespace dnn::Random {
// The process-wide minimal standard generators (48271 x mod 2^31 - 1), seeded
// once from the clock: a float in [lo, hi), an integer in [lo, hi].
template <class T>
T Rand(T lo, T hi);
}  // namespace dnn::Random

extern "C" {

void buffer_dump_data_to_txt(const dnn::Buffer& buffer, const std::string& path);
// The element count as a 32-bit little-endian integer, then the raw elements.
void buffer_dump_data_to_bin(const dnn::Buffer& buffer, const std::string& path);
bool buffer_are_all_close(const dnn::Buffer* a, const dnn::Buffer* b, float tolerance);
// A non-owning view of index `index` of the first dimension; the caller owns it.
dnn::Buffer* buffer_view_at_top_index(const dnn::Buffer& buffer, int index);
// A copy of the block of `size` starting at `start`; the caller owns it.
dnn::Buffer* extract_subregion(const dnn::Buffer& source, const dnn::Dimensions& start, const dnn::Dimensions& size);
// Codes into a new[] array (free with delete[]): 8 bits one byte each, 16 bits two.
void quantize_buffer(const dnn::Buffer& buffer, int bits, float* minimum, float* maximum, unsigned char** data,
                     std::size_t* size);
dnn::Buffer* buffer_from_half_float_pointer(const std::uint16_t* values, const dnn::Dimensions& dims,
                                            const std::string& unused);
// Reads a file of buffer_dump_data_to_bin into the float destination, which
// must have room for the file's count.
void buffer_from_binary_file(const std::string& path, dnn::Buffer& destination);
}
