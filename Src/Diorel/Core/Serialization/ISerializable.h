#pragma once
// Everything read from and written to scene data (the interface itself is the
// foundation's, so that types below the scene can be serializables). The base of
// saved entities with a uid, a script object, is in SerializableWithUID.h.

#include <memory>
#include <string_view>

#include "Src/Common/Serialization/ISerializable.h"
#include "Src/Diorel/Core/Uid.h"

namespace BV::Diorel {
class SceneObject;
namespace Scripting {
class Binder;
}
}  // namespace BV::Diorel

namespace BV::Diorel::Serialization {
class ReferenceSerializationContext;
class SerializableWithUID;
}  // namespace BV::Diorel::Serialization
