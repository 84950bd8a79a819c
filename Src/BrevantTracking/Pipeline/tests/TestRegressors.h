#pragma once
// A regressor for the stage tests and the pipeline tool: moves every landmark by a fixed
// offset, reports a set confidence (NaN: none), can throw and counts its regressions.

#include "Src/BrevantTracking/Tracking/ShapeRegressors/ShapeRegressor.h"

namespace BV::Testing {

class OffsetRegressor : public ShapeRegressor {
    BV_OBJECT_HANDLE(OffsetRegressor, ShapeRegressor)

public:
    OffsetRegressor();
    OffsetRegressor(float dx, float dy, double confidence);
    void setThrows(bool throws);
    int regressions() const;
    using ShapeRegressor::process;
    void process(ImageDecorator const& image, ShapeBase& shape, ShapeRegressionContext& context) const override;
    static Property const DxProperty;
    static Property const DyProperty;
    static Property const ReportedConfidenceProperty;
};

}  // namespace BV::Testing
