// What the capture copies from a live scene into the flat copy, beyond the visuals'
// own records: their screen layouts, the scene's version overrides and the tracked faces.

#include "Src/Diorel/Components/Visuals/BaseMeshVisual.h"
#include "Src/Diorel/Components/Visuals/LightSource.h"
#include "Src/Diorel/Components/Visuals/ScreenTransform.h"
#include "Src/Diorel/Core/CoreVersionChecks.h"
#include "Src/Diorel/Core/SceneConfig.h"
#include "Src/Diorel/Infrastructure/TrackingSystem.h"
#include "Src/Diorel/Primitives/Material.h"
#include "Src/Diorel/Primitives/TrackingFrame.h"
#include "Src/FaceModel/Landmarks/Landmarks.h"
#include "Src/Diorel/Primitives/Texture.h"
#include "Src/Diorel/Rendering/RenderTargetProvider.h"
#include "Src/Diorel/Rendering/tests/SceneRenderTestSupport.h"
#include "Src/Diorel/SceneRendering/FlatCapture.h"
#include "Src/Diorel/tests/support/SceneTestSupport.h"

#include <gtest/gtest.h>

namespace {

using namespace BV::Diorel;

// Gives the tests a scene with one orthographic camera that draws into a texture. `copy` is a
// member so that a test can capture into it repeatedly and see whether values of the previous
// capture are cleared.
class FlatCaptureTest : public ::testing::Test {
protected:
    void SetUp() override {
        scene = Testing::makeScene();
        scene->getSceneConfig()->setRenderTargetStrategy(
            Infrastructure::SceneConfig::RenderTargetStrategy::RenderTargetInCamera);
        auto target = std::make_shared<Resources::RenderTargetProvider>(scene.get());
        Testing::addOrthographicCamera(*scene, std::make_shared<Primitives::Texture>(scene.get(), target), 1.0f);
    }
    // Adds a new scene object with one visual, and a screen transform before it when `laidOut` is
    // true. The reference stays valid only while the object keeps its component, as the local
    // shared pointer ends here.
    Components::BaseMeshVisual& addVisual(bool laidOut) {
        auto object = scene->addSceneObject(laidOut ? "Laid out" : "Plain");
        if (laidOut) {
            auto layout = std::make_shared<Components::ScreenTransform>();
            object->addComponent(layout);
            layout->setRawMode(true);
            layout->setOffsets(Rect(-2.0f, -1.0f, 3.0f, 4.0f));
        }
        auto visual = std::make_shared<Components::BaseMeshVisual>();
        object->addComponent(visual);
        return *visual;
    }

