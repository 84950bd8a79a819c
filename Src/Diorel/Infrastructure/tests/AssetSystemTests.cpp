/*
 * Drives the asset system of an opened lens against a fake host that records requests and uploads
 * and answers them only when a test says so. Script callbacks write to a log array that is read
 * back as one string, so the order and number of answers are checked together. The tests go from
 * the registry through prefabs on disk to downloads, uploads and the compression settings, and end
 * with answers that arrive too late. The prefab folders under cacheFolders() may already hold
 * something, so tests there compare counts or move the folder aside.
 */
#include <duktape.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "Src/Common/ExceptionBase.h"
#include "Src/Common/FileUtils.h"
#include "Src/Common/IArchiveFileSystem.h"
#include "Src/Common/RemoteAssetsDelegate.h"
#include "Src/Common/Utils.h"
#include "Src/Diorel/Infrastructure/AssetCompressionExperiment.h"
#include "Src/Diorel/Infrastructure/AssetSystem.h"
#include "Src/Diorel/Infrastructure/tests/RemoteAssetsFake.h"
#include "Src/Diorel/Infrastructure/tests/StoreLens.h"
#include "Src/Diorel/Primitives/BinFile.h"
#include "Src/Diorel/Primitives/Prefab.h"
#include "Src/Diorel/Primitives/ScriptAsset.h"
#include "Src/Diorel/Primitives/Texture.h"
#include "Src/Diorel/Resources/TextScriptProvider.h"
#include "Src/Diorel/Core/SceneObject.h"
#include "Src/Diorel/Core/Events/ScriptReplies.h"
#include "Src/Diorel/Scripting/Duk/JsRef.h"
#include "Src/Diorel/Scripting/Duk/JsScriptEvaluator.h"
#include "Src/Diorel/Scripting/ScriptCallback.h"
#include "Src/Diorel/Scripting/ScriptManager.h"
#include "lns/ZFileSystem.h"
#include "testing/engine/LogCapture.h"

using namespace BV::Diorel;
using BV::RemoteAssetsDelegate;
using BV::Diorel::Testing::StoreLens;
using Infrastructure::AssetSystem;
using Testing::cacheFolders;
using Testing::FakeRemoteAssets;

namespace {
// host must stay declared before lens: members are initialised in that order, and the
// constructor's delegates() call already reads host to build the lens.
struct AssetLens {
    AssetLens() : lens(delegates()) {
        Testing::registerTestTypes();
        cacheFolders();
        lens.open();
        // ok and ko are globals so that the scripts of later run calls can name them as callbacks.
        // ok writes the id and the asset's type, as in 'ok:tree:Asset.BinAsset'; ko writes the id
        // alone.
        lens.eval(
            "(globalThis.log = [], globalThis.ok = function (id, path, asset) { "
            "log.push('ok:' + id + ':' + asset.getTypeName()); }, "
            "globalThis.ko = function (id) { log.push('ko:' + id); })");
    }
    BV::EffectDelegates delegates() {
        BV::EffectDelegates d;
        d.remoteAssets = host;
        return d;
    }
    // Statements, run as one function body.
    void run(const std::string& statements) { lens.eval("(function () { " + statements + " })()"); }
    // Script callbacks wait until runCallbacks, so it has to come before the array is read.
    // splice(0) also empties the array, which makes each call return only what was logged since
    // the last one.
    std::string log() {
        lens.runCallbacks();
        return lens.eval("log.splice(0).join('|')");
    }
    AssetSystem& assets() { return *lens.scene->getSystem<Infrastructure::AssetSystem>(); }
    std::shared_ptr<Primitives::ScriptAsset> scriptAsset() {
        return std::make_shared<Primitives::ScriptAsset>(
            lens.scene.get(), std::make_shared<Resources::TextScriptProvider>(lens.scene.get()));
    }

    std::shared_ptr<FakeRemoteAssets> host = std::make_shared<FakeRemoteAssets>();
    StoreLens lens;
};

// Gives the message of the exception, or a text of its own when nothing was thrown, so that a
// missing failure shows up as a plain mismatch in the comparison.
std::string failureOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const std::exception& error) {
        return error.what();
    }
    return "no failure";
}

// Counts direct subfolders only. A missing folder counts as 0, because the directory iterator
// would throw on it.
std::size_t foldersIn(const std::string& path) {
    std::size_t count = 0;
    if (!std::filesystem::is_directory(path))
        return 0;
    for (const auto& entry : std::filesystem::directory_iterator(path))
        count += entry.is_directory();
    return count;
}
}  // namespace

