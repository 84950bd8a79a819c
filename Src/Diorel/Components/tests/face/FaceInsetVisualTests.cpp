// The face inset visual over its face-inset provider: regions and outlines, setter
// ranges, the mesh of a tracked face, tracking needs, the "faceinset" section, outlines
// from script barycentric points, copies, the text form and the screen-transform fit.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Src/Diorel/Components/FaceVisuals/FaceInsetVisual.h"
#include "Src/Diorel/Components/tests/VisualTestSupport.h"
#include "Src/Diorel/Components/Visuals/ScreenTransform.h"
#include "Src/Diorel/Primitives/TrackingFrame.h"
#include "Src/Diorel/Infrastructure/TrackingSystem.h"
#include "Src/Diorel/Primitives/Material.h"
#include "Src/Diorel/Primitives/Mesh.h"
#include "Src/Diorel/Primitives/Pass/Pass.h"
#include "Src/Diorel/Primitives/Texture.h"
#include "Src/Diorel/Resources/FaceInsetRenderObjectProvider.h"
#include "Src/Diorel/Scripting/Binder.h"
#include "Src/Diorel/Scripting/ScriptManager.h"
#include "Src/Diorel/Core/Serialization/BinaryDeserializer.h"
#include "Src/Diorel/Core/Serialization/BinarySerializer.h"
#include "Src/Diorel/tests/support/SceneTestSupport.h"
#include "Src/FaceModel/Landmarks/Landmarks.h"
#include "Src/Tracking/Parameters/TrackingParameters.h"
#include "testing/engine/LogCapture.h"
#include "testing/facemodel/FaceCoreResources.h"

using namespace BV::Diorel;
using BV::Diorel::Components::FaceInsetVisual;
using BV::Diorel::Components::FaceRegion;

namespace {

// Runs the face inset visual on a made-up tracking frame with one posed face and checks the
// outline, the mesh and the tracking request that follow. InsetScene owns scene, visual and frame;
// its run() hands the frame to the tracking system and then updates the visual, so a change to the
// region, the face index or the frame shows in the tracked state and the outline after the next
// run(). Other tests go through setters, scene sections, scripts and copies, where a refused value
// must leave the earlier state alone.
std::string failureOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "";
}

// A tracking frame whose two counts can be set apart, so a test can offer a face without landmarks
// or landmarks without a face.
class OneFace final : public Infrastructure::ITrackingFrame {
public:
    int32_t getCameraType() const override { return 0; }
    std::size_t getFaceCount() const override { return 1; }
    std::optional<Infrastructure::ExpressionState> getExpression(std::size_t, int32_t) const override {
        return std::nullopt;
    }
    std::size_t getFaceLandmarkCount() const override { return landmarkSets; }
    // Each index below landmarkSets gives the same face, and one past it gives null. The pointer
    // is into this frame, so it is valid only while the frame lives.
    const BV::Landmarks* getFaceLandmarks(std::size_t i) const override { return i < landmarkSets ? &face : nullptr; }
    std::size_t getFaceDataCount() const override { return faces; }
    // The face tracking data's two lists: one entry each for the face unless a test says so.
    std::size_t faces = 1;
    std::size_t landmarkSets = 1;
    // 136 floats are 68 points of two coordinates. They are all 1, so the shape seen by the tests
    // comes from the posed model and not from the landmarks.
    BV::Landmarks face{std::vector<float>(136, 1.0f), posedModel(), BV::Size<int>{640, 480}};

private:
    // A face some hundred pixels wide in the middle of the image: region points are whole
    // pixels, so a face of the model's own unit size would collapse to a point or two.
    static BV::NonrigidModelData posedModel() {
        BV::NonrigidModelData model;
        // Three rows of four: a scale of 100 and a shift to (320, 240), the middle of the 640 by
        // 480 image. A model vertex at (1, 0, 0) lands on x = 420.
        model.transform.m = {100, 0, 0, 320, 0, 100, 0, 240, 0, 0, 100, 0};
        return model;
    }
};

