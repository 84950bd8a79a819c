// The object-tracking crop over frames made here: index rules and the tracker request, the
// followed object's box as the crop (and no crop without it), the scene file and the
// script surface. The mask upload and the guided filter run on the GL back end (gl/).

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include <glm/vec4.hpp>

#include "Src/Diorel/Features/NN/Providers/ObjectTrackingTextureProvider.h"
#include "Src/Diorel/Primitives/TrackingFrame.h"
#include "Src/Diorel/Primitives/ObjectTrackingAsset.h"
#include "Src/Diorel/Primitives/Texture.h"
#include "Src/Diorel/Primitives/tests/MaterialTestSupport.h"
#include "Src/Diorel/Core/Rect.h"
#include "Src/Diorel/Rendering/Effects/GuidedFilterGPU.h"
#include "Src/Diorel/Resources/BinFileProvider.h"
#include "Src/Diorel/Core/Serialization/BinaryDeserializer.h"
#include "Src/Diorel/Core/Serialization/BinarySerializer.h"
#include "Src/Diorel/Core/Serialization/FileLocation.h"
#include "Src/Tracking/Parameters/TrackingParameters.h"
#include "testing/base/TempFolder.h"

using namespace BV::Diorel;
using Features::NN::Providers::CropTextureProvider;
using Features::NN::Providers::ObjectTrackingTextureProvider;

namespace {

// Answers one object for one (model, label, index) and records what it was asked.
class ObjectFrame final : public Infrastructure::ITrackingFrame {
public:
    int32_t getCameraType() const override { return 0; }
    std::size_t getFaceCount() const override { return 0; }
    std::optional<Infrastructure::ExpressionState> getExpression(std::size_t, int32_t) const override {
        return std::nullopt;
    }
    // The question is recorded before it is matched, so a wrong key, label or index can be seen in
    // the list as well. An answer needs all three to match and an object to be set.
    std::optional<Infrastructure::TrackedObjectState> getFilteredObject(const std::string& modelKey,
                                                                        const std::string& label,
                                                                        int32_t index) const override {
        asked.emplace_back(modelKey, label, index);
        if (object && modelKey == key && label == objectLabel && index == objectIndex)
            return object;
        return std::nullopt;
    }
    std::string key, objectLabel;
    int32_t objectIndex = 0;
    // Left empty, it plays an object that has been lost, although the key, label and index still
    // match.
    std::optional<Infrastructure::TrackedObjectState> object;
    // Mutable because the frame's questions arrive through a const method.
    mutable std::vector<std::tuple<std::string, std::string, int32_t>> asked;
};

struct ProviderScene {
    // The members below are initialised before this body runs, so the folder and the scene already
    // exist when the configuration is written and the provider is made.
    ProviderScene() {
        temp.write("models/hands/ot_config.json",
                   R"({"labels": ["hand"], "event_labels": [], "landmark_labels": [], "rotation_labels": [],)"
                   R"( "guided_filter": {"min_processing_width": 64, "min_processing_height": 32,)"
                   R"( "output_texture_width": 128, "output_texture_height": 96, "epsilon_sq": 0.02,)"
                   R"( "mask_processing_type": "none"}})");
        provider = std::make_shared<ObjectTrackingTextureProvider>(scene.get());
    }
    // Makes a new asset on each call. The file provider gets the model's folder relative to the
    // lens and the temporary folder as its base, with a slash added to join the two.
    std::shared_ptr<Primitives::ObjectTrackingAsset> model() {
        return std::make_shared<Primitives::ObjectTrackingAsset>(
            scene.get(), BV::uid(),
            std::make_shared<Resources::BinFileProvider>(
                scene.get(),
                BV::IO::FileInfo("models/hands", temp.path() + "/", Serialization::FileLocation::LENS_RELATIVE)));
    }
    // Packs the crop as left, bottom, right, top into x, y, z, w, so that a test can compare all
    // four sides at once.
    glm::vec4 crop() const {
        const Rect& r = *provider->getCropInfo().cropRect;
        return {r.getLeft(), r.getBottom(), r.getRight(), r.getTop()};
    }

    QuorTesting::TempFolder temp;
    // Initialised in place, ahead of the constructor body that passes the scene to the provider.
    std::unique_ptr<Scene> scene = Testing::makeScene(Infrastructure::VisibilityLevel::INTERNAL);
    std::shared_ptr<ObjectTrackingTextureProvider> provider;
};

}  // namespace

