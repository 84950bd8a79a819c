/*
 * Fills, quantises, prints, dumps, compares and slices buffers. The Buffer members work on the
 * object's own storage, while the C-linkage functions take buffers by reference or pointer, and
 * those that create something hand back memory the caller must free. Both quantisers start from
 * the same minimum and maximum scan, so they agree on the range. Text goes through streams fixed
 * to the classic locale, which keeps numbers readable whatever the process has set. The binary
 * dump and the binary reader share one format: a four-byte little-endian count, then the raw
 * elements.
 */
#include "dnn/BufferDiagnostics.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <limits>
#include <locale>
#include <mutex>
#include <random>
#include <sstream>
#include <stdexcept>

#include "dnn/Half.h"

namespace dnn {

namespace {

namespace DiagnosticLimits {
// Floor for the quantisation step before it is inverted. A buffer of equal values has a step of 0,
// and 1 / 0 would turn the levels into NaN.
constexpr float MIN_STEP = 1e-8f;
// 2^bits is a shift of an int, and the top value lands on level 2^bits,
// which int(roundf(...)) must still hold: 31 would overflow.
constexpr int MAX_QUANTIZE_BITS = 30;
}  // namespace DiagnosticLimits

// One engine per T, so float and integer draws advance separate sequences. call_once covers the
// seeding, not the draws that follow it.
template <class T>
std::minstd_rand& generator() {
    static std::minstd_rand engine;
    static std::once_flag once;
    std::call_once(once, [] {
        const auto ticks =
            std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch())
                .count();
        // The low 32 bits of the clock are reduced into the engine's modulus. State 0 is replaced
        // by 1 because a multiplicative generator would stay at 0 for good.
        auto seed = static_cast<std::uint32_t>(static_cast<std::uint64_t>(ticks) & 0xffffffffu) % 2147483647u;
        engine.seed(seed == 0 ? 1 : seed);
    });
    return engine;
}

// `what` is the caller's name and becomes the start of the message. Callers run this before
// reading the storage as floats.
void requireFloat(const Buffer& buffer, const char* what) {
    if (buffer.dataType != DataType::FLOAT)
        throw std::runtime_error(std::string(what) + ": supports float buffers only");
}

// Minimum and maximum, ignoring NaNs; an empty buffer keeps the starting values.
void range(const Buffer& buffer, float* lo, float* hi) {
    // Starting with the pair inverted lets the first number replace both ends. Comparisons with
    // NaN are false, which is how NaNs are skipped. The lower start is -max(), because min() is
    // the smallest positive float.
    float m = std::numeric_limits<float>::max(), M = -std::numeric_limits<float>::max();
    const float* x = buffer.as<const float>();
    for (std::int64_t i = 0; i < buffer.elementCount(); ++i) {
        if (x[i] < m)
            m = x[i];
        if (x[i] > M)
            M = x[i];
    }
    *lo = m;
    *hi = M;
}

// Six decimals like "%f", but always with a point whatever LC_NUMERIC says.
std::string fixed6(double value) {
    std::ostringstream text;
    // A new stream takes the global C++ locale, which could bring another decimal mark or digit
    // grouping.
    text.imbue(std::locale::classic());
    text.setf(std::ios::fixed);
    text.precision(6);
    text << value;
    return text.str();
}

void writeLittleEndian32(std::ostream& out, std::int32_t value) {
    // Shifting an unsigned copy gives the same bytes on any host: 258 is written as 02 01 00 00.
    const auto u = static_cast<std::uint32_t>(value);
    const char bytes[4] = {static_cast<char>(u & 0xff), static_cast<char>((u >> 8) & 0xff),
                           static_cast<char>((u >> 16) & 0xff), static_cast<char>((u >> 24) & 0xff)};
    out.write(bytes, 4);
}

}  // namespace

namespace Random {

template <>
float Rand<float>(float lo, float hi) {
    // The engine's smallest value is 1, so subtracting 1 lets the factor start at exactly 0 and
    // makes lo reachable. With lo = -1 and hi = 1, a draw of 2^30 + 1 gives the factor 0.5 and the
    // result 0.
    const auto x = static_cast<float>(generator<float>()() - 1);
    return ((x * 4.656612873077393e-10f) * (hi - lo)) + lo;  // 2^-31
}

template <>
int Rand<int>(int lo, int hi) {
    // Both ends are included. The distribution requires lo <= hi, so callers must order the bounds
    // first.
    return std::uniform_int_distribution<int>(lo, hi)(generator<int>());
}

}  // namespace Random

