/*
 * Checks the lookups over GL format enums: names, facts per format and conversions between two
 * descriptor structs. The lookups take GL numbers cast to the enums, so the tests feed them
 * members, a GL constant that has no member, and numbers that are no format at all. No GL context
 * is created here.
 */
#include "Src/OpenGL/FrameBuffer/GLFormats.h"

#include <gtest/gtest.h>

using namespace BV;
using F = GLSizedInternalFormat;

TEST(GLFormats, NamesOfMembersAndOtherValues) {
    EXPECT_EQ(toString(static_cast<F>(33321)), "R8");
    EXPECT_EQ(toString(static_cast<GLFormatGroup>(33320)), "RG_INTEGER");
    EXPECT_EQ(toString(static_cast<GLFormatDataType>(1)), "<ERROR>");
    EXPECT_EQ(toString(F::DEPTH24_STENCIL8), "DEPTH24_STENCIL8");
    EXPECT_EQ(toString(static_cast<F>(12345)), "<ERROR>");
}

TEST(GLFormats, FactsPerFormat) {
    // The packed 5-6-5 format reports bytes as its data type, not a packed type.
    EXPECT_EQ(getFormatDataType(F::RGB565), GLFormatDataType::UNSIGNED_BYTE);
    EXPECT_FALSE(isFormatFilterable(F::R32F));
    EXPECT_TRUE(isFormatFilterable(F::R16F));
    EXPECT_FALSE(isFormatRenderable(F::RGBA16F));
    EXPECT_EQ(getFormatGroup(F::DEPTH16), GLFormatGroup::DEPTH);
    for (F compressed : {F::COMPRESSED_R11_EAC, F::COMPRESSED_RGB8_ETC2, F::COMPRESSED_SRGB8_ALPHA8_ETC2_EAC}) {
        EXPECT_EQ(getFormatDataType(compressed), GLFormatDataType::UNKNOWN);
        EXPECT_FALSE(isFormatRenderable(compressed));
        EXPECT_FALSE(isFormatFilterable(compressed));
        EXPECT_TRUE(isStorageFormatSupported(compressed));
        EXPECT_TRUE(isValidImageFormat(compressed));
    }
    // GL_RGBA has no member but is a valid image and render format.
    EXPECT_TRUE(isImageFormatSupported(6408));
    EXPECT_TRUE(isFormatRenderable(static_cast<F>(6408)));
    EXPECT_FALSE(isStorageFormatSupported(6408));
    EXPECT_EQ(getFormatGroup(static_cast<F>(6408)), GLFormatGroup::RGBA);
    EXPECT_FALSE(isImageFormatSupported(1));
    EXPECT_FALSE(isStorageFormatSupported(F::DEPRECATED_RGB8));
    // Three different numbers make a swapped field visible: 2 must come out as the format and 3
    // must survive the round trip as the type.
    const GLCompositeFormat composite{1, 2, 3};
    const auto legacy = convertToLegacyFormatDescriptor(composite);
    EXPECT_EQ(legacy.format, 2u);
    EXPECT_EQ(convertToCompositeFormat(legacy).type, 3u);
}
