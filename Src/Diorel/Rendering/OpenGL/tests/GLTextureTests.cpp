/*
 * Builds textures from descriptors through the back end's factory and checks what comes out: the
 * concrete class, the GL storage, the texels and the messages of refused requests. A typical test
 * fills a descriptor, passes it to make, casts the result to the class it expects, uploads with
 * update and reads the texels back with raw GL calls. Most tests run on GLBackendTest, whose
 * context must be current whenever a texture is made, used or destroyed. Raw GL binds go past the
 * render context's state cache, so a test that goes on creating textures after them resets that
 * cache.
 */
#include "Src/Diorel/Rendering/OpenGL/internal/GLFramebufferTexture.h"
#include "Src/Diorel/Rendering/OpenGL/internal/GLTextureDiorel.h"
#include "Src/Diorel/Rendering/OpenGL/internal/GLTextureLegacy.h"
#include "Src/Diorel/Rendering/OpenGL/tests/RenderingTestSupport.h"
#include "Src/Diorel/Graphics/TextureCreationDescriptor.h"
#include "Src/OpenGL/Textures/TextureBase.h"
#include "Src/PlatformSpecific/ObjectiveC/BVImageObjC.h"
#include "testing/engine/LogCapture.h"
#include "testing/gl/GLCallCounter.h"

#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <numeric>
#include <vector>

