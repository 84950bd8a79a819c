/*
 * Checks the functions that rebuild a font file from the tables of a system font, from the small
 * parts to the whole. The search fields and checksums are tested with fixed numbers first, since
 * the file test then uses the same functions for its expected values. The last test lets FreeType
 * draw letters from a rebuilt font and from the installed file and compares the pixels.
 */
#include <gtest/gtest.h>

#include <ft2build.h>
#include FT_FREETYPE_H

#include "Src/Diorel/Text/GlyphLoader/tests/GlyphTestSupport.h"
#include "platform/fonttables/SystemFont.h"

using namespace BV::Diorel::Testing;

namespace {
// Each byte is widened before the shift, since a byte of 0x80 or more shifted by 24 as a signed
// int would reach the sign bit. The caller must make sure that four bytes exist at the offset.
uint32_t be32(const std::vector<uint8_t>& b, std::size_t at) {
    return uint32_t{b[at]} << 24 | uint32_t{b[at + 1]} << 16 | uint32_t{b[at + 2]} << 8 | b[at + 3];
}
uint16_t be16(const std::vector<uint8_t>& b, std::size_t at) { return static_cast<uint16_t>(b[at] << 8 | b[at + 1]); }

// Returns the letter's pixels followed by the bitmap's width, or nothing if the face cannot be
// opened. FreeType reads from the caller's bytes while the face is open, so they must outlive this
// call.
std::vector<uint8_t> renderLetter(FT_Library library, const uint8_t* bytes, std::size_t size, char letter) {
    FT_Face face = nullptr;
    EXPECT_EQ(FT_New_Memory_Face(library, bytes, static_cast<FT_Long>(size), 0, &face), 0);
    if (!face)
        return {};
    FT_Set_Pixel_Sizes(face, 0, 40);
    FT_Load_Char(face, static_cast<FT_ULong>(letter), FT_LOAD_RENDER);
    const FT_Bitmap& bitmap = face->glyph->bitmap;
    // The bitmap belongs to the face, so it is copied before the face is closed.
    std::vector<uint8_t> out(bitmap.buffer, bitmap.buffer + static_cast<std::size_t>(bitmap.pitch) * bitmap.rows);
    // Rows can carry padding, so the pixel bytes alone do not tell the width.
    out.push_back(static_cast<uint8_t>(bitmap.width));
    FT_Done_Face(face);
    return out;
}
}  // namespace

TEST(SfntWriter, SearchFieldsFollowTheTableCount) {
    struct Case {
        uint16_t tables;
        std::array<uint16_t, 3> fields;
    };
    // For 10 tables the largest power of two is 8: 8 * 16 = 128, its exponent is 3, and 10 * 16 -
    // 128 = 32 remains. No tables give zeros.
    const Case cases[] = {{10, {128, 3, 32}}, {16, {256, 4, 0}}, {17, {256, 4, 16}},
                          {9, {128, 3, 16}},  {2, {32, 1, 0}},   {0, {0, 0, 0}}};
    for (const Case& c : cases)
        EXPECT_EQ(Impl::sfntSearchFields(c.tables), c.fields) << c.tables;
}

TEST(SfntWriter, ChecksumsSumPaddedBigEndianWords) {
    const uint8_t small[] = {0, 0, 0, 1, 0, 0, 0, 2};
    // The sum wraps at 32 bits: 0xFFFFFFFF + 2 is 1.
    const uint8_t wrapping[] = {0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 2};
    // The length 5 is rounded up to two whole words, so the array must have all eight bytes.
    const uint8_t fiveBytes[] = {1, 2, 3, 4, 5, 0, 0, 0};
    EXPECT_EQ(Impl::calculateTableEntryCheckSum(reinterpret_cast<const uint32_t*>(small), 8), 3u);
    EXPECT_EQ(Impl::calculateTableEntryCheckSum(reinterpret_cast<const uint32_t*>(wrapping), 8), 1u);
    EXPECT_EQ(Impl::calculateTableEntryCheckSum(reinterpret_cast<const uint32_t*>(fiveBytes), 5),
              0x01020304u + 0x05000000u);
    EXPECT_EQ(Impl::calculateTableEntryCheckSum(nullptr, 0), 0u);
}

TEST(SfntWriter, WritesEveryTableOfTheSystemFontInItsOrder) {
    struct Case {
        const char* name;
        uint32_t version;
    };
    for (const Case& c : {Case{"DejaVuSans", 0x00010000}, Case{"FreeSerif", 0x4F54544F}}) {
        const auto font = Platform::FontTables::SystemFont::find(c.name);
        ASSERT_TRUE(font) << c.name;
        const std::vector<uint8_t> file = Impl::buildSFNTFromCGFont(c.name);
        const std::size_t n = font->tags().size();
        // A 12-byte header and 16 bytes per table come first; stopping here keeps the reads below
        // inside the file.
        ASSERT_GE(file.size(), 12 + 16 * n);
        EXPECT_EQ(be32(file, 0), c.version) << c.name;
        EXPECT_EQ(be16(file, 4), n);
        const auto fields = Impl::sfntSearchFields(static_cast<uint16_t>(n));
        EXPECT_EQ(be16(file, 6), fields[0]);
        EXPECT_EQ(be16(file, 8), fields[1]);
        EXPECT_EQ(be16(file, 10), fields[2]);
        std::size_t expectedOffset = 12 + 16 * n;
        for (std::size_t i = 0; i < n; ++i) {
            // A record holds the tag, checksum, offset and length, four bytes each.
            const std::size_t record = 12 + 16 * i;
            const auto table = font->copyTable(font->tags()[i]);
            ASSERT_TRUE(table);
            EXPECT_EQ(be32(file, record), font->tags()[i]);
            EXPECT_EQ(be32(file, record + 8), expectedOffset) << "tables follow each other, 4-byte aligned";
            EXPECT_EQ(be32(file, record + 12), table->size());
            EXPECT_TRUE(std::equal(table->begin(), table->end(), file.begin() + expectedOffset));
            EXPECT_EQ(be32(file, record + 4),
                      Impl::calculateTableEntryCheckSum(reinterpret_cast<const uint32_t*>(file.data() + expectedOffset),
                                                        static_cast<unsigned>(table->size())));
            // The record keeps the true length, but the next table starts at a multiple of four: 5
            // bytes take 8.
            expectedOffset += (table->size() + 3) / 4 * 4;
        }
        // The last table is padded as well, and nothing follows it.
        EXPECT_EQ(file.size(), expectedOffset);
    }
    EXPECT_TRUE(Impl::buildSFNTFromCGFont("NoSuchFontAnywhere").empty());
}

TEST(SfntWriter, ARebuiltFontDrawsAsItsFile) {
    const std::vector<uint8_t> rebuilt = Impl::buildSFNTFromCGFont("DejaVuSans");
    const std::vector<uint8_t> original = BV::IO::File::openRead(DEJAVU).readAllBytes();
    FT_Library library = nullptr;
    ASSERT_EQ(FT_Init_FreeType(&library), 0);
    for (char letter : std::string("Ag&")) {
        const auto a = renderLetter(library, rebuilt.data(), rebuilt.size(), letter);
        // Without this, two faces that both failed to open would compare as equal.
        EXPECT_FALSE(a.empty());
        EXPECT_EQ(a, renderLetter(library, original.data(), original.size(), letter)) << letter;
    }
    FT_Done_FreeType(library);
}
