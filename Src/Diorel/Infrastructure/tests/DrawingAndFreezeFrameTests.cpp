/*
 * Drives the drawing and freeze-frame systems of a real scene from both ends: C++ calls go in, and
 * callbacks registered from script record what reaches them in a global `log` array that the tests
 * read back as text. Downloads go to a fake host that keeps requests in order until a test answers
 * one by its index, so a test decides what happens between request and arrival. Prefabs served as
 * answers are first written by the scene's own asset system. Each test builds its own fixture, so
 * callbacks and requests do not carry over.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Src/Diorel/Infrastructure/DrawingSystem2D.h"
#include "Src/Diorel/Infrastructure/FreezeFrameSystem.h"
#include "Src/Diorel/Infrastructure/AssetSystem.h"
#include "Src/Diorel/Infrastructure/tests/RemoteAssetsFake.h"
#include "Src/Diorel/Infrastructure/tests/StoreLens.h"
#include "Src/Diorel/Primitives/Prefab.h"
#include "Src/Diorel/Primitives/ScriptAsset.h"
#include "Src/Diorel/Resources/TextScriptProvider.h"
#include "Src/Diorel/Core/SceneObject.h"
#include "testing/engine/LogCapture.h"

using namespace BV::Diorel;
using BV::RemoteAssetsDelegate;
using BV::Diorel::Testing::StoreLens;

namespace {
// Turns an exception into its text so that tests can compare messages. The fixed text "no failure"
// stands for a normal return, so an expected message also fails the comparison when nothing is
// thrown. Exceptions not derived from std::exception pass through.
std::string failureOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const std::exception& error) {
        return error.what();
    }
    return "no failure";
}

// A lens whose remote assets the test serves: prefabs written by the asset system.
struct ServedLens {
    // `delegates()` runs while `lens` is still being constructed, so it may touch only `host`,
    // which is declared earlier and already exists.
    ServedLens() : lens(delegates()) {
        Testing::registerTestTypes();
        Testing::cacheFolders();
        lens.open();
        // Script callbacks in the tests push to this array, so it has to exist before the first of
        // them runs.
        lens.eval("globalThis.log = []");
    }
    BV::EffectDelegates delegates() {
        BV::EffectDelegates d;
        d.remoteAssets = host;
        return d;
    }
    // The download answer of a scene-object prefab of one object named `name`.
    std::string sceneObjectPrefab(const std::string& name) {
        auto object = lens.scene->addSceneObject(name);
        auto prefab = lens.scene->getSystem<Infrastructure::AssetSystem>()->createPrefabFromSceneObject(object);
        // The source object goes away once the prefab is written, so a live object of this name
        // found later can only come from the system under test.
        object->destroy();
        const std::string folder = prefab->getAbsoluteFolder();
        // The host answers with the folder that holds "/Content", so those 8 characters are cut
        // from the end: "x/y/Content" becomes "x/y". The suffix is assumed, not checked.
        return folder.substr(0, folder.size() - std::string("/Content").size());
    }
    // The download answer of an asset prefab, which the asset system unpacks to its asset.
    std::string assetPrefab() {
        auto asset = std::make_shared<Primitives::ScriptAsset>(
            lens.scene.get(), std::make_shared<Resources::TextScriptProvider>(lens.scene.get()));
        const std::string folder =
            lens.scene->getSystem<Infrastructure::AssetSystem>()->createPrefabFromAsset(asset)->getAbsoluteFolder();
        return folder.substr(0, folder.size() - std::string("/Content").size());
    }
    std::string log() {
        // Runs queued callbacks first, then empties the array while reading it, so each call
        // returns only the entries since the last one. Tests that must tell immediate calls from
        // queued ones evaluate `log` directly instead.
        lens.runCallbacks();
        return lens.eval("log.splice(0).join('|')");
    }
    Infrastructure::DrawingSystem2D& drawing() {
        return static_cast<Infrastructure::DrawingSystem2D&>(
            *lens.scene->getSharedSystem<Infrastructure::IDrawingSystem2D>());
    }
    Infrastructure::FreezeFrameSystem& freeze() { return *lens.scene->getSystem<Infrastructure::FreezeFrameSystem>(); }
    // Counts live roots only: an object already marked destroyed adds 0 even if the scene still
    // lists it.
    std::size_t freezeFrameRoots() const {
        std::size_t count = 0;
        for (const auto& object : lens.scene->getSceneObjects())
            count += object->getName() == "FreezeFrame" && !object->isDestroyed();
        return count;
    }

    // Must stay declared before `lens`: members are built in this order, and the delegates handed
    // to `lens` copy this pointer. Declared after it, the pointer would be read before its
    // construction.
    std::shared_ptr<Testing::FakeRemoteAssets> host = std::make_shared<Testing::FakeRemoteAssets>();
    StoreLens lens;
};
}  // namespace

TEST(DrawingSystem, EveryRelayNeedsItsScriptCallback) {
    ServedLens f;
    auto drawing = f.lens.scene->getSharedSystem<Infrastructure::IDrawingSystem2D>();
    ASSERT_TRUE(drawing);
    struct Case {
        std::function<void()> call;
        const char* message;
    };
    // No callback is registered in this test, so each call must throw, and its message must match
    // exactly, including the differing wording between relays.
    const Case cases[] = {
        {[&] {
             drawing->setColor({1, 0, 0, 1});
         },
         "SetColor callback wasn't set"},
        {[&] { drawing->setWidth(2); }, "SetWidth callback wasn't set"},
        {[&] { drawing->undo(); }, "Undo callback wasn't set"},
        {[&] { drawing->deserializeData("d"); }, "Deserialize callback has not been set"},
        {[&] { drawing->serializeData(); }, "Serialize callback has not been set"},
        {[&] { drawing->selectBrush("brush"); }, "Select brush callback has not been set"},
        {[&] { drawing->setUnicodeSymbol("s"); }, "setUnicodeSymbol callback has not been set"},
        {[&] { drawing->setDrawOverlayMode(true); }, "drawOverlayModeCallback callback has not been set"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(failureOf(c.call), c.message);
    EXPECT_TRUE(f.host->requests.empty()) << "a brush without its callback starts no download";
}

TEST(DrawingSystem, RelaysPassValuesThroughTheScript) {
    ServedLens f;
    // The color callback overwrites `c.x` to show that the script's change does not reach the
    // caller's vector. Width is registered twice to show that the later callback replaces the
    // earlier one.
    f.lens.run(
        "drawingSystem2D.setColorCallback(function (c) { log.push('color:' + [c.x, c.y, c.z, c.w]); c.x = 9; });"
        "drawingSystem2D.setWidthCallback(function (w) { log.push('first width'); });"
        "drawingSystem2D.setWidthCallback(function (w) { log.push('width:' + w); });"
        "drawingSystem2D.setUndoCallback(function () { return 4; });"
        "drawingSystem2D.setSerializeCallback(function () { return globalThis.saved; });"
        "drawingSystem2D.setDeserializeCallback(function (d) { globalThis.loaded = d; return d.length; });"
        "drawingSystem2D.setUnicodeSymbolCallback(function (s) { log.push('symbol:' + s); });"
        "drawingSystem2D.setDrawOverlayCallback(function (on) { log.push('overlay:' + on); });"
        "globalThis.saved = '{\"strokes\":[1,2]}\\u00e9'");
    auto drawing = f.lens.scene->getSharedSystem<Infrastructure::IDrawingSystem2D>();
    const glm::vec4 red{1, 0, 0, 1};
    drawing->setColor(red);
    EXPECT_EQ(red, glm::vec4(1, 0, 0, 1));
    drawing->setWidth(2.5f);
    // A single character of four UTF-8 bytes, which a script string holds as two units; it has to
    // come back unchanged in the log.
    drawing->setUnicodeSymbol("\xF0\x9F\x98\x80");
    drawing->setDrawOverlayMode(false);
    EXPECT_EQ(f.lens.eval("log.splice(0).join('|')"), "color:1,0,0,1|width:2.5|symbol:\xF0\x9F\x98\x80|overlay:false")
        << "synchronous, and only the second width callback";
    EXPECT_EQ(drawing->undo(), 4);
    const std::string saved = drawing->serializeData();
    EXPECT_EQ(saved, "{\"strokes\":[1,2]}\xC3\xA9");
    // The 17 ASCII characters plus one accented letter make 18 in script, while the C++ string
    // holds 19 bytes because that letter takes two in UTF-8. A result of 19 would mean the bytes
    // were passed on undecoded.
    EXPECT_EQ(drawing->deserializeData(saved), 18) << "the script sees 18 characters";
    EXPECT_EQ(f.lens.eval("loaded === saved"), "true");

    f.lens.run(
        "drawingSystem2D.setUndoCallback(function () { return 'x'; });"
        "drawingSystem2D.setWidthCallback(function () { throw new Error('bad width'); })");
    // A callback result of the wrong type has to surface as an exception, not as a converted
    // number.
    EXPECT_NE(failureOf([&] { drawing->undo(); }), "no failure") << "not a number";
    EXPECT_NE(failureOf([&] { drawing->setWidth(1); }).find("bad width"), std::string::npos);
}

TEST(DrawingSystem, HistoryReportsReachTheHostsCallable) {
    ServedLens f;
    auto drawing = f.lens.scene->getSharedSystem<Infrastructure::IDrawingSystem2D>();
    {
        BV::Testing::LogCapture log;
        // Without a host callable the script call still returns normally and leaves only a
        // warning.
        EXPECT_EQ(f.lens.eval("drawingSystem2D.drawingHistoryUpdated(true, 3)"), "undefined");
        EXPECT_EQ(log.count("Warning: 'drawingHistoryUpdated' called but 'updateDrawingHistoryCallback' not set."), 1u);
    }
    std::vector<std::pair<bool, int>> reports;
    // The callable refers to the local `reports`, which is destroyed before the fixture, so no
    // history report may arrive during teardown.
    drawing->setOnUpdateDrawingHistoryCallback([&](bool value, int count) { reports.emplace_back(value, count); });
    f.lens.run("drawingSystem2D.drawingHistoryUpdated(true, 3); drawingSystem2D.drawingHistoryUpdated(false, 0)");
    EXPECT_EQ(reports, (std::vector<std::pair<bool, int>>{{true, 3}, {false, 0}}));
}

TEST(DrawingSystem, BrushesDownloadAsPrefabsForTheCallbackCurrentWhenTheyArrive) {
    ServedLens f;
    const std::string brush = f.sceneObjectPrefab("Brush");
    f.lens.eval("drawingSystem2D.setSelectBrushCallback(function (p, id) { log.push('old:' + id); })");
    auto drawing = f.lens.scene->getSharedSystem<Infrastructure::IDrawingSystem2D>();
    drawing->selectBrush("brush-1");
    // Stops the test here if nothing was requested, since the next lines index the first request.
    ASSERT_EQ(f.host->requests.size(), 1u);
    EXPECT_EQ(f.host->requests[0].id, "brush-1");
    EXPECT_EQ(f.host->requests[0].assetType, RemoteAssetsDelegate::AssetType::Standard);
    // Replaces the callback while the download is pending. The result must start with "new:",
    // which shows that the callback is looked up on arrival and not stored with the request.
    f.lens.eval(
        "drawingSystem2D.setSelectBrushCallback(function (p, id) { "
        "log.push('new:' + id + ':' + p.getTypeName() + ':' + p.isOfType('Asset.Prefab')); })");
    f.host->answer(0, true, brush);
    EXPECT_EQ(f.lens.eval("log.join()"), "") << "queued, not called inside the download";
    EXPECT_EQ(f.log(), "new:brush-1:Asset.Prefab:true");

    // Neither failure reaches the script: a failed download and an asset that is not a prefab each
    // leave the log empty and write their own message. Answered requests keep their place, so
    // these two are numbers 1 and 2.
    BV::Testing::LogCapture log;
    drawing->selectBrush("missing");
    f.host->answer(1, false, "");
    drawing->selectBrush("not-a-prefab");
    f.host->answer(2, true, f.assetPrefab());
    EXPECT_EQ(f.log(), "");
    EXPECT_EQ(log.count("Can't download brush asset. Should never happen."), 1u);
    EXPECT_EQ(log.count("DrawingSystem2D: Failed to create prefab from asset. Should never happen."), 1u);
}

TEST(FreezeFrame, TurningOffRestoresEachModeAndRunsTheCallbacksOnce) {
    // A fresh fixture per mode, because the script log, registrations and lifecycle mode would
    // otherwise carry into the next round.
    for (const auto mode : {LensLifecycleMode::Legacy, LensLifecycleMode::Fixed, LensLifecycleMode::SceneSubtree}) {
        SCOPED_TRACE(static_cast<int>(mode));
        ServedLens f;
        f.lens.scene->setLensLifecycleMode(mode);
        f.lens.turnOn();
        auto& freeze = f.freeze();
        f.lens.run(
            "freezeFrameSystem.registerTurnOffCallback(function () { log.push('one'); });"
            "freezeFrameSystem.registerTurnOffCallback(function () { log.push('two'); })");
        freeze.turnOff();
        EXPECT_EQ(f.lens.eval("log.join()"), "") << "never on: nothing runs and the registrations stay";

        freeze.turnOn();
        // The repeated call must change nothing. Were it to save the mode again, it would save
        // SceneSubtree, and the check after turning off would fail for Legacy and Fixed; a second
        // root would fail the count.
        freeze.turnOn();
        EXPECT_TRUE(freeze.isTurnedOn());
        EXPECT_EQ(f.lens.scene->getLensLifecycleMode(), LensLifecycleMode::SceneSubtree);
        EXPECT_EQ(f.freezeFrameRoots(), 1u);
        freeze.turnOff();
        EXPECT_EQ(f.lens.eval("log.splice(0).join()"), "one,two");
        EXPECT_FALSE(freeze.isTurnedOn());
        EXPECT_EQ(f.freezeFrameRoots(), 0u);
        EXPECT_EQ(f.lens.scene->getLensLifecycleMode(), mode);

        // A second on and off cycle without new registrations: the log was emptied above, so any
        // entry now would mean that a callback was kept after its first run.
        freeze.turnOn();
        freeze.turnOff();
        EXPECT_EQ(f.lens.eval("log.join()"), "") << "each registration hears of one turn-off";
    }
}

TEST(FreezeFrame, PrefabsLiveUnderTheRootWhileOn) {
    ServedLens f;
    f.lens.turnOn();
    auto& freeze = f.freeze();
    const std::string prefab = f.sceneObjectPrefab("Sticker");
    freeze.enablePrefab("while-off");
    ASSERT_EQ(f.host->requests.size(), 1u) << "downloaded while off";
    f.host->answer(0, true, prefab);
    EXPECT_FALSE(f.lens.scene->find("Sticker") && !f.lens.scene->find("Sticker")->isDestroyed())
        << "placed only while on";

    freeze.turnOn();
    freeze.enablePrefab("sticker");
    f.host->answer(1, true, prefab);
    auto root = f.lens.scene->find("FreezeFrame");
    ASSERT_TRUE(root);
    // One child, although two downloads succeeded: the prefab that arrived while off is not kept
    // and placed at the next turn-on. No callbacks are run in between, so placing happens within
    // the answer, unlike the brush callback.
    ASSERT_EQ(root->getChildrenCount(), 1u);
    // Held from before the turn-off so that its destroyed state can still be read once the root is
    // gone.
    auto sticker = root->getChild(0);
    EXPECT_EQ(sticker->getName(), "Sticker");
    {
        BV::Testing::LogCapture log;
        freeze.enablePrefab("asset");
        f.host->answer(2, true, f.assetPrefab());
        EXPECT_EQ(log.count("FreezeFrameSystem: Failed to create prefab from asset: asset"), 1u);
    }
    freeze.turnOff();
    EXPECT_TRUE(sticker->isDestroyed()) << "destroyed with the root";
}

TEST(FreezeFrame, AFailingCallbackStillUnfreezesAndItsErrorFollows) {
    ServedLens f;
    f.lens.turnOn();
    f.lens.run(
        "freezeFrameSystem.registerTurnOffCallback(function () { throw new Error('first fails'); });"
        "freezeFrameSystem.registerTurnOffCallback(function () { throw new Error('second fails'); });"
        "freezeFrameSystem.registerTurnOffCallback(function () { log.push('third ran'); })");
    auto& freeze = f.freeze();
    freeze.turnOn();
    BV::Testing::LogCapture quiet;
    // Turning off the lens, not the system directly, must also end the freeze. Two callbacks
    // throw: the first error is the one that reaches the caller, and only after the third callback
    // has run and the root and mode are restored.
    const std::string error = failureOf([&] { f.lens.turnOff(); });
    EXPECT_NE(error.find("first fails"), std::string::npos) << error;
    EXPECT_EQ(f.lens.eval("log.join()"), "third ran");
    EXPECT_FALSE(freeze.isTurnedOn());
    EXPECT_EQ(f.freezeFrameRoots(), 0u);
    // This test sets no mode itself, so Legacy is the one that was in force before the freeze.
    EXPECT_EQ(f.lens.scene->getLensLifecycleMode(), LensLifecycleMode::Legacy);
}
