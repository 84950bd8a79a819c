// The liquify visual: its two numbers with the scene file, copies, text and script face.

#include <gtest/gtest.h>

#include <string>

#include "Src/Diorel/Components/FaceVisuals/LiquifyVisual.h"
#include "Src/Diorel/Components/tests/VisualTestSupport.h"
#include "Src/Diorel/Core/DiorelContext.h"
#include "Src/Diorel/Primitives/Material.h"
#include "Src/Diorel/Scripting/Visibility.h"
#include "Src/Diorel/Core/Serialization/Factory.h"
#include "Src/Diorel/Core/Serialization/ReferenceSerializationContext.h"

using namespace BV::Diorel;
using namespace BV::Diorel::Components;
using Testing::SceneForm;

namespace {

// Checks a liquify visual's radius and intensity through the paths they can take: setters, a scene
// written and read back, a copy, the text form and script properties. The parameterised fixture
// carries only the scene form, so the same round trip runs for the binary and the flat form. The
// plain tests each build their own scene, and the one about defaults edits the written bytes to
// make keys go missing. Each component joins a scene object before it is written, copied or
// scripted; the type checks alone use a bare one.
class LiquifySceneFile : public ::testing::TestWithParam<SceneForm> {};

TEST_P(LiquifySceneFile, NumbersRoundTripAndScreenSpaceAfterAwake) {
    auto scene = Testing::makeScene();
    auto changed = std::make_shared<LiquifyVisual>();
    scene->addSceneObject("changed")->addComponent(changed);
    changed->setRadius(0.25f);
    changed->setIntensity(-3.5f);  // any value is taken
    changed->setRenderOrder(4);
    // World space is stored on purpose: the loaded visual must report screen space all the same,
    // so the stored value does not decide the result.
    changed->setStoredRenderingSpace(Primitives::RenderingSpace::WorldSpace);

    auto loaded = Testing::roundTrip(*scene, GetParam());
    auto read = Testing::findComponent<LiquifyVisual>(*loaded, "changed");
    ASSERT_TRUE(read);
    EXPECT_FLOAT_EQ(read->getRadius(), 0.25f);
    EXPECT_FLOAT_EQ(read->getIntensity(), -3.5f);
    EXPECT_EQ(read->getRenderOrder(), 4);
    EXPECT_EQ(read->getRenderingSpace(), Primitives::RenderingSpace::ScreenSpace);
    // The lookup goes by the base type, so a loaded liquify visual has to be registered as a
    // BaseMeshVisual too, and just once.
    EXPECT_EQ(loaded->getEntityRegistry()->list<BaseMeshVisual>().size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Forms, LiquifySceneFile, ::testing::Values(SceneForm::Binary, SceneForm::Flat),
                         [](const auto& info) { return std::string(Testing::formName(info.param)); });

// A file without the keys means intensity 2, a new component 1; the intensity lives under
// "coefficient", never "intensity".
TEST(LiquifyVisual, DefaultsDifferBetweenFilesAndNewComponents) {
    auto scene = Testing::makeScene();
    auto fresh = std::make_shared<LiquifyVisual>();
    scene->addSceneObject("o")->addComponent(fresh);
    EXPECT_FLOAT_EQ(fresh->getRadius(), 1.0f);
    EXPECT_FLOAT_EQ(fresh->getIntensity(), 1.0f);
    // The binary form names its keys: renamed keys of the same length read as absent.
    auto bytes = Testing::writeScene(*scene, SceneForm::Binary);
    std::string text(bytes.begin(), bytes.end());
    // This has to run before the loop below, which itself puts "intensity__" into the text.
    EXPECT_EQ(text.find("intensity"), std::string::npos);
    for (const auto& [key, renamed] : {std::pair<std::string, std::string>{"radius", "rXdius"},
                                       std::pair<std::string, std::string>{"coefficient", "intensity__"}}) {
        // Only the first occurrence is renamed. The assertion also guards the replace, since
        // std::string::replace throws when given npos as its position.
        const auto at = text.find(key);
        ASSERT_NE(at, std::string::npos) << key;
        text.replace(at, key.size(), renamed);
    }
    auto read = Testing::findComponent<LiquifyVisual>(
        *Testing::readScene(std::vector<char>(text.begin(), text.end()), SceneForm::Binary), "o");
    ASSERT_TRUE(read);
    // A radius missing from the file gives 1, the same as a new component, so only the intensity
    // tells the two kinds of default apart.
    EXPECT_FLOAT_EQ(read->getRadius(), 1.0f);
    EXPECT_FLOAT_EQ(read->getIntensity(), 2.0f);
}

TEST(LiquifyVisual, TypeNamesCopiesTextAndScriptFace) {
    LiquifyVisual bare;
    EXPECT_EQ(bare.getVisualHandlerType(), Rendering::VisualHandlerType::LiquifyVisual);
    EXPECT_TRUE(bare.isOfType("Component.LiquifyVisual"));
    EXPECT_TRUE(bare.isOfType("Component.BaseMeshVisual"));
    EXPECT_FALSE(bare.isOfType("Component.MaterialMeshVisual"));
    EXPECT_FALSE(bare.getFlatFlag0());

    auto scene = Testing::makeScene();
    auto liquify = std::make_shared<LiquifyVisual>();
    scene->addSceneObject("o")->addComponent(liquify);
    liquify->setRadius(0.25f);
    liquify->setIntensity(1.5f);
    liquify->setRenderOrder(-2);
    liquify->setShadowDensity(0.5f);
    liquify->addMaterial(std::make_shared<Primitives::Material>(scene.get()));
    const std::string text = liquify->toString();
    // The qualified call bypasses the override and gives just the base text. Render order, shadow
    // density and material are set above, yet the liquify part adds only its two numbers, with six
    // decimals.
    EXPECT_EQ(text, liquify->Component::toString() + ", radius: 0.250000, intensity: 1.500000");
    Serialization::ReferenceSerializationContext context(scene.get(), false);
    auto* copy = dynamic_cast<LiquifyVisual*>(liquify->copy(scene->addSceneObject("target").get(), &context));
    ASSERT_NE(copy, nullptr);
    EXPECT_FLOAT_EQ(copy->getRadius(), 0.25f);
    EXPECT_FLOAT_EQ(copy->getIntensity(), 1.5f);
    EXPECT_EQ(copy->getRenderOrder(), -2);
    EXPECT_FLOAT_EQ(copy->getShadowDensity(), 0.5f);

    EXPECT_TRUE(DiorelContext::current()->getFactory().hasActivator(LiquifyVisual::typeNameString,
                                                                    Infrastructure::VisibilityLevel::PUBLIC));
    Testing::ScriptSceneFixture s(Infrastructure::VisibilityLevel::PUBLIC);
    auto scripted = std::make_shared<LiquifyVisual>();
    s.scene->addSceneObject("l")->addComponent(scripted);
    // The lambda holds the shared pointer by reference, so scripted must stay in scope for as long
    // as scripts are evaluated.
    s.publish("liquify", [&] { return scripted; });
    EXPECT_EQ(s.eval("(function() { liquify().radius = 0.5; liquify().intensity = 3;"
                     " return liquify().radius + liquify().intensity; })()"),
              "3.5");
    EXPECT_FLOAT_EQ(scripted->getRadius(), 0.5f);
    // With a start position of 0, rfind can match only at the front, so the result 0 means the
    // answer begins with "ERROR". The refused assignment must leave the earlier 0.5 in place.
    EXPECT_EQ(s.eval("liquify().radius = 'wide'").rfind("ERROR", 0), 0u);
    EXPECT_FLOAT_EQ(scripted->getRadius(), 0.5f);
}

}  // namespace
