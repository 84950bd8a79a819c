#pragma once

#include <cstddef>
#include <new>
#include <utility>

namespace TNet {

// CBLAS transpose flags: 111 leaves the operand as it is, anything else
// (CBLAS uses 112) transposes it.
enum MatrixTrasposeType : int { NO_TRANS = 111, TRANS = 112 };

namespace MatrixConstants {
constexpr std::size_t ALIGNMENT = 16;
constexpr std::size_t STRIDE_MULTIPLE = 4;
}  // namespace MatrixConstants

// C = alpha * op(A) * op(B) + beta * C on row-major arrays; Eigen does the
// products. beta of 0 ignores C's old contents.
void eigen_cblas_sgemm(int transA, int transB, int M, int N, int K, float alpha, const float* A, int lda,
                       const float* B, int ldb, float beta, float* C, int ldc);

namespace Detail {
inline void* alignedAllocate(std::size_t bytes) { return ::operator new(bytes, std::align_val_t{16}); }
inline void alignedFree(void* block) { ::operator delete(block, std::align_val_t{16}); }
}  // namespace Detail

// Row-major matrix whose rows are padded to a multiple of four elements and
// start on 16-byte boundaries. 0 rows or 0 columns own no block.
template <class T>
class Matrix {
public:
    Matrix() = default;
    Matrix(std::size_t rows, std::size_t cols, bool zero = true) { Init(rows, cols, zero); }
    Matrix(const Matrix& other) { Copy(other); }
    Matrix(Matrix&& other) noexcept { swap(other); }
    Matrix& operator=(const Matrix& other) {
        if (this != &other)
            Copy(other);
        return *this;
    }
    Matrix& operator=(Matrix&& other) noexcept {
        Matrix moved(std::move(other));
        swap(moved);
        return *this;
    }
    ~Matrix() { Destroy(); }

    void Init(std::size_t rows, std::size_t cols, bool zero = true) {
        Destroy();
        if (rows == 0 || cols == 0)
            return;
        const std::size_t stride = (cols + MatrixConstants::STRIDE_MULTIPLE - 1) / MatrixConstants::STRIDE_MULTIPLE *
                                   MatrixConstants::STRIDE_MULTIPLE;
        if (rows > static_cast<std::size_t>(-1) / sizeof(T) / stride)
            throw std::bad_alloc();
        data_ = static_cast<T*>(Detail::alignedAllocate(rows * stride * sizeof(T)));
        rows_ = rows;
        cols_ = cols;
        stride_ = stride;
        if (zero)
            for (std::size_t r = 0; r < rows_; ++r)
                for (std::size_t c = 0; c < cols_; ++c)
                    data_[r * stride_ + c] = T();
    }

    // Copies rows and columns, re-creating this matrix when the sizes differ.
    void Copy(const Matrix& other) {
        if (rows_ != other.rows_ || cols_ != other.cols_)
            Init(other.rows_, other.cols_, false);
        for (std::size_t r = 0; r < rows_; ++r)
            for (std::size_t c = 0; c < cols_; ++c)
                data_[r * stride_ + c] = other.data_[r * other.stride_ + c];
    }

    std::size_t Rows() const { return rows_; }
    std::size_t Cols() const { return cols_; }
    std::size_t Stride() const { return stride_; }
    T* pData() { return data_; }
    const T* pData() const { return data_; }
    T* pRow(std::size_t r) { return data_ + r * stride_; }
    const T* pRow(std::size_t r) const { return data_ + r * stride_; }
    T& operator()(std::size_t r, std::size_t c) { return data_[r * stride_ + c]; }
    const T& operator()(std::size_t r, std::size_t c) const { return data_[r * stride_ + c]; }

    // This = alpha * op(A) * op(B) + beta * this; this matrix keeps its size.
    Matrix& BlasGemm(T alpha, const Matrix& A, MatrixTrasposeType transA, const Matrix& B, MatrixTrasposeType transB,
                     T beta);

private:
    void Destroy() {
        if (data_)
            Detail::alignedFree(data_);
        data_ = nullptr;
        rows_ = cols_ = stride_ = 0;
    }
    void swap(Matrix& other) noexcept {
        std::swap(data_, other.data_);
        std::swap(rows_, other.rows_);
        std::swap(cols_, other.cols_);
        std::swap(stride_, other.stride_);
    }

    T* data_ = nullptr;
    std::size_t rows_ = 0;
    std::size_t cols_ = 0;
    std::size_t stride_ = 0;
};

template <>
Matrix<float>& Matrix<float>::BlasGemm(float alpha, const Matrix<float>& A, MatrixTrasposeType transA,
                                       const Matrix<float>& B, MatrixTrasposeType transB, float beta);

// Zero-filled aligned vector.
template <class T>
class Vector {
public:
    Vector() = default;
    explicit Vector(std::size_t size) { Init(size); }
    Vector(const Vector& other) { *this = other; }
    Vector& operator=(const Vector& other) {
        if (this != &other) {
            Init(other.size_);
            for (std::size_t i = 0; i < size_; ++i)
                data_[i] = other.data_[i];
        }
        return *this;
    }
    Vector(Vector&& other) noexcept
        : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}
    Vector& operator=(Vector&& other) noexcept {
        std::swap(data_, other.data_);
        std::swap(size_, other.size_);
        return *this;
    }
    ~Vector() { Destroy(); }

    void Init(std::size_t size) {
        Destroy();
        if (size == 0)
            return;
        if (size > static_cast<std::size_t>(-1) / sizeof(T) - MatrixConstants::STRIDE_MULTIPLE)
            throw std::bad_alloc();
        data_ = static_cast<T*>(Detail::alignedAllocate(size * sizeof(T)));
        size_ = size;
        for (std::size_t i = 0; i < size_; ++i)
            data_[i] = T();
    }
    std::size_t Dim() const { return size_; }
    T* pData() { return data_; }
    const T* pData() const { return data_; }
    T& operator[](std::size_t i) { return data_[i]; }
    const T& operator[](std::size_t i) const { return data_[i]; }

private:
    void Destroy() {
        if (data_)
            Detail::alignedFree(data_);
        data_ = nullptr;
        size_ = 0;
    }

    T* data_ = nullptr;
    std::size_t size_ = 0;
};

}  // namespace TNet