// Float buffers get uniform values directly. For 8- and 16-bit buffers lo and hi are first mapped
// to codes through minValue and maxValue, and integers are drawn between those codes. HALF and INT
// buffers are left as they are.
void Buffer::rand(float lo, float hi) {
    const std::int64_t n = elementCount();
    if (dataType == DataType::FLOAT) {
        for (std::int64_t i = 0; i < n; ++i)
            as<float>()[i] = Random::Rand<float>(lo, hi);
        return;
    }
    if (dataType != DataType::UINT8 && dataType != DataType::UINT16)
        return;
    // The negated test also rejects a NaN bound. Equal bounds would make `inverse` infinite below.
    if (!(maxValue > minValue))
        throw std::runtime_error("Buffer::rand(): the value range is empty");
    const int bits = 8 * elementSize(dataType);
    const float levels = static_cast<float>(1 << bits);
    const float inverse = 1.0f / (maxValue - minValue);
    const auto top = static_cast<std::int64_t>((1 << bits) - 1);
    // Codes outside the element's width (hi at the top of the range gives 2^K) are clamped.
    const auto clampCode = [top](float v) {
        // Clamping in 64 bits before narrowing puts a bound somewhat outside the value range on 0
        // or `top` instead of wrapping it.
        const auto c = static_cast<std::int64_t>(std::trunc(v));
        return static_cast<int>(c < 0 ? 0 : (c > top ? top : c));
    };
    // With 8 bits and a value range of 0 to 1, lo = 0.25 becomes code 64 and hi = 0.5 becomes code
    // 128.
    const int M = clampCode(((lo - minValue) * levels) * inverse);
    const int N = clampCode(((hi - minValue) * levels) * inverse);
    for (std::int64_t i = 0; i < n; ++i) {
        // Ordering the codes here lets a caller pass lo above hi without breaking the
        // distribution's precondition.
        const int code = Random::Rand<int>(std::min(M, N), std::max(M, N));
        if (dataType == DataType::UINT8)
            as<std::uint8_t>()[i] = static_cast<std::uint8_t>(code);
        else
            as<std::uint16_t>()[i] = static_cast<std::uint16_t>(code);
    }
}

// Rounds elements to the nearest m + level * s and stores them back as floats, so the type and
// shape stay the same. With bits = 2 and values from 0 to 4, s is 1, 2.6 becomes 3 and the maximum
// stays 4.
void Buffer::quantize(int bits) {
    requireFloat(*this, "Buffer::quantize()");
    if (bits < 0 || bits > DiagnosticLimits::MAX_QUANTIZE_BITS)
        throw std::runtime_error("Buffer::quantize(): bits must be between 0 and 30");
    float m, M;
    range(*this, &m, &M);
    // The line is printed before the empty check, so an empty buffer reports the scan's inverted
    // starting values.
    const std::string line = "min = " + fixed6(m) + ", max = " + fixed6(M) + "\n";
    std::fputs(line.c_str(), stderr);
    if (elementCount() <= 0)
        return;
    const float s = (M - m) / static_cast<float>(1 << bits);
    // In a constant buffer s is 0 and r becomes 1e8. Every x[i] - m is then 0, and level 0 gives
    // back m.
    const float r = 1.0f / std::max(s, DiagnosticLimits::MIN_STEP);
    float* x = as<float>();
    for (std::int64_t i = 0; i < elementCount(); ++i)
        x[i] = static_cast<float>(static_cast<int>(std::roundf((x[i] - m) * r))) * s + m;
}

