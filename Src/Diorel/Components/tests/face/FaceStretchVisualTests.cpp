// The face stretch visual: its features turned into the deformed Candide model and the
// warp's vertex lists, the weight and face setters, both scene-file forms with their
// refusals, the tracking needs and copies.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "Src/Common/ExceptionBase.h"
#include "Src/Diorel/Components/FaceVisuals/EyeColorVisual.h"
#include "Src/Diorel/Components/FaceVisuals/FaceInsetVisual.h"
#include "Src/Diorel/Components/FaceVisuals/FaceMaskVisual.h"
#include "Src/Diorel/Components/FaceVisuals/FaceStretchVisual.h"
#include "Src/Diorel/Components/FaceVisuals/RetouchVisual.h"
#include "Src/Diorel/Core/Serialization/BinaryDeserializer.h"
#include "Src/Diorel/Core/Serialization/BinarySerializer.h"
#include "Src/Diorel/tests/support/SceneTestSupport.h"
#include "Src/FaceModel/Candide/DeformedCandide.h"
#include "Src/Tracking/Parameters/TrackingParameters.h"
#include "testing/engine/LogCapture.h"
#include "testing/facemodel/FaceCoreResources.h"

using namespace BV::Diorel;
using BV::StretchPoint;
using BV::Diorel::Components::FaceStretchVisual;

namespace {

// Turns a thrown error into its message so that a test can compare text. An empty result stands
// for "nothing was thrown", so comparing with "" asserts success. Exceptions outside
// std::exception are not caught here and fail the test.
std::string failureOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "";
}

// Holds a scene with one object and an attached visual. The scene comes from its member
// initializer, so it exists before the constructor body registers the face resources and creates
// the visual.
struct StretchScene {
    StretchScene() {
        BV::Testing::registerFaceCoreResources();
        object = scene->addSceneObject("Stretch");
        visual = std::make_shared<FaceStretchVisual>(BV::uid());
        object->addComponent(visual);
    }
    // Scene files are read before a component joins its object.
    static std::shared_ptr<FaceStretchVisual> unattached() { return std::make_shared<FaceStretchVisual>(BV::uid()); }

    // Declared before the object and the visual, so it is destroyed after those two pointers are
    // released.
    std::unique_ptr<Scene> scene = Testing::makeScene(25);
    std::shared_ptr<SceneObject> object;
    std::shared_ptr<FaceStretchVisual> visual;
};

// Wraps whatever fill writes in one block named "stretch" and returns the finished bytes. The name
// must match the one readInto opens.
std::vector<char> block(const std::function<void(Serialization::BinarySerializer&)>& fill) {
    Serialization::BinarySerializer writer;
    writer.begin("stretch");
    fill(writer);
    writer.end();
    std::vector<char> bytes;
    writer.close(bytes);
    return bytes;
}

// Each call builds its own reader. When read throws, end is skipped and the half-read reader is
// discarded, so a later call starts from the beginning of its own bytes.
void readInto(FaceStretchVisual& visual, const std::vector<char>& bytes, Scene* scene) {
    Serialization::BinaryDeserializer reader(bytes, scene);
    reader.begin("stretch");
    visual.read(&reader);
    reader.end();
}

// Writes one entry of the binary feature list. The length counts bytes, not points: a point takes
// 20 bytes, 4 for the vertex index, 4 for the weight and 12 for the three shift components.
void writeBinaryFeature(Serialization::BinarySerializer& writer, const std::string& name, float weight,
                        const void* points, uint32_t length) {
    writer.begin();
    writer.writeString("featureName", name);
    writer.writeFloat("featureIntensity", weight);
    writer.writeBytes("featurePoints", points, length);
    writer.end();
}

// Text-form scene data: the feature text and the listed intensities.
std::vector<char> textForm(const std::string& text, bool addZero,
                           const std::vector<std::pair<std::string, float>>& intensities) {
    return block([&](Serialization::BinarySerializer& w) {
        // A fixed non-default index. A successful read must report 2, while a refused one must
        // leave the visual at its earlier index.
        w.writeInt32("faceIndex", 2);
        w.writeString("deformationData", text);
        w.writeBool("addZeroWeightPoints", addZero);
        w.begin("features");
        // The pairs are written in the given order with duplicates kept, which lets a test list
        // the same feature twice.
        for (const auto& [name, intensity] : intensities) {
            w.begin();
            w.writeString("name", name);
            w.writeFloat("intensity", intensity);
            w.end();
        }
        w.end();
    });
}

}  // namespace

