/*
 * Checks the Metal texture cache with real pixel buffers on a Vulkan device. The fixture makes a
 * device and a cache, supplies patterned buffers through buffer() and textures through make(), and
 * releases buffers and cache afterwards, while each test releases its own textures. Pictures are
 * compared through planeBytes() and textureBytes(), which both leave out row padding, so the
 * strides need not agree. The count of validation messages must be the same after a test as before
 * it.
 */
#include "platform/cvopengl/CVMetalTextureCache.h"

#include "platform/metal/MetalDevice.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {

// Validation on: any message of the layers fails the test.
struct MetalTextureCacheTest : ::testing::Test {
    void SetUp() override {
        // Set before the device is asked for. The last argument, 0, keeps a value that the
        // environment already has.
        setenv("QUOR_VULKAN_VALIDATION", "1", 0);
        device = Mtl::Device::systemDefault();
        // TearDown still runs after a skip, with device and cache null, which is why it checks
        // both.
        if (!device)
            GTEST_SKIP() << "no Vulkan device";
        // The counter is static and may already hold messages of earlier tests, so TearDown
        // compares with this value and not with 0.
        messagesBefore = Mtl::Device::validationMessageCount();
        ASSERT_EQ(CVMetalTextureCacheCreate(nullptr, nullptr, device, nullptr, &cache), kCVReturnSuccess);
    }
    void TearDown() override {
        for (CVPixelBufferRef made : buffers)
            CVPixelBufferRelease(made);
        // Null after a skip, or when the test has released the cache itself.
        if (cache)
            CVMetalTextureCacheRelease(cache);
        if (device) {
            // Compared after the releases above, so messages caused by freeing the cache count
            // too.
            EXPECT_EQ(Mtl::Device::validationMessageCount(), messagesBefore) << Mtl::Device::lastValidationMessage();
        }
    }

    // A buffer whose every plane byte is `seed` plus its offset in the plane's rows.
    CVPixelBufferRef buffer(size_t w, size_t h, OSType format, unsigned seed = 0) {
        CVPixelBufferRef made = nullptr;
        EXPECT_EQ(CVPixelBufferCreate(nullptr, w, h, format, nullptr, &made), kCVReturnSuccess);
        // The fixture owns the buffer from here on; a test must not release it.
        buffers.push_back(made);
        fill(made, seed);
        return made;
    }
    // Writes through a writable lock, so its unlock also refreshes the textures already made from
    // the buffer.
    static void fill(CVPixelBufferRef pixels, unsigned seed) {
        CVPixelBufferLockBaseAddress(pixels, 0);
        const size_t planes = CVPixelBufferIsPlanar(pixels) ? CVPixelBufferGetPlaneCount(pixels) : 1;
        for (size_t p = 0; p < planes; ++p) {
            auto* base = static_cast<unsigned char*>(CVPixelBufferGetBaseAddressOfPlane(pixels, p));
            const size_t size =
                CVPixelBufferGetBytesPerRowOfPlane(pixels, p) * CVPixelBufferGetHeightOfPlane(pixels, p);
            // Padding bytes are filled as well. With seed 3, offset 2 of plane 1 gets 3 + 7 + 2 =
            // 12, and values wrap at 256.
            for (size_t i = 0; i < size; ++i)
                base[i] = static_cast<unsigned char>(seed + 7 * p + i);
        }
        CVPixelBufferUnlockBaseAddress(pixels, 0);
    }
    // The plane's pixels without row padding.
    static std::vector<unsigned char> planeBytes(CVPixelBufferRef pixels, size_t plane, size_t pixelSize) {
        const size_t w = CVPixelBufferGetWidthOfPlane(pixels, plane), h = CVPixelBufferGetHeightOfPlane(pixels, plane);
        const size_t stride = CVPixelBufferGetBytesPerRowOfPlane(pixels, plane);
        const auto* base = static_cast<const unsigned char*>(CVPixelBufferGetBaseAddressOfPlane(pixels, plane));
        std::vector<unsigned char> bytes(w * h * pixelSize);
        // Copied row by row: a BGRA row 5 pixels wide gives 20 bytes, and the stride then steps
        // over the padding.
        for (size_t y = 0; y < h; ++y)
            std::memcpy(&bytes[y * w * pixelSize], base + y * stride, w * pixelSize);
        return bytes;
    }
    static std::vector<unsigned char> textureBytes(CVMetalTextureRef texture) {
        const std::shared_ptr<Mtl::Texture>& metal = CVMetalTextureGetTexture(texture);
        // The destination rows are tightly packed, so the result lines up byte for byte with
        // planeBytes().
        const size_t rowBytes = metal->width() * Mtl::bytesPerPixel(metal->pixelFormat());
        std::vector<unsigned char> bytes(rowBytes * metal->height());
        Mtl::Region region;
        region.size = {metal->width(), metal->height(), 1};
        metal->getBytes(bytes.data(), rowBytes, region, 0);
        return bytes;
    }
    // Passes the plane's own size, so a test chooses just the format and the plane. The caller
    // owns the returned reference, which stays null if creation fails.
    CVMetalTextureRef make(CVPixelBufferRef pixels, Mtl::PixelFormat format, size_t plane = 0) {
        CVMetalTextureRef texture = nullptr;
        EXPECT_EQ(CVMetalTextureCacheCreateTextureFromImage(
                      nullptr, cache, pixels, nullptr, format, CVPixelBufferGetWidthOfPlane(pixels, plane),
                      CVPixelBufferGetHeightOfPlane(pixels, plane), plane, &texture),
                  kCVReturnSuccess);
        return texture;
    }

