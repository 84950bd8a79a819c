#pragma once
// Base of the object formatters. Readers never throw on bad input: they leave
// "Unexpected end of stream.", "Invalid format error." or a payload's own text as the
// formatter's last error and return the none object.

#include "Src/BrevantTracking/Data/Property.h"
#include "Src/BrevantTracking/IO/BinaryStream.h"

namespace BV::IO {

namespace FormatterErrors {
inline constexpr char const* UNEXPECTED_END = "Unexpected end of stream.";
inline constexpr char const* INVALID_FORMAT = "Invalid format error.";
}  // namespace FormatterErrors

class Formatter : public Object {
    BV_OBJECT_HANDLE(Formatter, Object)

public:
    Formatter();

    virtual void serialize(BinaryStream& stream, Object const& object);
    virtual Object deserialize(BinaryStream& stream);

    void setLastError(String const& text);
    void setUnexpectedEndOfStreamError();
    void setInvalidFormatError();
    bool hasLastError() const;
    String getLastError() const;
    void clearLastError();

    static AttachedProperty const LastErrorProperty;
};

}  // namespace BV::IO
