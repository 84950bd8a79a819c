#pragma once
// glTF images and materials to engine textures and materials. Every material is a deep
// clone of the caller's base material whose first pass gets the glTF textures with their
// samplers, the colour factors, blend mode, sides, depth and a fixed define set; each
// primitive then adds its vertex-colour define. Extras go under "textures" and "materials".

#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "Src/Diorel/Primitives/Sampler.h"
#include "Src/Image/Formats/ColorSpaceTypes.h"
#include "Src/Infrastructure/glTF/GltfImportRecords.h"

namespace BV::Infrastructure::glTF {

// A loader image's component type: the glTF component types 5120 to 5126 in order, then
// 5130.
enum class GltfPixelType : int { Byte, UnsignedByte, Short, UnsignedShort, Int, UnsignedInt, Float, Double };

// The image a texture loader gets: decoded by the import, rows bottom-up under OpenGL.
struct GltfImage {
    std::string name;
    int width = 0;
    int height = 0;
    int componentCount = 0;
    int bits = 0;
    GltfPixelType pixelType = GltfPixelType::Byte;
    std::vector<unsigned char> pixels;
    std::string mimeType;
    std::string uri;
};

// Replaces the built-in texture creation; none is installed by the engine.
class GltfTextureLoader {
public:
    virtual ~GltfTextureLoader() = default;
    virtual std::shared_ptr<Diorel::Primitives::Texture> loadTexture(const GltfImportContext& context,
                                                                     const GltfImage& image,
                                                                     const std::string& directory,
                                                                     bool metallicRoughness, bool occlusion) = 0;
    virtual std::shared_ptr<Diorel::Primitives::Texture> createMissingTexture(const GltfImportContext& context) = 0;
};

namespace TexturesImport {

// A glTF component type as a loader's pixel type; a code outside the table reads as Byte.
GltfPixelType pixelTypeOf(int componentType);
// The parser's image as a loader gets it.
GltfImage imageRecord(const tinygltf::Image& image);

std::vector<std::shared_ptr<Diorel::Primitives::Texture>> importTextures(
    const GltfImportContext& context, const std::string& directory, const std::unique_ptr<GltfTextureLoader>& loader,
    nlohmann::json& extras);

// Tightly packed pixels of 1 to 4 components as RGBA: grey to (g, g, g, 1), grey with
// alpha to (g, g, g, a), RGB with an opaque alpha. Throws when the bytes are too few.
std::vector<uint8_t> expandToRgba(const std::vector<unsigned char>& pixels, int width, int height, int components);

// The colour space of an image's texture by its component count: 1 Grayscale, 3 RGB, any
// other RGBA (two-component images are expanded to RGBA first).
ColorSpace colorSpaceFor(int components);

}  // namespace TexturesImport

namespace MaterialsImport {

std::vector<std::shared_ptr<Diorel::Primitives::Material>> importMaterials(
    const GltfImportContext& context, const std::shared_ptr<Diorel::Primitives::Material>& baseMaterial,
    const std::vector<std::shared_ptr<Diorel::Primitives::Texture>>& textures, nlohmann::json& extras);

// The sampler a material slot gets for glTF texture `textureIndex`.
Diorel::Primitives::Sampler samplerFor(const tinygltf::Model& model, int textureIndex);

void postProcessMaterial(Diorel::Primitives::Material* material, const tinygltf::Primitive& primitive);

}  // namespace MaterialsImport

}  // namespace BV::Infrastructure::glTF
