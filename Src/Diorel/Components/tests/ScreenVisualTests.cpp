// Visuals that act on the whole target: the clear screen (and, below, the post effects).

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "Src/Diorel/Components/Visuals/ClearScreen.h"
#include "Src/Diorel/Components/EffectVisuals/DepthSetter.h"
#include "Src/Diorel/Primitives/Texture.h"
#include "Src/Diorel/Components/EffectVisuals/PostEffectVisual.h"
#include "Src/Diorel/Core/DiorelContext.h"
#include "Src/Diorel/Primitives/Material.h"
#include "Src/Diorel/Primitives/Pass/Pass.h"
#include "Src/Diorel/Core/Serialization/Factory.h"
#include "Src/Diorel/Components/tests/VisualTestSupport.h"
#include "Src/Diorel/Scripting/Visibility.h"
#include "Src/Diorel/Core/Serialization/ReferenceSerializationContext.h"

using namespace BV::Diorel;
using namespace BV::Diorel::Components;
using Testing::SceneForm;

namespace {

// Returns an empty string when nothing is thrown, so comparing with an expected message fails both
// for a missing exception and for a wrong one. Anything not derived from std::exception passes
// through to the test.
std::string messageOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "";
}

// Holds no state of its own. The parameter picks the file form, so the same checks run once for
// the binary and once for the flat one.
class ClearScreenSceneFile : public ::testing::TestWithParam<SceneForm> {};

// One component has its settings changed and the other keeps its defaults. The changed colour,
// mask and depth values all differ from the defaults checked below, so a field lost in writing
// would show up as its default.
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
    // A new clear screen writes no colour channel but does clear depth, to 1. Its opaque black
    // takes effect only once the mask is opened.
    EXPECT_EQ(plain->getColorMask(), glm::bvec4(false));
    EXPECT_EQ(plain->getClearColor(), glm::vec4(0, 0, 0, 1));
    EXPECT_TRUE(plain->getDepthMask());
    EXPECT_FLOAT_EQ(plain->getClearDepth(), 1.0f);
    // The loaded scene must also register both components under their base type, not just attach
    // them to their objects.
    EXPECT_EQ(loaded->getEntityRegistry()->list<Visual>().size(), 2u);
}

// The generator turns each parameter into the last part of the test's name. GoogleTest needs these
// names to be unique and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Forms, ClearScreenSceneFile, ::testing::Values(SceneForm::Binary, SceneForm::Flat),
                         [](const auto& info) { return std::string(Testing::formName(info.param)); });

TEST(ClearScreen, TypeNamesAndCopies) {
    auto scene = Testing::makeScene();
    auto clear = std::make_shared<ClearScreen>();
    scene->addSceneObject("o")->addComponent(clear);
    EXPECT_EQ(clear->getVisualHandlerType(), Rendering::VisualHandlerType::ClearScreen);
    EXPECT_TRUE(clear->isOfType("Component.ClearScreen"));
    EXPECT_TRUE(clear->isOfType("Component.Visual"));
    // It descends from Visual directly and is no mesh visual, so code that looks up BaseMeshVisual
    // will not find it.
    EXPECT_FALSE(clear->isOfType("Component.BaseMeshVisual"));
    clear->setRenderOrder(9);
    clear->setInternalRenderOrder(4);
    // The channels alternate, so a copy that shifted or merged them would not compare equal.
    clear->setColorMask(glm::bvec4(false, true, false, true));
    clear->setClearDepth(0.5f);
    clear->setDepthMask(false);
    auto target = scene->addSceneObject("target");
    Serialization::ReferenceSerializationContext context(scene.get(), false);
    auto* copy = static_cast<ClearScreen*>(clear->copy(target.get(), &context));
    EXPECT_EQ(copy->getRenderOrder(), 9);
    // The internal order is the one setting made here that copy() leaves behind: the source has 4
    // and the copy starts at 0.
    EXPECT_EQ(copy->getInternalRenderOrder(), 0);
    EXPECT_EQ(copy->getColorMask(), glm::bvec4(false, true, false, true));
    EXPECT_FLOAT_EQ(copy->getClearDepth(), 0.5f);
    EXPECT_FALSE(copy->getDepthMask());
}

