#include "Src/BrevantTracking/IO/Formatter.h"

#include "Src/BrevantTracking/Data/Registration.h"

namespace BV::IO {

AttachedProperty const Formatter::LastErrorProperty =
    Detail::makeAttachedProperty<Formatter, String>("LastError", PropertyFlags::INTERNAL);

Formatter::Formatter() { Detail::ObjectDetails::setClass<Formatter>(*this); }

void Formatter::serialize(BinaryStream&, Object const&) {}

Object Formatter::deserialize(BinaryStream&) { return Object(None{}); }

void Formatter::setLastError(String const& text) { Detail::writeValue<String>(*this, LastErrorProperty, text); }

void Formatter::setUnexpectedEndOfStreamError() { setLastError(FormatterErrors::UNEXPECTED_END); }

void Formatter::setInvalidFormatError() { setLastError(FormatterErrors::INVALID_FORMAT); }

bool Formatter::hasLastError() const { return hasAttached(LastErrorProperty); }

String Formatter::getLastError() const { return Detail::readValue<String>(*this, LastErrorProperty); }

void Formatter::clearLastError() { clearValue(LastErrorProperty); }

}  // namespace BV::IO
