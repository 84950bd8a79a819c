#pragma once
// Pushes a scene object onto a script stack as its script object: null for none, else an
// object with the prototype of the object's own type whose record holds it strongly or weakly.

#include <memory>

#include "Src/Diorel/Scripting/Duk/DukFwd.h"
#include "Src/Diorel/Scripting/Duk/Glue/Holder.h"

namespace BV::Diorel::Serialization {
class SerializableWithUID;
}

namespace BV::Diorel {

void pushSerializableWithUID(duk_context* ctx, const std::shared_ptr<Serialization::SerializableWithUID>& object,
                             PtrType kind);

}  // namespace BV::Diorel