TEST(ClearScreenScriptFace, PropertiesByLevelAndVectorsByValue) {
    using namespace Infrastructure::VisibilityLevel;
    // The script face depends on the level. Both levels see the methods of Visual, but the clear
    // settings exist as properties at INTERNAL only and read as undefined at RESTRICTED.
    for (int32_t level : {RESTRICTED, INTERNAL}) {
        SCOPED_TRACE(level);
        Testing::ScriptSceneFixture s(level);
        auto clear = std::make_shared<ClearScreen>();
        s.scene->addSceneObject("o")->addComponent(clear);
        // The callback captures the local pointer by reference, so scripts may call clear() only
        // during this pass of the loop.
        s.publish("clear", [&] { return clear; });
        EXPECT_EQ(s.eval("typeof clear().getRenderOrder"), "function");
        EXPECT_EQ(s.eval("clear().depthMask !== undefined && clear().clearColor !== undefined"),
                  level == INTERNAL ? "true" : "false");
        if (level != INTERNAL)
            continue;
        // The getter hands the script a vector of its own. Setting x changes that vector, which is
        // why the script reads 0.5 while the component keeps its black.
        EXPECT_EQ(s.eval("(function() { var c = clear().clearColor; c.x = 0.5; return c.x; })()"), "0.5");
        EXPECT_EQ(clear->getClearColor(), glm::vec4(0, 0, 0, 1));
        // To change the component a script has to assign a whole vector. A failed script shows up
        // as a result starting with ERROR, so each assignment is checked for that prefix before
        // the values are compared.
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

// ---- post effects ----

TEST(PostEffectVisual, TypeNamesFollowTheClassChain) {
    PostEffectVisual post;
    Inpainting inpainting;
    struct Case {
        const char* name;
        bool post, inpainting;
    };
    // Each row gives the expected answer for the base class and then for Inpainting. Inpainting
    // answers to its bases' names, but not the other way round. Names must match exactly, with the
    // prefix and the same letter case.
    const Case cases[] = {{"Component.PostEffectVisual", true, true},  {"Component.MaterialMeshVisual", true, true},
                          {"Component.BaseMeshVisual", true, true},    {"Component.Visual", true, true},
                          {"SerializableWithUID", true, true},         {"Component.Inpainting", false, true},
                          {"PostEffectVisual", false, false},          {"component.posteffectvisual", false, false},
                          {"Component.RenderMeshVisual", false, false}};
    for (const Case& c : cases) {
        EXPECT_EQ(post.isOfType(c.name), c.post) << c.name;
        EXPECT_EQ(inpainting.isOfType(c.name), c.inpainting) << c.name;
    }
    EXPECT_FALSE(post.getFlatFlag0());
    EXPECT_TRUE(post.getFlatFlag2());
    EXPECT_EQ(post.getVisualHandlerType(), Rendering::VisualHandlerType::PostEffectVisual);
    EXPECT_EQ(inpainting.getVisualHandlerType(), Rendering::VisualHandlerType::Inpainting);
    // This is the largest 32-bit signed value, so no other visual can have a higher order by
    // default or by setting.
    EXPECT_EQ(inpainting.getRenderOrder(), 2147483647);
}

TEST(PostEffectVisual, TextShowsTheMainColoursAlpha) {
    auto scene = Testing::makeScene();
    auto post = std::make_shared<PostEffectVisual>();
    scene->addSceneObject("o")->addComponent(post);
    // The qualified call skips the override and gives the common prefix, leaving only the alpha
    // part to be compared below.
    const std::string component = post->Component::toString();
    EXPECT_EQ(post->toString(), component + ", alpha: mainColor is invalid");  // no material
    auto material = std::make_shared<Primitives::Material>(scene.get());
    post->addMaterial(material);
    // Having no material is reported in the text, but a material without passes is an error.
    // Callers that print components must expect toString() to throw here.
    EXPECT_THROW(post->toString(), BV::Exception);  // a main material without passes
    Primitives::Pass* pass = material->createPass("post.glsl", false);
    // Only the fourth component appears in the text, printed with six decimals, so 0.5 becomes
    // 0.500000.
    pass->setVec4Parameter(BV::PooledString("mainColor"), {0.2f, 0.4f, 0.6f, 0.5f});
    EXPECT_EQ(post->toString(), component + ", alpha: 0.500000");
    // The same name now holds a single float instead of a vector. There is no alpha to take from
    // it, and toString() throws with the message checked below.
    pass->setParameter(BV::PooledString("mainColor"), 1.0f);
    EXPECT_EQ(messageOf([&] { post->toString(); }), "invalid value type");
    material->setMainPass(nullptr);  // as a lens's script may
    EXPECT_EQ(post->toString(), component + ", alpha: mainColor is invalid");
}

// As with the clear screen, the fixture is empty and the parameter selects the file form.
class PostEffectSceneFile : public ::testing::TestWithParam<SceneForm> {};

TEST_P(PostEffectSceneFile, ScreenSpaceAfterAwakeAndInpaintingMakesItsOwnMaterial) {
    auto scene = Testing::makeScene();
    auto post = std::make_shared<PostEffectVisual>();
    scene->addSceneObject("post")->addComponent(post);
    post->setStoredRenderingSpace(Primitives::RenderingSpace::ObjectSpace);  // as an old file may hold
    auto material = std::make_shared<Primitives::Material>(scene.get());
    material->createPass("post.glsl", false);
    post->addMaterial(material);
    auto inpainting = std::make_shared<Inpainting>();
    scene->addSceneObject("inpainting")->addComponent(inpainting);
    // Inpainting gets the same material as the post effect. After loading it must hold just its
    // generated one, which shows that an assigned material does not survive beside it.
    inpainting->addMaterial(material);
    inpainting->setRenderOrder(5);

    auto loaded = Testing::roundTrip(*scene, GetParam());
    auto readPost = Testing::findComponent<PostEffectVisual>(*loaded, "post");
    ASSERT_TRUE(readPost);
    // Object space was stored on purpose. Waking must override it with screen space, whatever the
    // file says.
    EXPECT_EQ(readPost->getRenderingSpace(), Primitives::RenderingSpace::ScreenSpace);
    // A plain post effect keeps the material it was given and generates none, unlike Inpainting
    // below.
    EXPECT_EQ(readPost->getMaterialCount(), 1u);
    auto readInpainting = Testing::findComponent<Inpainting>(*loaded, "inpainting");
    ASSERT_TRUE(readInpainting);
    EXPECT_EQ(readInpainting->getRenderOrder(), 5);
    ASSERT_EQ(readInpainting->getMaterialCount(), 1u);
    // The assertion on the count comes first because front() on an empty list is undefined
    // behaviour. The same holds for the pass list below.
    const auto& generated = readInpainting->getMaterials().front();
    EXPECT_EQ(generated->getName(), "GeneratedInpaintingMaterial");
    ASSERT_EQ(generated->getPasses().size(), 1u);
    const auto& pass = *generated->getPasses().front();
    // The generated pass writes colour but keeps the target's alpha, and it neither reads nor
    // writes depth.
    EXPECT_EQ(pass.getColorMask(), glm::bvec4(true, true, true, false));
    EXPECT_FALSE(pass.usesDepthTest());
    EXPECT_FALSE(pass.usesDepthWrite());
    EXPECT_EQ(loaded->getEntityRegistry()->list<BaseMeshVisual>().size(), 2u);
}

INSTANTIATE_TEST_SUITE_P(Forms, PostEffectSceneFile, ::testing::Values(SceneForm::Binary, SceneForm::Flat),
                         [](const auto& info) { return std::string(Testing::formName(info.param)); });

TEST(PostEffectVisual, CopiesAndLevels) {
    auto scene = Testing::makeScene();
    auto inpainting = std::make_shared<Inpainting>();
    scene->addSceneObject("o")->addComponent(inpainting);
    inpainting->setRenderOrder(-3);
    auto target = scene->addSceneObject("target");
    Serialization::ReferenceSerializationContext context(scene.get(), false);
    auto* copy = dynamic_cast<Inpainting*>(inpainting->copy(target.get(), &context));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->getRenderOrder(), -3);
    // The order is copied but no material is. The post effect's copy below does take its one
    // material along.
    EXPECT_EQ(copy->getMaterialCount(), 0u);  // it makes its own when it wakes

    auto post = std::make_shared<PostEffectVisual>();
    scene->addSceneObject("p")->addComponent(post);
    post->setRenderOrder(4);
    post->addMaterial(std::make_shared<Primitives::Material>(scene.get()));
    auto* postCopy = dynamic_cast<PostEffectVisual*>(post->copy(target.get(), &context));
    ASSERT_NE(postCopy, nullptr);
    EXPECT_EQ(postCopy->getRenderOrder(), 4);
    EXPECT_EQ(postCopy->getMaterialCount(), 1u);

    using namespace Infrastructure::VisibilityLevel;
    auto& factory = DiorelContext::current()->getFactory();
    // Scripts at the restricted level can create the base class but not Inpainting, which needs
    // the internal level.
    EXPECT_TRUE(factory.hasActivator(PostEffectVisual::typeNameString, RESTRICTED));
    EXPECT_FALSE(factory.hasActivator(Inpainting::typeNameString, RESTRICTED));
    EXPECT_TRUE(factory.hasActivator(Inpainting::typeNameString, INTERNAL));
    // The loop checks the same split on existing objects: a published Inpainting is still
    // reachable from a restricted script, but without methods, not even the inherited ones.
    for (int32_t level : {RESTRICTED, INTERNAL}) {
        Testing::ScriptSceneFixture s(level);
        auto p = std::make_shared<PostEffectVisual>();
        auto i = std::make_shared<Inpainting>();
        s.scene->addSceneObject("p")->addComponent(p);
        s.scene->addSceneObject("i")->addComponent(i);
        s.publish("post", [&] { return p; });
        s.publish("inpainting", [&] { return i; });
        // A class the level does not bind leaves its objects without the members of their bases.
        EXPECT_EQ(s.eval("typeof post().getMaterialsCount"), "function") << level;
        EXPECT_EQ(s.eval("typeof inpainting().getMaterialsCount"), level == INTERNAL ? "function" : "undefined")
            << level;
    }
}

}  // namespace

