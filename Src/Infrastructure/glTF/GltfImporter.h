#pragma once
// Imports one glTF 2.0 file (".gltf" or GLB) into a scene as a new tree of objects
// ("GltfImport_<n>" > "Scenes" > one object per glTF scene) with the render meshes,
// textures, materials, animation layers, cameras, lights, mixer and skin it needs, and
// returns the root with lists of what was made. Buffers and images are read only from
// inside the model's folder. A failed import leaves nothing in the scene.

#include <memory>
#include <string>

#include "Src/Diorel/Scripting/ScriptObject.h"
#include "Src/Infrastructure/glTF/GltfImportRecords.h"
#include "Src/Infrastructure/glTF/GltfMaterialsImport.h"

namespace BV::Infrastructure::glTF {

// The parser's image loader: decodes `bytes` with the engine's image codecs into `image`
// (8-bit, rows bottom-up under OpenGL). False, with the reason appended to `error` when
// one is given, for data that does not decode or a size other than a required one above 0.
bool loadImageData(tinygltf::Image* image, int index, std::string* error, std::string* warning, int requiredWidth,
                   int requiredHeight, const unsigned char* bytes, int size, void* userData);

class GltfImporter : public Diorel::ScriptObject {
public:
    explicit GltfImporter(Diorel::Scene* scene, std::unique_ptr<GltfTextureLoader> textureLoader = nullptr);
    ~GltfImporter() override;

    // Empty result for an empty path or a file that does not parse; exceptions of the
    // import steps leave the call after the partial tree is destroyed.
    ImportResult importFromFile(const std::string& path, const std::shared_ptr<Diorel::Primitives::Material>& material,
                                const GltfImportSettings& settings) const;

    // Rows of decoded images go bottom-up under OpenGL.
    static bool needsTextureFlip();
    // Lets glTF assets instantiate their models through this importer.
    static void registerImporter();

private:
    Diorel::Scene* scene_;
    std::unique_ptr<GltfTextureLoader> textureLoader_;
};

}  // namespace BV::Infrastructure::glTF
