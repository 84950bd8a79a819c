// Visuals that act on the whole target: the clear screen (and, below, the post effects).

#include <gtest/gtest.h>

#include "Src/Diorel/Components/ClearScreen.h"
#include "Src/Diorel/Components/tests/VisualTestSupport.h"
#include "Src/Diorel/Scripting/Visibility.h"
#include "Src/Diorel/Serialization/ReferenceSerializationContext.h"

using namespace BV::Diorel;
using namespace BV::Diorel::Components;
using Testing::SceneForm;

namespace {

class ClearScreenSceneFile : public ::testing::TestWithParam<SceneForm> {};

TEST_P(ClearScreenSceneFile, SettingsRoundTripAndNewOnesClearOnlyDepth) {
    auto scene = Testing::makeScene();
    auto changed = std::make_shared<ClearScreen>();
    scene->addSceneObject("changed")->addComponent(changed);
    changed->setRenderOrder(3);
    changed->setColorMask(glm::bvec4(true, true, true, false));
    changed->setClearColor({1, 0, 0, 1});
    changed->setDepthMask(false);
    changed->setClearDepth(0.25f);
    scene->addSceneObject("plain")->addComponent(std::make_shared<ClearScreen>());

    auto loaded = Testing::roundTrip(*scene, GetParam());
    auto read = Testing::findComponent<ClearScreen>(*loaded, "changed");
    ASSERT_TRUE(read);
    EXPECT_EQ(read->getRenderOrder(), 3);
    EXPECT_EQ(read->getColorMask(), glm::bvec4(true, true, true, false));
    EXPECT_EQ(read->getClearColor(), glm::vec4(1, 0, 0, 1));
    EXPECT_FALSE(read->getDepthMask());
    EXPECT_FLOAT_EQ(read->getClearDepth(), 0.25f);
    auto plain = Testing::findComponent<ClearScreen>(*loaded, "plain");
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->getColorMask(), glm::bvec4(false));
    EXPECT_EQ(plain->getClearColor(), glm::vec4(0, 0, 0, 1));
    EXPECT_TRUE(plain->getDepthMask());
    EXPECT_FLOAT_EQ(plain->getClearDepth(), 1.0f);
    EXPECT_EQ(loaded->getEntityRegistry()->list<Visual>().size(), 2u);
}

INSTANTIATE_TEST_SUITE_P(Forms, ClearScreenSceneFile, ::testing::Values(SceneForm::Binary, SceneForm::Flat),
                         [](const auto& info) { return std::string(Testing::formName(info.param)); });

TEST(ClearScreen, TypeNamesAndCopies) {
    auto scene = Testing::makeScene();
    auto clear = std::make_shared<ClearScreen>();
    scene->addSceneObject("o")->addComponent(clear);
    EXPECT_EQ(clear->getVisualHandlerType(), Rendering::VisualHandlerType::ClearScreen);
    EXPECT_TRUE(clear->isOfType("Component.ClearScreen"));
    EXPECT_TRUE(clear->isOfType("Component.Visual"));
    EXPECT_FALSE(clear->isOfType("Component.BaseMeshVisual"));
    clear->setRenderOrder(9);
    clear->setInternalRenderOrder(4);
    clear->setColorMask(glm::bvec4(false, true, false, true));
    clear->setClearDepth(0.5f);
    clear->setDepthMask(false);
    auto target = scene->addSceneObject("target");
    Serialization::ReferenceSerializationContext context(scene.get(), false);
    auto* copy = static_cast<ClearScreen*>(clear->copy(target.get(), &context));
    EXPECT_EQ(copy->getRenderOrder(), 9);
    EXPECT_EQ(copy->getInternalRenderOrder(), 0);
    EXPECT_EQ(copy->getColorMask(), glm::bvec4(false, true, false, true));
    EXPECT_FLOAT_EQ(copy->getClearDepth(), 0.5f);
    EXPECT_FALSE(copy->getDepthMask());
}

TEST(ClearScreenScriptFace, PropertiesByLevelAndVectorsByValue) {
    using namespace Infrastructure::VisibilityLevel;
    for (int32_t level : {RESTRICTED, INTERNAL}) {
        SCOPED_TRACE(level);
        Testing::ScriptSceneFixture s(level);
        auto clear = std::make_shared<ClearScreen>();
        s.scene->addSceneObject("o")->addComponent(clear);
        s.publish("clear", [&] { return clear; });
        EXPECT_EQ(s.eval("typeof clear().getRenderOrder"), "function");
        EXPECT_EQ(s.eval("clear().depthMask !== undefined && clear().clearColor !== undefined"),
                  level == INTERNAL ? "true" : "false");
        if (level != INTERNAL)
            continue;
        EXPECT_EQ(s.eval("(function() { var c = clear().clearColor; c.x = 0.5; return c.x; })()"), "0.5");
        EXPECT_EQ(clear->getClearColor(), glm::vec4(0, 0, 0, 1));
        for (const char* assignment :
             {"clear().clearColor = new vec4(0.5, 0, 0, 1)", "clear().clearDepth = 0.25", "clear().depthMask = false",
              "clear().colorMask = new vec4b(true, false, false, true)"})
            EXPECT_EQ(s.eval(assignment).rfind("ERROR", 0), std::string::npos) << assignment;
        EXPECT_EQ(clear->getClearColor(), glm::vec4(0.5f, 0, 0, 1));
        EXPECT_FLOAT_EQ(clear->getClearDepth(), 0.25f);
        EXPECT_FALSE(clear->getDepthMask());
        EXPECT_EQ(clear->getColorMask(), glm::bvec4(true, false, false, true));
    }
}

}  // namespace
