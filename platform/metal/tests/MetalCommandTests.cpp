// The Metal stand-in on the machine's Vulkan device: render passes with their
// load and store actions, blits, pipelines from reflected sources, and command
// buffers that complete in order, also when their submission fails.

#include "platform/metal/MetalCommands.h"
#include "platform/metal/MetalLibrary.h"
#include "platform/metal/internal/VulkanObjects.h"
#include "platform/metal/tests/MetalTestDevice.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <vector>

namespace {

using namespace Mtl;

// Drives the Metal interface end to end on a device and judges the outcome by statuses, reflected
// data and pixels the CPU reads back. The draw tests share one path: this source becomes a
// library, then a pipeline; an encoder binds positions at 14, a colour at 15 and uniforms at 1;
// the buffer is committed and waited for. Pixels may be read only after that wait, as the GPU may
// still be writing before it. One source holds both stages, picked by VERTEX_SHADER and
// FRAGMENT_SHADER, and useRed replaces the coloured, textured output with flat red.
constexpr const char* TRIANGLE = R"(#version 450
layout(constant_id = 0) const bool useRed = false;
#ifdef VERTEX_SHADER
layout(location = 0) in vec4 position;
layout(location = 1) in vec4 color;
layout(location = 0) out vec4 varColor;
layout(std140, binding = 1) uniform Uniforms { mat4 transform; vec3 tint; float gain; };
void main() { varColor = color; gl_Position = transform * position; }
#endif
#ifdef FRAGMENT_SHADER
layout(location = 0) in vec4 varColor;
layout(location = 0) out vec4 fragColor;
layout(binding = 16) uniform texture2D mainTexture;
layout(binding = 32) uniform sampler mainTextureSmplr;
void main() {
    vec4 t = texture(sampler2D(mainTexture, mainTextureSmplr), vec2(0.5));
    fragColor = useRed ? vec4(1.0, 0.0, 0.0, 1.0) : varColor * t;
}
#endif
)";

class MetalCommandTest : public Testing::MetalTest {
protected:
    // Makes a square texture that can be drawn into and sampled. A format passed here must take
    // four bytes a pixel if the texture goes to pixels(), which sizes its rows that way.
    std::shared_ptr<Texture> target(std::uint32_t size, PixelFormat format = PixelFormat::RGBA8Unorm) {
        TextureDescriptor d;
        d.pixelFormat = format;
        d.width = d.height = size;
        d.usage = TextureUsage::SHADER_READ | TextureUsage::RENDER_TARGET;
        return device->newTexture(d);
    }
    // Copies level 0 into a tightly packed array, row after row: an 8x8 texture gives 256 bytes,
    // and pixel (x, y) starts at (y * 8 + x) * 4. The buffer that drew the texture must have
    // completed first.
    std::vector<std::uint8_t> pixels(const std::shared_ptr<Texture>& texture) {
        std::vector<std::uint8_t> bytes(texture->width() * texture->height() * 4);
        texture->getBytes(bytes.data(), texture->width() * 4, {{0, 0, 0}, {texture->width(), texture->height(), 1}}, 0);
        return bytes;
    }
};