    std::shared_ptr<Mtl::Device> device;
    std::uint64_t messagesBefore = 0;
    CVMetalTextureCacheRef cache = nullptr;
    std::vector<CVPixelBufferRef> buffers;
};

TEST_F(MetalTextureCacheTest, TextureOfAPlaneHoldsItsPixels) {
    struct Case {
        OSType bufferFormat;
        size_t plane;
        Mtl::PixelFormat format;
        // The size expected of the texture, which is the plane's and not always the buffer's.
        std::uint32_t width, height;
    };
    const Case cases[] = {
        {kCVPixelFormatType_32BGRA, 0, Mtl::PixelFormat::BGRA8Unorm, 5, 3},  // padded rows
        {kCVPixelFormatType_OneComponent8, 0, Mtl::PixelFormat::R8Unorm, 7, 2},
        {kCVPixelFormatType_420YpCbCr8BiPlanarFullRange, 0, Mtl::PixelFormat::R8Unorm, 8, 6},
        {kCVPixelFormatType_420YpCbCr8BiPlanarFullRange, 1, Mtl::PixelFormat::RG8Unorm, 4, 3},
        {kCVPixelFormatType_DepthFloat16, 0, Mtl::PixelFormat::R16Float, 3, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "format " << c.bufferFormat << " plane " << c.plane);
        // The chroma case expects 4 by 3, half of its buffer in each direction, so that buffer is
        // made 8 by 6.
        CVPixelBufferRef pixels = buffer(c.plane == 1 ? 8 : c.width, c.plane == 1 ? 6 : c.height, c.bufferFormat, 3);
        CVMetalTextureRef texture = make(pixels, c.format, c.plane);
        ASSERT_NE(texture, nullptr);
        // Refers into the CoreVideo texture, so it must not be used after the release that ends
        // the loop body.
        const std::shared_ptr<Mtl::Texture>& metal = CVMetalTextureGetTexture(texture);
        ASSERT_NE(metal, nullptr);
        EXPECT_EQ(metal->pixelFormat(), c.format);
        EXPECT_EQ(metal->width(), c.width);
        EXPECT_EQ(metal->height(), c.height);
        EXPECT_EQ(textureBytes(texture), planeBytes(pixels, c.plane, Mtl::bytesPerPixel(c.format)));
        CVMetalTextureRelease(texture);
    }
}

