/*
 * Builds engine textures and materials from the parsed glTF document, and both result lists keep
 * the glTF order so that an index in the file is also an index in the list. importTextures runs
 * first; importMaterials then clones a base material for each glTF material, binds textures
 * through a small slot table and collects shader defines along the way. postProcessMaterial later
 * adds the one define that depends on a primitive and not on the material. Only the first pass of
 * a material is ever touched. Broken references from a material throw, whereas a texture without a
 * usable image gets a placeholder.
 */
#include "Src/Infrastructure/glTF/GltfMaterialsImport.h"

#include <cmath>
#include <limits>
#include <set>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "Src/Common/ExceptionBase.h"
#include "Src/Common/Log.h"
#include "Src/OpenGL/Textures/TextureOpenGL.h"
#include "Src/PlatformSpecific/OpenGLContext.h"
#include "Src/OpenGL/Textures/TexturePool.h"
#include "Src/Diorel/Primitives/Material.h"
#include "Src/Diorel/Primitives/Pass/Pass.h"
#include "Src/Diorel/Primitives/Texture.h"
#include "Src/Infrastructure/glTF/GltfUtils.h"

namespace BV::Infrastructure::glTF {

namespace {

using Diorel::Primitives::FilteringMode;
using Diorel::Primitives::Material;
using Diorel::Primitives::Pass;
using Diorel::Primitives::Sampler;
using Diorel::Primitives::Texture;
using Diorel::Primitives::WrapMode;

// Sampler codes as glTF stores them, compared with or looked up from the parsed values in
// samplerFor.
constexpr int FILTER_NEAREST = 9728;
constexpr int REPEAT = 10497;
constexpr int FILTER_NEAREST_MIPMAP_NEAREST = 9984;
// Threshold for alpha-tested materials whose file gives no alphaCutoff.
constexpr float DEFAULT_ALPHA_TEST = 0.5f;

// Ties one glTF texture member to the shader: where the parser keeps it, which texture parameter
// it feeds and which defines it switches on.
struct Slot {
    std::string member;
    // Picks the parser map to search: `values` when true, `additionalValues` when false.
    bool inPbr;
    const char* parameter;
    // Completed with a space and the texture coordinate set, as in "baseTexUV 1".
    const char* uvDefine;
    const char* enableDefine;
};
namespace Keys = GltfConstants::Material;
// Built on first use, after the key names exist.
const std::vector<Slot>& slots() {
    // A new texture kind needs only a new row, as importMaterials loops over this table. Specular
    // lighting is enabled by the metallic-roughness row, so a material without that texture does
    // not get the define here. Occlusion has no row, so importMaterials binds no texture for it.
    static const std::vector<Slot> SLOTS{
        {Keys::Values::BASE_COLOR_TEXTURE, true, "baseTex", "baseTexUV", "ENABLE_BASE_TEX"},
        {Keys::Values::METALLIC_ROUGHNESS_TEXTURE, true, "materialParamsTex", "materialParamsTexUV",
         "ENABLE_SPECULAR_LIGHTING"},
        {Keys::AdditionalValues::NORMAL_TEXTURE, false, "normalTex", "normalTexUV", "ENABLE_NORMALMAP"},
        {Keys::AdditionalValues::EMISSIVE_TEXTURE, false, "emissiveTex", "emissiveTexUV", "ENABLE_EMISSIVE"},
    };
    return SLOTS;
}

// Defines that every imported material starts from. Entries such as "uv2 0" hold a name and its
// value in one string, the same form the slots' coordinate defines take. The set is built once and
// shared, so callers copy it before adding to it.
const Pass::DefineSet& baseDefines() {
    static const Pass::DefineSet DEFINES = [] {
        Pass::DefineSet set;
        for (const char* name : {"ENABLE_LIGHTING", "ENABLE_DIFFUSE_LIGHTING", "ENABLE_DIRECT_LIGHTS", "ENABLE_ENVMAP",
                                 "ENABLE_TONE_MAPPING", "uv2 0", "uv3 0"})
            set.insert(PooledString(name));
        return set;
    }();
    return DEFINES;
}

// Missing extras become an empty object, so that the extras array still gets an entry for each
// item and its positions match the glTF indices. Malformed text throws.
nlohmann::json parsedExtras(const std::string& text) {
    return text.empty() ? nlohmann::json::object() : nlohmann::json::parse(text);
}

// The slot's member as the parser keeps it (the texture infos of "pbrMetallicRoughness" in
// `values`, the material's own in `additionalValues`), or null when the material has none.
// A present member whose "index" is absent reads -1, which no texture has.
const tinygltf::Parameter* slotMember(const tinygltf::Material& material, const Slot& slot) {
    const tinygltf::ParameterMap& members = slot.inPbr ? material.values : material.additionalValues;
    const auto found = members.find(slot.member);
    return found == members.end() ? nullptr : &found->second;
}

// A texture info's number truncated to int, saturating where the parser's own cast would be
// undefined (a file may say "index": 1e20); `absent` when the member has no such number.
int truncatedNumber(const tinygltf::Parameter& member, const char* key, int absent) {
    // For example 2.9 gives 2, -1.5 gives -1 and 1e20 gives the largest int.
    const auto found = member.json_double_value.find(key);
    if (found == member.json_double_value.end())
        return absent;
    const double value = std::trunc(found->second);
    // The negated test also catches NaN, for which each comparison is false, so it never reaches
    // the cast.
    if (!(value >= static_cast<double>(std::numeric_limits<int>::min())))
        return std::numeric_limits<int>::min();
    if (value > static_cast<double>(std::numeric_limits<int>::max()))
        return std::numeric_limits<int>::max();
    return static_cast<int>(value);
}

// A code that is not in the table throws std::out_of_range, which fails the import.
WrapMode wrapOf(int code) { return static_cast<WrapMode>(DataMaps::WRAP_MODE.at(code)); }

// Throws when the material has no passes or its first one is null, so callers can use the
// reference without a check. The pass still belongs to the material, which must outlive the
// reference.
Diorel::Primitives::Pass& firstPass(Material& material) {
    if (material.getPasses().empty() || !material.getPasses().front())
        throw Exception("N\\A");
    return *material.getPasses().front();
}

}  // namespace

namespace TexturesImport {

// Widens 8-bit pixels of 1 to 4 channels to 4. Grey is repeated into red, green and blue, and a
// missing alpha becomes opaque. Throws for a size or channel count out of range, or for too little
// data.
std::vector<uint8_t> expandToRgba(const std::vector<unsigned char>& pixels, int width, int height, int components) {
    if (width <= 0 || height <= 0 || components < 1 || components > 4)
        throw std::runtime_error("Invalid image layout");
    // Widened before multiplying: 50000 by 50000 pixels is 2.5 billion, more than a 32-bit int
    // holds.
    const std::size_t count = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    // The loop reads up to the last pixel without further checks, so the length is settled here. A
    // longer buffer is accepted and its tail ignored.
    if (pixels.size() < count * static_cast<std::size_t>(components))
        throw std::runtime_error("Image data shorter than its size");
    std::vector<uint8_t> out(count * 4);
    for (std::size_t i = 0; i < count; ++i) {
        const unsigned char* p = pixels.data() + i * static_cast<std::size_t>(components);
        uint8_t* q = out.data() + 4 * i;
        switch (components) {
            case 1:
                // Grey 80 becomes 80, 80, 80, 255.
                q[0] = q[1] = q[2] = p[0];
                q[3] = 255;
                break;
            case 2:
                // Here the second byte is alpha: grey 80 with alpha 40 becomes 80, 80, 80, 40.
                q[0] = q[1] = q[2] = p[0];
                q[3] = p[1];
                break;
            case 3:
                q[0] = p[0];
                q[1] = p[1];
                q[2] = p[2];
                q[3] = 255;
                break;
            default:
                q[0] = p[0];
                q[1] = p[1];
                q[2] = p[2];
                q[3] = p[3];
                break;
        }
    }
    return out;
}

// Two channels fall into the default on purpose of uploadImage, which expands such images to RGBA
// before loading them. The two must stay in step, or the texture format would not match the data.
ColorSpace colorSpaceFor(int components) {
    switch (components) {
        case 1: return ColorSpace::Grayscale;
        case 3: return ColorSpace::RGB;
        default: return ColorSpace::RGBA;
    }
}

namespace {

// The decoded image in an engine texture of its own component count; grey with alpha,
// which no 8-bit engine format holds, becomes RGBA.
SharedTexture uploadImage(const tinygltf::Image& image) {
    // Comes before the casts below, where a negative size would turn into a huge unsigned one.
    if (image.width <= 0 || image.height <= 0 || image.component < 1 || image.component > 4)
        throw std::runtime_error("Invalid image layout");
    const std::size_t bytes = static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height) *
                              static_cast<std::size_t>(image.component);
    // loadData receives a bare pointer with no length, so a short buffer has to be refused before
    // the upload.
    if (image.image.size() < bytes)
        throw std::runtime_error("Image data shorter than its size");
    // Textures are the current OpenGL context's: without one no GL call may be made.
    if (!BV::OpenGL::getOpenGLContext())
        throw std::runtime_error("No OpenGL context for image " + image.name);
    // Stays empty for 1, 3 and 4 channels, and an empty vector later selects the image's own
    // pixels. Only grey with alpha pays for a converted copy.
    const std::vector<uint8_t> rgba = image.component == 2
                                          ? expandToRgba(image.image, image.width, image.height, image.component)
                                          : std::vector<uint8_t>();
    SharedTexture texture = BV::TexturePool::Instance()->createTexture(
        BV::Size<int>(image.width, image.height), BV::TexturePool::Type::Default, colorSpaceFor(image.component),
        BV::OpenGL::TextureDataType::UnsignedByte);
    // The cast gives null both for a missing texture and for one of another type, so one check
    // covers the two.
    auto* gl = dynamic_cast<BV::TextureOpenGL*>(texture.get());
    if (!gl)
        throw std::runtime_error("No texture for image " + image.name);
    gl->loadData(rgba.empty() ? static_cast<const void*>(image.image.data()) : rgba.data());
    return texture;
}

}  // namespace

// Codes outside the list are reported as Byte instead of failing.
GltfPixelType pixelTypeOf(int componentType) {
    switch (componentType) {
        case TINYGLTF_COMPONENT_TYPE_BYTE: return GltfPixelType::Byte;
        case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE: return GltfPixelType::UnsignedByte;
        case TINYGLTF_COMPONENT_TYPE_SHORT: return GltfPixelType::Short;
        case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT: return GltfPixelType::UnsignedShort;
        case TINYGLTF_COMPONENT_TYPE_INT: return GltfPixelType::Int;
        case TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT: return GltfPixelType::UnsignedInt;
        case TINYGLTF_COMPONENT_TYPE_FLOAT: return GltfPixelType::Float;
        case TINYGLTF_COMPONENT_TYPE_DOUBLE: return GltfPixelType::Double;
        default: return GltfPixelType::Byte;
    }
}

// Copies everything, pixels included, so the record a texture loader receives does not depend on
// the parsed model staying alive.
GltfImage imageRecord(const tinygltf::Image& image) {
    GltfImage record;
    record.name = image.name;
    record.width = image.width;
    record.height = image.height;
    record.componentCount = image.component;
    record.bits = image.bits;
    record.pixelType = pixelTypeOf(image.pixel_type);
    record.pixels = image.image;
    record.mimeType = image.mimeType;
    record.uri = image.uri;
    return record;
}

// Returns one entry per glTF texture, in order, with extras to match. A given loader makes all the
// textures, placeholders included; without one the decoded pixels are uploaded here, which throws
// when no OpenGL context is current.
std::vector<std::shared_ptr<Texture>> importTextures(const GltfImportContext& context, const std::string& directory,
                                                     const std::unique_ptr<GltfTextureLoader>& loader,
                                                     nlohmann::json& extras) {
    const tinygltf::Model& model = context.model;
    // Texture indices used for each role, gathered up front so the loader can be told what a
    // texture is for. Materials without such a texture add the parser's -1, which matches nothing
    // because the loop counts from 0.
    std::set<int> metallic;
    std::set<int> occlusion;
    for (const auto& material : model.materials) {
        metallic.insert(material.pbrMetallicRoughness.metallicRoughnessTexture.index);
        occlusion.insert(material.occlusionTexture.index);
    }
    extras["textures"] = nlohmann::json::array();
    std::vector<std::shared_ptr<Texture>> result;
    for (std::size_t t = 0; t < model.textures.size(); ++t) {
        const tinygltf::Texture& gltfTexture = model.textures[t];
        const int index = static_cast<int>(t);
        std::shared_ptr<Texture> texture;
        // A texture with no source, or one pointing past the images, takes a placeholder instead
        // of being skipped, which would shift the index of every later texture.
        if (Utils::isIndexValid(gltfTexture.source, model.images.size())) {
            const tinygltf::Image& image = model.images[static_cast<std::size_t>(gltfTexture.source)];
            if (loader) {
                texture = loader->loadTexture(context, imageRecord(image), directory, metallic.count(index) != 0,
                                              occlusion.count(index) != 0);
            } else {
                texture = std::make_shared<Texture>(context.scene, uploadImage(image));
                // An image without a URI, such as one stored in a GLB buffer, goes by its own
                // name.
                texture->setName(image.uri.empty() ? image.name : image.uri);
            }
        } else if (loader) {
            texture = loader->createMissingTexture(context);
        } else {
            texture = std::make_shared<Texture>(context.scene, "empty.png", 0);
            texture->setName("empty");
        }
        // Pushed even if the loader returned null, again to keep the positions aligned.
        result.push_back(texture);
        extras["textures"].push_back(parsedExtras(gltfTexture.extras_json_string));
    }
    return result;
}

}  // namespace TexturesImport

