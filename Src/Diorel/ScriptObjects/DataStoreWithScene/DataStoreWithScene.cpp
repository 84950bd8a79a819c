#include "Src/Diorel/ScriptObjects/DataStoreWithScene/DataStoreWithScene.h"

#include <cctype>
#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <system_error>

#include <duktape.h>

#include "Src/Common/ExceptionBase.h"
#include "Src/Common/FileUtils.h"
#include "Src/Common/IO/File.h"
#include "Src/Common/Log.h"
#include "Src/Common/Threading/ThreadPool.h"
#include "Src/Common/Utils.h"
#include "Src/Diorel/Core/Events/EventManager.h"
#include "Src/Diorel/Core/Events/JSStateCallback.h"
#include "Src/Diorel/Core/Events/SceneEvent.h"
#include "Src/Diorel/Core/Events/ScriptReplies.h"
#include "Src/Diorel/Core/Events/TypedJSStateCallback.h"
#include "Src/Diorel/Core/Infrastructure/SceneEntity.h"
#include "Src/Diorel/Core/LensContext.h"
#include "Src/Diorel/Primitives/Prefab.h"
#include "Src/Diorel/Core/ISceneServices.h"
#include "Src/Diorel/Scripting/Binder.h"
#include "Src/Diorel/Scripting/Duk/Glue/Pushers.h"
#include "Src/Diorel/Scripting/Duk/JsRef.h"
#include "Src/Diorel/Scripting/Duk/JsScriptEvaluator.h"
#include "Src/Diorel/Scripting/ScriptCallbackReader.h"
#include "Src/Diorel/Infrastructure/AssetSystem.h"
#include "Src/Diorel/Infrastructure/FileCopySerializer.h"
#include "Src/Diorel/Infrastructure/FileSystem.h"
#include "Src/Diorel/Core/Scene.h"

namespace BV::Diorel {

namespace fs = std::filesystem;

namespace {
constexpr const char* PENDING_PREFIX = ".pending-";

// One folder name per lens: letters, digits, "-" and "_" kept, every other byte as %XX,
// so no lens id can name a path outside the "Prefab" folder.
std::string folderNameOf(const std::string& lensId) {
    static const char* HEX = "0123456789ABCDEF";
    std::string name;
    for (unsigned char c : lensId) {
        if (std::isalnum(c) || c == '-' || c == '_') {
            name += static_cast<char>(c);
        } else {
            name += '%';
            name += HEX[c >> 4];
            name += HEX[c & 15];
        }
    }
    return name.empty() ? "%00" : name;
}

// Whether `path` (already canonical) lies strictly inside `folder` (canonical).
bool isInside(const fs::path& path, const fs::path& folder) {
    auto p = path.begin();
    for (auto f = folder.begin(); f != folder.end(); ++f, ++p)
        if (p == path.end() || *p != *f)
            return false;
    return p != path.end();
}

// Folders 0700 and files 0600 below `folder`: copied prefabs keep their source's modes.
void makePrivate(const std::string& folder) {
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        if (entry.is_symlink())
            continue;
        fs::permissions(entry.path(),
                        entry.is_directory() ? fs::perms::owner_all : fs::perms::owner_read | fs::perms::owner_write,
                        fs::perm_options::replace);
    }
}
// Queues the callback's call on the scene's event callbacks: a script function through its
// own state, a native callable through the event manager, so neither runs inside the caller.
// A script whose state has gone is not called.
template <typename Callback, typename... Args>
void post(Scene* scene, const std::shared_ptr<Callback>& callback, Args... args) {
    if (callback->scriptFunction()) {
        try {
            (*callback)(args...);
        } catch (const std::bad_weak_ptr&) {
        }
        return;
    }
    if (auto* manager = scene ? servicesOf(scene)->getEventManager() : nullptr)
        manager->addCallback([callback, args...] { (*callback)(args...); });
}
}  // namespace

std::string DataStoreWithScene::lensStoreFolder(const std::string& cacheFolder, const std::string& lensId) {
    return cacheFolder + "/Prefab/" + folderNameOf(lensId);
}

DataStoreWithScene::DataStoreWithScene(Scene* scene)
    : DataStoreWithScene(
          scene, lensStoreFolder(Utils::getUserDataCachePath(), scene && servicesOf(scene)->getLensContext()
                                                                    ? servicesOf(scene)->getLensContext()->lensId
                                                                    : std::string())) {}

DataStoreWithScene::DataStoreWithScene(Scene* scene, std::string storeFolder)
    : context_(std::make_shared<DataStoreWithSceneContext>(DataStoreWithSceneContext{scene, nullptr})),
      storeFolder_(std::move(storeFolder)),
      sceneEntity_(std::make_unique<Infrastructure::SceneEntity>()) {
    std::error_code ignored;
    // A lens's data is its user's only; a folder an earlier version left open is closed.
    const std::string absolute = fs::absolute(storeFolder_, ignored).string();
    if (FileUtils::createPrivateDirectory(absolute))
        fs::permissions(absolute, fs::perms::owner_all, fs::perm_options::replace, ignored);
    storeFolder_ = fs::weakly_canonical(storeFolder_, ignored).string();
    removeLeftovers();
}

