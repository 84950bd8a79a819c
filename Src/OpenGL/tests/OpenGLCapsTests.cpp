/*
 * Checks how the GL layer describes the GPU, first through rules that work on plain strings and
 * numbers, then against a live context. The rule tests need no GL and feed fixed extension,
 * renderer and version texts to the detail functions. The live tests compare the record returned
 * by caps() with what GL itself reports, and check that the image code's question about compressed
 * formats is answered from that same record. The last test makes GL errors on purpose and watches
 * them being drained.
 */
#include "Src/Common/Environment.h"
#include "Src/Image/Formats/GPUCompressedFormats.h"
#include "Src/OpenGL/OpenGLCaps.h"
#include "testing/base/CommaLocale.h"
#include "testing/engine/LogCapture.h"
#include "testing/gl/GLTestContext.h"

#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include <string>

using namespace BV::OpenGL;

// Only the first place where the name occurs is looked at, and it counts if a space or the end of
// the text follows. In the second case that place is the start of GL_EXT_texture_rgb, followed by
// "b", so the answer is false although the name stands later in the list. An empty name is found
// at offset 0: the end of the text or a space there gives true, the "G" of GL_X gives false.
TEST(OpenGLCapsRules, ExtensionMatchesOnlyTheFirstOccurrenceAsAWholeName) {
    struct Case {
        const char* extensions;
        const char* name;
        bool listed;
    } cases[] = {
        {"GL_EXT_texture_rg GL_X", "GL_EXT_texture_rg", true},
        {"GL_EXT_texture_rgb GL_EXT_texture_rg", "GL_EXT_texture_rg", false},
        {"GL_X GL_EXT_texture_rg", "GL_EXT_texture_rg", true},
        {"GL_X", "GL_EXT_texture_rg", false},
        {"", "", true},
        {" GL_X", "", true},
        {"GL_X", "", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Detail::extensionListed(c.extensions, c.name), c.listed) << c.extensions << " / " << c.name;
}

// Model and family are told apart separately: the Apple renderer has a known model but falls under
// the family Other.
TEST(OpenGLCapsRules, RendererTextGivesModelAndFamily) {
    struct Case {
        const char* renderer;
        GPUModel model;
        RendererType family;
    } cases[] = {
        {"Adreno (TM) 505", GPUModel::Adreno505, RendererType::Adreno},
        {"Mali-T880 MP12", GPUModel::MaliT880, RendererType::Mali},
        {"PowerVR SGX 544MP", GPUModel::PowerVRSGX, RendererType::PowerVR},
        {"Apple A9 GPU", GPUModel::AppleA9, RendererType::Other},
        {"llvmpipe (LLVM 15.0.6, 256 bits)", GPUModel::Unknown, RendererType::Other},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Detail::gpuModelFromRenderer(c.renderer), c.model) << c.renderer;
        EXPECT_EQ(Detail::rendererTypeFromRenderer(c.renderer), c.family) << c.renderer;
    }
}

// The version is the number times 1000, so 3.2 gives 3200, and text after it is ignored. A parser
// that followed the comma locale would stop at the dot and give 3000. Text that does not name
// OpenGL ES gives 0.
TEST(OpenGLCapsRules, GLESVersionFromVersionTextIgnoresTheLocale) {
    QuorTesting::CommaLocale comma;
    // Without the comma locale in force the checks below would pass for any parser, so the test
    // stops here.
    ASSERT_TRUE(comma.active());
    EXPECT_EQ(Detail::glesVersionFromText("OpenGL ES 3.0"), 3000);
    EXPECT_EQ(Detail::glesVersionFromText("OpenGL ES 3.2 build 1.2"), 3200);
    EXPECT_EQ(Detail::glesVersionFromText("4.5 (Compatibility Profile) Mesa 22.3.6"), 0);
    EXPECT_EQ(Detail::glesVersionFromText(""), 0);
}

TEST(OpenGLCapsRules, ProcAddressLookupFindsNothing) {
    EXPECT_EQ(BV::OpenGLExt::glGetProcAddress("glTexStorage2D"), nullptr);
    // The bit is the distance from GL_INVALID_ENUM: 0x500 gives bit 0, which is 1, and 0x506 gives
    // bit 6, which is 64. A code outside the known errors gives no bit.
    EXPECT_EQ(errorBit(GL_INVALID_ENUM), 1u);
    EXPECT_EQ(errorBit(GL_INVALID_FRAMEBUFFER_OPERATION), 64u);
    EXPECT_EQ(errorBit(0x1234), 0u);
}

namespace {
struct LiveCaps : ::testing::Test {
    void SetUp() override { BV_REQUIRE_GL(); }
};
}  // namespace

