#pragma once
// The package's XML dialect for objects. Elements are named after registered classes
// ("Math:AffineTransform" for BV::Math::AffineTransform), simple values are attributes,
// object values are property elements ("<.Prop>", "<Owner.Prop>"), list elements and
// content values are child elements, and a class's payload is base64 text. "{name}"
// attribute values refer to objects named earlier or handed in with addParam.
//
// Reading returns the none object on any failure. Writing refuses, with the last
// error set and nothing written, a value that could not be read back (one holding
// both quote characters, a String text holding "<").

#include "Src/BrevantTracking/Data/Dynamic.h"
#include "Src/BrevantTracking/IO/Formatter.h"

namespace BV::IO {

class XmlSerializer : public Formatter {
    BV_OBJECT_HANDLE(XmlSerializer, Formatter)

public:
    XmlSerializer();

    void serialize(BinaryStream& stream, Object const& object) override;
    Object deserialize(BinaryStream& stream) override;

    // Names an object for "{name}" references; the first object under a name stays.
    void addParam(String const& name, Object const& object);
    // "OwnerTag.Property": the property found on the owner's class.
    static Property parseProperty(String const& text);

    using Dictionary = std::unordered_map<String, Object, Detail::StringKeyHash>;
    static Property const DictionaryProperty;

private:
    // The stored name table, created empty on first use.
    Dictionary& dictionary();
};

}  // namespace BV::IO
