/*
 * Supplies the do-nothing defaults of a regressor and the cascade that chains several of them. The
 * list form of process hands the first shape to the virtual single-shape form, so a subclass that
 * overrides only the latter works through both. A cascade passes one shape and one context through
 * its items in order, and the context's confidence field is the channel by which the items report
 * to the cascade.
 */
#include "Src/BrevantTracking/Tracking/ShapeRegressors/ShapeRegressor.h"

#include <cmath>

#include "Src/BrevantTracking/Data/Registration.h"

namespace BV {

AttachedProperty const ShapeRegressor::ShapeRegressorProperty =
    Detail::makeAttachedProperty<ShapeRegressor, ShapeRegressor>("ShapeRegressor", PropertyFlags::ORDINARY);
Property const CascadeRegressor::CascadeProperty =
    Detail::makeProperty<CascadeRegressor, List<ShapeRegressor>>("Cascade", PropertyFlags::CONTENT_PROPERTY);

ShapeRegressor::ShapeRegressor() { Detail::ObjectDetails::setClass<ShapeRegressor>(*this); }

void ShapeRegressor::initialize(Object const&) {}

List<ShapeBase> ShapeRegressor::process(ImageDecorator const& image, List<ShapeBase> const& shapes,
                                        ShapeRegressionContext& context) const {
    // The result is a separate list, so a regressor that replaces its shape does not alter the
    // caller's entries.
    List<ShapeBase> result;
    if (shapes.empty())
        return result;
    Polymorphic<ShapeBase> shape(shapes[0]);
    if (shape.isNone()) {
        // No shape to regress: the entry goes through as it came.
        result.List<Object>::add(shapes[0]);
        return result;
    }
    process(image, *shape, context);
    result.add(*shape);
    return result;
}

void ShapeRegressor::process(ImageDecorator const&, ShapeBase&, ShapeRegressionContext&) const {}

void ShapeRegressor::processDefault(ImageDecorator const& image, ShapeBase& shape) const {
    ShapeRegressionContext context;
    process(image, shape, context);
}

bool ShapeRegressor::hasShapeRegressor(Object const& object) { return object.hasAttached(ShapeRegressorProperty); }
ShapeRegressor ShapeRegressor::getShapeRegressor(Object const& object) {
    return Detail::readValue<ShapeRegressor>(object, ShapeRegressorProperty);
}
void ShapeRegressor::setShapeRegressor(Object& object, ShapeRegressor const& regressor) {
    Detail::writeValue(object, ShapeRegressorProperty, regressor);
}

CascadeRegressor::CascadeRegressor() { Detail::ObjectDetails::setClass<CascadeRegressor>(*this); }

// Stores an empty list when the property has no value yet, so the pointer read afterwards is not
// null and the caller can append in place.
List<ShapeRegressor>& CascadeRegressor::getOrCreateCascade() {
    if (!getValuePtr(CascadeProperty))
        Detail::writeValue(*this, CascadeProperty, List<ShapeRegressor>());
    return *static_cast<List<ShapeRegressor>*>(getValuePtr(CascadeProperty));
}

void CascadeRegressor::setCascade(List<ShapeRegressor> const& cascade) {
    Detail::writeValue(*this, CascadeProperty, cascade);
}

void CascadeRegressor::initialize(Object const& context) {
    List<ShapeRegressor> cascade = getOrCreateCascade();
    for (int i = 0; i < cascade.size(); ++i) {
        Polymorphic<ShapeRegressor> regressor(cascade[i]);
        regressor->initialize(context);
    }
}

// An absent or empty cascade returns early and leaves the context's confidence as the caller set
// it.
void CascadeRegressor::process(ImageDecorator const& image, ShapeBase& shape, ShapeRegressionContext& context) const {
    List<ShapeRegressor> const& cascade = Detail::readValue<List<ShapeRegressor>>(*this, CascadeProperty);
    if (cascade.isNone() || cascade.empty())
        return;
    // The confidence regressor is matched by its exact class; an unregistered one matches none.
    static Type const CONFIDENCE = Type::fromName("BV::ConfidenceRegressor");
    double sum = 0;
    bool seen = false;
    for (int i = 0; i < cascade.size(); ++i) {
        Object const& item = cascade[i];
        if (!CONFIDENCE.isNone() && item.getType() == CONFIDENCE) {
            // With earlier reports of 0.5 and 0.25 this item receives 0.75. The sum restarts at 0,
            // and whatever the item leaves in the context is then added as the first term of the
            // next sum.
            context.confidence = sum;
            sum = 0;
        } else {
            // Reset to NaN so that an item which reports nothing does not have its predecessor's
            // value counted a second time.
            context.confidence = std::nan("");
        }
        Polymorphic<ShapeRegressor> regressor(item);
        regressor->process(image, shape, context);
        if (!std::isnan(context.confidence)) {
            sum += context.confidence;
            seen = true;
        }
    }
    // Without a single report the context keeps the NaN set for the last item, which tells "none
    // reported" apart from a sum of 0.
    if (seen)
        context.confidence = sum;
}

}  // namespace BV