namespace MaterialsImport {

// Expects a valid texture index and does not check it; importMaterials has done so before the
// call.
Sampler samplerFor(const tinygltf::Model& model, int textureIndex) {
    Sampler sampler;
    sampler.mipmaps = true;
    const int samplerIndex = model.textures[static_cast<std::size_t>(textureIndex)].sampler;
    // A texture without a sampler is legal in glTF and repeats on all axes. Any other index must
    // exist, or the import fails.
    if (samplerIndex == TinyGltfConstants::NO_PROPERTY_IDX) {
        sampler.filteringMode = FilteringMode::Trilinear;
        sampler.wrapModeU = sampler.wrapModeV = sampler.wrapModeW = WrapMode::Repeat;
        return sampler;
    }
    if (!Utils::isIndexValid(samplerIndex, model.samplers.size()))
        throw std::out_of_range("Texture sampler index " + std::to_string(samplerIndex) + " does not exist");
    const tinygltf::Sampler& s = model.samplers[static_cast<std::size_t>(samplerIndex)];
    // Both filters must be nearest. A nearest minification with a linear magnification gives
    // trilinear, and so do filters the file leaves unset.
    const bool nearest = (s.minFilter == FILTER_NEAREST || s.minFilter == FILTER_NEAREST_MIPMAP_NEAREST) &&
                         s.magFilter == FILTER_NEAREST;
    sampler.filteringMode = nearest ? FilteringMode::Nearest : FilteringMode::Trilinear;
    sampler.wrapModeU = wrapOf(s.wrapS);
    sampler.wrapModeV = wrapOf(s.wrapT);
    // glTF samplers have no third wrap axis (the parser keeps none): repeat, as its default.
    sampler.wrapModeW = wrapOf(REPEAT);
    return sampler;
}

// Returns one material per glTF material, in order. A null base material is an error only if the
// document has materials at all, since the check sits inside the loop.
std::vector<std::shared_ptr<Material>> importMaterials(const GltfImportContext& context,
                                                       const std::shared_ptr<Material>& baseMaterial,
                                                       const std::vector<std::shared_ptr<Texture>>& textures,
                                                       nlohmann::json& extras) {
    namespace Names = GltfConstants::Material;
    extras["materials"] = nlohmann::json::array();
    std::vector<std::shared_ptr<Material>> result;
    for (const tinygltf::Material& gltf : context.model.materials) {
        if (!baseMaterial)
            throw Exception("N\\A");
        // Each glTF material works on its own deep clone, so the changes below do not reach the
        // base material or its siblings.
        std::shared_ptr<Material> clone = baseMaterial->deepClone();
        clone->setName(gltf.name);
        Pass& pass = firstPass(*clone);
        // A copy, because the slots below add defines that belong to this material alone.
        Pass::DefineSet defines = baseDefines();
        for (const Slot& slot : slots()) {
            const tinygltf::Parameter* member = slotMember(gltf, slot);
            if (!member)
                continue;
            // A member without an index gives -1 and fails the check below, whereas a missing
            // texCoord simply means set 0.
            const int index = truncatedNumber(*member, "index", TinyGltfConstants::NO_PROPERTY_IDX);
            const int texCoord = truncatedNumber(*member, "texCoord", 0);
            // The texture list has as many entries as the model's own, so passing this check also
            // makes the index valid for samplerFor.
            if (!Utils::isIndexValid(index, textures.size()))
                throw std::out_of_range(std::string("Texture index of ") + slot.member + " does not exist");
            pass.setTexture(PooledString(slot.parameter), textures[static_cast<std::size_t>(index)],
                            samplerFor(context.model, index), Diorel::Primitives::DataType::Texture2D);
            // A normal texture on coordinate set 1 adds "normalTexUV 1" and "ENABLE_NORMALMAP".
            defines.insert(PooledString(std::string(slot.uvDefine) + " " + std::to_string(texCoord)));
            defines.insert(PooledString(slot.enableDefine));
        }
        // Null means absent or too short, and in both cases the value cloned from the base
        // material stays. The pointer leads into the parsed model, so nothing is copied.
        auto factor = [&](const tinygltf::ParameterMap& map, const std::string& name) -> const std::vector<double>* {
            auto found = map.find(name);
            if (found == map.end())
                return nullptr;
            if (found->second.number_array.size() < 3) {
                BV_LOG_WARNING("Material %s has a %s of fewer than 3 numbers; ignored\n", gltf.name.c_str(),
                               name.c_str());
                return nullptr;
            }
            return &found->second.number_array;
        };
        // With only three numbers alpha is 1: 0.5, 0.2, 0.1 gives an opaque colour.
        if (const auto* c = factor(gltf.values, Names::Values::BASE_COLOR_FACTOR))
            pass.setVec4Parameter(
                PooledString("baseColor"),
                glm::vec4(static_cast<float>((*c)[0]), static_cast<float>((*c)[1]), static_cast<float>((*c)[2]),
                          c->size() > 3 ? static_cast<float>((*c)[3]) : 1.0f));
        if (const auto* e = factor(gltf.additionalValues, Names::AdditionalValues::EMISSIVE_FACTOR))
            pass.setVec3Parameter(
                PooledString("emissiveColor"),
                glm::vec3(static_cast<float>((*e)[0]), static_cast<float>((*e)[1]), static_cast<float>((*e)[2])));
        // Follows the emissive texture, not the factor: a material with just an emissive colour
        // keeps the base material's intensity.
        if (gltf.additionalValues.count(Names::AdditionalValues::EMISSIVE_TEXTURE) != 0)
            pass.setFloatParameter(PooledString("emissiveIntensity"), 1.0f);
        // Clears whatever blending the clone brought along, so a file without an alphaMode gives
        // an opaque material.
        pass.setBlendMode(Diorel::Primitives::BlendMode::Disabled);
        if (gltf.additionalValues.count(Names::AdditionalValues::ALPHA_MODE) != 0) {
            // A mode name missing from the table throws and ends the import.
            const auto mode = DataMaps::BLEND_MODE.at(gltf.alphaMode);
            pass.setBlendMode(mode);
            if (mode == Diorel::Primitives::BlendMode::AlphaTest)
                pass.setFloatParameter(PooledString("alphaTestThreshold"), DEFAULT_ALPHA_TEST);
        }
        // Must follow the block above, so that a cutoff from the file, say 0.3, replaces the
        // default 0.5. It is written whatever the blend mode is.
        if (gltf.additionalValues.count(Names::AdditionalValues::ALPHA_CUTOFF) != 0)
            pass.setFloatParameter(PooledString("alphaTestThreshold"), static_cast<float>(gltf.alphaCutoff));
        // When the file says nothing, the base material decides.
        if (gltf.additionalValues.count(Names::AdditionalValues::DOUBLE_SIDED) != 0)
            pass.setTwoSided(gltf.doubleSided);
        pass.setDepthWrite(true);
        pass.setDepthTest(true);
        // Set once, after all slots have added theirs.
        pass.setDefines(defines);
        result.push_back(clone);
        extras["materials"].push_back(parsedExtras(gltf.extras_json_string));
    }
    return result;
}

// Adds exactly one of two defines, depending on whether the primitive has a COLOR_0 attribute.
// Defines are only added, never removed, so the material should not already have been processed
// for a primitive of the other kind. The pointer must not be null.
void postProcessMaterial(Material* material, const tinygltf::Primitive& primitive) {
    Pass& pass = firstPass(*material);
    Pass::DefineSet defines = pass.getDefines();
    defines.insert(PooledString(primitive.attributes.count(AttributeSemantic::VERTEX_COLOR.gltf) != 0
                                    ? "ENABLE_VERTEX_COLOR_BASE"
                                    : "ENABLE_VERTEX_COLOR_NONE"));
    pass.setDefines(defines);
}

}  // namespace MaterialsImport

}  // namespace BV::Infrastructure::glTF
