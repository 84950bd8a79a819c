/*
 * Covers marker and location assets, together with the function that writes a marker folder to
 * disk. A marker asset keeps its own height but passes tracking questions and settings on to a
 * provider, so the tests compare what the asset reports with the state of that provider. Scene
 * tests write an object into an `asset` block, let the reader create it from its record, and then
 * check its type and values. The folder test works on real temporary files, and the last test also
 * changes a location from a script.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include <nlohmann/json.hpp>

#include "Src/Diorel/Primitives/LocationAsset.h"
#include "Src/Diorel/Primitives/MarkerAsset.h"
#include "Src/Diorel/Resources/MarkerProvider.h"
#include "Src/Diorel/Resources/BinFileProvider.h"
#include "Src/Diorel/Scripting/Visibility.h"
#include "Src/Diorel/Primitives/internal/MarkerFolder.h"
#include "Src/Diorel/Primitives/tests/MaterialTestSupport.h"
#include "Src/Diorel/Core/Serialization/BinaryDeserializer.h"
#include "Src/Diorel/Core/Serialization/BinarySerializer.h"
#include "Src/Diorel/tests/support/SceneTestSupport.h"
#include "testing/base/TempFolder.h"

using namespace BV::Diorel;
using BV::Diorel::Primitives::MarkerAsset;
using BV::Diorel::Testing::failureOf;
using BV::Tracking::NFT::ExtendedTrackingMode;

// An asset without a provider is a valid state: it can be stored, has a height and answers the
// tracking requirement with 0. Calls that need the provider throw a message naming what was asked
// for.
TEST(MarkerAsset, ForwardsToItsProviderAndFailsClearlyWithoutOne) {
    auto scene = Testing::makeScene();
    MarkerAsset empty(scene.get(), BV::uid());
    EXPECT_EQ(empty.getTrackingRequirement(), 0u);
    EXPECT_FALSE(empty.getMatchingInstance(nullptr, 0));
    EXPECT_NO_THROW(empty.setAllowExtendedTracking(false)) << "turning it off needs nothing";
    empty.setMarkerHeight(2.0f);
    EXPECT_EQ(empty.getMarkerHeight(), 2.0f);
    // Each call is wrapped in a lambda so that it runs inside `failureOf`, which catches the
    // exception and hands back its text for comparison.
    const std::vector<std::pair<std::function<void()>, std::string>> failing{
        {[&] { empty.getAspectRatio(); }, "Cannot get aspect ratio, missing provider."},
        {[&] { empty.getAllowExtendedTracking(); }, "Cannot get extended tracking, missing provider."},
        {[&] { empty.getExtendedTrackingMode(); }, "Cannot get extended tracking, missing provider."},
        {[&] { empty.setAllowExtendedTracking(true); }, "Cannot set extended tracking, missing provider."},
        {[&] { empty.setExtendedTrackingMode(ExtendedTrackingMode::SLAM); },
         "Cannot set extended tracking, missing provider."},
        {[&] { empty.setExtendedTrackingFilterWeights({1}, {2}); },
         "Cannot set extended tracking weights, missing provider."},
        {[&] { empty.setTrackingDebugConfig("x"); }, "Cannot set tracking debug config, missing provider."}};
    for (const auto& [call, message] : failing)
        EXPECT_EQ(failureOf(call), message);

    auto provider = std::make_shared<Resources::FileBasedMarkerProvider>(
        scene.get(), BV::IO::FileInfo("markers/poster.png", "/lens/", 0));
    MarkerAsset poster(scene.get(), BV::uid(), provider);
    EXPECT_EQ(poster.getTrackingRequirement(), Resources::MarkerRequirements::NATURAL_FEATURE);
    EXPECT_FALSE(poster.getAllowExtendedTracking());
    // The on/off switch is a shorthand for a mode: turning it on selects `Gyro` in the provider.
    poster.setAllowExtendedTracking(true);
    EXPECT_EQ(provider->getExtendedTrackingMode(), ExtendedTrackingMode::Gyro);
    poster.setAllowExtendedTracking(false);
    EXPECT_EQ(provider->getExtendedTrackingMode(), ExtendedTrackingMode::Gyro) << "false changes nothing";
    poster.setExtendedTrackingFilterWeights({0.5}, {0.25});
    EXPECT_EQ(provider->getMeasurementWeights(), std::vector<double>{0.5});
    BV::TrackingParameters parameters;
    poster.updateTrackingParameters(parameters);
    // The provider's model name is the key under which the marker is registered, so the count of 1
    // ties the entry to this very provider.
    EXPECT_EQ(parameters.naturalFeatureParameters.models.count(provider->getModelName()), 1u);

    // The scene form: the height and the provider's own record; a copy shares the provider.
    poster.setMarkerHeight(0.3f);
    // Writes one object into bytes and builds a new one from them. The result is null if the
    // record yields an object of another class, which is why callers assert it before use.
    auto readBack = [&](const std::function<void(Serialization::BinarySerializer&)>& fill) {
        auto bytes = Testing::sceneBytes([&](Serialization::BinarySerializer& w) {
            w.begin("asset");
            fill(w);
            w.end();
        });
        Serialization::BinaryDeserializer reader(bytes, scene.get());
        reader.begin("asset");
        auto object = std::dynamic_pointer_cast<MarkerAsset>(reader.deserializeSerializable(nullptr));
        reader.end();
        return object;
    };
    auto copy = readBack([&](auto& w) { poster.write(&w); });
    ASSERT_TRUE(copy) << "the type factory makes it";
    EXPECT_FLOAT_EQ(copy->getMarkerHeight(), 0.3f);
    // The provider read back is a new object behind a base pointer, so the cast both checks its
    // concrete kind and gives access to the file information.
    auto* copiedProvider = dynamic_cast<Resources::FileBasedMarkerProvider*>(copy->getProvider().get());
    ASSERT_TRUE(copiedProvider);
    EXPECT_EQ(copiedProvider->getFileInfo().name, "markers/poster.png");
    auto bare = readBack([&](auto& w) { empty.write(&w); });
    ASSERT_TRUE(bare);
    EXPECT_FALSE(bare->getProvider()) << "no provider block, no provider";
    // `copy` returns a raw pointer that the caller owns; the unique pointer frees it at the end of
    // the test.
    std::unique_ptr<MarkerAsset> duplicate(static_cast<MarkerAsset*>(poster.copy(nullptr, nullptr)));
    EXPECT_EQ(duplicate->getProvider(), provider);
    EXPECT_NE(duplicate->getUid(), poster.getUid());
    // The height of 0.3 set above is not carried over: the duplicate has 1.0, so code that copies
    // a marker has to set the height again if it matters.
    EXPECT_EQ(duplicate->getMarkerHeight(), 1.0f);
}

// Writing a marker folder either completes or throws one fixed message, whatever the cause, so
// callers can't tell the causes apart by the text.
TEST(MarkerFolder, HoldsTheImageAndItsDescriptionOrNothingAtAll) {
    QuorTesting::TempFolder temp;
    const std::string image = temp.write("frame.jpg", "jpeg bytes");
    // This is only a path so far; the folder must not exist yet, because the function creates it
    // itself.
    const std::string folder = temp.file("marker");
    Primitives::writeMarkerFolder(folder, image);
    EXPECT_EQ(QuorTesting::TempFolder::read(folder + "/frame.jpg"), "jpeg bytes");
    const auto description = nlohmann::json::parse(QuorTesting::TempFolder::read(folder + "/info.json"));
    // Comparing parsed JSON makes key order and spacing irrelevant. The image is given by its bare
    // file name, not the source path, so the description stays valid when the folder is moved.
    EXPECT_EQ(description, (nlohmann::json{{"type", "planar"}, {"image", "frame.jpg"}}));

    // Failures are reported and leave nothing behind (or leave alone what was there).
    EXPECT_EQ(failureOf([&] { Primitives::writeMarkerFolder(temp.file("lost"), temp.file("missing.jpg")); }),
              "Couldn't create marker asset");
    // The source image is missing here, so a target folder left on disk would be a half-made
    // marker.
    EXPECT_FALSE(std::filesystem::exists(temp.file("lost")));
    // The same arguments succeeded above; now the folder is already there, and the call refuses
    // rather than overwriting it.
    EXPECT_EQ(failureOf([&] { Primitives::writeMarkerFolder(folder, image); }), "Couldn't create marker asset");
    EXPECT_TRUE(std::filesystem::exists(folder + "/info.json")) << "an existing folder is not touched";
    const std::string file = temp.write("plain", "x");
    // The parent of the target is a regular file, so the folder can't be created, and the file
    // must keep its content.
    EXPECT_EQ(failureOf([&] { Primitives::writeMarkerFolder(file + "/marker", image); }),
              "Couldn't create marker asset");
    EXPECT_EQ(QuorTesting::TempFolder::read(file), "x");
}

namespace {
// The caller names the expected class and fills in the record, either through an object's own
// `write` or field by field. The bytes and the reader end with this call while the returned object
// lives on; a record of another class gives null.
template <typename T>
std::shared_ptr<T> readAsset(Scene& scene, const std::function<void(Serialization::BinarySerializer&)>& fill) {
    auto bytes = Testing::sceneBytes([&](Serialization::BinarySerializer& w) {
        w.begin("asset");
        fill(w);
        w.end();
    });
    Serialization::BinaryDeserializer reader(bytes, &scene);
    reader.begin("asset");
    auto object = std::dynamic_pointer_cast<T>(reader.deserializeSerializable(nullptr));
    reader.end();
    return object;
}
}  // namespace

// Two rules: a provider record of the wrong kind costs the asset its provider but not the rest of
// its data, and switching extended tracking off never resets a mode that was chosen explicitly.
TEST(MarkerAsset, ProviderRecordsOfAnotherKindAreIgnoredAndSlamStays) {
    auto scene = Testing::makeScene();
    // A binary file provider where a marker provider belongs: read, then left aside.
    Resources::BinFileProvider stranger(scene.get(), BV::IO::FileInfo("data.bin", "/lens/", 0));
    auto read = readAsset<MarkerAsset>(*scene, [&](Serialization::BinarySerializer& w) {
        // Written by hand because `MarkerAsset` would not produce such a record itself; the `type`
        // string is what makes the reader create a marker asset.
        w.writeUid("uid", BV::uid());
        w.writeString("type", "Asset.MarkerAsset");
        w.writeFloat("markerHeight", 0.25f);
        w.begin("provider");
        stranger.write(&w);
        w.end();
    });
    ASSERT_TRUE(read) << "the scene still loads";
    EXPECT_FALSE(read->getProvider());
    EXPECT_FLOAT_EQ(read->getMarkerHeight(), 0.25f);

    auto provider = std::make_shared<Resources::FileBasedMarkerProvider>(
        scene.get(), BV::IO::FileInfo("markers/poster.png", "/lens/", 0));
    MarkerAsset poster(scene.get(), BV::uid(), provider);
    poster.setExtendedTrackingMode(ExtendedTrackingMode::SLAM);
    poster.setAllowExtendedTracking(false);
    EXPECT_EQ(provider->getExtendedTrackingMode(), ExtendedTrackingMode::SLAM);
    // Still true after the call with false, since the getter reports on the provider's mode and
    // `SLAM` counts as extended tracking.
    EXPECT_TRUE(poster.getAllowExtendedTracking());
    poster.setAllowExtendedTracking(true);
    // Turning tracking on is not neutral when it is already on: it replaces `SLAM` with `Gyro`, so
    // a caller that wants to keep `SLAM` must set the mode instead.
    EXPECT_EQ(provider->getExtendedTrackingMode(), ExtendedTrackingMode::Gyro);
}

TEST(LocationAsset, KeepsItsIdThroughTheSceneFormAndScripts) {
    auto scene = Testing::makeScene();
    // The empty id is included to show that it survives as an empty string and doesn't prevent the
    // asset from loading.
    for (const std::string id : {"", "loc-42"}) {
        Primitives::LocationAsset location(scene.get(), id);
        auto read = readAsset<Primitives::LocationAsset>(*scene, [&](auto& w) { location.write(&w); });
        ASSERT_TRUE(read);
        EXPECT_EQ(read->getLocationId(), id);
        EXPECT_EQ(read->getUid(), location.getUid());
    }
    // A location asset does not support copying and answers with null, unlike a marker asset, so
    // generic code has to check the result of `copy`.
    EXPECT_EQ(Primitives::LocationAsset(scene.get(), "x").copy(nullptr, nullptr), nullptr);

    Testing::ScriptScene s(Infrastructure::VisibilityLevel::INTERNAL);
    auto location = std::make_shared<Primitives::LocationAsset>(s.scene.get(), "home");
    // The script calls a function that returns the same shared object each time, so a change made
    // through one call is visible through the next.
    s.publish("location", [&] { return location; });
    // The comma expression assigns first and reads afterwards: "home" plus "-2" gives "home-2".
    // The `+=` needs the property to be both readable and writable.
    EXPECT_EQ(s.eval("(location().locationId += '-2', location().locationId)"), "home-2");
    // Checking the C++ object as well shows that the script changed the asset itself and not a
    // script-side value.
    EXPECT_EQ(location->getLocationId(), "home-2");
}
