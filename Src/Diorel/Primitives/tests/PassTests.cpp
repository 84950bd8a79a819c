/*
 * Exercises Pass directly from native code: its defaults, the checks in its setters, the rules for
 * texture slots and the two ways of copying. Small helpers make a fresh pass or texture for each
 * use, with no scene unless a test passes one in. Refused calls go through failureOf, which yields
 * the error message, and several tests then read the state again to show that the refusal changed
 * nothing.
 */
#include <gtest/gtest.h>

#include "Src/Common/ExceptionBase.h"
#include "Src/Diorel/Primitives/Pass/Pass.h"
#include "Src/Diorel/Primitives/Texture.h"
#include "Src/Diorel/Primitives/tests/MaterialTestSupport.h"
#include "Src/Diorel/Rendering/ShaderProvider.h"

using namespace BV::Diorel;
using namespace BV::Diorel::Primitives;
using namespace BV::Diorel::Serialization;
using BV::PooledString;
using BV::Diorel::Testing::failureOf;

namespace {
// Each call makes a new uid, so two textures from here are never the same asset.
std::shared_ptr<Texture> newTexture(Scene* scene) { return std::make_shared<Texture>(scene, BV::uid()); }

// A scene is optional for render states, uniforms and copying; the main texture fallback is what
// depends on one, through its exporter version.
std::shared_ptr<Pass> newPass(Scene* scene = nullptr) { return std::make_shared<Pass>(scene, "shaders/a.glsl", false); }
}  // namespace

TEST(Pass, NewPassDefaults) {
    auto pass = newPass();
    // The one uniform a new pass starts with is mainColor, opaque white.
    ASSERT_EQ(pass->getParameters().size(), 1u);
    EXPECT_EQ(pass->getParameters().at("mainColor")->getValue<glm::vec4>(), glm::vec4(1.0f));
    EXPECT_TRUE(pass->getTextures().empty());
    EXPECT_TRUE(pass->getDefines().empty());
    EXPECT_EQ(pass->getColorMask(), glm::bvec4(true, true, true, false));
    EXPECT_EQ(pass->getCull(), CullMode::Back);
    EXPECT_EQ(pass->getDepthFunction(), DepthFunction::LessEqual);
    EXPECT_EQ(pass->getInstanceCount(), 1u);
    EXPECT_EQ(pass->getLineWidth(), 1.0f);
    EXPECT_EQ(pass->getBlendMode(), BlendMode::Disabled);
    EXPECT_EQ(pass->toString(),
              "Pass isTwoSided: false, usesDepth: true, usesDepthWrite: true, lineWidth: 1.000000, polygonOffset: "
              "vec2( 0.000000, 0.000000), cullMode: Back");
    // A null provider is refused at construction, yet it can be removed later with setRefProvider,
    // a case the copying test covers.
    EXPECT_EQ(failureOf([] { Pass bad{std::shared_ptr<Resources::ShaderProvider>()}; }),
              "Pass needs a shader provider");
}

TEST(Pass, RenderStateSetters) {
    auto pass = newPass();
    pass->setWriteColor(false);
    EXPECT_EQ(pass->getColorMask(), glm::bvec4(false));
    // Turning color on again restores the default mask, with alpha off, and not the four channels
    // together.
    pass->setWriteColor(true);
    EXPECT_EQ(pass->getColorMask(), glm::bvec4(true, true, true, false));
    // Alpha alone does not count as writing color.
    pass->setColorMask(glm::bvec4(false, false, false, true));
    EXPECT_FALSE(pass->writesColor());

    pass->setCullMode(CullMode::FrontAndBack);
    // FrontAndBack was set just before so that the next check can tell a kept mode from one reset
    // to the default Back.
    EXPECT_EQ(failureOf([&] { pass->setCullMode(static_cast<CullMode>(3)); }), "Invalid cull mode");
    EXPECT_EQ(pass->getCull(), CullMode::FrontAndBack);
    EXPECT_EQ(failureOf([&] { pass->setInstanceCount(0); }), "Invalid instance count");
    EXPECT_EQ(pass->getInstanceCount(), 1u);
    EXPECT_EQ(failureOf([&] { pass->setBlendStateForScript(nullptr); }), "Pass blend state should not be null");

    pass->setFrustumCullMode(FrustumCullMode::Extend);
    EXPECT_TRUE(pass->getFrustumCull());
    EXPECT_EQ(failureOf([&] { pass->setFrustumCullMode(static_cast<FrustumCullMode>(2)); }), "Shouldn't arrive here.");

    auto state = std::make_shared<BlendStateWrapper>();
    state->setBlendMode(BlendMode::Add);
    pass->setBlendStateForScript(state);
    // Changes the caller's object after it was assigned; the pass has its own copy and stays at
    // Add.
    state->setBlendMode(BlendMode::Min);
    EXPECT_EQ(pass->getBlendMode(), BlendMode::Add) << "the pass keeps a clone";
    pass->getBlendStateForScript()->setBlendMode(BlendMode::Screen);
    EXPECT_EQ(pass->getBlendMode(), BlendMode::Screen) << "its own wrapper acts on the pass";
}