namespace {

using namespace BV::Diorel::Rendering;
using Format = BV::Graphics::INativeTexture::Format;
using MipmapMode = BV::Graphics::INativeTexture::MipmapMode;
using BV::Testing::GLBackendTest;

// Fills in the size, format and mipmap mode and leaves the other fields at the descriptor's
// defaults, so a test sets depth, type, hints, samples or data afterwards. The default mode None
// still gives a full mipmap chain, while Single gives one level.
TextureCreationDescriptor descriptor2D(std::uint32_t width, std::uint32_t height, Format format,
                                       MipmapMode mode = MipmapMode::None) {
    TextureCreationDescriptor d;
    d.width = width;
    d.height = height;
    d.format = format;
    d.mipmapMode = mode;
    return d;
}

// Takes ownership of the raw pointer from the factory. The concrete class depends on the
// descriptor, which is why callers use dynamic_cast. Results held in a test body die at its end,
// before TearDown destroys the context.
std::unique_ptr<BV::Graphics::INativeTexture> make(const TextureCreationDescriptor& d) {
    return std::unique_ptr<BV::Graphics::INativeTexture>(GLTexture::create(d));
}

// Reads one property of one mipmap level straight from GL, so it checks the real storage and not
// what the texture object says of itself. It leaves nothing bound to the target on the active
// unit.
GLint levelParameter(GLenum target, GLuint texture, GLint level, GLenum name) {
    glBindTexture(target, texture);
    GLint value = 0;
    // GL has no level query for a cube map as a whole, only for a single face, so the +X face
    // stands for all six.
    glGetTexLevelParameteriv(target == GL_TEXTURE_CUBE_MAP ? GL_TEXTURE_CUBE_MAP_POSITIVE_X : target, level, name,
                             &value);
    glBindTexture(target, 0);
    return value;
}

// One expected mapping from the engine's format to GL. The byte count is also the exact size of a
// 1x1 upload in that format.
struct FormatRow {
    Format format;
    GLenum internalFormat;
    std::uint32_t bytesPerTexel;
};

class TextureFormats : public GLBackendTest, public ::testing::WithParamInterface<FormatRow> {};

TEST_P(TextureFormats, EveryFormatAllocatesItsFullChainInItsOwnInternalFormat) {
    const FormatRow row = GetParam();
    // No data is given here, so the checks below show that creation alone allocates all the
    // levels.
    auto texture = make(descriptor2D(16, 8, row.format));
    auto* gl = dynamic_cast<GLTextureDiorel*>(texture.get());
    ASSERT_NE(gl, nullptr);
    EXPECT_EQ(gl->getInternalFormat(), row.internalFormat);
    EXPECT_EQ(gl->bytesPerTexel(), row.bytesPerTexel);
    EXPECT_EQ(gl->getMipmapCount(), 5u);  // 16x8 .. 1x1
    EXPECT_EQ(static_cast<GLenum>(levelParameter(GL_TEXTURE_2D, gl->getTextureID(), 0, GL_TEXTURE_INTERNAL_FORMAT)),
              row.internalFormat);
    // The five levels are 16x8, 8x4, 4x2, 2x1 and 1x1, so the last one has index 4 and width 16 >>
    // 4 = 1. A level that was never allocated would report width 0.
    EXPECT_EQ(levelParameter(GL_TEXTURE_2D, gl->getTextureID(), 4, GL_TEXTURE_WIDTH), 1);
    // Reading the error also clears it, so the check after the upload speaks for the upload alone.
    EXPECT_EQ(glError(), static_cast<GLenum>(GL_NO_ERROR));
    // Filling the last level with texels of the format's size raises no error.
    std::vector<std::uint8_t> texels(row.bytesPerTexel, 0);
    // The buffer holds exactly one texel, which is all that the 1x1 level 4 takes.
    gl->update(texels.data(), 4);
    EXPECT_EQ(glError(), static_cast<GLenum>(GL_NO_ERROR));
}

// Formats are given by number, so renumbering the enum fails these rows. Values 9 to 15 are left
// out because they are compressed formats with no upload format, and
// CompressedFormatsMapWithoutAnUploadPath covers them.
INSTANTIATE_TEST_SUITE_P(Table, TextureFormats,
                         ::testing::Values(FormatRow{Format(1), GL_R8, 1}, FormatRow{Format(2), GL_RG8, 2},
                                           FormatRow{Format(3), GL_RGBA8, 4}, FormatRow{Format(4), GL_R32F, 4},
                                           FormatRow{Format(5), GL_RG32F, 8}, FormatRow{Format(6), GL_RGBA32F, 16},
                                           FormatRow{Format(7), GL_DEPTH24_STENCIL8, 4},
                                           FormatRow{Format(8), GL_LUMINANCE, 1}, FormatRow{Format(16), GL_RGBA16UI, 8},
                                           FormatRow{Format(17), GL_RGBA32UI, 16}, FormatRow{Format(18), GL_RGBA16I, 8},
                                           FormatRow{Format(19), GL_RGBA32I, 16},
                                           FormatRow{Format(20), GL_RGB10_A2UI, 4},
                                           FormatRow{Format(21), GL_RGB10_A2, 4}));

// The float formats keep every channel of every texel as given, far outside
// what a byte or packed integer format could hold.
TEST_F(GLBackendTest, FloatFormatsReadBackTheValuesGiven) {
    struct Case {
        Format format;
        GLenum internalFormat, pixelsFormat;
        std::uint32_t channels;
    };
    // The pixel format serves twice: it is compared with the texture's own, and it is the layout
    // in which the texels are read back.
    const Case cases[] = {{Format::R32F, GL_R32F, GL_RED, 1},
                          {Format::RG32F, GL_RG32F, GL_RG, 2},
                          {Format::RGBA32F, GL_RGBA32F, GL_RGBA, 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.format));
        auto texture = make(descriptor2D(3, 2, c.format, MipmapMode::Single));
        auto* gl = dynamic_cast<GLTextureDiorel*>(texture.get());
        ASSERT_NE(gl, nullptr);
        EXPECT_EQ(gl->getInternalFormat(), c.internalFormat);
        EXPECT_EQ(gl->getPixelsFormat(), c.pixelsFormat);
        std::vector<float> values(3 * 2 * c.channels);
        // Signs alternate and each value differs: index 0 gives 1234.5678 and index 1 gives about
        // -1234.71. A clamped, rounded or misplaced channel therefore shows up.
        for (std::size_t i = 0; i < values.size(); ++i)
            values[i] = (i % 2 ? -1.0f : 1.0f) * (1234.5678f + static_cast<float>(i) / 7.0f);
        gl->update(values.data(), 0);
        std::vector<float> back(values.size(), 0.0f);
        // The smallest row is 3 texels of 4 bytes, 12 in all, which is a multiple of GL's default
        // pack alignment of 4. Rows thus come back without padding and fit the vector exactly.
        glBindTexture(GL_TEXTURE_2D, gl->getTextureID());
        glGetTexImage(GL_TEXTURE_2D, 0, c.pixelsFormat, GL_FLOAT, back.data());
        glBindTexture(GL_TEXTURE_2D, 0);
        // The binds above bypassed the state cache, and the next pass of the loop creates another
        // texture through the back end.
        render->resetStateCache();
        // Exact comparison is right here, because 32-bit floats go in and out of 32-bit float
        // storage without conversion.
        EXPECT_EQ(back, values);
        EXPECT_EQ(glError(), static_cast<GLenum>(GL_NO_ERROR));
    }
}