TEST(FaceStretchVisual, FeaturesBecomeWarpVerticesAndDeformedVertices) {
    StretchScene s;
    FaceStretchVisual& v = *s.visual;
    // A point is a vertex index, a warp weight and a shift. Vertex 10 appears in both features so
    // that merging can be checked, and vertex 20 has weight zero.
    v.addOrReplaceFeature("Nose", {{10, 0.3f, {1.0f, 0.0f, 0.0f}}, {20, 0.0f, {0.0f, 1.0f, 0.0f}}}, 1.0f);
    v.addOrReplaceFeature("Chin", {{30, 0.5f, {0.0f, 0.0f, 0.0f}}, {10, 0.7f, {0.0f, 0.0f, 2.0f}}}, 0.5f);
    // The list only changes until the model is rebuilt.
    EXPECT_TRUE(v.getVertexIndices().empty());
    // Rebuilds the vertex lists and the model's deformation units from the current features.
    // Without this call the additions above would not show in either.
    v.updateCandide();

    // Vertex 10 is given 0.3 by one feature and 0.7 by the other, yet it is listed once with 0.7.
    // Vertex 20 has no nonzero weight and is left out. The feature weight 0.5 does not scale these
    // values: vertex 30 keeps 0.5.
    EXPECT_EQ(v.getVertexIndices(), (std::vector<std::size_t>{10, 30}));
    EXPECT_EQ(v.getVertexWeights(), (std::vector<float>{0.7f, 0.5f}));
    // The slot table has an entry for each of the model's 115 vertices and gives the vertex's
    // position in the two lists, or NO_SLOT when the warp does not use it.
    ASSERT_EQ(v.getVertexSlots().size(), 115u);
    EXPECT_EQ(v.getVertexSlots()[10], 0u);
    EXPECT_EQ(v.getVertexSlots()[30], 1u);
    EXPECT_EQ(v.getVertexSlots()[20], Components::FaceStretchConstants::NO_SLOT);
    EXPECT_EQ(v.getDeformatedCandide().getDeformationUnitsName(), (std::vector<std::string>{"Nose", "Chin"}));

    v.deformCandide();
    const BV::DeformedCandide& model = v.getDeformatedCandide();
    const glm::vec3* plain = model.getShapedAndActionsVertices();
    // The shifts are scaled by the feature weights and summed: 1.0 × (1, 0, 0) + 0.5 × (0, 0, 2) =
    // (1, 0, 1). The point weights 0.3 and 0.7 play no part in this.
    EXPECT_EQ(model.getDeformatedVertices()[10], plain[10] + glm::vec3(1.0f, 0.0f, 1.0f));
    // A zero-weight point moves its vertex without steering the warp.
    EXPECT_EQ(model.getDeformatedVertices()[20], plain[20] + glm::vec3(0.0f, 1.0f, 0.0f));

    // Replaces the points and the weight of the existing feature, so vertices 10 and 20 should be
    // gone afterwards.
    v.addOrReplaceFeature("Nose", {{40, 1.0f, {}}}, 0.25f);
    v.removeFeature("Chin");
    // No updateCandide call precedes this check: after a removal the lists are expected to be
    // current, including the replacement made just before it.
    EXPECT_EQ(v.getVertexIndices(), std::vector<std::size_t>{40});
    EXPECT_FLOAT_EQ(v.getFeatureWeight("Nose"), 0.25f);
    // Clearing has to empty the model's unit names as well as the vertex lists, again without a
    // separate rebuild.
    v.clearFeatures();
    EXPECT_TRUE(v.getVertexIndices().empty());
    EXPECT_TRUE(v.getDeformatedCandide().getDeformationUnitsName().empty());
}