TEST_F(LiveCaps, RecordDescribesTheDesktopContext) {
    BV::Testing::GLTestContext context;
    const OpenGLCaps* record = caps();
    // A second call gives the same record, so the pointer can be compared.
    EXPECT_EQ(record, caps());
    EXPECT_STREQ(record->renderer, reinterpret_cast<const char*>(glGetString(GL_RENDERER)));
    EXPECT_EQ(record->gpuModel, GPUModel::Unknown);
    EXPECT_EQ(getRendererType(), RendererType::Other);
    EXPECT_EQ(getGLESVersion(), 0);
    EXPECT_TRUE(record->blendMinMax);
    EXPECT_TRUE(record->texture3DAndArrays && record->depthStencilTextures && record->renderTargetMipmaps);
    EXPECT_FALSE(record->shaderFramebufferFetchEXT || record->shaderFramebufferFetchARM);
    GLint colorAttachments = 0, varyings = 0;
    glGetIntegerv(GL_MAX_COLOR_ATTACHMENTS, &colorAttachments);
    glGetIntegerv(GL_MAX_VARYING_FLOATS, &varyings);
    // The record caps the count at 4: a driver that offers 8 is recorded as 4.
    EXPECT_EQ(record->maxColorAttachments, std::min(colorAttachments, 4));
    // GL reports single floats here and the record holds vectors of four, so 64 floats become 16
    // vectors.
    EXPECT_EQ(record->maxVaryingVectors, varyings / 4);
    EXPECT_GT(record->maxTextureImageUnits, 0);
    EXPECT_EQ(record->maxVertexTextureImageUnits, getVertexTextureImageUnits());
    // Desktop Mesa rejects GL_ETC1_RGB8_OES uploads; the record must not claim them.
    EXPECT_FALSE(record->etc1Texture);
    EXPECT_TRUE(checkSupportForStatement());
    // What lenses are told of the GPU comes from the same record.
    EXPECT_EQ(BV::Environment::gpuModel(), 0);
    EXPECT_EQ(BV::Environment::rendererType(), static_cast<std::int32_t>(RendererType::Other));
    EXPECT_EQ(BV::Environment::rendererName(), std::string_view(record->renderer));
}

TEST_F(LiveCaps, TheLayerTellsTheImagesWhichCompressedFormatsGoUpAsTheyAre) {
    BV::Testing::GLTestContext context;
    // Installed in every program that links the layer.
    const BV::ImageFormats::GPUCompressedFormatQuery installed =
        BV::ImageFormats::registerGPUCompressedFormatQuery(nullptr);
    // Registering returns the query installed before, so swapping in null is how it is read. It
    // goes back before the ASSERT, which would leave the test on failure.
    BV::ImageFormats::registerGPUCompressedFormatQuery(installed);
    ASSERT_NE(installed, nullptr);
    using BV::ImageCompressedFormat;
    // On a desktop context the version is 0, so the recorded ETC1 flag alone decides.
    EXPECT_EQ(installed(ImageCompressedFormat::ETC1_RGB8), getGLESVersion() < 3000 && caps()->etc1Texture);
    for (int format = 1; format <= 6; ++format)
        EXPECT_EQ(installed(static_cast<ImageCompressedFormat>(format)), getGLESVersion() >= 3000) << format;
    // A desktop context takes none of them.
    for (int format = 0; format <= 6; ++format)
        EXPECT_FALSE(BV::ImageFormats::gpuTakesCompressedFormat(static_cast<ImageCompressedFormat>(format))) << format;
}

TEST_F(LiveCaps, AskingForCompressedFormatsNeverRefillsTheRecord) {
    // Copies, because they are compared after the context is gone.
    std::string renderer;
    int units = 0;
    bool answer = false;
    {
        BV::Testing::GLTestContext context;
        renderer = caps()->renderer;
        units = caps()->maxTextureImageUnits;
        answer = BV::ImageFormats::gpuTakesCompressedFormat(BV::ImageCompressedFormat::ETC1_RGB8);
    }
    // An empty name would mean the record was never filled, and the comparisons below would prove
    // little.
    ASSERT_FALSE(renderer.empty());
    // A header read on a thread without a context (or with another one current) asks too.
    EXPECT_EQ(BV::ImageFormats::gpuTakesCompressedFormat(BV::ImageCompressedFormat::ETC1_RGB8), answer);
    EXPECT_EQ(caps()->renderer, renderer);
    EXPECT_EQ(caps()->maxTextureImageUnits, units);
}

TEST_F(LiveCaps, CheckErrorsDrainsPendingErrorsIntoBits) {
    BV::Testing::GLTestContext context;
    EXPECT_EQ(checkErrors(), 0u);
    BV::Testing::LogCapture log;
    glEnable(0xFFFF);  // INVALID_ENUM
    EXPECT_EQ(checkErrors(), 1u);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, -1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);  // INVALID_VALUE
    // Gives 2 and not 3: the error of the earlier call was already drained.
    EXPECT_EQ(checkErrors(), 2u);
    // The text stops at 0x50, so it matches both 0x500 and 0x501.
    EXPECT_EQ(log.count("CORE: OpenGL error 0x50"), 2u);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}
