/*
 * Keeps a scene's assets by name and fills that registry from direct calls, unpacked prefabs and
 * remote downloads. Downloads go through request(), which joins requests for one id into a single
 * host call. The answer passes answerDownload() to downloadSucceeded(), which makes an asset of
 * the file, registers it under the id and calls those waiting. Uploads send a prefab's folder, or
 * an archive packed from it, and wait under the id the host returns. Registry, waiting callbacks
 * and the flag that tells late answers the system is gone live in Impl.
 */
#include "Src/Diorel/Infrastructure/AssetSystem.h"

#include <duktape.h>

#include <algorithm>
#include <map>
#include <stdexcept>
#include <unordered_set>
#include <utility>

#include "Src/Common/BrevantCoreContext.h"
#include "Src/Common/DelegateSet.h"
#include "Src/Common/ExceptionBase.h"
#include "Src/Common/FileUtils.h"
#include "Src/Common/IArchiveFileSystem.h"
#include "Src/Common/IO/File.h"
#include "Src/Common/Log.h"
#include "Src/Common/Utils.h"
#include "Src/Diorel/Core/DiorelContext.h"
#include "Src/Diorel/Infrastructure/AssetCompressionExperiment.h"
#include "Src/Diorel/Infrastructure/LocalizationSystem.h"
#include "Src/Diorel/Primitives/AssetProviderMakers.h"
#include "Src/Diorel/Core/LensContext.h"
#include "Src/Diorel/Primitives/BinFile.h"
#include "Src/Diorel/Primitives/GltfAsset.h"
#include "Src/Diorel/Primitives/IAssetVisitor.h"
#include "Src/Diorel/Primitives/Prefab.h"
#include "Src/Diorel/Primitives/Texture.h"
#include "Src/Diorel/Core/Scene.h"
#include "Src/Diorel/Core/SceneObject.h"
#include "Src/Diorel/Scripting/Binder.h"
#include "Src/Diorel/Scripting/Duk/Glue/Pushers.h"
#include "Src/Diorel/Scripting/ScriptCallbackReader.h"
#include "Src/Diorel/Scripting/Visibility.h"
#include "Src/Diorel/Infrastructure/FileCopySerializer.h"
#include "Src/Diorel/Core/Serialization/FileLocation.h"
#include "Src/Diorel/Core/Serialization/Factory.h"
#include "lns/ZFileSystem.h"

namespace BV::Diorel::Infrastructure {

namespace {
// Limit for each side on its own: 16384x16384 passes, 16385x1 is refused.
constexpr uint32_t MAX_PROCEDURAL_SIDE = 16384;
// Lengths count hex characters, two to a byte: the key decodes to 32 bytes and the IV to 16.
constexpr std::size_t HEX_KEY_LENGTH = 64;
constexpr std::size_t HEX_IV_LENGTH = 32;
constexpr const char* ASSET_PREFIX = "Asset.";

using AssetType = RemoteAssetsDelegate::AssetType;

// Takes the pointer from the asset's existing owner; wrapping the raw pointer anew would make a
// second owner and delete the asset twice.
std::shared_ptr<Primitives::Asset> sharedAsset(Primitives::Asset* asset) {
    // Throws std::bad_weak_ptr for an asset that no shared pointer owns.
    return std::static_pointer_cast<Primitives::Asset>(asset->shared_from_this());
}

// Gives 0 to 15, or -1 for a character that is no hex digit; 'b' gives 'b' - 'a' + 10 = 11.
int hexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// The folder a prefab path's "/Content" sits in.
std::string withoutContent(const std::string& path) {
    const std::string_view suffix = AssetSystemConstants::CONTENT_SUFFIX;
    // The size test leaves a bare "/Content" whole, since cutting it would give an empty path.
    // "/a/b/Content" becomes "/a/b".
    if (path.size() > 8 && path.ends_with(suffix))
        return path.substr(0, path.size() - suffix.size());
    return path;
}
// A downloaded plain file that is no lens archive cannot hold a prefab: it stays a binary file.
bool holdsArchiveOrFolder(const std::string& path) {
    // Only plain files are probed; a folder passes without a look inside, and the prefab import
    // decides about it later.
    if (!FileUtils::isFile(path))
        return true;
    try {
        // Opening the file is the test: a null accessor and an exception both count as no archive.
        return FileUtils::getPathAccessor(ZFileSystem::adoptPath(path)) != nullptr;
    } catch (const std::exception&) {
        return false;
    }
}
}  // namespace

struct AssetSystem::Impl {
    explicit Impl(Scene* owner) : scene(owner) {}

