/*
 * Checks how textures, frame buffers, memory blocks and GL buffers are handed out, taken back and
 * destroyed. A texture from TexturePool returns to the pool when its last handle is released,
 * unless the pool was cleared or destroyed meanwhile, in which case the release deletes it. Pool
 * kind, size, colour space and data type together decide what may be reused. The tests watch this
 * through pointer equality, free counts, glIsTexture and captured log lines. Some use the pool
 * from Instance(), others a pool of their own that they can destroy.
 */
#include "GLTestPixels.h"

#include "Src/Common/BrevantCoreContext.h"
#include "Src/Common/ExceptionBase.h"
#include "Src/OpenGL/MapPool.h"
#include "Src/OpenGL/OpenGLBuffer.h"
#include "Src/OpenGL/Textures/TexturePool.h"
#include "testing/engine/LogCapture.h"
#include "testing/gl/GLCallCounter.h"
#include "testing/gl/GLTestContext.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

using namespace GLTestPixels;
using BV::ColorSpace;
using BV::TexturePool;
using BV::OpenGL::TextureDataType;

namespace {
struct Pools : ::testing::Test {
    void SetUp() override { BV_REQUIRE_GL(); }
    BV::Testing::GLTestContext context;
};
const BV::Size<int> SIZE{16, 8};
}  // namespace

// The key hash mixes the high byte of the width, the low byte of the height and the
// sign-extended colour space and data type.
TEST(TexturePoolKeyHash, MixesTheSizeBytesWithTheColourSpaceAndDataType) {
    struct Case {
        int width, height;
        ColorSpace colorSpace;
        TextureDataType dataType;
        std::uint64_t hash;
    };
    // The results are pinned as exact numbers, so a change to the mix that alters one of them
    // fails here. The last one has its upper bits set by sign extension, hence the comparison in
    // full 64 bits.
    const Case cases[] = {
        {640, 480, ColorSpace::RGBA, TextureDataType::UnsignedByte, 21u},
        {1280, 720, ColorSpace::RGBA, TextureDataType::UnsignedByte, 0x725u},
        {256, 256, ColorSpace::TwoPlane420, TextureDataType::HalfFloat, 0x1D1Fu},
        {4, 4, ColorSpace::Undefined, TextureDataType::UnsignedByte, 0xFFFFFFFFFFFFFD0Fu},
    };
    for (const Case& c : cases) {
        const TexturePool::Key key{{c.width, c.height}, c.colorSpace, c.dataType};
        EXPECT_EQ(static_cast<std::uint64_t>(TexturePool::KeyHash{}(key)), c.hash) << c.width << "x" << c.height;
    }
}

TEST_F(Pools, TexturesComeBackMostRecentFirstAndNeverShareAcrossKeys) {
    TexturePool* pool = TexturePool::Instance();
    EXPECT_EQ(pool, TexturePool::Instance());
    auto a = pool->createTexture(SIZE, TexturePool::Type::Default, ColorSpace::RGBA, TextureDataType::UnsignedByte);
    auto b = pool->createTexture(SIZE, TexturePool::Type::Default, ColorSpace::RGBA, TextureDataType::UnsignedByte);
    ASSERT_TRUE(a && b);
    EXPECT_NE(a.get(), b.get());
    BV::TextureBase* last = b.get();
    // The release order matters: `b` goes back last, so it is the one handed out next.
    a.reset();
    b.reset();
    auto c = pool->createTexture(SIZE, TexturePool::Type::Default, ColorSpace::RGBA, TextureDataType::UnsignedByte);
    EXPECT_EQ(c.get(), last);
    auto other = pool->createTexture(SIZE, TexturePool::Type::ToRead, ColorSpace::RGBA, TextureDataType::UnsignedByte);
    auto red = pool->createTexture(SIZE, TexturePool::Type::Default, ColorSpace::Red, TextureDataType::HalfFloat);
    EXPECT_NE(other.get(), c.get());
    EXPECT_NE(red.get(), c.get());
    EXPECT_EQ(red->getColorSpace(), ColorSpace::Red);
}

TEST_F(Pools, ReusedTexturesLoseTheirUsersFiltering) {
    TexturePool* pool = TexturePool::Instance();
    auto texture =
        pool->createTexture(SIZE, TexturePool::Type::Default, ColorSpace::RGBA, TextureDataType::UnsignedByte);
    BV::OpenGL::setTextureParams(texture->getId(), true, true);
    BV::TextureBase* raw = texture.get();
    texture.reset();
    texture = pool->createTexture(SIZE, TexturePool::Type::Default, ColorSpace::RGBA, TextureDataType::UnsignedByte);
    // Fatal on purpose: if another texture came back, the check below would say nothing about the
    // filters of a reused one.
    ASSERT_EQ(texture.get(), raw);
    EXPECT_FALSE(BV::OpenGL::isTextureUseMipmaps(texture->getId()));
}

