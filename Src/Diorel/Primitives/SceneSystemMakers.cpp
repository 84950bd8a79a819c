/*
 * Holds one program-wide table of factory functions that the scene systems' library fills and the
 * two make functions call through, checking first that the wanted factory is there.
 */
#include "Src/Diorel/Primitives/SceneSystemMakers.h"

#include "Src/Common/ExceptionBase.h"
#include "Src/Common/LibraryStartUp.h"

namespace BV::Diorel::Primitives {

namespace {
// A function-local static is built on first use, so an initialiser in another source file can
// register at any point of start-up.
SceneSystemMakers& installed() {
    static SceneSystemMakers makers;
    return makers;
}

template <typename Maker>
Maker require(Maker maker, const char* user) {
    if (!maker) {
        // The throw below covers a library that is initialised but left this maker null.
        StartUp::requireInitialised("vistrel_scene_systems", user);
        throw Exception(std::string("No maker installed for ") + user);
    }
    return maker;
}
}  // namespace

void registerSceneSystemMakers(const SceneSystemMakers& makers) { installed() = makers; }

std::unique_ptr<Infrastructure::IEncryptor> makeScriptScrambler() {
    return require(installed().scriptScrambler, "a lens script's scrambler")();
}

std::unique_ptr<ILensFiles> makeLensFiles(const std::string& workDirectory) {
    return require(installed().lensFiles, "a lens file table")(workDirectory);
}

}  // namespace BV::Diorel::Primitives
