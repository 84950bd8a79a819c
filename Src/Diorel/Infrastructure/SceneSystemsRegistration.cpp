// Installs what the layers below make of the scene systems (the script scrambler and the lens
// file table, Primitives/SceneSystemMakers.h; the engine experiment readers,
// Core/IEngineExperiments.h) in every program that links them, before any scene is made.

#include <memory>
#include <string>

#include "Src/Common/LibraryStartUp.h"
#include "Src/Diorel/Core/IEngineExperiments.h"
#include "Src/Diorel/Infrastructure/EngineExperiments.h"
#include "Src/Diorel/Infrastructure/FileSystem.h"
#include "Src/Diorel/Infrastructure/XorEncryptor.h"
#include "Src/Diorel/Primitives/SceneSystemMakers.h"

namespace BV::StartUp {

// vistrel_scene_systems's initialiser, called by the start-up of every program that links it.
void initialiseSceneSystems() {
    namespace D = BV::Diorel;
    D::Primitives::SceneSystemMakers makers;
    makers.scriptScrambler = []() -> std::unique_ptr<D::Infrastructure::IEncryptor> {
        return std::make_unique<D::Infrastructure::XorEncryptor>();
    };
    makers.lensFiles = [](const std::string& workDirectory) -> std::unique_ptr<D::Primitives::ILensFiles> {
        return std::make_unique<D::Infrastructure::FileSystem>(workDirectory);
    };
    D::Primitives::registerSceneSystemMakers(makers);
    D::Experiments::registerEngineExperimentsMaker(&D::Experiments::makeEngineExperimentReaders);
    libraryInitialised("vistrel_scene_systems");
}

}  // namespace BV::StartUp