TEST_F(MetalCommandTest, ClearActionFillsTheTargetAndBuffersRunInEnqueueOrder) {
    auto queue = device->newCommandQueue();
    auto texture = target(8);
    auto first = queue->commandBuffer();
    auto second = queue->commandBuffer();
    auto empty = queue->commandBuffer();
    // These three calls fix the running order. The commits below come as second, empty, first, and
    // the handlers must still count 1, 2, 3.
    first->enqueue();
    second->enqueue();
    empty->enqueue();
    RenderPassDescriptor pass;
    pass.colorAttachmentCount = 1;
    pass.colorAttachments[0].texture = texture;
    pass.colorAttachments[0].loadAction = LoadAction::Clear;
    pass.colorAttachments[0].clearColor = {1.0, 0.0, 0.0, 1.0};
    auto encoder = first->renderCommandEncoder(pass);
    // The pass names no store action itself; it is given on the encoder, for attachment 0, while
    // the encoder is still open.
    encoder->setColorStoreAction(StoreAction::Store, 0);
    encoder->endEncoding();
    // The second buffer reads back what the first drew, though it is committed first.
    auto readBack = device->newBuffer(8 * 8 * 4);
    auto blit = second->blitCommandEncoder();
    // 32 is the bytes of one row, 8 pixels of 4 bytes, so the 8 rows fill the 256 bytes of
    // readBack exactly.
    blit->copyFromTexture(texture, 0, 0, {}, {8, 8, 1}, readBack, 0, 32, 0);
    blit->endEncoding();
    // Each handler takes the next number as it runs, the first one getting 1. The plain ints are
    // read only after the wait below, so the handlers must have run by the time
    // waitUntilCompleted() returns.
    std::atomic<int> order{0};
    int firstDone = 0, secondDone = 0, emptyDone = 0;
    first->addCompletedHandler([&](CommandBuffer&) { firstDone = ++order; });
    second->addCompletedHandler([&](CommandBuffer&) { secondDone = ++order; });
    // A buffer with nothing recorded goes to no device, yet completes in its turn.
    empty->addCompletedHandler([&](CommandBuffer&) { emptyDone = ++order; });
    second->commit();
    empty->commit();
    // Neither buffer can go ahead while the first, enqueued before them, is uncommitted. Committed
    // is therefore a lasting state here, not one the test might miss.
    EXPECT_EQ(second->status(), CommandBufferStatus::Committed);
    EXPECT_EQ(empty->status(), CommandBufferStatus::Committed);
    first->commit();
    // The empty buffer is last in the order, so waiting for it covers the other two as well.
    empty->waitUntilCompleted();
    EXPECT_EQ(firstDone, 1);
    EXPECT_EQ(secondDone, 2);
    EXPECT_EQ(emptyDone, 3);
    EXPECT_EQ(first->status(), CommandBufferStatus::Completed);
    const auto* bytes = static_cast<const std::uint8_t*>(readBack->contents());
    // The first pixel must hold the clear colour, 1.0 stored as 255. It can be there only if the
    // blit ran after the first buffer's pass.
    EXPECT_EQ(bytes[0], 255);
    EXPECT_EQ(bytes[1], 0);
    EXPECT_EQ(bytes[3], 255);
}

TEST_F(MetalCommandTest, FailedSubmissionCompletesWithAnErrorAndRunsItsHandlers) {
    auto queue = device->newCommandQueue();
    // The count of one is spent on the first submission, so the buffer after it goes through as
    // usual.
    queue->failNextSubmissions(1);
    auto failing = queue->commandBuffer();
    auto after = queue->commandBuffer();
    bool handled = false;
    // The status is read inside the handler: it must already be Error when the handler runs, not
    // be set afterwards.
    failing->addCompletedHandler([&](CommandBuffer& b) { handled = b.status() == CommandBufferStatus::Error; });
    failing->commit();
    after->commit();
    failing->waitUntilCompleted();
    after->waitUntilCompleted();
    EXPECT_TRUE(handled);
    EXPECT_TRUE(failing->error().has_value());
    EXPECT_EQ(after->status(), CommandBufferStatus::Completed);
    EXPECT_FALSE(after->error().has_value());
}

// A queue hands each buffer's pool and fence to a later buffer: whatever the buffer before
// left them in (abandoned while recording, failed, completed), the next one records anew
// and is waited for until its own work ran.
TEST_F(MetalCommandTest, BuffersAfterAbandonedFailedAndCompletedOnesRunTheirOwnWork) {
    auto queue = device->newCommandQueue();
    auto texture = target(8);
    auto readBack = device->newBuffer(8 * 8 * 4);
    // Records two encoders: a pass that only clears the texture to the colour, and a blit of the
    // result into readBack. Every buffer of the test writes to the same two resources, so commands
    // run for the wrong buffer show up as a wrong colour.
    auto clearTo = [&](const std::shared_ptr<CommandBuffer>& buffer, std::array<double, 4> color) {
        RenderPassDescriptor pass;
        pass.colorAttachmentCount = 1;
        pass.colorAttachments[0].texture = texture;
        pass.colorAttachments[0].loadAction = LoadAction::Clear;
        pass.colorAttachments[0].storeAction = StoreAction::Store;
        pass.colorAttachments[0].clearColor = color;
        buffer->renderCommandEncoder(pass)->endEncoding();
        auto blit = buffer->blitCommandEncoder();
        blit->copyFromTexture(texture, 0, 0, {}, {8, 8, 1}, readBack, 0, 32, 0);
        blit->endEncoding();
    };
    const auto* bytes = static_cast<const std::uint8_t*>(readBack->contents());
    for (int round = 0; round < 20; ++round) {
        {
            // The block ends this buffer's life when it is enqueued and recorded but never
            // committed. Its place in the order must be given up then, or the buffers after it
            // would wait for a commit that cannot come.
            auto abandoned = queue->commandBuffer();
            abandoned->enqueue();
            clearTo(abandoned, {0.0, 1.0, 0.0, 1.0});
        }
        // Armed anew in each round: the failing buffer uses up the one failure, so the drawing
        // buffer after it is submitted normally.
        queue->failNextSubmissions(1);
        auto failing = queue->commandBuffer();
        clearTo(failing, {0.0, 0.0, 1.0, 1.0});
        failing->commit();
        failing->waitUntilCompleted();
        EXPECT_EQ(failing->status(), CommandBufferStatus::Error);
        // Drops the test's reference before the next buffer is made, so that what the failed
        // buffer recorded into can be handed on.
        failing.reset();
        // Red alternates between 0 and 1, so a result left over from the round before is caught:
        // round 3 expects 255 where round 2 left 0.
        const auto red = static_cast<double>(round % 2);
        auto drawing = queue->commandBuffer();
        clearTo(drawing, {red, 0.0, 0.0, 1.0});
        drawing->commit();
        drawing->waitUntilCompleted();
        ASSERT_EQ(drawing->status(), CommandBufferStatus::Completed) << "round " << round;
        ASSERT_EQ(bytes[0], round % 2 ? 255 : 0) << "round " << round;
        // Green here would mean that the abandoned buffer's clear ran, and blue in the next check
        // that the failed one's did.
        ASSERT_EQ(bytes[1], 0) << "round " << round;
        ASSERT_EQ(bytes[2], 0) << "round " << round;
    }
}

