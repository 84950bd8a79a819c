/*
 * Sends a Pass through the binary scene format and compares what comes back, both for complete
 * records and for old, sparse and malformed ones. RoundTrip does the work: it serializes a pass,
 * or a record written by hand, into bytes, then builds a new Pass from a reader over those bytes.
 * Writer and reader have to walk the groups in the same order, texture first and pass second, and
 * references are resolved last. The tests then inspect the new pass, or compare the error text
 * when reading is expected to fail.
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
// Writes an optional texture asset and the pass; reads both back into the scene.
struct RoundTrip {
    explicit RoundTrip(Scene* scene) : scene(scene) {}

    // Hand-written passes get an empty provider record, as a pass without provider writes.
    std::shared_ptr<Pass> run(const std::function<void(BinarySerializer&)>& writePass,
                              const std::shared_ptr<Texture>& texture = nullptr, bool addProvider = true) {
        // The whole record is finished as bytes before a reader is made, so the pass that comes
        // back shares no objects with the one written.
        auto bytes = Testing::sceneBytes([&](BinarySerializer& w) {
            // The texture gets a group of its own ahead of the pass, and the reading half below
            // opens the groups in that same order.
            if (texture) {
                w.begin("texture");
                texture->write(&w);
                w.end();
            }
            w.begin("pass");
            writePass(w);
            if (addProvider) {
                w.begin("provider");
                w.end();
            }
            w.end();
        });
        BinaryDeserializer reader(bytes, scene);
        if (texture) {
            reader.begin("texture");
            // The reader hands back a general object. If it were something other than a Texture
            // the cast would give null, which the full test catches with its assertion on
            // readTexture.
            readTexture = std::dynamic_pointer_cast<Texture>(reader.deserializeSerializable(nullptr));
            reader.end();
        }
        reader.begin("pass");
        // This constructor does the reading itself, so it has to run between begin and end, while
        // the "pass" group is open.
        auto pass = std::make_shared<Pass>(&reader);
        reader.end();
        // Runs after both groups are read. The full test relies on it when it expects the pass to
        // hold the same Texture object that readTexture points to.
        reader.resolveReferences();
        return pass;
    }
    // Pass::write stores the provider itself, as the file name read back in the full test shows,
    // so the empty provider record is turned off here to keep it from being written as well.
    std::shared_ptr<Pass> run(Pass& pass, const std::shared_ptr<Texture>& texture = nullptr) {
        return run([&](BinarySerializer& w) { pass.write(&w); }, texture, false);
    }

    // Not owned. The test holds the scene in its own smart pointer and must keep it for as long as
    // the trip is used.
    Scene* scene;
    // Filled by a run that was given a texture; a run without one leaves it untouched.
    std::shared_ptr<Texture> readTexture;
};

// One "properties" element written by hand.
void property(BinarySerializer& w, const char* name, const char* type, const std::function<void()>& value) {
    // The element itself is unnamed. The uniform's name is stored as a string inside it, next to
    // the type, and the callback adds whatever value keys the case needs before the element is
    // closed.
    w.begin();
    w.writeString("name", name);
    w.writeString("type", type);
    value();
    w.end();
}
}  // namespace

TEST(PassSceneFile, WrittenAndReadBackWithEveryField) {
    Testing::FakeBackend backend;
    auto scene = Testing::makeScene();
    auto texture = std::make_shared<Texture>(scene.get(), BV::uid());
    Pass pass(scene.get(), "shaders/a.glsl", false);
    // The color mask, instance count, cull mode, depth function and frustum cull mode set here
    // differ from those of a new pass, so a field lost in writing or reading shows up as a default
    // in the checks below.
    pass.setName("main");
    pass.setTwoSided(true);
    pass.setDepthWrite(false);
    pass.setColorMask(glm::bvec4(true, false, true, true));
    pass.setPolygonOffset(glm::vec2(1.5f, -2.0f));
    pass.setInstanceCount(3);
    pass.setCullMode(CullMode::FrontAndBack);  // has no name in the table, stored as its number
    pass.setDepthFunction(DepthFunction::Greater);
    pass.setFrustumCullMode(FrustumCullMode::Extend);
    pass.setFrustumCullPad(0.25f);
    pass.setLineWidth(4.0f);  // no key: read back as 1
    pass.getBlendStateForScript()->setBlendMode(BlendMode::Hardware);
    // Sets one indexed flag besides the mode, so that comparing the two blend states covers more
    // than the blend mode.
    pass.getBlendStateForScript()->setEnabledIndexed(2, true);
    pass.addDefine("VL_A");
    // A define with a value is one string, name and value separated by a space.
    pass.addDefine("VL_B 2");
    pass.setBoolParameter("b", true);
    pass.setIntParameter("i", -4);
    pass.setFloatParameter("f", 0.5f);
    pass.setVec2Parameter("v2", glm::vec2(1, 2));
    pass.setVec3Parameter("v3", glm::vec3(1, 2, 3));
    pass.setVec4Parameter("mainColor", glm::vec4(0.1f, 0.2f, 0.3f, 0.4f));
    pass.setMat2Parameter("m2", glm::mat2(2.0f));
    pass.setMat3Parameter("m3", glm::mat3(3.0f));
    pass.setMat4Parameter("m4", glm::mat4(4.0f));
    // Each axis has a different wrap mode, so mixing up two axes in the file would break the
    // sampler comparison.
    Sampler sampler{true,
                    FilteringMode::Nearest,
                    WrapMode::MirroredRepeat,
                    WrapMode::ClampToBorderColor,
                    WrapMode::ClampToEdge,
                    glm::vec4(1, 0, 0, 1)};
    pass.setTexture("baseTex", texture, sampler, DataType::TextureCubemap);
    // A slot without a texture is still a uniform and has to come back under its name; at() below
    // would throw if it had been dropped.
    pass.setTexture("unset", nullptr, DataType::Texture2D);

    RoundTrip trip(scene.get());
    auto read = trip.run(pass, texture);
    EXPECT_EQ(read->getName(), "main");
    EXPECT_TRUE(read->isTwosided());
    EXPECT_FALSE(read->usesDepthWrite());
    EXPECT_EQ(read->getColorMask(), pass.getColorMask());
    EXPECT_EQ(read->getPolygonOffset(), pass.getPolygonOffset());
    EXPECT_EQ(read->getInstanceCount(), 3u);
    EXPECT_EQ(read->getCull(), CullMode::FrontAndBack);
    EXPECT_EQ(read->getDepthFunction(), DepthFunction::Greater);
    EXPECT_EQ(read->getFrustumCullMode(), FrustumCullMode::Extend);
    // Derived from the mode: Extend reports true here, while the bare record in the next test has
    // Auto and reports false.
    EXPECT_TRUE(read->getFrustumCull());
    EXPECT_EQ(read->getFrustumCullPad(), 0.25f);
    EXPECT_EQ(read->getLineWidth(), 1.0f);
    EXPECT_EQ(read->getBlendStateForScript()->getBlendState(), pass.getBlendStateForScript()->getBlendState());
    EXPECT_EQ(read->getDefines(), pass.getDefines());
    // The source has nine parameters, the eight added above plus mainColor, which the constructor
    // supplies and the test overwrites. Equal sizes together with the nine lookups by name show
    // that nothing is lost and nothing extra appears.
    ASSERT_EQ(read->getParameters().size(), pass.getParameters().size());
    EXPECT_TRUE(read->getParameters().at("b")->getValue<bool>());
    EXPECT_EQ(read->getParameters().at("i")->getValue<int32_t>(), -4);
    EXPECT_EQ(read->getParameters().at("f")->getValue<float>(), 0.5f);
    EXPECT_EQ(read->getParameters().at("v2")->getValue<glm::vec2>(), glm::vec2(1, 2));
    EXPECT_EQ(read->getParameters().at("v3")->getValue<glm::vec3>(), glm::vec3(1, 2, 3));
    EXPECT_EQ(read->getParameters().at("mainColor")->getValue<glm::vec4>(), glm::vec4(0.1f, 0.2f, 0.3f, 0.4f));
    EXPECT_EQ(read->getParameters().at("m2")->getValue<glm::mat2>(), glm::mat2(2.0f));
    EXPECT_EQ(read->getParameters().at("m3")->getValue<glm::mat3>(), glm::mat3(3.0f));
    EXPECT_EQ(read->getParameters().at("m4")->getValue<glm::mat4>(), glm::mat4(4.0f));
    const auto& base = read->getTextures().at("baseTex");
    EXPECT_EQ(base->textureType, DataType::TextureCubemap);
    EXPECT_EQ(base->sampler, sampler);
    ASSERT_TRUE(trip.readTexture);
    // Compares pointers, not contents: the pass must refer to the one Texture the reader made.
    EXPECT_EQ(base->texture, trip.readTexture);
    EXPECT_EQ(read->getTextures().at("unset")->texture, nullptr);
    auto provider = std::dynamic_pointer_cast<Resources::FileShaderProvider>(read->getRefProvider());
    ASSERT_TRUE(provider);
    // The path given to the constructor returns as the name, with the root held apart from it.
    EXPECT_EQ(provider->getFileInfo().name, "shaders/a.glsl");
    EXPECT_EQ(provider->getFileInfo().root, "/lens/");
}

TEST(PassSceneFile, LegacyAndDefaultForms) {
    auto scene = Testing::makeScene();
    RoundTrip trip(scene.get());
    auto legacy = trip.run([](BinarySerializer& w) {
        // One boolean stands for the whole mask: false clears the four channels, alpha included.
        w.writeBool("colorwrite", false);
        // This key also accepts a boolean, and true is read as Extend.
        w.writeBool("frustumcullmode", true);
        w.begin("properties");
        property(w, "t", "texture", [&] {
            // A single wrapmode covers the axes together: 3 gives ClampToBorderColor for both U
            // and W below.
            w.writeInt32("wrapmode", 3);
            w.writeInt32("filteringmode", 0);
        });
        property(w, "u", "texture", [&] {
            // With keys per axis, an axis left out gets its own default. W has no key here and
            // reads as Repeat instead of copying U or V, and the missing filter reads as
            // Trilinear.
            w.writeInt32("wrapmodeU", 0);
            w.writeInt32("wrapmodeV", 2);
        });
        w.end();
    });
    EXPECT_EQ(legacy->getColorMask(), glm::bvec4(false));
    EXPECT_EQ(legacy->getFrustumCullMode(), FrustumCullMode::Extend);
    EXPECT_TRUE(legacy->getFrustumCull());
    EXPECT_FALSE(legacy->isPositionModified());
    const Sampler& t = legacy->getTextures().at("t")->sampler;
    EXPECT_EQ(t.wrapModeU, WrapMode::ClampToBorderColor);
    EXPECT_EQ(t.wrapModeW, WrapMode::ClampToBorderColor);
    EXPECT_EQ(t.filteringMode, FilteringMode::Nearest);
    EXPECT_EQ(legacy->getTextures().at("t")->textureType, DataType::Texture2D);
    const Sampler& u = legacy->getTextures().at("u")->sampler;
    EXPECT_EQ(u.wrapModeV, WrapMode::MirroredRepeat);
    EXPECT_EQ(u.wrapModeW, WrapMode::Repeat);
    EXPECT_EQ(u.filteringMode, FilteringMode::Trilinear);
    EXPECT_EQ(legacy->getRefProvider(), nullptr) << "an empty provider record leaves the pass without one";

    // Nothing is written except the empty provider record, so the values below are what the reader
    // falls back on when a key is absent.
    auto bare = trip.run([](BinarySerializer&) {});
    EXPECT_EQ(bare->getColorMask(), glm::bvec4(true, true, true, false));
    EXPECT_EQ(bare->getFrustumCullMode(), FrustumCullMode::Auto);
    EXPECT_FALSE(bare->getFrustumCull());
    EXPECT_TRUE(bare->isPositionModified());
    EXPECT_TRUE(bare->hasProperty("mainColor")) << "the constructor adds it after reading";
}

// Numbers no name stands for are kept as stored; the back ends judge them when they draw.
TEST(PassSceneFile, EnumerationNumbersAreKeptAsStored) {
    auto scene = Testing::makeScene();
    RoundTrip trip(scene.get());
    auto read = trip.run([](BinarySerializer& w) {
        // Reading is more lenient than the setter: setCullMode refuses 3 with "Invalid cull mode",
        // yet a stored 5 comes through unchanged.
        w.writeInt32("cullmode", 5);
        w.begin("properties");
        property(w, "t", "texture", [&] { w.writeInt32("texturetype", 3); });
        w.end();
    });
    EXPECT_EQ(static_cast<int>(read->getCull()), 5);
    EXPECT_EQ(static_cast<int>(read->getTextures().at("t")->textureType), 3);
}

TEST(PassSceneFile, MalformedPropertiesAreRefused) {
    auto scene = Testing::makeScene();
    RoundTrip trip(scene.get());
    struct Row {
        const char* what;
        std::function<void(BinarySerializer&)> element;
        // Compared as the complete text, so rewording a message in the reader means changing it
        // here too.
        std::string message;
    };
    // Type names match by exact case, so "Float" is unknown although "float" is valid. A stored
    // value must also have the declared type: a bool under an int property is refused, not
    // converted.
    const Row rows[] = {
        {"unknown type", [](BinarySerializer& w) { property(w, "q", "quat", [] {}); },
         "[Core, Diorel] Unknown material parameter type."},
        {"type in another case",
         [](BinarySerializer& w) { property(w, "q", "Float", [&] { w.writeFloat("value", 1); }); },
         "[Core, Diorel] Unknown material parameter type."},
        {"empty name", [](BinarySerializer& w) { property(w, "", "float", [&] { w.writeFloat("value", 1); }); },
         "Empty property"},
        {"declared vec4, stored float",
         [](BinarySerializer& w) { property(w, "c", "vec4", [&] { w.writeFloat("value", 1); }); },
         "field has value of different type"},
        {"declared int, stored bool",
         [](BinarySerializer& w) { property(w, "n", "int", [&] { w.writeBool("value", true); }); },
         "field has value of different type"},
        {"instance count 0", [](BinarySerializer& w) { w.writeUInt32("instancecount", 0); }, "Invalid instance count"},
    };
    for (const auto& row : rows) {
        // The instance count is a key of the pass itself, while the other rows are elements of the
        // "properties" list. The choice hangs on the label text, so renaming that row would move
        // its key into the list.
        const bool topLevel = std::string(row.what) == "instance count 0";
        EXPECT_EQ(failureOf([&] {
                      trip.run([&](BinarySerializer& w) {
                          if (topLevel) {
                              row.element(w);
                              return;
                          }
                          w.begin("properties");
                          row.element(w);
                          w.end();
                      });
                  }),
                  row.message)
            << row.what;
    }
}

TEST(PassSceneFile, EveryReadNameIsAPropertyParametersFirst) {
    auto scene = Testing::makeScene();
    RoundTrip trip(scene.get());
    auto pass = trip.run([](BinarySerializer& w) {
        w.begin("properties");
        // Both names used here also belong to members of Pass, which must not keep them out of the
        // list.
        property(w, "name", "float", [&] { w.writeFloat("value", 2); });
        property(w, "lineWidth", "texture", [&] { w.writeInt32("texturetype", 13); });
        w.end();
    });
    // A name of a script member is no exception; the texture's name follows every parameter.
    const auto names = pass->getPropertyNames();
    // Two names come from the record and the third is mainColor, which the constructor adds after
    // reading.
    ASSERT_EQ(names.size(), 3u);
    // In alphabetical order lineWidth would come before mainColor and name, so finding it last
    // shows that textures are listed after the parameters and not merged with them.
    EXPECT_EQ(names.back(), "lineWidth");
    EXPECT_EQ(std::count(names.begin(), names.end(), "name"), 1);
    EXPECT_EQ(std::count(names.begin(), names.end(), "mainColor"), 1);
}