// Storage is capped below 2^31 bytes, so every float offset fits an int.
std::string Buffer::ToStringHelper(int dimension, int offset, int precision) const {
    // Each call prints one bracketed block that begins at element `offset`. The last axis prints
    // numbers, and the outer axes recurse into their sub-blocks.
    std::ostringstream text;
    text.imbue(std::locale::classic());
    text.setf(std::ios::fixed);
    text.precision(precision);
    const std::int32_t n = dims.sizes[dimension];
    text << "[";
    if (dimension == dims.rank - 1) {
        for (std::int32_t i = 0; i < n; ++i)
            text << (i > 0 ? ", " : "") << as<const float>()[offset + i];
    } else {
        std::int64_t S = 1;  // 64-bit: a later empty size may follow large ones
        // S becomes the element count of one sub-block, the distance between neighbouring entries
        // of this axis. For sizes 2 x 3 x 4 it is 12 at dimension 0 and 4 at dimension 1.
        for (int k = dimension + 1; k < dims.rank; ++k)
            S *= dims.sizes[k];
        for (std::int32_t h = 0; h < n; ++h) {
            // Blocks after the first begin on a new line, so they are indented past the brackets
            // already open: one space at dimension 0, two at dimension 1.
            if (h > 0)
                text << std::string(static_cast<std::size_t>(dimension + 1), ' ');
            text << ToStringHelper(dimension + 1, static_cast<int>(offset + h * S), precision);
            // Outer axes get wider gaps. At rank 3, rows are separated by one line break and
            // matrices by two.
            if (h < n - 1)
                text << std::string(static_cast<std::size_t>(dims.rank - dimension - 1), '\n');
        }
    }
    text << "]";
    return text.str();
}

std::string Buffer::ToString(int precision) const {
    requireFloat(*this, "Buffer::ToString()");
    // The helper needs at least one axis, since it recognises the last one by comparing with rank
    // - 1.
    if (dims.rank == 0)
        return "[]";
    return ToStringHelper(0, 0, precision);
}

std::ostream& operator<<(std::ostream& stream, const Buffer& buffer) { return stream << buffer.ToString(5); }

}  // namespace dnn

using dnn::Buffer;
using dnn::DataType;
using dnn::Dimensions;

extern "C" {

// Writes the elements in storage order on one line, without shape or type. Floats use the stream's
// default six significant digits, so the text need not restore the exact values.
void buffer_dump_data_to_txt(const Buffer& buffer, const std::string& path) {
    std::ofstream out(path);
    if (!out)
        throw std::runtime_error("buffer_dump_data_to_txt(): " + path + " cannot open!");
    out.imbue(std::locale::classic());
    for (std::int64_t i = 0; i < buffer.elementCount(); ++i) {
        switch (buffer.dataType) {
            // The cast to int prints the number; an unsigned char would go out as a character.
            case DataType::UINT8: out << static_cast<int>(buffer.as<const std::uint8_t>()[i]) << ' '; break;
            case DataType::INT: out << buffer.as<const std::int32_t>()[i] << ' '; break;
            case DataType::FLOAT: out << buffer.as<const float>()[i] << ' '; break;
            default: break;
        }
    }
    out << std::endl;
}

void buffer_dump_data_to_bin(const Buffer& buffer, const std::string& path) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out)
        throw std::runtime_error("buffer_dump_data_to_bin(): " + path + " cannot open!");
    const std::int64_t n = buffer.elementCount();
    // The header counts elements, not bytes, and holds neither type nor shape, so whoever reads
    // the file must know both.
    dnn::writeLittleEndian32(out, static_cast<std::int32_t>(n));
    // Unlike the count, the elements are written as they lie in memory, in the host's byte order.
    out.write(reinterpret_cast<const char*>(buffer.data),
              static_cast<std::streamsize>(n * dnn::elementSize(buffer.dataType)));
}

// Tests null pointers, rank, sizes and type in that order before reading elements, and reports the
// first mismatch on stderr. Layouts are not compared, so elements are paired by storage position.
bool buffer_are_all_close(const Buffer* a, const Buffer* b, float tolerance) {
    if (!a) {
        std::fputs("Buffer a is NULL\n", stderr);
        return false;
    }
    if (!b) {
        std::fputs("Buffer b is NULL\n", stderr);
        return false;
    }
    if (a->dims.rank != b->dims.rank) {
        std::fputs("Buffers have different numbers of dimensions\n", stderr);
        return false;
    }
    for (int i = 0; i < a->dims.rank; ++i)
        if (a->dims.sizes[i] != b->dims.sizes[i]) {
            std::fputs("Buffers are different sizes\n", stderr);
            return false;
        }
    if (a->dims.rank == 0)
        return true;
    if (a->dataType != DataType::FLOAT || b->dataType != DataType::FLOAT) {
        std::fputs("Buffers are not both float buffers\n", stderr);
        return false;
    }
    const std::int64_t n = a->elementCount();
    std::int64_t c = 0;
    float D = 0.0f;
    for (std::int64_t k = 0; k < n; ++k) {
        const float d = std::fabs(a->as<const float>()[k] - b->as<const float>()[k]);
        // A difference equal to the tolerance still counts as close.
        if (d > tolerance)
            ++c;
        // The sum includes differences within the tolerance, so the printed mean is over all n
        // elements, not over those counted in c.
        D += d;
    }
    if (c > 0) {
        const std::string line = "Buffers contained " +
                                 dnn::fixed6(static_cast<float>(c) / static_cast<float>(n) * 100.0f) +
                                 "% different values (" + std::to_string(c) +
                                 "), mean delta = " + dnn::fixed6(D / static_cast<float>(n)) + "\n";
        std::fputs(line.c_str(), stderr);
        return false;
    }
    return true;
}