    std::unique_ptr<Scene> scene;
    Rendering::FlatSceneSrc copy;
};

// Layout ids count only the visuals that have a layout, not the visual's own index: plain, laid
// out, laid out gives 0xFFFF, 0, 1, where 0xFFFF means no record.
TEST_F(FlatCaptureTest, VisualsWithAScreenTransformGetItsLayoutRecord) {
    addVisual(false);
    auto& laidOut = addVisual(true);
    addVisual(true);
    copy.assign(*scene, nullptr);
    ASSERT_EQ(copy.visuals.size(), 3u);
    EXPECT_EQ(copy.visuals[0].screenTransformId, 0xFFFF);
    EXPECT_EQ(copy.visuals[1].screenTransformId, 0);
    EXPECT_EQ(copy.visuals[2].screenTransformId, 1);
    ASSERT_EQ(copy.screenTransforms.size(), 2u);
    auto* layout = dynamic_cast<Components::ScreenTransform*>(laidOut.getOwner()->getScreenTransform());
    ASSERT_NE(layout, nullptr);
    // The expected values come from the live layout, so the test does not depend on how the
    // offsets resolve to a rectangle.
    const auto& info = layout->getTransformInfo();
    const auto& record = copy.screenTransforms[0];
    EXPECT_EQ(record.left, info.rect.left);
    EXPECT_EQ(record.bottom, info.rect.bottom);
    EXPECT_EQ(record.right, info.rect.right);
    EXPECT_EQ(record.top, info.rect.top);
    EXPECT_EQ(record.extra, info.pivot);
    // Equality alone would also hold for two empty rectangles; this makes sure that the record has
    // a width.
    EXPECT_LT(record.left, record.right);
    // The next capture starts the table again.
    copy.assign(*scene, nullptr);
    // Appending to the old table would give 4 here.
    EXPECT_EQ(copy.screenTransforms.size(), 2u);
}

TEST_F(FlatCaptureTest, TheScenesVersionOverridesReachTheConstants) {
    copy.assign(*scene, nullptr);
    EXPECT_EQ(copy.constants.coreVersionOverrides, 0u);
    scene->getCoreVersionChecks()->overrideUseWorldSpaceRectForText();
    scene->getCoreVersionChecks()->overrideUseFixedPinToMeshInternalTransformBehavior();
    copy.assign(*scene, nullptr);
    // 5 is binary 101, so the two overrides show up as two separate bits in one value. The test
    // does not tell which override sets which.
    EXPECT_EQ(copy.constants.coreVersionOverrides, 5u);
}

// The scene's visualisation settings reach the copy with their materials flattened; a scene
// without them leaves the record cleared.
TEST_F(FlatCaptureTest, TheVisualisationModeIsCopiedWithItsMaterialsFlattened) {
    auto& mode = *scene->getSceneConfig()->visualizationMode;
    copy.assign(*scene, nullptr);
    // Bit 0 tells that the scene has a mode at all: it is set here with nothing switched on, and
    // clear once the mode is reset at the end of the test.
    EXPECT_EQ(copy.visualizationMode.flags & 1, 1) << "a new scene's mode, every switch 0";
    EXPECT_FALSE(copy.visualizationMode.anyVisualization());
    EXPECT_EQ(copy.visualizationMode.materialPassA, Rendering::FlatPassId{});

    // Different values for the mesh and screen modes let a mix-up of the two fields show.
    mode.meshMode = 2;
    mode.screenMode = 3;
    mode.depthOnlyMode = 1;
    mode.shaderComplexity = 1;
    mode.materialA = Primitives::Material::makeSinglePass(scene.get(), "A", "APass", "std_flat.glsl", true);
    mode.materialB = Primitives::Material::makeSinglePass(scene.get(), "B", "BPass", "std_flat.glsl", true);
    // The second pass gives B a pass count of 2 against 1 for A, which tells the two flattened
    // materials apart below.
    mode.materialB->createPass("std_flat.glsl", true);
    // The visual shares material B with the mode, so both must end up with the same pass id.
    addVisual(false).addMaterial(mode.materialB);
    copy.assign(*scene, nullptr);
    const auto& record = copy.visualizationMode;
    EXPECT_EQ(record.meshMode, 2);
    EXPECT_EQ(record.screenMode, 3);
    EXPECT_EQ(record.depthOnlyMode, 1);
    EXPECT_EQ(record.shaderComplexity, 1);
    // The record points at the live mode's own map rather than at a copy, so it is usable only as
    // long as that mode exists.
    EXPECT_EQ(record.complexityMap, &mode.complexityMap);
    ASSERT_EQ(copy.visuals.size(), 1u);
    ASSERT_EQ(copy.visuals[0].passIds.size(), 1u);
    EXPECT_EQ(record.materialPassB, copy.visuals[0].passIds[0]) << "a material is flattened once";
    ASSERT_NE(record.materialPassA, Rendering::FlatPassId{});
    EXPECT_NE(record.materialPassA, record.materialPassB);
    EXPECT_EQ(copy.passes.at(record.materialPassA.index()).passCount, 1);
    EXPECT_EQ(copy.passes.at(record.materialPassB.index()).passCount, 2);

    // This drops the scene's mode, so the `mode` reference must not be used from here on.
    // Capturing into the same copy then shows that the old pointer and pass ids are cleared.
    scene->getSceneConfig()->visualizationMode.reset();
    copy.assign(*scene, nullptr);
    EXPECT_EQ(copy.visualizationMode.flags, 0);
    EXPECT_EQ(copy.visualizationMode.meshMode, 0);
    EXPECT_EQ(copy.visualizationMode.complexityMap, nullptr);
    EXPECT_EQ(copy.visualizationMode.materialPassA, Rendering::FlatPassId{});
}

// Values a scene file may hold without a name reach the copy as they are, or leave it: a
// rendering space the renderer draws like object space, a light type it does not draw.
TEST_F(FlatCaptureTest, UnnamedRenderingSpacesAndLightTypes) {
    // The casts bypass the named enumerators to imitate raw stored values; the space must arrive
    // as the same 0.
    addVisual(false).setStoredRenderingSpace(static_cast<Primitives::RenderingSpace>(0));
    auto light = std::make_shared<Components::LightSource>();
    light->lightType = static_cast<Components::LightType>(3);
    scene->addSceneObject("Light")->addComponent(light);
    copy.assign(*scene, nullptr);
    ASSERT_EQ(copy.visuals.size(), 1u);
    EXPECT_EQ(copy.visuals[0].renderingSpace, 0);
    EXPECT_TRUE(copy.dirLights.empty());
    EXPECT_TRUE(copy.pointLights.empty());
    EXPECT_TRUE(copy.ambientLights.empty());
    // The same light appears once its type is Point, which shows that the type alone kept it out
    // of the lists.
    light->lightType = Components::LightType::Point;
    copy.assign(*scene, nullptr);
    EXPECT_EQ(copy.pointLights.size(), 1u);
}

// One tracked face of the frame.
class OneFace final : public Infrastructure::ITrackingFrame {
public:
    std::int32_t getCameraType() const override { return 0; }
    std::size_t getFaceCount() const override { return 1; }
    // With no expression reported here, the weights the test finds must come from the landmarks'
    // own expression list.
    std::optional<Infrastructure::ExpressionState> getExpression(std::size_t, std::int32_t) const override {
        return std::nullopt;
    }
    std::size_t getFaceLandmarkCount() const override { return 1; }
    // The pointer leads into this object, so the frame must outlive the tracking system's use of
    // it. An index other than 0 gives null.
    const BV::Landmarks* getFaceLandmarks(std::size_t i) const override { return i == 0 ? &face : nullptr; }

