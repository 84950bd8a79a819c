// Lets glTF assets instantiate their models through this importer in every program that
// links the library.
#include "Src/Common/LibraryStartUp.h"
#include "Src/Infrastructure/glTF/GltfImporter.h"

namespace {
bool registerPlugins() {
    BV::Infrastructure::glTF::GltfImporter::registerImporter();
    return true;
}
}  // namespace

namespace BV::StartUp {

// vistrel_gltf's initialiser, called by the start-up of every program that links it.
void initialiseGltf() {
    registerPlugins();
    libraryInitialised("vistrel_gltf");
}

}  // namespace BV::StartUp
