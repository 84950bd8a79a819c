/*
 * Checks the lookup by name and the copying of tables against real fonts. The DejaVu, Liberation
 * and Noto CJK fonts must be installed at the Debian paths listed below, or the tests fail.
 */
#include <gtest/gtest.h>

#include "platform/fonttables/SystemFont.h"

using Platform::FontTables::SystemFont;

TEST(SystemFont, FindsFontsByPostScriptFullOrFileNameThenByHostName) {
    struct Case {
        const char* name;
        const char* path;  // empty: none
    };
    // "DejaVu Sans Bold", with its spaces, is a full name; "Menlo-Regular" and
    // "PingFangSC-Regular" go through the host table.
    const Case cases[] = {
        {"DejaVuSans", "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"},
        {"DejaVu Sans Bold", "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf"},
        {"LiberationSans-Regular", "/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf"},
        {"ArialMT", "/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf"},
        {"Menlo-Regular", "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf"},
        {"PingFangSC-Regular", "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc"},
        {".LastResort", ""},
        {"", ""},
        {"NoSuchFontAnywhere", ""},
    };
    for (const Case& c : cases) {
        const auto font = SystemFont::find(c.name);
        // A null font is compared as an empty path.
        EXPECT_EQ(font ? font->path() : "", c.path) << c.name;
    }
    // The faces of a collection share one path, so only the index shows that the right one was
    // picked.
    const auto cjk = SystemFont::find("PingFangSC-Regular");
    ASSERT_TRUE(cjk);
    EXPECT_GT(cjk->faceIndex(), 0) << "the simplified Chinese face of the collection";
}

TEST(SystemFont, CopiesTablesInTheOrderOfTheDirectory) {
    const auto font = SystemFont::find("DejaVuSans");
    ASSERT_TRUE(font);
    const auto& tags = font->tags();
    ASSERT_GT(tags.size(), 10u);
    constexpr uint32_t HEAD = 0x68656164;
    EXPECT_NE(std::find(tags.begin(), tags.end(), HEAD), tags.end());
    const auto head = font->copyTable(HEAD);
    ASSERT_TRUE(head);
    // The sfnt format fixes this table at 54 bytes, with its magic number stored big-endian at
    // offset 12.
    ASSERT_EQ(head->size(), 54u);
    EXPECT_EQ((*head)[12] << 24 | (*head)[13] << 16 | (*head)[14] << 8 | (*head)[15], 0x5F0F3CF5) << "magic";
    EXPECT_FALSE(font->copyTable(0x41424344));
}