Buffer* buffer_view_at_top_index(const Buffer& buffer, int index) {
    if (buffer.dataType != DataType::FLOAT)
        throw std::runtime_error("buffer_view_at_top_index(): supports float buffers only");
    // Below rank 2 the view is empty and starts at the source's data whatever
    // the index; above, an index past the first size would point outside it.
    if (buffer.dims.rank > 1 && (index < 0 || index >= buffer.dims.sizes[0]))
        throw std::runtime_error("buffer_view_at_top_index(): index outside the first dimension");
    // The view drops the first axis and borrows the storage, so the source must outlive it. For
    // sizes 3 x 4 x 5 and index 2, S is 20 and the view starts 160 bytes in, at 4 bytes per float.
    auto* view = new Buffer();
    std::int64_t S = buffer.dims.rank > 1 ? 1 : 0;
    for (int i = 1; i < buffer.dims.rank; ++i) {
        view->dims.sizes[view->dims.rank++] = buffer.dims.sizes[i];
        S *= buffer.dims.sizes[i];
    }
    view->data = buffer.data + std::int64_t{index} * S * 4;
    view->ownsData = false;
    return view;
}

Buffer* extract_subregion(const Buffer& source, const Dimensions& start, const Dimensions& size) {
    const int rank = source.dims.rank;
    if (size.rank != rank || start.rank > rank)
        throw std::runtime_error("extract_subregion(): size must have the source's rank");
    std::int64_t begin[dnn::DimensionLimits::MAX_RANK] = {0, 0, 0, 0, 0};
    for (int i = 0; i < rank; ++i) {
        // Axes missing from `start` begin at 0. The 64-bit type keeps begin + size from
        // overflowing in the bounds test.
        begin[i] = i < start.rank ? start.sizes[i] : 0;
        if (begin[i] < 0 || size.sizes[i] < 0 || begin[i] + size.sizes[i] > source.dims.sizes[i])
            throw std::runtime_error("extract_subregion(): the region lies outside the source");
    }
    auto* out = source.dataType == DataType::FLOAT
                    ? new Buffer(size, DataType::FLOAT)
                    : new Buffer(size, source.minValue, source.maxValue, source.dataType);
    const std::int64_t total = size.elementCount();
    // An empty region must leave here, because a run length of 0 would keep the copy loop from
    // advancing.
    if (total <= 0)
        return out;
    // Runs along the last axis are copied whole; the index walks the others.
    const auto bytes = static_cast<std::size_t>(dnn::elementSize(source.dataType));
    std::int64_t stride[dnn::DimensionLimits::MAX_RANK] = {1, 1, 1, 1, 1};
    // Strides count elements and are built from the last axis outwards: a 4 x 5 x 6 source gives
    // 30, 6 and 1.
    for (int i = rank - 2; i >= 0; --i)
        stride[i] = stride[i + 1] * source.dims.sizes[i + 1];
    const std::int64_t run = size.sizes[rank - 1];
    std::int64_t index[dnn::DimensionLimits::MAX_RANK] = {0, 0, 0, 0, 0};
    for (std::int64_t copied = 0; copied < total; copied += run) {
        // For a 4 x 5 source with start (1, 2) and size (2, 3), the runs of 3 begin at elements 7
        // and 12.
        std::int64_t offset = 0;
        for (int i = 0; i < rank; ++i)
            offset += (begin[i] + index[i]) * stride[i];
        std::memcpy(out->data + copied * static_cast<std::int64_t>(bytes),
                    source.data + offset * static_cast<std::int64_t>(bytes), static_cast<std::size_t>(run) * bytes);
        // Counts like an odometer: the axis before the last advances first, and a full axis
        // returns to 0 and carries to its left.
        for (int i = rank - 2; i >= 0; --i) {
            if (++index[i] < size.sizes[i])
                break;
            index[i] = 0;
        }
    }
    return out;
}