namespace {
GLint minFilterOf(GLuint texture) {
    GLint filter = 0;
    glBindTexture(GL_TEXTURE_2D, texture);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &filter);
    glBindTexture(GL_TEXTURE_2D, 0);
    return filter;
}
}  // namespace

// A texture whose filters were changed, by any of the engine's ways or by a
// raw GL call, comes back with the pool's own.
TEST_F(Pools, FiltersAreRestoredOnEveryReuse) {
    TexturePool* pool = TexturePool::Instance();
    auto take = [&] {
        return pool->createTexture(SIZE, TexturePool::Type::Default, ColorSpace::RGBA, TextureDataType::UnsignedByte);
    };
    take().reset();
    const struct {
        const char* name;
        // The raw GL entry goes past the engine, so the pool cannot rely on what the engine's own
        // setters know when it decides whether the filters need restoring.
        std::function<void(BV::TextureBase&)> change;
    } changes[] = {
        {"setTextureParams", [](BV::TextureBase& t) { BV::OpenGL::setTextureParams(t.getId(), true, true); }},
        {"setTextureUseMipmaps", [](BV::TextureBase& t) { BV::OpenGL::setTextureUseMipmaps(t.getId(), true, true); }},
        {"setMinMagFilter", [](BV::TextureBase& t) { t.setMinMagFilter(GL_LINEAR, GL_LINEAR); }},
        {"raw GL",
         [](BV::TextureBase& t) {
             glBindTexture(GL_TEXTURE_2D, t.getId());
             glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
             glBindTexture(GL_TEXTURE_2D, 0);
         }},
    };
    for (const auto& c : changes) {
        SCOPED_TRACE(c.name);
        auto texture = take();
        c.change(*texture);
        BV::TextureBase* raw = texture.get();
        texture.reset();
        texture = take();
        ASSERT_EQ(texture.get(), raw);
        EXPECT_EQ(minFilterOf(texture->getId()), GL_NEAREST);
    }
}

TEST_F(Pools, ManyTexturesOutComeBackAndOutliveTheirPool) {
    // A private pool, so the counts start from zero and the test can destroy it.
    auto pool = std::make_shared<TexturePool>();
    const TexturePool::Key key{SIZE, ColorSpace::RGBA, TextureDataType::UnsignedByte};
    std::vector<BV::SharedTexture> out;
    // Two rounds show the reuse: after the second the count is 80 again, where new textures would
    // have made it 160.
    for (int round = 0; round < 2; ++round) {
        for (int i = 0; i < 80; ++i)
            out.push_back(
                pool->createTexture(SIZE, TexturePool::Type::Default, ColorSpace::RGBA, TextureDataType::UnsignedByte));
        out.clear();
        EXPECT_EQ(pool->freeCount(TexturePool::Type::Default, key), 80u);
    }
    for (int i = 0; i < 3; ++i)
        out.push_back(
            pool->createTexture(SIZE, TexturePool::Type::Default, ColorSpace::RGBA, TextureDataType::UnsignedByte));
    // A second handle to the first of three textures; because of it, clearing `out` releases only
    // the other two.
    auto copy = out[0];
    pool.reset();
    out.clear();  // two released after their pool; one still held
    EXPECT_TRUE(glIsTexture(copy->getId()));
    copy.reset();
}

TEST_F(Pools, ClearDeletesReleasedTexturesUntilTheNextRequest) {
    BV::Testing::LogCapture log;
    TexturePool* pool = TexturePool::Instance();
    const TexturePool::Key key{SIZE, ColorSpace::RGBA, TextureDataType::UnsignedByte};
    auto held = pool->createTexture(SIZE, TexturePool::Type::Default, ColorSpace::RGBA, TextureDataType::UnsignedByte);
    // Clearing cannot take back a texture that is in use, but from here on its release deletes it
    // instead of storing it.
    pool->clear();
    const GLuint name = held->getId();
    EXPECT_TRUE(glIsTexture(name));  // still usable while held
    held.reset();
    EXPECT_FALSE(glIsTexture(name));
    EXPECT_EQ(log.count("Texture is deleted after pool clearing."), 1u);
    // The next request puts the pool back to work: this time the release is stored, which gives a
    // free count of 1.
    held = pool->createTexture(SIZE, TexturePool::Type::Default, ColorSpace::RGBA, TextureDataType::UnsignedByte);
    held.reset();
    EXPECT_EQ(pool->freeCount(TexturePool::Type::Default, key), 1u);
}

