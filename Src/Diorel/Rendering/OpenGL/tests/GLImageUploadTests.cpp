/*
 * Uploads images into textures in a live GL context, reads the resulting mip levels back and
 * compares them with known texel values. The upload tests start from textures created without
 * storage, since the uploader allocates it and refuses a texture that already has it. The later
 * tests drive the mipmap loader, which may finish at once or hold a generation pending behind a
 * fence until a repeated lookup or the end of a frame retires it. Refusals are checked by
 * exception message, and many tests end by checking that no GL error was raised.
 */
#include "Src/Diorel/Rendering/OpenGL/internal/GLImageToTextureUploader.h"
#include "Src/Diorel/Rendering/OpenGL/GLMipmapLoader.h"
#include "Src/Diorel/Rendering/OpenGL/internal/GLTextureDiorel.h"
#include "Src/Diorel/Rendering/OpenGL/tests/RenderingTestSupport.h"
#include "Src/Diorel/Graphics/TextureCreationDescriptor.h"
#include "Src/Image/BVImageBase.h"
#include "Src/Image/GPUUploadableImage.h"
#include "Src/OpenGL/Textures/ResourceManager.h"
#include "testing/base/Eventually.h"
#include "testing/gl/GLCallCounter.h"

#include <chrono>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

namespace {

using namespace BV::Diorel::Rendering;
using Format = BV::Graphics::INativeTexture::Format;
using MipmapMode = BV::Graphics::INativeTexture::MipmapMode;
using BV::Testing::GLBackendTest;

// DoNotAllocate leaves the texture with ID 0 until an upload succeeds, which is the state the
// uploader requires. For an array texture, depth carries the layer count.
std::shared_ptr<GLTextureDiorel> deferred(std::uint32_t width, std::uint32_t height, MipmapMode mode = MipmapMode::None,
                                          Format format = Format::RGBA8, std::uint32_t type = 0,
                                          std::uint32_t depth = 1) {
    TextureCreationDescriptor d;
    d.textureType = type;
    d.width = width;
    d.height = height;
    d.depth = depth;
    d.format = format;
    d.mipmapMode = mode;
    d.hints = TextureCreationHints::DoNotAllocate;
    return std::make_shared<GLTextureDiorel>(d);
}

// Each byte gets the same fill, so a texel's expected word does not depend on channel or byte
// order: 0x5A reads back as 0x5A5A5A5A.
BV::GPUUploadableImage rgbaImage(int width, int height, std::uint8_t fill = 0) {
    auto image = std::make_shared<BV::ImageBase>(width, height, BV::ColorSpace::RGBA, true);
    std::memset(image->data, fill, image->firstPlaneSize());
    return BV::GPUUploadableImage(std::static_pointer_cast<BV::ImageBase>(image));
}

// Returns one 32-bit word per texel. The texel count must cover the whole level, over all layers
// for an array target, because glGetTexImage writes the full level into the vector whatever its
// size. The raw binds go past the renderer's binding cache and leave nothing bound to the target
// on the active unit.
std::vector<std::uint32_t> level(const GLTexture& texture, GLenum target, int mip, std::size_t texels) {
    std::vector<std::uint32_t> pixels(texels);
    glBindTexture(target, texture.getTextureID());
    glGetTexImage(target, mip, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    glBindTexture(target, 0);
    return pixels;
}

TEST_F(GLBackendTest, PlainImagesFillANewTexture) {
    const GLImageToTextureUploader uploader;
    auto texture = deferred(4, 2);
    uploader.upload(texture, rgbaImage(4, 2, 0x5A), false);
    ASSERT_NE(texture->getTextureID(), 0u);
    EXPECT_EQ(level(*texture, GL_TEXTURE_2D, 0, 8), std::vector<std::uint32_t>(8, 0x5A5A5A5Au));
    // The first upload gave the texture its storage, so a second one is refused even though the
    // image's size still matches.
    EXPECT_EQ(BV_THROWN_MESSAGE(uploader.upload(texture, rgbaImage(4, 2), false)),
              "texture shouldn't be allocated at this time");
    EXPECT_EQ(glError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(GLBackendTest, MipmappedImagesAreOneAndAHalfTimesAsHigh) {
    const GLImageToTextureUploader uploader;
    // For a 4 x 4 texture the picture must be 4 + 4 / 2 = 6 rows high, so 6 is accepted and 9
    // refused. An empty message stands for an upload that did not throw.
    const std::pair<int, bool> heights[] = {{6, true}, {9, false}};
    for (const auto& row : heights) {
        const int height = row.first;
        const bool fits = row.second;
        auto texture = deferred(4, 4);
        const std::string message = BV_THROWN_MESSAGE(uploader.upload(texture, rgbaImage(4, height), true));
        EXPECT_EQ(message.empty(), fits) << height << ": " << message;
        if (!fits) {
            EXPECT_EQ(message, "Texture height is wrong for mipmapped image");
        }
    }
}

// Mipmapped marks levels made from level 0, and a plain upload resets it to None.
// MipmappedGenerated, despite its name, marks levels supplied from outside, and its mode survives
// the upload.
TEST_F(GLBackendTest, PlainUploadsDropGeneratedMipmapsButKeepSuppliedOnes) {
    const GLImageToTextureUploader uploader;
    auto generated = deferred(4, 4, MipmapMode::Mipmapped);
    uploader.upload(generated, rgbaImage(4, 4), false);
    EXPECT_EQ(generated->getMipmapMode(), MipmapMode::None);
    auto supplied = deferred(4, 4, MipmapMode::MipmappedGenerated);
    uploader.upload(supplied, rgbaImage(4, 4), false);
    EXPECT_EQ(supplied->getMipmapMode(), MipmapMode::MipmappedGenerated);
}

// A W x H texture with its band: a W x (H + H/2) picture whose top H/2 rows hold
// level 1 at the left and each further level beside the one before; level 0 below.
BV::GPUUploadableImage bandImage(int side) {
    auto image = std::make_shared<BV::ImageBase>(side, side + side / 2, BV::ColorSpace::RGBA, true);
    auto* texels = reinterpret_cast<std::uint32_t*>(image->data);
    // Indexing by row * side relies on rows being packed, with no padding between them.
    const auto fill = [&](int x, int y, int w, int h, std::uint32_t value) {
        for (int row = y; row < y + h; ++row)
            for (int column = x; column < x + w; ++column)
                texels[row * side + column] = value;
    };
    // For side 8 the picture is 8 x 12, and level 0 takes rows 4 to 11.
    fill(0, side / 2, side, side, 0x10101010u);
    int x = 0, y = 0;
    std::uint32_t value = 0x20202020u;
    // For side 8 this fills 4 x 4 at (0, 0), 2 x 2 at (4, 2) and 1 x 1 at (6, 3), then w becomes 0
    // and the loop ends. Adding w / 2 to y keeps the bottom edge of each level on row 3, directly
    // above level 0.
    for (int w = side / 2; w >= 1; w /= 2, value += 0x10101010u) {
        fill(x, y, w, w, value);
        x += w;
        y += w / 2;
    }
    return BV::GPUUploadableImage(std::static_pointer_cast<BV::ImageBase>(image));
}

// Band levels reach their mip levels, and the context's binding cache still tells
// the truth afterwards: the next cached bind of unit 0 really binds.
TEST_F(GLBackendTest, MipmappedUploadsFillTheBandLevelsAndKeepTheBindingCacheTrue) {
    const GLImageToTextureUploader uploader;
    // With caching off a repeated bind would reach GL anyway, and the check at the end would prove
    // nothing.
    render->stateCachingEnabled = true;
    GLuint other = 0;
    glGenTextures(1, &other);
    // Both units are recorded as holding this texture. If the upload rebound unit 0 without the
    // cache knowing, the later bind of the same texture there would be skipped as redundant.
    render->bindTexture(GL_TEXTURE_2D, other, 0);
    render->bindTexture(GL_TEXTURE_2D, other, 1);

    auto texture = deferred(8, 8, MipmapMode::MipmappedGenerated);
    uploader.upload(texture, bandImage(8), true);
    EXPECT_EQ(level(*texture, GL_TEXTURE_2D, 0, 64), std::vector<std::uint32_t>(64, 0x10101010u));
    EXPECT_EQ(level(*texture, GL_TEXTURE_2D, 1, 16), std::vector<std::uint32_t>(16, 0x20202020u));
    EXPECT_EQ(level(*texture, GL_TEXTURE_2D, 2, 4), std::vector<std::uint32_t>(4, 0x30303030u));
    EXPECT_EQ(level(*texture, GL_TEXTURE_2D, 3, 1), std::vector<std::uint32_t>(1, 0x40404040u));
    EXPECT_EQ(texture->getMipmapMode(), MipmapMode::MipmappedGenerated);

    render->bindTexture(GL_TEXTURE_2D, other, 0);
    GLint bound = -1, unit = -1;
    // The state is asked of GL itself, not of the cache. The 2D binding is reported for the active
    // unit, so the unit has to be checked along with it.
    glGetIntegerv(GL_ACTIVE_TEXTURE, &unit);
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    EXPECT_EQ(unit, GL_TEXTURE0);
    EXPECT_EQ(static_cast<GLuint>(bound), other);
    // Unbinding while the cache is still on keeps it from remembering unit 0 as holding a name
    // that is about to be deleted.
    render->bindTexture(GL_TEXTURE_2D, 0, 0);
    render->stateCachingEnabled = false;
    glDeleteTextures(1, &other);
    EXPECT_EQ(glError(), static_cast<GLenum>(GL_NO_ERROR));
}

// A refused upload leaves the texture without storage: it may be uploaded again.
TEST_F(GLBackendTest, ARefusedUploadLeavesTheTextureUnallocated) {
    const GLImageToTextureUploader uploader;
    // A 6 x 9 picture meets the height rule, 6 + 6 / 2 = 9, so only the power-of-two rule can
    // refuse it. The plain upload afterwards has no such rule and takes the same 6 x 6 texture.
    auto texture = deferred(6, 6);
    EXPECT_EQ(BV_THROWN_MESSAGE(uploader.upload(texture, rgbaImage(6, 9), true)),
              "Texture with mipmaps should have power of two size");
    EXPECT_EQ(texture->getTextureID(), 0u);
    EXPECT_EQ(glError(), static_cast<GLenum>(GL_NO_ERROR));
    uploader.upload(texture, rgbaImage(6, 6, 0x33), false);
    ASSERT_NE(texture->getTextureID(), 0u);
    EXPECT_EQ(level(*texture, GL_TEXTURE_2D, 0, 36), std::vector<std::uint32_t>(36, 0x33333333u));
}

TEST_F(GLBackendTest, MultiLevelImagesFillEveryGivenLevelAndLayer) {
    const GLImageToTextureUploader uploader;
    auto array =
        deferred(2, 2, MipmapMode::MipmappedGenerated, Format::RGBA8, TextureCreationDescriptor::Texture2DArray, 3);
    // Level 0: 3 layers of 2x2; level 1: 3 layers of 1x1; texel value = level * 16 + layer.
    auto image = std::make_shared<BV::ImageBase>(2, 9, BV::ColorSpace::RGBA, true);  // 15 texels used of 18
    auto* texels = reinterpret_cast<std::uint32_t*>(image->data);
    for (int layer = 0; layer < 3; ++layer)
        for (int t = 0; t < 4; ++t)
            texels[layer * 4 + t] = static_cast<std::uint32_t>(layer);
    // Level 0 uses 3 * 4 = 12 texels, so level 1 starts at index 12 with one texel per layer: 16,
    // 17 and 18.
    for (int layer = 0; layer < 3; ++layer)
        texels[12 + layer] = static_cast<std::uint32_t>(16 + layer);
    const BV::GPUUploadableImage uploadable(std::static_pointer_cast<BV::ImageBase>(image));
    // The layer count given here is not the texture's 3. The calls below correct one field at a
    // time, and because a refusal allocates nothing, the same texture can serve for all of them.
    MultiplePlanesInfo planes{2, 2, 1, 2, 1};
    EXPECT_EQ(BV_THROWN_MESSAGE(uploader.upload(array, uploadable, planes)),
              "Array count is not equal to texture array size");
    planes.arrayCount = 3;
    planes.lastLevel = 2;  // the texture has two levels
    EXPECT_EQ(BV_THROWN_MESSAGE(uploader.upload(array, uploadable, planes)),
              "Last level is beyond the texture's mipmap levels");
    planes.lastLevel = 1;
    uploader.upload(array, uploadable, planes);
    EXPECT_EQ(level(*array, GL_TEXTURE_2D_ARRAY, 1, 3), (std::vector<std::uint32_t>{16, 17, 18}));
    // Layers follow one another in the read-back, so index 8 is the first texel of layer 2.
    EXPECT_EQ(level(*array, GL_TEXTURE_2D_ARRAY, 0, 12)[8], 2u);
    EXPECT_EQ(glError(), static_cast<GLenum>(GL_NO_ERROR));

    // An image that holds fewer bytes than its levels is refused before any read.
    auto small =
        deferred(2, 2, MipmapMode::MipmappedGenerated, Format::RGBA8, TextureCreationDescriptor::Texture2DArray, 3);
    // A 2 x 2 image holds 16 bytes, while the two levels need 15 texels or 60 bytes. The plane
    // description is the one just accepted, which leaves the byte count as the only ground for
    // refusal.
    const BV::GPUUploadableImage tooSmall(
        std::static_pointer_cast<BV::ImageBase>(std::make_shared<BV::ImageBase>(2, 2, BV::ColorSpace::RGBA, true)));
    EXPECT_EQ(BV_THROWN_MESSAGE(uploader.upload(small, tooSmall, planes)),
              "Image holds fewer bytes than its levels need");
}

// Each test gets a fresh loader, so its pending count concerns that test's textures only.
class MipmapLoaderTest : public GLBackendTest {
protected:
    std::shared_ptr<GLTextureDiorel> texture(Format format = Format::RGBA8) {
        TextureCreationDescriptor d;
        d.width = d.height = 8;
        d.format = format;
        d.mipmapMode = MipmapMode::None;
        auto made = std::make_shared<GLTextureDiorel>(d);
        // Starting from a count of 1 makes a finished generation visible: an 8 x 8 texture then
        // reports 4 levels, of sizes 8, 4, 2 and 1.
        made->setMipmapCount(1);
        return made;
    }
    GLMipmapLoader loader;
};

TEST_F(MipmapLoaderTest, SynchronousGenerationIsUsableAtOnce) {
    auto made = texture();
    EXPECT_TRUE(loader.genMipmaps(made, GLMipmapLoader::RunMode::Synchronous));
    EXPECT_EQ(made->getMipmapMode(), MipmapMode::Mipmapped);
    EXPECT_EQ(made->getMipmapCount(), 4u);
    // Float textures cannot generate: pending, and never usable.
    auto floats = texture(Format::RGBA32F);
    EXPECT_FALSE(loader.genMipmaps(floats, GLMipmapLoader::RunMode::Synchronous));
    EXPECT_EQ(floats->getMipmapMode(), MipmapMode::GenerationPending);
}

TEST_F(MipmapLoaderTest, AsynchronousGenerationBecomesUsableWhenItsFenceSignals) {
    auto made = texture();
    // Averaging a uniform colour gives the same colour, so the 1 x 1 level has a known value.
    std::vector<std::uint32_t> base(64, 0xFF00FF00u);
    made->update(base.data(), 0);
    EXPECT_FALSE(loader.genMipmaps(made, GLMipmapLoader::RunMode::AsyncPoll));
    EXPECT_EQ(made->getMipmapMode(), MipmapMode::GenerationPending);
    // Repeating the same call is what polls the fence; it returns true once the levels can be
    // used.
    EXPECT_TRUE(QuorTesting::eventually([&] { return loader.genMipmaps(made, GLMipmapLoader::RunMode::AsyncPoll); }));
    EXPECT_EQ(loader.pendingCount(), 0u);
    EXPECT_EQ(level(*made, GL_TEXTURE_2D, 3, 1)[0], 0xFF00FF00u);  // the 1x1 level was generated
}

TEST_F(MipmapLoaderTest, EveryRetiredGenerationDeletesItsFence) {
    enum class Retire { PollingLookup, GpuWaitLookup, EndOfFrame };
    for (const Retire way : {Retire::PollingLookup, Retire::GpuWaitLookup, Retire::EndOfFrame}) {
        SCOPED_TRACE(static_cast<int>(way));
        auto made = texture();
        // The end-of-frame case also starts with a GPU-wait request, but from then on only
        // endFrame is called, so no lookup can retire the generation.
        const auto mode =
            way == Retire::PollingLookup ? GLMipmapLoader::RunMode::AsyncPoll : GLMipmapLoader::RunMode::AsyncGpuWait;
        BV::Testing::GLCallCounter counter;
        EXPECT_FALSE(loader.genMipmaps(made, mode));
        EXPECT_TRUE(QuorTesting::eventually([&] {
            if (way == Retire::EndOfFrame)
                loader.endFrame();
            else
                loader.genMipmaps(made, mode);
            return loader.pendingCount() == 0;
        }));
        // Exactly one deletion: none would leave the fence behind, and two would delete it twice.
        EXPECT_EQ(counter.counts().deleteSync, 1u);
    }
}

TEST_F(MipmapLoaderTest, FailedGenerationsAreRetiredInsteadOfLeftPending) {
    auto floats = texture(Format::RGBA32F);
    EXPECT_FALSE(loader.genMipmaps(floats, GLMipmapLoader::RunMode::AsyncGpuWait));
    EXPECT_TRUE(QuorTesting::eventually([&] {
        // Retiring a failed generation removes it from the pending list but does not make the
        // texture usable. Its mode stays GenerationPending, and asking again still returns false.
        loader.endFrame();
        return loader.pendingCount() == 0;
    }));
    EXPECT_EQ(floats->getMipmapMode(), MipmapMode::GenerationPending);
    EXPECT_FALSE(loader.genMipmaps(floats, GLMipmapLoader::RunMode::AsyncGpuWait));
}

}  // namespace