struct InsetScene {
    InsetScene() {
        // Registered before the visual is created and attached, so the face model data is there
        // when the visual needs it. The scene already exists by then, since member initialisers
        // run before the constructor body.
        BV::Testing::registerFaceCoreResources();
        object = scene->addSceneObject("Inset");
        visual = std::make_shared<FaceInsetVisual>(BV::uid());
        object->addComponent(visual);
    }
    void run() {
        // The tracking system must receive the frame first, because onUpdate works from what the
        // system holds. In the other order the visual would see the state of the run before.
        scene->getSystem<Infrastructure::TrackingSystem>()->update(&frame);
        visual->onUpdate();
    }
    std::unique_ptr<Scene> scene = Testing::makeScene(25);
    std::shared_ptr<SceneObject> object;
    std::shared_ptr<FaceInsetVisual> visual;
    OneFace frame;
};

// Wraps the visual in an "inset" section, which readInto enters again before reading.
std::vector<char> written(FaceInsetVisual& visual) {
    Serialization::BinarySerializer writer;
    writer.begin("inset");
    visual.write(&writer);
    writer.end();
    std::vector<char> bytes;
    writer.close(bytes);
    return bytes;
}

void readInto(FaceInsetVisual& visual, const std::vector<char>& bytes, Scene* scene) {
    Serialization::BinaryDeserializer reader(bytes, scene);
    reader.begin("inset");
    visual.read(&reader);
    reader.end();
}

using Indices = std::vector<std::uint8_t>;

}  // namespace

TEST(FaceInsetVisual, RegionsOutlinesAndRefusals) {
    InsetScene s;
    FaceInsetVisual& v = *s.visual;
    EXPECT_EQ(v.getFaceRegionStr(), "mouth");
    EXPECT_EQ(v.getFaceIndex(), 0);
    EXPECT_EQ(v.getFaceRegionIndices(), (Indices{66, 80, 89, 86, 8, 85, 88, 79, 33}));

    v.setFaceRegionStr("nose");
    v.setFaceRegionStr("custom");
    EXPECT_EQ(v.getFaceRegionStr(), "custom");
    // Switching to custom keeps the outline of the region chosen before it, here the eleven
    // indices of the nose.
    EXPECT_EQ(v.getFaceRegionIndices(), (Indices{6, 111, 26, 25, 92, 77, 78, 93, 58, 59, 112}));
    v.setFaceRegionStr("chin");
    // An unknown region name is ignored without an exception, and the current region stays.
    EXPECT_EQ(v.getFaceRegionStr(), "custom");

    v.setFaceRegionStr("face");
    // An outline needs at least three points to enclose an area, so two are refused.
    EXPECT_EQ(failureOf([&] { v.setFaceRegionIndices({1, 2}); }), "Could not set face region from two or less indices");
    // Indices past the Candide model would be projected out of its storage.
    EXPECT_EQ(failureOf([&] { v.setFaceRegionIndices({1, 2, 200}); }), "Candide index is out of bounds");
    // Neither refused list changed the region; the switch to custom happens only when a list is
    // accepted.
    EXPECT_EQ(v.getFaceRegionStr(), "face");
    v.setFaceRegionIndices({1, 2, 3});
    EXPECT_EQ(v.getFaceRegionStr(), "custom");
    EXPECT_EQ(v.getFaceRegionIndices(), (Indices{1, 2, 3}));
    // 6 lies outside the enum. The refusal again leaves the region as it was, which the next check
    // confirms.
    EXPECT_EQ(failureOf([&] { v.setFaceRegion(static_cast<FaceRegion>(6)); }), "N\\A");
    EXPECT_EQ(v.getFaceRegion(), FaceRegion::Custom);
}

