/*
 * Exercises a material's list of passes: adding, removing and replacing them, copying the
 * material, and storing and reading it back. Most of the checks start from one two-pass material
 * and change it through the Material and Pass interfaces. The stored form is tested by writing to
 * bytes in memory and reading them with a deserializer bound to the same scene, so no file on disk
 * takes part.
 */
#include <gtest/gtest.h>

#include "Src/Common/ExceptionBase.h"
#include "Src/Diorel/Primitives/Material.h"
#include "Src/Diorel/Primitives/Pass/Pass.h"
#include "Src/Diorel/Primitives/Texture.h"
#include "Src/Diorel/Primitives/tests/MaterialTestSupport.h"
#include "Src/Diorel/Rendering/ShaderProvider.h"

using namespace BV::Diorel;
using namespace BV::Diorel::Primitives;
using namespace BV::Diorel::Serialization;
using BV::Diorel::Testing::failureOf;

namespace {
// The first pass carries the texture and the parameter that tell a shallow clone from a deep one;
// the second has just its file name.
std::shared_ptr<Material> twoPassMaterial(Scene* scene) {
    auto material = std::make_shared<Material>(scene);
    material->setName("skin");
    Pass* first = material->createPass("shaders/first.glsl", false);
    first->setTexture("baseTex", std::make_shared<Texture>(scene, BV::uid()), DataType::Texture2D);
    first->setFloatParameter("k", 1.0f);
    material->createPass("shaders/second.glsl", false);
    return material;
}
}  // namespace

TEST(Material, PassListOperations) {
    // The trailing true makes the shader an engine resource, as the provider's location confirms
    // below. The material is built without a scene.
    auto single = Material::makeSinglePass(nullptr, "flatMaterial", "flat", "std_flat.glsl", true);
    EXPECT_EQ(single->getName(), "flatMaterial");
    ASSERT_EQ(single->getPassCount(), 1u);
    EXPECT_EQ(single->getMainPassForScript()->getName(), "flat");
    auto provider = std::dynamic_pointer_cast<Resources::FileShaderProvider>(single->getPasses()[0]->getRefProvider());
    ASSERT_TRUE(provider);
    EXPECT_EQ(provider->getFileInfo().location, FileLocation::ENGINE_RESOURCES);

    auto scene = Testing::makeScene();
    auto material = twoPassMaterial(scene.get());
    // A refused file name must leave the list as it was, hence the count right after it.
    EXPECT_EQ(failureOf([&] { material->createPass("", false); }), "filename cannot be empty");
    EXPECT_EQ(material->getPassCount(), 2u);
    EXPECT_EQ(material->getPasses()[0]->getName(), "shaders/first.glsl");
    // A shared pointer of its own keeps this pass alive after its removal, so it can be set as the
    // main pass again further down.
    auto second = material->getPasses()[1];
    // Removing a pass the material does not hold changes nothing and raises no error.
    Pass stranger(scene.get(), "x.glsl", false);
    material->removePass(&stranger);
    EXPECT_EQ(material->getPassCount(), 2u);
    material->removePass(material->getPasses()[0].get());
    EXPECT_EQ(material->getMainPassForScript(), second);
    material->removePass(second.get());
    EXPECT_EQ(failureOf([&] { material->getMainPassForScript(); }), "N\\A");

    // On an empty list setMainPass adds the pass, taking the count from 0 to 1. With three passes,
    // as below, it replaces the main one and the count stays 3.
    material->setMainPass(second);
    EXPECT_EQ(material->getPassCount(), 1u);
    material->createPass("a.glsl", false);
    material->createPass("b.glsl", false);
    auto replacement = std::make_shared<Pass>(scene.get(), "c.glsl", false);
    material->setMainPass(replacement);
    EXPECT_EQ(material->getPassCount(), 3u);
    EXPECT_EQ(material->getMainPassForScript(), replacement);
}