TEST(FaceStretchVisual, WeightAndFaceSettersKeepTheirRanges) {
    StretchScene s;
    FaceStretchVisual& v = *s.visual;
    // Features without points are enough here, since weights are looked up by feature name.
    v.addOrReplaceFeature("Eye", {}, 1.0f);
    v.addOrReplaceFeature("Lip", {}, 1.0f);
    const std::string range = "Intensity should be in [-0.5, 2.0]";
    BV::Testing::LogCapture log;
    struct Case {
        float weight;
        bool accepted;
    };
    // Both ends of the range are accepted. NaN compares false with everything, so a check written
    // as "below the minimum or above the maximum" would let it through; the case guards against
    // that.
    for (const Case c : {Case{2.0f, true}, Case{-0.5f, true}, Case{2.5f, false}, Case{-0.6f, false},
                         Case{std::numeric_limits<float>::quiet_NaN(), false}}) {
        // Resets the weight so that a refused value can be told from a stored one: after 2.5 is
        // refused the getter must still give 1.0, not the result of an earlier case.
        v.setFeatureWeight("Eye", 1.0f);
        EXPECT_EQ(failureOf([&] { v.setFeatureWeight("Eye", c.weight); }), c.accepted ? "" : range) << c.weight;
        EXPECT_FLOAT_EQ(v.getFeatureWeight("Eye"), c.accepted ? c.weight : 1.0f) << c.weight;
    }
    // For the setter an empty name addresses every feature, so both Eye and Lip change.
    v.setFeatureWeight("", 1.5f);
    EXPECT_FLOAT_EQ(v.getFeatureWeight("Lip"), 1.5f);
    EXPECT_FLOAT_EQ(v.getFeatureWeight("Eye"), 1.5f);

    EXPECT_EQ(failureOf([&] { v.getFeatureWeight("Nose"); }), "Feature with name 'Nose' does not exist.");
    EXPECT_EQ(failureOf([&] { v.setFeatureWeight("Nose", 1.0f); }), "Feature with name 'Nose' does not exist.");
    EXPECT_EQ(failureOf([&] { v.removeFeature("Nose"); }), "Feature with name 'Nose' does not exist.");
    // The getter has no such meaning for the empty name and looks it up like any other.
    EXPECT_EQ(failureOf([&] { v.getFeatureWeight(""); }), "Feature with name '' does not exist.");

    // Indices from 0 to 127 are valid; these are the nearest values outside on both sides.
    for (int bad : {-1, 128})
        EXPECT_EQ(failureOf([&] { v.setFaceIndex(bad); }), "Face index is out of range") << bad;
    v.setFaceIndex(127);
    EXPECT_EQ(v.getFaceIndex(), 127);
    EXPECT_TRUE(log.lines().empty()) << "refusals are thrown, not logged";
}

TEST(FaceStretchVisual, DuplicateNamesActOnTheFirstFeature) {
    StretchScene s;
    auto reader = StretchScene::unattached();
    FaceStretchVisual& v = *reader;
    const std::vector<StretchPoint> first = {{1, 1.0f, {}}}, second = {{2, 1.0f, {}}};
    // Two features of one name are built through the binary form, because addOrReplaceFeature
    // would replace the first with the second.
    const auto bytes = block([&](Serialization::BinarySerializer& w) {
        w.begin("deformationDataBinary");
        writeBinaryFeature(w, "Twin", 0.1f, first.data(), 20);
        writeBinaryFeature(w, "Twin", 0.2f, second.data(), 20);
        w.end();
    });
    readInto(v, bytes, s.scene.get());
    // The name lookup stops at the first match, so the second Twin keeps its 0.2.
    v.setFeatureWeight("Twin", 1.5f);
    EXPECT_FLOAT_EQ(v.getFeatures()[0].weight, 1.5f);
    EXPECT_FLOAT_EQ(v.getFeatures()[1].weight, 0.2f);
    // Removes one entry, not every feature of that name. The second Twin then becomes the one
    // found by name, and the vertex list changes from its predecessor's vertex 1 to vertex 2.
    v.removeFeature("Twin");
    ASSERT_EQ(v.getFeatures().size(), 1u);
    EXPECT_FLOAT_EQ(v.getFeatureWeight("Twin"), 0.2f);
    EXPECT_EQ(v.getVertexIndices(), std::vector<std::size_t>{2});
}