TEST(FaceInsetVisual, SettersKeepTheirRanges) {
    InsetScene s;
    FaceInsetVisual& v = *s.visual;
    const std::string subdivisions = "Subdivisions count must be in range [10, 100]";
    const std::string contractionLow = "Contraction invalid value. Contraction value must be greater than 0";
    const std::string contractionHigh = "Contraction invalid value. Contraction value must be less than 1";
    const std::string expansion = "Expansion invalid value. Expansion value must be greater than 0";
    struct Case {
        const char* what;
        std::function<void()> set;
        // Empty means the value is accepted, matching what failureOf returns when nothing is
        // thrown.
        std::string error;
    };
    const std::vector<Case> cases = {
        {"subdivisions 9", [&] { v.setSubdivisionsCount(9); }, subdivisions},
        {"subdivisions 101", [&] { v.setSubdivisionsCount(101); }, subdivisions},
        {"subdivisions 10", [&] { v.setSubdivisionsCount(10); }, ""},
        {"subdivisions 100", [&] { v.setSubdivisionsCount(100); }, ""},
        {"contraction 0", [&] { v.setContraction(0.0f); }, ""},
        {"contraction 1", [&] { v.setContraction(1.0f); }, ""},
        {"contraction -0.1", [&] { v.setContraction(-0.1f); }, contractionLow},
        {"contraction 1.1", [&] { v.setContraction(1.1f); }, contractionHigh},
        {"expansion 0", [&] { v.setExpansion(0.0f); }, ""},
        {"expansion -0.1", [&] { v.setExpansion(-0.1f); }, expansion},
        {"face 127", [&] { v.setFaceIndex(127); }, ""},
        {"face 128", [&] { v.setFaceIndex(128); }, "Face index is out of range"},
        {"face -1", [&] { v.setFaceIndex(-1); }, "Face index is out of range"},
    };
    {
        // A refused value reaches the caller as its exception alone: nothing is logged.
        BV::Testing::LogCapture log;
        // The cases run in order on one visual, so each property ends at its last accepted value:
        // 100, 1, 0 and 127. The refused values that follow must not show up in the getters below.
        for (const Case& c : cases)
            EXPECT_EQ(failureOf(c.set), c.error) << c.what;
        EXPECT_TRUE(log.lines().empty()) << log.lines().front();
    }
    EXPECT_EQ(v.getSubdivisionsCount(), 100u);
    EXPECT_FLOAT_EQ(v.getContraction(), 1.0f);
    EXPECT_FLOAT_EQ(v.getExpansion(), 0.0f);
    EXPECT_EQ(v.getFaceIndex(), 127);
    // Flipping X on and off again must leave Y alone, so the two flags are independent.
    v.setFlipY(true);
    v.setFlipX(true);
    v.setFlipX(false);
    EXPECT_TRUE(v.getFlipY());
    EXPECT_FALSE(v.getFlipX());
}