// ---- depth setter ----

namespace BV::Diorel::Components {
namespace {

// The file form is again the parameter, so the stored fields are checked in both.
class DepthSetterSceneFile : public ::testing::TestWithParam<SceneForm> {};

TEST_P(DepthSetterSceneFile, KeepsOnlyTheVisualFieldsAndMakesItsOwnMaterial) {
    auto scene = Testing::makeScene();
    auto setter = std::make_shared<DepthSetter>();
    scene->addSceneObject("setter")->addComponent(setter);
    // The lowest 32-bit signed value is written as a subtraction because 2147483648 does not fit
    // in an int, so negating it directly would give a wider type.
    EXPECT_EQ(setter->getRenderOrder(), -2147483647 - 1);
    setter->setRenderOrder(-7);
    // The flag takes effect here because the component is already attached to an object and has
    // its texture provider. The assertion proves it was on before saving, which gives the check
    // after loading its meaning.
    setter->setGuidedFilterEnabled(true);
    ASSERT_TRUE(setter->getGuidedFilterEnabled());

    auto loaded = Testing::roundTrip(*scene, GetParam());
    auto read = Testing::findComponent<DepthSetter>(*loaded, "setter");
    ASSERT_TRUE(read);
    EXPECT_EQ(read->getRenderOrder(), -7);
    EXPECT_EQ(read->getRenderingSpace(), Primitives::RenderingSpace::ScreenSpace);
    EXPECT_FALSE(read->getGuidedFilterEnabled());  // not stored
    ASSERT_EQ(read->getMaterialCount(), 1u);       // the generated one only, never one read
    const auto& material = read->getMaterials().front();
    EXPECT_EQ(material->getName(), "GeneratedDepthSetterMaterial");
    ASSERT_EQ(material->getPasses().size(), 1u);
    const auto& pass = *material->getPasses().front();
    // With the colour mask closed and depth test and write on, the pass changes nothing but the
    // depth buffer.
    EXPECT_EQ(pass.getColorMask(), glm::bvec4(false));
    EXPECT_TRUE(pass.usesDepthTest());
    EXPECT_TRUE(pass.usesDepthWrite());
    ASSERT_TRUE(read->getDepthTextureProvider());
    // The generated material, its pass and its texture are left out of scene writing.
    EXPECT_TRUE(material->doNotSave());
    EXPECT_TRUE(pass.doNotSave());
    // The entry, the parameter and the texture are asserted in turn before the last one is used,
    // so a missing link stops the test instead of dereferencing null.
    const auto found = pass.getTextures().find(PooledString("depthTexture"));
    ASSERT_NE(found, pass.getTextures().end());
    ASSERT_TRUE(found->second && found->second->texture);
    EXPECT_TRUE(found->second->texture->doNotSave());
}

INSTANTIATE_TEST_SUITE_P(Forms, DepthSetterSceneFile, ::testing::Values(SceneForm::Binary, SceneForm::Flat),
                         [](const auto& info) { return std::string(Testing::formName(info.param)); });

TEST(DepthSetter, TypeNamesCopiesAndScriptFace) {
    DepthSetter bare;
    EXPECT_FALSE(bare.getGuidedFilterEnabled());  // no provider before it wakes
    // Before waking there is no provider to hold the flag, so the setter has no effect and does
    // not throw. A caller that sets it too early loses the value.
    bare.setGuidedFilterEnabled(true);
    EXPECT_FALSE(bare.getGuidedFilterEnabled());
    EXPECT_EQ(bare.getVisualHandlerType(), Rendering::VisualHandlerType::DepthSetter);
    EXPECT_TRUE(bare.isOfType("Component.DepthSetter"));
    EXPECT_TRUE(bare.isOfType("Component.PostEffectVisual"));
    EXPECT_FALSE(bare.isOfType("Component.Inpainting"));

    auto scene = Testing::makeScene();
    auto setter = std::make_shared<DepthSetter>();
    scene->addSceneObject("o")->addComponent(setter);
    setter->setRenderOrder(12);
    setter->setGuidedFilterEnabled(true);
    Serialization::ReferenceSerializationContext context(scene.get(), false);
    // The handle to the target is a temporary that ends with this statement. The copy is used
    // after it, so the scene has to keep the target object alive.
    auto* copy = dynamic_cast<DepthSetter*>(setter->copy(scene->addSceneObject("target").get(), &context));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->getRenderOrder(), 12);

    using namespace Infrastructure::VisibilityLevel;
    for (int32_t level : {RESTRICTED, INTERNAL}) {
        SCOPED_TRACE(level);
        Testing::ScriptSceneFixture s(level);
        auto d = std::make_shared<DepthSetter>();
        s.scene->addSceneObject("d")->addComponent(d);
        s.publish("setter", [&] { return d; });
        // DepthSetter is bound at both levels, so the inherited methods are there even for
        // restricted scripts, which was not so for Inpainting.
        EXPECT_EQ(s.eval("typeof setter().getMaterialsCount"), "function");
        // At the internal level the property is a real boolean and starts as false. At the
        // restricted level it does not exist.
        EXPECT_EQ(s.eval("setter().guidedFilterEnabled"), level == INTERNAL ? "false" : "undefined");
        if (level == INTERNAL) {
            // The script sets the flag and reads it back in one evaluation. The check after it
            // makes sure the value reached the component and not just the script's wrapper.
            EXPECT_EQ(
                s.eval("(function() { setter().guidedFilterEnabled = true; return setter().guidedFilterEnabled; })()"),
                "true");
            EXPECT_TRUE(d->getGuidedFilterEnabled());
        }
    }
}

}  // namespace
}  // namespace BV::Diorel::Components