TEST_F(GLBackendTest, CompressedFormatsMapWithoutAnUploadPath) {
    for (std::uint32_t value = 9; value <= 15; ++value) {
        const auto& info = GLTexture::formatInfo(Format(value));
        EXPECT_NE(info.internalFormat, 0u) << value;
        // A pixel format of 0 marks a format that has an internal format but no layout for
        // uploading plain texels.
        EXPECT_EQ(info.pixelsFormat, 0u) << value;
        EXPECT_THROW(GLTexture::toBVTextureFormat(Format(value)), BV::Exception);
    }
    EXPECT_EQ(GLTexture::formatInfo(Format(10)).internalFormat, static_cast<std::uint32_t>(GL_COMPRESSED_RGB8_ETC2));
}

TEST_F(GLBackendTest, DescriptorsThatCannotBeBuiltAreRefusedWithTheirReason) {
    // The limit comes from the resolver's caps, so the expected message fits whatever the driver
    // allows.
    const std::int32_t maximum = resolver->getCaps().maxTextureSize;
    struct Case {
        TextureCreationDescriptor descriptor;
        std::string message;
    };
    std::vector<Case> cases;
    // Only the height is too large, by one. With a limit of 16384 the message ends in "4096 16385
    // max is 16384".
    cases.push_back({descriptor2D(4096, maximum + 1, Format::RGBA8),
                     "Texture creation: width or height exceeds max allowed, 4096 " + std::to_string(maximum + 1) +
                         " max is " + std::to_string(maximum)});
    auto twoDeep = descriptor2D(4, 4, Format::RGBA8);
    twoDeep.depth = 2;
    cases.push_back({twoDeep, "Invalid texture depth for texture 2D."});
    // The descriptors below are copied from one another, so each inherits what the previous one
    // set: cube and array start from twoDeep, and volume takes its depth of 0 from array.
    auto cube = twoDeep;
    cube.textureType = TextureCreationDescriptor::TextureCube;
    // The six faces are implied by the type and are not counted as depth, so 6 is refused. The
    // cube maps built elsewhere in these tests leave depth at its default.
    cube.depth = 6;
    cases.push_back({cube, "Invalid texture depth 6 for texture cube map."});
    auto array = twoDeep;
    array.textureType = TextureCreationDescriptor::Texture2DArray;
    array.depth = 0;
    cases.push_back({array, "Invalid array size 0 for texture 2d array."});
    auto volume = array;
    volume.textureType = TextureCreationDescriptor::Texture3D;
    cases.push_back({volume, "Invalid texture depth 0 for texture 3D."});
    auto unknownType = descriptor2D(4, 4, Format::RGBA8);
    unknownType.textureType = 4;
    cases.push_back({unknownType, "Invalid texture type."});
    auto deferredWithData = descriptor2D(4, 4, Format::RGBA8);
    const std::uint32_t texels[16] = {};
    // A deferred texture has no storage at creation, so there is nowhere to put initial texels and
    // the combination is refused.
    deferredWithData.hints = TextureCreationHints::DoNotAllocate;
    deferredWithData.data = texels;
    cases.push_back(
        {deferredWithData, "Cannot upload image to texture since TextureCreationHints::DoNotAllocate flag set."});
    // 21 is the highest format in the table above and 1 the lowest, so 22 and 0 lie just outside
    // either end.
    cases.push_back({descriptor2D(4, 4, Format(22)), "unknown format"});
    cases.push_back({descriptor2D(4, 4, Format(0)), "unknown format"});
    // BV_THROWN_MESSAGE gives an empty string when nothing is thrown, so a descriptor that is
    // wrongly accepted fails the comparison too.
    for (const auto& c : cases)
        EXPECT_EQ(BV_THROWN_MESSAGE(make(c.descriptor)), c.message);
}