TEST(FaceInsetVisual, TrackedFaceBuildsTheBandedMeshAndAsksForFaces) {
    InsetScene s;
    FaceInsetVisual& v = *s.visual;
    v.setSubdivisionsCount(20);
    // The frame has a single face, at index 0, so index 1 points past it and the visual counts as
    // untracked.
    v.setFaceIndex(1);
    s.run();
    EXPECT_FALSE(v.isFaceTracked());
    BV::TrackingParameters parameters;
    parameters.faceParameters.numberOfFaces = 1;
    v.updateTrackingParameters(parameters);
    // The request follows the chosen index even while that face is missing: index 1 needs two
    // faces.
    EXPECT_EQ(parameters.faceParameters.numberOfFaces, 2u);
    EXPECT_EQ(parameters.faceParameters.requirementMask & 0x8u, 0x8u);

    v.setFaceIndex(0);
    v.setFaceRegion(FaceRegion::Face);
    s.run();
    ASSERT_TRUE(v.isFaceTracked());
    const auto& mesh = v.getProvider()->getOrLoadMesh();
    ASSERT_NE(mesh, nullptr);
    // A centre, an inner ring of 20 points and a rim of 20 inner and outer pairs; 3 triangles
    // per ring step.
    EXPECT_EQ(mesh->getTotalVertexCount(), 61u);
    // With 20 subdivisions there are 1 + 20 + 2 * 20 = 61 vertices, and 20 steps of 3 triangles
    // with 3 indices each make 180.
    EXPECT_EQ(mesh->getTotalIndexCount(), 180u);
    const std::vector<float> gradient = mesh->getVerticesForAttribute(BV::PooledString("texture1"));
    // Two floats for each of the 61 vertices.
    ASSERT_EQ(gradient.size(), 122u);
    // The factor 2 picks the first coordinate of a vertex. Vertex 0 is the centre and 1 to 20 form
    // the inner ring, so 5 is on it. The pairs start at 21 with the inner point first, so 30 is an
    // outer one.
    EXPECT_FLOAT_EQ(gradient[2 * 5], 0.0f) << "inner ring";
    EXPECT_FLOAT_EQ(gradient[2 * 30], 1.0f) << "outer ring";
    // The outline is the projected Candide vertices of the region.
    EXPECT_EQ(v.getProvider()->getOutline().size(), 16u);

    // The face is tracked while it is among the faces and has its landmark set.
    struct Lists {
        std::size_t faces, landmarkSets;
        bool tracked;
    };
    // The visual uses index 0 here, so one entry in both lists is enough. Extra landmark sets do
    // no harm, but an empty list on either side ends tracking.
    for (const Lists& lists : {Lists{2, 2, true}, Lists{1, 2, true}, Lists{0, 1, false}, Lists{1, 0, false}}) {
        SCOPED_TRACE(testing::Message() << lists.faces << " faces, " << lists.landmarkSets << " landmark sets");
        s.frame.faces = lists.faces;
        s.frame.landmarkSets = lists.landmarkSets;
        // The tracked state is worked out during an update, so changing the counts alone has no
        // effect.
        s.run();
        EXPECT_EQ(v.isFaceTracked(), lists.tracked);
    }

    // Before a provider exists only the bit is set.
    auto bare = std::make_shared<FaceInsetVisual>(BV::uid());
    bare->setFaceIndex(5);
    BV::TrackingParameters untouched;
    untouched.faceParameters.numberOfFaces = 1;
    bare->updateTrackingParameters(untouched);
    EXPECT_EQ(untouched.faceParameters.numberOfFaces, 1u);
    EXPECT_EQ(untouched.faceParameters.requirementMask, 0x8u);
}

TEST(FaceInsetVisual, SceneFileKeepsCustomOutlinesAndRefusesWideFaces) {
    InsetScene s;
    s.visual->setFaceRegionIndices({4, 5, 6, 7});
    s.visual->setFaceIndex(3);
    s.visual->setContraction(0.4f);
    auto back = std::make_shared<FaceInsetVisual>(BV::uid());
    // The visual read into is not attached to an object; reading alone has to give it what the
    // getters below need.
    readInto(*back, written(*s.visual), s.scene.get());
    EXPECT_EQ(back->getFaceRegionStr(), "custom");
    EXPECT_EQ(back->getFaceRegionIndices(), (Indices{4, 5, 6, 7}));
    EXPECT_EQ(back->getFaceIndex(), 3);
    EXPECT_FLOAT_EQ(back->getContraction(), 0.4f);

    s.visual->setFaceRegionStr("nose");
    // Set directly on the provider, so the region stays "nose" while the stored list differs from
    // that region's table.
    s.visual->getProvider()->setIndices({1, 2, 3});
    readInto(*back, written(*s.visual), s.scene.get());
    // 6 is the first index of the nose table, where the stored list would have given 1.
    EXPECT_EQ(back->getFaceRegionIndices().front(), 6) << "the region's table replaces the stored list";

    Serialization::BinarySerializer writer;
    writer.begin("inset");
    writer.begin("faceinset");
    const uint8_t region[] = {1, 2, 3};
    // Three small indices are a valid outline, so the refusal below can only come from the face
    // index.
    writer.writeBytes("indices", region, 3);
    writer.end();
    // Written after the inner section is closed, since the face index belongs to the outer one.
    // The low 16 bits of 1 << 30 are zero, so a value cut to 16 bits would look like face 0; the
    // full number has to be checked.
    writer.writeInt32("faceIndex", 1 << 30);
    writer.end();
    std::vector<char> wide;
    writer.close(wide);
    auto refused = std::make_shared<FaceInsetVisual>(BV::uid());
    EXPECT_EQ(failureOf([&] { readInto(*refused, wide, s.scene.get()); }), "Face index is out of range");
}

