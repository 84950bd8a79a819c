/*
 * Drives passes, uniform buffers and materials through script expressions, checking the text a
 * script gets back and the native object behind it. The PassScript fixture opens a scene at a
 * given lens level, fills one pass with uniforms and publishes it as the script function pass().
 * Tests then evaluate expressions, where a refused operation comes back as text beginning with
 * "ERROR: ". Script and test share the same native pass, so a change made on one side is seen on
 * the other, and expressions within a test build on the ones before them.
 */
#include <gtest/gtest.h>

#include "Src/Diorel/Primitives/Material.h"
#include "Src/Diorel/Primitives/Pass/Pass.h"
#include "Src/Diorel/Primitives/PassUniformsBuffer.h"
#include "Src/Diorel/Primitives/Texture.h"
#include "Src/Diorel/Primitives/tests/MaterialTestSupport.h"

using namespace BV::Diorel;
using namespace BV::Diorel::Primitives;

namespace {
// The level decides which members a script can see, and a lower number sees more: at 25 the pass
// has deepClone, at 50 it has clone but not deepClone, and at 100 it has neither.
struct PassScript : Testing::ScriptScene {
    explicit PassScript(int32_t level) : ScriptScene(level) {
        pass = std::make_shared<Pass>(scene.get(), "shaders/a.glsl", false);
        // The kinds matter to the buffer test: an int cannot be batched, while the vec3 and the
        // mat4 together take 3 + 16 = 19 floats.
        pass->setIntParameter("count", 1);
        pass->setFloatParameter("strength", 0.5f);
        pass->setMat4Parameter("xf", glm::mat4(1.0f));
        pass->setVec3Parameter("tint", glm::vec3(1.0f));
        pass->setTexture("baseTex", std::make_shared<Texture>(scene.get(), BV::uid()), DataType::Texture2D);
        // The callback captures this and reads the member on each call, so the fixture must stay
        // at its address while scripts can still run.
        publish("pass", [this] { return pass; });
    }
    std::shared_ptr<Pass> pass;
};
}  // namespace

TEST(PassScript, MembersFollowTheLensLevel) {
    struct Row {
        const char* expression;
        std::string atPublic;
        std::string atInternal;
    };
    const Row rows[] = {
        {"typeof pass().name", "string", "string"},
        {"typeof pass().cullMode", "number", "number"},
        {"typeof pass().clone", "undefined", "function"},
        {"typeof pass().deepClone", "undefined", "function"},
        {"typeof pass().blendState", "undefined", "object"},
        {"typeof pass().frustumCull", "undefined", "boolean"},
        {"typeof pass().createUniformsBuffer", "undefined", "function"},
        {"CullMode.FrontAndBack", "2", "2"},
    };
    PassScript lens(100);
    PassScript privileged(25);
    for (const auto& row : rows) {
        EXPECT_EQ(lens.eval(row.expression), row.atPublic) << row.expression;
        EXPECT_EQ(privileged.eval(row.expression), row.atInternal) << row.expression;
    }
    // A level between the other two shows that members are unlocked one by one and not as a single
    // block.
    PassScript restricted(50);
    EXPECT_EQ(restricted.eval("typeof pass().clone"), "function");
    EXPECT_EQ(restricted.eval("typeof pass().deepClone"), "undefined");
}

