// The retouch's skin mask coordinates: the outline (jaw and forehead) at u = 0, the
// features (brows, eyes, lips, irises) at v = 0, the skin at SKIN_V, the nose's tip at v = 1.
#include <gtest/gtest.h>

#include <cstddef>
#include <string>

#include "Src/Effects/Scene/internal/SkinMaskCoords.h"

namespace BV::Diorel::Infrastructure {
namespace {

TEST(SkinMaskCoords, EveryLandmarkLiesOnTheOutlineTheFeaturesOrTheNose) {
    struct Range {
        const char* what;
        std::size_t first, last;
        float u, v;
    };
    const Range ranges[] = {
        {"jaw", 0, 16, 0.0f, SKIN_V},       {"brows", 17, 26, 1.0f, 0.0f},  {"nose bridge", 27, 29, 1.0f, SKIN_V},
        {"nose tip", 30, 35, 1.0f, 1.0f},   {"eyes", 36, 47, 1.0f, 0.0f},   {"lips", 48, 67, 1.0f, 0.0f},
        {"forehead", 68, 74, 0.0f, SKIN_V}, {"irises", 75, 92, 1.0f, 0.0f},
    };
    const std::vector<float> coords = skinMaskCoords();
    ASSERT_EQ(coords.size(), 2u * 93u);
    for (const Range& r : ranges)
        for (std::size_t point = r.first; point <= r.last; ++point) {
            EXPECT_EQ(coords[2 * point], r.u) << r.what << " point " << point;
            EXPECT_EQ(coords[2 * point + 1], r.v) << r.what << " point " << point;
        }
}

}  // namespace
}  // namespace BV::Diorel::Infrastructure
