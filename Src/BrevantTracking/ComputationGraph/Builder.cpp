#include "Src/BrevantTracking/ComputationGraph/Builder.h"

#include "Src/BrevantTracking/Data/Registration.h"

namespace BV {

AttachedProperty const Builder::PlaceholderProperty =
    Detail::makeAttachedProperty<Builder, bool>("Placeholder", PropertyFlags::ORDINARY, false);

Builder::Builder() { Detail::ObjectDetails::setClass<Builder>(*this); }

// The base builds nothing; concrete builders override it.
Object Builder::build() const { return Object(None{}); }

Type Builder::type() const { return Type::undefined(); }

bool Builder::getPlaceholder() const { return Detail::readValue<bool>(*this, PlaceholderProperty); }

void Builder::setPlaceholder(bool placeholder) { Detail::writeValue<bool>(*this, PlaceholderProperty, placeholder); }

}  // namespace BV
