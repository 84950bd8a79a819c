#pragma once
// Refines the masked landmarks of a 2D shape with a regressor trained on that part:
// cuts them out into a small shape with the same placement, runs the inner regressor
// "Iterations" times and writes the result back in the full shape's frame.

#include "Src/BrevantTracking/Data/Property.h"
#include "Src/BrevantTracking/Tracking/ShapeRegressors/ShapeRegressor.h"

namespace BV {

class PartShapeRegressor : public ShapeRegressor {
    BV_OBJECT_HANDLE(PartShapeRegressor, ShapeRegressor)

public:
    PartShapeRegressor();
    PartShapeRegressor(ShapeRegressor const& inner, int maskSize, bool const* mask);
    ShapeRegressor getInnerRegressor() const;
    int getIterations() const;
    void setIterations(int iterations);
    void initialize(Object const& context) override;
    using ShapeRegressor::process;
    // Without an inner regressor the shape is left alone.
    void process(ImageDecorator const& image, ShapeBase& shape, ShapeRegressionContext& context) const override;

    // Nested inner regressor, int32 0, int32 mask size, one byte per entry; a nested
    // object that is not a regressor reads as no inner regressor.
    void onSerialized(IO::BinaryStream& stream, IO::Formatter& formatter) const override;
    bool onDeserialized(IO::BinaryStream& stream, IO::Formatter& formatter) override;

    static Property const IterationsProperty;
};

}  // namespace BV