TEST(AssetSystem, RegistryKeepsOneAssetPerName) {
    AssetLens f;
    auto& assets = f.assets();
    EXPECT_FALSE(assets.hasAsset("a"));
    EXPECT_EQ(failureOf([&] { assets.getAsset("a"); }), "N\\A");
    // Removing a name that was never registered is no error, unlike asking for it.
    assets.removeAsset("a");

    auto first = f.scriptAsset();
    auto second = f.scriptAsset();
    assets.setAsset("a", first);
    // The refused null must not touch the entry: the next line still finds the first asset.
    EXPECT_EQ(failureOf([&] { assets.setAsset("a", nullptr); }), "Can't set empty asset");
    EXPECT_EQ(assets.getAsset("a"), first);
    assets.setAsset("a", second);
    EXPECT_EQ(assets.getAsset("a"), second);
    // The registry shares the asset's own ownership, not the pointer it is handed.
    Primitives::ScriptAsset unowned(f.lens.scene.get(), nullptr);
    // This pointer is not null but has no owner, so it gets past the refusal of empty assets. The
    // failure comes from the asset itself, which no shared_ptr has ever owned.
    const std::shared_ptr<Primitives::Asset> notOwning(std::shared_ptr<void>(), &unowned);
    EXPECT_THROW(assets.setAsset("b", notOwning), std::bad_weak_ptr);
    assets.removeAsset("a");
    EXPECT_FALSE(assets.hasAsset("a"));

    // Scripts share the registry.
    assets.setAsset("shared", first);
    EXPECT_EQ(f.lens.eval("String(assetSystem.hasAsset('shared')) + assetSystem.getAsset('shared').getTypeName()"),
              "true" + std::string(first->getTypeName()));
}

TEST(AssetSystem, CreatesAssetsByTypeName) {
    AssetLens f;
    EXPECT_TRUE(f.assets().createAsset("Texture")->isOfType("Asset.Texture"));
    EXPECT_TRUE(f.assets().createAsset("Asset.Texture")->isOfType("Asset.Texture"));
    // Creating an asset neither marks it as downloaded nor registers it; both are left to the
    // download and to setAsset.
    EXPECT_FALSE(f.assets().createAsset("Texture")->isDownloaded());
    EXPECT_FALSE(f.assets().hasAsset("Texture"));
    // The failures show which name was looked up: 'MyAsset.Thing' is taken as given, while
    // 'Nothing' first gets the 'Asset.' prefix, just as 'Texture' does above.
    EXPECT_THAT(failureOf([&] { f.assets().createAsset("MyAsset.Thing"); }),
                testing::EndsWith("[diorel] Factory for type 'MyAsset.Thing' not found."));
    EXPECT_THAT(failureOf([&] { f.assets().createAsset("Nothing"); }),
                testing::EndsWith("[diorel] Factory for type 'Asset.Nothing' not found."));
}

