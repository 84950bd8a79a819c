#pragma once
// Dense affine operator: output = M · input + translate (CBLAS matrix-vector product).

#include <span>
#include <vector>

#include "Src/BrevantTracking/ComputationGraph/Builder.h"
#include "Src/BrevantTracking/Math/Operator.h"

namespace BV::Math {

// Row-major rows x cols view of contiguous elements.
template <class T>
struct MatrixView {
    T* data;
    int rows;
    int cols;
    T& at(int r, int c) const { return data[static_cast<std::size_t>(r) * cols + c]; }
};

class AffineTransform : public Operator<float> {
    BV_OBJECT_HANDLE(AffineTransform, Operator<float>)

public:
    AffineTransform();
    int inputDimension() const override;
    int outputDimension() const override;
    void evaluate(std::span<float const> input, std::span<float> output) const override;
    void evaluateSubrange(std::span<float const> input, std::span<float> output, int first) const override;
    MatrixView<float const> getLinearPart() const;
    std::span<float const> getTranslate() const;

    // Payload: version byte 1, float16 flag, ULEB128 rows and cols, the matrix, the
    // translate. Version 0 keeps the translation as the matrix's last column.
    void onSerialized(IO::BinaryStream& stream, IO::Formatter& formatter) const override;
    bool onDeserialized(IO::BinaryStream& stream, IO::Formatter& formatter) override;
};

class AffineTransformBuilder : public Builder {
    BV_OBJECT_HANDLE(AffineTransformBuilder, Builder)

public:
    AffineTransformBuilder();
    AffineTransformBuilder(int inputDimension, int outputDimension);
    MatrixView<float> linearPart() const;
    std::span<float> translate() const;
    void setStoreAsFloat16(bool value);
    Object build() const override;
};

}  // namespace BV::Math