TEST_F(MetalCommandTest, LibraryReflectsConstantsAttributesAndArguments) {
    Error error;
    auto library = Library::newLibraryWithSource(device, TRIANGLE, &error);
    ASSERT_TRUE(library) << error.description;
    // Both stages are called main in the source; the library serves them as vs_main and fs_main.
    auto vs = library->newFunctionWithName("vs_main");
    auto fs = library->newFunctionWithName("fs_main");
    ASSERT_TRUE(vs && fs);
    EXPECT_EQ(fs->functionConstants().at("useRed").type, DataType::Bool);
    ASSERT_EQ(vs->vertexAttributes().size(), 2u);
    // Vertex inputs are reported as attributes and do not count as arguments, which leaves the
    // uniform block alone here. Its index is the block's binding, 1.
    ASSERT_EQ(vs->arguments().size(), 1u);
    const Argument& uniforms = vs->arguments()[0];
    EXPECT_EQ(uniforms.index, 1u);
    ASSERT_EQ(uniforms.bufferStructType->members.size(), 3u);
    const auto& tint = uniforms.bufferStructType->members[1];
    EXPECT_EQ(tint.name, "tint");
    EXPECT_EQ(tint.dataType, DataType::Float3);
    // The mat4 before it takes four columns of 16 bytes, so tint starts at 64, and gain follows at
    // 64 + 12 = 76.
    EXPECT_EQ(tint.offset, 64u);
    EXPECT_EQ(tint.size, 12u) << "a vec3 takes 12 bytes; the float after it shares its slot";
    EXPECT_EQ(uniforms.bufferStructType->members[2].offset, 76u);
    // The shader joins a separate texture and sampler only when it samples, so the two are
    // reported as arguments of their own, texture first.
    ASSERT_EQ(fs->arguments().size(), 2u);
    EXPECT_EQ(fs->arguments()[0].type, ArgumentType::Texture);
    EXPECT_EQ(fs->arguments()[1].type, ArgumentType::Sampler);
    // The vertex part does not compile. The call must then return no library and leave a
    // description in the error, without throwing.
    EXPECT_FALSE(
        Library::newLibraryWithSource(device, "#version 450\n#ifdef VERTEX_SHADER\nnot glsl\n#endif\n", &error));
    EXPECT_FALSE(error.description.empty());
}

// The triangle program's pipeline, red or coloured by the constant attribute.
std::shared_ptr<RenderPipelineState> trianglePipeline(const std::shared_ptr<Device>& device,
                                                      const std::shared_ptr<Library>& library, bool red) {
    // The error stays local, so a caller learns of a failure from the returned pointer alone and
    // has to check it.
    Error error;
    FunctionConstantValues values;
    // Index 0 is the constant_id of useRed. Both functions are given the value, though only the
    // fragment stage reads it.
    values.setConstantValue(&red, DataType::Bool, 0);
    RenderPipelineDescriptor d;
    d.vertexFunction = library->newFunctionWithName("vs_main", values, &error);
    d.fragmentFunction = library->newFunctionWithName("fs_main", values, &error);
    // Position comes as two floats while the shader declares a vec4; Vulkan fills in z = 0 and w =
    // 1, and without that w the matrix could not move the quad.
    d.vertexDescriptor.attributes[0] = {VertexFormat::Float2, 0, 14};
    d.vertexDescriptor.attributes[1] = {VertexFormat::Float4, 0, 15};
    d.vertexDescriptor.layouts[14] = {8, VertexStepFunction::PerVertex, 1, true};
    // With a constant step every vertex reads the same 16 bytes, so a buffer of four floats
    // colours a whole draw. The position layout above steps 8 bytes, two floats, per vertex.
    d.vertexDescriptor.layouts[15] = {16, VertexStepFunction::Constant, 0, true};
    d.colorAttachments.push_back({PixelFormat::RGBA8Unorm});
    return RenderPipelineState::create(device, d, nullptr, &error);
}