DataStoreWithScene::~DataStoreWithScene() {
    sceneEntity_.reset();
    // Loads in flight finish unobserved.
    pendingFutures_.clear();
    context_.reset();
}

Threading::ThreadPool& DataStoreWithScene::pool() {
    if (!context_->threadPool)
        context_->threadPool = Threading::ThreadPool::createThreadPool(1, "DatastoreWithSceneProcess",
                                                                       Threading::ThreadPriority::Utility, {});
    return *context_->threadPool;
}

// Prefab folders a crash left half written.
void DataStoreWithScene::removeLeftovers() {
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(storeFolder_, error))
        if (entry.path().filename().string().rfind(PENDING_PREFIX, 0) == 0)
            FileUtils::remove(entry.path().string());
}

std::string DataStoreWithScene::confine(const std::string& text) const {
    if (text.empty())
        return {};
    std::error_code error;
    fs::path path(text);
    if (path.is_relative())
        path = fs::path(storeFolder_) / path;
    // Resolves every symbolic link of the part that exists, and "..".
    const fs::path resolved = fs::weakly_canonical(path, error);
    if (error || !isInside(resolved, fs::path(storeFolder_)))
        return {};
    return resolved.string();
}

std::string DataStoreWithScene::textOf(const std::string& key) const {
    return hasValueForKey(key) ? getValue<std::string>(key) : std::string();
}

void DataStoreWithScene::removeAsset(const std::string& key) {
    if (!hasValueForKey(key))
        return;
    BV_LOG_DEBUG("DataStoreWithScene::removeAsset, removing asset `%s`", key.c_str());
    const std::string text = textOf(key);
    remove(key);
    // Only what this store wrote is deleted: nothing outside its folder, nor the folder itself.
    const std::string path = confine(text);
    if (path.empty())
        return;
    pool().runAsync([key, path] {
        if (!FileUtils::remove(path))
            BV_LOG_ERROR("PersistentStorageSystem::removeAsset, Unable to remove asset `%s` from disk", key.c_str());
    });
}

std::string DataStoreWithScene::writePrefab(const std::shared_ptr<Primitives::Asset>& asset) {
    // Written under a pending name and renamed when complete: a crash leaves no half prefab
    // that a key could name.
    const std::string folder = FileUtils::generateRandomFilepath(storeFolder_ + "/", "");
    const std::string pending = storeFolder_ + "/" + PENDING_PREFIX + fs::path(folder).filename().string();
    if (!FileUtils::createPrivateDirectory(pending))
        throw Exception("DataStoreWithScene: cannot create " + pending);
    try {
        if (auto* prefab = dynamic_cast<Primitives::Prefab*>(asset.get())) {
            // A prefab from elsewhere (the lens's own folder) is copied in whole.
            std::error_code error;
            fs::copy(prefab->getAbsoluteFolder(), pending, fs::copy_options::recursive, error);
            if (error)
                throw Exception("DataStoreWithScene: cannot copy the prefab " + prefab->getAbsoluteFolder());
        } else {
            // The prefab the asset system would make: every file the asset names is copied
            // in, so the stored asset loads without the lens's files.
            Scene* scene = context_->scene;
            Serialization::FileCopySerializer serializer(
                scene ? scene->getSystem<Infrastructure::FileSystem>() : nullptr, pending);
            Primitives::Prefab::createAtPath(asset.get(), pending, serializer);
        }
        makePrivate(pending);
        fs::rename(pending, folder);
    } catch (...) {
        FileUtils::remove(pending);
        throw;
    }
    return folder;
}

void DataStoreWithScene::saveAsset(const std::shared_ptr<Primitives::Asset>& asset, const std::string& key) {
    removeAsset(key);
    if (!asset) {
        BV_LOG_ERROR("Input asset/scene is empty");
        throw std::runtime_error("Input asset is empty");
    }
    // A prefab is stored by its own folder when that is one of this store's; any other asset,
    // and a prefab from elsewhere, is written into the store's folder as a new prefab.
    auto* prefab = asset->getTypeName() == Primitives::Prefab::typeNameString
                       ? dynamic_cast<Primitives::Prefab*>(asset.get())
                       : nullptr;
    std::string folder = prefab ? confine(prefab->getAbsoluteFolder()) : std::string();
    if (folder.empty())
        folder = writePrefab(asset);
    putString(key, folder);
    BV_LOG_DEBUG("DataStoreWithScene::saveAsset successfully saved asset with name %s, path %s", key.c_str(),
                 folder.c_str());
}

