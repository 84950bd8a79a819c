// Lets glTF assets instantiate their models through this importer in every program that
// links the library.
#include "Src/Infrastructure/glTF/GltfImporter.h"

namespace {
bool registerPlugins() {
    BV::Infrastructure::glTF::GltfImporter::registerImporter();
    return true;
}
}  // namespace

// Kept by the linker in every program that links vistrel_gltf (quor_keep_registration).
extern "C" const bool quor_registration_vistrel_gltf;
extern "C" const bool quor_registration_vistrel_gltf = registerPlugins();