TEST_F(MetalCommandTest, EachDrawSeesItsOwnStateAndKeepsWhatItDidNotChange) {
    // Four draws in one encoder: new uniforms at another offset of the same buffer, a new
    // colour buffer, another pipeline with uniforms of their own, then the first pipeline
    // again with the colour left bound.
    Error error;
    auto library = Library::newLibraryWithSource(device, TRIANGLE, &error);
    ASSERT_TRUE(library) << error.description;
    auto coloured = trianglePipeline(device, library, false), red = trianglePipeline(device, library, true);
    ASSERT_TRUE(coloured && red);
    using Uniforms = std::array<float, 24>;
    // Builds a column-major matrix: elements 0 and 5 scale, 12 and 13 move, 10 and 15 stay 1. The
    // 24 floats also cover tint and gain, which stay zero and which neither stage uses.
    const auto matrix = [](float sx, float sy, float tx, float ty) {
        Uniforms u{};
        u[0] = sx;
        u[5] = sy;
        u[10] = u[15] = 1.0f;
        u[12] = tx;
        u[13] = ty;
        return u;
    };
    // Puts a matrix in a buffer of its own, at offset 0, where slot() below places one inside the
    // shared buffer.
    const auto placed = [&](float sx, float sy, float tx, float ty) {
        const Uniforms u = matrix(sx, sy, tx, ty);
        return device->newBuffer(u.data(), sizeof u);
    };
    // Rounds the 96 bytes of one block up to the device's offset alignment, since a uniform block
    // may be bound only at a multiple of it. With 256 this gives (96 + 255) / 256 * 256 = 256;
    // with 64 it gives 128.
    const std::size_t stride = (sizeof(Uniforms) + device->uniformBufferOffsetAlignment() - 1) /
                               device->uniformBufferOffsetAlignment() * device->uniformBufferOffsetAlignment();
    auto shared = device->newBuffer(3 * stride);
    // Writes one block and returns its byte offset. The GPU reads the memory when the buffer runs,
    // not when the draw is recorded, so each draw needs a slot of its own: writing slot 0 again
    // would move the first draw too.
    const auto slot = [&](std::size_t index, float sx, float sy, float tx, float ty) {
        const Uniforms u = matrix(sx, sy, tx, ty);
        std::memcpy(static_cast<char*>(shared->contents()) + index * stride, u.data(), sizeof u);
        return index * stride;
    };
    // Four corners of a strip that fills clip space from -1 to 1. A scale of 0.5 and a move of
    // -0.5 take x from -1..1 to -1..0, the left half.
    const float quad[] = {-1, -1, 1, -1, -1, 1, 1, 1};
    const float green[] = {0, 1, 0, 1}, blue[] = {0, 0, 1, 1};
    TextureDescriptor sampled;
    auto source = device->newTexture(sampled);
    // One white texel: the shader multiplies by it, so the colours bound at 15 reach the target
    // unchanged.
    const std::uint8_t texel[] = {255, 255, 255, 255};
    source->replaceRegion({{0, 0, 0}, {1, 1, 1}}, 0, 0, texel, 4, 0);
    auto texture = target(8);
    auto queue = device->newCommandQueue();
    auto buffer = queue->commandBuffer();
    RenderPassDescriptor pass;
    pass.colorAttachmentCount = 1;
    pass.colorAttachments[0].texture = texture;
    // No store action is given here or on the encoder, yet the picture is read back later, so the
    // default must keep it.
    pass.colorAttachments[0].loadAction = LoadAction::Clear;
    auto encoder = buffer->renderCommandEncoder(pass);
    // Index 0 reaches the shader's texture at binding 16, and the sampler's index 0 its binding
    // 32. Both are set before there is a pipeline and never again, so all four draws must see them
    // across the pipeline changes.
    encoder->setFragmentTexture(source, 0);
    // The test holds no reference to this sampler or to the buffers made inside the calls below;
    // the command buffer has to keep them alive until the GPU is done.
    encoder->setFragmentSamplerState(device->newSamplerState({}), 0);
    encoder->setVertexBuffer(device->newBuffer(quad, sizeof quad), 0, 14);
    encoder->setRenderPipelineState(coloured);
    encoder->setVertexBuffer(device->newBuffer(green, sizeof green), 0, 15);
    encoder->setVertexBuffer(shared, slot(0, 0.5f, 1.0f, -0.5f, 0.0f), 1);  // left half
    encoder->drawPrimitives(PrimitiveType::TriangleStrip, 0, 4, 1);
    encoder->setVertexBuffer(device->newBuffer(blue, sizeof blue), 0, 15);
    encoder->setVertexBuffer(shared, slot(1, 0.5f, 1.0f, 0.5f, 0.0f), 1);  // right half
    encoder->drawPrimitives(PrimitiveType::TriangleStrip, 0, 4, 1);
    // This pipeline writes flat red whatever colour is bound. Its uniforms come from another
    // buffer, not merely another offset, so the resource at binding 1 changes as well.
    encoder->setRenderPipelineState(red);
    encoder->setVertexBuffer(placed(0.5f, 0.5f, 0.5f, 0.5f), 0, 1);  // upper right quarter (y = +1 is row 0)
    encoder->drawPrimitives(PrimitiveType::TriangleStrip, 0, 4, 1);
    // The blue set at 15 before the second draw must outlast two pipeline changes and a draw that
    // ignored it.
    encoder->setRenderPipelineState(coloured);
    encoder->setVertexBuffer(shared, slot(2, 0.5f, 0.5f, -0.5f, -0.5f), 1);  // lower left quarter, still blue
    encoder->drawPrimitives(PrimitiveType::TriangleStrip, 0, 4, 1);
    encoder->endEncoding();
    buffer->commit();
    buffer->waitUntilCompleted();
    const auto bytes = pixels(texture);
    // Leaves out alpha. Pixel (6, 1) starts at byte (1 * 8 + 6) * 4 = 56.
    const auto at = [&](int x, int y) {
        const std::size_t i = static_cast<std::size_t>(y * 8 + x) * 4;
        return std::array<int, 3>{bytes[i], bytes[i + 1], bytes[i + 2]};
    };
    // Each sample lies inside one quarter. The left and right halves were drawn first; (6, 1) was
    // blue until the third draw covered it, and (1, 6) was green until the fourth.
    EXPECT_EQ(at(1, 1), (std::array<int, 3>{0, 255, 0}));
    EXPECT_EQ(at(6, 6), (std::array<int, 3>{0, 0, 255}));
    EXPECT_EQ(at(6, 1), (std::array<int, 3>{255, 0, 0}));
    EXPECT_EQ(at(1, 6), (std::array<int, 3>{0, 0, 255}));
}