TEST(ObjectTrackingTextureProvider, IndexRulesAndTheTrackerRequest) {
    ProviderScene s;
    ObjectTrackingTextureProvider& p = *s.provider;
    EXPECT_EQ(p.getTypeName(), "Provider.ObjectTrackingTextureProvider");
    EXPECT_TRUE(p.isOfType(std::string(CropTextureProvider::typeNameString)));
    EXPECT_EQ(p.getTrackingRequirement(), 0x4000000u);
    EXPECT_TRUE(p.getGuidedFilter()) << "made with the provider";
    // The requested count is the index plus one, so index 2 asks for 3 objects. Indices from 0 to
    // 127 are accepted; 200 and -1 are ignored and keep the 2 set by the first row, so the order
    // of the rows matters.
    const struct {
        int32_t given, index, requested;
    } rows[] = {{2, 2, 3}, {200, 2, 3}, {-1, 2, 3}, {127, 127, 128}, {0, 0, 1}};
    for (const auto& row : rows) {
        p.setObjectIndex(row.given);
        EXPECT_EQ(p.getObjectIndex(), row.index) << row.given;
        EXPECT_EQ(p.getTrackerParams().requestedObjectCount, row.requested) << row.given;
    }
    // Without a model nothing is asked of the tracker.
    BV::TrackingParameters parameters;
    p.updateTrackingParameters(parameters);
    EXPECT_TRUE(parameters.objectTrackingParameters->empty());

    // Index 1 makes the request 2 objects, the count expected in the parameters below.
    p.setObjectIndex(1);
    p.setModel(s.model());
    // The key is the folder relative to the lens, while the path is the full place on disk.
    EXPECT_EQ(p.getTrackerParams().modelKey, "models/hands");
    EXPECT_EQ(p.getTrackerParams().modelPath, s.temp.path() + "/models/hands");
    ASSERT_TRUE(p.getGuidedFilterParams());
    // The value comes from the model's ot_config.json, so it shows that the file was read.
    EXPECT_FLOAT_EQ(p.getGuidedFilterParams()->epsilonSq, 0.02f);
    // The same parameters that stayed empty without a model now receive one entry under the
    // model's key.
    p.updateTrackingParameters(parameters);
    ASSERT_EQ(parameters.objectTrackingParameters->count("models/hands"), 1u);
    EXPECT_EQ(parameters.objectTrackingParameters->at("models/hands").requestedObjectCount, 2);

    // Dropping the model clears the names; the filter settings stay as they were.
    p.setModel(nullptr);
    EXPECT_TRUE(p.getTrackerParams().modelKey.empty());
    EXPECT_TRUE(p.getTrackerParams().modelPath.empty());
    EXPECT_TRUE(p.getGuidedFilterParams());

    // A configuration that cannot be read neither throws out of the frame's set-up nor
    // loses the model's names.
    s.temp.write("models/broken/ot_config.json", R"({"labels": 3})");
    ObjectTrackingTextureProvider broken(s.scene.get());
    broken.setModel(std::make_shared<Primitives::ObjectTrackingAsset>(
        s.scene.get(), BV::uid(),
        std::make_shared<Resources::BinFileProvider>(
            s.scene.get(),
            BV::IO::FileInfo("models/broken", s.temp.path() + "/", Serialization::FileLocation::LENS_RELATIVE))));
    // Fresh parameters, so the entry found below can only come from the broken model.
    BV::TrackingParameters again;
    broken.updateTrackingParameters(again);
    EXPECT_EQ(again.objectTrackingParameters->count("models/broken"), 1u);
    // The request goes out all the same; only the filter settings are missing.
    EXPECT_FALSE(broken.getGuidedFilterParams());
}

TEST(ObjectTrackingTextureProvider, FollowsTheObjectsBoxAndHasNoCropWithoutIt) {
    ProviderScene s;
    ObjectTrackingTextureProvider& p = *s.provider;
    // The model key, the label and the index must all agree with the frame below, or it answers
    // nothing.
    p.setModel(s.model());
    p.setObjectIndex(1);
    p.setObjectLabel("hand");
    ObjectFrame frame;
    frame.key = "models/hands";
    frame.objectLabel = "hand";
    frame.objectIndex = 1;
    frame.object.emplace();
    frame.object->label = "hand";
    // The tracker's sides run from 0 to 1. The crop runs from -1 to 1 with the vertical axis
    // reversed: left is 2 * 0.25 - 1 = -0.5, bottom is 1 - 2 * 0.6 = -0.2 and top is 1 - 2 * 0.2 =
    // 0.6.
    frame.object->maskLeft = 0.25f;
    frame.object->maskBottom = 0.2f;
    frame.object->maskRight = 0.75f;
    frame.object->maskTop = 0.6f;

    // A rotation is put in beforehand, since a zero afterwards would otherwise prove nothing; the
    // box is upright.
    p.getCropInfo().rotation = 0.3f;
    p.onTrackingDataUpdated(&frame);
    // One update puts one question to the frame.
    ASSERT_EQ(frame.asked.size(), 1u);
    EXPECT_EQ(frame.asked[0], std::make_tuple(std::string("models/hands"), std::string("hand"), 1));
    const glm::vec4 crop = s.crop();
    EXPECT_FLOAT_EQ(crop.x, -0.5f);
    EXPECT_FLOAT_EQ(crop.y, -0.2f);
    EXPECT_FLOAT_EQ(crop.z, 0.5f);
    EXPECT_FLOAT_EQ(crop.w, 0.6f);
    EXPECT_EQ(p.getCropInfo().rotation, 0.0f);
    EXPECT_TRUE(p.getCropInfo().isValid);
    EXPECT_EQ(p.getLoadStatus(), Resources::LoadStatus::Idle) << "no mask was uploaded";
    // Kept in the tracker's own 0 to 1 range, without the reversal made for the crop.
    const auto& position = p.getSegmentation().position;
    const glm::vec4 kept(position.left, position.bottom, position.right, position.top);
    EXPECT_EQ(kept, glm::vec4(0.25f, 0.2f, 0.75f, 0.6f)) << "the tracker's own rectangle";

    // Gone: a collapsed crop that no model may run on.
    frame.object.reset();
    // Set again, because losing the object must clear the rotation too.
    p.getCropInfo().rotation = 0.3f;
    p.onTrackingDataUpdated(&frame);
    EXPECT_EQ(s.crop(), glm::vec4(0.0f));
    EXPECT_EQ(p.getCropInfo().rotation, 0.0f);
    // This flag is what separates a collapsed crop from a real one.
    EXPECT_FALSE(p.getCropInfo().isValid);
    EXPECT_FALSE(p.getSegmentation().image);
    EXPECT_EQ(p.getSegmentation().position.right, 0.75f) << "only the mask is dropped";

    // No frame changes nothing.
    p.updateCropRect(0.0f, 0.0f, 1.0f, 1.0f);
    p.onTrackingDataUpdated(nullptr);
    EXPECT_EQ(s.crop(), glm::vec4(-1.0f, -1.0f, 1.0f, 1.0f));

    // A normalised rectangle gives the same crop as its four sides.
    p.updateCropRect(Rect(0.25f, 0.5f, 0.75f, 1.0f));
    // The vertical sides trade places in the reversal: top 1 gives bottom 1 - 2 * 1 = -1, and
    // bottom 0.5 gives top 0.
    EXPECT_EQ(s.crop(), glm::vec4(-0.5f, -1.0f, 0.5f, 0.0f));

    // The size is the crop's without an input.
    EXPECT_EQ(p.getWidth(), 1u);
    EXPECT_EQ(p.getHeight(), 1u);
    EXPECT_EQ(p.acquireInternal(), nullptr);
}

