/*
 * Tests how an object tracking asset gets its settings from the JSON file model/ot_config.json in
 * its folder. The file is parsed when a getter first needs it, not when the asset is built, and a
 * rejected file leaves the values set earlier in place. A temporary folder and scene supply the
 * file, and a write-and-read helper sends an asset through the binary scene form. The tests then
 * cover the loaded values, copying and refreshing, the validation messages, assets with no folder
 * or no file, and access from scripts.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "Src/Common/Exceptions.h"
#include "Src/Diorel/Primitives/ObjectTrackingAsset.h"
#include "Src/Diorel/Primitives/tests/MaterialTestSupport.h"
#include "Src/Diorel/Rendering/Effects/GuidedFilterGPU.h"
#include "Src/Diorel/Resources/BinFileProvider.h"
#include "Src/Diorel/Scripting/Visibility.h"
#include "Src/Diorel/Core/Serialization/BinaryDeserializer.h"
#include "Src/Diorel/Core/Serialization/BinarySerializer.h"
#include "Src/Diorel/Core/Serialization/FileLocation.h"
#include "Src/Diorel/tests/support/SceneTestSupport.h"
#include "testing/base/TempFolder.h"

using namespace BV::Diorel;
using Primitives::ObjectTrackingAsset;

namespace {

// A fragment without outer braces, so a test can splice other members before or after it. It holds
// the four label arrays that a configuration must have to be accepted.
const std::string LABELS = R"("event_labels": ["wave"], "labels": ["hand", "cup"], "landmark_labels": ["tip"],
                              "rotation_labels": ["yaw"])";

// The result starts with a comma because it follows LABELS. The inner object stays open until the
// extra members are appended, so these must be empty or start with a comma themselves. With an
// empty argument there is no mask_processing_type, and the loader rejects that.
std::string filter(const std::string& members) {
    return R"(, "guided_filter": {"min_processing_width": 64, "min_processing_height": 32,
              "output_texture_width": 128, "output_texture_height": 96, "epsilon_sq": 0.02)" +
           members + "}";
}

// The asset receives a raw scene pointer and reads from the temporary folder, so this fixture must
// outlive the assets it makes. Declaring it first in a test ensures that, since locals are
// destroyed in reverse order.
struct ModelFolder {
    QuorTesting::TempFolder temp;
    std::unique_ptr<Scene> scene = Testing::makeScene(Infrastructure::VisibilityLevel::INTERNAL);

    // Writes the file before building the asset, but nothing is parsed here. Broken JSON therefore
    // shows up at the first getter, not in this call.
    std::shared_ptr<ObjectTrackingAsset> asset(const std::string& config) {
        temp.write("model/ot_config.json", config);
        return std::make_shared<ObjectTrackingAsset>(
            scene.get(), BV::uid(),
            std::make_shared<Resources::BinFileProvider>(
                scene.get(), BV::IO::FileInfo("model", temp.path() + "/", Serialization::FileLocation::LENS_RELATIVE)));
    }
};

// Sends the asset through the binary scene form and back into the same scene. Writer and reader
// must open and close the same "asset" section. The cast gives null if another type comes back, so
// callers assert the result before using it.
std::shared_ptr<ObjectTrackingAsset> readBack(Scene& scene, ObjectTrackingAsset& asset) {
    auto bytes = Testing::sceneBytes([&](Serialization::BinarySerializer& w) {
        w.begin("asset");
        asset.write(&w);
        w.end();
    });
    Serialization::BinaryDeserializer reader(bytes, &scene);
    reader.begin("asset");
    auto object = std::dynamic_pointer_cast<ObjectTrackingAsset>(reader.deserializeSerializable(nullptr));
    reader.end();
    return object;
}

TEST(ObjectTrackingAsset, ReadsItsConfigurationOnFirstUse) {
    ModelFolder folder;
    auto asset = folder.asset(R"({"max_number_of_objects_to_track": 2.9, )" + LABELS +
                              filter(R"(, "mask_processing_type": "scale", "mask_processing_multiplier": 3.5,
                                        "min_android_device_class": "High", "min_ios_device_class": "low",
                                        "min_other_device_class": 3)") +
                              "}");
    // Read through a const view: the getters load on first use all the same.
    const Primitives::ObjectTrackingAsset& view = *asset;
    EXPECT_EQ(view.getMaxNumberOfObjectsToTrack(), 2) << "truncated toward zero";
    EXPECT_EQ(asset->getObjectLabels(), (std::vector<std::string>{"hand", "cup"}));
    EXPECT_EQ(asset->getEventLabels(), (std::vector<std::string>{"wave"}));
    EXPECT_EQ(asset->getLandmarkLabels(), (std::vector<std::string>{"tip"}));
    EXPECT_EQ(asset->getRotationLabels(), (std::vector<std::string>{"yaw"}));
    auto params = asset->getGuidedFilterParams();
    ASSERT_TRUE(params);
    EXPECT_TRUE(params->enabled);
    EXPECT_EQ(params->minProcessingWidth, 64);
    EXPECT_EQ(params->outputTextureHeight, 96);
    EXPECT_FLOAT_EQ(params->epsilonSq, 0.02f);
    // The text "scale" is stored as the number 3.
    EXPECT_EQ(params->maskProcessingType, 3);
    EXPECT_FLOAT_EQ(params->maskProcessingMultiplier, 3.5f);
    // An unrecognised device class does not fail the load: "High" becomes -1, while the lower-case
    // "low" below becomes 1.
    EXPECT_EQ(params->minAndroidDeviceClass, -1) << "device classes are case-sensitive";
    EXPECT_EQ(params->minIosDeviceClass, 1);
    EXPECT_EQ(params->minOtherDeviceClass, -1) << "a number is no device class";
    EXPECT_EQ(asset->toString(), "Asset.ObjectTrackingAsset");

    // The scene carries the configuration: the read-back asset never opens the file.
    auto read = readBack(*folder.scene, *asset);
    // From here a fresh read of the file would throw. The label and filter checks on the read-back
    // asset and on the copy therefore pass only with values they already carry, and the refresh
    // further down has to fail.
    folder.temp.write("model/ot_config.json", "not json");
    ASSERT_TRUE(read);
    EXPECT_TRUE(read->getOptions().isDataReady);
    EXPECT_EQ(read->getObjectLabels(), asset->getObjectLabels());
    ASSERT_TRUE(read->getGuidedFilterParams());
    EXPECT_EQ(*read->getGuidedFilterParams(), *params);

    // copy() returns a raw pointer that the caller owns, so it goes straight into a unique_ptr.
    std::unique_ptr<ObjectTrackingAsset> copy(static_cast<ObjectTrackingAsset*>(asset->copy(nullptr, nullptr)));
    EXPECT_EQ(copy->getEventLabels(), asset->getEventLabels());
    ASSERT_TRUE(copy->getGuidedFilterParams());
    EXPECT_NE(copy->getGuidedFilterParams(), params) << "the copy has its own record";
    EXPECT_EQ(*copy->getGuidedFilterParams(), *params);

    // Reading again replaces the record; whoever kept the old one keeps its values.
    EXPECT_THROW(asset->refreshConfig(), BV::Exception);
    // This version is valid but has no guided_filter, so a successful refresh must clear the
    // record instead of keeping the earlier one.
    folder.temp.write("model/ot_config.json", "{" + LABELS + "}");
    asset->refreshConfig();
    EXPECT_FALSE(asset->getGuidedFilterParams());
    EXPECT_EQ(params->minProcessingWidth, 64);
}

// Runs a table of configurations, accepted and rejected, against an asset whose maximum and labels
// were set by hand beforehand.
TEST(ObjectTrackingAsset, ConfigurationRules) {
    struct Case {
        const char* what;
        std::string config;
        std::string failure;  // empty: accepted
        // The default equals the value set before loading, so rows that leave it alone expect that
        // value to survive.
        int32_t maxObjects = 5;
        // Compared only when the accepted configuration has a filter.
        float multiplier = 1.0f;
    };
    // A maximum given as text is ignored, but a filter size given as text is an error. Fractions
    // are cut toward zero, so -1.5 gives -1. Sizes may run from 1 to 4096 inclusive, and the rows
    // try 0 and 4097, just outside. The epsilon row sets the four sizes to 1, the smallest
    // allowed, so epsilon is the sole reason to fail. The multiplier 4 is ignored for
    // "multiplication" and stays 1.0, whereas "scale" requires one.
    const std::vector<Case> cases{
        {"no maximum keeps the set value", "{" + LABELS + "}", "", 5},
        {"a text maximum keeps the set value", R"({"max_number_of_objects_to_track": "7", )" + LABELS + "}", "", 5},
        {"negative maximum truncates", R"({"max_number_of_objects_to_track": -1.5, )" + LABELS + "}", "", -1},
        {"multiplier only for scale",
         "{" + LABELS + filter(R"(, "mask_processing_type": "multiplication", "mask_processing_multiplier": 4)") + "}",
         "", 5, 1.0f},
        {"invalid JSON", "{\"labels\": [", "Invalid object tracking config: not valid JSON"},
        {"not an object", "[1, 2]", "Invalid object tracking config: not a JSON object"},
        {"missing array", R"({"event_labels": [], "labels": [], "landmark_labels": []})",
         "Invalid object tracking config: rotation_labels must be an array of strings"},
        {"array of numbers", R"({"event_labels": [1], "labels": [], "landmark_labels": [], "rotation_labels": []})",
         "Invalid object tracking config: event_labels must be an array of strings"},
        {"filter member of the wrong type", "{" + LABELS + R"(, "guided_filter": {"min_processing_width": "64"}})",
         "Invalid object tracking config: min_processing_width must be a number"},
        {"filter without mask type", "{" + LABELS + filter("") + "}",
         "Invalid object tracking config: mask_processing_type must be a string"},
        {"scale without multiplier", "{" + LABELS + filter(R"(, "mask_processing_type": "scale")") + "}",
         "Invalid object tracking config: mask_processing_multiplier must be a number"},
        {"zero size",
         "{" + LABELS +
             R"(, "guided_filter": {"min_processing_width": 0, "min_processing_height": 32, "output_texture_width": 128,
                 "output_texture_height": 96, "epsilon_sq": 0.02, "mask_processing_type": "smooth"}})",
         "Invalid object tracking config: min_processing_width must lie in 1..4096"},
        {"huge size",
         "{" + LABELS +
             R"(, "guided_filter": {"min_processing_width": 1, "min_processing_height": 32, "output_texture_width": 4097,
                 "output_texture_height": 96, "epsilon_sq": 0.02, "mask_processing_type": "smooth"}})",
         "Invalid object tracking config: output_texture_width must lie in 1..4096"},
        {"zero epsilon",
         "{" + LABELS +
             R"(, "guided_filter": {"min_processing_width": 1, "min_processing_height": 1, "output_texture_width": 1,
                 "output_texture_height": 1, "epsilon_sq": 0, "mask_processing_type": "smooth"}})",
         "Invalid object tracking config: epsilon_sq must be positive"},
        {"maximum beyond int32", R"({"max_number_of_objects_to_track": 1e12, )" + LABELS + "}",
         "Invalid object tracking config: max_number_of_objects_to_track is out of range"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ModelFolder folder;
        auto asset = folder.asset(c.config);
        // These setters neither read the file nor mark the asset as loaded, so the first getter
        // below still parses the configuration.
        asset->setMaxNumberOfObjectsToTrack(5);
        asset->setObjectLabels({"set before"});
        if (!c.failure.empty()) {
            EXPECT_EQ(Testing::failureOf([&] { asset->getObjectLabels(); }), c.failure);
            // getOptions() does not start a load. The file is still invalid, so it would throw
            // here otherwise.
            EXPECT_FALSE(asset->getOptions().isDataReady);
            // Loading is all or nothing: even when the labels in the file are valid and a later
            // filter member is wrong, the earlier labels stay.
            EXPECT_EQ(asset->getOptions().objectLabels, (std::vector<std::string>{"set before"})) << "unchanged";
            EXPECT_EQ(asset->getOptions().maxNumberOfObjectsToTrack, 5);
            continue;
        }
        EXPECT_EQ(asset->getMaxNumberOfObjectsToTrack(), c.maxObjects);
        EXPECT_EQ(asset->getObjectLabels(), (std::vector<std::string>{"hand", "cup"})) << "the file's labels win";
        if (auto params = asset->getGuidedFilterParams()) {
            EXPECT_FLOAT_EQ(params->maskProcessingMultiplier, c.multiplier);
        }
    }
}

// Covers an asset built without a folder, whose getters return defaults without throwing, and one
// whose file has disappeared, whose getter throws.
TEST(ObjectTrackingAsset, WithoutFolderOrFile) {
    auto scene = Testing::makeScene();
    ObjectTrackingAsset bare(scene.get(), BV::uid());
    EXPECT_EQ(bare.getMaxNumberOfObjectsToTrack(), 1);
    EXPECT_TRUE(bare.getObjectLabels().empty());
    EXPECT_FALSE(bare.getGuidedFilterParams());
    for (const char* name : {"Asset.ObjectTrackingAsset", "Asset.BinAsset", "Asset", "ScriptObject"})
        EXPECT_TRUE(bare.isOfType(name)) << name;
    // No configuration and no filter: the scene form has neither, and reads back as such.
    auto read = readBack(*scene, bare);
    ASSERT_TRUE(read);
    EXPECT_FALSE(read->getOptions().isDataReady);
    EXPECT_FALSE(read->getGuidedFilterParams());

    ModelFolder folder;
    auto missing = folder.asset("{}");
    // Removing the file after construction shows that the constructor did not read it. The "{}"
    // written before is never parsed.
    std::filesystem::remove(folder.temp.file("model/ot_config.json"));
    EXPECT_THROW(missing->getEventLabels(), BV::FileNotFoundException);
    EXPECT_FALSE(missing->getOptions().isDataReady) << "the next use tries again";
}

TEST(ObjectTrackingAsset, ScriptsSeeTheLabels) {
    ModelFolder folder;
    auto asset = folder.asset("{" + LABELS + "}");
    Testing::ScriptScene s(Infrastructure::VisibilityLevel::INTERNAL);
    // The function hands out the same asset on each call, so a value assigned through one model()
    // is visible through the next.
    s.publish("model", [&] { return asset; });
    // Reading the property from a script triggers the load, just as the C++ getter does.
    EXPECT_EQ(s.eval("model().objectLabels.join(',')"), "hand,cup");
    // The configuration is already loaded by the line above, so the assigned list is not replaced
    // by the file's. The file has one event label, so a length of 2 must come from the script.
    EXPECT_EQ(s.eval("(model().eventLabels = ['a', 'b'], model().eventLabels.length)"), "2");
    EXPECT_EQ(s.eval("(model().maxNumberOfObjectsToTrack = 4, model().maxNumberOfObjectsToTrack)"), "4");
    EXPECT_EQ(s.eval("model().isOfType('Asset.BinAsset')"), "true");
}

}  // namespace