TEST_F(MetalCommandTest, DrawsThatChangeNoStateDrawEveryRangeAndAChangeEndsTheirRun) {
    // One quad per quarter, four vertices each. Quads 0 and 1 are drawn green with nothing
    // set in between; the colour changes to blue for quad 2; then, the colour set again to
    // the same value, the index buffer draws nothing at its start and quad 3 further on.
    Error error;
    auto library = Library::newLibraryWithSource(device, TRIANGLE, &error);
    ASSERT_TRUE(library) << error.description;
    auto pipeline = trianglePipeline(device, library, false);
    ASSERT_TRUE(pipeline);
    std::vector<float> quads;
    // Each pair is the corner of a quad with the smallest x and y, and a side of 1 covers half of
    // clip space. Quad k takes vertices 4k to 4k + 3.
    for (const auto& [x, y] : std::array<std::array<float, 2>, 4>{{{-1, -1}, {0, -1}, {-1, 0}, {0, 0}}})
        quads.insert(quads.end(), {x, y, x + 1, y, x, y + 1, x + 1, y + 1});
    // The first four indices repeat one vertex, so a strip of them has no area and paints nothing.
    // Quad 3's vertices, 12 to 15, start at the fifth index.
    const std::uint16_t indices[] = {0, 0, 0, 0, 12, 13, 14, 15, 0, 0, 0, 0};
    std::array<float, 24> identity{};
    identity[0] = identity[5] = identity[10] = identity[15] = 1.0f;
    const float green[] = {0, 1, 0, 1}, blue[] = {0, 0, 1, 1};
    TextureDescriptor sampled;
    auto source = device->newTexture(sampled);
    const std::uint8_t texel[] = {255, 255, 255, 255};
    source->replaceRegion({{0, 0, 0}, {1, 1, 1}}, 0, 0, texel, 4, 0);
    auto texture = target(8);
    auto queue = device->newCommandQueue();
    auto buffer = queue->commandBuffer();
    RenderPassDescriptor pass;
    pass.colorAttachmentCount = 1;
    pass.colorAttachments[0].texture = texture;
    pass.colorAttachments[0].loadAction = LoadAction::Clear;
    auto encoder = buffer->renderCommandEncoder(pass);
    encoder->setRenderPipelineState(pipeline);
    encoder->setFragmentTexture(source, 0);
    encoder->setFragmentSamplerState(device->newSamplerState({}), 0);
    encoder->setVertexBuffer(device->newBuffer(quads.data(), quads.size() * sizeof(float)), 0, 14);
    encoder->setVertexBuffer(device->newBuffer(identity.data(), sizeof identity), 0, 1);
    auto greenBuffer = device->newBuffer(green, sizeof green), blueBuffer = device->newBuffer(blue, sizeof blue);
    auto indexBuffer = device->newBuffer(indices, sizeof indices);
    encoder->setVertexBuffer(greenBuffer, 0, 15);
    // Nothing is set between this draw and the next, so they differ only in their first vertex, 0
    // and 4, and can form one run.
    encoder->drawPrimitives(PrimitiveType::TriangleStrip, 0, 4, 1);
    encoder->drawPrimitives(PrimitiveType::TriangleStrip, 4, 4, 1);
    // The two draws before this must stay green; if their run were sent with the new colour bound,
    // they would come out blue.
    encoder->setVertexBuffer(blueBuffer, 0, 15);
    encoder->drawPrimitives(PrimitiveType::TriangleStrip, 8, 4, 1);
    encoder->setVertexBuffer(blueBuffer, 0, 15);
    encoder->drawIndexedPrimitives(PrimitiveType::TriangleStrip, 4, IndexType::UInt16, indexBuffer, 0, 1);
    // The offset counts bytes: 4 indices of 2 bytes skip 8. If it were lost, this draw would read
    // the repeated vertex again and quad 3 would stay unpainted.
    encoder->drawIndexedPrimitives(PrimitiveType::TriangleStrip, 4, IndexType::UInt16, indexBuffer,
                                   4 * sizeof(std::uint16_t), 1);
    encoder->endEncoding();
    buffer->commit();
    buffer->waitUntilCompleted();
    const auto bytes = pixels(texture);
    const auto at = [&](int x, int y) {
        const std::size_t i = static_cast<std::size_t>(y * 8 + x) * 4;
        return std::array<int, 3>{bytes[i], bytes[i + 1], bytes[i + 2]};
    };
    // Normalised y = +1 is the first row: quads 0 and 1 fill the lower rows.
    EXPECT_EQ(at(1, 6), (std::array<int, 3>{0, 255, 0}));
    // This is quad 1, the second range of the first run; it is missing if only the run's first
    // range is drawn.
    EXPECT_EQ(at(6, 6), (std::array<int, 3>{0, 255, 0}));
    EXPECT_EQ(at(1, 1), (std::array<int, 3>{0, 0, 255}));
    EXPECT_EQ(at(6, 1), (std::array<int, 3>{0, 0, 255}));
}