TEST(Material, TwoPassMaterialClonedShallowAndDeep) {
    auto scene = Testing::makeScene();
    auto material = twoPassMaterial(scene.get());
    // Setting the pass that is already the main one must neither duplicate nor drop it: the copies
    // are expected to hold two passes.
    material->setMainPass(material->getPasses()[0]);
    // Differs from the count of 1 the first pass has, so the loop can see that each copy took over
    // the state of the right pass.
    material->getPasses()[1]->setInstanceCount(3);
    auto shallow = material->clone();
    auto deep = material->deepClone();
    // copy() returns a raw pointer, and the unique_ptr takes ownership of it.
    std::unique_ptr<Asset> copied(material->copy(nullptr, nullptr));
    // All three ways of copying give a new uid, an empty name and new passes that still share the
    // original's shader providers.
    for (const Material* copy : {shallow.get(), deep.get(), static_cast<Material*>(copied.get())}) {
        EXPECT_EQ(copy->getName(), "");
        EXPECT_NE(copy->getUid(), material->getUid());
        ASSERT_EQ(copy->getPassCount(), 2u);
        for (int i = 0; i < 2; ++i) {
            EXPECT_NE(copy->getPasses()[i], material->getPasses()[i]) << "passes are never shared";
            EXPECT_EQ(copy->getPasses()[i]->getRefProvider(), material->getPasses()[i]->getRefProvider());
            EXPECT_EQ(copy->getPasses()[i]->getInstanceCount(), i == 1 ? 3u : 1u);
        }
    }
    // The texture object is what separates the two clones: the shallow one shares it, the deep one
    // has its own.
    const auto& texture = material->getPasses()[0]->getTextures().at("baseTex")->texture;
    EXPECT_EQ(shallow->getPasses()[0]->getTextures().at("baseTex")->texture, texture);
    EXPECT_NE(deep->getPasses()[0]->getTextures().at("baseTex")->texture, texture);
    // Parameter values are separate even in a shallow clone: setting 2 there leaves 1 in the
    // original.
    shallow->getPasses()[0]->setFloatParameter("k", 2.0f);
    EXPECT_EQ(material->getPasses()[0]->getParameters().at("k")->getValue<float>(), 1.0f);
}

TEST(Material, EmptyEntriesAreKeptButNotWritten) {
    auto scene = Testing::makeScene();
    auto material = twoPassMaterial(scene.get());
    material->createPass("shaders/third.glsl", false);
    // Null empties the main entry instead of removing it, so the count stays 3 and the other
    // passes keep their positions.
    material->setMainPass(nullptr);
    EXPECT_EQ(material->getPassCount(), 3u);
    EXPECT_NE(material->toString().find(", passesCount: 3"), std::string::npos) << material->toString();
    auto copy = material->clone();
    EXPECT_EQ(copy->getPasses()[0], nullptr);
    EXPECT_EQ(copy->getPassCount(), 3u);

    auto bytes = Testing::sceneBytes([&](BinarySerializer& w) {
        w.begin("material");
        material->write(&w);
        w.end();
    });
    BinaryDeserializer reader(bytes, scene.get());
    reader.begin("material");
    Material read(scene.get());
    read.read(&reader);
    reader.end();
    // Of three entries the empty one is skipped, so two come back and the former second pass moves
    // up to be the main one.
    ASSERT_EQ(read.getPassCount(), 2u);
    EXPECT_EQ(read.getMainPassForScript()->getName(), "shaders/second.glsl");

    material->removePass(nullptr);
    EXPECT_EQ(material->getPassCount(), 2u) << "a null argument removes the first empty entry";
}

TEST(Material, SceneFormRoundTrips) {
    auto scene = Testing::makeScene();
    auto material = twoPassMaterial(scene.get());
    material->getPasses()[1]->setBlendMode(BlendMode::Screen);
    auto bytes = Testing::sceneBytes([&](BinarySerializer& w) {
        w.begin("material");
        material->write(&w);
        w.end();
        w.begin("empty");
        // A record written by hand: the type name and an empty list of passes must be enough to
        // read a material.
        w.writeString("type", "Asset.Material");
        w.begin("passes");
        w.end();
        w.end();
    });
    BinaryDeserializer reader(bytes, scene.get());
    reader.begin("material");
    // Creates the object from the stored type, unlike Material::read, which fills an existing one.
    auto read = std::dynamic_pointer_cast<Material>(reader.deserializeSerializable(nullptr));
    reader.end();
    ASSERT_TRUE(read);
    // Storing keeps the uid, whereas clones and copies get a new one.
    EXPECT_EQ(read->getUid(), material->getUid());
    EXPECT_EQ(read->getName(), "skin");
    ASSERT_EQ(read->getPassCount(), 2u);
    EXPECT_EQ(read->getPasses()[0]->getName(), "shaders/first.glsl");
    EXPECT_EQ(read->getPasses()[1]->getBlendMode(), BlendMode::Screen);
    reader.begin("empty");
    auto empty = std::dynamic_pointer_cast<Material>(reader.deserializeSerializable(nullptr));
    reader.end();
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->getPassCount(), 0u);
}
