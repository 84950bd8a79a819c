#pragma once
// How a serializable type defined below the scene core reads and writes itself
// through the scene's contexts, which it cannot see: the scene core installs the
// two functions from its initialiser. Without them (a program that does not link
// the scene) a read or write throws BV::Exception naming the scene library.

#include "Src/Common/Serialization/ISerializable.h"

#include <string_view>

namespace BV::Serialization {

template <class T>
struct SceneSerializer {
    using Reader = void (*)(T& object, Diorel::Serialization::IDeserializationContext* context);
    using Writer = void (*)(const T& object, Diorel::Serialization::ISerializationContext* context);
    Reader read = nullptr;
    Writer write = nullptr;
};

// Throws unless the scene library's initialiser ran; `user` names what needs it.
void requireSceneSerializer(bool installed, std::string_view user);

}  // namespace BV::Serialization
