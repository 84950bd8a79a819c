// Lets glTF assets instantiate their models through this importer in every program that
// links the library.
#include "Src/Infrastructure/glTF/GltfImporter.h"

namespace {
bool install() {
    BV::Infrastructure::glTF::GltfImporter::install();
    return true;
}
}  // namespace

// Kept by the linker in every program that links vistrel_gltf (quor_link_hooks).
extern "C" const bool quor_hooks_vistrel_gltf;
extern "C" const bool quor_hooks_vistrel_gltf = install();
