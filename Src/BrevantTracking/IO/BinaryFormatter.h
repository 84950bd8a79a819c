#pragma once
// The package's binary object format: a tree of one-byte-marked records (class name,
// property values by name, list elements, the class's payload), with objects met again
// written as back references. With Obfuscate (the default) markers and texts are
// scrambled by a keystream seeded afresh for every top-level call.

#include "Src/BrevantTracking/IO/Formatter.h"

namespace BV::IO {

class BinaryFormatter : public Formatter {
    BV_OBJECT_HANDLE(BinaryFormatter, Formatter)

public:
    BinaryFormatter();

    bool getObfuscate() const;
    void setObfuscate(bool obfuscate);

    void serialize(BinaryStream& stream, Object const& object) override;
    Object deserialize(BinaryStream& stream) override;

    static Property const ObfuscateProperty;
};

}  // namespace BV::IO