TEST(Pass, TexturesOfOneNameKeepTheirKind) {
    auto pass = newPass();
    auto first = newTexture(nullptr);
    // The first call fixes the kind of the slot. A later texture of another kind is refused and
    // the first one stays in place.
    pass->setTexture("env", first, DataType::Texture2D);
    EXPECT_EQ(failureOf([&] { pass->setTexture("env", newTexture(nullptr), DataType::TextureCubemap); }),
              "[Core, Diorel] texture has different texture type with uniform.");
    EXPECT_EQ(pass->getTextures().at("env")->texture, first);
    // Leaving out the sampler gives BilinearClamp.
    EXPECT_EQ(pass->getTextures().at("env")->sampler, Sampler::BilinearClamp());
    // Null is accepted when the kind matches: the slot loses its texture but remains in the map.
    pass->setTexture("env", nullptr, Sampler::NearestRepeat(), DataType::Texture2D);
    EXPECT_EQ(pass->getTextures().at("env")->texture, nullptr);
}

TEST(Pass, MainTextureFallsBackOnlyForOldLenses) {
    auto scene = Testing::makeScene();
    auto pass = newPass(scene.get());
    // "b" is added before "a", so getting "a" below shows that the fallback goes by name and not
    // by the order of insertion.
    pass->setTexture("b", newTexture(nullptr), DataType::Texture2D);
    pass->setTexture("a", newTexture(nullptr), DataType::Texture2D);
    struct Row {
        int32_t version;
        const char* expected;
    };
    // The two versions lie on either side of the limit: at 113 some texture still stands in as the
    // main one, from 114 on there is none.
    for (Row row : {Row{113, "a"}, Row{114, nullptr}}) {
        scene->setExporterCoreVersion(row.version);
        const auto& main = pass->getRefMainTextureParameter();
        if (row.expected)
            EXPECT_EQ(main ? main->name : PooledString(), PooledString(row.expected)) << row.version;
        else
            EXPECT_EQ(main, nullptr) << row.version;
    }
    EXPECT_EQ(newPass()->getRefMainTextureParameter(), nullptr) << "no scene, no fallback";
    // The scene is still at version 114 here, so baseTex is found by its own name, without the
    // fallback.
    pass->setTexture("baseTex", newTexture(nullptr), DataType::Texture2D);
    EXPECT_EQ(pass->getRefMainTextureParameter()->name, PooledString("baseTex"));
}

TEST(Pass, CloneSharesTexturesDeepCloneCopiesThem) {
    auto pass = newPass();
    auto texture = newTexture(nullptr);
    pass->setTexture("baseTex", texture, DataType::Texture2D);
    pass->setFloatParameter("k", 1.0f);
    pass->addDefine("VL_X");
    pass->setBlendMode(BlendMode::Normal);
    // A failed shader is a result and not a setting, so neither copy takes it over.
    pass->setShaderFailed(true);
    pass->setInstanceCount(7);
    pass->setDepthTest(false);
    pass->setTwoSided(true);

    auto shallow = pass->clone();
    auto deep = pass->deepClone();
    // Both kinds of copy share the provider object but get parameter objects and a blend state of
    // their own. Were these shared, the edits to the shallow copy below would show in the
    // original.
    for (const auto& copy : {shallow, deep}) {
        EXPECT_EQ(copy->getRefProvider(), pass->getRefProvider());
        EXPECT_TRUE(copy->hasDefine("VL_X"));
        EXPECT_FALSE(copy->isShaderFailed());
        EXPECT_EQ(copy->getInstanceCount(), 7u);
        EXPECT_FALSE(copy->usesDepthTest());
        EXPECT_TRUE(copy->isTwosided());
        EXPECT_NE(copy->getBlendStateForScript(), pass->getBlendStateForScript());
        EXPECT_NE(copy->getParameters().at("k"), pass->getParameters().at("k"));
    }
    shallow->setFloatParameter("k", 5.0f);
    shallow->setBlendMode(BlendMode::Add);
    EXPECT_EQ(pass->getParameters().at("k")->getValue<float>(), 1.0f);
    EXPECT_EQ(pass->getBlendMode(), BlendMode::Normal);
    EXPECT_EQ(shallow->getTextures().at("baseTex")->texture, texture);
    // The deep clone has a Texture object of its own; the next check rules out that it differs
    // merely by being null.
    EXPECT_NE(deep->getTextures().at("baseTex")->texture, texture);
    EXPECT_NE(deep->getTextures().at("baseTex")->texture, nullptr);

    Pass unprovided(nullptr, "x.glsl", true);
    // The provider has to be taken away after construction, because a constructor given null would
    // throw before clone could be tried.
    unprovided.setRefProvider(nullptr);
    EXPECT_EQ(failureOf([&] { unprovided.clone(); }), "Cannot copy a pass without a shader provider");
}