TEST_F(MetalTextureCacheTest, RefusesWhatItCannotShow) {
    CVPixelBufferRef bgra = buffer(4, 4, kCVPixelFormatType_32BGRA);
    // Has planes 0 and 1, so the plane 2 asked for below is the first index out of range.
    CVPixelBufferRef biPlanar = buffer(8, 6, kCVPixelFormatType_420YpCbCr8BiPlanarFullRange);
    // Has 2 bytes a pixel against the 4 of BGRA8Unorm, for the case with the larger texel.
    CVPixelBufferRef twoComponent = buffer(4, 4, kCVPixelFormatType_TwoComponent8);
    struct Case {
        const char* what;
        bool withCache;
        CVPixelBufferRef pixels;
        Mtl::PixelFormat format;
        size_t width, height, plane;
        bool withOut;
        CVReturn expected;
    };
    const Case cases[] = {
        {"no cache", false, bgra, Mtl::PixelFormat::BGRA8Unorm, 4, 4, 0, true, kCVReturnInvalidArgument},
        {"no buffer", true, nullptr, Mtl::PixelFormat::BGRA8Unorm, 4, 4, 0, true, kCVReturnInvalidArgument},
        {"no result", true, bgra, Mtl::PixelFormat::BGRA8Unorm, 4, 4, 0, false, kCVReturnInvalidArgument},
        {"no such plane", true, biPlanar, Mtl::PixelFormat::R8Unorm, 4, 3, 2, true, kCVReturnInvalidArgument},
        {"not the plane's size", true, bgra, Mtl::PixelFormat::BGRA8Unorm, 4, 3, 0, true, kCVReturnInvalidArgument},
        {"texel smaller than the pixel", true, bgra, Mtl::PixelFormat::R8Unorm, 4, 4, 0, true,
         kCVReturnInvalidPixelFormat},
        {"texel larger than the pixel", true, twoComponent, Mtl::PixelFormat::BGRA8Unorm, 4, 4, 0, true,
         kCVReturnInvalidPixelFormat},
        {"depth format", true, bgra, Mtl::PixelFormat::Depth32Float_Stencil8, 4, 4, 0, true,
         kCVReturnInvalidPixelFormat},
    };
    for (const Case& c : cases) {
        CVMetalTextureRef texture = nullptr;
        EXPECT_EQ(CVMetalTextureCacheCreateTextureFromImage(nullptr, c.withCache ? cache : nullptr, c.pixels, nullptr,
                                                            c.format, c.width, c.height, c.plane,
                                                            c.withOut ? &texture : nullptr),
                  c.expected)
            << c.what;
        // A refused call leaves the caller's variable alone, so it is still null.
        EXPECT_EQ(texture, nullptr) << c.what;
    }
    CVMetalTextureCacheRef none = nullptr;
    EXPECT_EQ(CVMetalTextureCacheCreate(nullptr, nullptr, nullptr, nullptr, &none), kCVReturnInvalidArgument);
    EXPECT_EQ(none, nullptr);
    // A null reference gives an empty pointer, so callers may ask without checking first.
    EXPECT_EQ(CVMetalTextureGetTexture(nullptr), nullptr);
}

TEST_F(MetalTextureCacheTest, WritableUnlockHandsTheCpuPixelsOver) {
    CVPixelBufferRef pixels = buffer(6, 2, kCVPixelFormatType_OneComponent8, 1);
    CVMetalTextureRef texture = make(pixels, Mtl::PixelFormat::R8Unorm);
    ASSERT_NE(texture, nullptr);
    const std::vector<unsigned char> before = textureBytes(texture);

    // A read-only lock promises no writes: nothing is uploaded after it.
    CVPixelBufferLockBaseAddress(pixels, kCVPixelBufferLock_ReadOnly);
    // Byte 0 was filled with the seed, 1, so an upload after this lock would show up as 200.
    static_cast<unsigned char*>(CVPixelBufferGetBaseAddress(pixels))[0] = 200;
    CVPixelBufferUnlockBaseAddress(pixels, kCVPixelBufferLock_ReadOnly);
    EXPECT_EQ(textureBytes(texture), before);

    // Changes the pixels under a writable lock; the texture must follow without being made again.
    fill(pixels, 90);
    EXPECT_EQ(textureBytes(texture), planeBytes(pixels, 0, 1));
    // Shows that the texture really changed, as the comparison above could not if the fill had
    // changed nothing.
    EXPECT_NE(textureBytes(texture), before);
    CVMetalTextureRelease(texture);
}

