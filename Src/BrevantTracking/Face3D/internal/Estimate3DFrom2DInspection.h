#pragma once
// What the 3D-from-2D regressor keeps and shows only in the shape it makes and the
// payload it writes, for tests and the payload fuzzer; the version is set here to build
// older models.

#include <vector>

#include "Src/BrevantTracking/Processing/MeshModel.h"
#include "Src/BrevantTracking/Processing/Shape2D.h"
#include "Src/BrevantTracking/Tracking/ShapeRegressors/Face3D/Estimate3DFrom2DRegressor.h"

namespace BV {

struct Estimate3DFrom2DInspection {
    static int version(Estimate3DFrom2DRegressor const& regressor);
    static void setVersion(Estimate3DFrom2DRegressor& regressor, int version);
    static Shape2D const& referenceShape(Estimate3DFrom2DRegressor const& regressor);
    static MeshModel const& model(Estimate3DFrom2DRegressor const& regressor);
    static std::vector<int> const& rollLandmarkIndices(Estimate3DFrom2DRegressor const& regressor);
};

}  // namespace BV
