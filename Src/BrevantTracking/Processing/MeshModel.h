#pragma once
// A linear face mesh: vertex coordinates as an operator of E expression and I identity
// weights (expression first), plus the topology's duplicated vertices appended after
// the operator's L vertices. Read-only once built or read.

#include <span>
#include <vector>

#include "Src/BrevantTracking/Data/ObjectFields.h"
#include "Src/BrevantTracking/Math/Operator.h"
#include "Src/BrevantTracking/Processing/MeshTopology.h"

namespace BV {

class MeshModel;

template <>
struct ObjectFields<MeshModel> {
    int dimension = 0;
    int landmarkCount = 0;
    int expressionUnitCount = 0;
    int identityUnitCount = 0;
    Polymorphic<Math::Operator<float>> op;
    std::vector<String> expressionNames;
    MeshTopology topology{None{}};
};

namespace Detail {
using MeshModelFields = VirtualObjectFields<MeshModel>;
}  // namespace Detail

class MeshModel : public Object {
    BV_OBJECT_HANDLE(MeshModel, Object)

public:
    MeshModel();
    int getDimension() const;
    int getExpressionUnitCount() const;
    int getIdentityUnitCount() const;
    int getUnitCount() const;
    // L plus the topology's duplicated vertices.
    int getLandmarkCount() const;
    int getCoordinateCount() const;
    // Check isNone() first: a model may have no operator.
    Polymorphic<Math::Operator<float>> const& getOperator() const;
    MeshTopology const& getTopology() const;
    std::span<String const> getExpressionNames() const;

    // Fills getCoordinateCount() floats (zeros without an operator). Throws
    // std::invalid_argument when the output is shorter or the weights do not fit.
    void evaluate(std::span<float const> weights, std::span<float> coordinates) const;
    // The coordinates of one vertex from its first; throws for a vertex out of range.
    void evaluateAt(int vertex, std::span<float const> weights, std::span<float> coordinates) const;

    void onSerialized(IO::BinaryStream& stream, IO::Formatter& formatter) const override;
    bool onDeserialized(IO::BinaryStream& stream, IO::Formatter& formatter) override;
};

class MeshModelBuilder : public Builder {
    BV_OBJECT_HANDLE(MeshModelBuilder, Builder)

public:
    MeshModelBuilder();
    MeshModelBuilder(int dimension, int landmarkCount, int expressionUnitCount, int identityUnitCount);
    explicit MeshModelBuilder(MeshModel const& model);
    void setOperator(Math::Operator<float> const& op);
    void setTopology(MeshTopology const& topology);
    void setExpressionNames(std::vector<String>&& names);
    // The none object, after a report, when the operator's dimensions or the topology's
    // indices do not fit the model.
    Object build() const override;
};

}  // namespace BV
