#pragma once
// The engine's tensor: a shape, an element type, a layout, a quantisation and
// one block of storage that the buffer owns or borrows from its caller.

#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

#include "dnn/Dimensions.h"

namespace dnn {

enum class DataType : std::uint8_t { HALF = 0, FLOAT = 1, INT = 2, UINT8 = 3, UINT16 = 4 };

// Bytes of one element (4 for values outside the enumeration).
int elementSize(DataType type);
// Element count times element size; refuses negative sizes and storage past
// the engine's limit of 2^31 - 17 bytes with a std::runtime_error.
std::int64_t checkedByteSize(const Dimensions& dims, DataType type);

class Buffer {
public:
    enum BufferFormat : std::int32_t { NHWC = 0, NCHW = 1 };

    Buffer();
    Buffer(const Dimensions& dims, DataType type);
    template <class T>
    Buffer(const Dimensions& dims, T* memory, bool copy);
    Buffer(const Dimensions& dims, char* memory, float minValue, float maxValue, DataType type, bool copy);
    Buffer(const Dimensions& dims, float minValue, float maxValue, DataType type);
    // Codebook expansion: element i is table[indices[i]]; `tableSize` entries.
    Buffer(const Dimensions& dims, const float* table, const std::vector<unsigned char>& indices, int tableSize = 256);
    Buffer(const Buffer& other);
    Buffer& operator=(const Buffer& other);
    virtual ~Buffer();

    void resize(const Dimensions& newDims, DataType newType);
    // A non-owning buffer over this one's storage; the caller owns it.
    Buffer* view() const;
    void toNHWC();
    void toNCHW();
    void transpose();

    // Diagnostics (BufferDiagnostics.cpp): random fill (float values in
    // [lo, hi); 8- and 16-bit codes through the value range), quantisation in
    // place to 2^bits levels, and the nested-bracket text of a float buffer.
    void rand(float lo, float hi);
    void quantize(int bits);
    std::string ToString(int precision) const;
    std::string ToStringHelper(int dimension, int offset, int precision) const;

    std::int64_t elementCount() const { return dims.elementCount(); }
    std::int64_t byteSize() const;
    template <class T>
    T* as() const {
        return reinterpret_cast<T*>(data);
    }

    Dimensions dims;
    std::string name = "None";
    float minValue = 1.17549435e-38f;
    float maxValue = 3.40282347e+38f;
    bool ownsData = false;
    BufferFormat format = NHWC;
    unsigned char* data = nullptr;
    DataType dataType = DataType::FLOAT;
    float scale = 1.0f;
    std::int32_t zeroPoint = 0;

private:
    void allocate(const char* failureMessage);
    void release();
};

// The text form with precision 5.
std::ostream& operator<<(std::ostream& stream, const Buffer& buffer);

}  // namespace dnn
