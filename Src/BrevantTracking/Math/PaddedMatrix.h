#pragma once
// Row-major matrix in a 16-byte-aligned, zero-filled block whose rows are padded to
// whole vectors (4 floats, 2 doubles, 8 int16, points unpadded). Padding stays zero.

#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <utility>

#include "Src/BrevantTracking/Utilities/AlignedMemory.h"
#include "Src/BrevantTracking/Utilities/ParseHelper.h"

namespace BV::Math {

template <class T>
struct PaddingOf {
    static constexpr int ELEMENTS = static_cast<int>(16 / sizeof(T));
};
template <>
struct PaddingOf<Point<float>> {
    static constexpr int ELEMENTS = 1;
};

template <class T>
class PaddedMatrix {
public:
    PaddedMatrix() = default;
    // Throws std::length_error for negative sizes.
    PaddedMatrix(int rows, int cols) { allocate(rows, cols); }
    PaddedMatrix(PaddedMatrix const& other) {
        allocate(other.rows_, other.cols_);
        if (size())
            std::memcpy(data_, other.data_, size() * sizeof(T));
    }
    PaddedMatrix(PaddedMatrix&& other) noexcept { swap(other); }
    PaddedMatrix& operator=(PaddedMatrix other) noexcept {
        swap(other);
        return *this;
    }
    ~PaddedMatrix() { Detail::aligned_free(data_); }

    int rows() const { return rows_; }
    int cols() const { return cols_; }
    int stride() const { return stride_; }
    T* data() { return data_; }
    T const* data() const { return data_; }
    T* row(int r) { return data_ + static_cast<std::size_t>(r) * stride_; }
    T const* row(int r) const { return data_ + static_cast<std::size_t>(r) * stride_; }
    T& at(int r, int c) { return row(r)[c]; }
    T const& at(int r, int c) const { return row(r)[c]; }

private:
    static constexpr int PAD = PaddingOf<T>::ELEMENTS;
    std::size_t size() const { return static_cast<std::size_t>(rows_) * static_cast<std::size_t>(stride_); }
    void allocate(int rows, int cols) {
        if (rows < 0 || cols < 0 || cols > INT32_MAX - PAD)
            throw std::length_error("BV::Math::PaddedMatrix: size out of range");
        int stride = (cols + PAD - 1) / PAD * PAD;
        std::size_t count = static_cast<std::size_t>(rows) * static_cast<std::size_t>(stride);
        if (count) {
            data_ = static_cast<T*>(Detail::aligned_malloc(count * sizeof(T), 16));
            std::memset(static_cast<void*>(data_), 0, count * sizeof(T));
        }
        rows_ = rows;
        cols_ = cols;
        stride_ = stride;
    }
    void swap(PaddedMatrix& other) noexcept {
        std::swap(data_, other.data_);
        std::swap(rows_, other.rows_);
        std::swap(cols_, other.cols_);
        std::swap(stride_, other.stride_);
    }
    T* data_ = nullptr;
    int rows_ = 0;
    int cols_ = 0;
    int stride_ = 0;
};

// The model readers' makers: a zero-filled rows × cols matrix in place of whatever the
// argument held (a negative size throws std::length_error; an empty one allocates nothing).
inline void initPaddedFloatMatrix(PaddedMatrix<float>& matrix, int rows, int cols) {
    matrix = PaddedMatrix<float>(rows, cols);
}
inline void initPaddedInt16Matrix(PaddedMatrix<short>& matrix, int rows, int cols) {
    matrix = PaddedMatrix<short>(rows, cols);
}

}  // namespace BV::Math
