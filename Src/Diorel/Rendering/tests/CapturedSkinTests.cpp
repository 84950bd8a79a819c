// When the flat capture takes a mesh visual as skinned: its skin must be live and enabled,
// and its mesh must have bones to skin with.

#include "Src/Diorel/Components/Animation/Skin.h"
#include "Src/Diorel/Components/Visuals/BaseMeshVisual.h"
#include "Src/Diorel/Core/SceneConfig.h"
#include "Src/Diorel/Core/SceneObject.h"
#include "Src/Diorel/Primitives/Mesh.h"
#include "Src/Diorel/Primitives/RenderMesh.h"
#include "Src/Diorel/Primitives/Texture.h"
#include "Src/Diorel/Rendering/OpenGL/tests/RenderingTestSupport.h"
#include "Src/Diorel/Rendering/RenderTargetProvider.h"
#include "Src/Diorel/Rendering/tests/SceneRenderTestSupport.h"
#include "Src/Diorel/SceneRendering/FlatCapture.h"
#include "Src/Diorel/tests/support/SceneTestSupport.h"

#include <gtest/gtest.h>

namespace {

using namespace BV::Diorel;

// Captures one small scene three times into the same flat copy and reads the skinned flag and the
// bone matrices of its first visual. The checks build on each other: first a mesh without bones,
// then one bone added, then the skin disabled while the bone stays.
class CapturedSkinTest : public BV::Testing::GLBackendTest {};

TEST_F(CapturedSkinTest, OnlyAnEnabledSkinOfAMeshWithBonesMakesTheVisualSkinned) {
    auto scene = Testing::makeScene();
    scene->getSceneConfig()->setRenderTargetStrategy(
        Infrastructure::SceneConfig::RenderTargetStrategy::RenderTargetInCamera);
    auto target = std::make_shared<Resources::RenderTargetProvider>(scene.get());
    Testing::addOrthographicCamera(*scene, std::make_shared<Primitives::Texture>(scene.get(), target), 1.0f);
    auto object = scene->addSceneObject("Skinned");
    auto visual = std::make_shared<Components::BaseMeshVisual>();
    object->addComponent(visual);
    auto mesh = Primitives::Mesh::createRectangle(-1.0f, -1.0f, 1.0f, 1.0f);
    visual->setRenderMesh(std::make_shared<Primitives::RenderMesh>(scene.get(), mesh));
    auto skin = std::make_shared<Components::Skin>();
    object->addComponent(skin);
    visual->setSkin(skin);

    Rendering::FlatSceneSrc copy;
    // Captures the scene again on each call, so the flag reflects the change just made, and a
    // value left from the previous capture would show up.
    const auto skinned = [&] {
        copy.assign(*scene, nullptr);
        return (copy.visuals.at(0).flags & Rendering::FlatVisualSrc::Skinned) != 0;
    };
    EXPECT_FALSE(skinned()) << "a mesh without bones";
    // The render mesh was made from this same mesh object, so the new bone reaches the next
    // capture and must give exactly one matrix.
    mesh->bones.push_back({"bone", glm::mat4(1.0f)});
    EXPECT_TRUE(skinned());
    EXPECT_EQ(copy.visuals[0].boneMatrices.size(), 1u);
    // The bone is still there, so the disabled skin alone must clear the flag and empty the matrix
    // list.
    skin->setEnabled(false);
    EXPECT_FALSE(skinned());
    EXPECT_TRUE(copy.visuals[0].boneMatrices.empty());
}

}  // namespace
