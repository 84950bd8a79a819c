#pragma once
// A scripted regressor for the composite regressors' tests: records the landmarks it
// is given, moves them by a fixed image offset, can add landmarks or rescale the
// placement, and reports confidences from a list in turn (NaN when it runs out).

#include <memory>
#include <vector>

#include "Src/BrevantTracking/Processing/Shape2D.h"
#include "Src/BrevantTracking/Tracking/ShapeRegressors/ShapeRegressor.h"

namespace BV::Testing {

struct ScriptedState {
    Point<float> offset;
    float rescale = 1;  // multiplies the placement's scale (landmarks keep their images)
    int addLandmarks = 0;
    std::vector<double> confidences;
    std::vector<std::vector<Point<float>>> seenLocal;
    std::vector<std::vector<Point<float>>> seenImage;
    int calls = 0;
};

class ScriptedRegressor : public ShapeRegressor {
    BV_OBJECT_HANDLE(ScriptedRegressor, ShapeRegressor)

public:
    ScriptedRegressor();
    ScriptedState& state() const;
    using ShapeRegressor::process;
    void process(ImageDecorator const& image, ShapeBase& shape, ShapeRegressionContext& context) const override;
};

}  // namespace BV::Testing