TEST(AssetSystem, AssetPrefabsRoundTripThroughTheUserDataCache) {
    AssetLens f;
    auto& assets = f.assets();
    EXPECT_EQ(failureOf([&] { assets.createPrefabFromAsset(nullptr); }), "Cannot create prefab from null.");
    auto source = f.scriptAsset();
    const std::string prefabs = cacheFolders().file("userdata/Prefab");
    // Other prefabs may already be in this folder, so the check below is for two more than before
    // and not for two.
    const std::size_t before = foldersIn(prefabs);
    auto prefab = assets.createPrefabFromAsset(source);
    auto again = assets.createPrefabFromAsset(source);
    ASSERT_TRUE(prefab && again);
    EXPECT_EQ(prefab->getPrefabType(), Primitives::PrefabType::Asset);
    EXPECT_EQ(foldersIn(prefabs), before + 2) << "each creation gets its own folder";
    // A prefab's absolute folder is its own folder under userdata/Prefab plus 'Content', so two
    // steps up lead back to the common folder. equivalent compares the places on disk, so a
    // different spelling of the path does not matter.
    EXPECT_TRUE(std::filesystem::equivalent(
        std::filesystem::path(prefab->getAbsoluteFolder()).parent_path().parent_path(), prefabs));
    EXPECT_NE(prefab->getAbsoluteFolder(), again->getAbsoluteFolder());
    EXPECT_FALSE(assets.hasAsset(prefab->getName()));

    auto unpacked = assets.unpackAssetPrefab("hat", prefab.get());
    ASSERT_TRUE(unpacked);
    EXPECT_EQ(unpacked->getTypeName(), source->getTypeName());
    // Unpacking makes a new asset of the same type; it must not carry over the uid of the source,
    // which is still alive.
    EXPECT_NE(unpacked->getUid(), source->getUid());
    EXPECT_EQ(assets.getAsset("hat"), unpacked);
    // Unpacked before the registry is asked (the two sides of a comparison may be evaluated in either order).
    const auto replaced = assets.unpackAssetPrefab("hat", again.get());
    EXPECT_EQ(replaced, assets.getAsset("hat")) << "replaces the entry";

    // From the folder and from the metadata bytes read earlier.
    auto imported = assets.tryGetPrefabAsset(prefab->getAbsoluteFolder());
    ASSERT_TRUE(imported);
    EXPECT_EQ(imported->getTypeName(), source->getTypeName());
    const auto bytes = Primitives::Prefab::getBytesFromIO(nullptr, prefab->getAbsoluteFolder());
    ASSERT_FALSE(bytes.empty());
    EXPECT_EQ(assets.tryGetPrefabAsset(prefab->getAbsoluteFolder(), bytes)->getTypeName(), source->getTypeName());
    // Empty metadata means no prefab, even though the folder is a valid one: the system does not
    // fall back to reading the folder.
    EXPECT_FALSE(assets.tryGetPrefabAsset(prefab->getAbsoluteFolder(), {}));
    // A folder that holds no prefab gives null and no exception, which lets callers try any
    // folder.
    EXPECT_FALSE(assets.tryGetPrefabAsset(f.lens.folder.path()));
}

TEST(AssetSystem, TheDefaultSystemFontNeedsTheLocalizationDelegate) {
    AssetLens f;
    // delegates() sets the remote assets only, so there is no localization to ask. eval hands the
    // script's exception back as text behind 'ERROR: '.
    EXPECT_EQ(f.lens.eval("assetSystem.getDefaultSystemFont()"), "ERROR: Localization delegate not found");
}

TEST(AssetSystem, SceneObjectPrefabsAreReturnedNotUnpacked) {
    AssetLens f;
    auto& assets = f.assets();
    auto object = f.lens.scene->addSceneObject("hat");
    auto prefab = assets.createPrefabFromSceneObject(object);
    ASSERT_TRUE(prefab);
    EXPECT_EQ(prefab->getPrefabType(), Primitives::PrefabType::SceneObject);
    // The import returns a Prefab here, whereas an asset prefab is unpacked and comes back as the
    // asset inside it.
    auto imported =
        std::dynamic_pointer_cast<Primitives::Prefab>(assets.tryGetPrefabAsset(prefab->getAbsoluteFolder()));
    ASSERT_TRUE(imported);
    EXPECT_EQ(imported->getPrefabType(), Primitives::PrefabType::SceneObject);

    // Counted before the refused calls, so that the last check proves none of them put the
    // prefab's objects into the scene.
    const std::size_t objects = f.lens.scene->getAllSceneObjects().size();
    const std::string wrongType = "AssetSystem::unpackAssetPrefab wrong asset type. Should be Asset Prefab.";
    // A scene object prefab and an asset that is no prefab at all share this message; only null
    // has its own.
    EXPECT_EQ(failureOf([&] { assets.unpackAssetPrefab("x", prefab.get()); }), wrongType);
    EXPECT_EQ(failureOf([&] { assets.unpackAssetPrefab("x", f.scriptAsset().get()); }), wrongType);
    EXPECT_EQ(failureOf([&] { assets.unpackAssetPrefab("x", nullptr); }), "Can't unpack empty asset");
    EXPECT_FALSE(assets.hasAsset("x"));
    EXPECT_EQ(f.lens.scene->getAllSceneObjects().size(), objects);
}

TEST(AssetSystem, FailedUnpackLeavesTheRegistryAsItWas) {
    AssetLens f;
    auto& assets = f.assets();
    auto prefab = assets.createPrefabFromAsset(f.scriptAsset());
    auto kept = f.scriptAsset();
    assets.setAsset("hat", kept);
    BV::Testing::LogCapture quiet;
    // Content cut short: the instantiation fails part way.
    const std::string content = prefab->getAbsoluteFolder() + Primitives::Prefab::CONTENT_FILE;
    const std::string bytes = QuorTesting::TempFolder::read(content);
    // The shortened bytes go into the lens's temporary folder first and are then copied over the
    // prefab's content file, which lies outside that folder.
    f.lens.folder.write("cut", bytes.substr(0, bytes.size() / 2));
    std::filesystem::copy_file(f.lens.folder.file("cut"), content, std::filesystem::copy_options::overwrite_existing);
    // Taken after the prefab was made and before the unpack, so objects left over from a
    // half-finished instantiation would change the count.
    const std::size_t objects = f.lens.scene->getAllSceneObjects().size();
    EXPECT_ANY_THROW(assets.unpackAssetPrefab("hat", prefab.get()));
    EXPECT_EQ(assets.getAsset("hat"), kept);
    EXPECT_EQ(f.lens.scene->getAllSceneObjects().size(), objects);
}