TEST_F(MetalTextureCacheTest, ReleasedTexturesAreRecycledUntilFlushed) {
    CVPixelBufferRef first = buffer(4, 4, kCVPixelFormatType_32BGRA, 10);
    CVPixelBufferRef second = buffer(4, 4, kCVPixelFormatType_32BGRA, 50);
    CVMetalTextureRef texture = make(first, Mtl::PixelFormat::BGRA8Unorm);
    // A weak pointer watches the Metal texture without adding to its use count; a strong one would
    // keep it from being recycled.
    std::weak_ptr<Mtl::Texture> firstMetal = CVMetalTextureGetTexture(texture);
    CVMetalTextureRelease(texture);
    EXPECT_EQ(CVMetalTextureCacheRecycledCount(cache), 1u);
    EXPECT_FALSE(firstMetal.expired());

    // The same shape reuses it, with the new buffer's pixels.
    CVMetalTextureRef reused = make(second, Mtl::PixelFormat::BGRA8Unorm);
    EXPECT_EQ(CVMetalTextureGetTexture(reused), firstMetal.lock());
    // The reused texture last held the pixels of the first buffer, seed 10, so a match with seed
    // 50 proves a fresh upload.
    EXPECT_EQ(textureBytes(reused), planeBytes(second, 0, 4));
    EXPECT_EQ(CVMetalTextureCacheRecycledCount(cache), 0u);

    // Another shape gets a texture of its own; one that its user still holds stays theirs.
    CVPixelBufferRef other = buffer(4, 2, kCVPixelFormatType_32BGRA);
    CVMetalTextureRef held = make(other, Mtl::PixelFormat::BGRA8Unorm);
    // Raises the use count to 2, so the release below must leave this texture out of the recycled
    // list.
    std::shared_ptr<Mtl::Texture> kept = CVMetalTextureGetTexture(held);
    EXPECT_NE(kept, firstMetal.lock());
    CVMetalTextureRelease(held);
    EXPECT_EQ(CVMetalTextureCacheRecycledCount(cache), 0u);

    CVMetalTextureRelease(reused);
    EXPECT_EQ(CVMetalTextureCacheRecycledCount(cache), 1u);
    CVMetalTextureCacheFlush(cache, 0);
    EXPECT_EQ(CVMetalTextureCacheRecycledCount(cache), 0u);
    // The recycled list had the last strong reference, so the flush destroys the texture.
    EXPECT_TRUE(firstMetal.expired());

    // Never more than the limit waits for reuse.
    std::vector<CVMetalTextureRef> many;
    // All 11 textures are alive together, so none can reuse another's, and their release offers 11
    // for 8 places.
    for (size_t i = 0; i < RECYCLED_TEXTURE_LIMIT + 3; ++i)
        many.push_back(make(first, Mtl::PixelFormat::BGRA8Unorm));
    for (CVMetalTextureRef t : many)
        CVMetalTextureRelease(t);
    EXPECT_EQ(CVMetalTextureCacheRecycledCount(cache), RECYCLED_TEXTURE_LIMIT);
}

TEST_F(MetalTextureCacheTest, TexturesKeepTheirCacheAndBuffer) {
    CVPixelBufferRef pixels = buffer(2, 2, kCVPixelFormatType_32BGRA, 5);
    // Both counts are read before the texture exists, so the test checks the change and not an
    // absolute number.
    const CFIndex cacheRefs = CFGetRetainCount(cache);
    const CFIndex bufferRefs = CFGetRetainCount(pixels);
    CVMetalTextureRef texture = make(pixels, Mtl::PixelFormat::BGRA8Unorm);
    EXPECT_EQ(CFGetRetainCount(cache), cacheRefs + 1);
    EXPECT_EQ(CFGetRetainCount(pixels), bufferRefs + 1);
    // The cache's owner lets go first: the texture still works and frees it last.
    CVMetalTextureCacheRelease(cache);
    // Tells TearDown that the cache is already released.
    cache = nullptr;
    // The upload must still work with the texture's own reference keeping the cache alive.
    fill(pixels, 77);
    EXPECT_EQ(textureBytes(texture), planeBytes(pixels, 0, 4));
    CVMetalTextureRelease(texture);
    // The texture has returned its reference to the buffer; the fixture's own remains for
    // TearDown.
    EXPECT_EQ(CFGetRetainCount(pixels), bufferRefs);
}

}  // namespace
