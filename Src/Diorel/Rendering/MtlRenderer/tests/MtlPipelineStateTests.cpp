// Pipeline states of a Metal shader: one per distinct key, the vertex
// descriptor matched against the mesh's layout, and the uniform state each
// one feeds: merged buffers, checked writes and uploads of changed values only.

#include "Src/Diorel/Primitives/BlendState/BlendStateWrapper.h"
#include "Src/Diorel/Primitives/VertexLayout.h"
#include "Src/Diorel/Rendering/MtlRenderer/MtlShader.h"
#include "Src/Diorel/Rendering/MtlRenderer/MtlShaderLibrary.h"
#include "Src/Diorel/Rendering/MtlRenderer/MtlShaderStateItem.h"
#include "Src/Diorel/Rendering/MtlRenderer/MtlUniformRing.h"
#include "Src/Diorel/Rendering/MtlRenderer/tests/MtlBackendTest.h"
#include "Src/Diorel/Rendering/RenderObject.h"
#include "platform/metal/MetalDevice.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace BV::Diorel;
using namespace BV::Diorel::Rendering;
using BV::PooledString;
using Primitives::BlendMode;

// Both functions read the same block; the vertex function takes a colour and a tangent.
constexpr const char* SHADER = R"(#version 450
layout(std140, binding = 1) uniform Shared { mat4 vl_ModelViewProjectionMatrix; vec3 tint; float gain;
    vec4 vl_PointLights_unused; };
#ifdef VERTEX_SHADER
layout(location = 0) in vec3 position;
layout(location = 1) in vec4 color;
layout(location = 2) in vec4 tangent;
layout(location = 0) out vec4 varColor;
void main() { varColor = color * gain + tangent * 0.0; gl_Position = vl_ModelViewProjectionMatrix * vec4(position, 1.0); }
#endif
#ifdef FRAGMENT_SHADER
layout(location = 0) in vec4 varColor;
layout(location = 0) out vec4 fragColor;
layout(binding = 16) uniform texture2D mainTexture;
layout(binding = 32) uniform sampler mainTextureSmplr;
void main() { fragColor = varColor * vec4(tint, 1.0) * texture(sampler2D(mainTexture, mainTextureSmplr), vec2(0.5)); }
#endif
)";

// Holds one shader, compiled from SHADER without defines, and a render object whose mesh has a
// position and a tangent but no colour. The tests pass both to getPipelineState, so the shader's
// colour input has no counterpart in the mesh unless a test brings its own object.
class MtlPipelineStateTest : public BV::Testing::MtlBackendTest {
protected:
    void SetUp() override {
        MtlBackendTest::SetUp();
        // GTEST_SKIP in the base class returns from the base SetUp alone, so this function has to
        // ask for itself; otherwise it would go on to build a shader without a device.
        if (IsSkipped())
            return;
        library = std::make_shared<MtlShaderLibrary>(std::make_shared<const std::string>(SHADER));
        shader = library->createShader(MtlShaderLibrary::DefineSet{});
        object.layout =
            Primitives::VertexLayout{Primitives::defaultPositionAttribute(), Primitives::defaultTangentAttribute()};
    }
    // Builds a key with one RGBA8Unorm attachment and the blend state of `mode`. Whatever else the
    // key holds keeps its default, so two keys made here differ by blend state alone.
    static PipelineStateKey keyOf(BlendMode mode) {
        PipelineStateKey key;
        key.blendState = Primitives::BlendStateWrapper::getBlendStateInternal(mode);
        key.colorFormats = {Mtl::PixelFormat::RGBA8Unorm};
        return key;
    }
    std::shared_ptr<MtlShaderLibrary> library;
    std::shared_ptr<MtlShader> shader;
    RenderObject object;
};

