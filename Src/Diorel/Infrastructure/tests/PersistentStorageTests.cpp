/*
 * Runs the persistent storage system of a lens through open, turn-on and turn-off against a fake
 * host, and checks what is loaded, cached and written back. Most tests seed or read the host's
 * blob, whose named blocks hold the persistent store, the session store and the launch parameters.
 * Opening and turning on bring the stores in, through the cache or the host; turning off saves
 * them and lets them go. Script results are read through eval, and script callbacks need a
 * separate callback run before their effects show.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Src/Common/Log.h"
#include "Src/Diorel/Core/PersistentStorageCache.h"
#include "Src/Diorel/Infrastructure/PersistentStorageSystem.h"
#include "Src/Diorel/Infrastructure/tests/StoreLens.h"
#include "Src/Diorel/ScriptObjects/DataStoreWithScene/DataStoreWithScene.h"
#include "Src/Diorel/ScriptObjects/GeneralDataStore.h"
#include "Src/Diorel/Core/Serialization/BinaryDeserializer.h"
#include "Src/Diorel/Core/Serialization/BinarySerializer.h"
#include "testing/engine/LogCapture.h"

using namespace BV::Diorel;
using BV::Diorel::Infrastructure::PersistentStorageSystem;
using BV::Diorel::Testing::FakePersistence;
using BV::Diorel::Testing::StoreLens;
namespace Keys = BV::Diorel::Infrastructure::PersistentStorageKeys;

namespace {
// Joins a lens to the fake host that answers its load and save requests. The member order matters:
// the constructor builds the lens from delegates(), which copies the host pointer, so host must be
// declared, and therefore constructed, before lens.
struct HostLens {
    HostLens() : lens(delegates()) {}
    BV::EffectDelegates delegates() {
        BV::EffectDelegates d;
        d.persistence = host;
        return d;
    }
    // Goes through the lens's scene, so the lens has to be opened first.
    PersistentStorageSystem& storage() { return *lens.scene->getSystem<Infrastructure::PersistentStorageSystem>(); }
    // Dereferences the cached store without a check. It is usable only while a store is installed:
    // not before the host has answered, and not after turn-off, when the cached pointer is null.
    GeneralDataStore& store() { return *storage().getCachedPersistentStore(); }
    // Returned by reference, so a test can plant a blob before the lens opens and read the saved
    // one after turn-off.
    std::string& savedBlob() { return host->blobs["store-lens"]; }

    std::shared_ptr<FakePersistence> host = std::make_shared<FakePersistence>();
    StoreLens lens;
};

// A blob with the given blocks, as a turn-off writes it.
std::string blobOf(const std::vector<std::pair<const char*, GeneralDataStore*>>& blocks) {
    // Each store is written between a keyed begin and its end, in the order of the list. An empty
    // store still gets its block, and the store pointers must not be null.
    Serialization::BinarySerializer writer;
    for (const auto& [key, store] : blocks) {
        writer.begin(key);
        store->write(&writer);
        writer.end();
    }
    std::string bytes;
    writer.close(bytes);
    return bytes;
}

// Looks for the key at the top level of the blob only, so it tells whether a block was written,
// not whether it has entries.
bool blobHas(const std::string& blob, const char* key) {
    Serialization::BinaryDeserializer reader(reinterpret_cast<const uint8_t*>(blob.data()), blob.size());
    return reader.hasValue(key);
}

velmo::lenses::LaunchData launchWith(velmo::lenses::LaunchData_EntryPoint entry, const std::string& params = {}) {
    velmo::lenses::LaunchData launch;
    // With empty params the launch parameters stay unset, so the launch carries an entry point
    // alone.
    launch.set_entry_point(entry);
    if (!params.empty())
        launch.mutable_launch_params()->set_data(params);
    return launch;
}
}  // namespace

TEST(PersistentStorage, KeepsStoresAcrossRunsThroughTheCacheAndTheHost) {
    HostLens lens;
    lens.lens.open();
    lens.lens.turnOn();
    EXPECT_EQ(lens.lens.eval(
                  "(persistentStorageSystem.store.putInt('runs', 1), persistentStorageSystem.store.getInt('runs'))"),
              "1");
    lens.lens.turnOff();
    // One save from one turn-off; the cache and the host's blob now both hold runs = 1, which the
    // two later runs tell apart by the request count.
    EXPECT_EQ(lens.host->saves, 1);
    EXPECT_FALSE(lens.storage().getCachedPersistentStore()) << "released at turn-off";

    lens.lens.open();
    lens.lens.turnOn();
    EXPECT_EQ(lens.host->requests, 1) << "the second run finds the blob in the cache";
    EXPECT_EQ(lens.store().getValue<int32_t>("runs"), 1);
    lens.lens.turnOff();

    // Drops the cached blob, so the third run can only get its value from what the host saved.
    BV::Diorel::DiorelContext::current()->clearOnLensSwitch();
    lens.lens.open();
    lens.lens.turnOn();
    EXPECT_EQ(lens.host->requests, 2) << "after a lens switch the host is asked again";
    EXPECT_EQ(lens.store().getValue<int32_t>("runs"), 1);
}

TEST(PersistentStorage, AnswersEarlyRequestsInOrderOnceTheHostAnswers) {
    HostLens lens;
    GeneralDataStore saved;
    saved.putInt("n", 7);
    // The blob has to be in place before the lens opens, since the load takes what the host holds.
    lens.savedBlob() = blobOf({{Keys::GLOBAL_STORE, &saved}});
    lens.host->answer = FakePersistence::Answer::Later;
    lens.lens.open();
    lens.lens.turnOn();
    // The second callback reads n before it writes 8. Served in order, both see 7 and the result
    // is a7,b7; served the other way round, the first one would read 8.
    lens.lens.eval(
        "(globalThis.order = [], persistentStorageSystem.getPersistentStore(function (s) { order.push('a' + "
        "s.getInt('n')); }), persistentStorageSystem.getPersistentStore(function (s) { order.push('b' + "
        "s.getInt('n')); s.putInt('n', 8); }))");
    EXPECT_EQ(lens.lens.eval("persistentStorageSystem.getPersistentStoreIfLoaded()"), "null");
    // Installs the store and serves both requests natively, but the script functions are only
    // queued, so order is still empty on the next line.
    lens.host->answerWaiting();
    EXPECT_EQ(lens.lens.eval("order.join()"), "") << "script functions run at the next callback run";
    lens.lens.runCallbacks();
    EXPECT_EQ(lens.lens.eval("order.join()"), "a7,b7");
    EXPECT_EQ(lens.store().getValue<int32_t>("n"), 8) << "both got the one installed store";
}

TEST(PersistentStorage, AHostThatNeverAnswersLeavesNoStoreAndDropsTheRequests) {
    HostLens lens;
    lens.host->answer = FakePersistence::Answer::Never;
    lens.lens.open();
    lens.lens.turnOn();
    int answers = 0;
    auto request = PersistentStorageSystem::StoreCallback::fromNative(
        [&answers](const std::shared_ptr<GeneralDataStore>&) { ++answers; });
    // A weak pointer watches the request without keeping it alive. Once the local pointer is
    // reset, the storage system's own reference decides whether it has expired.
    const std::weak_ptr<PersistentStorageSystem::StoreCallback> waiting = request;
    lens.storage().getPersistentStore(request);
    request.reset();
    EXPECT_FALSE(waiting.expired()) << "the request waits for the host";
    lens.lens.turnOff();
    EXPECT_TRUE(waiting.expired()) << "dropped at turn-off";
    EXPECT_EQ(answers, 0);
    // No store was ever loaded in this run, so turn-off has nothing to write and the host's blob
    // is left alone.
    EXPECT_EQ(lens.host->saves, 0);
}

TEST(PersistentStorage, SavesOnlyTheBlocksThatCarrySomething) {
    HostLens lens;
    GeneralDataStore previous;
    previous.putInt("n", 1);
    lens.lens.open();
    lens.lens.turnOn();
    lens.lens.turnOff();
    EXPECT_EQ(lens.host->saves, 0) << "an empty store that stays empty writes nothing";

    lens.savedBlob() = blobOf({{Keys::GLOBAL_STORE, &previous}});
    // The first run went through the cache too, so without this the next one could miss the blob
    // just planted in the host.
    BV::Diorel::DiorelContext::current()->clearOnLensSwitch();
    lens.lens.open();
    lens.lens.turnOn();
    // Takes out the only entry. The store is now as empty as in the first run, but it was loaded
    // with n = 1, and skipping the save would bring n back on the next load.
    lens.store().remove("n");
    lens.lens.turnOff();
    ASSERT_EQ(lens.host->saves, 1) << "a store emptied in this run is saved empty";
    EXPECT_TRUE(blobHas(lens.savedBlob(), Keys::GLOBAL_STORE));
    EXPECT_FALSE(blobHas(lens.savedBlob(), Keys::SESSION_STORE));
    lens.lens.open();
    lens.lens.turnOn();
    EXPECT_EQ(lens.store().size(), 0u);
}

TEST(PersistentStorage, RestoresTheSessionOnlyAfterACancelledPreview) {
    GeneralDataStore global;
    global.putInt("g", 1);
    GeneralDataStore session;
    session.putInt("s", 2);
    GeneralDataStore savedParams;
    savedParams.putInt("p", 3);
    const std::string blob =
        blobOf({{Keys::GLOBAL_STORE, &global}, {Keys::SESSION_STORE, &session}, {Keys::LAUNCH_PARAMS, &savedParams}});
    // One launch and what should come back from the same saved blob: session for the entry s,
    // savedParams for the entry p.
    struct Case {
        const char* name;
        std::optional<velmo::lenses::LaunchData> launch;
        bool session;
        bool savedParams;
    };
    const Case cases[] = {
        {"no launch", std::nullopt, false, true},
        {"live camera", launchWith(velmo::lenses::LaunchData_EntryPoint_LIVE_CAMERA), false, true},
        {"cancelled preview", launchWith(velmo::lenses::LaunchData_EntryPoint_PREVIEW_CANCEL), true, true},
        {"launch parameters win", launchWith(velmo::lenses::LaunchData_EntryPoint_PREVIEW_CANCEL, R"({"q": 1})"), true,
         false},
    };
    for (const auto& c : cases) {
        HostLens lens;
        // Every case has its own host and lens, so a turn-on in one case can't change the blob the
        // next one loads.
        lens.savedBlob() = blob;
        // The pointer refers into the cases array, which outlives the lens. A null pointer stands
        // for opening without launch data.
        lens.lens.open(c.launch ? &*c.launch : nullptr);
        lens.lens.turnOn();
        EXPECT_EQ(lens.store().getValue<int32_t>("g"), 1) << c.name;
        EXPECT_EQ(lens.storage().getCachedSessionStore()->hasValueForKey("s"), c.session) << c.name;
        // In the last case the launch brings q = 1, so the saved p = 3 is not restored, although
        // the session still is.
        EXPECT_EQ(lens.storage().getLaunchParams()->hasValueForKey("p"), c.savedParams) << c.name;
    }
}

TEST(PersistentStorage, ReadsTheOlderFormAndKeepsWhatADamagedBlobHeldBeforeTheDamage) {
    GeneralDataStore old;
    old.putInt("legacy", 5);
    Serialization::BinarySerializer writer;
    // Written straight into the root, with no keyed block around it, unlike what blobOf makes.
    old.write(&writer);
    std::string legacy;
    writer.close(legacy);

    HostLens lens;
    lens.savedBlob() = legacy;
    lens.lens.open();
    lens.lens.turnOn();
    EXPECT_EQ(lens.store().getValue<int32_t>("legacy"), 5) << "a blob without blocks is the persistent store";

    // A persistent store whose second entry has a kind no store writes: the first one is kept, the damaged one
    // leaves no key, and the launch parameters after it are not read.
    Serialization::BinarySerializer damaged;
    damaged.begin(Keys::GLOBAL_STORE);
    // Entries are unnamed blocks inside the store block, each with its key, a kind under t and a
    // value under v. This one is valid and reads back as first = true.
    damaged.begin();
    damaged.writeString(GeneralDataStore::KeyField, "first");
    damaged.writeInt32(BV::Serialization::SerializationKey{"t"}, 1);
    damaged.writeBool(BV::Serialization::SerializationKey{"v"}, true);
    damaged.end();
    damaged.begin();
    damaged.writeString(GeneralDataStore::KeyField, "broken");
    // The kind 999 makes reading fail here, after the key has been read. That is why the size
    // check expects 1: a key without a value must not stay behind.
    damaged.writeInt32(BV::Serialization::SerializationKey{"t"}, 999);
    damaged.end();
    damaged.end();
    GeneralDataStore params;
    params.putInt("p", 1);
    damaged.begin(Keys::LAUNCH_PARAMS);
    params.write(&damaged);
    damaged.end();
    std::string halfRead;
    damaged.close(halfRead);
    {
        HostLens broken;
        broken.savedBlob() = halfRead;
        // Has to exist before the lens opens, or the message logged during the load would be
        // missed.
        BV::Testing::LogCapture capture;
        broken.lens.open();
        broken.lens.turnOn();
        EXPECT_EQ(capture.count("Failed to deserialize persistent store"), 1u);
        ASSERT_TRUE(broken.storage().getCachedPersistentStore());
        EXPECT_EQ(broken.store().size(), 1u);
        EXPECT_EQ(broken.store().getValue<bool>("first"), true);
        EXPECT_FALSE(broken.storage().getLaunchParams()->hasValueForKey("p"));
        EXPECT_EQ(broken.storage().getCachedSessionStore()->size(), 0u);
    }

    // Bytes that don't parse at all still end in an installed, empty store rather than a null one,
    // so scripts have something to work with.
    HostLens garbage;
    garbage.savedBlob() = "not a blob at all";
    garbage.lens.open();
    garbage.lens.turnOn();
    ASSERT_TRUE(garbage.storage().getCachedPersistentStore());
    EXPECT_EQ(garbage.store().size(), 0u);
}

TEST(PersistentStorage, FillsLaunchParametersFromOneJsonObject) {
    // The launch parameters are there as soon as the scene is open; no host answer or turn-on is
    // needed.
    StoreLens lens;
    auto& storage = *lens.open().getSystem<Infrastructure::PersistentStorageSystem>();
    auto& params = *storage.getLaunchParams();
    // Text whose root is an array and text cut off in the middle are both refused, and neither
    // leaves an entry behind.
    EXPECT_FALSE(storage.setLaunchParamsDataJSON("[1, 2]"));
    EXPECT_FALSE(storage.setLaunchParamsDataJSON("{\"a\": "));
    EXPECT_EQ(params.size(), 0u);
    ASSERT_TRUE(storage.setLaunchParamsDataJSON(
        R"({"b": true, "n": 2, "s": "text", "l": [1, 2.5], "e": [], "z": null, "o": {"x": 1}, "m": ["a", 1, "c"]})"));
    // Of the eight members b, n, s, l and m are kept, while e, z and o are dropped. In the mixed
    // array m the number is left out and the strings stay, giving a and c.
    EXPECT_EQ(params.size(), 5u) << "empty arrays, nulls and objects are skipped";
    EXPECT_EQ(params.getValue<bool>("b"), true);
    EXPECT_EQ(params.getValue<float>("n"), 2.0f);
    EXPECT_EQ(params.getValue<std::string>("s"), "text");
    EXPECT_EQ(params.getValue<std::vector<float>>("l"), (std::vector<float>{1.0f, 2.5f}));
    EXPECT_EQ(params.getValue<std::vector<std::string>>("m"), (std::vector<std::string>{"a", "c"}));
    // Native code filled this store just above, but a script's put is refused with an error.
    EXPECT_EQ(lens.eval("launchParams.putInt('x', 1)"), "ERROR: Cannot put value into immutable store.");
}

TEST(PersistentStorage, BringsStoreLimitsDownToTheMaximum) {
    HostLens lens;
    lens.lens.open();
    lens.lens.turnOn();
    EXPECT_EQ(lens.store().getMaxSerializedSizeInBytes(), 3072u);
    auto own = std::make_shared<GeneralDataStore>();
    own->setMaxSerializedSizeInBytes(100);
    lens.storage().setPersistentStore(own);
    // The maximum is a ceiling, not a fixed value: 100 lies below 3072 and is left as it was.
    EXPECT_EQ(own->getMaxSerializedSizeInBytes(), 100u);
    // After the load, null means a fresh store: the old one is replaced, and the new one has the
    // 3072 limit again.
    lens.storage().setPersistentStore(nullptr);
    EXPECT_NE(lens.storage().getCachedPersistentStore(), own);
    EXPECT_EQ(lens.store().getMaxSerializedSizeInBytes(), 3072u);
    // Past the limit the value stays and the lens is told.
    EXPECT_EQ(lens.lens.eval("(function(){ var s = persistentStorageSystem.store; globalThis.full = 0;"
                             " s.onStoreFull = function () { full += 1; }; s.putString('big', 'x'.repeat(4000));"
                             " return s.getString('big').length; })()"),
              "4000");
    // onStoreFull is a script function, so it runs with the callbacks and not inside putString;
    // one put past the limit gives one call.
    lens.lens.runCallbacks();
    EXPECT_EQ(lens.lens.eval("full"), "1");

    HostLens early;
    early.host->answer = FakePersistence::Answer::Never;
    early.lens.open();
    early.lens.turnOn();
    early.lens.eval("persistentStorageSystem.store = null; persistentStorageSystem.sessionStore = null");
    EXPECT_EQ(
        early.lens.eval("persistentStorageSystem.store === null && persistentStorageSystem.sessionStore === null"),
        "true")
        << "before the load null clears nothing: the stores stay absent";
    // A store handed over before the host has answered is installed at once, and its limit is
    // brought to the maximum as well.
    auto given = std::make_shared<GeneralDataStore>();
    early.storage().setPersistentStore(given);
    EXPECT_EQ(early.storage().getCachedPersistentStore(), given);
    EXPECT_EQ(given->getMaxSerializedSizeInBytes(), 3072u);
}

// A store block past the limit blocks the whole save, told on the user's log level; the previous blob stays.
TEST(PersistentStorage, KeepsThePreviousBlobWhenAStoreBlockOutgrowsTheLimit) {
    HostLens lens;
    lens.lens.open();
    lens.lens.turnOn();
    lens.store().putInt("small", 1);
    lens.lens.turnOff();
    ASSERT_EQ(lens.host->saves, 1);
    // Copied, because savedBlob() refers to the host's own string, which a save would change along
    // with it.
    const std::string previous = lens.savedBlob();

    lens.lens.open();
    lens.lens.turnOn();
    auto big = std::make_shared<GeneralDataStore>();
    // 4000 characters exceed the limit of 3072 by themselves, whatever the block adds around them.
    big->putString("big", std::string(4000, 'x'));
    lens.storage().setPersistentStore(big);
    // Starts right before the turn-off, so that only messages from the save are counted.
    BV::Testing::LogCapture capture(BV::Testing::LogCapture::ALL_TYPES);
    lens.lens.turnOff();
    EXPECT_EQ(lens.host->saves, 1);
    EXPECT_EQ(lens.savedBlob(), previous);
    const auto entries = capture.entries();
    ASSERT_EQ(capture.count("You have reached maximum allowed size of stores which is 3072."), 1u);
    for (const auto& entry : entries) {
        if (entry.text.find("maximum allowed size") != std::string::npos) {
            EXPECT_EQ(entry.type, BV::LogType::USER);
        }
    }
}

TEST(PersistentStorage, SavesTheLensDataWithoutLaunchParametersThatOutgrowABlock) {
    // The launch text whose block takes exactly the given number of bytes.
    const auto paramsOfBlockSize = [](std::size_t target) {
        // Tries one text length after another until the written block, with its key and framing,
        // has exactly the wanted size. This finds the edge without fixed knowledge of the format's
        // overhead; an empty result means no length fits, which the caller asserts against.
        for (std::size_t length = 3000; length < 4000; ++length) {
            GeneralDataStore params(true);
            params.putString("s", std::string(length, 'x'));
            Serialization::BinarySerializer writer;
            writer.begin(Keys::LAUNCH_PARAMS);
            params.write(&writer);
            writer.end();
            if (writer.writtenSize() == target)
                return std::string(R"({"s": ")") + std::string(length, 'x') + "\"}";
        }
        return std::string();
    };
    // Both sides of the edge: at 3584 bytes the launch parameters block is still saved, at 3585 it
    // is left out while the store is saved all the same.
    for (const std::size_t size : {std::size_t{3584}, std::size_t{3585}}) {
        const std::string params = paramsOfBlockSize(size);
        ASSERT_FALSE(params.empty()) << size;
        HostLens lens;
        const auto launch = launchWith(velmo::lenses::LaunchData_EntryPoint_LIVE_CAMERA, params);
        lens.lens.open(&launch);
        lens.lens.turnOn();
        // Gives the persistent store something to save, so a save is due in both cases whether or
        // not the launch parameters fit.
        lens.store().putInt("kept", 1);
        lens.lens.turnOff();
        ASSERT_EQ(lens.host->saves, 1) << size;
        EXPECT_TRUE(blobHas(lens.savedBlob(), Keys::GLOBAL_STORE)) << size;
        EXPECT_EQ(blobHas(lens.savedBlob(), Keys::LAUNCH_PARAMS), size == 3584) << size;
    }
}