TEST(FaceInsetVisual, ScriptsSetBarycentricOutlines) {
    InsetScene s;
    auto& binder = s.scene->getScriptManager()->getBinder();
    // Returns the visual held by the fixture, so scripts act on the same object the native checks
    // read.
    binder.addNativeFunction(
        "inset", [&] { return s.visual; }, Infrastructure::VisibilityLevel::PUBLIC);
    const auto eval = [&](const std::string& source) { return Testing::evalScript(*s.scene, source); };
    // A point is three model vertices and their weights, which add up to 1.
    const std::string point = "{indices: [1, 2, 3], weights: [0.2, 0.3, 0.5]}";
    struct Case {
        std::string list;
        const char* error;
    };
    // Apart from the first, each list has three entries with the faulty one in the middle. The
    // count is then sufficient, and the error must come from that entry, after a good one has been
    // read.
    const Case cases[] = {
        {"[" + point + ", " + point + "]", "FaceInsetVisual: invalid region is setted"},
        {"[" + point + ", null, " + point + "]", "FaceInsetVisual: wrong barycentric coordinates format"},
        {"[" + point + ", {indices: [1, 2, 3, 4], weights: [1, 0, 0]}, " + point + "]",
         "FaceInsetVisual: indices count should be 3"},
        {"[" + point + ", {indices: [1, 2, 3], weights: [1, 0]}, " + point + "]",
         "FaceInsetVisual: weights count should be 3"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(eval("(function() { inset().setBarycentricCoordinates(" + c.list + "); })()"),
                  std::string("ERROR: ") + c.error)
            << c.list;
        // The valid first point must not have been stored either: a refused list leaves the region
        // at its default.
        EXPECT_EQ(s.visual->getFaceRegionStr(), "mouth");
    }
    EXPECT_EQ(eval("(function() { inset().setBarycentricCoordinates([" + point +
                   ", {indices: [20, 30, 40], weights: [1, 0, 0]}, {indices: [50, 60, 70], weights: [0, 0, 1]}]);"
                   " return inset().faceRegion; })()"),
              "custom");
    // An accepted list is stored and switches the region to custom in the same call.
    ASSERT_EQ(s.visual->getBarycentricCoordinates().size(), 3u);
    EXPECT_EQ(s.visual->getBarycentricCoordinates()[0].second, glm::vec3(0.2f, 0.3f, 0.5f));

    EXPECT_EQ(eval("(function() { inset().setBarycentricCoordinates([" + point + ", " + point +
                   ", {indices: [1, 2, 115], weights: [1, 0, 0]}]); })()"),
              "ERROR: Candide index is out of bounds");
    // The list with index 115 also has three points, so the size alone would not tell the two
    // apart; the refusal above is what shows that the check happened.
    EXPECT_EQ(s.visual->getBarycentricCoordinates().size(), 3u);

    // The barycentric list outlines the face even after a region is chosen again.
    s.visual->setFaceRegionStr("mouth");
    s.run();
    // Three points, where the mouth's own table would give nine.
    EXPECT_EQ(s.visual->getProvider()->getOutline().size(), 3u);
    // typeof binds tighter than +, so the result is the region's string followed by "undefined":
    // scripts are not given a Custom member.
    EXPECT_EQ(eval("FaceInsetRegion.LeftEye + typeof FaceInsetRegion.Custom"), "leftEyeundefined");
    // Indices are stored as bytes, so script numbers keep their low 8 bits: 257 - 256 = 1, and
    // likewise 2 and 3. The range check then sees small, valid indices.
    EXPECT_EQ(eval("(function() { inset().faceRegionIndices = [257, 258, 259]; return inset().faceRegionIndices; })()"),
              "1,2,3");
}

TEST(FaceInsetVisual, CopyTextAndScreenFit) {
    InsetScene s;
    FaceInsetVisual& v = *s.visual;
    EXPECT_NE(v.toString().find(", faceIndex: 0, sourceScale: vec2(1.000000, 1.000000), innerBorderRadius: 0.200000, "
                                "outerBorderRadius: 0.800000, subdivisionsCount: 64, isFlipX: false, isFlipY: false"),
              std::string::npos)
        << v.toString();

    // Each property gets a value other than its default, so the copy shows which ones are carried
    // over.
    v.setPivot({0.5f, 0.5f});
    v.setFlipX(true);
    v.setSubdivisionsCount(30);
    v.setExpansion(0.5f);
    v.setUVScale({2.0f, 3.0f});
    v.setFaceRegionIndices({9, 10, 11});
    auto target = s.scene->addSceneObject("Copy");
    auto* copy = dynamic_cast<FaceInsetVisual*>(v.copy(target.get(), nullptr));
    ASSERT_NE(copy, nullptr);
    // Pivot and flip are not carried over and start at their defaults, while subdivisions,
    // expansion, scale and outline are.
    EXPECT_EQ(copy->getPivot(), glm::vec2(0.0f));
    EXPECT_FALSE(copy->getFlipX());
    EXPECT_EQ(copy->getSubdivisionsCount(), 30u);
    EXPECT_FLOAT_EQ(copy->getExpansion(), 0.5f);
    EXPECT_EQ(copy->getUVScale(), glm::vec2(2.0f, 3.0f));
    EXPECT_EQ(copy->getFaceRegionIndices(), (Indices{9, 10, 11}));
    // Separate providers keep the outline and settings of the two visuals apart after the copy.
    EXPECT_NE(copy->getProvider(), v.getProvider());
    EXPECT_TRUE(copy->isOfType("Component.MaterialMeshVisual"));

    // Fitted into the screen transform only while the face is tracked.
    v.setFaceRegion(FaceRegion::Face);
    auto screen = std::make_shared<Components::ScreenTransform>();
    s.object->addComponent(screen);
    v.processInternalTransform();
    // No frame has been handed over in this scene yet, so the face is untracked and there is
    // nothing to fit.
    EXPECT_EQ(v.getInternalTransform(), nullptr);
    s.run();
    // Called again by hand, because the transform is worked out in this call from the tracked
    // state left by run().
    v.processInternalTransform();
    EXPECT_NE(v.getInternalTransform(), nullptr);
    // No material has been added so far, so there is no main texture and the aspect falls back to
    // 1.
    EXPECT_FLOAT_EQ(v.getMainTextureAspect(), 1.0f);

    // The main texture's aspect; a texture without height counts as square, where its width
    // over 0 would give the screen fit an infinite aspect.
    struct Main {
        std::uint32_t width, height;
        float aspect;
    };
    for (const Main& main : {Main{1280, 720, 1280.0f / 720.0f}, Main{1280, 0, 1.0f}, Main{0, 0, 1.0f}}) {
        SCOPED_TRACE(testing::Message() << main.width << "x" << main.height);
        auto texture = std::make_shared<Primitives::Texture>(
            s.scene.get(), std::make_shared<Testing::SizedTextureProvider>(s.scene.get(), main.width, main.height));
        auto material = std::make_shared<Primitives::Material>(s.scene.get());
        material->createPass("sprite.glsl", false)->setTexture("mainTexture", texture, Primitives::DataType(13));
        // Drops the material of the previous round, so the aspect is taken from the texture made
        // in this one.
        v.clearMaterials();
        v.addMaterial(material);
        // 1280 by 720 gives about 1.78; both sizes with a height of 0 give 1.
        EXPECT_FLOAT_EQ(v.getMainTextureAspect(), main.aspect);
    }
}
