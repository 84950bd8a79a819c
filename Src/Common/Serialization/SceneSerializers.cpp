#include "Src/Common/Serialization/SceneSerializers.h"

#include "Src/Common/ExceptionBase.h"
#include "Src/Common/LibraryStartUp.h"

#include <string>

namespace BV::Serialization {

void requireSceneSerializer(bool installed, std::string_view user) {
    if (installed)
        return;
    StartUp::requireInitialised("vistrel_scene", user);
    // Initialised, yet nothing installed for this type: a slip of the scene's initialiser.
    throw Exception(std::string(user) + ": no scene serializer installed");
}

}  // namespace BV::Serialization