    BV::Landmarks face;
};

TEST_F(FlatCaptureTest, EachFacesLandmarksIrisRangesAndExpressionWeightsAreCopied) {
    OneFace frame;
    frame.face.points = {{1.0f, 2.0f}, {3.0f, 4.0f}};
    frame.face.size = {640, 480};
    // The ends are exclusive and the copy stores counts: 84 - 75 = 9 for the first iris, and the
    // second starts at 84. The face has only two points, so the ranges are copied without being
    // checked against them.
    frame.face.irisLandmarksStart = {75, 84};
    frame.face.irisLandmarksEnd = {84, 93};
    frame.face.expressions.expressions.resize(7);
    frame.face.expressions.expressions[5].intensity = 0.75f;  // left eye closing
    frame.face.expressions.expressions[6].intensity = 0.25f;
    auto* tracking = scene->getSystem<Infrastructure::TrackingSystem>();
    ASSERT_NE(tracking, nullptr);
    // The capture has to run between update and release, while the system holds the frame. The
    // checks come after the release, so they read what the copy itself kept.
    tracking->update(&frame);
    copy.assign(*scene, nullptr);
    tracking->releaseTrackingData();
    ASSERT_EQ(copy.trackingData.faces.size(), 1u);
    const Rendering::FlatLandmarks& face = copy.trackingData.faces[0];
    EXPECT_EQ(face.width, 640);
    EXPECT_EQ(face.height, 480);
    EXPECT_EQ(face.irisStart[1], 84);
    EXPECT_EQ(face.irisCount[0], 9);
    EXPECT_EQ(face.points.size(), 2u);
    ASSERT_EQ(face.expressionWeights.size(), 7u);
    // 0.75 and 0.25 are exact in binary floating point, so plain equality works.
    EXPECT_EQ(face.expressionWeights[5], 0.75f);
    EXPECT_EQ(face.expressionWeights[6], 0.25f);
    // Without a frame the faces go.
    copy.assign(*scene, nullptr);
    EXPECT_TRUE(copy.trackingData.faces.empty());
}

}  // namespace
