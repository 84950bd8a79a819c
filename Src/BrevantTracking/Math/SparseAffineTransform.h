#pragma once
// Sparse affine operator: compressed sparse rows plus a translate per row.

#include <span>
#include <vector>

#include "Src/BrevantTracking/ComputationGraph/Builder.h"
#include "Src/BrevantTracking/Math/Operator.h"

namespace BV::Math {

// Row i holds entries rowOffsets[i] <= k < rowOffsets[i + 1]: values[k] at columnIndices[k].
struct SparseMatrix {
    std::vector<int> rowOffsets{0};
    std::vector<int> columnIndices;
    std::vector<float> values;
    int rows() const { return static_cast<int>(rowOffsets.size()) - 1; }
    // Offsets from 0, never decreasing, ending at the entry count; columns below `cols`.
    bool isValid(int cols) const;
};

class SparseAffineTransform : public Operator<float> {
    BV_OBJECT_HANDLE(SparseAffineTransform, Operator<float>)

public:
    SparseAffineTransform();
    int inputDimension() const override;
    int outputDimension() const override;
    void evaluate(std::span<float const> input, std::span<float> output) const override;
    SparseMatrix const& getLinearPart() const;
    std::span<float const> getTranslate() const;

    // Payload: version byte 0, ULEB128 input dimension, float16 flag, offsets and
    // columns as varint lists, counted values, counted translate.
    void onSerialized(IO::BinaryStream& stream, IO::Formatter& formatter) const override;
    bool onDeserialized(IO::BinaryStream& stream, IO::Formatter& formatter) override;
};

class SparseAffineTransformBuilder : public Builder {
    BV_OBJECT_HANDLE(SparseAffineTransformBuilder, Builder)

public:
    SparseAffineTransformBuilder();
    SparseAffineTransformBuilder(int inputDimension, int outputDimension);
    SparseMatrix& linearPart() const;
    std::span<float> translate() const;
    void setStoreAsFloat16(bool value);
    // The none object, after a report, when the matrix breaks its invariants or its
    // row count differs from the translate's.
    Object build() const override;
};

}  // namespace BV::Math
