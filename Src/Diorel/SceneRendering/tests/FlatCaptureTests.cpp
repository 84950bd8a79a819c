// What the capture copies from a live scene into the flat copy, beyond the visuals'
// own records: their screen layouts and the scene's version overrides.

#include "Src/Diorel/Components/Visuals/BaseMeshVisual.h"
#include "Src/Diorel/Components/Visuals/ScreenTransform.h"
#include "Src/Diorel/Core/CoreVersionChecks.h"
#include "Src/Diorel/Core/SceneConfig.h"
#include "Src/Diorel/Primitives/Texture.h"
#include "Src/Diorel/Rendering/RenderTargetProvider.h"
#include "Src/Diorel/Rendering/tests/SceneRenderTestSupport.h"
#include "Src/Diorel/SceneRendering/FlatCapture.h"
#include "Src/Diorel/tests/support/SceneTestSupport.h"

#include <gtest/gtest.h>

namespace {

using namespace BV::Diorel;

class FlatCaptureTest : public ::testing::Test {
protected:
    void SetUp() override {
        scene = Testing::makeScene();
        scene->getSceneConfig()->setRenderTargetStrategy(
            Infrastructure::SceneConfig::RenderTargetStrategy::RenderTargetInCamera);
        auto target = std::make_shared<Resources::RenderTargetProvider>(scene.get());
        Testing::addOrthographicCamera(*scene, std::make_shared<Primitives::Texture>(scene.get(), target), 1.0f);
    }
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

TEST_F(FlatCaptureTest, VisualsWithAScreenTransformGetItsLayoutRecord) {
    addVisual(false);
    auto& laidOut = addVisual(true);
    addVisual(true);
    Rendering::FlatCapture::assign(copy, *scene);
    ASSERT_EQ(copy.visuals.size(), 3u);
    EXPECT_EQ(copy.visuals[0].screenTransformId, 0xFFFF);
    EXPECT_EQ(copy.visuals[1].screenTransformId, 0);
    EXPECT_EQ(copy.visuals[2].screenTransformId, 1);
    ASSERT_EQ(copy.screenTransforms.size(), 2u);
    auto* layout = dynamic_cast<Components::ScreenTransform*>(laidOut.getOwner()->getScreenTransform());
    ASSERT_NE(layout, nullptr);
    const auto& info = layout->getTransformInfo();
    const auto& record = copy.screenTransforms[0];
    EXPECT_EQ(record.left, info.rect.left);
    EXPECT_EQ(record.bottom, info.rect.bottom);
    EXPECT_EQ(record.right, info.rect.right);
    EXPECT_EQ(record.top, info.rect.top);
    EXPECT_EQ(record.extra, info.pivot);
    EXPECT_LT(record.left, record.right);
    // The next capture starts the table again.
    Rendering::FlatCapture::assign(copy, *scene);
    EXPECT_EQ(copy.screenTransforms.size(), 2u);
}

TEST_F(FlatCaptureTest, TheScenesVersionOverridesReachTheConstants) {
    Rendering::FlatCapture::assign(copy, *scene);
    EXPECT_EQ(copy.constants.coreVersionOverrides, 0u);
    scene->getCoreVersionChecks()->overrideUseWorldSpaceRectForText();
    scene->getCoreVersionChecks()->overrideUseFixedPinToMeshInternalTransformBehavior();
    Rendering::FlatCapture::assign(copy, *scene);
    EXPECT_EQ(copy.constants.coreVersionOverrides, 5u);
}

}  // namespace
