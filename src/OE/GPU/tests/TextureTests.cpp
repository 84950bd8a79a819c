/*
 * Checks the texture wrapper against a real OpenGL context by uploading known bytes, reading them
 * back and querying OpenGL's state. The fixture makes the context, texels builds input for each
 * format and type, and readBack fetches level 0 in the texture's own pixel format. The tests cover
 * the colour table, depth formats and their refusal, binding and filters, matrix uploads with
 * packed and padded rows, and the extension lookup.
 */
#include <gtest/gtest.h>

#include <epoxy/gl.h>

#include <cstring>
#include <opencv2/core.hpp>
#include <stdexcept>
#include <string>
#include <vector>

#include "src/OE/Debug/testing/VisionLogCapture.h"
#include "src/OE/GPU/GLInfo.h"
#include "src/OE/GPU/Texture.h"
#include "testing/gl/GLTestContext.h"

namespace {

using OE::GPU::Texture;

constexpr int W = 5, H = 3;  // odd sizes catch a wrong unpack alignment

// Meant for colour formats: anything but R and RG counts as four channels.
int channelsOf(Texture::Format format) { return format == Texture::R ? 1 : format == Texture::RG ? 2 : 4; }
// Bytes for one channel, not for a whole texel.
int bytesOf(Texture::DataType type) {
    switch (type) {
        case Texture::UnsignedByte: return 1;
        case Texture::Short:
        case Texture::UnsignedShort:
        case Texture::HalfFloat: return 2;
        default: return 4;
    }
}

// Texel bytes every format holds exactly: halves and floats get real values.
std::vector<unsigned char> texels(Texture::Format format, Texture::DataType type) {
    const int count = W * H * channelsOf(format);
    std::vector<unsigned char> bytes(static_cast<std::size_t>(count) * bytesOf(type));
    for (int i = 0; i < count; ++i) {
        if (type == Texture::HalfFloat) {
            // A step of 0x40 adds a sixteenth from 1 upwards and an eighth from 2 upwards: i = 16
            // gives 0x4000, which is 2.0, and i = 31 gives 0x43C0, which is 3.875. No NaN or
            // infinity arises, so the bits can be compared after the round trip.
            const std::uint16_t half = static_cast<std::uint16_t>(0x3C00 + 0x40 * (i % 32));  // 1 .. 2
            std::memcpy(&bytes[2 * i], &half, 2);
        } else if (type == Texture::Float) {
            // Quarters are exact in binary: i = 0 gives -3, i = 12 gives 0 and i = 59, the last
            // RGBA channel, gives 11.75.
            const float value = 0.25f * static_cast<float>(i) - 3.0f;
            std::memcpy(&bytes[4 * i], &value, 4);
        } else {
            // Neighbouring bytes differ, so swapped channels or byte order would show. The sum
            // wraps at 256: i = 6, b = 3 makes 222 + 33 + 1 = 256, stored as 0.
            for (int b = 0; b < bytesOf(type); ++b)
                bytes[i * bytesOf(type) + b] = static_cast<unsigned char>(i * 37 + b * 11 + 1);
        }
    }
    return bytes;
}

// Asking for the same pixel format and type as the upload avoids a conversion, so bytes can be
// compared directly. The size must cover the whole image, since glGetTexImage is not told the
// buffer's length. Pack alignment 1 matches the tight rows of the upload.
std::vector<unsigned char> readBack(const Texture& texture, std::size_t size) {
    std::vector<unsigned char> bytes(size);
    glBindTexture(GL_TEXTURE_2D, texture.textureId);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, 0, texture.pixelFormat, texture.pixelType, bytes.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    return bytes;
}

class VisionTexture : public ::testing::Test {
protected:
    void SetUp() override {
        BV_REQUIRE_GL();
        context = std::make_unique<BV::Testing::GLTestContext>();
    }
    // Textures local to a test body are destroyed before this member, so their destructors still
    // have a context.
    std::unique_ptr<BV::Testing::GLTestContext> context;
};

TEST_F(VisionTexture, EveryColourFormatUploadsAndReadsBack) {
    for (const auto type : {Texture::UnsignedByte, Texture::Short, Texture::UnsignedShort, Texture::Int,
                            Texture::UnsignedInt, Texture::HalfFloat, Texture::Float})
        for (const auto format : {Texture::R, Texture::RG, Texture::RGBA}) {
            const std::vector<unsigned char> data = texels(format, type);
            Texture texture(W, H, format, type, data.data(), Texture::Nearest);
            ASSERT_NE(texture.textureId, 0u);
            EXPECT_EQ(texture.boundUnit, -1);
            // Half floats count as renderable through the fixed extension answer, which leaves
            // Float as the one colour type that does not.
            EXPECT_EQ(texture.colorRenderable, type != Texture::Float) << type << " " << format;
            EXPECT_EQ(readBack(texture, data.size()), data) << "type " << type << " format " << format;
            EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR)) << type << " " << format;
        }
    // Values outside the table give unsized RGBA bytes.
    Texture outside(W, H, static_cast<Texture::Format>(9), Texture::Float, nullptr, Texture::Linear);
    // Format 9 fails the range check, so the valid Float type is ignored as well and pixelType
    // stays at bytes.
    EXPECT_EQ(outside.internalFormat, static_cast<std::uint32_t>(GL_RGBA));
    EXPECT_EQ(outside.pixelType, static_cast<std::uint32_t>(GL_UNSIGNED_BYTE));
}

