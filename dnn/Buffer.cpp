/*
 * Manages the memory, type, value range and layout of a tensor. A buffer either owns its bytes or
 * points at memory held elsewhere, and ownsData decides whether release() frees them. Every
 * allocation goes through allocate(), which takes its size from dims and dataType, so these two
 * must be set first. The layout changes rearrange the bytes in place and then update dims to
 * match.
 */
#include "dnn/Buffer.h"

#include <Eigen/Core>

#include <cstring>
#include <iostream>
#include <limits>
#include <new>
#include <stdexcept>
#include <type_traits>

namespace dnn {

namespace {

namespace BufferLimits {
constexpr std::int64_t SPARE_BYTES = 16;
// Leaves room for the spare bytes, so that even the padded allocation fits a signed 32-bit size:
// 2147483647 - 16 = 2147483631.
constexpr std::int64_t MAX_BYTES = std::numeric_limits<std::int32_t>::max() - SPARE_BYTES;
constexpr float FLOAT_MIN = 1.17549435e-38f;
constexpr float FLOAT_MAX = 3.40282347e+38f;
}  // namespace BufferLimits

template <class T>
void transposeAs(unsigned char* block, std::int64_t rows, std::int64_t cols) {
    using Matrix = Eigen::Matrix<T, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>;
    Eigen::Map<Matrix> view(reinterpret_cast<T*>(block), rows, cols);
    // Source and destination are the same memory, so transposing without the copy would overwrite
    // elements not yet read. A 2x3 block 1 2 3 4 5 6 becomes the 3x2 block 1 4 2 5 3 6.
    const Matrix copy = view;  // one temporary, written back transposed in one pass
    Eigen::Map<Matrix>(reinterpret_cast<T*>(block), cols, rows) = copy.transpose();
}

// Transposes a rows x cols row-major matrix of 1-, 2- or 4-byte elements in place.
void transposeBlock(unsigned char* block, std::int64_t rows, std::int64_t cols, int elementBytes) {
    // Only the width matters, since the elements are moved and never computed with; floats travel
    // as 32-bit integers.
    switch (elementBytes) {
        case 1: transposeAs<std::uint8_t>(block, rows, cols); break;
        case 2: transposeAs<std::uint16_t>(block, rows, cols); break;
        default: transposeAs<std::uint32_t>(block, rows, cols); break;
    }
}

}  // namespace

int elementSize(DataType type) {
    switch (type) {
        case DataType::HALF:
        case DataType::UINT16: return 2;
        case DataType::UINT8: return 1;
        default: return 4;
    }
}

// Zero sizes are accepted and give 0 bytes. The rank is checked before the loop, as it bounds the
// reads of sizes.
std::int64_t checkedByteSize(const Dimensions& dims, DataType type) {
    if (dims.rank < 0 || dims.rank > DimensionLimits::MAX_RANK)
        throw std::runtime_error("Buffer: rank out of range");
    for (int i = 0; i < dims.rank; ++i)
        if (dims.sizes[i] < 0)
            throw std::runtime_error("Buffer: negative size");
    const std::int64_t bytes = dims.elementCount() * elementSize(type);
    if (bytes > BufferLimits::MAX_BYTES)
        throw std::runtime_error("Buffer: size out of range");
    return bytes;
}

Buffer::Buffer() = default;

Buffer::Buffer(const Dimensions& d, DataType type) : dims(d), dataType(type) {
    allocate("Buffer::Buffer(const Dimensions&): bad_alloc.");
}

// The element type picks dataType and, for integers and bytes, the value range; a float buffer
// keeps the default range. Without copy the buffer points at the given memory, which must outlive
// it.
template <class T>
Buffer::Buffer(const Dimensions& d, T* memory, bool copy) : dims(d) {
    if constexpr (std::is_same_v<T, float>) {
        dataType = DataType::FLOAT;
    } else if constexpr (std::is_same_v<T, int>) {
        dataType = DataType::INT;
        minValue = -2147483648.0f;
        maxValue = 2147483648.0f;
    } else {
        dataType = DataType::UINT8;
        minValue = 0.0f;
        maxValue = 255.0f;
    }
    if (copy) {
        allocate("Buffer::Buffer(const Dimensions&, dataType*, bool): bad_alloc.");
        if (byteSize() > 0)  // an empty tensor may come with no memory at all
            std::memcpy(data, memory, static_cast<std::size_t>(byteSize()));
    } else {
        // Called for its checks alone: wrapped memory obeys the same rank and size limits as
        // allocated memory.
        checkedByteSize(dims, dataType);
        data = reinterpret_cast<unsigned char*>(memory);
    }
}
template Buffer::Buffer(const Dimensions&, float*, bool);
template Buffer::Buffer(const Dimensions&, int*, bool);
template Buffer::Buffer(const Dimensions&, unsigned char*, bool);

Buffer::Buffer(const Dimensions& d, char* memory, float lo, float hi, DataType type, bool copy)
    : dims(d), minValue(lo), maxValue(hi), dataType(type) {
    if (copy) {
        allocate("Buffer::Buffer(const Dimensions&, char*, float, float, int, bool): bad_alloc.");
        std::memcpy(data, memory, static_cast<std::size_t>(byteSize()));
    } else {
        checkedByteSize(dims, dataType);
        data = reinterpret_cast<unsigned char*>(memory);
    }
}

Buffer::Buffer(const Dimensions& d, float lo, float hi, DataType type)
    : dims(d), minValue(lo), maxValue(hi), dataType(type) {
    allocate("Buffer::Buffer(const Dimensions&, float, float, int): bad_alloc.");
}

// Expands a codebook into floats: with the table {0.5, -1}, the indices {1, 0, 1} become -1, 0.5,
// -1.
Buffer::Buffer(const Dimensions& d, const float* table, const std::vector<unsigned char>& indices, int tableSize)
    : dims(d) {
    // Both checks come before allocate(), because a constructor that throws does not run the
    // destructor and the memory would leak.
    if (dims.elementCount() != static_cast<std::int64_t>(indices.size()))
        throw std::runtime_error(
            "Buffer::Buffer(const Dimensions&, const float*, const std::vector<uint_8>&): dimension mismatch.");
    for (unsigned char index : indices)
        if (index >= tableSize)
            throw std::runtime_error(
                "Buffer::Buffer(const Dimensions&, const float*, const std::vector<uint_8>&): index beyond the "
                "codebook.");
    allocate("Buffer::Buffer(const Dimensions&, const float*, const std::vector<uint_8>&): bad_alloc.");
    float* out = as<float>();
    for (std::size_t i = 0; i < indices.size(); ++i)
        out[i] = table[indices[i]];
}

// Running Buffer() first gives release() initialized members to look at, and lets the destructor
// run if the assignment throws.
Buffer::Buffer(const Buffer& other) : Buffer() { *this = other; }

Buffer& Buffer::operator=(const Buffer& other) {
    // Without this test, release() would free the very bytes about to be copied.
    if (this == &other)
        return *this;
    release();
    dims = other.dims;
    name = other.name;
    minValue = other.minValue;
    maxValue = other.maxValue;
    dataType = other.dataType;
    format = other.format;
    scale = other.scale;
    zeroPoint = other.zeroPoint;
    // A copy has memory of its own even when the source is a view.
    ownsData = true;
    if (other.data) {
        allocate("Buffer::operator=(const Buffer&): bad_alloc.");
        std::memcpy(data, other.data, static_cast<std::size_t>(byteSize()));
    }
    return *this;
}

Buffer::~Buffer() { release(); }

std::int64_t Buffer::byteSize() const { return dims.elementCount() * elementSize(dataType); }

// Does not free earlier memory, so callers must hold none that they own. The spare bytes are not
// counted by byteSize(), and the contents start uninitialized.
void Buffer::allocate(const char* failureMessage) {
    const std::int64_t bytes = checkedByteSize(dims, dataType);
    try {
        data = new unsigned char[static_cast<std::size_t>(bytes + BufferLimits::SPARE_BYTES)];
    } catch (const std::bad_alloc&) {
        std::cerr << failureMessage << std::endl;
        throw;
    }
    ownsData = true;
}

// Memory held elsewhere is only forgotten, not freed. dims stay as they were, so byteSize() still
// reports the old size while data is null.
void Buffer::release() {
    if (ownsData)
        delete[] data;
    data = nullptr;
    ownsData = false;
}

void Buffer::resize(const Dimensions& newDims, DataType newType) {
    // Checking before release() leaves the buffer untouched when the new size is refused.
    const std::int64_t newBytes = checkedByteSize(newDims, newType);
    // An equal byte count keeps the memory, its contents and its owner: FLOAT {2, 3} to UINT8 {4,
    // 6} is 24 bytes both ways. Any other size drops the contents and resets the value range.
    if (newBytes == byteSize()) {
        dims = newDims;
        dataType = newType;
        return;
    }
    release();
    dims = newDims;
    minValue = BufferLimits::FLOAT_MIN;
    maxValue = BufferLimits::FLOAT_MAX;
    dataType = newType;
    ownsData = true;
    allocate("Buffer::resize(const Dimensions&): bad_alloc.");
}

// The caller owns the returned object but not its bytes. It must not be used once the source is
// destroyed or resized to another byte count.
Buffer* Buffer::view() const {
    auto* v = new Buffer();
    v->dims = dims;
    v->data = data;
    v->ownsData = false;
    v->dataType = dataType;
    v->format = format;
    v->minValue = minValue;
    v->maxValue = maxValue;
    v->scale = scale;
    v->zeroPoint = zeroPoint;
    v->name = name + " (view)";
    return v;
}

void Buffer::toNHWC() {
    if (dims.rank != 4 || format != NCHW)
        return;
    const std::int64_t n = dims.sizes[0], c = dims.sizes[1], hw = std::int64_t{dims.sizes[2]} * dims.sizes[3];
    if ((dataType == DataType::FLOAT || dataType == DataType::UINT8) && data && n * c * hw > 0) {
        const int bytes = elementSize(dataType);
        // Each batch item is a matrix of c rows and hw columns, and its transpose puts the
        // channels of one pixel side by side. An item of 3 channels of 2x2 goes from 3x4 to 4x3,
        // and dims {1, 3, 2, 2} become {1, 2, 2, 3}.
        for (std::int64_t b = 0; b < n; ++b)
            transposeBlock(data + b * c * hw * bytes, c, hw, bytes);
    }
    dims = Dimensions{dims.sizes[0], dims.sizes[2], dims.sizes[3], dims.sizes[1]};
    format = NHWC;
}

// Undoes toNHWC() by transposing each item from hw x c to c x hw. Any format other than NCHW is
// taken to have its channels last.
void Buffer::toNCHW() {
    if (dims.rank != 4 || format == NCHW)
        return;
    const std::int64_t n = dims.sizes[0], hw = std::int64_t{dims.sizes[1]} * dims.sizes[2], c = dims.sizes[3];
    if ((dataType == DataType::FLOAT || dataType == DataType::UINT8) && data && n * c * hw > 0) {
        const int bytes = elementSize(dataType);
        for (std::int64_t b = 0; b < n; ++b)
            transposeBlock(data + b * c * hw * bytes, hw, c, bytes);
    }
    dims = Dimensions{dims.sizes[0], dims.sizes[3], dims.sizes[1], dims.sizes[2]};
    format = NCHW;
}

// Swaps the rows and columns of a matrix; buffers of any other rank are left alone, and format is
// not changed.
void Buffer::transpose() {
    if (dims.rank != 2)
        return;
    if ((dataType == DataType::FLOAT || dataType == DataType::UINT8 || dataType == DataType::UINT16) && data)
        transposeBlock(data, dims.sizes[0], dims.sizes[1], elementSize(dataType));
    dims = Dimensions{dims.sizes[1], dims.sizes[0]};
}

}  // namespace dnn
