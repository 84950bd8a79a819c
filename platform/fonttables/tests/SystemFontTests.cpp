#include <gtest/gtest.h>

#include "platform/fonttables/SystemFont.h"

using Platform::FontTables::SystemFont;

TEST(SystemFont, FindsDebianFontsByTheirNames) {
    for (const char* name : {"DejaVuSans", "DejaVu Sans", "DejaVuSans-Bold"}) {
        auto font = SystemFont::find(name);
        ASSERT_TRUE(font) << name;
        EXPECT_EQ(font->path().rfind("/usr/share/fonts/truetype/dejavu/DejaVuSans", 0), 0u) << name;
    }
}