TEST_F(VisionTexture, DepthTakesThreeDataTypesAndLogsOthers) {
    for (const auto type : {Texture::UnsignedShort, Texture::UnsignedInt, Texture::Float}) {
        Texture depth(W, H, Texture::Depth, type, nullptr, Texture::Nearest);
        EXPECT_NE(depth.textureId, 0u);
        // The depth branch never touches colorRenderable, so it keeps its initial false.
        EXPECT_FALSE(depth.colorRenderable);
        EXPECT_EQ(depth.pixelFormat, static_cast<std::uint32_t>(GL_DEPTH_COMPONENT));
    }
    OE::Testing::VisionLogCapture log;
    Texture refused(W, H, Texture::Depth, Texture::UnsignedByte, nullptr, Texture::Nearest);
    EXPECT_EQ(refused.textureId, 0u);
    ASSERT_EQ(log.lines().size(), 1u);
    // The 3 is Depth and the 0 UnsignedByte. The constructor's message ends in one newline; the
    // captured line carries a prefix and a second one.
    EXPECT_EQ(log.lines()[0].text, "VaroRA: invalid texture format: 3 0\n\n");
    EXPECT_EQ(log.lines()[0].function, "Texture");
    refused.Unbind();  // unbound: nothing happens
    EXPECT_EQ(refused.boundUnit, -1);
}

TEST_F(VisionTexture, BindingAndFilters) {
    Texture texture(W, H, Texture::RGBA, Texture::UnsignedByte, nullptr, Texture::Linear);
    // Bind leaves unit 2 active, so the filter calls and queries below reach this texture.
    texture.Bind(2);
    EXPECT_EQ(texture.boundUnit, 2);
    GLint filter = 0;
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &filter);
    EXPECT_EQ(filter, GL_LINEAR);
    texture.SetMinMagFilter(Texture::Nearest);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, &filter);
    EXPECT_EQ(filter, GL_NEAREST);
    texture.SetMinMagFilter(static_cast<Texture::FilterType>(5));  // stored only
    EXPECT_EQ(texture.magFilter, 5);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, &filter);
    // Still the value set before, as the unknown filter made no OpenGL call.
    EXPECT_EQ(filter, GL_NEAREST);
    texture.Unbind();
    EXPECT_EQ(texture.boundUnit, -1);
    // Starts at -1 so that the 0 expected below can come only from the query.
    GLint bound = -1;
    // The binding query reports on the active unit, so unit 2 is selected explicitly, and unit 0
    // is made active again at the end.
    glActiveTexture(GL_TEXTURE2);
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    EXPECT_EQ(bound, 0);
    glActiveTexture(GL_TEXTURE0);
}

