#pragma once
// Calibrates the confidence reported before it: offset + scale × confidence, clamped to
// [0, 1] (NaN stays NaN). The shape is not touched.

#include "Src/BrevantTracking/Tracking/ShapeRegressors/ShapeRegressor.h"

namespace BV {

class ConfidenceRegressor : public ShapeRegressor {
    BV_OBJECT_HANDLE(ConfidenceRegressor, ShapeRegressor)

public:
    ConfidenceRegressor();
    ConfidenceRegressor(double scale, double offset);
    using ShapeRegressor::process;
    void process(ImageDecorator const& image, ShapeBase& shape, ShapeRegressionContext& context) const override;

    // float32 scale, float32 offset.
    void onSerialized(IO::BinaryStream& stream, IO::Formatter& formatter) const override;
    bool onDeserialized(IO::BinaryStream& stream, IO::Formatter& formatter) override;
};

}  // namespace BV