    // Keyed by the name given to setAsset() or unpackAssetPrefab(), or by the id of a download.
    // They share one set of names, so a download whose id is already registered delivers the
    // registered asset.
    std::map<std::string, std::shared_ptr<Primitives::Asset>> assets;
    Scene* scene;
    // Host answers hold it weakly: those arriving after the system is gone are dropped.
    std::shared_ptr<bool> alive = std::make_shared<bool>(false);
    // Requesters by asset id, in order of arrival. The first one in a list starts the host call
    // and the later ones only wait for its answer.
    std::map<std::string, std::vector<std::pair<Success, Failure>>> pendingDownloads;
    // Keyed by the upload id that the host hands out, not by anything of the asset.
    std::map<std::string, std::pair<UploadSuccess, UploadFailure>> pendingUploads;
};

AssetSystem::AssetSystem(Scene* scene) : scene_(scene), impl_(std::make_unique<Impl>(scene)) {}

// Defined here because Impl has to be complete where its unique_ptr is destroyed. Impl takes the
// alive flag with it, which turns later host answers into no-ops.
AssetSystem::~AssetSystem() = default;

// ----- Registry

bool AssetSystem::hasAsset(const std::string& name) const { return impl_->assets.count(name) != 0; }

// An unknown name is ignored. Other holders of the asset keep it, and a download still under way
// for this id registers its result again.
void AssetSystem::removeAsset(const std::string& name) { impl_->assets.erase(name); }

// Throws for an unknown name and does not return null, so callers in doubt ask hasAsset() first.
std::shared_ptr<Primitives::Asset> AssetSystem::getAsset(const std::string& name) const {
    const auto found = impl_->assets.find(name);
    if (found == impl_->assets.end())
        throw Exception("N\\A");
    return found->second;
}

void AssetSystem::setAsset(const std::string& name, const std::shared_ptr<Primitives::Asset>& asset) {
    if (!asset)
        throw Exception("Can't set empty asset");
    // Replaces an asset already under this name. The right side is evaluated first, so an asset
    // without a shared owner throws before the registry changes.
    impl_->assets[name] = sharedAsset(asset.get());
}

std::shared_ptr<Primitives::Asset> AssetSystem::createAsset(const std::string& typeName) const {
    // The prefix is added only when the name does not contain it: "Texture" and "Asset.Texture"
    // both ask the factory for "Asset.Texture".
    const std::string name = typeName.find(ASSET_PREFIX) == std::string::npos ? ASSET_PREFIX + typeName : typeName;
    auto* context = DiorelContext::current();
    if (!context)
        throw Exception("AssetSystem: no scene-framework context");
    // Each asset gets a fresh uid. It is not registered here; whoever wants it found by name
    // passes it to setAsset().
    return std::shared_ptr<Primitives::Asset>(context->getFactory().create<Primitives::Asset>(name, scene_, BV::uid()));
}

// ----- Prefabs

std::shared_ptr<Primitives::Prefab> AssetSystem::createPrefabFromAsset(
    const std::shared_ptr<Primitives::Asset>& asset) {
    return createPrefab(asset.get());
}

std::shared_ptr<Primitives::Prefab> AssetSystem::createPrefabFromSceneObject(
    const std::shared_ptr<SceneObject>& object) {
    return createPrefab(object.get());
}

// Saves the object into a new randomly named folder under the user data cache and returns the
// prefab made there. Both public creators end here, and a null object from either is refused
// before any folder is touched.
std::shared_ptr<Primitives::Prefab> AssetSystem::createPrefab(Serialization::SerializableWithUID* object) {
    if (!object)
        throw Exception("Cannot create prefab from null.");
    const std::string oldFolder = Utils::getCachePath() + "/" + AssetSystemConstants::PREFAB_FOLDER + "/";
    // When both caches are the same place the two paths are equal and the removal below is
    // skipped; without that test it would delete the prefabs still in use.
    const std::string newFolder = Utils::getUserDataCachePath() + "/" + AssetSystemConstants::PREFAB_FOLDER + "/";
    // Older versions kept prefabs in the plain cache; that folder goes at every creation.
    if (oldFolder != newFolder && FileUtils::isDirectory(oldFolder))
        FileUtils::remove(oldFolder);
    // The random name belongs to the outer folder and the content sits one level below, so a
    // failed creation is undone by removing this one folder.
    const std::string folder = FileUtils::generateRandomFilepath(newFolder, "");
    const std::string path = folder + AssetSystemConstants::CONTENT_SUFFIX;
    Serialization::FileCopySerializer serializer(scene_ ? scene_->getSystem<Infrastructure::FileSystem>() : nullptr,
                                                 path);
    std::shared_ptr<Primitives::Prefab> prefab;
    try {
        prefab = Primitives::Prefab::createAtPath(object, path, serializer);
    } catch (...) {
        // No half-written prefab stays behind.
        FileUtils::remove(folder);
        // The original exception goes on to the caller; the handler only cleans up.
        throw;
    }
    return prefab;
}

// Instantiates an asset prefab and registers what comes out under the name. Prefabs of scene
// objects are refused.
std::shared_ptr<Primitives::Asset> AssetSystem::unpackAssetPrefab(const std::string& name, Primitives::Asset* asset) {
    if (!asset)
        throw Exception("Can't unpack empty asset");
    auto* prefab = dynamic_cast<Primitives::Prefab*>(asset);
    if (!prefab || prefab->getPrefabType() != Primitives::PrefabType::Asset)
        throw Exception("AssetSystem::unpackAssetPrefab wrong asset type. Should be Asset Prefab.");
    // The objects present beforehand, compared by address only, so that a failure can tell which
    // ones the instantiation added.
    std::unordered_set<const SceneObject*> before;
    if (scene_)
        for (const auto& existing : scene_->getAllSceneObjects())
            before.insert(existing.get());
    std::shared_ptr<Primitives::Asset> result;
    try {
        // The cast gives null when the prefab yields something that is no asset; that case is
        // refused further down.
        result = std::dynamic_pointer_cast<Primitives::Asset>(prefab->instantiate());
    } catch (...) {
        // What the failed instantiation put into the scene goes again.
        if (scene_) {
            // Gathered first and destroyed afterwards, so the scene's objects are not walked while
            // they are being removed. The shared pointers keep each one valid until its turn.
            std::vector<std::shared_ptr<SceneObject>> added;
            for (const auto& object : scene_->getAllSceneObjects())
                if (!before.count(object.get()))
                    added.push_back(object);
            // Destroying one object may take others with it, hence the test before each call.
            for (const auto& object : added)
                if (!object->isDestroyed())
                    object->destroy();
        }
        throw;
    }
    if (!result)
        throw Exception("AssetSystem::unpackAssetPrefab wrong asset type. Should be Asset Prefab.");
    // Reached only with a real asset, so after a failure the name still leads to the asset it had
    // before.
    impl_->assets[name] = result;
    return result;
}

// Null means that no prefab could be imported from the folder, which lets a caller try another
// kind: downloadSucceeded() then makes a binary asset.
std::shared_ptr<Primitives::Asset> AssetSystem::tryGetPrefabAsset(const std::string& folder) {
    auto prefab = Primitives::Prefab::tryImportFromAbsoluteFolder(scene_, folder);
    if (!prefab)
        return nullptr;
    // A scene object prefab is returned as it is, for the caller to instantiate when the objects
    // are wanted. An asset prefab is instantiated at once, and the caller gets the asset from
    // inside it.
    if (prefab->getPrefabType() == Primitives::PrefabType::SceneObject)
        return prefab;
    if (prefab->getPrefabType() == Primitives::PrefabType::Asset)
        return std::dynamic_pointer_cast<Primitives::Asset>(prefab->instantiate());
    throw Exception("Unhandled prefab type");
}

std::shared_ptr<Primitives::Asset> AssetSystem::tryGetPrefabAsset(const std::string& folder,
                                                                  const std::vector<uint8_t>& bytes) {
    // Same choice as the overload above, but the prefab comes from bytes already in memory; the
    // folder still supplies the path accessor.
    auto prefab = Primitives::Prefab::tryImportWithBytes(scene_, folder, FileUtils::getPathAccessor(folder), bytes);
    if (!prefab)
        return nullptr;
    if (prefab->getPrefabType() == Primitives::PrefabType::SceneObject)
        return prefab;
    if (prefab->getPrefabType() == Primitives::PrefabType::Asset)
        return std::dynamic_pointer_cast<Primitives::Asset>(prefab->instantiate());
    throw Exception("Unhandled prefab type");
}

// ----- Fonts and textures

std::shared_ptr<Primitives::Texture> AssetSystem::createProceduralTexture(uint32_t width, uint32_t height,
                                                                          Graphics::INativeTexture::Format format) {
    if (width > MAX_PROCEDURAL_SIDE || height > MAX_PROCEDURAL_SIDE)
        throw Exception("Procedural texture size " + std::to_string(width) + "x" + std::to_string(height) +
                        " is too large");
    auto provider = Primitives::requireProviderMaker(Primitives::assetProviderMakers().proceduralTexture,
                                                     "procedural texture")(scene_, width, height, format);
    // A maker that returns null is taken to mean an unsupported format, and the message gives the
    // format's number.
    if (!provider)
        throw Exception("Procedural texture format " + std::to_string(static_cast<int>(format)) + " is not supported");
    return std::make_shared<Primitives::Texture>(scene_, std::move(provider));
}

namespace {
// One maker for the whole process, shared by all scenes. While it is unset, system fonts come out
// as null and nothing throws.
AssetSystem::SystemFontMaker systemFontMaker = nullptr;

// The asset seen as the font it is (the font type is the text package's); none for another kind.
std::shared_ptr<Primitives::Font> asFont(const std::shared_ptr<Primitives::Asset>& asset) {
    // The visitor hands over a ready Font pointer, so no cast that needs the font's definition is
    // made here. The pointer stays null when another kind of asset is visited.
    struct FontOf final : Primitives::IAssetVisitor {
        Primitives::Font* font = nullptr;
        void visit(Primitives::Font* found) override { font = found; }
    } fontOf;
    if (asset)
        asset->visit(&fontOf);
    // The aliasing constructor: the result points to the font but shares the asset's reference
    // count, so it keeps the asset alive without becoming a second owner.
    return fontOf.font ? std::shared_ptr<Primitives::Font>(asset, fontOf.font) : nullptr;
}
}  // namespace

// The last registration wins, and null switches system fonts off again.
void AssetSystem::registerSystemFontMaker(SystemFontMaker make) { systemFontMaker = make; }

std::shared_ptr<Primitives::Asset> AssetSystem::makeSystemFont(const std::string& name) const {
    return systemFontMaker ? systemFontMaker(scene_, name) : nullptr;
}

std::shared_ptr<Primitives::Asset> AssetSystem::makeDefaultSystemFont() const {
    // Without a scene or a localization system there is no default font, and the answer is null.
    auto* localization = scene_ ? scene_->getSystem<Infrastructure::LocalizationSystem>() : nullptr;
    if (!localization)
        return nullptr;
    // Without a localization delegate the fallback fonts are unknown: its error reaches the caller.
    const std::vector<std::string> fonts = localization->getFallbackFonts();
    // Only the first fallback font is tried; when no font can be made for it the result is null,
    // not the next in the list.
    return fonts.empty() ? nullptr : makeSystemFont(fonts.front());
}

// Typed access for C++ callers. Scripts are bound to makeSystemFont() and get the asset itself.
std::shared_ptr<Primitives::Font> AssetSystem::getSystemFont(const std::string& name) const {
    return asFont(makeSystemFont(name));
}

std::shared_ptr<Primitives::Font> AssetSystem::getDefaultSystemFont() const { return asFont(makeDefaultSystemFont()); }

// ----- Downloads

std::shared_ptr<RemoteAssetsDelegate> AssetSystem::delegate() const {
    // The host's delegate is held weakly. lock() keeps it alive for the caller's use, or gives
    // null once it is gone, and callers treat that like a host that was never set.
    if (scene_ && scene_->getLensContext() && scene_->getLensContext()->delegates)
        return scene_->getLensContext()->delegates->getRemoteAssetsDelegate().lock();
    return nullptr;
}

// Empty without a scene or lens context; requests are sent all the same.
std::string AssetSystem::lensId() const {
    return scene_ && scene_->getLensContext() ? scene_->getLensContext()->lensId : std::string();
}

void AssetSystem::downloadAsset(const std::string& id, AssetType type, Success success, Failure failure,
                                const std::string& checksum) {
    // The empty strings are, in order, key, IV and url: a plain download is the full form with
    // those left blank.
    downloadAsset(id, type, std::string(), std::string(), std::move(success), std::move(failure), checksum,
                  std::string());
}

void AssetSystem::downloadAsset(const std::string& id, AssetType type, const std::string& encryptionKey,
                                const std::string& encryptionIv, Success success, Failure failure,
                                const std::string& checksum, const std::string& url) {
    Request next;
    next.descriptor.assetType = type;
    next.descriptor.id = id;
    next.descriptor.encryptionKey = encryptionKey;
    next.descriptor.encryptionIv = encryptionIv;
    next.descriptor.url = url;
    next.descriptor.checksum = checksum;
    next.success = std::move(success);
    next.failure = std::move(failure);
    request(std::move(next));
}

// The way to the host for all downloads. A request for an id that is already waiting joins that
// list and its own descriptor is not sent, so the type, key and checksum of the first request
// count for all. A registered asset does not stop the host call; downloadSucceeded() then delivers
// the registered one.
void AssetSystem::request(Request next) {
    auto& descriptor = next.descriptor;
    descriptor.lensId = lensId();
    // A Url request carries the address in its id, which therefore also serves as the key for
    // waiting and registration.
    if (descriptor.assetType == AssetType::Url)
        descriptor.url = descriptor.id;
    const std::string id = descriptor.id;
    // An unknown id gets an empty list here. The requester goes in before the host is called, so
    // an answer given inside that call already finds it.
    auto& waiting = impl_->pendingDownloads[id];
    waiting.emplace_back(std::move(next.success), std::move(next.failure));
    if (waiting.size() > 1)
        return;  // answered together with the request already on its way
    auto host = delegate();
    if (!host) {
        // The callback is moved out and the entry erased before it runs, so a callback that asks
        // for the same id again starts a new request and does not join a dead one.
        Failure failure = std::move(waiting.front().second);
        impl_->pendingDownloads.erase(id);
        if (failure)
            failure(id);
        return;
    }
    // The lambda holds the system by plain pointer and must not touch it before this test. Only
    // the flag's expiry matters; its value is not read.
    std::weak_ptr<bool> alive = impl_->alive;
    host->downloadAsset(descriptor, [this, alive, id](RemoteAssetsDelegate::DownloadResponse&& response) {
        if (!alive.expired())
            answerDownload(id, response);
    });
}

// Passes the host's answer on. A failed download and a file that cannot be turned into an asset
// end the same way for the requesters.
void AssetSystem::answerDownload(const std::string& id, const RemoteAssetsDelegate::DownloadResponse& response) {
    if (!response.success) {
        BV_LOG_INFO("Asset download failed for id: %s\n", id.c_str());
        failDownload(id);
        return;
    }
    try {
        downloadSucceeded(id, response.path);
    } catch (const std::exception& error) {
        // An unreadable file must not leave its requesters waiting for ever.
        BV_LOG_ERROR("Asset download failed for id: %s (%s)\n", id.c_str(), error.what());
        // When the exception came from a requester's own success callback, the waiting list is
        // already gone and this call does nothing, so nobody is told both success and failure.
        failDownload(id);
    }
}

void AssetSystem::failDownload(const std::string& id) {
    // After cleanCallbacks() a late answer finds no entry and ends here.
    const auto found = impl_->pendingDownloads.find(id);
    if (found == impl_->pendingDownloads.end())
        return;
    // The list is moved out and its entry erased before the first callback runs. A callback may
    // request the same id again or call cleanCallbacks(), which would change the list during the
    // loop.
    auto waiting = std::move(found->second);
    impl_->pendingDownloads.erase(found);
    for (const auto& [success, failure] : waiting)
        if (failure)
            failure(id);
}

// Finds or makes the asset for a finished download, registers it, then calls everyone waiting for
// the id.
void AssetSystem::downloadSucceeded(const std::string& id, const std::string& path) {
    // A plain file is used from here on under the path that adoptPath() returns, which is also the
    // path requesters get; a folder keeps its own path.
    const std::string local = FileUtils::isFile(path) ? ZFileSystem::adoptPath(path) : path;
    // The first result stays: when the id is already registered the new file is not loaded, and
    // requesters get the asset that is there.
    if (!impl_->assets.count(id)) {
        std::shared_ptr<Primitives::Asset> asset;
        // The order decides the kind: glTF first, then a prefab if the path is a folder or an
        // archive, and a binary file for what is left. The glTF checks and loader use the host's
        // path, the other two the adopted one.
        if (IO::File::getFileExtension(path) == "gltf" || Primitives::GltfAsset::isGlbAsset(path))
            asset = Primitives::GltfAsset::createGltfAssetFromPath(scene_, path);
        else if (holdsArchiveOrFolder(path))
            asset = tryGetPrefabAsset(local + AssetSystemConstants::CONTENT_SUFFIX);
        // Also reached by an archive or folder in which no prefab was found; it is kept as a
        // binary file too.
        if (!asset) {
            auto provider = Primitives::requireProviderMaker(Primitives::assetProviderMakers().binFile, "binary file")(
                scene_, IO::FileInfo(local, "", Serialization::FileLocation::ABSOLUTE));
            asset = std::make_shared<Primitives::BinAsset>(scene_, provider);
        }
        asset->setDownloaded(true);
        impl_->assets[id] = asset;
    }
    // A copy of the pointer, so a callback may remove or replace the registry entry while the
    // asset is still being handed to the others.
    const auto asset = impl_->assets[id];
    BV_LOG_INFO("Asset download succeeded for id: %s\n", id.c_str());
    // Registration is already done at this point: a download that nobody waits for any more still
    // leaves its asset behind.
    const auto found = impl_->pendingDownloads.find(id);
    if (found == impl_->pendingDownloads.end())
        return;
    // List out, entry erased, then the callbacks, as in failDownload() and for the same reason.
    auto waiting = std::move(found->second);
    impl_->pendingDownloads.erase(found);
    for (const auto& [success, failure] : waiting)
        if (success)
            success(id, local, asset);
}

// Drops the waiting callbacks without calling them. Host calls under way are not cancelled: a
// download that arrives later still registers its asset, while the answer to an upload finds no
// entry and is ignored.
void AssetSystem::cleanCallbacks() {
    impl_->pendingDownloads.clear();
    impl_->pendingUploads.clear();
}

// ----- Script downloads

void AssetSystem::downloadWithScript(const DownloadedCallback& onDownloaded, const DownloadFailedCallback& onFailed,
                                     RemoteAssetsDelegate::AssetDescriptor descriptor) {
    // Wraps the script's two callbacks in plain functions and passes the rest to request(). Either
    // may be null; its slot then stays empty and is skipped when the answer comes.
    Request next;
    next.descriptor = std::move(descriptor);
    if (onDownloaded)
        next.success = [onDownloaded](const std::string& id, const std::string& path,
                                      const std::shared_ptr<Primitives::Asset>& asset) {
            // Only std::bad_weak_ptr is caught, taken as a script that no longer exists. Letting
            // it out would stop the loop in downloadSucceeded() before the other requesters of the
            // id are served.
            try {
                (*onDownloaded)(id, path, asset);
            } catch (const std::bad_weak_ptr&) {
                BV_LOG_WARNING("AssetSystem: the script of a download is gone\n");
            }
        };
    if (onFailed)
        next.failure = [onFailed](const std::string& id) {
            // Caught for the same reason: failDownload() calls all requesters in one loop, and
            // this one must not end it.
            try {
                (*onFailed)(id);
            } catch (const std::bad_weak_ptr&) {
                BV_LOG_WARNING("AssetSystem: the script of a download is gone\n");
            }
        };
    request(std::move(next));
}

namespace {
// Fills what the script downloads have in common. Key, IV, url and checksum keep their defaults
// unless the caller sets them, and request() adds the lens id.
RemoteAssetsDelegate::AssetDescriptor describe(AssetType type, const std::string& id,
                                               const std::string& avatarId = {}) {
    RemoteAssetsDelegate::AssetDescriptor descriptor;
    descriptor.assetType = type;
    descriptor.id = id;
    descriptor.avatarId = avatarId;
    return descriptor;
}

// Hexadecimal digit pairs to bytes; a character that is no digit throws what integer parsing
// throws, std::invalid_argument.
std::string decodeHex(const std::string& text) {
    std::string bytes;
    bytes.reserve(text.size() / 2);
    // The bound i + 1 keeps the second read inside the text, which would leave out an unpaired
    // last digit. Callers pass checked lengths of 64 and 32, so none occurs.
    for (std::size_t i = 0; i + 1 < text.size(); i += 2) {
        const int high = hexDigit(text[i]);
        const int low = hexDigit(text[i + 1]);
        if (high < 0 || low < 0)
            throw std::invalid_argument("stoi");
        // The first digit makes the upper four bits: "4f" gives (4 << 4) | 15 = 79, the byte 0x4F.
        bytes.push_back(static_cast<char>((high << 4) | low));
    }
    return bytes;
}
}  // namespace

void AssetSystem::downloadAssetWithEventCallbacks(const DownloadedCallback& onDownloaded,
                                                  const DownloadFailedCallback& onFailed, const std::string& id) {
    downloadWithScript(onDownloaded, onFailed, describe(AssetType::Standard, id));
}

void AssetSystem::downloadAssetFromUrlWithEventCallbacks(const DownloadedCallback& onDownloaded,
                                                         const DownloadFailedCallback& onFailed, const std::string& url,
                                                         const std::string& checksum) {
    // The address takes the place of the id, so the asset is later found in the registry under its
    // address.
    auto descriptor = describe(AssetType::Url, url);
    descriptor.checksum = checksum;
    downloadWithScript(onDownloaded, onFailed, std::move(descriptor));
}

void AssetSystem::downloadUserGeneratedAssetWithEventCallbacks(const DownloadedCallback& onDownloaded,
                                                               const DownloadFailedCallback& onFailed,
                                                               const std::string& hexKey, const std::string& hexIv,
                                                               const std::string& id) {
    // Lengths are tested before decoding. These and a bad digit throw before anything is queued,
    // so in that case neither callback is called.
    if (hexKey.size() != HEX_KEY_LENGTH || hexIv.size() != HEX_IV_LENGTH)
        throw Exception("Invalid encryption parameter length");
    auto descriptor = describe(AssetType::UserGenerated, id);
    // The descriptor carries raw bytes, not the hex text that scripts pass in.
    descriptor.encryptionKey = decodeHex(hexKey);
    descriptor.encryptionIv = decodeHex(hexIv);
    downloadWithScript(onDownloaded, onFailed, std::move(descriptor));
}

void AssetSystem::downloadAvatoonAssetWithEventCallbacks(const DownloadedCallback& onDownloaded,
                                                         const DownloadFailedCallback& onFailed, const std::string& id,
                                                         const std::string& avatarId) {
    // Same asset type as a plain download; only the avatar id in the descriptor differs.
    downloadWithScript(onDownloaded, onFailed, describe(AssetType::Standard, id, avatarId));
}

void AssetSystem::downloadAvatoonGlbAssetWithEventCallbacks(const DownloadedCallback& onDownloaded,
                                                            const DownloadFailedCallback& onFailed,
                                                            const std::string& id, const std::string& avatarId) {
    downloadWithScript(onDownloaded, onFailed, describe(AssetType::AvatoonGlb, id, avatarId));
}

void AssetSystem::downloadDeviceDependenAssetWithEventCallbacks(const DownloadedCallback& onDownloaded,
                                                                const DownloadFailedCallback& onFailed,
                                                                const std::string& id) {
    downloadWithScript(onDownloaded, onFailed, describe(AssetType::DeviceDependent, id));
}

// ----- Uploads

std::string AssetSystem::packForUpload(const std::string& folder, bool removeSource) const {
    // The archive goes to a new random path in the user data cache and that path is returned. What
    // gets packed is the folder around "/Content", not the content folder alone.
    const std::string out = FileUtils::generateRandomFilepath(Utils::getUserDataCachePath(), "");
    const std::string source = withoutContent(folder);
    const auto* context = BrevantCoreContext::getContext(false);
    // Without a core context there is no experiment provider, and the level is then the lowest, 1.
    const int32_t level = Experiment::V2AssetCompressionExperiment::compressionLevel(
        context ? context->getExperimentProvider() : nullptr);
    // A failed pack throws before the removal below, so the source folder is still there.
    if (!FileUtils::compressPathToLns(source, out, level))
        throw Exception("AssetSystem::uploadAsset cannot pack " + source);
    if (removeSource)
        FileUtils::remove(source);
    return out;
}

std::string AssetSystem::uploadAsset(const std::shared_ptr<Primitives::Asset>& asset, const std::string& encryptionKey,
                                     const std::string& encryptionIv, const std::string& batchId, bool flag,
                                     AssetType type, UploadSuccess success, UploadFailure failure) {
    // A null asset gives null here as well and is refused with the same message as an asset of
    // another kind.
    auto* prefab = dynamic_cast<Primitives::Prefab*>(asset.get());
    if (!prefab)
        throw Exception("AssetSystem::uploadAsset wrong asset type. Currently only supports Prefab.");
    std::string path = prefab->getAbsoluteFolder();
    // For an unpacked folder the flag goes to the host as it is. For a packed one it decides
    // whether the source folder is removed after packing, and the host is given true in its place.
    bool send = flag;
    if (type == AssetType::Persisted) {
        const auto* context = BrevantCoreContext::getContext(false);
        // Only persisted uploads are packed, and only under the LNS setting, which also holds when
        // there is no provider; other uploads send the folder path itself.
        if (Experiment::V2AssetCompressionExperiment::isLnsCompressionType(context ? context->getExperimentProvider()
                                                                                   : nullptr)) {
            path = packForUpload(path, flag);
            send = true;
        }
    }
    auto host = delegate();
    if (!host) {
        // No upload id exists without a host, so the failure callback and the caller both get an
        // empty string.
        BV_LOG_WARNING("Attempting to upload asset when no remote asset listener set!");
        if (failure)
            failure(std::string());
        return std::string();
    }
    // The same guard as for downloads: the answer is dropped once the system is gone.
    std::weak_ptr<bool> alive = impl_->alive;
    std::string id = host->uploadAsset(path, lensId(), encryptionKey, encryptionIv, batchId, send, type,
                                       [this, alive](RemoteAssetsDelegate::UploadResponse&& response) {
                                           if (!alive.expired())
                                               answerUpload(response);
                                       });
    // The host names the upload, so the callbacks can be stored only after the call has returned
    // that id.
    impl_->pendingUploads[id] = {std::move(success), std::move(failure)};
    return id;
}

void AssetSystem::answerUpload(const RemoteAssetsDelegate::UploadResponse& response) {
    // An id that was already answered or was cleared by cleanCallbacks() has no entry, and its
    // answer is ignored.
    const auto found = impl_->pendingUploads.find(response.id);
    if (found == impl_->pendingUploads.end())
        return;
    // A copy, since the callback may call cleanCallbacks() or start another upload; the functions
    // must outlive a change to the map while they run.
    const auto callbacks = found->second;
    if (response.success) {
        if (callbacks.first)
            callbacks.first(response.id, response.url, response.data);
    } else if (callbacks.second) {
        callbacks.second(response.id);
    }
    // Erased by id and not through the iterator, because the callback may already have removed the
    // entry and left the iterator invalid.
    impl_->pendingUploads.erase(response.id);
}

// ----- Script interface

void AssetSystem::bindScript(Scripting::Binder& binder) {
    using namespace VisibilityLevel;
    using System = AssetSystem;
    using Function = std::shared_ptr<Scripting::ScriptCallback>;
    using AssetPtr = std::shared_ptr<Primitives::Asset>;
    // An upcast that shares ownership and lets null through, so a system font that could not be
    // made reaches the script as null.
    const auto toScript = [](const auto& object) { return std::static_pointer_cast<ScriptObject>(object); };
    // The parent is bound first, empty, because the AssetSystem class below names it as its base.
    binder.beginClass<IAssetSystem, ScriptObject>("IAssetSystem", RESTRICTED);
    binder.endClass();
    // Uploads, cleanCallbacks() and the registration of the font maker are not bound; they remain
    // for C++ callers.
    binder.beginClass<System, IAssetSystem>("AssetSystem", RESTRICTED);
    binder.addExternalMethod(
        "getAsset", [toScript](System& s, std::string name) { return toScript(s.getAsset(name)); }, RESTRICTED);
    binder.addExternalMethod(
        "setAsset", [](System& s, std::string name, AssetPtr asset) { s.setAsset(name, asset); }, RESTRICTED);
    binder.addExternalMethod(
        "hasAsset", [](System& s, std::string name) { return s.hasAsset(name); }, RESTRICTED);
    binder.addExternalMethod(
        "removeAsset", [](System& s, std::string name) { s.removeAsset(name); }, RESTRICTED);
    // Does two things for the script: the unpacked asset is returned and also registered under the
    // given name.
    binder.addExternalMethod(
        "unpackAssetPrefab",
        [toScript](System& s, std::string name, AssetPtr asset) {
            return toScript(s.unpackAssetPrefab(name, asset.get()));
        },
        RESTRICTED);
    // Scripts pass both callbacks first and the id after them. holdScriptFunction() and
    // fromScript() turn the script functions into the callback types that downloadWithScript()
    // wraps, and the download bindings below repeat this pair.
    binder.addExternalMethod(
        "downloadAsset",
        [](System& s, Function onDownloaded, Function onFailed, std::string id) {
            s.downloadAssetWithEventCallbacks(
                DownloadedCallback::element_type::fromScript(Events::holdScriptFunction(onDownloaded)),
                DownloadFailedCallback::element_type::fromScript(Events::holdScriptFunction(onFailed)), id);
        },
        RESTRICTED);
    binder.addExternalMethod(
        "downloadAssetFromUrl",
        [](System& s, Function onDownloaded, Function onFailed, std::string url, std::string checksum) {
            s.downloadAssetFromUrlWithEventCallbacks(
                DownloadedCallback::element_type::fromScript(Events::holdScriptFunction(onDownloaded)),
                DownloadFailedCallback::element_type::fromScript(Events::holdScriptFunction(onFailed)), url, checksum);
        },
        INTERNAL);
    // Key and IV come from the script as hex text, 64 and 32 characters long; the method called
    // here checks and decodes them.
    binder.addExternalMethod(
        "downloadUserGeneratedAsset",
        [](System& s, Function onDownloaded, Function onFailed, std::string key, std::string iv, std::string id) {
            s.downloadUserGeneratedAssetWithEventCallbacks(
                DownloadedCallback::element_type::fromScript(Events::holdScriptFunction(onDownloaded)),
                DownloadFailedCallback::element_type::fromScript(Events::holdScriptFunction(onFailed)), key, iv, id);
        },
        INTERNAL);
    // The new asset is only returned; the script calls setAsset() to register it.
    binder.addExternalMethod(
        "createAsset", [toScript](System& s, std::string type) { return toScript(s.createAsset(type)); }, RESTRICTED);
    // The name scripts use differs from the C++ method's. Scripts look it up by this string, so
    // changing it to match would break them.
    binder.addExternalMethod(
        "downloadDuotoonAsset",
        [](System& s, Function onDownloaded, Function onFailed, std::string id, std::string avatarId) {
            s.downloadAvatoonAssetWithEventCallbacks(
                DownloadedCallback::element_type::fromScript(Events::holdScriptFunction(onDownloaded)),
                DownloadFailedCallback::element_type::fromScript(Events::holdScriptFunction(onFailed)), id, avatarId);
        },
        INTERNAL);
    binder.addExternalMethod(
        "downloadAvatoonGlbAsset",
        [](System& s, Function onDownloaded, Function onFailed, std::string id, std::string avatarId) {
            s.downloadAvatoonGlbAssetWithEventCallbacks(
                DownloadedCallback::element_type::fromScript(Events::holdScriptFunction(onDownloaded)),
                DownloadFailedCallback::element_type::fromScript(Events::holdScriptFunction(onFailed)), id, avatarId);
        },
        INTERNAL);
    // The script name is spelt differently from the C++ method here too, and again the string is
    // what scripts rely on.
    binder.addExternalMethod(
        "downloadDeviceDependentAsset",
        [](System& s, Function onDownloaded, Function onFailed, std::string id) {
            s.downloadDeviceDependenAssetWithEventCallbacks(
                DownloadedCallback::element_type::fromScript(Events::holdScriptFunction(onDownloaded)),
                DownloadFailedCallback::element_type::fromScript(Events::holdScriptFunction(onFailed)), id);
        },
        INTERNAL);
    binder.addExternalMethod(
        "createPrefabFromAsset",
        [toScript](System& s, AssetPtr asset) { return toScript(s.createPrefabFromAsset(asset)); }, INTERNAL);
    binder.addExternalMethod(
        "createPrefabFromSceneObject",
        [toScript](System& s, std::shared_ptr<SceneObject> object) {
            return toScript(s.createPrefabFromSceneObject(object));
        },
        INTERNAL);
    // Bound to makeSystemFont(), which returns the asset, and not to getSystemFont(), which
    // returns the typed font.
    binder.addExternalMethod(
        "getSystemFont", [toScript](System& s, std::string name) { return toScript(s.makeSystemFont(name)); },
        INTERNAL);
    binder.addExternalMethod(
        "getDefaultSystemFont", [toScript](System& s) { return toScript(s.makeDefaultSystemFont()); }, INTERNAL);
    // The format arrives as the enum's number; createProceduralTexture() throws when no provider
    // can be made for it.
    binder.addExternalMethod(
        "createProceduralTexture",
        [toScript](System& s, uint32_t width, uint32_t height, int32_t format) {
            return toScript(
                s.createProceduralTexture(width, height, static_cast<Graphics::INativeTexture::Format>(format)));
        },
        INTERNAL);
    binder.endClass();
}

}  // namespace BV::Diorel::Infrastructure
