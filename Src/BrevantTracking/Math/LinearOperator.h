#pragma once
// Dense linear operator over a padded, aligned matrix: rows are outputs, columns inputs.
// Elements float, double or Point<float> (complex products).

#include <type_traits>

#include "Src/BrevantTracking/Math/Operator.h"
#include "Src/BrevantTracking/Math/PaddedMatrix.h"

namespace BV::Math {

template <class T>
class LinearOperator : public Operator<T> {
    BV_OBJECT_HANDLE(LinearOperator, Operator<T>)

public:
    LinearOperator();
    // Copies rows x cols elements; the double operator is only ever read from its payload.
    LinearOperator(T const* elements, int rows, int cols)
        requires(!std::is_same_v<T, double>);
    LinearOperator(T const* elements, int rows, int cols, int sourceStride)
        requires(!std::is_same_v<T, double>);

    int inputDimension() const override { return getMatrix().cols(); }
    int outputDimension() const override { return getMatrix().rows(); }
    void evaluate(std::span<T const> input, std::span<T> output) const override;
    PaddedMatrix<T> const& getMatrix() const;

    // Payload: int32 cols, int32 rows, the elements row by row without padding.
    void onSerialized(IO::BinaryStream& stream, IO::Formatter& formatter) const override;
    bool onDeserialized(IO::BinaryStream& stream, IO::Formatter& formatter) override;
};

extern template class LinearOperator<float>;
extern template class LinearOperator<double>;
extern template class LinearOperator<Point<float>>;

}  // namespace BV::Math
