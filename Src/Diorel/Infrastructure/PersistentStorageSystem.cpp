/*
 * Moves a lens's stores between memory and one serialised blob. turnOn() takes the launch
 * parameters first and then asks the process-wide cache for the blob, which reaches
 * setPersistentStoreData() either at once or through a callback; that method installs fresh
 * stores, fills them through readBlob() and answers the waiting script callbacks. A null
 * persistentStore_ is the shared sign for "not loaded": while it lasts, getPersistentStore()
 * queues its callbacks. flush() writes the blocks, checks their sizes, hands the bytes to the
 * cache and drops both stores, which brings back the not-loaded state.
 */
#include "Src/Diorel/Infrastructure/PersistentStorageSystem.h"

#include <nlohmann/json.hpp>

#include "Src/Common/ExceptionBase.h"
#include "Src/Common/Log.h"
#include "Src/Diorel/Core/DiorelContext.h"
#include "Src/Diorel/Core/PersistentStorageCache.h"
#include "Src/Diorel/Core/LensContext.h"
#include "Src/Diorel/Core/ISceneServices.h"
#include "Src/Diorel/ScriptObjects/DataStoreWithScene/DataStoreWithScene.h"
#include "Src/Diorel/ScriptObjects/GeneralDataStore.h"
#include "Src/Diorel/Scripting/Binder.h"
#include "Src/Diorel/Scripting/Duk/Glue/Pushers.h"
#include "Src/Diorel/Scripting/ScriptCallbackReader.h"
#include "Src/Diorel/Scripting/Visibility.h"
#include "Src/Diorel/Core/Serialization/BinaryDeserializer.h"
#include "Src/Diorel/Core/Serialization/BinarySerializer.h"
#include "lenses/launchdata.pb.h"

