#pragma once
// A general data store that also keeps assets of its scene: an asset saved under a key
// becomes a prefab folder inside the lens's own store folder, and the key holds that
// folder's path. Every path the store opens or deletes is confined to that folder
// (symbolic links resolved), and a prefab is written under a pending name and renamed
// when complete, so a crash leaves no half prefab that a key could name.

#include <cstdint>
#include <future>
#include <list>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Src/Diorel/Infrastructure/SceneSystems.h"
#include "Src/Diorel/ScriptObjects/GeneralDataStore.h"

namespace BV::Threading {
class ThreadPool;
}
namespace BV::Diorel {
class Scene;
namespace Infrastructure {
class SceneEntity;
}
namespace Primitives {
class Asset;
}
namespace Events {
struct EmptyArgNames;
template <typename ArgNames, typename Result, typename... Args>
class JSStateCallback;
}  // namespace Events
}  // namespace BV::Diorel

namespace BV::Diorel {

// What the store's background work needs of it: its scene, and the one-thread pool the
// first removal or load makes.
struct DataStoreWithSceneContext {
    Scene* scene = nullptr;
    std::shared_ptr<Threading::ThreadPool> threadPool;
};

class DataStoreWithScene : public GeneralDataStore, public Infrastructure::IUseSceneEvents {
public:
    // What a finished load hands back: the asset (null when none could be rebuilt), or a
    // failure code and message.
    using AssetLoadedCallback =
        Events::JSStateCallback<Events::EmptyArgNames, void, std::shared_ptr<Primitives::Asset>>;
    using AssetFailedCallback = Events::JSStateCallback<Events::EmptyArgNames, void, int32_t, std::string>;

    static constexpr int32_t NOT_FOUND = 400;
    static constexpr int32_t OUTSIDE_THE_STORE = 403;

    // The store folder: the user-data cache's "Prefab" folder, one folder per lens.
    explicit DataStoreWithScene(Scene* scene);
    // A store over a given folder (tests, and hosts that keep their own cache).
    DataStoreWithScene(Scene* scene, std::string storeFolder);
    ~DataStoreWithScene() override;

    bool isOfType(std::string_view name) const override {
        return name == "DataStoreWithScene" || GeneralDataStore::isOfType(name);
    }
    std::string_view getTypeName() const override { return "DataStoreWithScene"; }
    const std::string& getStoreFolder() const { return storeFolder_; }
    // The folder of one lens below a cache folder: "<cache>/Prefab/<lens id>", the id's
    // bytes other than letters, digits, "-" and "_" written as %XX.
    static std::string lensStoreFolder(const std::string& cacheFolder, const std::string& lensId);

    // Replaces the key's asset; "Input asset is empty" for a null asset (the previous
    // asset is removed first).
    void saveAsset(const std::shared_ptr<Primitives::Asset>& asset, const std::string& key);
    bool hasAsset(const std::string& key) const;
    // Reads the prefab in the background; the callbacks run with the scene's event
    // callbacks, never inside this call or the frame update.
    void getAsset(const std::string& key, const std::shared_ptr<AssetLoadedCallback>& onSuccess,
                  const std::shared_ptr<AssetFailedCallback>& onFailure);
    void removeAsset(const std::string& key);

    // The folder's own path for a stored text (relative texts are inside the folder);
    // empty when it lies outside, through a symbolic link too.
    std::string confine(const std::string& text) const;

    const std::shared_ptr<DataStoreWithSceneContext>& getContext() const { return context_; }

    // Once per frame while a load is pending: hands every finished read to its callback.
    void update() override { processPendingFutures(); }
    void processPendingFutures();
    void turnOff() override {}

    static void bindScript(Scripting::Binder& binder);

private:
    struct PendingAssetRequest {
        std::shared_ptr<AssetLoadedCallback> onSuccess;
        std::shared_ptr<AssetFailedCallback> onFailure;
        std::future<std::pair<std::vector<uint8_t>, std::string>> result;
    };
    Threading::ThreadPool& pool();
    std::string textOf(const std::string& key) const;
    // The asset the folder's prefab holds, through the scene's asset system; null when the
    // folder holds no prefab it can import.
    std::shared_ptr<Primitives::Asset> rebuild(const std::string& folder, const std::vector<uint8_t>& metadata);
    std::string writePrefab(const std::shared_ptr<Primitives::Asset>& asset);
    void removeLeftovers();

    std::shared_ptr<DataStoreWithSceneContext> context_;
    std::string storeFolder_;
    std::list<PendingAssetRequest> pendingFutures_;
    std::unique_ptr<Infrastructure::SceneEntity> sceneEntity_;
};

}  // namespace BV::Diorel
