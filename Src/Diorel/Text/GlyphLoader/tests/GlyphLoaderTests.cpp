/*
 * Pins two size conversions to exact integers.
 */
#include <gtest/gtest.h>

#include "Src/Diorel/Text/GlyphLoader/GlyphLoader.h"

using BV::Diorel::Infrastructure::GlyphLoader;

TEST(GlyphLoaderSizes, DpiFollowsTheFontSize) {
    // Size 0 gives 0 although 1 gives 345 and -5 gives 353, and 201 gives the same 81 as 200.
    const std::pair<int, int> table[] = {{0, 0},     {1, 345},  {16, 326}, {17, 324}, {72, 251},
                                         {100, 214}, {200, 81}, {201, 81}, {-5, 353}};
    for (const auto& [size, dpi] : table)
        EXPECT_EQ(GlyphLoader::getDPI(size), dpi) << size;
    EXPECT_EQ(GlyphLoader::convertToPixelsFromPts(48, 12.0f), 47);
    EXPECT_EQ(GlyphLoader::convertToPixelsFromPts(0, 12.0f), 0);
}
