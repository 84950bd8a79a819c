#pragma once
// The script class "SerializableWithUID" and its identity test "isSame".
#include <memory>

#include "Src/Diorel/Scripting/Binder.h"
#include "Src/Diorel/Scripting/ScriptObject.h"

namespace BV::Diorel::Serialization {

// Registers "SerializableWithUID" (base "ScriptObject") with "isSame" for a
// class whose getUid() values compare with ==.
template <typename T>
void bindSerializableWithUID(Scripting::Binder& binder) {
    using Infrastructure::VisibilityLevel::PUBLIC;
    binder.beginClass<T, ScriptObject>("SerializableWithUID", PUBLIC);
    binder.addExternalMethod(
        "isSame",
        [](T& self, std::shared_ptr<T> other) { return other != nullptr && self.getUid() == other->getUid(); }, PUBLIC);
    binder.endClass();
}

}  // namespace BV::Diorel::Serialization
