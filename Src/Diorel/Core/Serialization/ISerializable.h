#pragma once
// Everything read from and written to scene data. The base of saved entities
// with a uid, a script object, is in SerializableWithUID.h.

#include <memory>
#include <string_view>

#include "Src/Diorel/Core/Uid.h"

namespace BV::Diorel {
class SceneObject;
namespace Scripting {
class Binder;
}
}  // namespace BV::Diorel

namespace BV::Diorel::Serialization {
class IDeserializationContext;
class ISerializationContext;
class ReferenceSerializationContext;
class SerializableWithUID;

class ISerializable {
public:
    virtual ~ISerializable() = default;
    virtual void read(IDeserializationContext* context) = 0;
    virtual void write(ISerializationContext* context) = 0;

    // Objects engine code makes at run time are left out of saved lists.
    bool doNotSave() const { return doNotSave_; }
    void setDoNotSave(bool value) { doNotSave_ = value; }

private:
    bool doNotSave_ = false;
};

}  // namespace BV::Diorel::Serialization