TEST_F(Pools, PendingGLErrorsThrowBeforeAllocatingAndBadKindsGiveNothing) {
    BV::Testing::LogCapture log;
    TexturePool* pool = TexturePool::Instance();
    glBindTexture(0x1234, 1);  // leaves GL_INVALID_ENUM pending
    EXPECT_THROW(pool->createTexture(SIZE, TexturePool::Type::Default, ColorSpace::RGBA, TextureDataType::UnsignedByte),
                 BV::Exception);
    // This pool kind refuses Red with bytes: the result is an empty handle and a log line, not an
    // exception.
    auto empty =
        pool->createTexture(SIZE, TexturePool::Type::PlatformDependent, ColorSpace::Red, TextureDataType::UnsignedByte);
    EXPECT_FALSE(empty);
    EXPECT_EQ(log.count("Incorrect colorSpace"), 1u);
    // A second request while the first is out tries (and reports) again.
    auto second =
        pool->createTexture(SIZE, TexturePool::Type::PlatformDependent, ColorSpace::Red, TextureDataType::UnsignedByte);
    EXPECT_FALSE(second);
    EXPECT_EQ(log.count("Incorrect colorSpace"), 2u);
    // Released empty handles are pooled: later requests get them back silently.
    const TexturePool::Key key{SIZE, ColorSpace::Red, TextureDataType::UnsignedByte};
    // An empty handle still finds its way back to the pool: releasing the two makes two free
    // entries, although neither holds a texture.
    empty.reset();
    second.reset();
    EXPECT_EQ(pool->freeCount(TexturePool::Type::PlatformDependent, key), 2u);
    EXPECT_FALSE(pool->createTexture(SIZE, TexturePool::Type::PlatformDependent, ColorSpace::Red,
                                     TextureDataType::UnsignedByte));
    EXPECT_EQ(log.count("Incorrect colorSpace"), 2u);
    // A kind outside the three goes the same way: reported once, then pooled empty.
    const auto unknown = static_cast<TexturePool::Type>(7);
    const TexturePool::Key rgba{SIZE, ColorSpace::RGBA, TextureDataType::UnsignedByte};
    // The temporary handle dies at the end of this statement, which is why one free entry exists
    // right after it.
    EXPECT_FALSE(pool->createTexture(SIZE, unknown, ColorSpace::RGBA, TextureDataType::UnsignedByte));
    EXPECT_EQ(log.count("CORE: [TexturePool] Incorrect enum with int value 7\n"), 1u);
    EXPECT_EQ(pool->freeCount(unknown, rgba), 1u);
    EXPECT_FALSE(pool->createTexture(SIZE, unknown, ColorSpace::RGBA, TextureDataType::UnsignedByte));
    EXPECT_EQ(log.count("Incorrect enum"), 1u);
}

TEST_F(Pools, ATextureReleasedAfterItsPoolDeletesItself) {
    BV::Testing::LogCapture log;
    auto pool = std::make_shared<TexturePool>();
    auto texture =
        pool->createTexture(SIZE, TexturePool::Type::Default, ColorSpace::RGBA, TextureDataType::UnsignedByte);
    const GLuint name = texture->getId();
    // The pool goes first here. The release then has no pool to return to, so it deletes the
    // texture and logs the same line as after a clear.
    pool.reset();
    texture.reset();
    EXPECT_FALSE(glIsTexture(name));
    EXPECT_EQ(log.count("Texture is deleted after pool clearing."), 1u);
}