TEST_F(MetalCommandTest, ARunLongerThanOneMultiDrawCommandTakesDrawsEveryRange) {
    // One quad per pixel of a 64x64 target, each its own draw with nothing set in between:
    // a run of 4,096 ranges, longer than one multi-draw command may take on this device,
    // so it is sent in several.
    constexpr int SIDE = 64;
    Error error;
    auto library = Library::newLibraryWithSource(device, TRIANGLE, &error);
    ASSERT_TRUE(library) << error.description;
    auto pipeline = trianglePipeline(device, library, false);
    ASSERT_TRUE(pipeline);
    std::vector<float> quads;
    // 2 / 64 = 0.03125 is a power of two, so every corner is exact in a float and lies on a pixel
    // border. Each quad thus covers exactly one pixel.
    const float cell = 2.0f / SIDE;
    for (int y = 0; y < SIDE; ++y)
        for (int x = 0; x < SIDE; ++x) {
            const float left = -1.0f + static_cast<float>(x) * cell, top = -1.0f + static_cast<float>(y) * cell;
            quads.insert(quads.end(), {left, top, left + cell, top, left, top + cell, left + cell, top + cell});
        }
    std::array<float, 24> identity{};
    identity[0] = identity[5] = identity[10] = identity[15] = 1.0f;
    const float green[] = {0, 1, 0, 1};
    TextureDescriptor sampled;
    auto source = device->newTexture(sampled);
    const std::uint8_t texel[] = {255, 255, 255, 255};
    source->replaceRegion({{0, 0, 0}, {1, 1, 1}}, 0, 0, texel, 4, 0);
    auto texture = target(SIDE);
    auto queue = device->newCommandQueue();
    auto buffer = queue->commandBuffer();
    RenderPassDescriptor pass;
    pass.colorAttachmentCount = 1;
    pass.colorAttachments[0].texture = texture;
    pass.colorAttachments[0].loadAction = LoadAction::Clear;
    auto encoder = buffer->renderCommandEncoder(pass);
    encoder->setRenderPipelineState(pipeline);
    encoder->setFragmentTexture(source, 0);
    encoder->setFragmentSamplerState(device->newSamplerState({}), 0);
    encoder->setVertexBuffer(device->newBuffer(quads.data(), quads.size() * sizeof(float)), 0, 14);
    encoder->setVertexBuffer(device->newBuffer(identity.data(), sizeof identity), 0, 1);
    encoder->setVertexBuffer(device->newBuffer(green, sizeof green), 0, 15);
    // Draw k starts at vertex 4k, so the last, k = 4,095, uses vertices 16,380 to 16,383.
    for (int k = 0; k < SIDE * SIDE; ++k)
        encoder->drawPrimitives(PrimitiveType::TriangleStrip, static_cast<std::uint32_t>(4 * k), 4, 1);
    encoder->endEncoding();
    buffer->commit();
    buffer->waitUntilCompleted();
    const auto bytes = pixels(texture);
    int greenPixels = 0;
    // No two quads share a pixel, so a single lost range already leaves the count at 4,095.
    for (std::size_t i = 0; i < bytes.size(); i += 4)
        greenPixels += bytes[i] == 0 && bytes[i + 1] == 255 && bytes[i + 2] == 0 ? 1 : 0;
    EXPECT_EQ(greenPixels, SIDE * SIDE);
}