TEST(FaceStretchVisual, SceneFileFormsRoundTripAndFilterZeroWeights) {
    StretchScene s;
    auto reader = StretchScene::unattached();
    FaceStretchVisual& v = *reader;
    // Text form: "Cheek" is not listed and gets 1.0; its zero-weight point is dropped.
    const std::string text = "2 Brow 2 5 0.5 1 2 3 6 0 0 0 1  Cheek 1 7 0 1 1 1";
    // The text starts with the feature count, then gives for each feature a name, a point count
    // and five numbers per point: vertex, weight and three shift components. The extra space
    // before Cheek must not matter. Brow is listed twice, and the later intensity, 0.75, wins.
    readInto(v, textForm(text, false, {{"Brow", 0.25f}, {"Brow", 0.75f}}), s.scene.get());
    ASSERT_EQ(v.getFeatures().size(), 2u);
    EXPECT_FLOAT_EQ(v.getFeatureWeight("Brow"), 0.75f);
    EXPECT_FLOAT_EQ(v.getFeatureWeight("Cheek"), 1.0f);
    // Brow loses vertex 6 and keeps vertex 5. Cheek loses its one point but stays in the list as a
    // feature without points.
    EXPECT_EQ(v.getFeatures()[0].points.size(), 1u);
    EXPECT_TRUE(v.getFeatures()[1].points.empty());
    EXPECT_EQ(v.getFaceIndex(), 2);
    EXPECT_FALSE(v.isAddZeroWeightPoints());
    EXPECT_EQ(v.getVertexIndices(), std::vector<std::size_t>{5});

    // Reading again into the same visual replaces its features. With the flag set the zero-weight
    // points 6 and 7 are kept, yet the warp still uses vertex 5 alone.
    readInto(v, textForm(text, true, {}), s.scene.get());
    EXPECT_EQ(v.getFeatures()[0].points.size(), 2u);
    EXPECT_EQ(v.getFeatures()[1].points.size(), 1u);
    EXPECT_EQ(v.getVertexIndices(), std::vector<std::size_t>{5});

    // The binary form keeps every point, zero weights included, byte for byte.
    v.setFaceIndex(3);
    const auto written = block([&](Serialization::BinarySerializer& w) { v.write(&w); });
    auto back = StretchScene::unattached();
    readInto(*back, written, s.scene.get());
    ASSERT_EQ(back->getFeatures().size(), 2u);
    // The second Brow point, vertex 6 with weight zero, is the one a filter would have dropped.
    const StretchPoint& kept = back->getFeatures()[0].points[1];
    EXPECT_EQ(kept.vertexIndex, 6);
    EXPECT_FLOAT_EQ(kept.weight, 0.0f);
    EXPECT_EQ(kept.shift, glm::vec3(0.0f, 0.0f, 1.0f));
    EXPECT_EQ(back->getFaceIndex(), 3);
    EXPECT_TRUE(back->isAddZeroWeightPoints());
    EXPECT_EQ(back->getVertexIndices(), v.getVertexIndices());

    // Neither form: a new component keeps its defaults.
    auto plain = StretchScene::unattached();
    // The block is opened and closed with no keys inside, so reading it must not demand either
    // form.
    readInto(*plain, block([](Serialization::BinarySerializer&) {}), s.scene.get());
    EXPECT_TRUE(plain->getFeatures().empty());
    EXPECT_EQ(plain->getFaceIndex(), 0);
    EXPECT_TRUE(plain->isAddZeroWeightPoints());
}

// Lens data that would write past the deformed model is refused and the old features stay.
TEST(FaceStretchVisual, RefusesFeaturesThatDoNotFitTheModel) {
    StretchScene s;
    auto reader = StretchScene::unattached();
    FaceStretchVisual& v = *reader;
    // The known good state which every refusal below has to leave as it is.
    v.addOrReplaceFeature("Keep", {{1, 1.0f, {}}}, 1.0f);
    v.updateCandide();
    // Each of the 117 points is valid by itself, so the refusal can come from their number alone.
    std::vector<StretchPoint> many(117, StretchPoint{1, 1.0f, {}});
    // The model has 115 vertices, numbered 0 to 114, so 115 is the first index past the end.
    const StretchPoint past{115, 1.0f, {}};
    // At 20 bytes a point, 30 bytes are one and a half points, which cannot be split into whole
    // ones.
    std::vector<uint8_t> ragged(30, 0);
    struct Case {
        const char* what;
        std::vector<char> bytes;
    };
    const std::vector<Case> cases = {
        {"vertex past the model", block([&](auto& w) {
             w.begin("deformationDataBinary");
             writeBinaryFeature(w, "Past", 1.0f, &past, 20);
             w.end();
         })},
        {"117 points", block([&](auto& w) {
             w.begin("deformationDataBinary");
             writeBinaryFeature(w, "Many", 1.0f, many.data(), static_cast<uint32_t>(many.size() * 20));
             w.end();
         })},
        {"129 features", block([&](auto& w) {
             w.begin("deformationDataBinary");
             // Repeated names are accepted by the reader, as the duplicate test shows, so what is
             // refused here is the count.
             for (int i = 0; i < 129; ++i)
                 writeBinaryFeature(w, "F", 1.0f, nullptr, 0);
             w.end();
         })},
        {"ragged points", block([&](auto& w) {
             w.begin("deformationDataBinary");
             writeBinaryFeature(w, "Ragged", 1.0f, ragged.data(), 30);
             w.end();
         })},
        {"face index 200", block([&](auto& w) {
             // The feature list is valid but empty. If it were stored before the index is refused,
             // Keep would disappear.
             w.writeInt32("faceIndex", 200);
             w.begin("deformationDataBinary");
             w.end();
         })},
        {"text ends early", textForm("1 Brow 2 5 0.5 1 2 3", false, {})},
        {"text non-number", textForm("1 Brow x", false, {})},
        {"text vertex -1", textForm("1 Brow 1 -1 1 0 0 0", false, {})},
    };
    // One visual goes through all cases, so a read that changed it before throwing would show at
    // once. The text cases carry face index 2, which must not be stored either when the feature
    // text is refused.
    for (const Case& c : cases) {
        EXPECT_THROW(readInto(v, c.bytes, s.scene.get()), BV::Exception) << c.what;
        ASSERT_EQ(v.getFeatures().size(), 1u) << c.what;
        EXPECT_EQ(v.getFeatures()[0].name, "Keep") << c.what;
        EXPECT_EQ(v.getVertexIndices(), std::vector<std::size_t>{1}) << c.what;
        EXPECT_EQ(v.getFaceIndex(), 0) << c.what;
    }
    // Adding a feature does not check its vertices; the rebuild does. When it throws, the vertex
    // list stays as the last good rebuild left it.
    v.addOrReplaceFeature("Past", {past}, 1.0f);
    EXPECT_THROW(v.updateCandide(), BV::Exception);
    EXPECT_EQ(v.getVertexIndices(), std::vector<std::size_t>{1});
}

