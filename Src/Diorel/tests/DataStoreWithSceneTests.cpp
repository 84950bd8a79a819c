// The scene data store: assets saved as prefab folders inside the lens's own store
// folder, loaded back in the background and removed; paths outside the folder (through
// symbolic links too) are refused; a prefab that cannot be written is reported and leaves
// nothing behind; what it keeps on disk is its user's only.

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>
#include <algorithm>
#include <iterator>

#include "Src/Common/ExceptionBase.h"
#include "Src/Common/FileUtils.h"
#include "Src/Common/Utils.h"
#include "Src/Diorel/Core/Events/EventManager.h"
#include "Src/Diorel/Core/Events/TypedJSStateCallback.h"
#include "Src/Diorel/Primitives/Mesh.h"
#include "Src/Diorel/Primitives/Prefab.h"
#include "Src/Diorel/Primitives/RenderMesh.h"
#include "Src/Diorel/Primitives/ScriptAsset.h"
#include "Src/Diorel/Resources/FileScriptProvider.h"
#include "Src/Diorel/ScriptObjects/DataStoreWithScene/DataStoreWithScene.h"
#include "Src/Diorel/Scripting/Duk/Glue/Pushers.h"
#include "Src/Diorel/tests/support/SceneTestSupport.h"
#include "testing/base/Eventually.h"
#include "testing/base/FileMode.h"
#include "testing/base/TempFolder.h"

using namespace BV::Diorel;
namespace fs = std::filesystem;

