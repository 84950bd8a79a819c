#pragma once
// Runs a 2D regressor on the left-right mirror of the picture and the shape (mirror
// pairs exchanged) and mirrors the result back.

#include <span>

#include "Src/BrevantTracking/Tracking/ShapeRegressors/ShapeRegressor.h"

namespace BV {

class MirroredRegressor : public ShapeRegressor {
    BV_OBJECT_HANDLE(MirroredRegressor, ShapeRegressor)

public:
    MirroredRegressor();
    MirroredRegressor(ShapeRegressor const& inner, std::span<int const> mirrorIndices);
    void initialize(Object const& context) override;
    using ShapeRegressor::process;
    // A map whose length differs from the shape's landmarks, or that is not a mirror map,
    // leaves the shape unchanged after a report, as does an inner regressor that does not
    // keep it 2D.
    void process(ImageDecorator const& image, ShapeBase& shape, ShapeRegressionContext& context) const override;

    // Varint version 0, the nested inner regressor, varint count, int32 indices. A map
    // that is not a mirror map is refused.
    void onSerialized(IO::BinaryStream& stream, IO::Formatter& formatter) const override;
    bool onDeserialized(IO::BinaryStream& stream, IO::Formatter& formatter) override;
};

}  // namespace BV