TEST(FaceStretchVisual, TrackingNeedsCopiesAndText) {
    StretchScene s;
    FaceStretchVisual& v = *s.visual;
    v.setFaceIndex(3);
    BV::TrackingParameters parameters;
    // Starts below what the visual needs, so that the update has to raise it: face index 3 means
    // four faces must be tracked.
    parameters.faceParameters.numberOfFaces = 1;
    v.updateTrackingParameters(parameters);
    EXPECT_EQ(parameters.faceParameters.numberOfFaces, 4u);
    // The mask 9 combines bits 1 and 8, and both must be set. Other bits are ignored.
    EXPECT_EQ(parameters.faceParameters.requirementMask & 9u, 9u);
    EXPECT_EQ(v.getTrackingRequirement(), 1u);

    v.addOrReplaceFeature("Jaw", {{3, 1.0f, {1.0f, 0.0f, 0.0f}}}, 1.25f);
    v.updateCandide();
    // Gives the flag a non-default value so that a copied flag could be told from a default one in
    // the checks below.
    v.setAddZeroWeightPoints(false);
    auto target = s.scene->addSceneObject("Copy");
    // The copy takes over the features with their weights and has its vertex list ready without a
    // call to updateCandide. The face index and the zero-weight flag start from their defaults
    // instead of 3 and false.
    auto* copy = dynamic_cast<FaceStretchVisual*>(v.copy(target.get(), nullptr));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->getFaceIndex(), 0);
    EXPECT_TRUE(copy->isAddZeroWeightPoints());
    EXPECT_FLOAT_EQ(copy->getFeatureWeight("Jaw"), 1.25f);
    EXPECT_EQ(copy->getVertexIndices(), std::vector<std::size_t>{3});
    // Each visual needs its own deformed model, as deforming one would otherwise move the vertices
    // of the other.
    EXPECT_NE(&copy->getDeformatedCandide(), &v.getDeformatedCandide());
    EXPECT_TRUE(copy->isOfType("Component.BaseMeshVisual"));
    EXPECT_TRUE(copy->isOfType("Component.FaceStretchVisual"));

    const std::string text = v.toString();
    EXPECT_NE(text.find(", featuresAndItsWeights: (Jaw: 1.250000), faceIndex: 3"), std::string::npos) << text;
}

// The render flags the flat capture copies: no face visual asks for multisample
// antialiasing; the stretch's warp redraws the whole target from the frame drawn so far.
TEST(FaceVisuals, RenderFlagsByKind) {
    BV::Testing::registerFaceCoreResources();
    struct Case {
        const char* kind;
        std::shared_ptr<Components::Visual> visual;
        bool redrawsWholeTarget;
    };
    // The visuals are made without a scene or an object, so the flags must be answerable from the
    // type alone.
    const Case cases[] = {
        {"FaceMaskVisual", std::make_shared<Components::FaceMaskVisual>(), false},
        {"RetouchVisual", std::make_shared<Components::RetouchVisual>(), false},
        {"EyeColorVisual", std::make_shared<Components::EyeColorVisual>(), false},
        {"FaceInsetVisual", std::make_shared<Components::FaceInsetVisual>(), false},
        {"FaceStretchVisual", std::make_shared<FaceStretchVisual>(), true},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(c.visual->getFlatFlag0()) << c.kind;
        EXPECT_FALSE(c.visual->getFlatFlag1()) << c.kind;
        EXPECT_EQ(c.visual->getFlatFlag2(), c.redrawsWholeTarget) << c.kind;
    }
}