TEST_F(MtlPipelineStateTest, EveryStateAPipelineBakesInMakesItsOwnEntry) {
    const PipelineStateKey base = keyOf(BlendMode::Normal);
    // Works on a copy of `base`, so the changes of one case do not add up with those of the case
    // before.
    auto variant = [&](auto change) {
        PipelineStateKey key = base;
        change(key);
        return key;
    };
    // The two keys differ in the constant colour and in nothing else, which shows that this colour
    // is compared as part of the blend state.
    PipelineStateKey hardwareA = keyOf(BlendMode::Hardware), hardwareB = hardwareA;
    hardwareA.blendState.blendEquations[0].enabled = true;
    hardwareB.blendState.blendEquations[0].enabled = true;
    hardwareB.blendState.constantColor = glm::vec4(0.5f);
    struct Case {
        const char* name;
        PipelineStateKey key;
        bool newEntry;
    };
    const Case cases[] = {
        {"the first key", base, true},
        {"the same key again", base, false},
        {"another sample count", variant([](auto& k) { k.sampleCount = 4; }), true},
        {"another colour format", variant([](auto& k) { k.colorFormats = {Mtl::PixelFormat::BGRA8Unorm}; }), true},
        {"a second attachment", variant([](auto& k) { k.colorFormats.push_back(Mtl::PixelFormat::RGBA8Unorm); }), true},
        {"a depth attachment", variant([](auto& k) { k.depthStencilFormat = Mtl::PixelFormat::Depth32Float_Stencil8; }),
         true},
        {"red only", variant([](auto& k) { k.colorWriteMask = 1; }), true},
        {"additive shadows", variant([](auto& k) { k.customBlendMode = PipelineStateKey::CustomBlendMode::Additive; }),
         true},
        {"another blend mode", keyOf(BlendMode::Add), true},
        {"a hardware blend", hardwareA, true},
        {"the same hardware blend with another constant colour", hardwareB, true},
        {"the first key once more", base, false},
    };
    // The shader is new for this test, so the count starts at zero: 1 after the first key, still 1
    // after its repetition, 2 after the other sample count, and 10 at the end of the twelve cases.
    std::size_t entries = 0;
    std::vector<const MtlShaderStateItem*> items;
    for (const Case& c : cases) {
        const auto& item = shader->getPipelineState(&object, c.key);
        ASSERT_TRUE(item) << c.name;
        EXPECT_EQ(shader->pipelineStateCount(), entries + (c.newEntry ? 1 : 0)) << c.name;
        entries = shader->pipelineStateCount();
        items.push_back(item.get());
    }
    // The count shows that nothing was added; the pointers show that the repeated key was answered
    // with its own entry and not with another one.
    EXPECT_EQ(items[1], items[0]);
    EXPECT_EQ(items.back(), items[0]);

    PipelineStateKey broken = base;
    // The rest of the key is valid and already cached as `base`, so the exception can come from
    // the custom blend mode alone.
    broken.customBlendMode = static_cast<PipelineStateKey::CustomBlendMode>(3);
    EXPECT_EQ(BV_THROWN_MESSAGE(shader->getPipelineState(&object, broken)), "unknown custom blendmode");
    EXPECT_EQ(shader->pipelineStateCount(), entries) << "a failure caches nothing";
}

TEST_F(MtlPipelineStateTest, TheVertexDescriptorFollowsTheMeshLayout) {
    // No colour in the mesh: the colour reads the constant buffer. The three-component
    // tangent is read as the mesh holds it.
    const auto& item = shader->getPipelineState(&object, keyOf(BlendMode::Disabled));
    // An input that the mesh does not supply sets an index for the constant buffer, 15 here,
    // beside the vertex data at 14. When the mesh supplies them all, as `full` does below, the
    // index is -1.
    EXPECT_EQ(item->constantAttributeBufferIndex, 15);
    EXPECT_EQ(item->vertexBufferIndex, 14);

    RenderObject full;
    full.layout = Primitives::VertexLayout{Primitives::defaultPositionAttribute(), Primitives::defaultColorAttribute(),
                                           Primitives::defaultTangentAttribute()};
    // The key says nothing of the mesh here. A second shader starts without entries, so its
    // descriptor has to be built from the layout of `full`.
    auto other = library->createShader(MtlShaderLibrary::DefineSet{});
    EXPECT_EQ(other->getPipelineState(&full, keyOf(BlendMode::Disabled))->constantAttributeBufferIndex, -1);

    // A three-component normal where the shader reads four is refused; only the tangent may.
    constexpr const char* NORMAL_AS_FOUR = R"(#version 450
#ifdef VERTEX_SHADER
layout(location = 0) in vec3 position;
layout(location = 1) in vec4 normal;
void main() { gl_Position = vec4(position, 1.0) + normal; }
#endif
#ifdef FRAGMENT_SHADER
layout(location = 0) out vec4 fragColor;
void main() { fragColor = vec4(1.0); }
#endif
)";
    RenderObject withNormal;
    withNormal.layout =
        Primitives::VertexLayout{Primitives::defaultPositionAttribute(), Primitives::defaultNormalAttribute()};
    // The library is a temporary and its handle is gone after this statement; the test goes on
    // with the shader alone.
    auto normalShader = std::make_shared<MtlShaderLibrary>(std::make_shared<const std::string>(NORMAL_AS_FOUR))
                            ->createShader(MtlShaderLibrary::DefineSet{});
    EXPECT_EQ(BV_THROWN_MESSAGE(normalShader->getPipelineState(&withNormal, keyOf(BlendMode::Disabled))),
              "data type not matched float3");
}