TEST(AssetSystem, OldPrefabCacheGoesAtEveryPrefabCreation) {
    AssetLens f;
    auto& assets = f.assets();
    const std::string old = cacheFolders().file("cache/Prefab/stale");
    std::filesystem::create_directories(old);
    // A file where the prefab folder belongs: the write fails.
    const std::string prefabs = cacheFolders().file("userdata/Prefab");
    // Prefabs already stored are moved aside for the failing write and moved back afterwards, so
    // other users of the folder do not lose them.
    const std::string aside = cacheFolders().file("userdata/aside");
    if (std::filesystem::exists(prefabs))
        std::filesystem::rename(prefabs, aside);
    cacheFolders().write("userdata/Prefab", "file");
    EXPECT_ANY_THROW(assets.createPrefabFromAsset(f.scriptAsset()));
    EXPECT_FALSE(std::filesystem::exists(old)) << "removed before the write, which then failed";
    // The blocking file has to go first, or the folder could not be renamed back to its place.
    std::filesystem::remove(prefabs);
    if (std::filesystem::exists(aside))
        std::filesystem::rename(aside, prefabs);

    // The failed attempt has already removed the stale folder, so it is made again for the
    // successful one. This time the check is that the whole cache/Prefab folder is gone, not just
    // the entry in it.
    std::filesystem::create_directories(old);
    ASSERT_TRUE(assets.createPrefabFromAsset(f.scriptAsset()));
    EXPECT_FALSE(std::filesystem::exists(cacheFolders().file("cache/Prefab")));
}

TEST(AssetSystem, DownloadsOfOneIdReachTheHostOnceAndAnswerEveryRequester) {
    AssetLens f;
    // Both calls name 'tree' before any answer, so the second joins the waiting request. Its
    // callback logs the path instead of the type, which tells the two answers apart.
    f.run(
        "assetSystem.downloadAsset(ok, ko, 'tree'); assetSystem.downloadAsset(function (id, path, a) { "
        "log.push('second:' + path); }, ko, 'tree')");
    ASSERT_EQ(f.host->requests.size(), 1u);
    EXPECT_EQ(f.host->requests[0].assetType, RemoteAssetsDelegate::AssetType::Standard);
    EXPECT_EQ(f.host->requests[0].lensId, "store-lens");
    EXPECT_EQ(f.log(), "") << "nothing runs before the host answers";
    const std::string file = f.lens.folder.write("tree.bin", "bytes");
    f.host->answer(0, true, file);
    EXPECT_EQ(f.log(), "ok:tree:Asset.BinAsset|second:lns://" + file + "@@");
    auto registered = f.assets().getAsset("tree");
    ASSERT_TRUE(std::dynamic_pointer_cast<Primitives::BinAsset>(registered));

    // Asked again, the host is asked again, and the registered asset is kept.
    std::shared_ptr<Primitives::Asset> answered;
    f.assets().downloadAsset(
        "tree", RemoteAssetsDelegate::AssetType::Standard,
        [&](const std::string&, const std::string&, const std::shared_ptr<Primitives::Asset>& a) { answered = a; },
        nullptr, "");
    ASSERT_EQ(f.host->requests.size(), 2u);
    f.host->answer(1, true, file);
    EXPECT_EQ(answered, registered);

    // A failure answers every waiting failure callback, and an empty success is skipped.
    f.run("assetSystem.downloadAsset(ok, ko, 'gone'); assetSystem.downloadAsset(ok, ko, 'gone')");
    // Index 2 is the one request that both 'gone' calls share, after the two for 'tree'; a single
    // failure therefore has to produce two log entries.
    f.host->answer(2, false, "");
    EXPECT_EQ(f.log(), "ko:gone|ko:gone");
    EXPECT_FALSE(f.assets().hasAsset("gone"));
    f.run("assetSystem.downloadAsset(ok, ko, 'gone')");
    // Two requests for 'tree', one shared by the first two 'gone' calls and one for the last make
    // four. A leftover waiting entry would have swallowed the last and kept the count at 3.
    EXPECT_EQ(f.host->requests.size(), 4u) << "nothing waits for the failed id";
}