TEST(PassScript, RenderStatesReadAndWrite) {
    PassScript s(25);
    // The comma expression assigns first and then yields the string, so one eval covers both the
    // write and a read.
    EXPECT_EQ(s.eval("(pass().cullMode = CullMode.FrontAndBack, pass().toString())").substr(0, 4), "Pass");
    EXPECT_EQ(s.pass->getCull(), CullMode::FrontAndBack);
    EXPECT_NE(s.eval("pass().toString()").find("cullMode: FrontAndBack"), std::string::npos);
    // FrontAndBack is 2, so 3 lies just past it. The script receives the same message as a native
    // caller of the setter.
    EXPECT_EQ(s.eval("pass().cullMode = 3"), "ERROR: Invalid cull mode");
    EXPECT_EQ(s.eval("pass().instanceCount = 0"), "ERROR: Invalid instance count");
    // Green alone is enough for writesColor to be true; a mask with just alpha set counts as
    // writing no color.
    EXPECT_EQ(s.eval("(pass().colorMask = new vec4b(false, true, false, true), pass().writesColor)"), "true");
    EXPECT_EQ(s.pass->getColorMask(), glm::bvec4(false, true, false, true));
    // The state handed out acts on the pass itself, so setting its mode changes pass().blendMode,
    // where Add reads as 7.
    EXPECT_EQ(s.eval("(pass().blendState.blendMode = BlendMode.Add, pass().blendMode)"), "7");
    // b starts as the pass's own state. Assigning it back stores a clone, so the later change to
    // Min reaches b alone and the pass still reports 7, the Add set above.
    EXPECT_EQ(s.eval("(function(){ var b = pass().blendState; pass().blendState = b; b.blendMode = BlendMode.Min;"
                     " return pass().blendMode; })()"),
              "7")
        << "an assigned state is cloned";
    EXPECT_EQ(s.eval("pass().blendState = null"), "ERROR: Pass blend state should not be null");
    EXPECT_EQ(s.eval("pass().clone().name === pass().name && pass().clone() !== pass()"), "true");
}

TEST(PassScript, ParametersAreProperties) {
    PassScript s(100);
    // An int uniform drops the fraction, so 3.7 is stored as 3.
    EXPECT_EQ(s.eval("(pass().count = 3.7, pass().count)"), "3");
    // A float uniform does not keep an infinite value; it becomes 0.
    EXPECT_EQ(s.eval("(pass().strength = Infinity, pass().strength)"), "0");
    EXPECT_EQ(s.eval("pass().strength = true"), "ERROR: Argument -1: Value is not a number");
    // Still the 0 from the Infinity case: the refused boolean left the stored value alone.
    EXPECT_EQ(s.pass->getParameters().at("strength")->getValue<float>(), 0.0f);
    // A vec2 is a native object of the wrong type, whereas the plain number below is no native
    // object, hence the two messages.
    EXPECT_EQ(s.eval("pass().tint = new vec2(1, 2)"), "ERROR: Argument -1: Incorrect native object type");
    EXPECT_EQ(s.eval("pass().tint = 4"), "ERROR: Argument -1: Value is not a native object");
    // Setting x on a read vector changes just that copy, so mainColor.x is still 1 afterwards. A
    // script has to assign a whole vector to change the uniform, as the next check does.
    EXPECT_EQ(s.eval("(function(){ var a = pass().mainColor; var b = pass().mainColor; a.x = 0;"
                     " return (a !== b) + ',' + pass().mainColor.x; })()"),
              "true,1")
        << "a vector read is a copy";
    EXPECT_EQ(s.eval("(pass().mainColor = new vec4(0, 1, 0, 1), pass().mainColor.x)"), "0");
    EXPECT_EQ(s.eval("pass().baseTex === null"), "false");
    // Assigning null empties the slot but does not remove it: the property and its sampler are
    // still there in the checks below.
    EXPECT_EQ(s.eval("(pass().baseTex = null, pass().baseTex)"), "null");
    EXPECT_TRUE(s.pass->hasDynamicProperty("baseTex"));
    EXPECT_EQ(s.pass->getTextures().at("baseTex")->sampler, Sampler::BilinearClamp());
    EXPECT_EQ(s.eval("pass().nothing"), "undefined");
}

TEST(PassScript, AUniformNamedLikeAMemberIsTheUniformOnTheScriptObject) {
    PassScript s(100);
    // Added after the pass was published, yet the script sees it, so uniforms are looked up on the
    // live pass.
    s.pass->setFloatParameter("lineWidth", 9.0f);
    EXPECT_EQ(s.eval("pass().lineWidth"), "9");
    EXPECT_EQ(s.eval("(pass().lineWidth = 4, pass().lineWidth)"), "4");
    EXPECT_EQ(s.pass->getParameters().at("lineWidth")->getValue<float>(), 4.0f);
    EXPECT_EQ(s.pass->getLineWidth(), 1.0f) << "the pass's own line width is not the uniform";
}