namespace {
// The device's multi-draw command, and the largest count any call gave it.
PFN_vkCmdDrawMultiEXT realDrawMulti = nullptr;
// Kept outside the test because a plain function pointer carries no state of its own.
std::uint32_t largestDrawMultiCount = 0;
// Notes the count and passes the call on unchanged, so the draws still happen. realDrawMulti must
// be set before this function is installed, or the call would go through a null pointer.
void countingDrawMulti(VkCommandBuffer commands, std::uint32_t count, const VkMultiDrawInfoEXT* runs,
                       std::uint32_t instances, std::uint32_t firstInstance, std::uint32_t stride) {
    largestDrawMultiCount = std::max(largestDrawMultiCount, count);
    realDrawMulti(commands, count, runs, instances, firstInstance, stride);
}
}  // namespace

// The Vulkan rules want a multi-draw command's count below the device's limit:
// a run as long as the limit, and longer ones, are cut below it.
TEST_F(MetalCommandTest, EveryMultiDrawCommandsCountStaysBelowTheDevicesLimit) {
    DeviceImpl& vulkan = *device->impl();
    if (!vulkan.drawMulti || vulkan.maxMultiDrawCount < 2)
        GTEST_SKIP() << "the device has no multi-draw";
    const std::uint32_t limit = vulkan.maxMultiDrawCount;
    // The longest run below records 2 * limit draws, 131,072 at the largest limit let through
    // here.
    if (limit > (1u << 16))
        GTEST_SKIP() << "the device's limit (" << limit << ") is too large to reach here";
    realDrawMulti = vulkan.drawMulti;
    vulkan.drawMulti = &countingDrawMulti;
    Error error;
    auto library = Library::newLibraryWithSource(device, TRIANGLE, &error);
    ASSERT_TRUE(library) << error.description;
    auto pipeline = trianglePipeline(device, library, false);
    ASSERT_TRUE(pipeline);
    const std::vector<float> quad = {-1, -1, 1, -1, -1, 1, 1, 1};
    std::array<float, 24> identity{};
    identity[0] = identity[5] = identity[10] = identity[15] = 1.0f;
    const float green[] = {0, 1, 0, 1};
    TextureDescriptor sampled;
    auto source = device->newTexture(sampled);
    const std::uint8_t texel[] = {255, 255, 255, 255};
    source->replaceRegion({{0, 0, 0}, {1, 1, 1}}, 0, 0, texel, 4, 0);
    // These lengths lie around the edge. A run of limit - 1 fits one command and a run of limit
    // must already be split; 2 * limit needs at least three, since two commands of limit - 1 leave
    // 2 draws over.
    for (const std::uint32_t draws : {limit - 1, limit, limit + 1, 2 * limit}) {
        SCOPED_TRACE(draws);
        // Reset for each length, or the maximum of an earlier run would answer for this one.
        largestDrawMultiCount = 0;
        auto texture = target(4);
        auto buffer = device->newCommandQueue()->commandBuffer();
        RenderPassDescriptor pass;
        pass.colorAttachmentCount = 1;
        pass.colorAttachments[0].texture = texture;
        pass.colorAttachments[0].loadAction = LoadAction::Clear;
        auto encoder = buffer->renderCommandEncoder(pass);
        encoder->setRenderPipelineState(pipeline);
        encoder->setFragmentTexture(source, 0);
        encoder->setFragmentSamplerState(device->newSamplerState({}), 0);
        encoder->setVertexBuffer(device->newBuffer(quad.data(), quad.size() * sizeof(float)), 0, 14);
        encoder->setVertexBuffer(device->newBuffer(identity.data(), sizeof identity), 0, 1);
        encoder->setVertexBuffer(device->newBuffer(green, sizeof green), 0, 15);
        // Every draw repeats the same four vertices: only the number of ranges matters, and the
        // picture is not read.
        for (std::uint32_t k = 0; k < draws; ++k)
            encoder->drawPrimitives(PrimitiveType::TriangleStrip, 0, 4, 1);
        encoder->endEncoding();
        buffer->commit();
        buffer->waitUntilCompleted();
        // Gives the next check its meaning: had the run gone out as single draws, the maximum
        // would be 0 and pass as below the limit.
        EXPECT_GT(largestDrawMultiCount, 1u) << "the run went as multi-draw commands";
        EXPECT_LT(largestDrawMultiCount, limit);
    }
    vulkan.drawMulti = realDrawMulti;
}