TEST(AssetSystem, ResponsesBecomePrefabsOrBinaryAssets) {
    AssetLens f;
    auto prefab = f.assets().createPrefabFromAsset(f.scriptAsset());
    const std::string folder = prefab->getAbsoluteFolder();
    // The host answers with the prefab's outer folder, so the '/Content' ending is cut off.
    const std::string outer = folder.substr(0, folder.size() - std::string("/Content").size());
    const std::string upper = f.lens.folder.write("model.GLTF", "not binary gltf");
    const std::string gltf = f.lens.folder.write("model.gltf", "{}");
    struct Case {
        std::string path;
        std::string type;
    };
    // The asset's type follows from the answered path. A prefab folder yields the asset packed
    // inside it and the ending '.gltf' a glTF asset. '.GLTF' does not count as that ending, so it
    // yields a binary asset, as does a path where no file exists.
    const Case cases[] = {
        {outer, std::string(f.scriptAsset()->getTypeName())},
        {gltf, "Asset.GltfAsset"},
        {upper, "Asset.BinAsset"},
        {"/no/such/file", "Asset.BinAsset"},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        // Each case needs an id of its own, because an asset already registered under an id is
        // kept and would hide the type of the new answer.
        const std::string id = "id" + std::to_string(i);
        std::string type = "none";
        bool downloaded = false;
        f.assets().downloadAsset(
            id, RemoteAssetsDelegate::AssetType::Standard,
            [&](const std::string&, const std::string&, const std::shared_ptr<Primitives::Asset>& a) {
                type = a->getTypeName();
                downloaded = a->isDownloaded();
            },
            nullptr, "");
        // The native callbacks run inside answer, so type and downloaded are set by the time they
        // are checked and no script callbacks have to be run first.
        f.host->answer(f.host->requests.size() - 1, true, cases[i].path);
        EXPECT_EQ(type, cases[i].type) << cases[i].path;
        // Every asset a download made carries the mark.
        EXPECT_TRUE(downloaded) << cases[i].path;
    }
    // A prefab that cannot be unpacked fails its requesters instead of leaving them waiting.
    const std::string content = folder + Primitives::Prefab::CONTENT_FILE;
    const std::string bytes = QuorTesting::TempFolder::read(content);
    f.lens.folder.write("cut", bytes.substr(0, bytes.size() / 2));
    std::filesystem::copy_file(f.lens.folder.file("cut"), content, std::filesystem::copy_options::overwrite_existing);
    BV::Testing::LogCapture log;
    std::string failed;
    // The success callable is left empty on purpose of the case: only the failure one may be
    // called when the unpacking throws.
    f.assets().downloadAsset(
        "broken", RemoteAssetsDelegate::AssetType::Standard, nullptr, [&](const std::string& id) { failed = id; }, "");
    f.host->answer(f.host->requests.size() - 1, true, outer);
    EXPECT_EQ(failed, "broken");
    EXPECT_EQ(log.count("Asset download failed for id: broken"), 1u);
    EXPECT_FALSE(f.assets().hasAsset("broken"));
    const std::size_t asked = f.host->requests.size();
    f.assets().downloadAsset("broken", RemoteAssetsDelegate::AssetType::Standard, nullptr, nullptr, "");
    EXPECT_EQ(f.host->requests.size(), asked + 1) << "nothing waits for the broken id";
}