namespace BV::Diorel::Infrastructure {

namespace {
using namespace PersistentStorageLimits;
namespace Keys = PersistentStorageKeys;

// Lowers a limit but never raises one: 0 (unset) and 10000 both become 3072, while 1000 stays
// 1000. Every store that becomes persistentStore_ or sessionStore_ passes through here, and
// flush() counts on that when it compares blocks with MAX_BLOCK_BYTES.
void applyLimit(GeneralDataStore& store) {
    const uint32_t limit = store.getMaxSerializedSizeInBytes();
    if (limit == 0 || limit > MAX_STORE_BYTES)
        store.setMaxSerializedSizeInBytes(MAX_STORE_BYTES);
}

bool restoresSession(const LensContext* lens) {
    return lens && lens->launchMetadata &&
           lens->launchMetadata->entry_point() == velmo::lenses::LaunchData_EntryPoint_PREVIEW_CANCEL;
}

// The array must not be empty, since front() on an empty one is undefined; the caller checks this.
// [1, "a", 2.5] is stored as the floats 1 and 2.5. An array that starts with null, an object or
// another array stores nothing under the key.
void putJsonArray(GeneralDataStore& store, const std::string& key, const nlohmann::json& array) {
    const auto& first = array.front();
    // Only the first element's kind counts; elements of another kind are left out.
    if (first.is_boolean()) {
        std::vector<bool> values;
        for (const auto& element : array)
            if (element.is_boolean())
                values.push_back(element.get<bool>());
        store.put(key, values);
    } else if (first.is_number()) {
        std::vector<float> values;
        for (const auto& element : array)
            if (element.is_number())
                values.push_back(element.get<float>());
        store.put(key, values);
    } else if (first.is_string()) {
        std::vector<std::string> values;
        for (const auto& element : array)
            if (element.is_string())
                values.push_back(element.get<std::string>());
        store.put(key, values);
    }
}
}  // namespace

PersistentStorageSystem::PersistentStorageSystem(Scene* scene)
    : alive_(std::make_shared<bool>(true)), launchParams_(std::make_shared<GeneralDataStore>(true)), scene_(scene) {}

PersistentStorageSystem::~PersistentStorageSystem() = default;

void PersistentStorageSystem::turnOn() {
    const LensContext* lens = scene_ ? servicesOf(scene_)->getLensContext().get() : nullptr;
    if (!lens)
        return;
    // Must come before the cache lookup: readBlob() takes saved launch parameters only while
    // launchParams_ is still empty, so filling it later would let the saved ones in.
    if (lens->launchMetadata && lens->launchMetadata->has_launch_params())
        setLaunchParamsDataJSON(lens->launchMetadata->launch_params().data());
    auto& cache = DiorelContext::current()->getPersistentStorageCache();
    // The callback can outlive this system, so it holds alive_ weakly and touches `this` only
    // after the lock succeeds. The destructor releases the one strong reference, after which a
    // late blob is ignored.
    const auto [found, blob] = cache.get(*lens, [this, alive = std::weak_ptr<bool>(alive_)](const std::string& loaded) {
        if (alive.lock())
            setPersistentStoreData(loaded);
    });
    if (found && alive_)
        setPersistentStoreData(blob);
}

// Replaces both stores with new objects, so a script that kept an earlier store no longer shares
// it with the system. The launch parameters are left alone, as they may already hold the host's
// values.
void PersistentStorageSystem::installEmptyStores() {
    persistentStore_ = std::make_shared<GeneralDataStore>(false);
    applyLimit(*persistentStore_);
    sessionStore_ = std::make_shared<DataStoreWithScene>(scene_);
    applyLimit(*sessionStore_);
}

void PersistentStorageSystem::readBlob(const std::string& blob) {
    Serialization::BinaryDeserializer reader(reinterpret_cast<const uint8_t*>(blob.data()), blob.size(), scene_);
    // One known key is enough to mark the newer form. The test has to precede any read, because
    // the older form has no block to enter and is read from the top level.
    const bool blocks = reader.hasValue(Keys::GLOBAL_STORE) || reader.hasValue(Keys::SESSION_STORE) ||
                        reader.hasValue(Keys::LAUNCH_PARAMS);
    if (!blocks) {
        // The older form: the whole blob is the persistent store.
        persistentStore_->read(&reader);
        return;
    }
    if (reader.hasValue(Keys::GLOBAL_STORE)) {
        reader.begin(Keys::GLOBAL_STORE);
        persistentStore_->read(&reader);
        reader.end();
    }
    const LensContext* lens = scene_ ? servicesOf(scene_)->getLensContext().get() : nullptr;
    // A saved session block is skipped on an ordinary launch, so sessionStore_ then stays the
    // empty store installed before the read.
    if (reader.hasValue(Keys::SESSION_STORE) && restoresSession(lens)) {
        reader.begin(Keys::SESSION_STORE);
        sessionStore_->read(&reader);
        reader.end();
    }
    // Parameters the host launched the lens with win over saved ones.
    if (reader.hasValue(Keys::LAUNCH_PARAMS) && launchParams_->size() == 0) {
        reader.begin(Keys::LAUNCH_PARAMS);
        launchParams_->read(&reader);
        reader.end();
    }
}

bool PersistentStorageSystem::setPersistentStoreData(const std::string& blob) {
    // Installed before the blob is looked at, so that even an empty or unreadable blob leaves
    // non-null stores and the lines below can dereference them.
    installEmptyStores();
    if (!blob.empty()) {
        try {
            readBlob(blob);
        } catch (const std::exception&) {
            // The stores keep what was read before the damage.
            BV_LOG_ERROR("Failed to deserialize persistent store");
        }
    }
    // Remembered for flush(), which has to tell a store that began empty from one that a script
    // has emptied since.
    if (persistentStore_->size() == 0)
        persistentStoreWasEmpty_ = true;
    if (sessionStore_->size() == 0)
        sessionStoreWasEmpty_ = true;
    std::vector<std::shared_ptr<StoreCallback>> pending;
    // The member list is emptied before any callback is handed the store, so the loop runs over a
    // list nothing else can change, and a later load does not answer the same requests again.
    pending.swap(pendingRequests_);
    for (const auto& callback : pending)
        tryProvidePersistentStore(persistentStore_, callback);
    return true;
}

bool PersistentStorageSystem::setLaunchParamsDataJSON(const std::string& json) {
    // With exceptions switched off, malformed text comes back as a discarded value instead of a
    // throw. Both checks run before the first put, so a refused text leaves the parameters
    // untouched.
    const auto parsed = nlohmann::json::parse(json, nullptr, false);
    if (parsed.is_discarded() || !parsed.is_object())
        return false;
    // nlohmann keeps object members in ascending key order.
    for (const auto& [key, value] : parsed.items()) {
        // Numbers are narrowed to float, so an integer such as 16777217 is stored as 16777216.
        // Null, nested objects and empty arrays match no branch and are skipped.
        if (value.is_boolean())
            launchParams_->put(key, value.get<bool>());
        else if (value.is_number())
            launchParams_->put(key, value.get<float>());
        else if (value.is_string())
            launchParams_->put(key, value.get<std::string>());
        else if (value.is_array() && !value.empty())
            putJsonArray(*launchParams_, key, value);
    }
    return true;
}

void PersistentStorageSystem::flush() {
    // An empty store still gets a block if it had content when loaded. With two entries loaded and
    // both removed by a script, size() is 0 and wasEmpty is false, so the empty block is written
    // and the removal is saved; a store that was empty at load and still is gets none.
    const auto blockOf = [](const std::shared_ptr<GeneralDataStore>& store, bool wasEmpty) {
        return store && (store->size() > 0 || !wasEmpty);
    };
    const bool writeGlobal = blockOf(persistentStore_, persistentStoreWasEmpty_);
    const bool writeSession = blockOf(sessionStore_, sessionStoreWasEmpty_);
    bool writeLaunch = launchParams_->size() > 0;

    // Serialises everything from scratch on each call, because the launch block may have to be
    // left out on a second pass. sizes receives running totals after each block, not block sizes:
    // totals of 1000, 1500 and 6000 mean blocks of 1000, 500 and 4500 bytes. A skipped block
    // repeats the total before it.
    const auto write = [&](bool withLaunch, int64_t sizes[3]) {
        Serialization::BinarySerializer writer;
        const auto block = [&](const char* key, GeneralDataStore& store) {
            writer.begin(key);
            store.write(&writer);
            writer.end();
        };
        if (writeGlobal)
            block(Keys::GLOBAL_STORE, *persistentStore_);
        sizes[0] = static_cast<int64_t>(writer.writtenSize());
        if (writeSession)
            block(Keys::SESSION_STORE, *sessionStore_);
        sizes[1] = static_cast<int64_t>(writer.writtenSize());
        if (withLaunch)
            block(Keys::LAUNCH_PARAMS, *launchParams_);
        sizes[2] = static_cast<int64_t>(writer.writtenSize());
        std::vector<char> bytes;
        writer.close(bytes);
        // The host's persistence delegate takes the blob as bytes.
        return std::vector<uint8_t>(bytes.begin(), bytes.end());
    };
    int64_t sizes[3] = {0, 0, 0};
    std::vector<uint8_t> bytes = write(writeLaunch, sizes);
    // In the example above the launch block's 4500 bytes exceed 3584, so the blob is rebuilt
    // without it and the totals become 1000, 1500 and 1500. The checks below then see the second
    // pass.
    if (sizes[2] - sizes[1] > MAX_BLOCK_BYTES) {
        // Only the host's launch parameters can outgrow a block (the stores are kept within
        // their limit): the lens's own data is still saved.
        BV_LOG_WARNING("[PersistentStore] The launch parameters take more than %lld bytes and are not saved.\n",
                       static_cast<long long>(MAX_BLOCK_BYTES));
        writeLaunch = false;
        bytes = write(false, sizes);
    }
    // One store block over the limit holds back the whole blob, the other store included. A total
    // of 0 in sizes[2] means no block was written, and then neither the message nor the save
    // happens.
    const bool blockTooLarge = sizes[0] > MAX_BLOCK_BYTES || sizes[1] - sizes[0] > MAX_BLOCK_BYTES;
    if (sizes[2] > 0 && blockTooLarge)
        BV_LOG(::BV::LogType::USER,
               "[PersistentStore] You have reached maximum allowed size of stores which is %u. The new store "
               "won't be written.\n",
               MAX_STORE_BYTES);
    else if (sizes[2] > 0 && scene_ && servicesOf(scene_)->getLensContext())
        DiorelContext::current()->getPersistentStorageCache().save(*servicesOf(scene_)->getLensContext(), bytes);
    // Comes last, since the writes above read the stores through these pointers.
    pendingRequests_.clear();
    persistentStore_.reset();
    sessionStore_.reset();
}

void PersistentStorageSystem::tryProvidePersistentStore(const std::shared_ptr<GeneralDataStore>& store,
                                                        const std::shared_ptr<StoreCallback>& callback) {
    if (!callback)
        return;
    try {
        (*callback)(store);
    } catch (const std::exception& error) {
        BV_LOG_ERROR("Error while processing function in PersistentStorageSystem %s\n", error.what());
        throw Exception(error.what());
    }
}

void PersistentStorageSystem::getPersistentStore(const std::shared_ptr<StoreCallback>& callback) {
    if (persistentStore_)
        tryProvidePersistentStore(persistentStore_, callback);
    else if (callback)
        pendingRequests_.push_back(callback);
}

void PersistentStorageSystem::setPersistentStore(std::shared_ptr<GeneralDataStore> store) {
    // Null clears a loaded store to a fresh one; before the load there is nothing to clear and
    // the store stays absent until the load installs one.
    if (!store && persistentStore_)
        store = std::make_shared<GeneralDataStore>(false);
    // The limit is applied after the assignment, so a store handed in by a script is held to the
    // same maximum as a loaded one.
    persistentStore_ = std::move(store);
    if (persistentStore_)
        applyLimit(*persistentStore_);
}

void PersistentStorageSystem::setSessionStore(std::shared_ptr<DataStoreWithScene> store) {
    if (!store && sessionStore_)
        store = std::make_shared<DataStoreWithScene>(scene_);
    sessionStore_ = std::move(store);
    if (sessionStore_)
        applyLimit(*sessionStore_);
}

void PersistentStorageSystem::bindScript(Scripting::Binder& binder) {
    using namespace VisibilityLevel;
    using System = PersistentStorageSystem;
    using StorePtr = std::shared_ptr<GeneralDataStore>;
    binder.beginClass<System, ScriptObject>("PersistentStorageSystem", PUBLIC);
    binder.addExternalMethod(
        "getPersistentStore",
        [](System& s, std::shared_ptr<Scripting::ScriptCallback> callback) {
            s.getPersistentStore(StoreCallback::fromScript(Events::holdScriptFunction(callback)));
        },
        RESTRICTED);
    binder.addExternalMethod(
        "getPersistentStoreIfLoaded", [](System& s) { return s.getCachedPersistentStore(); }, RESTRICTED);
    binder.addExternalMethod(
        "setPersistentStore", [](System& s, StorePtr store) { s.setPersistentStore(std::move(store)); }, RESTRICTED);
    binder.addProperty(
        "store", [](System& s) { return s.getCachedPersistentStore(); },
        [](System& s, StorePtr store) { s.setPersistentStore(std::move(store)); }, PUBLIC);
    // The setter accepts any script object and casts it. One that is not a DataStoreWithScene
    // becomes null, which setSessionStore() treats as a request to clear.
    binder.addProperty(
        "sessionStore", [](System& s) { return s.getCachedSessionStore(); },
        [](System& s, std::shared_ptr<ScriptObject> store) {
            s.setSessionStore(std::dynamic_pointer_cast<DataStoreWithScene>(store));
        },
        INTERNAL);
    binder.endClass();
}

}  // namespace BV::Diorel::Infrastructure
