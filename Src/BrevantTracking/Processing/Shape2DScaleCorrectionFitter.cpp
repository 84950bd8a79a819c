/*
 * Runs the inherited 2D fit and then moves part of the scale from the local landmarks into the
 * similarity, or back, by a factor that a linear operator predicts from those landmarks. The
 * factor falls back to 1 when the operator cannot be used, which leaves the plain fit as the
 * result. The operator comes from the constructor or from a stream, and its dimensions are tested
 * again for each factor.
 */
#include "Src/BrevantTracking/Processing/Shape2DScaleCorrectionFitter.h"

#include <algorithm>
#include <cmath>

#include "Src/BrevantTracking/Data/ObjectFields.h"
#include "Src/BrevantTracking/IO/Formatter.h"
#include "Src/BrevantTracking/Processing/Shape2D.h"
#include "Src/BrevantTracking/Utilities/Assert.h"

namespace BV {

template <>
struct ObjectFields<Shape2DScaleCorrectionFitter> {
    Math::LinearOperator<float> op;
};

namespace {

using ScaleCorrectionFields = Detail::VirtualObjectFields<Shape2DScaleCorrectionFitter>;
ScaleCorrectionFields& fieldsOf(Object const& object) {
    return Detail::ObjectDetails::fields<ScaleCorrectionFields>(object);
}
// Testing isNone first keeps the dimensions from being asked of a none operator.
bool isEmpty(Math::LinearOperator<float> const& op) {
    return op.isNone() || (op.outputDimension() == 0 && op.inputDimension() == 0);
}
}  // namespace

Shape2DScaleCorrectionFitter::Shape2DScaleCorrectionFitter() {
    Detail::ObjectDetails::emplaceFields<ScaleCorrectionFields>(*this);
    Detail::ObjectDetails::setClass<Shape2DScaleCorrectionFitter>(*this);
}

Shape2DScaleCorrectionFitter::Shape2DScaleCorrectionFitter(Math::LinearOperator<float> const& op)
    : Shape2DScaleCorrectionFitter() {
    BV_CHECK_MSG(isEmpty(op) || op.outputDimension() == 1, Diagnostics::Levels::REPORT,
                 "a scale correction operator with %d outputs", op.outputDimension());
    fieldsOf(*this).op = op;
}

Math::LinearOperator<float> const& Shape2DScaleCorrectionFitter::getOperator() const { return fieldsOf(*this).op; }

float Shape2DScaleCorrectionFitter::correctionFactor(std::span<float const> localCoordinates) const {
    Math::LinearOperator<float> const& op = fieldsOf(*this).op;
    if (op.isNone() || op.outputDimension() != 1 ||
        static_cast<std::size_t>(op.inputDimension()) != localCoordinates.size())
        return 1.0f;
    float c = 0;
    op.evaluate(localCoordinates, std::span<float>(&c, 1));
    float k = c + 1.0f;
    // Must precede the clamp, which would pass NaN through because its comparisons are all false.
    // Other values are limited: an output of 0.25 gives 1.25, -0.9 gives 0.1 and so 0.5, and 3
    // gives 4 and so 2.
    if (std::isnan(k))
        return 1.0f;
    return std::clamp(k, ScaleCorrectionLimits::MIN_FACTOR, ScaleCorrectionLimits::MAX_FACTOR);
}

bool Shape2DScaleCorrectionFitter::fit(ShapeBase& base, std::span<Point<float> const> targets,
                                       ImageDecorator const& image) const {
    if (!Shape2DFitter::fit(base, targets, image))
        return false;
    Shape2D shape = object_cast<Shape2D>(base);
    std::vector<float> local = shape.getLocalCoordinates();
    float k = correctionFactor(local);
    // An exact comparison is enough, since the fallbacks return the literal 1 and any other factor
    // has to be applied.
    if (k == 1.0f)
        return true;
    SimilarityTransform2D<float>& t = shape.transform2D();
    // a and b carry rotation and scale together, so multiplying both changes only the scale. With
    // b = 0, a = 2, x = 10 and k = 1.25, the image offset is 20 before and 2.5 * 8 = 20 after; the
    // translation needs no change.
    t.a *= k;
    t.b *= k;
    float const inverse = 1.0f / k;
    for (Point<float>& p : shape.localLandmarks()) {
        p.x *= inverse;
        p.y *= inverse;
    }
    // The mutable accessors may have detached shape from base, so the handle itself is assigned
    // back. Without this the caller could keep the uncorrected fit.
    static_cast<Object&>(base) = shape;
    return true;
}

void Shape2DScaleCorrectionFitter::onSerialized(IO::BinaryStream& stream, IO::Formatter& formatter) const {
    formatter.serialize(stream, fieldsOf(*this).op);
}

bool Shape2DScaleCorrectionFitter::onDeserialized(IO::BinaryStream& stream, IO::Formatter& formatter) {
    Math::LinearOperator<float> op = object_cast<Math::LinearOperator<float>>(formatter.deserialize(stream));
    // The operator is held in a local until both checks pass, so a failed read keeps the previous
    // one.
    if (formatter.hasLastError())
        return false;
    if (!isEmpty(op) && op.outputDimension() != 1) {
        formatter.setLastError(String("A scale correction operator has one output."));
        return false;
    }
    fieldsOf(*this).op = op;
    return true;
}

}  // namespace BV