TEST(ObjectTrackingTextureProvider, TheTextureFlipsOnABackEndThatKeepsRowsBottomFirst) {
    ProviderScene s;
    // Must be in place before the transform is asked for, since the flip depends on the back end's
    // capabilities.
    Testing::FakeBackend backend;  // the OpenGL back end's capabilities
    const glm::mat3& m = s.provider->getTransform();
    // The third component is 1, so translation applies. The two corners show x kept and y turned
    // into 1 - y: (0, 0) goes to (0, 1) and (1, 1) to (1, 0).
    EXPECT_EQ(m * glm::vec3(0.0f, 0.0f, 1.0f), glm::vec3(0.0f, 1.0f, 1.0f));
    EXPECT_EQ(m * glm::vec3(1.0f, 1.0f, 1.0f), glm::vec3(1.0f, 0.0f, 1.0f));
}

TEST(ObjectTrackingTextureProvider, SceneFileAndScriptSurface) {
    ProviderScene s;
    ObjectTrackingTextureProvider& p = *s.provider;
    // No model is set, so only the index and the label have values to carry through the file.
    p.setObjectIndex(4);
    p.setObjectLabel("hand");
    // The crop's input is not written, so a provider without a shared input writes.
    auto bytes = Testing::sceneBytes([&](Serialization::BinarySerializer& writer) { p.write(&writer); });
    auto copy = std::make_shared<ObjectTrackingTextureProvider>(s.scene.get());
    Serialization::BinaryDeserializer reader(bytes, s.scene.get());
    copy->read(&reader);
    // References are resolved even though none is expected to lead to a model, which is checked
    // below.
    reader.resolveReferences();
    EXPECT_EQ(copy->getObjectIndex(), 4);
    // The request follows the index that was read, 4 + 1, and does not fall back to that of a new
    // provider.
    EXPECT_EQ(copy->getTrackerParams().requestedObjectCount, 5);
    EXPECT_EQ(copy->getObjectLabel(), "hand");
    EXPECT_FALSE(copy->getModel());

    Testing::ScriptScene script(Infrastructure::VisibilityLevel::INTERNAL);
    auto bound = std::make_shared<ObjectTrackingTextureProvider>(script.scene.get());
    // The closure shares ownership, so the script and the checks below work on the same provider.
    script.publish("provider", [bound] { return bound; });
    // 500 is out of range and is ignored without an error, so the index stays at 3; the empty
    // label is accepted and has length 0.
    EXPECT_EQ(script.eval("(function(){ var p = provider(); p.objectIndex = 3; p.objectLabel = '';"
                          " p.objectIndex = 500; return p.objectIndex + ':' + p.objectLabel.length; })()"),
              "3:0");
    // A value of the wrong type raises an error, unlike a number out of range.
    EXPECT_EQ(script.eval("provider().objectIndex = 'two'"), "ERROR: Argument 0: Value is not a number");
    // Still 3 + 1: neither the ignored 500 nor the refused string reached the request.
    EXPECT_EQ(bound->getTrackerParams().requestedObjectCount, 4);
}
