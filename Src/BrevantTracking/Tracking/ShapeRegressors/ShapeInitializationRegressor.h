#pragma once
// Puts the stored initial shape in place of a shape's landmarks: fitted onto the
// landmarks a shape has, or placed by the transform of a shape without any.

#include "Src/BrevantTracking/Processing/Shape2D.h"
#include "Src/BrevantTracking/Tracking/ShapeRegressors/ShapeRegressor.h"

namespace BV {

class ShapeInitializationRegressor : public ShapeRegressor {
    BV_OBJECT_HANDLE(ShapeInitializationRegressor, ShapeRegressor)

public:
    ShapeInitializationRegressor();
    explicit ShapeInitializationRegressor(Shape2D const& initialShape);
    Shape2D const& getInitialShape() const;
    using ShapeRegressor::process;
    // Shapes that are not 2D, and a regressor without an initial shape, change nothing.
    void process(ImageDecorator const& image, ShapeBase& shape, ShapeRegressionContext& context) const override;

    // The initial shape as one nested record; anything but a 2D shape fails the read.
    void onSerialized(IO::BinaryStream& stream, IO::Formatter& formatter) const override;
    bool onDeserialized(IO::BinaryStream& stream, IO::Formatter& formatter) override;
};

}  // namespace BV
