#pragma once
// What assets make of the scene systems' library above them: a lens script's scrambler and
// a lens file table over a folder. That library installs the makers from its initialiser, in
// the start-up of every program linking it; asking for one nobody installed throws, naming
// the library.

#include <memory>
#include <string>

#include "Src/Diorel/Primitives/IEncryptor.h"
#include "Src/Diorel/Primitives/ILensFiles.h"

namespace BV::Diorel::Primitives {

struct SceneSystemMakers {
    std::unique_ptr<Infrastructure::IEncryptor> (*scriptScrambler)() = nullptr;
    std::unique_ptr<ILensFiles> (*lensFiles)(const std::string& workDirectory) = nullptr;
};

// Static registration only; the makers replace the ones installed before.
void registerSceneSystemMakers(const SceneSystemMakers& makers);

std::unique_ptr<Infrastructure::IEncryptor> makeScriptScrambler();
std::unique_ptr<ILensFiles> makeLensFiles(const std::string& workDirectory);

}  // namespace BV::Diorel::Primitives