TEST_F(MtlPipelineStateTest, UniformStateMergesBlocksChecksWritesAndUploadsOnlyChangedValues) {
    auto item = shader->getPipelineState(&object, keyOf(BlendMode::Disabled));
    ASSERT_EQ(item->uniformBuffers.size(), 1u) << "one block read by both functions";
    // Both indices are the block's `binding = 1` in the shader source.
    EXPECT_EQ(item->uniformBuffers[0]->vertexIndex, 1);
    EXPECT_EQ(item->uniformBuffers[0]->fragmentIndex, 1);
    const auto* tint = item->tryGetUniform(PooledString("tint"));
    ASSERT_NE(tint, nullptr);
    EXPECT_EQ(tint->size(), 1u);
    // In std140 the matrix takes bytes 0 to 63, tint 64 to 75 and gain 76 to 79. A size of 16 for
    // tint would let a write run over gain.
    EXPECT_EQ(tint->front().size, 12) << "the float after it shares its slot";
    auto* block = item->tryGetTextureBlock(PooledString("mainTexture"));
    ASSERT_NE(block, nullptr);
    // The sampler is found through the texture's name, mainTexture with mainTextureSmplr. The
    // shader declares no transform for this texture, so that pointer stays null.
    EXPECT_NE(block->sampler, nullptr);
    EXPECT_EQ(block->transform, nullptr);

    // A write of another kind or a larger size is refused and changes nothing.
    const auto* gain = item->tryGetUniform(PooledString("gain"));
    // The order matters: gain is written before tint, so a tint write that spilled over its 12
    // bytes would destroy the 2.0 checked below.
    ASSERT_TRUE(item->write(gain, 2.0f));
    ASSERT_TRUE(item->write(tint, glm::vec3(1.0f, 2.0f, 3.0f)));
    // Three refusals: 16 bytes for a 12 byte vector, a matrix for a float, and a smaller matrix
    // for a mat4. The last one shows that fitting in is not enough, the kind has to match.
    EXPECT_FALSE(item->write(tint, glm::vec4(9.0f)));
    EXPECT_FALSE(item->write(gain, glm::mat4(9.0f)));
    EXPECT_FALSE(item->write(item->modelViewProjectionMatrix, glm::mat3(1.0f)));
    EXPECT_EQ(item->refusedWrites, 3u);
    const auto& location = gain->front();
    float stored = 0.0f;
    std::memcpy(&stored, location.buffer->values.data() + location.offset, 4);
    EXPECT_EQ(stored, 2.0f) << "the float after the vec3 keeps its value";

    // Draws of command buffer 7: each new gain takes a slice of its own, a draw whose values
    // did not change (nothing written, or the same value) reads the slice before it, and a
    // draw of another command buffer never reads a slice of 7.
    auto& buffer = *item->uniformBuffers[0];
    // Reads gain as a draw would find it: the start of the ring's buffer, plus the slice's offset,
    // plus the member's offset in the block.
    const auto gainIn = [&](const MtlUniformRing::Slice& slice) {
        float value = 0.0f;
        std::memcpy(&value,
                    static_cast<const std::uint8_t*>((*slice.buffer)->contents()) + slice.offset + location.offset, 4);
        return value;
    };
    MtlUniformRing ring(Mtl::Device::systemDefault());
    std::vector<MtlUniformRing::Slice> slices;
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(item->write(gain, 3.0f + static_cast<float>(i)));
        // The second argument names the command buffer the slice is for. Earlier draws of buffer 7
        // may not have run yet, so their slices must keep 3 and 4 while the next value goes
        // elsewhere.
        slices.push_back(buffer.upload(ring, 7));
        EXPECT_EQ(gainIn(slices.back()), 3.0f + static_cast<float>(i));
    }
    EXPECT_LT(slices[0].offset, slices[1].offset);
    EXPECT_LT(slices[1].offset, slices[2].offset);
    EXPECT_EQ(gainIn(slices[0]), 3.0f) << "a later draw's values leave an earlier slice alone";
    // The first round writes nothing; the second writes 5, the value the last slice already holds.
    // Both must come back with that slice.
    for (bool writeSame : {false, true}) {
        if (writeSame) {
            ASSERT_TRUE(item->write(gain, 5.0f));
        }
        const auto again = buffer.upload(ring, 7);
        EXPECT_EQ(again.buffer, slices[2].buffer) << writeSame;
        EXPECT_EQ(again.offset, slices[2].offset) << writeSame;
    }
    // Nothing was written since the last upload, yet the slice of 7 may not be reused, since the
    // buffer behind it belongs to that command buffer.
    const auto other = buffer.upload(ring, 8);
    EXPECT_NE(other.buffer->get(), slices[2].buffer->get());
    EXPECT_EQ(gainIn(other), 5.0f) << "values carry over to the next command buffer";
    // The block has a member called vl_PointLights_unused but no light array, and setting a light
    // for such a shader throws.
    EXPECT_THROW(item->setPointLight(0, glm::vec3(0.0f), glm::vec4(1.0f)), BV::Exception);
}

}  // namespace