// A requester whose script went is skipped: the others of its id still hear of the answer,
// and nothing waits for the id afterwards.
TEST(AssetSystem, ARequesterWhoseScriptWentLeavesTheOthersTheirAnswer) {
    AssetLens f;
    {
        // Functions of another lens's script engine, which then goes.
        StoreLens gone;
        gone.open();
        // The functions are made in the engine of the lens that goes at the end of this block, so
        // their script is lost while the asset system under test lives on.
        duk_context* context = gone.scene->getScriptManager()->getEngine()->getContext();
        const auto function = [&] {
            // The evaluation leaves the new function on top of the context's value stack, and
            // JsRef is given nothing but that context to take it from.
            duk_eval_string(context, "(function () {})");
            auto callback = std::make_shared<Scripting::ScriptCallback>();
            callback->function = std::make_shared<BV::JsRef>(context);
            // The scene is the surviving lens's, so the callback still has a live scene and only
            // its function is gone.
            callback->scene = f.lens.scene.get();
            return Events::holdScriptFunction(callback);
        };
        f.assets().downloadAssetWithEventCallbacks(
            AssetSystem::DownloadedCallback::element_type::fromScript(function()),
            AssetSystem::DownloadFailedCallback::element_type::fromScript(function()), "shared");
    }
    // This joins the request that the vanished script started, hence the single request below. The
    // live requester stands second in line, so a failure at the first would cost it its answer.
    f.run("assetSystem.downloadAsset(ok, ko, 'shared')");
    ASSERT_EQ(f.host->requests.size(), 1u);
    BV::Testing::LogCapture log;
    f.host->answer(0, true, f.lens.folder.write("shared.bin", "x"));
    // The vanished script left a success and a failure callback, but the answer concerns only the
    // first, so there is one message.
    EXPECT_EQ(log.count("AssetSystem: the script of a download is gone"), 1u);
    EXPECT_EQ(f.log(), "ok:shared:Asset.BinAsset");
    f.run("assetSystem.downloadAsset(ok, ko, 'shared')");
    EXPECT_EQ(f.host->requests.size(), 2u) << "nothing waits for the answered id";
}

TEST(AssetSystem, WithoutAHostEveryDownloadFailsAtOnce) {
    AssetLens f;
    // Dropping the fixture's pointer must be enough to leave the lens without a host, so the
    // delegate may not keep the fake alive.
    f.host.reset();
    f.run("assetSystem.downloadAsset(ok, ko, 'a'); assetSystem.downloadAsset(ok, ko, 'a')");
    EXPECT_EQ(f.log(), "ko:a|ko:a") << "the second does not wait for the first";
}