TEST_F(Pools, FrameBufferAttachmentsAndPoolsKeptAcrossAClear) {
    auto texture = makeTexture(2, 1, {RED, GREEN});
    auto frameBuffer = BV::FrameBuffer::createUniquePtr(2, 1, false);
    frameBuffer->bind(GL_FRAMEBUFFER);
    frameBuffer->unbind(GL_FRAMEBUFFER);  // nothing attached yet: no detach call fails
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    frameBuffer->bind(GL_FRAMEBUFFER);
    frameBuffer->attachColorBVTexture(texture.get());
    EXPECT_TRUE(frameBuffer->isColorEngineTexture());
    // Attaching a plain name replaces the engine texture, so the flag drops, while the pixels stay
    // the same because it is the same GL texture.
    frameBuffer->attachColorTexture(texture->getId());
    EXPECT_FALSE(frameBuffer->isColorEngineTexture());
    std::vector<Pixel> pixels(2);
    frameBuffer->readFrameData(pixels.data());
    EXPECT_EQ(pixels[1], GREEN);
    frameBuffer->unbind(GL_FRAMEBUFFER);

    // A detached engine texture is not read through after it is gone.
    {
        auto gone = makeTexture(2, 1, {RED, GREEN});
        frameBuffer->bind(GL_FRAMEBUFFER);
        frameBuffer->attachColorBVTexture(gone.get());
        // Detaching has to come before the texture dies at the end of this block; otherwise the
        // frame buffer could still refer to a destroyed object.
        frameBuffer->detachColor(GL_FRAMEBUFFER);
    }
    frameBuffer->readFrameData(pixels.data());
    frameBuffer->unbind(GL_FRAMEBUFFER);
    // Reading without a colour attachment may leave GL errors behind. GL can hold more than one,
    // so they are drained in a loop before later calls that check for them.
    while (glGetError() != GL_NO_ERROR) {
    }

    // Clearing the engine context leaves its pools and their frame buffers;
    // destroying a pool map frees its vectors only.
    BV::FboPools* pools = BV::FboPoolFactory::getInstance();
    ASSERT_TRUE(pools);
    EXPECT_EQ(pools, BV::FboPoolFactory::getInstance());
    const std::pair<int, int> key{4, 4};
    // This frame buffer is held by raw pointer and the vectors in the pool do not own it: it lives
    // until FrameBuffer::remove is called.
    BV::FrameBuffer* pooled = BV::FboTypeFactory::getInstance(4, 4);
    (*pools)[key].push_back(pooled);
    const GLuint name = pooled->getFramebuffer();
    BV::BrevantCoreContext::getContext(false)->clear();
    pools = BV::FboPoolFactory::getInstance();
    ASSERT_TRUE(pools);
    // Indexing a lost entry would create an empty vector, so the comparison simply fails if the
    // context had dropped it.
    EXPECT_EQ((*pools)[key], std::vector<BV::FrameBuffer*>{pooled});
    EXPECT_TRUE(glIsFramebuffer(name));
    // The shared pool has to forget the pointer before the frame buffer is removed below, or it
    // would keep a dangling one.
    pools->clear();
    {
        auto dropped = std::make_unique<BV::FboPools>();
        (*dropped)[key].push_back(pooled);
    }
    EXPECT_TRUE(glIsFramebuffer(name));
    BV::FrameBuffer::remove(pooled);
    EXPECT_FALSE(glIsFramebuffer(name));
}

TEST(MapPool, SmallestFitReuseAndOverflow) {
    BV::Testing::LogCapture log;
    // The limit is a number of blocks, not bytes: three may exist, whether used or free.
    BV::MapPool pool(3);
    BV::MapPool::Block* block = pool.allocBlock(100);
    ASSERT_TRUE(block);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block->data) % 16, 0u);
    BV::MapPool::Block* first = block;
    pool.releaseBlock(&block);
    EXPECT_EQ(block, nullptr);
    block = pool.allocBlock(50);
    EXPECT_EQ(block, first);
    EXPECT_EQ(block->size, 100);
    BV::MapPool::Block* big = pool.allocBlock(500);  // larger than every free block: new block
    BV::MapPool::Block* mid = pool.allocBlock(200);
    EXPECT_EQ(pool.blockCount(), 3u);
    EXPECT_EQ(pool.allocBlock(10), nullptr);
    EXPECT_EQ(log.count("CORE: [MapPool] Pool overflow."), 1u);
    pool.releaseBlock(&big);
    pool.releaseBlock(&mid);
    // The free blocks are 500 and 200; both fit 150 and the smaller one wins, which keeps the
    // large block for large requests.
    EXPECT_EQ(pool.findSmallestUnusedBlock(150)->size, 200);
    pool.releaseBlock(&block);

    // Memory the system cannot give is an overflow too, and no block is kept for it.
    BV::MapPool roomy(3);
    // About 4.6e18 bytes. The limit of three blocks is not reached here, so it is the memory
    // allocation that fails.
    EXPECT_EQ(roomy.allocBlock(std::numeric_limits<std::int64_t>::max() / 2), nullptr);
    EXPECT_EQ(roomy.blockCount(), 0u);
    EXPECT_EQ(log.count("CORE: [MapPool] Pool overflow."), 2u);
}

