/*
 * Implements a ShapeRegressor whose outcome is fixed beforehand: offset and confidence are kept as
 * properties, the throw switch and the run counter as fields. process counts the run, throws if
 * told to, then moves the shape and last writes the confidence, so a throwing run is counted but
 * leaves shape and context untouched.
 */
#include "Src/BrevantTracking/Pipeline/tests/TestRegressors.h"

#include <atomic>
#include <cmath>
#include <stdexcept>

#include "Src/BrevantTracking/Data/ObjectFields.h"
#include "Src/BrevantTracking/Data/Registration.h"
#include "Src/BrevantTracking/Processing/Shape2D.h"

namespace BV::Testing {

Property const OffsetRegressor::DxProperty =
    Detail::makeProperty<OffsetRegressor, double>("Dx", PropertyFlags::ORDINARY, 0.0);
Property const OffsetRegressor::DyProperty =
    Detail::makeProperty<OffsetRegressor, double>("Dy", PropertyFlags::ORDINARY, 0.0);
Property const OffsetRegressor::ReportedConfidenceProperty =
    Detail::makeProperty<OffsetRegressor, double>("ReportedConfidence", PropertyFlags::ORDINARY, std::nan(""));

}  // namespace BV::Testing

namespace BV {

template <>
struct ObjectFields<Testing::OffsetRegressor> {
    bool throws = false;
    // Mutable and atomic because the const process raises it, and runs on several threads must not
    // lose a count.
    mutable std::atomic<int> regressions{0};
};

}  // namespace BV

namespace BV::Testing {
namespace {

using OffsetFields = Detail::VirtualObjectFields<OffsetRegressor>;
}  // namespace

OffsetRegressor::OffsetRegressor() {
    Detail::ObjectDetails::emplaceFields<OffsetFields>(*this);
    Detail::ObjectDetails::setClass<OffsetRegressor>(*this);
}

// Delegates first, so fields and class are in place before any property is written.
OffsetRegressor::OffsetRegressor(float dx, float dy, double confidence) : OffsetRegressor() {
    Detail::writeValue(*this, DxProperty, static_cast<double>(dx));
    Detail::writeValue(*this, DyProperty, static_cast<double>(dy));
    Detail::writeValue(*this, ReportedConfidenceProperty, confidence);
}

void OffsetRegressor::setThrows(bool throws) { Detail::ObjectDetails::fields<OffsetFields>(*this).throws = throws; }
int OffsetRegressor::regressions() const {
    return Detail::ObjectDetails::fields<OffsetFields>(*this).regressions.load();
}

void OffsetRegressor::process(ImageDecorator const&, ShapeBase& base, ShapeRegressionContext& context) const {
    ++Detail::ObjectDetails::fields<OffsetFields>(*this).regressions;
    if (Detail::ObjectDetails::fields<OffsetFields>(*this).throws)
        throw std::runtime_error("regressor failed");
    Shape2D shape = object_cast<Shape2D>(base);
    auto dx = static_cast<float>(Detail::readValue<double>(*this, DxProperty));
    auto dy = static_cast<float>(Detail::readValue<double>(*this, DyProperty));
    // No offset leaves the shape as it is (no copy of a shared one).
    if (!shape.isNone() && (dx != 0 || dy != 0)) {
        // Offsets in the image: the local move is the inverse linear part applied.
        SimilarityTransform2D<float> inverse = shape.getTransform2D().inverse();
        // Only scale and rotation are undone, since an offset has no origin. With a transform of
        // scale 2 and no rotation, inverse.a is 0.5 and inverse.b is 0, so (4, 0) in the image
        // becomes (2, 0) locally.
        Point<float> local{inverse.a * dx - inverse.b * dy, inverse.b * dx + inverse.a * dy};
        for (Point<float>& p : shape.localLandmarks())
            p = {p.x + local.x, p.y + local.y};
        // The edits went through the local handle; this hands the moved shape to the caller's.
        static_cast<Object&>(base) = shape;
    }
    double confidence = Detail::readValue<double>(*this, ReportedConfidenceProperty);
    // NaN, the property's default, keeps the confidence the context already has; 0 counts as a
    // value and is written.
    if (!std::isnan(confidence))
        context.confidence = confidence;
}

BV_REGISTER_CLASS(OffsetRegressor)

}  // namespace BV::Testing