namespace {

// Builds the smallest useful asset: three corners of three floats each, 36 bytes with 4-byte
// floats, laid out as positions only. The bounding box is updated last because it is taken from
// the vertices just copied in.
std::shared_ptr<Primitives::RenderMesh> triangle(Scene* scene) {
    const float corners[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    auto mesh = std::make_shared<Primitives::Mesh>();
    mesh->layout = Primitives::VertexLayout{Primitives::defaultPositionAttribute()};
    mesh->vertices.resize(sizeof corners);
    std::memcpy(mesh->vertices.data(), corners, sizeof corners);
    mesh->updateAABBox();
    return std::make_shared<Primitives::RenderMesh>(scene, mesh);
}

// Member order matters: the store is built from the scene and the folder, so both come before it,
// and the temporary folder is declared first so that it is removed last.
struct StoreFixture {
    QuorTesting::TempFolder root;
    std::unique_ptr<Scene> scene = Testing::makeScene(0);
    std::string folder = root.path() + "/store";
    DataStoreWithScene store{scene.get(), folder};
    std::string outcome;

    // Asks for the key's asset; the outcome is recorded when a callback runs.
    void load(const std::string& key) {
        store.getAsset(
            key, DataStoreWithScene::AssetLoadedCallback::fromNative([this](std::shared_ptr<Primitives::Asset> asset) {
                // The three possible outcomes read differently: "asset" with the type name, "null"
                // for a load that succeeded with nothing, or the error code followed by its
                // message.
                outcome = asset ? "asset " + std::string(asset->getTypeName()) : "null";
            }),
            DataStoreWithScene::AssetFailedCallback::fromNative(
                [this](int32_t code, const std::string& message) { outcome = std::to_string(code) + " " + message; }));
    }
    // Runs frames until a load reports (the background read is polled once per frame).
    std::string finish() {
        // Cleared first so that the result of an earlier load cannot end the wait. An answer given
        // inside the call to load() would be wiped here too, and the wait would then run out.
        outcome.clear();
        // The result of the wait is ignored on purpose: if nothing reports in time, the empty
        // outcome is returned and fails the caller's comparison with a readable value.
        QuorTesting::eventually([&] {
            // The store is polled before the callbacks run, so an answer queued by this update is
            // delivered in the same turn.
            store.update();
            scene->getEventManager()->runCallbacks();
            return !outcome.empty();
        });
        return outcome;
    }
};

}  // namespace

TEST(DataStoreWithScene, SavesAnAssetAsAPrefabInsideItsFolderLoadsItBackAndRemovesIt) {
    StoreFixture f;
    f.store.saveAsset(triangle(f.scene.get()), "mesh");
    // The store keeps the path of the folder as an ordinary string under the key, which is why the
    // tests can read it and, further down, plant paths of their own.
    const std::string path = f.store.getValue<std::string>("mesh");
    // rfind with position 0 tests for a prefix. The added slash keeps a sibling such as "store2"
    // from passing as inside "store".
    EXPECT_EQ(path.rfind(f.store.getStoreFolder() + "/", 0), 0u) << path;
    EXPECT_TRUE(f.store.hasAsset("mesh"));
    EXPECT_TRUE(fs::exists(path + "/meta.bin"));

    f.load("mesh");
    EXPECT_EQ(f.outcome, "") << "never inside the call";
    EXPECT_EQ(f.finish(), "asset Asset.RenderMesh");

    f.store.removeAsset("mesh");
    EXPECT_FALSE(f.store.hasValueForKey("mesh"));
    // Removal has two stages: the key goes at once, as the line above checks, while the folder is
    // deleted on the worker and has to be waited for.
    EXPECT_TRUE(QuorTesting::eventually([&] { return !fs::exists(path); }))
        << "the folder is deleted in the background";
    EXPECT_TRUE(fs::exists(f.store.getStoreFolder())) << "the store's own folder stays";

    f.load("never");
    EXPECT_EQ(f.finish(), "400 asset path not found in store");
    EXPECT_FALSE(f.store.hasAsset("never"));
    // A key that exists but holds a number names no folder. It gets the same code as a missing key
    // with another message, so the two cases can be told apart.
    f.store.putInt("number", 5);
    f.load("number");
    EXPECT_EQ(f.finish(), "400 DataStoreWithScene::getAsset asset not found in file system");
    EXPECT_THROW(f.store.saveAsset(nullptr, "number"), std::runtime_error);
    EXPECT_FALSE(f.store.hasValueForKey("number")) << "the key's previous value is removed first";
}

// A file-backed asset is stored with the files it names: it loads back, and its script
// reads, after the lens's own file is gone.
TEST(DataStoreWithScene, AFileBackedAssetKeepsItsFilesAndLoadsBackWithoutTheLens) {
    QuorTesting::TempFolder root;
    const std::string lensFile = root.write("lens/scripts/a.js", "var answer = 42;");
    Scene scene(Testing::makeLens(0, root.file("lens")));
    DataStoreWithScene store(&scene, root.path() + "/store");
    auto provider = std::make_shared<Resources::FileScriptProvider>(&scene);
    // The path is given relative to the lens folder. The saved prefab keeps that relative path, so
    // the script is expected at the same place below the prefab's own folder.
    provider->setFileInfo(BV::IO::FileInfo("/scripts/a.js", root.file("lens")));
    store.saveAsset(std::make_shared<Primitives::ScriptAsset>(&scene, provider), "script");
    const std::string folder = store.getValue<std::string>("script");
    EXPECT_EQ(QuorTesting::TempFolder::read(folder + "/scripts/a.js"), "var answer = 42;");

    // With the original gone, the load and the read below can succeed only from the stored copy.
    fs::remove(lensFile);
    std::shared_ptr<Primitives::Asset> loaded;
    std::string outcome;
    store.getAsset("script",
                   DataStoreWithScene::AssetLoadedCallback::fromNative([&](std::shared_ptr<Primitives::Asset> asset) {
                       loaded = asset;
                       outcome = "loaded";
                   }),
                   DataStoreWithScene::AssetFailedCallback::fromNative([&](int32_t code, const std::string& message) {
                       outcome = std::to_string(code) + " " + message;
                   }));
    QuorTesting::eventually([&] {
        store.update();
        scene.getEventManager()->runCallbacks();
        return !outcome.empty();
    });
    // Checked before the cast so that a failed load prints its code and message.
    ASSERT_TRUE(loaded) << outcome;
    auto* script = dynamic_cast<Primitives::ScriptAsset*>(loaded.get());
    ASSERT_TRUE(script);
    // Loading the asset does not show that its text can be read; acquire() does. The text may be
    // null, so it is tested before use.
    const auto [status, text] = script->acquire();
    ASSERT_TRUE(text);
    EXPECT_EQ(text->getText(), "var answer = 42;");
}

TEST(DataStoreWithScene, ItsContextHoldsTheSceneAndMakesTheWorkerOnFirstNeed) {
    StoreFixture f;
    const std::shared_ptr<DataStoreWithSceneContext>& context = f.store.getContext();
    ASSERT_TRUE(context);
    EXPECT_EQ(context->scene, f.scene.get());
    // This is the first value under the key, so there is no old folder to delete and the save
    // needs no worker.
    f.store.saveAsset(triangle(f.scene.get()), "mesh");
    f.load("never");
    EXPECT_EQ(f.finish(), "400 asset path not found in store");
    EXPECT_FALSE(context->threadPool) << "neither a first save nor a missing key needs the worker";

    f.load("mesh");
    // Checked before any update: the call to getAsset() itself starts the worker, since the path
    // is valid and there is a folder to read.
    ASSERT_TRUE(context->threadPool);
    // Only the address is kept, for the comparison after the removal: the same address means the
    // worker was not replaced.
    const auto* worker = context->threadPool.get();
    EXPECT_EQ(f.finish(), "asset Asset.RenderMesh");
    f.store.removeAsset("mesh");
    EXPECT_EQ(context->threadPool.get(), worker) << "one worker for all the store's removals and loads";
}

TEST(DataStoreWithScene, PathsOutsideItsFolderAreRefusedThroughSymbolicLinksToo) {
    StoreFixture f;
    // A prefab outside the store, reachable by an absolute path, by "..", and by a link
    // that lives inside the store folder.
    const std::string outside = f.root.path() + "/outside";
    {
        // A second store, rooted outside the first, writes a complete prefab there. The refusals
        // below therefore come from where it lies and not from a missing or broken folder.
        DataStoreWithScene other(f.scene.get(), outside);
        other.saveAsset(triangle(f.scene.get()), "mesh");
        // The folder name chosen by the store is swapped for a fixed one, so that the paths below
        // can spell it.
        fs::rename(other.getValue<std::string>("mesh"), outside + "/prefab");
    }
    // The link's own path lies inside the store folder, so comparing text alone would accept it.
    // Only resolving the link shows that its target is outside.
    fs::create_directory_symlink(outside + "/prefab", f.store.getStoreFolder() + "/link");
    // Relative texts are taken from the store folder: "../outside/prefab" leads from root/store to
    // root/outside/prefab. The same target is also tried as an absolute path, through the link and
    // with ".." in the middle of a path that starts inside the store.
    for (const std::string& text :
         {outside + "/prefab", std::string("../outside/prefab"), std::string("link"),
          f.store.getStoreFolder() + "/link", f.store.getStoreFolder() + "/../outside/prefab", std::string("/")}) {
        f.store.putString("k", text);
        EXPECT_FALSE(f.store.hasAsset("k")) << text;
        f.load("k");
        EXPECT_EQ(f.finish(), "403 asset path is outside the store") << text;
        // Removing such a key drops the key but must not touch what the path names; the prefab
        // outside is checked at the end.
        f.store.removeAsset("k");
        EXPECT_FALSE(f.store.hasValueForKey("k")) << text;
    }
    f.store.putString("k", "");
    f.store.removeAsset("k");  // an empty text names the folder itself: never deleted
    // Deletions run on the store's one worker in order: a later save has finished after them.
    f.store.saveAsset(triangle(f.scene.get()), "after");
    f.store.removeAsset("after");
    EXPECT_TRUE(QuorTesting::eventually([&] { return !f.store.hasAsset("after"); }));
    EXPECT_TRUE(fs::exists(outside + "/prefab/meta.bin")) << "nothing outside the store is deleted";
    EXPECT_TRUE(fs::exists(f.store.getStoreFolder()));
}

// A prefab of this store is kept by its own folder; one from elsewhere is copied in, and a
// copy that fails is reported with the key left removed and no half folder behind.
TEST(DataStoreWithScene, APrefabIsStoredByItsOwnFolderOrCopiedIn) {
    StoreFixture f;
    f.store.saveAsset(triangle(f.scene.get()), "mesh");
    const std::string folder = f.store.getValue<std::string>("mesh");
    // Imported from the folder the store has just written, so the prefab already lives inside the
    // store and can be kept under a second key by its path alone.
    auto own = Primitives::Prefab::tryImportFromAbsoluteFolder(f.scene.get(), folder);
    ASSERT_TRUE(own);
    f.store.saveAsset(own, "again");
    EXPECT_EQ(f.store.getValue<std::string>("again"), folder) << "no copy is made";

    const std::string outside = f.root.path() + "/outside";
    std::string elsewhere;
    {
        DataStoreWithScene other(f.scene.get(), outside);
        other.saveAsset(triangle(f.scene.get()), "mesh");
        elsewhere = other.getValue<std::string>("mesh");
    }
    auto foreign = Primitives::Prefab::tryImportFromAbsoluteFolder(f.scene.get(), elsewhere);
    ASSERT_TRUE(foreign);
    f.store.saveAsset(foreign, "copied");
    const std::string copied = f.store.getValue<std::string>("copied");
    EXPECT_EQ(copied.rfind(f.store.getStoreFolder() + "/", 0), 0u) << copied;
    EXPECT_TRUE(fs::exists(copied + "/meta.bin"));
    f.load("copied");
    EXPECT_EQ(f.finish(), "asset Asset.RenderMesh");

    // Counted before the failing save, because leftovers from a half-written copy would show up as
    // an extra entry. The empty braces stand for the end iterator.
    const auto entriesBefore = std::distance(fs::directory_iterator(f.store.getStoreFolder()), {});
    // The prefab object stays usable as a handle, but the files it would be copied from are gone,
    // so the next save has nothing to write.
    fs::remove_all(elsewhere);
    // An earlier value is planted so that the test can see it removed even though the save then
    // fails.
    f.store.putString("lost", "before");
    EXPECT_THROW(f.store.saveAsset(foreign, "lost"), BV::Exception) << "a save that writes nothing fails";
    EXPECT_FALSE(f.store.hasValueForKey("lost"));
    EXPECT_EQ(std::distance(fs::directory_iterator(f.store.getStoreFolder()), {}), entriesBefore)
        << "no pending folder stays";
}

// A folder whose record the asset system cannot import loads as null; a prefab that fails
// while it is rebuilt is a failed load.
TEST(DataStoreWithScene, ARecordThatIsNoPrefabLoadsAsNullAndABrokenPrefabFails) {
    StoreFixture f;
    f.root.write("store/damaged/meta.bin", "not a prefab record");
    const std::string damaged = f.store.getStoreFolder() + "/damaged";
    f.store.putString("damaged", damaged);
    // hasAsset() looks only for the stored folder, not at whether its record can be read, so a
    // damaged prefab still counts as present.
    EXPECT_TRUE(f.store.hasAsset("damaged"));
    f.load("damaged");
    // "null" is recorded only by the loaded callback, so an unreadable record is reported as a
    // load without an asset and not as an error.
    EXPECT_EQ(f.finish(), "null");

    f.store.saveAsset(triangle(f.scene.get()), "mesh");
    // Here the record stays intact and only the content is missing, so the import succeeds and the
    // failure comes later, during the rebuild.
    fs::remove(f.store.getValue<std::string>("mesh") + Primitives::Prefab::CONTENT_FILE);
    f.load("mesh");
    // Only the code is compared, as the message depends on what went wrong in the rebuild.
    EXPECT_EQ(f.finish().rfind("400 ", 0), 0u);
    f.load("damaged");
    EXPECT_EQ(f.finish(), "null") << "the store goes on with its other loads";
}

TEST(DataStoreWithScene, EachLensHasItsOwnFolderWhateverItsId) {
    QuorTesting::TempFolder cache;
    std::vector<std::string> folders;
    // Several of these ids would leave the folder if they were joined as paths: "../lens-a" below
    // cache/Prefab would become cache/lens-a. Each one must still give a direct child of Prefab.
    for (const char* id : {"lens-a", "lens-b", "../lens-a", "lens/../../x", "", ".."}) {
        StoreFixture f;
        DataStoreWithScene store(f.scene.get(), DataStoreWithScene::lensStoreFolder(cache.path(), id));
        // The store reports a resolved path, so the expected parent is resolved in the same way;
        // the temporary folder may itself be reached through a link.
        const std::string parent = fs::weakly_canonical(cache.path() + "/Prefab").string();
        EXPECT_EQ(fs::path(store.getStoreFolder()).parent_path().string(), parent) << id;
        folders.push_back(store.getStoreFolder());
    }
    // std::unique only finds equal neighbours, so the list is sorted first. If it returns the end,
    // nothing was dropped and the folders all differ.
    std::sort(folders.begin(), folders.end());
    EXPECT_EQ(std::unique(folders.begin(), folders.end()), folders.end()) << "no two lenses share a folder";
}

// Folders 0700 and files 0600 whatever the umask; a store folder an earlier version
// left open to others is closed when the store opens it.
TEST(DataStoreWithScene, WhatItKeepsOnDiskIsTheUsersOnlyUnderAnyUmask) {
    using QuorTesting::fileMode;
    // With 022 a folder made with default rights would be 0755 and a file 0644; with 0 they would
    // be 0777 and 0666. Neither mask gives 0700 and 0600 by itself, so the store has to set them.
    for (const mode_t mask : {mode_t(022), mode_t(0)}) {
        // The umask belongs to the whole process, so it is put back at the end of each turn. It is
        // declared first so that everything made in this turn falls under it.
        const QuorTesting::ScopedUmask umask(mask);
        QuorTesting::TempFolder cache;
        auto scene = Testing::makeScene(0);
        const std::string folder = DataStoreWithScene::lensStoreFolder(cache.path(), "lens-a");
        {
            DataStoreWithScene store(scene.get(), folder);
            EXPECT_EQ(fileMode(cache.path() + "/Prefab"), 0700) << mask;
            EXPECT_EQ(fileMode(store.getStoreFolder()), 0700) << mask;
            store.saveAsset(triangle(scene.get()), "mesh");
            const std::string prefab = store.getValue<std::string>("mesh");
            EXPECT_EQ(fileMode(prefab), 0700) << mask;
            std::size_t files = 0;
            for (const auto& entry : fs::recursive_directory_iterator(prefab)) {
                files += entry.is_regular_file() ? 1 : 0;
                EXPECT_EQ(fileMode(entry.path().string()), entry.is_directory() ? 0700 : 0600)
                    << entry.path() << " " << mask;
            }
            // Without this count the loop above would also pass for a prefab with no files in it.
            EXPECT_GT(files, 0u);
        }
        // The first store has gone by now. Opening the folder to others stands in for one left
        // with wider rights, and the next store must narrow it although it already exists.
        ASSERT_EQ(::chmod(folder.c_str(), 0755), 0);
        DataStoreWithScene reopened(scene.get(), folder);
        EXPECT_EQ(fileMode(folder), 0700) << mask;
    }
}

TEST(DataStoreWithScene, ScriptsSaveAndLoadAssetsThroughCallbacks) {
    StoreFixture f;
    // The store is a member of the fixture, so this pointer must not delete it: the empty deleter
    // lends it to the script, which may use it only while the fixture lives.
    auto store = std::shared_ptr<DataStoreWithScene>(&f.store, [](DataStoreWithScene*) {});
    duk_context* ctx = f.scene->getScriptManager()->getEngine()->getContext();
    dukglue::detail::Pusher<std::shared_ptr<DataStoreWithScene>>::push(ctx, store);
    // Takes the pushed object off the Duktape stack, so the stack is back to its earlier height.
    duk_put_global_string(ctx, "store");
    f.store.saveAsset(triangle(f.scene.get()), "mesh");
    EXPECT_EQ(Testing::evalScript(*f.scene, "store.hasAsset('mesh') + ',' + store.hasAsset('none')"), "true,false");
    // got and failed are assigned without var, which makes them globals that later evaluations can
    // read. A failed load of the mesh would put its code and message into got, so the final
    // comparison would show the reason.
    EXPECT_EQ(Testing::evalScript(*f.scene,
                                  "(function(){ got = ''; failed = '';"
                                  " store.getAsset('mesh', function (a) { got = a.getTypeName(); },"
                                  " function (c, m) { got = c + m; });"
                                  " store.getAsset('none', function (a) {}, function (c, m) { failed = c; });"
                                  " return 'asked'; })()"),
              "asked");
    // Both answers: the two loads report independently of each other.
    QuorTesting::eventually([&] {
        // Waits until both callbacks have run. failed holds a number once it is set, and the
        // strict comparison keeps a code of 0 from counting as the empty string. A script error
        // also ends the wait, as its text is not "true".
        if (Testing::evalScript(*f.scene, "got == '' || failed === ''") != "true")
            return true;
        f.store.update();
        f.scene->getEventManager()->runCallbacks();
        return false;
    });
    EXPECT_EQ(Testing::evalScript(*f.scene, "got + ',' + failed"), "Asset.RenderMesh,400");
    // Arguments are counted from 0, so argument 1 is the number passed in place of the first
    // callback. The second wrong argument is not mentioned, because the first mismatch is the one
    // reported.
    EXPECT_EQ(Testing::evalScript(*f.scene, "store.getAsset('mesh', 1, 2)"),
              "ERROR: Argument 1: expected EventCallback");
}