void quantize_buffer(const Buffer& buffer, int bits, float* minimum, float* maximum, unsigned char** data,
                     std::size_t* size) {
    if (buffer.dataType != DataType::FLOAT)
        throw std::runtime_error("quantize_buffer(): supports float buffers only");
    // Widths outside 1 to 16 become 0, and of the rest 8 and 16 alone produce codes. Other widths
    // still report the range, with null data and size 0.
    if (bits < 1 || bits > 16)
        bits = 0;
    float m, M;
    dnn::range(buffer, &m, &M);
    *minimum = m;
    *maximum = M;
    *data = nullptr;
    *size = 0;
    if (bits != 8 && bits != 16)
        return;
    const std::int32_t levels = 1 << bits;
    const float s = (M - m) / static_cast<float>(levels);
    const float r = 1.0f / std::max(s, 1e-8f);
    // Element counts are below 2^31 (the buffer's storage limit).
    const auto n = static_cast<std::size_t>(std::clamp<std::int64_t>(buffer.elementCount(), 0, 0x7fffffff));
    const auto code = [&](std::size_t i) {
        // The maximum rounds to `levels`, one past the last code, hence the clamp: at 8 bits 256
        // becomes 255.
        const int q = static_cast<int>(std::roundf((buffer.as<const float>()[i] - m) * r));
        return q < 0 ? 0 : (q > levels - 1 ? levels - 1 : q);
    };
    const std::size_t bytes = bits == 16 ? 2 * n : n;
    auto* codes = new unsigned char[bytes];
    for (std::size_t i = 0; i < n; ++i) {
        if (bits == 16) {
            const auto v = static_cast<std::uint16_t>(code(i));
            // The array holds plain bytes, so the 16-bit code is copied in, in host byte order.
            std::memcpy(codes + 2 * i, &v, 2);
        } else {
            codes[i] = static_cast<unsigned char>(code(i));
        }
    }
    *data = codes;
    *size = bytes;
}

Buffer* buffer_from_half_float_pointer(const std::uint16_t* values, const Dimensions& dims, const std::string&) {
    // `values` must hold as many halves as `dims` has elements. The caller owns the result, and
    // the string argument is ignored.
    auto* out = new Buffer(dims, DataType::FLOAT);
    for (std::int64_t i = 0; i < out->elementCount(); ++i)
        out->as<float>()[i] = dnn::halfToFloat(values[i]);
    return out;
}

void buffer_from_binary_file(const std::string& path, Buffer& destination) {
    // Opening at the end makes tellg() return the file's length, which is checked against the
    // count before the destination is written.
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in)
        throw std::runtime_error(path + " not found!");
    const auto length = static_cast<std::int64_t>(in.tellg());
    in.seekg(0);
    unsigned char header[4] = {0, 0, 0, 0};
    if (length < 4 || !in.read(reinterpret_cast<char*>(header), 4))
        throw std::runtime_error(path + " is not a float buffer file");
    const auto n = static_cast<std::int32_t>(
        static_cast<std::uint32_t>(header[0]) | (static_cast<std::uint32_t>(header[1]) << 8) |
        (static_cast<std::uint32_t>(header[2]) << 16) | (static_cast<std::uint32_t>(header[3]) << 24));
    // The count comes from the file: it must fit both the file and the destination.
    if (n < 0 || destination.dataType != DataType::FLOAT || n > destination.elementCount() ||
        length - 4 < std::int64_t{n} * 4)
        throw std::runtime_error(path + " does not fit the destination buffer");
    // Elements past the file's count keep their old values.
    if (n > 0 && !in.read(reinterpret_cast<char*>(destination.data), static_cast<std::streamsize>(n) * 4))
        throw std::runtime_error(path + " is shorter than its count");
}
}
