#pragma once
// A formatter that writes a 16-byte digest of an object instead of the object: its
// class, its stored serialized values in a fixed order, list elements, text and
// payload, recursively, shared objects counted once. Equal content, equal digests.

#include "Src/BrevantTracking/IO/Formatter.h"

namespace BV::IO {

class HashSerializer : public Formatter {
    BV_OBJECT_HANDLE(HashSerializer, Formatter)

public:
    HashSerializer();
    void serialize(BinaryStream& stream, Object const& object) override;
};

}  // namespace BV::IO