TEST_F(GLBackendTest, InitialTexelsFillEveryLayerFaceAndSuppliedLevel) {
    // A 2x2 RGBA8 3D texture of depth 2 with both levels given (mode 3): the
    // second level (1x1x1) follows the first directly.
    TextureCreationDescriptor volume = descriptor2D(2, 2, Format::RGBA8, MipmapMode::MipmappedGenerated);
    volume.textureType = TextureCreationDescriptor::Texture3D;
    volume.depth = 2;
    // Level 0 takes 2 * 2 * 2 = 8 texels and level 1 takes one, so the ninth element, texels[8],
    // is the whole second level.
    std::vector<std::uint32_t> texels(2 * 2 * 2 + 1);
    // Consecutive values make each texel distinct, so a shifted slice or level would be noticed.
    // The last one is 0x01020308.
    std::iota(texels.begin(), texels.end(), 0x01020300u);
    volume.data = texels.data();
    auto texture = make(volume);
    auto* gl = dynamic_cast<GLTexture*>(texture.get());
    ASSERT_NE(gl, nullptr);
    EXPECT_EQ(gl->getMipmapCount(), 2u);
    glBindTexture(GL_TEXTURE_3D, gl->getTextureID());
    std::vector<std::uint32_t> level0(8), level1(1);
    glGetTexImage(GL_TEXTURE_3D, 0, GL_RGBA, GL_UNSIGNED_BYTE, level0.data());
    glGetTexImage(GL_TEXTURE_3D, 1, GL_RGBA, GL_UNSIGNED_BYTE, level1.data());
    EXPECT_EQ(level0, std::vector<std::uint32_t>(texels.begin(), texels.begin() + 8));
    EXPECT_EQ(level1[0], texels[8]);

    // A cube map: faces +X .. -Z one after the other; only the base level is
    // filled in mode 0.
    TextureCreationDescriptor cube = descriptor2D(1, 1, Format::RGBA8);
    cube.textureType = TextureCreationDescriptor::TextureCube;
    std::array<std::uint32_t, 6> faces{1, 2, 3, 4, 5, 6};
    cube.data = faces.data();
    auto cubeTexture = make(cube);
    auto* glCube = dynamic_cast<GLTexture*>(cubeTexture.get());
    glBindTexture(GL_TEXTURE_CUBE_MAP, glCube->getTextureID());
    // The six face targets are consecutive GL constants starting at +X, so adding the index walks
    // them in the order of the supplied data.
    for (int face = 0; face < 6; ++face) {
        std::uint32_t texel = 0;
        glGetTexImage(GL_TEXTURE_CUBE_MAP_POSITIVE_X + face, 0, GL_RGBA, GL_UNSIGNED_BYTE, &texel);
        EXPECT_EQ(texel, faces[face]) << face;
    }

    // A 2D array: a region update of layer 1 only.
    TextureCreationDescriptor array = descriptor2D(1, 1, Format::R8);
    array.textureType = TextureCreationDescriptor::Texture2DArray;
    // For an array texture depth is the number of layers, and getArraySize reports it.
    array.depth = 3;
    auto arrayTexture = make(array);
    EXPECT_EQ(arrayTexture->getArraySize(), 3u);
    const std::uint8_t value = 0x7F;
    // The first three arguments are the origin and the next three the extent, so this writes a
    // single texel at layer 1. The last argument is the mipmap level.
    arrayTexture->update(0, 0, 1, 1, 1, 1, &value, 0);
    glBindTexture(GL_TEXTURE_2D_ARRAY, dynamic_cast<GLTexture*>(arrayTexture.get())->getTextureID());
    std::array<std::uint8_t, 3> layers{};
    // Each row is one byte. With the default alignment of 4, GL would place the layers at offsets
    // 0, 4 and 8 and write past the three-byte array.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D_ARRAY, 0, GL_RED, GL_UNSIGNED_BYTE, layers.data());
    // Layers 0 and 2 were never given texels, so their contents are not compared.
    EXPECT_EQ(layers[1], value);
    EXPECT_EQ(glError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(GLBackendTest, CubeRegionsPastTheLastFaceAreRefused) {
    TextureCreationDescriptor cube = descriptor2D(1, 1, Format::RGBA8);
    cube.textureType = TextureCreationDescriptor::TextureCube;
    auto texture = make(cube);
    std::array<std::uint32_t, 2> texels{};
    // The region starts at face 5, which exists, but is two faces deep and would end at 7 of 6.
    EXPECT_EQ(BV_THROWN_MESSAGE(texture->update(0, 0, 5, 1, 1, 2, texels.data(), 0)),
              "Invalid depth index for cubemap");
    auto flat = make(descriptor2D(1, 1, Format::RGBA8));
    // A 2D texture has only depth index 0, so a region that starts at 1 is refused even though it
    // is one texel deep.
    EXPECT_EQ(BV_THROWN_MESSAGE(flat->update(0, 0, 1, 1, 1, 1, texels.data(), 0)), "Invalid texture depth");
}

TEST_F(GLBackendTest, DeferredTexturesAllocateOnTheirFirstUpdate) {
    auto d = descriptor2D(2, 2, Format::RGBA8, MipmapMode::Single);
    // Creation with this hint makes no GL name: the ID stays 0 and sampler parameters are refused
    // until the first update allocates the texture.
    d.hints = TextureCreationHints::DoNotAllocate;
    auto texture = make(d);
    auto* gl = dynamic_cast<GLTextureDiorel*>(texture.get());
    EXPECT_EQ(gl->getTextureID(), 0u);
    EXPECT_EQ(BV_THROWN_MESSAGE(gl->texParameteri(GL_TEXTURE_MIN_FILTER, GL_LINEAR)), "texture is not allocated yet");
    const std::array<std::uint32_t, 4> texels{0xFF0000FFu, 2, 3, 4};
    gl->update(texels.data(), 0);
    ASSERT_NE(gl->getTextureID(), 0u);
    glBindTexture(GL_TEXTURE_2D, gl->getTextureID());
    std::array<std::uint32_t, 4> read{};
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, read.data());
    EXPECT_EQ(read, texels);
}

TEST_F(GLBackendTest, MultisampledAndRenderTargetDepthTexturesAreRenderBuffers) {
    auto d = descriptor2D(8, 8, Format::RGBA8);
    d.samples = 4;
    auto texture = make(d);
    auto* face = dynamic_cast<GLFramebufferTexture*>(texture.get());
    ASSERT_NE(face, nullptr);
    // The descriptor asked for mode None, which gives a plain texture a full chain, but a render
    // buffer has one level and reports Single.
    EXPECT_EQ(face->getMipmapCount(), 1u);
    EXPECT_EQ(face->getSamples(), 4u);
    EXPECT_EQ(face->getMipmapMode(), MipmapMode::Single);
    // Two samples is the least that needs a render buffer; one is a plain texture.
    for (const std::uint32_t samples : {1u, 2u}) {
        auto edge = descriptor2D(8, 8, Format::RGBA8);
        edge.samples = samples;
        auto made = make(edge);
        auto* buffer = dynamic_cast<GLFramebufferTexture*>(made.get());
        EXPECT_EQ(buffer != nullptr, samples == 2) << samples << " samples";
        if (buffer)
            EXPECT_EQ(buffer->getSamples(), samples);
        else
            EXPECT_NE(dynamic_cast<GLTextureDiorel*>(made.get()), nullptr) << samples << " samples";
    }
    const std::uint32_t texel = 0;
    // Both overloads of update, the whole level and the region, must refuse.
    EXPECT_EQ(BV_THROWN_MESSAGE(face->update(&texel, 0)), "GLFramebufferTexture is not allowed to be updated by data");
    EXPECT_EQ(BV_THROWN_MESSAGE(face->update(0, 0, 0, 1, 1, 1, &texel, 0)),
              "GLFramebufferTexture is not allowed to be updated by data");

    // The Shared hint alone is enough to select the legacy class.
    auto shared = descriptor2D(4, 4, Format::RGBA8);
    shared.hints = TextureCreationHints::Shared;
    auto legacy = make(shared);
    EXPECT_NE(dynamic_cast<GLTextureLegacy*>(legacy.get()), nullptr);
}

// A single-level pixel-buffer texture is a legacy texture over a system pixel buffer, which
// the CPU sees between lock and unlock; other mipmap modes stay plain GL textures.
TEST_F(GLBackendTest, SingleLevelPixelBufferTexturesLiveInAPixelBuffer) {
    auto d = descriptor2D(2, 2, Format::RGBA8);
    d.hints = TextureCreationHints::PixelBuffer;
    d.mipmapMode = MipmapMode::None;
    // The temporary texture lives until the end of the statement, so the cast pointer is compared
    // while it is still valid.
    EXPECT_NE(dynamic_cast<GLTextureDiorel*>(make(d).get()), nullptr);
    d.mipmapMode = MipmapMode::Single;
    auto made = make(d);
    auto* legacy = dynamic_cast<GLTextureLegacy*>(made.get());
    ASSERT_NE(legacy, nullptr);
    ASSERT_TRUE(legacy->getTexture()->isPixelBufferTexture());
    EXPECT_EQ(legacy->getMipmapMode(), MipmapMode::Single);
    EXPECT_EQ(legacy->getWidth(), 2u);
    const std::array<std::uint32_t, 4> texels{0xFF0000FFu, 0xFF00FF00u, 0xFFFF0000u, 0xFFFFFFFFu};
    legacy->update(texels.data(), 0);
    std::shared_ptr<BV::ImageObjC> image;
    legacy->readToImageSync(image);
    ASSERT_TRUE(image);
    // The pixel buffer keeps its texels blue first.
    ASSERT_EQ(image->colorSpace, BV::ColorSpace::BGRA);
    // Swaps the lowest byte with the third and keeps green and alpha in place: 0xFF0000FF becomes
    // 0xFFFF0000. White is the same in both orders, so the last texel is compared unconverted.
    const auto bgra = [](std::uint32_t rgba) {
        return (rgba & 0xFF00FF00u) | ((rgba & 0xFFu) << 16) | ((rgba >> 16) & 0xFFu);
    };
    std::array<std::uint32_t, 4> read{};
    // Rows are copied one by one because the image may pad them: bytesPerRow can be more than the
    // 8 bytes that two texels take.
    for (int row = 0; row < 2; ++row)
        std::memcpy(&read[row * 2], image->data + image->bytesPerRow * row, 8);
    EXPECT_EQ(read, (std::array<std::uint32_t, 4>{bgra(texels[0]), bgra(texels[1]), bgra(texels[2]), texels[3]}));
    EXPECT_EQ(glError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(GLBackendTest, SamplerParametersReachGLOnlyWhenTheyChange) {
    auto texture = make(descriptor2D(4, 4, Format::RGBA8));
    auto* gl = dynamic_cast<GLTextureDiorel*>(texture.get());
    // The glGetTexParameteriv at the end reads whatever is bound to this target, so the texture
    // has to stay bound throughout.
    glBindTexture(GL_TEXTURE_2D, gl->getTextureID());
    BV::Testing::GLCallCounter counter;
    gl->texParameteri(GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    gl->texParameteri(GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    // The second, identical call is stopped by the texture's cached value. The counts are running
    // totals, so the border colour pair below raises this to 2.
    EXPECT_EQ(counter.counts().texParameter, 1u);
    const float border[4] = {1, 0, 0, 1};
    gl->texParameterfv(GL_TEXTURE_BORDER_COLOR, border);
    gl->texParameterfv(GL_TEXTURE_BORDER_COLOR, border);
    EXPECT_EQ(counter.counts().texParameter, 2u);
    const float nan[4] = {NAN, 0, 0, 0};
    gl->texParameterfv(GL_TEXTURE_BORDER_COLOR, nan);
    gl->texParameterfv(GL_TEXTURE_BORDER_COLOR, nan);
    EXPECT_EQ(counter.counts().texParameter, 4u);  // NaN never equals the cache
    // A border colour needs four floats, so a span of three is refused.
    EXPECT_EQ(BV_THROWN_MESSAGE(gl->texParameterfv(GL_TEXTURE_BORDER_COLOR, std::span<const float>(border, 3))),
              "Incorrect float array length.");
    // The capture has to exist before the refused call, which both logs a message and throws.
    BV::Testing::LogCapture log;
    EXPECT_EQ(BV_THROWN_MESSAGE(gl->texParameteri(GL_TEXTURE_BASE_LEVEL, 0)), "Unknown texture parameter");
    EXPECT_EQ(log.count("Only min,mag,wrap_s/t/r is allowed"), 1u);
    GLint filter = 0;
    // Asks GL itself, which shows that the refused calls left the filter as it was set.
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &filter);
    EXPECT_EQ(filter, GL_LINEAR);
}

TEST_F(GLBackendTest, MipmapModesFollowGenerationAndInvalidation) {
    auto generated = make(descriptor2D(8, 8, Format::RGBA8));
    auto* gl = dynamic_cast<GLTexture*>(generated.get());
    // Generating levels moves the mode from None to Mipmapped, and invalidating them moves it
    // back.
    gl->genMipmaps();
    EXPECT_EQ(gl->getMipmapMode(), MipmapMode::Mipmapped);
    gl->invalidateMipmaps();
    EXPECT_EQ(gl->getMipmapMode(), MipmapMode::None);

    auto supplied = make(descriptor2D(8, 8, Format::RGBA8, MipmapMode::MipmappedGenerated));
    // In this mode the caller supplies the levels, so invalidation leaves the mode alone.
    supplied->invalidateMipmaps();
    EXPECT_EQ(supplied->getMipmapMode(), MipmapMode::MipmappedGenerated);

    // Float textures cannot generate: the mode stays.
    auto floats = make(descriptor2D(8, 8, Format::RGBA32F));
    dynamic_cast<GLTexture*>(floats.get())->genMipmaps();
    EXPECT_EQ(floats->getMipmapMode(), MipmapMode::None);
}

// The expected value is the largest of 1, 2, 4 and 8 that divides the row size, these being the
// alignments GL accepts: 12 gives 4, 6 gives 2 and 24 gives 8. The function is static and pure
// arithmetic, so no GL context is needed.
TEST(GLTextureRules, UnpackAlignmentFollowsTheRowSize) {
    const std::pair<std::uint32_t, int> rows[] = {{12, 4}, {3, 1}, {16, 8}, {6, 2}, {24, 8}, {4, 4}};
    for (const auto& [bytes, alignment] : rows)
        EXPECT_EQ(GLTexture::unpackAlignmentFor(bytes), alignment) << bytes;
}

TEST_F(GLBackendTest, DestroyingATextureForgetsItInTheStateCache) {
    // The test is about the cache's record of bound textures, so caching is switched on
    // explicitly.
    render->stateCachingEnabled = true;
    auto texture = make(descriptor2D(4, 4, Format::RGBA8));
    const auto name = dynamic_cast<GLTexture*>(texture.get())->getTextureID();
    render->bindTexture(GL_TEXTURE_2D, name, 3);
    // GL may hand a deleted name out again. If unit 3 still recorded the old name, a later bind of
    // a new texture with that name could be taken for redundant and skipped.
    texture.reset();
    EXPECT_EQ(render->boundTextures[3], BV::GLState::UNKNOWN);
    EXPECT_FALSE(render->tryGetBoundTexture(3).has_value());
}

TEST_F(GLBackendTest, LegacyTexturesUploadAndReadBackTheirPixels) {
    GLTextureLegacy texture(2, 2, Format::RGBA8, MipmapMode::None);
    const std::array<std::uint32_t, 4> texels{0xFF0000FFu, 0xFF00FF00u, 0xFFFF0000u, 0xFFFFFFFFu};
    texture.update(texels.data(), 0);
    const std::uint32_t corner = 0xFF123456u;
    // Overwrites only the texel at (1, 1), which is index 1 * 2 + 1 = 3. The other three must
    // survive.
    texture.update(1, 1, 0, 1, 1, 1, &corner, 0);
    std::shared_ptr<BV::ImageObjC> image;
    texture.readToImageSync(image);
    ASSERT_TRUE(image);
    ASSERT_EQ(image->width, 2);
    std::array<std::uint32_t, 4> read{};
    for (int row = 0; row < 2; ++row)
        std::memcpy(&read[row * 2], image->data + image->bytesPerRow * row, 8);
    EXPECT_EQ(read, (std::array<std::uint32_t, 4>{texels[0], texels[1], texels[2], corner}));
    // A matching image is refilled in place.
    BV::ImageObjC* same = image.get();
    texture.readToImageSync(image);
    EXPECT_EQ(image.get(), same);

    EXPECT_EQ(BV_THROWN_MESSAGE(texture.update(texels.data(), 1)), "Legacy texture only supports base level");
    // The region starts at 1 and is 2 wide, so it would end at 3 in a texture of width 2.
    EXPECT_EQ(BV_THROWN_MESSAGE(texture.update(1, 1, 0, 2, 2, 1, texels.data(), 0)),
              "Legacy texture region lies outside the texture");
    // Format 2 is the two-channel GL_RG8 of the table above, which the legacy class does not take.
    EXPECT_EQ(BV_THROWN_MESSAGE(GLTextureLegacy(2, 2, Format(2), MipmapMode::None)),
              "Only RGBA and Depth format is now supported");
    EXPECT_EQ(glError(), static_cast<GLenum>(GL_NO_ERROR));
}

}  // namespace
