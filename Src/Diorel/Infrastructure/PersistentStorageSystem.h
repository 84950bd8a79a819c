#pragma once
// A lens's stores that outlive one run: the persistent store, the session store (restored
// only after a cancelled preview) and the immutable launch parameters. Loaded at scene
// turn-on from the process-wide cache, the launch data or the host's persistence
// delegate; saved at turn-off as one blob with a block per store.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "Src/Common/PersistenceDelegate.h"
#include "Src/Diorel/Infrastructure/SceneSystems.h"
#include "Src/Diorel/Core/Events/TypedJSStateCallback.h"
#include "Src/Diorel/Scripting/ScriptObject.h"

namespace BV::Diorel {
class GeneralDataStore;
class DataStoreWithScene;
}  // namespace BV::Diorel

namespace BV::Diorel::Infrastructure {

namespace PersistentStorageLimits {
// The most a persistent or session store may hold; larger or unset limits come down to it.
constexpr uint32_t MAX_STORE_BYTES = 3072;
// The most one block of the saved blob may take.
constexpr int64_t MAX_BLOCK_BYTES = 3584;
}  // namespace PersistentStorageLimits

namespace PersistentStorageKeys {
inline constexpr const char* GLOBAL_STORE = "globalStore";
inline constexpr const char* SESSION_STORE = "sessionStore";
inline constexpr const char* LAUNCH_PARAMS = "launchParams";
}  // namespace PersistentStorageKeys

class PersistentStorageSystem final : public ScriptObject, public PersistentStorageBase, public ISceneSystem {
public:
    // A script's function waiting for the persistent store.
    using StoreCallback = Events::JSStateCallback<Events::EmptyArgNames, void, std::shared_ptr<GeneralDataStore>>;

    explicit PersistentStorageSystem(Scene* scene);
    ~PersistentStorageSystem() override;

    bool isOfType(std::string_view name) const override {
        return name == "ScriptObject" || name == "PersistentStorageSystem";
    }
    bool shouldUseWeakPtr() const override { return false; }
    std::string_view systemName() const override { return "PersistentStorageSystem"; }
    void sceneTurningOn() override { turnOn(); }
    void sceneTurnedOff() override { flush(); }
    int sceneTurnedOffStage() const override { return TURN_OFF_STORAGE; }

    // Loads the stores; before any component turns on.
    void turnOn();
    // Saves the stores within the limits, then releases them (pending requests are dropped).
    void flush() override;
    // Installs a loaded blob (empty: empty stores) and answers the pending requests. A blob
    // that cannot be read whole installs what was read before the damage.
    bool setPersistentStoreData(const std::string& blob) override;
    bool usesPersistenceApi() override { return true; }

    // Puts the members of one JSON object into the launch parameters; false, and nothing
    // changes, for a text that is not one.
    bool setLaunchParamsDataJSON(const std::string& json);

    // The callback gets the persistent store at the next callback run, now or once loaded.
    void getPersistentStore(const std::shared_ptr<StoreCallback>& callback);
    const std::shared_ptr<GeneralDataStore>& getCachedPersistentStore() const { return persistentStore_; }
    // Null installs a fresh empty store.
    void setPersistentStore(std::shared_ptr<GeneralDataStore> store);
    const std::shared_ptr<DataStoreWithScene>& getCachedSessionStore() const { return sessionStore_; }
    void setSessionStore(std::shared_ptr<DataStoreWithScene> store);
    const std::shared_ptr<GeneralDataStore>& getLaunchParams() const { return launchParams_; }
    Scene* getScene() const { return scene_; }

    // Queues the callback with the store; a callback whose script has gone is logged and
    // rethrown as BV::Exception.
    void tryProvidePersistentStore(const std::shared_ptr<GeneralDataStore>& store,
                                   const std::shared_ptr<StoreCallback>& callback);

    static void bindScript(Scripting::Binder& binder);

private:
    void installEmptyStores();
    void readBlob(const std::string& blob);

    std::shared_ptr<bool> alive_;
    std::shared_ptr<GeneralDataStore> persistentStore_;
    std::shared_ptr<GeneralDataStore> launchParams_;
    std::vector<std::shared_ptr<StoreCallback>> pendingRequests_;
    std::shared_ptr<DataStoreWithScene> sessionStore_;
    Scene* scene_;
    bool persistentStoreWasEmpty_ = false;
    bool sessionStoreWasEmpty_ = false;
};

}  // namespace BV::Diorel::Infrastructure
