/*
 * Supplies the builder base with its one attached property, a bool that is false by default and
 * read and written through the shared descriptor, and with a type() that answers undefined unless
 * overridden.
 */
#include "Src/BrevantTracking/ComputationGraph/Builder.h"

#include "Src/BrevantTracking/Data/Registration.h"

namespace BV {

AttachedProperty const Builder::PlaceholderProperty =
    Detail::makeAttachedProperty<Builder, bool>("Placeholder", PropertyFlags::ORDINARY, false);

// Each concrete builder sets its own class.
Builder::Builder() = default;

Type Builder::type() const { return Type::undefined(); }

bool Builder::getPlaceholder() const { return Detail::readValue<bool>(*this, PlaceholderProperty); }

void Builder::setPlaceholder(bool placeholder) { Detail::writeValue<bool>(*this, PlaceholderProperty, placeholder); }

}  // namespace BV
