#include "Src/BrevantTracking/Math/LinearOperator.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "Src/BrevantTracking/Data/ObjectFields.h"
#include "Src/BrevantTracking/IO/BinaryStream.h"
#include "Src/BrevantTracking/IO/ReadLimits.h"
#include "Src/BrevantTracking/Math/PayloadReading.h"

namespace BV {

template <class T>
struct ObjectFields<Math::LinearOperator<T>> {
    Math::PaddedMatrix<T> matrix;
};

}  // namespace BV

namespace BV::Math {

namespace {

template <class T>
using LinearOperatorFields = Detail::VirtualObjectFields<LinearOperator<T>>;

template <class T>
PaddedMatrix<T>& matrixOf(Object const& object) {
    return Detail::ObjectDetails::fields<LinearOperatorFields<T>>(object).matrix;
}

// Four (float) or two (double) partial sums over whole padded groups, added in order.
template <class T>
T paddedDot(T const* row, T const* input, int stride) {
    constexpr int LANES = PaddingOf<T>::ELEMENTS;
    T sums[LANES] = {};
    for (int j = 0; j < stride; j += LANES)
        for (int l = 0; l < LANES; ++l)
            sums[l] += row[j + l] * input[j + l];
    T total = sums[0];
    for (int l = 1; l < LANES; ++l)
        total += sums[l];
    return total;
}

template <class T>
PaddedMatrix<T> copyElements(T const* elements, int rows, int cols, int sourceStride) {
    PaddedMatrix<T> matrix(rows, cols);
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c)
            matrix.at(r, c) = elements[static_cast<std::size_t>(r) * sourceStride + c];
    return matrix;
}

}  // namespace

template <class T>
LinearOperator<T>::LinearOperator() {
    Detail::ObjectDetails::emplaceFields<LinearOperatorFields<T>>(*this);
    Detail::ObjectDetails::setClass<LinearOperator<T>>(*this);
}

// Neither element constructor calls the other: clang 14 instantiates both for double in the
// explicit instantiation below despite their constraint, and each body must still compile.
template <class T>
LinearOperator<T>::LinearOperator(T const* elements, int rows, int cols)
    requires(!std::is_same_v<T, double>)
    : LinearOperator() {
    matrixOf<T>(*this) = copyElements(elements, rows, cols, cols);
}

template <class T>
LinearOperator<T>::LinearOperator(T const* elements, int rows, int cols, int sourceStride)
    requires(!std::is_same_v<T, double>)
    : LinearOperator() {
    matrixOf<T>(*this) = copyElements(elements, rows, cols, sourceStride);
}

template <class T>
PaddedMatrix<T> const& LinearOperator<T>::getMatrix() const {
    return matrixOf<T>(*this);
}

template <class T>
void LinearOperator<T>::evaluate(std::span<T const> input, std::span<T> output) const {
    this->checkSpans(input, output);
    PaddedMatrix<T> const& matrix = getMatrix();
    if constexpr (std::is_same_v<T, Point<float>>) {
        for (int i = 0; i < matrix.rows(); ++i) {
            Point<float> acc{};
            for (int j = 0; j < matrix.cols(); ++j) {
                Point<float> p = matrix.at(i, j);
                Point<float> q = input[static_cast<std::size_t>(j)];
                acc.x += p.x * q.x - p.y * q.y;
                acc.y += p.x * q.y + p.y * q.x;
            }
            output[static_cast<std::size_t>(i)] = acc;
        }
    } else {
        PaddedMatrix<T> padded(1, matrix.cols());
        std::copy(input.begin(), input.end(), padded.row(0));
        for (int i = 0; i < matrix.rows(); ++i)
            output[static_cast<std::size_t>(i)] = paddedDot(matrix.row(i), padded.row(0), matrix.stride());
    }
}

template <class T>
void LinearOperator<T>::onSerialized(IO::BinaryStream& stream, IO::Formatter&) const {
    PaddedMatrix<T> const& matrix = getMatrix();
    std::int32_t header[2] = {matrix.cols(), matrix.rows()};
    stream.writeBuffer(header, sizeof(std::int32_t), 2);
    for (int r = 0; r < matrix.rows(); ++r)
        if (matrix.cols())
            stream.writeBuffer(matrix.row(r), sizeof(T), static_cast<unsigned long>(matrix.cols()));
}

template <class T>
bool LinearOperator<T>::onDeserialized(IO::BinaryStream& stream, IO::Formatter&) {
    std::int32_t header[2] = {0, 0};
    if (stream.readBuffer(header, sizeof(std::int32_t), 2) != 2)
        return false;
    int cols = header[0];
    int rows = header[1];
    // Each dimension stays within the block limit too, so the padded stride cannot overflow.
    constexpr std::int64_t MAX_DIMENSION = IO::ReadLimits::MAX_BYTE_LIST / sizeof(T);
    if (rows < 0 || cols < 0 || rows > MAX_DIMENSION || cols > MAX_DIMENSION ||
        static_cast<std::uint64_t>(rows) * static_cast<std::uint64_t>(cols) * sizeof(T) > IO::ReadLimits::MAX_BYTE_LIST)
        return false;
    // The elements arrive first, so a corrupt size allocates only what the stream holds.
    std::vector<T> elements;
    if (!PayloadReading::readBlock(stream, elements,
                                   static_cast<std::uint64_t>(rows) * static_cast<std::uint64_t>(cols)))
        return false;  // a cut payload would leave a model with silent zero rows
    PaddedMatrix<T> matrix(rows, cols);
    for (int r = 0; cols > 0 && r < rows; ++r)
        std::copy_n(elements.data() + static_cast<std::size_t>(r) * static_cast<std::size_t>(cols),
                    static_cast<std::size_t>(cols), matrix.row(r));
    matrixOf<T>(*this) = std::move(matrix);
    return true;
}

template class LinearOperator<float>;
template class LinearOperator<double>;
template class LinearOperator<Point<float>>;

}  // namespace BV::Math