TEST(PassScript, UniformBuffersBatchFloatKinds) {
    // Needs the low level, since createUniformsBuffer is undefined to a script at 100.
    PassScript s(25);
    EXPECT_EQ(s.eval("pass().createUniformsBuffer(['mainColor']).data.length"), "4");
    EXPECT_EQ(s.eval("pass().createUniformsBuffer(['tint', 'xf']).data.length"), "19");
    // Floats are packed in the order of the names: tint takes 0 to 2, so index 3 is the first
    // float of xf. After the update the check below finds the 7 in xf[0][0].
    EXPECT_EQ(s.eval("(function(){ var b = pass().createUniformsBuffer(['tint', 'xf']); b.data[3] = 7;"
                     " pass().updateUniformsFromBuffer(b); return b.uniformNames.join(); })()"),
              "tint,xf");
    EXPECT_EQ(s.eval("pass().createUniformsBuffer(['tint', 'xf']).toString()"),
              "PassUniformsBuffer uniforms: tint, xf, Buffer size: 19");
    EXPECT_EQ(s.eval("pass().createUniformsBuffer([]).toString()"), "PassUniformsBuffer uniforms: Buffer size: 0");
    EXPECT_EQ(s.pass->getParameters().at("xf")->getValue<glm::mat4>()[0][0], 7.0f);
    EXPECT_EQ(s.eval("pass().createUniformsBuffer(['count'])"),
              "ERROR: Type of uniform count is incorrect for batching. Correct types are float, vec2, vec3, vec4, "
              "mat3, mat4");
    EXPECT_EQ(s.eval("pass().createUniformsBuffer(['missing'])"), "ERROR: Incorrect uniform name.");
    EXPECT_EQ(s.eval("pass().updateUniformsFromBuffer(null)"), "ERROR: PassUniformsBuffer is null");

    // A buffer of another pass whose names stand for bigger kinds here never reads past its floats.
    auto other = std::make_shared<Pass>(s.scene.get(), "shaders/b.glsl", false);
    other->setFloatParameter("xf", 1.0f);
    // This buffer holds one float, because xf is a float in the other pass. The same name is a
    // mat4 of sixteen floats in s.pass, so the update has to throw.
    auto small = other->createUniformsBuffer({"xf"});
    EXPECT_THROW(s.pass->updateUniformsFromBuffer(small), BV::Exception);
    // mainColor exists on a new pass, so it is the absent scene and not the name that makes the
    // call fail.
    auto sceneless = std::make_shared<Pass>(nullptr, "a.glsl", true);
    EXPECT_THROW(sceneless->createUniformsBuffer({"mainColor"}), BV::Exception);
    // The script array outlives its buffer without reaching freed floats.
    auto buffer = s.pass->createUniformsBuffer({"mainColor"});
    auto data = buffer->getDataArray();
    // The published callback keeps its own reference to the array, which is why the array is still
    // there after the buffer is released below.
    s.publish("data", [data] { return data; });
    EXPECT_EQ(s.eval("data().length"), "4");
    buffer.reset();
    // Neither the 5 just written nor the uniform's original 1 comes back; the write is dropped and
    // the read gives 0.
    EXPECT_EQ(s.eval("(data()[0] = 5, data()[0])"), "0") << "the array no longer reaches the floats";
}

TEST(MaterialScript, PassesThroughTheMaterial) {
    PassScript s(100);
    auto material = std::make_shared<Material>(s.scene.get());
    material->setMainPass(s.pass);
    material->setName("skin");
    s.publish("material", [material] { return material; });
    EXPECT_EQ(s.eval("material().name"), "skin");
    EXPECT_EQ(s.eval("material().getPassCount()"), "1");
    EXPECT_EQ(s.eval("material().mainPass.count"), "1");
    // The material has one pass, so index 1 is already out of range. The escaped text is N\A.
    EXPECT_EQ(s.eval("material().getPass(1)"), "ERROR: N\\A");
    EXPECT_EQ(s.eval("material().getPass('x')"), "ERROR: Argument 0: Value is not a number");
    // Cloning a material copies its pass too: setting count to 9 on the clone leaves the original
    // at 1, and the clone reports one pass.
    EXPECT_EQ(s.eval("(function(){ var c = material().clone(); c.mainPass.count = 9;"
                     " return material().mainPass.count + ',' + c.getPassCount(); })()"),
              "1,1");
    EXPECT_EQ(s.eval("material().isOfType('Asset.Material')"), "true");
}
