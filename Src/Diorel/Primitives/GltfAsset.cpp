/*
 * Checks model files on disk and turns them into scene objects through an importer that is
 * registered at run time. Creation only records the path; the model is read on each instantiation,
 * with an importer made for that one call. The importer factory is shared by the whole process and
 * has to be registered before the first instantiation.
 */
#include "Src/Diorel/Primitives/GltfAsset.h"

#include <cstdint>
#include <cstdio>
#include <exception>
#include <memory>

#include "Src/Common/ExceptionBase.h"
#include "Src/Common/FileUtils.h"
#include "Src/Common/Log.h"
#include "Src/Common/Utils.h"
#include "Src/Diorel/Primitives/Material.h"
#include "Src/Diorel/Core/SceneObject.h"
#include "Src/Diorel/Scripting/Binder.h"

namespace BV::Diorel::Primitives {

namespace {
constexpr std::size_t GLB_HEADER_SIZE = 12;

// The function-local static is built on first use, so a registration made during another unit's
// static initialisation still finds a constructed factory.
GltfAsset::ImporterFactory& importerFactory() {
    static GltfAsset::ImporterFactory factory;
    return factory;
}
}  // namespace

GltfAsset::GltfAsset(Scene* scene) : Asset(scene) {}

std::shared_ptr<GltfAsset> GltfAsset::createGltfAssetFromPath(Scene* scene, const std::string& path) {
    if (!FileUtils::isFile(path))
        return nullptr;
    auto asset = std::make_shared<GltfAsset>(scene);
    asset->path_ = path;
    return asset;
}

bool GltfAsset::isGlbAsset(const std::string& path) {
    if (!FileUtils::isFile(path))
        return false;
    // Through the resource opener, so that files inside a lens archive ("lns://") are read too.
    std::unique_ptr<FILE, int (*)(FILE*)> file(Utils::openResourceFile(path.c_str(), "rb"), &std::fclose);
    unsigned char header[GLB_HEADER_SIZE];
    // A file shorter than the header is simply not a GLB, and this also keeps the bytes below from
    // being read uninitialised.
    if (!file || std::fread(header, 1, GLB_HEADER_SIZE, file.get()) != GLB_HEADER_SIZE)
        return false;
    if (header[0] != 'g' || header[1] != 'l' || header[2] != 'T' || header[3] != 'F')
        return false;
    // Little-endian on every host.
    const uint32_t declared =
        uint32_t{header[8]} | uint32_t{header[9]} << 8 | uint32_t{header[10]} << 16 | uint32_t{header[11]} << 24;
    // Bytes 8 to 11 hold the total length: 10 02 00 00 declares 528, so a truncated 500-byte file
    // is refused.
    return FileUtils::getFileSize(file.get()) == declared;
}

void GltfAsset::registerImporterFactory(ImporterFactory factory) { importerFactory() = std::move(factory); }

std::shared_ptr<SceneObject> GltfAsset::tryInstantiate(const std::shared_ptr<SceneObject>& parent,
                                                       const std::shared_ptr<Material>& material) {
    // Failures raised here and std::exception errors from the importer end alike, as a log line
    // and a null result; other exception types pass through.
    try {
        if (!importerFactory())
            throw Exception("No glTF importer installed");
        std::unique_ptr<IGltfModelImporter> importer = importerFactory()(getScene());
        GltfModelInstance instance = importer->importModel(path_, material);
        // Stored before the root check: an import without a root still replaces the extras, while
        // one that throws leaves the earlier extras in place.
        extras_ = std::move(instance.extras);
        if (!instance.root)
            throw Exception("glTF asset does not contain a root SceneObject");
        instance.root->setParent(parent.get(), false);
        return instance.root;
    } catch (const std::exception& e) {
        BV_LOG_ERROR("Error importing glTF file with material: %s\n", e.what());
        return nullptr;
    }
}

void GltfAsset::bindScript(Scripting::Binder& binder) {
    using namespace Infrastructure::VisibilityLevel;
    binder.beginClass<GltfAsset, Asset>("GltfAsset", INTERNAL);
    binder.addReadOnlyProperty([](GltfAsset& asset) { return asset.getExtras(); }, "extras", INTERNAL);
    binder.addMethod("tryInstantiate", &GltfAsset::tryInstantiate, INTERNAL);
    binder.endClass();
}

}  // namespace BV::Diorel::Primitives