TEST_F(Pools, BufferRulesAndMapping) {
    // A negative size is refused as a zero one, before it could leave a GL error behind.
    for (long size : {0L, -1L}) {
        try {
            BV::OpenGLBuffer refused(size, GL_ARRAY_BUFFER, GL_DYNAMIC_DRAW, nullptr);
            ADD_FAILURE() << size;
        } catch (const BV::Exception& e) {
            EXPECT_STREQ(e.what(), "OpenGLBuffer : Buffer size shouldn't be zero.") << size;
        }
    }
    // A static buffer cannot be filled later, so creating one without data is refused, and so is
    // setSubData on the one below.
    EXPECT_THROW(BV::OpenGLBuffer(16, GL_ARRAY_BUFFER, GL_STATIC_DRAW, nullptr), BV::Exception);
    const std::vector<std::uint8_t> bytes(100, 7);
    BV::OpenGLBuffer fixed(100, GL_ARRAY_BUFFER, GL_STATIC_DRAW, bytes.data());
    EXPECT_THROW(fixed.setSubData(0, 10, bytes.data()), BV::Exception);

    BV::OpenGLMappableBuffer dynamic(100, GL_ARRAY_BUFFER, GL_DYNAMIC_DRAW, nullptr);
    dynamic.setSubData(90, 10, bytes.data());  // ends exactly at the end
    dynamic.setSubData(80, 10, bytes.data());
    // 91 + 10 = 101 is one past the size of 100, while 90 + 10 above still fits. A negative offset
    // or length is refused as well.
    for (auto [offset, length] : {std::pair{91L, 10L}, {-1L, 10L}, {10L, -1L}})
        EXPECT_THROW(dynamic.setSubData(offset, length, bytes.data()), BV::Exception) << offset << " " << length;
    // The two writes filled bytes 80 to 99 with 7. The rest was never given a value, so only a
    // byte in that range is checked.
    auto* mapped = static_cast<std::uint8_t*>(dynamic.map(BV::OpenGLMappableBuffer::MapUsage::ReadOnly));
    ASSERT_TRUE(mapped);
    EXPECT_EQ(mapped[95], 7);
    EXPECT_EQ(dynamic.getMapPointer(), mapped);
    EXPECT_TRUE(dynamic.unmap());

    BV::BVPixelBuffer pack(64, BV::BVPixelBuffer::Pack, GL_STREAM_READ, nullptr);
    EXPECT_EQ(pack.getTarget(), static_cast<GLenum>(GL_PIXEL_PACK_BUFFER));
    EXPECT_EQ(BV::BVPixelBuffer(64, BV::BVPixelBuffer::Unpack, GL_STREAM_DRAW, nullptr).getTarget(),
              static_cast<GLenum>(GL_PIXEL_UNPACK_BUFFER));
    auto* start = static_cast<std::uint8_t*>(pack.map(BV::OpenGLMappableBuffer::MapUsage::ReadOnly));
    pack.unmap();
    // Ranges outside the buffer are refused before anything is mapped.
    for (auto [at, length] : {std::pair{65L, 0L}, {60L, 8L}, {-1L, 4L}, {0L, 65L}, {16L, -1L}}) {
        // With 64 bytes, an offset of 65 is refused even for length 0, and 60 + 8 = 68 runs over
        // the end.
        EXPECT_THROW(pack.mapRange(BV::OpenGLMappableBuffer::MapUsage::ReadOnly, at, length, 0), BV::Exception)
            << at << " " << length;
        EXPECT_FALSE(pack.isMapped()) << at << " " << length;
    }
    // A static buffer is refused as static before its range is looked at.
    BV::OpenGLMappableBuffer fixedMappable(100, GL_ARRAY_BUFFER, GL_STATIC_DRAW, bytes.data());
    try {
        // 200 lies outside the 100 bytes as well, so the message tells which of the two checks
        // came first.
        fixedMappable.mapRange(BV::OpenGLMappableBuffer::MapUsage::ReadOnly, 200, 10, 0);
        ADD_FAILURE() << "a static buffer was mapped";
    } catch (const BV::Exception& e) {
        EXPECT_STREQ(e.what(), "OpenGLMappableBuffer : Static buffer must be initializied at creation time.");
    }
    auto* offset = static_cast<std::uint8_t*>(pack.mapRange(BV::OpenGLMappableBuffer::MapUsage::ReadOnly, 16, 4, 0));
    ASSERT_TRUE(offset);
    EXPECT_EQ(pack.isMapped(), true);
    (void)start;
    // getMapPointer() gives the address that belongs to the buffer's byte 0 even when only a range
    // is mapped, so the range itself starts 16 bytes further on.
    EXPECT_EQ(static_cast<std::uint8_t*>(pack.getMapPointer()) + 16, offset);
    // Destroyed while mapped: unmapped first (no GL error left behind).
}
