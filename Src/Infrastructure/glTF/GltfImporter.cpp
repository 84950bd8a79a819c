/*
 * Turns one model file into scene objects in three stages: tinygltf parses the document, the
 * import steps fill a shared set of tables, and the glTF scenes are then built as object trees
 * from those tables. While parsing, tinygltf calls back into loadImageData for each image, so
 * pixels are already decoded when the texture step runs. A problem met before or during parsing is
 * logged and gives an empty result, while one in a later stage throws. Glue at the top lets glTF
 * assets reach the same importer through a registered factory.
 */
#include "Src/Infrastructure/glTF/GltfImporter.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "Src/Common/FileUtils.h"
#include "Src/Common/IO/File.h"
#include "Src/Common/Log.h"
#include "Src/Diorel/Infrastructure/SharedResources.h"
#include "Src/Diorel/Primitives/GltfAsset.h"
#include "Src/Diorel/Primitives/Texture.h"
#include "Src/Diorel/Graphics/Resolver.h"
#include "Src/Diorel/Graphics/ResolverCaps.h"
#include "Src/Diorel/Resources/FileTextureProvider.h"
#include "Src/Diorel/Core/Scene.h"
#include "Src/Diorel/Core/SceneObject.h"
#include "Src/Image/BVImageBase.h"
#include "Src/Image/GPUUploadableImage.h"
#include "Src/Image/IO/ImageLoader.h"
#include "Src/Infrastructure/glTF/GltfAnimationImport.h"
#include "Src/Infrastructure/glTF/GltfGeometryImport.h"
#include "Src/Infrastructure/glTF/GltfMaterialsImport.h"
#include "Src/Infrastructure/glTF/GltfNodeImport.h"
#include "Src/Infrastructure/glTF/internal/ConfinedFiles.h"