TEST_F(MetalCommandTest, PipelineDrawsWithConstantsAndTheConstantAttributeBuffer) {
    Error error;
    auto library = Library::newLibraryWithSource(device, TRIANGLE, &error);
    ASSERT_TRUE(library) << error.description;
    for (bool red : {false, true}) {
        FunctionConstantValues values;
        values.setConstantValue(&red, DataType::Bool, 0);
        // The steps of trianglePipeline are written out here, so the error is at hand for the
        // message if the pipeline fails.
        RenderPipelineDescriptor d;
        d.vertexFunction = library->newFunctionWithName("vs_main", values, &error);
        d.fragmentFunction = library->newFunctionWithName("fs_main", values, &error);
        d.vertexDescriptor.attributes[0] = {VertexFormat::Float2, 0, 14};
        d.vertexDescriptor.attributes[1] = {VertexFormat::Float4, 0, 15};
        d.vertexDescriptor.layouts[14] = {8, VertexStepFunction::PerVertex, 1, true};
        d.vertexDescriptor.layouts[15] = {16, VertexStepFunction::Constant, 0, true};
        d.colorAttachments.push_back({PixelFormat::RGBA8Unorm});
        auto pipeline = RenderPipelineState::create(device, d, nullptr, &error);
        ASSERT_TRUE(pipeline) << error.description;

        auto queue = device->newCommandQueue();
        auto texture = target(4);
        const float quad[] = {-1, -1, 1, -1, -1, 1, 1, 1};
        // These four floats are opaque green, which the checks at the end expect when red is
        // false.
        const float white[] = {0.0f, 1.0f, 0.0f, 1.0f};
        std::array<float, 24> uniforms{};
        uniforms[0] = uniforms[5] = uniforms[10] = uniforms[15] = 1.0f;
        TextureDescriptor sampled;
        auto source = device->newTexture(sampled);
        const std::uint8_t texel[] = {255, 255, 255, 255};
        source->replaceRegion({{0, 0, 0}, {1, 1, 1}}, 0, 0, texel, 4, 0);
        auto buffer = queue->commandBuffer();
        RenderPassDescriptor pass;
        pass.colorAttachmentCount = 1;
        pass.colorAttachments[0].texture = texture;
        pass.colorAttachments[0].loadAction = LoadAction::Clear;
        auto encoder = buffer->renderCommandEncoder(pass);
        encoder->setRenderPipelineState(pipeline);
        encoder->setVertexBuffer(device->newBuffer(quad, sizeof quad), 0, 14);
        encoder->setVertexBuffer(device->newBuffer(white, sizeof white), 0, 15);
        encoder->setVertexBuffer(device->newBuffer(uniforms.data(), sizeof uniforms), 0, 1);
        encoder->setFragmentTexture(source, 0);
        encoder->setFragmentSamplerState(device->newSamplerState({}), 0);
        encoder->drawPrimitives(PrimitiveType::TriangleStrip, 0, 4, 1);
        encoder->endEncoding();
        buffer->commit();
        buffer->waitUntilCompleted();
        const auto bytes = pixels(texture);
        // The quad fills the target, so the first pixel is enough. The pipeline with useRed set
        // gives 255, 0 although green is bound; the other gives 0, 255, which shows that the
        // constant buffer reached the vertices.
        EXPECT_EQ(bytes[0], red ? 255 : 0);
        EXPECT_EQ(bytes[1], red ? 0 : 255);
    }
}

}  // namespace
