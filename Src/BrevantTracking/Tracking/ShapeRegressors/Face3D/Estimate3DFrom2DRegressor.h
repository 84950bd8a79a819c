#pragma once
// A 3D face from a 2D shape without a network: the reference 2D shape is fitted to the
// landmarks (with scale correction), a linear operator maps its local coordinates and a
// bias to u model weights and a weak-perspective pose (yaw, pitch, tx, ty, scale − 1),
// and the roll is measured on chosen landmarks. The result replaces the caller's shape.

#include <vector>

#include "Src/BrevantTracking/Math/LinearOperator.h"
#include "Src/BrevantTracking/Processing/MeshModel.h"
#include "Src/BrevantTracking/Processing/Shape2D.h"
#include "Src/BrevantTracking/Processing/Shape2DScaleCorrectionFitter.h"
#include "Src/BrevantTracking/Tracking/ShapeRegressors/ShapeRegressor.h"
#include "Src/BrevantTracking/Tracking/ShapeRegressors/Face3D/Face3DLimits.h"

namespace BV {

namespace Estimate3DFrom2DVersions {
// Versions up to this one keep the older y-down pose convention.
inline constexpr int LAST_FLIPPED = 4;
inline constexpr int DEFAULT = 4;
}  // namespace Estimate3DFrom2DVersions

class Estimate3DFrom2DRegressor : public ShapeRegressor {
    BV_OBJECT_HANDLE(Estimate3DFrom2DRegressor, ShapeRegressor)

public:
    Estimate3DFrom2DRegressor();
    Estimate3DFrom2DRegressor(Shape2D const& referenceShape, Shape2DScaleCorrectionFitter const& fitter,
                              std::vector<int> const& rollLandmarkIndices, MeshModel const& model,
                              Math::LinearOperator<float> const& linearOperator);

    Math::LinearOperator<float> const& getOperator() const;
    // x0, y0, x1, y1, ..., 1.
    static std::vector<float> getOperatorInput(Shape2D const& shape);

    // Leaves the shape as it is, after a report, when it is not a 2D shape with the
    // reference's landmarks or the operator does not map 2m + 1 inputs to u + 5 outputs.
    // A roll index naming a missing landmark leaves the roll uncorrected.
    using ShapeRegressor::process;
    void process(ImageDecorator const& image, ShapeBase& shape, ShapeRegressionContext& context) const override;

    // int32 version, reference shape and fitter records, varint roll indices, varint
    // expression and identity unit counts, operator record. Refuses an operator whose
    // output count is not u + 5, and unit counts beyond Face3DLimits::MAX_UNITS.
    void onSerialized(IO::BinaryStream& stream, IO::Formatter& formatter) const override;
    bool onDeserialized(IO::BinaryStream& stream, IO::Formatter& formatter) override;
};

}  // namespace BV