namespace BV::Infrastructure::glTF {

namespace {

// Numbers the root names across all importers in the process. It goes up as soon as a root is
// named, so an import that fails after that still uses up its number.
int importCounter = 0;

// The prefix ends in an open bracket that the index closes: index 3 gives "image[3] name = ...".
// Text is appended, so earlier messages stay, and a null `err` drops the message.
void appendImageError(std::string* err, const char* prefix, int index, const tinygltf::Image& image) {
    if (err)
        *err += prefix + std::to_string(index) + "] name = \"" + image.name + "\" in glTF loader!\n";
}

// Adapts GltfImporter to the asset interface. It passes no texture loader, so images are uploaded
// directly by the texture step.
class AssetImporter final : public Diorel::Primitives::IGltfModelImporter {
public:
    explicit AssetImporter(Diorel::Scene* scene) : importer_(scene) {}
    Diorel::Primitives::GltfModelInstance importModel(
        const std::string& path, const std::shared_ptr<Diorel::Primitives::Material>& material) override {
        // When the file does not parse the result is empty, so the instance carries a null root
        // and an empty extras string. The lists of textures, materials and meshes are dropped
        // here.
        ImportResult result = importer_.importFromFile(path, material, GltfImportSettings{});
        return {result.root, std::move(result.extras)};
    }

private:
    GltfImporter importer_;
};

}  // namespace

bool loadImageData(tinygltf::Image* image, const int index, std::string* err, std::string*, int requiredWidth,
                   int requiredHeight, const unsigned char* bytes, int size, void*) {
    GPUUploadableImage decoded;
    try {
        // A negative size becomes an empty buffer, since the iterator range would otherwise run
        // backwards.
        std::vector<uint8_t> encoded(bytes, bytes + std::max(size, 0));
        BV::ImageIO::Loader loader(std::move(encoded));
        // Decoder exceptions end here as a false return, which is how the parser expects to hear
        // of a bad image.
        decoded = loader.readImage();
    } catch (const std::exception&) {
        appendImageError(err, "Invalid image data for image[", index, *image);
        return false;
    }
    ImageBase* base = decoded.imageBase();
    if (!base || base->width <= 0 || base->height <= 0 || !base->data) {
        appendImageError(err, "Invalid width and/or height for image[", index, *image);
        return false;
    }
    // A required size of 0 or less means the document sets no constraint.
    if (requiredWidth > 0 && requiredWidth != base->width) {
        appendImageError(err, "Image width mismatch for image[", index, *image);
        return false;
    }
    if (requiredHeight > 0 && requiredHeight != base->height) {
        appendImageError(err, "Image height mismatch. for image[", index, *image);
        return false;
    }
    const int components = base->bytesPerPixel;
    const std::size_t row = static_cast<std::size_t>(base->width) * static_cast<std::size_t>(components);
    image->width = base->width;
    image->height = base->height;
    image->component = components;
    image->bits = 8;
    image->pixel_type = TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE;
    // Rows are packed without padding: a 3 by 2 RGB image has rows of 9 bytes and takes 18 in all.
    image->image.resize(row * static_cast<std::size_t>(base->height));
    const bool flip = GltfImporter::needsTextureFlip();
    for (int y = 0; y < base->height; ++y) {
        // With a height of 4 and flipping on, output row 0 reads source row 3 and output row 3
        // reads source row 0. The source steps by its own bytesPerRow, so any padding at the end
        // of its rows is left behind.
        const int from = flip ? base->height - 1 - y : y;
        std::memcpy(image->image.data() + row * static_cast<std::size_t>(y),
                    base->data + base->bytesPerRow * static_cast<std::size_t>(from), row);
    }
    return true;
}

GltfImporter::GltfImporter(Diorel::Scene* scene, std::unique_ptr<GltfTextureLoader> textureLoader)
    : scene_(scene), textureLoader_(std::move(textureLoader)) {}

GltfImporter::~GltfImporter() = default;

// Flipping is the default: it is also on when there are no shared resources or no resolver yet,
// and only the noTextureFlip capability turns it off.
bool GltfImporter::needsTextureFlip() {
    auto* resources = Diorel::Infrastructure::SharedResources::currentOrNull();
    Diorel::Resolver* resolver = resources ? resources->getResolver() : nullptr;
    return !resolver || !resolver->getCaps().noTextureFlip;
}

void GltfImporter::registerImporter() {
    Diorel::Primitives::GltfAsset::registerImporterFactory(
        [](Diorel::Scene* scene) { return std::make_unique<AssetImporter>(scene); });
}

ImportResult GltfImporter::importFromFile(const std::string& path,
                                          const std::shared_ptr<Diorel::Primitives::Material>& material,
                                          const GltfImportSettings& settings) const {
    if (path.empty()) {
        BV_LOG_ERROR("Cannot import file at empty path\n");
        return {};
    }
    GltfImportContext context;
    context.settings = settings;
    context.scene = scene_;

    tinygltf::TinyGLTF parser;
    // Stays in scope for the whole call, so the file callbacks remain usable while the parser
    // loads buffers and images.
    ConfinedFiles files(path);
    parser.SetFsCallbacks(files.callbacks());
    // Has to be set before loading, because tinygltf decodes images during the load call.
    parser.SetImageLoader(&loadImageData, nullptr);
    // Without this the extras_json_string members that the import steps read would stay empty.
    parser.SetStoreOriginalJSONForExtrasAndExtensions(true);
    std::string error;
    std::string warning;
    bool parsed = false;
    if (Diorel::Primitives::GltfAsset::isGlbAsset(path)) {
        parsed = parser.LoadBinaryFromFile(&context.model, &error, &warning, path, tinygltf::REQUIRE_VERSION);
    } else if (IO::File::getFileExtension(path) == "gltf") {
        parsed = parser.LoadASCIIFromFile(&context.model, &error, &warning, path, tinygltf::REQUIRE_VERSION);
    } else {
        // `parsed` stays false, so this message is logged by the same branch as a parser error.
        error = "Unsupported file format";
    }
    if (!parsed) {
        BV_LOG_ERROR("Cannot parse file : %s\n", error.c_str());
        return {};
    }
    if (!warning.empty())
        BV_LOG_WARNING("%s\n", warning.c_str());
    BV_LOG_INFO("Start glTF import: %s\n", path.c_str());

    ImportResult result;
    std::shared_ptr<Diorel::SceneObject> root;
    try {
        // Textures must come before materials, which look their textures up by glTF index in that
        // table. Each step also adds to the same extras document.
        GltfImportTables tables;
        tables.meshes = GeometryImport::importGeometry(context, tables.extras);
        tables.textures =
            TexturesImport::importTextures(context, FileUtils::getFileDirectory(path), textureLoader_, tables.extras);
        tables.materials = MaterialsImport::importMaterials(context, material, tables.textures, tables.extras);
        tables.animations = AnimationImport::importAnimations(context, tables.extras);

        // Parsing empty text would throw, so it is replaced by "null", which is not an object and
        // therefore merges nothing.
        const nlohmann::json topExtras = nlohmann::json::parse(
            context.model.extras_json_string.empty() ? std::string("null") : context.model.extras_json_string);
        if (topExtras.is_object()) {
            // Merged after the steps, so a top-level key with the same name as one of theirs, such
            // as "textures", takes its place.
            for (const auto& [key, value] : topExtras.items())
                tables.extras[key] = value;
        }
        // Gives compact text on one line. Invalid UTF-8 from the file is replaced instead of
        // making dump throw.
        result.extras = tables.extras.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);

        // Created only once the tables are complete, so if a step above throws, `root` is still
        // null and the handler has no tree to destroy.
        root = scene_->addSceneObject(BV::uid(), "");
        root->setName("GltfImport_" + std::to_string(importCounter));
        ++importCounter;
        auto scenes = scene_->addSceneObject(BV::uid(), "Scenes");
        scenes->setParent(root.get(), false);
        int unnamed = 0;
        for (const tinygltf::Scene& gltfScene : context.model.scenes) {
            auto sceneObject = scene_->addSceneObject(BV::uid(), "");
            sceneObject->setParent(scenes.get(), false);
            // Only nameless scenes advance the counter: "", "A", "" become "Scene0", "A",
            // "Scene1".
            sceneObject->setName(gltfScene.name.empty() ? "Scene" + std::to_string(unnamed++) : gltfScene.name);
            // Each glTF scene starts with its own empty map, and completeScene receives it only
            // after every root node of that scene has been imported.
            NodeMap nodes;
            for (int node : gltfScene.nodes)
                importNode(*sceneObject, node, tables, context, result, nodes);
            completeScene(*sceneObject, nodes, context);
        }
        // Lists only textures backed by a file provider, with their file name; others are left out
        // of the list. Null entries can come from a custom loader.
        for (const auto& texture : tables.textures) {
            if (!texture)
                continue;
            if (auto file = std::dynamic_pointer_cast<Diorel::Resources::FileTextureProvider>(texture->getProvider()))
                result.textures.emplace_back(texture->getName(), file->getFileInfo().name, texture);
        }
    } catch (...) {
        // Nothing of a failed import stays in the scene.
        if (root)
            root->destroy();
        throw;
    }
    // Set last, so a result with a root stands for an import that ran to its end.
    result.root = root;
    BV_LOG_INFO("glTF file %s was imported\n", path.c_str());
    return result;
}

}  // namespace BV::Infrastructure::glTF