TEST(AssetSystem, ScriptDownloadsDescribeTheirRequest) {
    AssetLens f;
    // Two hexadecimal digits make one byte: the 64 digits of the key become 32 bytes of 0xaa, and
    // the 32 digits of the vector become the 16 bytes 0 to 15. Its last two pairs are in capitals
    // to show that both cases are read.
    const std::string key(64, 'a');
    const std::string iv = "000102030405060708090a0b0c0d0E0F";
    // The host records the requests in the order of these calls, so they are checked below by
    // index, from 0 for the user generated asset to 4 for the device dependent one.
    f.run("assetSystem.downloadUserGeneratedAsset(ok, ko, '" + key + "', '" + iv +
          "', 'u');"
          "assetSystem.downloadAssetFromUrl(ok, ko, 'https://x/y', 'sum');"
          "assetSystem.downloadDuotoonAsset(ok, ko, 'd', 'av');"
          "assetSystem.downloadAvatoonGlbAsset(ok, ko, 'g', 'av');"
          "assetSystem.downloadDeviceDependentAsset(ok, ko, 'dd')");
    ASSERT_EQ(f.host->requests.size(), 5u);
    const auto& user = f.host->requests[0];
    EXPECT_EQ(user.assetType, RemoteAssetsDelegate::AssetType::UserGenerated);
    EXPECT_EQ(user.encryptionKey, std::string(32, '\xaa'));
    ASSERT_EQ(user.encryptionIv.size(), 16u);
    EXPECT_EQ(user.encryptionIv[1], '\x01');
    EXPECT_EQ(user.encryptionIv[15], '\x0f');
    const auto& url = f.host->requests[1];
    EXPECT_EQ(url.assetType, RemoteAssetsDelegate::AssetType::Url);
    // The script passes no id with a URL, so the URL serves as the id as well, and a callback
    // would receive it as such.
    EXPECT_EQ(url.id, "https://x/y");
    EXPECT_EQ(url.url, "https://x/y");
    EXPECT_EQ(url.checksum, "sum");
    // There is no asset type of its own for a duotoon download: it goes out as a standard one that
    // also carries an avatar id.
    EXPECT_EQ(f.host->requests[2].assetType, RemoteAssetsDelegate::AssetType::Standard);
    EXPECT_EQ(f.host->requests[2].avatarId, "av");
    EXPECT_EQ(f.host->requests[3].assetType, RemoteAssetsDelegate::AssetType::AvatoonGlb);
    EXPECT_EQ(f.host->requests[4].assetType, RemoteAssetsDelegate::AssetType::DeviceDependent);

    // Bad parameters are refused before anything is asked.
    struct Case {
        std::string key;
        std::string iv;
        const char* message;
    };
    // The first two are wrong in length, the key with 62 digits and the vector with 33. The third
    // has the right length but ends in the pair 'ag', which std::stoi alone would read as 10 by
    // stopping after the a, so each digit has to count.
    const Case cases[] = {
        {std::string(62, 'a'), iv, "Invalid encryption parameter length"},
        {key, iv + "0", "Invalid encryption parameter length"},
        {std::string(63, 'a') + "g", iv, "stoi"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(failureOf([&] {
                      f.assets().downloadUserGeneratedAssetWithEventCallbacks(nullptr, nullptr, c.key, c.iv, "bad");
                  }),
                  c.message);
    }
    EXPECT_THROW(f.assets().downloadUserGeneratedAssetWithEventCallbacks(nullptr, nullptr, std::string(63, 'a') + "g",
                                                                         iv, "bad"),
                 std::invalid_argument)
        << "a character that is no hexadecimal digit";
    EXPECT_EQ(f.host->requests.size(), 5u);
    // None of the five script requests has been answered, so neither ok nor ko may have run.
    EXPECT_EQ(f.log(), "");
}

TEST(AssetSystem, UploadsHandPrefabsToTheHost) {
    AssetLens f;
    auto& assets = f.assets();
    auto script = f.scriptAsset();
    EXPECT_EQ(failureOf([&] {
                  assets.uploadAsset(script, "", "", "", false, RemoteAssetsDelegate::AssetType::Standard, nullptr,
                                     nullptr);
              }),
              "AssetSystem::uploadAsset wrong asset type. Currently only supports Prefab.");

    auto prefab = assets.createPrefabFromAsset(f.scriptAsset());
    std::vector<std::string> seen;
    // The returned id is the one the host gave to the upload, and the success callable receives
    // the same id together with the URL.
    const auto id = assets.uploadAsset(
        prefab, "k", "v", "batch", false, RemoteAssetsDelegate::AssetType::Standard,
        [&](const std::string& i, const std::string& url, const std::vector<uint8_t>&) { seen.push_back(i + url); },
        [&](const std::string& text) { seen.push_back("fail:" + text); });
    ASSERT_EQ(id, "upload-1");
    EXPECT_EQ(f.host->uploads[0].path, prefab->getAbsoluteFolder());
    EXPECT_FALSE(f.host->uploads[0].flag);
    // The same completion is delivered twice, as a host might do. The second must find nobody left
    // to call, or seen would hold two entries.
    f.host->uploadCompletions[0](RemoteAssetsDelegate::UploadResponse{"upload-1", "://u", {}, true});
    f.host->uploadCompletions[0](RemoteAssetsDelegate::UploadResponse{"upload-1", "://u", {}, true});
    EXPECT_EQ(seen, std::vector<std::string>{"upload-1://u"}) << "answered once";

    // A persisted upload is packed into one archive of the prefab's outer folder.
    const auto packedId =
        assets.uploadAsset(prefab, "", "", "", false, RemoteAssetsDelegate::AssetType::Persisted, nullptr, nullptr);
    EXPECT_EQ(packedId, "upload-2");
    const auto& packed = f.host->uploads[1];
    EXPECT_TRUE(packed.flag);
    EXPECT_NE(packed.path, prefab->getAbsoluteFolder());
    ASSERT_TRUE(BV::FileUtils::isFile(packed.path));
    ASSERT_TRUE(BV::archiveFileSystem());
    const auto archive = BV::FileUtils::getPathAccessor(BV::ZFileSystem::adoptPath(packed.path));
    ASSERT_TRUE(archive);
    // Content lies one level down because the outer folder is what was packed. That matches the
    // folder a download answer has to name for a prefab.
    EXPECT_TRUE(BV::archiveFileSystem()->isFile(BV::ZFileSystem::adoptPath(packed.path) + "/Content/meta.bin"));
    // This upload was started with two empty callables, so a failed completion must cope with
    // having nobody to tell.
    f.host->uploadCompletions[1](RemoteAssetsDelegate::UploadResponse{"upload-2", "", {}, false});

    // Without a host the failure callable hears of it at once, and an empty one is no crash.
    f.host.reset();
    BV::Testing::LogCapture log;
    EXPECT_EQ(assets.uploadAsset(prefab, "", "", "", false, RemoteAssetsDelegate::AssetType::Standard, nullptr,
                                 [&](const std::string& text) { seen.push_back("fail:" + text); }),
              "");
    EXPECT_EQ(
        assets.uploadAsset(prefab, "", "", "", false, RemoteAssetsDelegate::AssetType::Standard, nullptr, nullptr), "");
    // The failure callable gets an empty text; the reason is found only in the log, once for each
    // of the two attempts.
    EXPECT_EQ(seen.back(), "fail:");
    EXPECT_EQ(log.count("Attempting to upload asset when no remote asset listener set!"), 2u);
}

namespace {
// Answers for a single experiment and its two parameters, and with an empty string otherwise. A
// level looked up under another name would therefore come out as the default.
class FixedExperiments final : public BV::Experiment::ExperimentProvider {
public:
    explicit FixedExperiments(std::string type, std::string level) : type_(std::move(type)), level_(std::move(level)) {}
    std::string getString(const std::string& experiment, const std::string& parameter) const override {
        if (experiment != "V2_ASSET_COMPRESSION_TYPE")
            return {};
        return parameter == "compression_type" ? type_ : parameter == "compression_level" ? level_ : "";
    }

private:
    std::string type_;
    std::string level_;
};
}  // namespace

TEST(AssetCompressionExperiment, ReadsTypeAndClampsLevel) {
    namespace E = BV::Experiment::V2AssetCompressionExperiment;
    // Without a provider the defaults apply: LNS compression at level 1.
    EXPECT_TRUE(E::isLnsCompressionType(nullptr));
    EXPECT_EQ(E::compressionLevel(nullptr), 1);
    struct Case {
        const char* type;
        const char* level;
        bool lns;
        int32_t expected;
        std::size_t logged;
    };
    // Levels are held between 1 and 22, so 30 becomes 22 and both 0 and -3 become 1. ' 7abc' still
    // gives 7, as blanks in front and text behind are ignored. 'x' and a number too large for the
    // type fall back to 1 with one log message, an empty level does so silently. An empty type
    // counts as LNS, but 'lns' in small letters does not.
    const Case cases[] = {
        {"LNS", "30", true, 22, 0},    {"", "0", true, 1, 0},   {"lns", "x", false, 1, 1},
        {"ZIP", " 7abc", false, 7, 0}, {"LNS", "", true, 1, 0}, {"LNS", "99999999999999", true, 1, 1},
        {"LNS", "-3", true, 1, 0},
    };
    for (const auto& c : cases) {
        // A capture of its own for each case keeps the messages of one value out of the next one's
        // count.
        BV::Testing::LogCapture log;
        FixedExperiments provider(c.type, c.level);
        EXPECT_EQ(E::isLnsCompressionType(&provider), c.lns) << c.type;
        EXPECT_EQ(E::compressionLevel(&provider), c.expected) << c.level;
        EXPECT_EQ(log.count("Invalid experiment value"), c.logged) << c.level;
    }
}

TEST(AssetSystem, LateAnswersAfterCleanCallbacksOrDestructionCallNobody) {
    AssetLens f;
    f.run("assetSystem.downloadAsset(ok, ko, 'late')");
    // Only the callbacks are forgotten. The request stays open at the host, and its answer still
    // has to put the asset into the registry.
    f.assets().cleanCallbacks();
    const std::string file = f.lens.folder.write("late.bin", "x");
    f.host->answer(0, true, file);
    EXPECT_EQ(f.log(), "");
    EXPECT_TRUE(f.assets().hasAsset("late")) << "still registered";

    f.run("assetSystem.downloadAsset(ok, ko, 'after')");
    // The scene goes while the host still holds the completion of 'after'. No check can follow,
    // since the scripts and their log went with the scene; the test is that the answer does not
    // reach into the destroyed system.
    f.lens.scene.reset();
    f.host->answer(1, true, file);
}

// Turning the scene off drops the waiting callbacks uncalled; the registry stays.
TEST(AssetSystem, TurningTheSceneOffDropsWaitingCallbacksAndKeepsTheRegistry) {
    AssetLens f;
    // The scene has to be on first, so that turnOff below is a real change of state.
    f.lens.turnOn();
    f.assets().setAsset("kept", f.scriptAsset());
    f.run("assetSystem.downloadAsset(ok, ko, 'waiting')");
    ASSERT_EQ(f.host->requests.size(), 1u);
    f.lens.turnOff();
    EXPECT_TRUE(f.assets().hasAsset("kept"));
    // The host answers normally although the scene is off. The empty log shows that the callbacks
    // were dropped by then and not merely postponed until the next run.
    f.host->answer(0, true, f.lens.folder.write("waiting.bin", "x"));
    EXPECT_EQ(f.log(), "");
}
