#pragma once
// One stage of landmark refinement by an ensemble of regression trees on 16-bit
// integers: features are shape features and image samples at feature points that follow
// the landmarks, trees compare differences of two features with 16-bit thresholds,
// the reached leaves' rows are summed and mapped onto landmark offsets (and, past the
// mapped units, a confidence).

#include <cstdint>
#include <vector>

#include "Src/BrevantTracking/ComputationGraph/Builder.h"
#include "Src/BrevantTracking/Data/ObjectFields.h"
#include "Src/BrevantTracking/Math/Operator.h"
#include "Src/BrevantTracking/Math/PaddedMatrix.h"
#include "Src/BrevantTracking/Processing/Shape2D.h"
#include "Src/BrevantTracking/Tracking/Features/FeaturePointEncoders/FeaturePointEncoding.h"
#include "Src/BrevantTracking/Tracking/ShapeRegressors/ShapeRegressor.h"

namespace BV {

// Test: feature[featureA] − feature[featureB] ≤ threshold, the difference wrapping in 16 bits.
struct Ert16Node {
    std::uint16_t featureA = 0;
    std::uint16_t featureB = 0;
    std::int16_t threshold = 0;
    friend bool operator==(Ert16Node const&, Ert16Node const&) = default;
};

// Nodes in heap order (children 2i+1 when the test fails, 2i+2 when it holds); leaf k
// outputs row k of `leaves`, a leaf beyond the stored rows nothing.
struct Ert16Tree {
    std::vector<Ert16Node> nodes;
    Math::PaddedMatrix<short> leaves;
};

namespace Ert16Limits {
inline constexpr int DEPTH_GROUPS = 6;
// Feature indices that the packed payload forms can hold.
inline constexpr int PACKED_FEATURE_LIMIT = 1024;
inline constexpr std::int32_t DEFAULT_VERSION = 7;
}  // namespace Ert16Limits

class Ert16Regressor;

template <>
struct ObjectFields<Ert16Regressor> {
    Shape2D meanShape;
    Math::PaddedMatrix<float> unitsTransform;
    std::vector<Ert16Tree> forest;
    Polymorphic<FeaturePointEncoding> featurePointEncodingPtr;
    std::vector<std::uint8_t> additionalUnitIndices;
    Polymorphic<Math::Operator<float>> shapeFeaturesOperatorPtr;
    std::vector<std::size_t> depthGroupEnds;  // derived on reading, never stored
    std::int32_t version = Ert16Limits::DEFAULT_VERSION;
};

namespace Detail {
using Ert16Fields = VirtualObjectFields<Ert16Regressor>;
}  // namespace Detail

class Ert16Regressor : public ShapeRegressor {
    BV_OBJECT_HANDLE(Ert16Regressor, ShapeRegressor)

public:
    Ert16Regressor();
    using ShapeRegressor::process;
    // Moves the landmarks of a 2D shape; may set the confidence. A shape the model
    // cannot take (more landmarks than its transform maps, an encoding naming landmarks
    // it lacks) is left unchanged after a report.
    void process(ImageDecorator const& image, ShapeBase& shape, ShapeRegressionContext& context) const override;
    // The leaf reached in every walked tree; the shape is not changed. Empty when the
    // shape cannot be taken or a leaf index does not fit 8 bits.
    std::vector<std::uint8_t> computeBinaryFeatures(ImageDecorator const& image, ShapeBase const& shape) const;

    // The payload of the regressor's version (0 to 9); see Ert16Payload.cpp.
    void onSerialized(IO::BinaryStream& stream, IO::Formatter& formatter) const override;
    bool onDeserialized(IO::BinaryStream& stream, IO::Formatter& formatter) override;
};

namespace Detail {

class Ert16RegressorBuilder : public BV::Builder {
    BV_OBJECT_HANDLE(Ert16RegressorBuilder, BV::Builder)

public:
    Ert16RegressorBuilder();
    Shape2D& refMeanShape();
    Math::PaddedMatrix<float>& refUnitsTransform();
    std::vector<Ert16Tree>& refForest();
    Polymorphic<FeaturePointEncoding>& refFeaturePointEncodingPtr();
    std::vector<std::uint8_t>& refAdditionalUnitIndices();
    std::int32_t& refVersion();
    Polymorphic<Math::Operator<float>>& refShapeFeaturesOperatorPtr();
    // Every model field of the other regressor; no depth groups.
    void baseOn(Ert16Regressor const& other);
    // The held regressor (shared with the builder); none after a report when its model
    // breaks an invariant.
    Object build() const override;
};

}  // namespace Detail
}  // namespace BV
