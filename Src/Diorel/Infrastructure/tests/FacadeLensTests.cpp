/*
 * Packs small lenses into archives in a temporary folder, runs them through a whole CoreManager
 * and checks what their scripts printed and what reached the host. A test writes the archive from
 * a description, points a ComplexEffectDescriptor at it, applies it, processes two frames of a
 * plain picture and clears the effects. The log capture and the host stand outside the core's
 * scope, so their contents are compared after the core is gone. The frames need a GL context,
 * which is made before the core and outlives it.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "Src/Common/ImageProcessingConfig.h"
#include "Src/Common/Timestamp.h"
#include "Src/CoreManager/CoreManager.h"
#include "Src/Effects/ComplexEffectDescriptor.h"
#include "Src/Effects/PersistenceManager.h"
#include "Src/Effects/Scene/LensArchiveWriter.h"
#include "Src/PlatformSpecific/ObjectiveC/BVImageObjC.h"
#include "Src/PlatformSpecific/ObjectiveC/Localization/BVLocalizationDelegate.h"
#include "platform/foundation/Locale.h"
#include "testing/base/TempFolder.h"
#include "testing/engine/LogCapture.h"
#include "testing/gl/GLTestContext.h"
#include "Src/Diorel/Infrastructure/tests/FakeUriHost.h"
#include "lenses/launchdata.pb.h"
#include "lenses/quorpable.pb.h"
#include "lns/ZFileSystem.h"

namespace BV {
namespace {

// One printed line covers three services: the stored counter, the localized word and the launch
// parameter. The first run relies on getInt giving 0 for a key that was never stored, so it stores
// and prints 1.
constexpr const char* COUNTING_SCRIPT = R"(
script.createEvent('TurnOnEvent').bind(function () {
    persistentStorageSystem.getPersistentStore(function (store) {
        store.putInt('turnOns', store.getInt('turnOns') + 1);
        print('turn-ons ' + store.getInt('turnOns') + ' ' + localizationSystem.localize('@hello') + ' ' +
              launchParams.getString('who'));
    });
});
)";

// Picks the entries of type 16, under which the scripts' print output arrives here, and cuts the
// newlines at their end. For a text made only of newlines find_last_not_of gives npos, npos + 1
// wraps to 0, and the line becomes empty.
std::vector<std::string> userLines(const Testing::LogCapture& capture) {
    std::vector<std::string> lines;
    for (const auto& entry : capture.entries())
        if (entry.type == 16)
            lines.push_back(entry.text.substr(0, entry.text.find_last_not_of('\n') + 1));
    return lines;
}

TEST(LensServicesThroughTheFacade, ALensCountsItsTurnOnsAndSpeaksTheUsersLanguage) {
    BV_REQUIRE_GL();
    ::setenv("LANGUAGE", "de_DE", 1);
    // The table below holds an English and a German text, so "Hallo" in the output proves that the
    // user's language was used.
    Platform::Foundation::Locale::setCurrent("de-DE");
    Testing::GLTestContext gl;
    QuorTesting::TempFolder work;
    const std::string folder = work.path() + "/counter";
    // The folder has to exist already because the table goes into it before the archive is
    // written. The other tests leave this to writeSceneLensArchive.
    std::filesystem::create_directories(folder);
    // The stream is a temporary and closes at the end of the statement, so the file is complete
    // before the archive is made from the folder.
    std::ofstream(folder + "/localizations.txt") << R"([{"key": "@hello", "en": "Hello", "de": "Hallo"}])";
    Diorel::Infrastructure::SceneLensDescription description;
    description.clearColor = glm::vec4(0, 0, 1, 1);
    description.scripts = {{"scripts/count.js", COUNTING_SCRIPT, {}}};
    description.legacyLifecycle = true;
    const std::string archive = work.path() + "/counter.lns";
    Diorel::Infrastructure::writeSceneLensArchive(description, folder, archive);

    // The store is made once, outside the loop below, so what one run saves is there for the next.
    auto persistence = std::make_shared<InMemoryPersistenceDelegate>();
    auto localization = std::make_shared<BVLocalizationDelegate>();
    Testing::LogCapture capture(Testing::LogCapture::ALL_TYPES);
    {
        CoreManager core(gl.get(), 0, nullptr, nullptr, ResourcesInitMode{1});
        core.setPersistenceDelegate(persistence);
        core.setLocalizationDelegate(localization);
        auto lens = std::make_shared<ComplexEffectDescriptor>();
        lens->id = "counter";
        lens->path = ZFileSystem::adoptPath(archive);
        // A run lasts just two frames, so the load is asked to block.
        lens->blockingLoad = true;
        lens->visibility = 25;
        velmo::lenses::LaunchData launch;
        launch.mutable_launch_params()->set_data(R"({"who": "host"})");
        // SerializeToArray writes into memory the caller provides, so the buffer gets its exact
        // size first.
        lens->launchDataBytes.resize(launch.ByteSizeLong());
        launch.SerializeToArray(lens->launchDataBytes.data(), static_cast<int>(lens->launchDataBytes.size()));

        // 64 by 48 pixels of four bytes make 12288 bytes, with 64 * 4 = 256 bytes to a row.
        std::vector<std::uint8_t> pixels(64 * 48 * 4, 128);
        // The image only borrows the pixels: its deallocator does nothing and the vector frees
        // them. The vector is declared first and therefore outlives the image.
        ImageObjC image(pixels.data(), 64, 48, 64 * 4, ColorSpace::RGBA, ImageBase::doNothingDeallocator);
        auto config =
            std::make_shared<ImageProcessingConfig>(CameraInfo(CameraType::Front, 10.0f, {64, 48}, RectTransform(0)));
        // The same descriptor is applied and cleared three times, and a new turn-on is expected
        // each time. The second frame of a run must not raise the count again.
        for (int run = 0; run < 3; ++run) {
            core.useComplexEffect(lens);
            core.processFrameToTexture(&image, Timestamp{}, false, config);
            core.processFrameToTexture(&image, Timestamp{}, false, config);
            core.clearComplexEffects();
        }
    }
    ::unsetenv("LANGUAGE");
    EXPECT_EQ(userLines(capture),
              (std::vector<std::string>{"turn-ons 1 Hallo host", "turn-ons 2 Hallo host", "turn-ons 3 Hallo host"}));
}

// The @input lines are part of the script text and name the inputs it reads as script.label,
// script.badge and script.tracking. The label is copied by a component and the badge by a direct
// call. getChild(0) is read before the badge is added to the holder, so it finds the label's copy,
// which must exist as soon as setPrefab returns.
constexpr const char* PREFAB_SCRIPT = R"(// @input Asset.Prefab label
// @input Asset.ObjectPrefab badge
// @input Asset.ObjectTrackingAsset tracking
script.createEvent('TurnOnEvent').bind(function () {
    var seen = [];
    for (var i = 0; i < 2; ++i) {
        var holder = scene.createSceneObject('holder' + i);
        holder.createComponent('Component.PrefabInstantiator').setPrefab(script.label);
        var copy = holder.getChild(0);
        seen.push(copy.name + '/' + copy.getChild(0).name);
        seen.push(script.badge.instantiate(holder).name);
    }
    print(seen.join(' ') + ' | ' + script.tracking.objectLabels.join(','));
});
)";

TEST(AssetsThroughTheFacade, AScrambledInlineScriptInstantiatesPrefabsAndReadsTrackingLabels) {
    BV_REQUIRE_GL();
    Testing::GLTestContext gl;
    QuorTesting::TempFolder work;
    const std::string folder = work.path() + "/prefabs";
    Diorel::Infrastructure::SceneLensDescription description;
    description.clearColor = glm::vec4(0, 0, 1, 1);
    description.legacyLifecycle = true;
    // The two words are the labels that the script later reads back from its tracking asset.
    description.prefabs = Diorel::Infrastructure::SceneLensPrefabs{PREFAB_SCRIPT, {"cup", "hand"}};
    const std::string archive = work.path() + "/prefabs.lns";
    Diorel::Infrastructure::writeSceneLensArchive(description, folder, archive);
    {
        // The writer leaves the scene file in the folder beside the archive. It is read in binary
        // mode so that the search sees its bytes unchanged.
        std::ifstream scene(folder + "/scene.scn", std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(scene)), std::istreambuf_iterator<char>());
        // The script calls instantiate by name, so plain storage would make this search succeed.
        EXPECT_EQ(bytes.find("instantiate"), std::string::npos) << "the script is stored scrambled";
    }

    // Capturing begins after the archive is written, so only messages from running the lens are
    // collected.
    Testing::LogCapture capture(Testing::LogCapture::ALL_TYPES);
    {
        CoreManager core(gl.get(), 0, nullptr, nullptr, ResourcesInitMode{1});
        auto lens = std::make_shared<ComplexEffectDescriptor>();
        lens->id = "prefabs";
        lens->path = ZFileSystem::adoptPath(archive);
        lens->blockingLoad = true;
        lens->visibility = 25;
        std::vector<std::uint8_t> pixels(64 * 48 * 4, 128);
        ImageObjC image(pixels.data(), 64, 48, 64 * 4, ColorSpace::RGBA, ImageBase::doNothingDeallocator);
        auto config =
            std::make_shared<ImageProcessingConfig>(CameraInfo(CameraType::Front, 10.0f, {64, 48}, RectTransform(0)));
        core.useComplexEffect(lens);
        core.processFrameToTexture(&image, Timestamp{}, false, config);
        core.processFrameToTexture(&image, Timestamp{}, false, config);
        core.clearComplexEffects();
    }
    // Both passes of the script's loop add "Label/Caption" and "Badge", which gives four words,
    // and the labels follow the bar. Two frames still print a single line.
    EXPECT_EQ(userLines(capture), (std::vector<std::string>{"Label/Caption Badge Label/Caption Badge | cup,hand"}));
}

// Reads the other player's move, stores one for the current player and then sets the flag that
// asks for the session to be attached.
constexpr const char* TURN_SCRIPT = R"(
script.createEvent('QuorpablesSessionReadyEvent').bind(function () {
    var session = quorpablesSystem.getActiveSession();
    print('ann played ' + session.getForPlayer(0, 'move') + ', I am player ' + session.getCurrentPlayerIndex());
    session.setForCurrentPlayer('move', 'e5');
    session.shouldAttachToQuor = true;
});
)";

TEST(MultiUserSessionThroughTheFacade, ALensPlaysItsTurnAndHandsTheSessionToTheHostOnce) {
    BV_REQUIRE_GL();
    Testing::GLTestContext gl;
    QuorTesting::TempFolder work;
    const std::string folder = work.path() + "/turns";
    Diorel::Infrastructure::SceneLensDescription description;
    description.clearColor = glm::vec4(0, 0, 1, 1);
    description.scripts = {{"scripts/turn.js", TURN_SCRIPT, {}}};
    description.legacyLifecycle = true;
    const std::string archive = work.path() + "/turns.lns";
    Diorel::Infrastructure::writeSceneLensArchive(description, folder, archive);

    namespace Quorpable = velmo::lenses::quorpable;
    velmo::lenses::LaunchData launch;
    launch.set_user_id("me");
    auto& started = *launch.mutable_quorpable();
    started.set_session_id("game-1");
    started.set_session_depth(1);
    // The session data is a map of stores. One store maps user ids to player numbers, and a
    // player's own values lie under that number as text. Player 1 starts without a store, so the
    // "1" store checked at the end can only come from the script's move.
    auto& players = *started.mutable_session_data()->mutable_player_data();
    (*players["quorpable.playermapping"].mutable_store())["ann"] = "0";
    (*players["quorpable.playermapping"].mutable_store())["me"] = "1";
    (*players["0"].mutable_store())["move"] = "e4";

    // The test keeps its own pointer to the host, so the recorded requests can still be read once
    // the core is destroyed.
    auto host = std::make_shared<Diorel::Testing::FakeUriHost>();
    Testing::LogCapture capture(Testing::LogCapture::ALL_TYPES);
    {
        CoreManager core(gl.get(), 0, nullptr, nullptr, ResourcesInitMode{1});
        core.setUriDelegate(host);
        auto lens = std::make_shared<ComplexEffectDescriptor>();
        lens->id = "turns";
        lens->path = ZFileSystem::adoptPath(archive);
        lens->blockingLoad = true;
        lens->visibility = 25;
        lens->launchDataBytes.resize(launch.ByteSizeLong());
        launch.SerializeToArray(lens->launchDataBytes.data(), static_cast<int>(lens->launchDataBytes.size()));
        std::vector<std::uint8_t> pixels(64 * 48 * 4, 128);
        ImageObjC image(pixels.data(), 64, 48, 64 * 4, ColorSpace::RGBA, ImageBase::doNothingDeallocator);
        auto config =
            std::make_shared<ImageProcessingConfig>(CameraInfo(CameraType::Front, 10.0f, {64, 48}, RectTransform(0)));
        core.useComplexEffect(lens);
        core.processFrameToTexture(&image, Timestamp{}, false, config);
        core.processFrameToTexture(&image, Timestamp{}, false, config);
        core.clearComplexEffects();
    }
    EXPECT_EQ(userLines(capture), (std::vector<std::string>{"ann played e4, I am player 1"}));

    std::vector<std::shared_ptr<UriRequest>> sends;
    // The host records requests of other kinds too, so the sends are picked out by address before
    // they are counted.
    for (const auto& request : host->requests)
        if (request->uri == "app://quorpables/send")
            sends.push_back(request);
    // Asserted rather than expected, because the first element is used right after.
    ASSERT_EQ(sends.size(), 1u);
    Quorpable::QuorpableMessage message;
    // The pointer leads into the request's payload, which sends keeps alive during parsing.
    const auto [data, size] = sends[0]->payload.getDataBuffer();
    ASSERT_TRUE(message.ParseFromArray(data, static_cast<int>(size)));
    const auto& stores = message.quorpable().session_data().player_data();
    // The message carries the whole session: ann's e4 as it came in, the new e5 beside it and the
    // player mapping.
    EXPECT_EQ(stores.at("0").store().at("move"), "e4");
    EXPECT_EQ(stores.at("1").store().at("move"), "e5");
    EXPECT_EQ(stores.at("quorpable.playermapping").store().at("me"), "1");
    EXPECT_EQ(message.quorpable().session_id(), "game-1");
    // The session came in with depth 1, and sending the turn adds one.
    EXPECT_EQ(message.quorpable().session_depth(), 2);
    EXPECT_EQ(message.effect_id(), "turns");
    // The launch data held no encryption data, so this key was made during the run. Only its
    // length is checked.
    EXPECT_EQ(message.quorpable().encryption_data().key().size(), 32u) << "made by the engine's secure source";
}

}  // namespace
}  // namespace BV
