/*
 * Checks when a native buffer re-specifies its store and when it writes into the existing one, by
 * counting the GL calls and reading the bytes back. An update re-specifies when the usage differs
 * from the stored one or when offset plus size exceeds the store; otherwise it goes in place.
 * Further tests cover binding through the renderer's cached state and the target chosen for a
 * buffer type. The two helpers bind with raw GL calls and leave the target unbound.
 */
#include "Src/Diorel/Rendering/OpenGL/GLBuffer.h"
#include "Src/Diorel/Rendering/OpenGL/tests/RenderingTestSupport.h"
#include "testing/engine/LogCapture.h"
#include "testing/gl/GLCallCounter.h"

#include <memory>
#include <numeric>
#include <vector>

namespace {

using namespace BV::Diorel::Rendering;
using BV::Testing::GLBackendTest;

// Reads the whole store, not just the last update, so bytes around a patch can be checked too.
std::vector<std::uint8_t> contents(const GLBuffer& buffer) {
    std::vector<std::uint8_t> bytes(buffer.getSize());
    glBindBuffer(buffer.getTarget(), buffer.getName());
    glGetBufferSubData(buffer.getTarget(), 0, static_cast<GLsizeiptr>(bytes.size()), bytes.data());
    glBindBuffer(buffer.getTarget(), 0);
    return bytes;
}

// Asks GL for the usage the store was specified with, as opposed to getUsage(), which is the
// buffer's own record.
GLint storedUsage(const GLBuffer& buffer) {
    GLint usage = 0;
    glBindBuffer(buffer.getTarget(), buffer.getName());
    glGetBufferParameteriv(buffer.getTarget(), GL_BUFFER_USAGE, &usage);
    glBindBuffer(buffer.getTarget(), 0);
    return usage;
}

TEST_F(GLBackendTest, BuffersGrowOrUpdateInPlaceAsTheirUsageAndSizeSay) {
    std::vector<std::uint8_t> data(64);
    // Byte i holds i + 1, which is why index 15 is expected to be 16 and index 48 to be 49.
    std::iota(data.begin(), data.end(), 1);
    std::unique_ptr<INativeBuffer> native(resolver->createPlatformBuffer(NativeBufferType::Vertex));
    auto& buffer = dynamic_cast<GLBuffer&>(*native);
    EXPECT_EQ(buffer.getTarget(), static_cast<std::uint32_t>(GL_ARRAY_BUFFER));
    // Counts are running totals from here to the end of the test, so each expected number includes
    // the earlier updates.
    BV::Testing::GLCallCounter counter;

    buffer.updateData(data.data(), 0, 64, DrawUsage::DynamicDraw);  // new usage: re-specified
    EXPECT_EQ(buffer.getSize(), 64u);
    EXPECT_EQ(storedUsage(buffer), GL_DYNAMIC_DRAW);
    EXPECT_EQ(counter.counts().bufferData, 1u);

    const std::vector<std::uint8_t> patch(32, 0xEE);
    buffer.updateData(patch.data(), 16, 32, DrawUsage::DynamicDraw);  // fits: in place
    EXPECT_EQ(counter.counts().bufferData, 1u);
    EXPECT_EQ(counter.counts().bufferSubData, 1u);
    auto bytes = contents(buffer);
    EXPECT_EQ(bytes[15], 16);
    EXPECT_EQ(bytes[16], 0xEE);
    EXPECT_EQ(bytes[47], 0xEE);
    EXPECT_EQ(bytes[48], 49);

    {
        BV::Testing::LogCapture log;
        // 48 + 32 = 80 exceeds the 64 bytes held, so the store is re-specified. One partial write
        // fills the zeros and another the patch, taking the total from 1 to 3.
        buffer.updateData(patch.data(), 48, 32, DrawUsage::DynamicDraw);  // grows with an offset
        EXPECT_EQ(log.count("this should never happen"), 1u);
        // A fresh store's content is undefined: the part before the offset is written as zeros.
        EXPECT_EQ(counter.counts().bufferSubData, 3u);
    }
    bytes = contents(buffer);
    ASSERT_EQ(bytes.size(), 80u);
    // Growth does not carry old bytes over: the values 1 to 16 and the first patch are gone.
    EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + 48), std::vector<std::uint8_t>(48, 0));
    EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin() + 48, bytes.end()), patch);

    buffer.updateData(nullptr, 0, 256, DrawUsage::DynamicDraw);  // grows without data
    EXPECT_EQ(buffer.getSize(), 256u);
    // Taken after the growth, so the checks below count only later re-specifications.
    const auto calls = counter.counts().bufferData;
    buffer.updateData(nullptr, 0, 128, DrawUsage::DynamicDraw);  // already large enough
    EXPECT_EQ(counter.counts().bufferData, calls);
    EXPECT_EQ(buffer.getSize(), 256u);

    // The third usage is stored as static, so every such update re-specifies.
    buffer.updateData(data.data(), 0, 64, DrawUsage::Unnamed);
    // The 64 bytes would fit in the 256 held, but the recorded StaticDraw never equals the usage
    // passed, so this repeat allocates again.
    buffer.updateData(data.data(), 0, 64, DrawUsage::Unnamed);
    EXPECT_EQ(counter.counts().bufferData, calls + 2);
    EXPECT_EQ(storedUsage(buffer), GL_STATIC_DRAW);
    EXPECT_EQ(buffer.getUsage(), DrawUsage::StaticDraw);
    EXPECT_EQ(BV_THROWN_MESSAGE(buffer.updateData(data.data(), 0, 0, DrawUsage::DynamicDraw)),
              "GLBuffer: Buffer size shouldn't be zero");
    EXPECT_EQ(glError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(GLBackendTest, StaticBuffersStillUpdateInPlace) {
    GLIndexBuffer buffer;
    std::vector<std::uint8_t> data(64, 1);
    buffer.updateData(data.data(), 0, 64, DrawUsage::DynamicDraw);
    buffer.updateData(data.data(), 0, 64, DrawUsage::StaticDraw);
    // Capturing starts after the switch to static usage, so only the in-place update can add the
    // message. That update logs an assertion and still writes its bytes.
    BV::Testing::LogCapture log;
    const std::vector<std::uint8_t> patch(16, 9);
    buffer.updateData(patch.data(), 16, 16, DrawUsage::StaticDraw);
    EXPECT_EQ(log.count("Assertion failed"), 1u);
    EXPECT_EQ(contents(buffer)[16], 9);
}

TEST_F(GLBackendTest, BuffersBindThroughTheCacheAndForgetThemselvesWhenDestroyed) {
    render->stateCachingEnabled = true;
    // An unknown binding forces the first bind to reach GL; the second finds its own name recorded
    // and makes no call.
    render->boundArrayBuffer = BV::GLState::UNKNOWN;
    auto first = std::make_unique<GLVertexBuffer>();
    BV::Testing::GLCallCounter counter;
    first->bind();
    first->bind();
    EXPECT_EQ(counter.counts().bindBuffer, 1u);
    EXPECT_EQ(render->boundArrayBuffer, first->getName());
    // GL may hand a deleted name to the next buffer. If the record kept it, binding that buffer
    // could be mistaken for a repeat and skipped.
    first.reset();
    EXPECT_EQ(render->boundArrayBuffer, BV::GLState::UNKNOWN);
    GLVertexBuffer second;
    second.bind();
    EXPECT_EQ(counter.counts().bindBuffer, 2u);
}

TEST_F(GLBackendTest, ResolverMakesIndexBuffersForEveryOtherType) {
    std::unique_ptr<INativeBuffer> index(resolver->createPlatformBuffer(NativeBufferType::Index));
    EXPECT_EQ(dynamic_cast<GLBuffer&>(*index).getTarget(), static_cast<std::uint32_t>(GL_ELEMENT_ARRAY_BUFFER));
}

}  // namespace
