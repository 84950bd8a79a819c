/*
 * Gives a regression its starting shape from a stored template. The template arrives through the
 * constructor or onDeserialized and sits in the object's fields. The process method works on a
 * local 2D handle of the caller's shape, chooses between fitting and placing by whether that shape
 * has landmarks, and writes the result back through the base reference at the end.
 */
#include "Src/BrevantTracking/Tracking/ShapeRegressors/ShapeInitializationRegressor.h"

#include "Src/BrevantTracking/Data/ObjectFields.h"
#include "Src/BrevantTracking/IO/Formatter.h"
#include "Src/BrevantTracking/Processing/ShapeUtils.h"

namespace BV {

template <>
struct ObjectFields<ShapeInitializationRegressor> {
    Shape2D initialShape;
};

namespace {

using InitializationFields = Detail::VirtualObjectFields<ShapeInitializationRegressor>;
InitializationFields& fieldsOf(Object const& object) {
    return Detail::ObjectDetails::fields<InitializationFields>(object);
}
}  // namespace

ShapeInitializationRegressor::ShapeInitializationRegressor() {
    Detail::ObjectDetails::emplaceFields<InitializationFields>(*this);
    Detail::ObjectDetails::setClass<ShapeInitializationRegressor>(*this);
}

ShapeInitializationRegressor::ShapeInitializationRegressor(Shape2D const& initialShape)
    : ShapeInitializationRegressor() {
    fieldsOf(*this).initialShape = initialShape;
}

Shape2D const& ShapeInitializationRegressor::getInitialShape() const { return fieldsOf(*this).initialShape; }

void ShapeInitializationRegressor::process(ImageDecorator const&, ShapeBase& base, ShapeRegressionContext&) const {
    Shape2D initial = getInitialShape();
    Shape2D shape = object_cast<Shape2D>(base);
    if (initial.isNone() || shape.isNone())
        return;
    if (shape.getLandmarkCount() != 0) {
        // The present landmarks are the target of the fit and are copied out first, since
        // setLocalLandmarks below overwrites them.
        std::vector<Point<float>> points(shape.getLocalLandmarks().begin(), shape.getLocalLandmarks().end());
        SimilarityTransform2D<float> transform = shape.getTransform2D();
        ShapeUtils::refit2D(initial, points, transform);
        shape.transform2D() = transform;
        shape.setLocalLandmarks(initial.getLocalLandmarks());
    } else {
        // Computed before the assignment below, which would otherwise replace the shape's own
        // transform with the initial shape's.
        SimilarityTransform2D<float> placement = shape.getTransform2D().compose(initial.getTransform2D());
        shape = initial;
        shape.transform2D() = placement;
    }
    // The handle above is a local variable, so a shape replaced in the second branch reaches the
    // caller only through this assignment.
    static_cast<Object&>(base) = shape;
}

void ShapeInitializationRegressor::onSerialized(IO::BinaryStream& stream, IO::Formatter& formatter) const {
    formatter.serialize(stream, getInitialShape());
}

bool ShapeInitializationRegressor::onDeserialized(IO::BinaryStream& stream, IO::Formatter& formatter) {
    Object read = formatter.deserialize(stream);
    // The field is set before the outcome is checked, so a failed read does not keep the earlier
    // initial shape.
    fieldsOf(*this).initialShape = object_cast<Shape2D>(read);
    return !formatter.hasLastError() && isInstance<Shape2D>(read);
}

}  // namespace BV
