#include <gtest/gtest.h>

#include <opencv2/core.hpp>

#include <cstdint>
#include <vector>

#include "src/PellinCV/Depth/ORVWindowSAD.h"

namespace ORV_STEREO {
namespace {

TEST(WindowSADTest, LanesEqualLoopAndEdgeCountsTheLastPixel) {
    std::vector<std::uint8_t> a(30), b(30);
    cv::RNG rng(3);
    for (std::size_t i = 0; i < a.size(); ++i) {
        a[i] = static_cast<std::uint8_t>(rng.uniform(0, 256));
        b[i] = static_cast<std::uint8_t>(rng.uniform(0, 256));
    }
    const int rowBytes = 30;
    for (int start = 0; start < rowBytes; ++start)
        EXPECT_EQ(windowSAD(a.data(), 1, b.data(), start, rowBytes),
                  windowSADScalar(a.data(), 1, b.data(), start, rowBytes))
            << "start " << start;
    // Bytes past the row repeat the last pixel's channels.
    std::vector<std::uint8_t> extended(b);
    for (int i = 0; i < 18; ++i)
        extended.push_back(b[static_cast<std::size_t>(rowBytes - 3 + i % 3)]);
    EXPECT_EQ(windowSAD(a.data(), 0, b.data(), 22, rowBytes),
              windowSADScalar(a.data(), 0, extended.data(), 22, static_cast<int>(extended.size())));
}

}  // namespace
}  // namespace ORV_STEREO