bool DataStoreWithScene::hasAsset(const std::string& key) const {
    const std::string text = textOf(key);
    if (text.empty()) {
        BV_LOG_DEBUG("DataStoreWithScene::hasAsset, asset `%s` not found in persistent store", key.c_str());
        return false;
    }
    const std::string path = confine(text);
    return !path.empty() && IO::File::tryOpenRead(path + Primitives::Prefab::getMetadataFilePath()).has_value();
}

void DataStoreWithScene::getAsset(const std::string& key, const std::shared_ptr<AssetLoadedCallback>& onSuccess,
                                  const std::shared_ptr<AssetFailedCallback>& onFailure) {
    Scene* scene = context_->scene;
    const std::string text = textOf(key);
    if (text.empty()) {
        if (onFailure)
            post(scene, onFailure, NOT_FOUND, std::string("asset path not found in store"));
        return;
    }
    const std::string path = confine(text);
    if (path.empty()) {
        if (onFailure)
            post(scene, onFailure, OUTSIDE_THE_STORE, std::string("asset path is outside the store"));
        return;
    }
    auto result = pool().runAsyncFuture([path] {
        std::vector<uint8_t> bytes;
        if (auto file = IO::File::tryOpenRead(path + Primitives::Prefab::getMetadataFilePath()))
            bytes = file->readAllBytes();
        return std::make_pair(std::move(bytes), path);
    });
    pendingFutures_.push_back({onSuccess, onFailure, std::move(result)});
    if (scene)
        sceneEntity_->registerInSceneAsUseSceneEvents(scene, this);
}

std::shared_ptr<Primitives::Asset> DataStoreWithScene::rebuild(const std::string& folder,
                                                               const std::vector<uint8_t>& metadata) {
    Scene* scene = context_->scene;
    auto* assets = scene ? servicesOf(scene)->getSystem<Infrastructure::AssetSystem>() : nullptr;
    if (!assets)
        throw Exception("DataStoreWithScene: the scene has no asset system");
    return assets->tryGetPrefabAsset(folder, metadata);
}

void DataStoreWithScene::processPendingFutures() {
    Scene* scene = context_->scene;
    for (auto it = pendingFutures_.begin(); it != pendingFutures_.end();) {
        if (it->result.wait_until(std::chrono::steady_clock::now()) != std::future_status::ready) {
            ++it;
            continue;
        }
        PendingAssetRequest request = std::move(*it);
        it = pendingFutures_.erase(it);
        auto [bytes, folder] = request.result.get();
        if (bytes.empty()) {
            if (request.onFailure)
                post(scene, request.onFailure, NOT_FOUND,
                     std::string("DataStoreWithScene::getAsset asset not found in file system"));
            continue;
        }
        // Null when the folder holds no prefab the asset system can import.
        std::shared_ptr<Primitives::Asset> asset;
        try {
            asset = rebuild(folder, bytes);
        } catch (const std::exception& e) {
            // A prefab that fails while it is rebuilt is a failed load, not a failed frame.
            BV_LOG_ERROR("DataStoreWithScene::getAsset cannot read %s: %s", folder.c_str(), e.what());
            if (request.onFailure)
                post(scene, request.onFailure, NOT_FOUND, std::string(e.what()));
            continue;
        }
        if (request.onSuccess)
            post(scene, request.onSuccess, asset);
    }
    if (pendingFutures_.empty() && !sceneEntity_->empty())
        sceneEntity_->clear();
}

void DataStoreWithScene::bindScript(Scripting::Binder& binder) {
    using Infrastructure::VisibilityLevel::INTERNAL;
    using Store = DataStoreWithScene;
    binder.beginClass<Store, GeneralDataStore>("DataStoreWithScene", INTERNAL);
    binder.addExternalMethod(
        "saveAsset",
        [](Store& s, std::shared_ptr<Primitives::Asset> asset, std::string key) { s.saveAsset(asset, key); }, INTERNAL);
    binder.addExternalMethod(
        "hasAsset", [](Store& s, std::string key) { return s.hasAsset(key); }, INTERNAL);
    binder.addExternalMethod(
        "getAsset",
        [](Store& s, std::string key, std::shared_ptr<Scripting::ScriptCallback> onSuccess,
           std::shared_ptr<Scripting::ScriptCallback> onFailure) {
            s.getAsset(key, AssetLoadedCallback::fromScript(Events::holdScriptFunction(onSuccess)),
                       AssetFailedCallback::fromScript(Events::holdScriptFunction(onFailure)));
        },
        INTERNAL);
    binder.addExternalMethod(
        "removeAsset", [](Store& s, std::string key) { s.removeAsset(key); }, INTERNAL);
    binder.endClass();
}

}  // namespace BV::Diorel