TEST_F(VisionTexture, OpenCVMatricesContinuousOrNot) {
    cv::Mat whole(8, 12, CV_8UC4);
    cv::randu(whole, 0, 256);
    const auto full = OE::GPU::TextureOpenCV(whole);
    EXPECT_EQ(full->width, 12);
    EXPECT_EQ(full->height, 8);
    EXPECT_EQ(full->internalFormat, static_cast<std::uint32_t>(GL_RGBA8));
    EXPECT_EQ(full->minFilter, Texture::Nearest);
    // A fresh matrix has no row padding, so its 12 * 8 * 4 = 384 bytes go up through the
    // constructor.
    EXPECT_EQ(readBack(*full, whole.total() * 4),
              std::vector<unsigned char>(whole.data, whole.data + whole.total() * 4));

    cv::Mat shorts(9, 11, CV_16SC2);
    cv::randu(shorts, -3000, 3000);
    // A window row holds 5 * 4 = 20 bytes while the parent's step is 11 * 4 = 44, which forces the
    // row-length path.
    const cv::Mat window = shorts(cv::Rect(2, 1, 5, 6));
    ASSERT_FALSE(window.isContinuous());
    const auto part = OE::GPU::TextureOpenCV(window);
    // The clone drops the gaps between rows, giving the 6 * 20 = 120 bytes that the texture should
    // hold.
    const cv::Mat packed = window.clone();
    EXPECT_EQ(readBack(*part, packed.total() * packed.elemSize()),
              std::vector<unsigned char>(packed.data, packed.data + packed.total() * packed.elemSize()));
    // Checks that the padded upload put the global row length back.
    GLint rowLength = -1;
    glGetIntegerv(GL_UNPACK_ROW_LENGTH, &rowLength);
    EXPECT_EQ(rowLength, 0);
}

TEST_F(VisionTexture, OpenCVRefusals) {
    struct Case {
        int type;
        std::string text;
    };
    // CV_64FC3 fails on both depth and channels; expecting the depth text pins the order of the
    // checks.
    for (const Case& c : {Case{CV_8UC3, "Unsupported mat.channels()\n"}, Case{CV_64FC1, "Unsupported mat.depth()\n"},
                          Case{CV_64FC3, "Unsupported mat.depth()\n"}, Case{CV_8SC1, "Unsupported mat.depth()\n"}}) {
        const cv::Mat mat(4, 4, c.type, cv::Scalar::all(0));
        try {
            OE::GPU::TextureOpenCV(mat);
            // Reached only when nothing was thrown.
            ADD_FAILURE() << c.text;
        } catch (const std::runtime_error& error) {
            EXPECT_EQ(std::string(error.what()), c.text);
        }
    }
}

TEST_F(VisionTexture, GLInfoAnswers) {
    EXPECT_EQ(OE::GPU::GLInfo::GetVersion(), 2);
    EXPECT_TRUE(OE::GPU::GLInfo::HasExtension(""));
    EXPECT_TRUE(OE::GPU::GLInfo::HasExtension_GL_EXT_texture_rg());
    const std::string extensions = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
    // Names in the extension string are separated by spaces, so this takes a name the context
    // really reports.
    const std::string first = extensions.substr(0, extensions.find(' '));
    EXPECT_TRUE(OE::GPU::GLInfo::HasExtension(first));
    EXPECT_TRUE(OE::GPU::GLInfo::HasExtension(first.substr(0, first.size() - 1)));  // a prefix is found too
    EXPECT_FALSE(OE::GPU::GLInfo::HasExtension("GL_NOT_AN_EXTENSION_ANYWHERE"));
}

}  // namespace
