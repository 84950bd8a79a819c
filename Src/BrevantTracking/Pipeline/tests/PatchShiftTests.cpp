// The phase correlation a followed face uses to tell how far the picture has moved.
#include <gtest/gtest.h>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "Src/BrevantTracking/Tracking/Stages/PatchShift.h"

namespace {

using BV::patchShift;

// A picture-like texture (random values on a lattice three pixels apart, blended
// bilinearly) sampled at (x + dx, y + dy): its content moved by (-dx, -dy).
cv::Mat pattern(float dx, float dy, int side = 64, std::uint64_t seed = 7) {
    cv::RNG random(seed);
    constexpr int GRID = 64;
    std::vector<float> lattice(GRID * GRID);
    for (float& value : lattice)
        value = random.uniform(0.0f, 255.0f);
    auto at = [&](int x, int y) { return lattice[static_cast<std::size_t>((y % GRID) * GRID + x % GRID)]; };
    cv::Mat patch(side, side, CV_32FC1);
    for (int r = 0; r < side; ++r)
        for (int c = 0; c < side; ++c) {
            float x = (static_cast<float>(c) + dx) / 3 + 10, y = (static_cast<float>(r) + dy) / 3 + 10;
            int x0 = static_cast<int>(std::floor(x)), y0 = static_cast<int>(std::floor(y));
            float fx = x - static_cast<float>(x0), fy = y - static_cast<float>(y0);
            patch.at<float>(r, c) = (1 - fy) * ((1 - fx) * at(x0, y0) + fx * at(x0 + 1, y0)) +
                                    fy * ((1 - fx) * at(x0, y0 + 1) + fx * at(x0 + 1, y0 + 1));
        }
    return patch;
}

TEST(PatchShift, FindsSubPixelMovesBothWays) {
    struct Case {
        float x, y;
    };
    for (Case c : {Case{0, 0}, Case{3.5f, -2.25f}, Case{-7, 5}, Case{12.4f, 9.6f}}) {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y);
        auto shift = patchShift(pattern(0, 0), pattern(-c.x, -c.y));
        ASSERT_TRUE(shift);
        EXPECT_NEAR(shift->x, c.x, 0.35f);
        EXPECT_NEAR(shift->y, c.y, 0.35f);
    }
}

TEST(PatchShift, GivesNothingWithoutCommonContentOrMatchingPatches) {
    cv::Mat flat(64, 64, CV_32FC1, cv::Scalar(80));
    EXPECT_FALSE(patchShift(flat, flat));
    EXPECT_FALSE(patchShift(pattern(0, 0), pattern(0, 0, 32)));
    cv::Mat bytes(64, 64, CV_8UC1, cv::Scalar(3));
    EXPECT_FALSE(patchShift(bytes, bytes));
    EXPECT_FALSE(patchShift(cv::Mat(), cv::Mat()));
}

// A 64 x 64 grey patch of a real texture picture, as floats.
cv::Mat texturePatch(const std::string& name, cv::Point at) {
    const cv::Mat grey = cv::imread("/usr/lib/python3/dist-packages/skimage/data/" + name, cv::IMREAD_GRAYSCALE);
    cv::Mat patch;
    if (!grey.empty())
        grey(cv::Rect(at, cv::Size(64, 64))).convertTo(patch, CV_32FC1);
    return patch;
}

// Unrelated content correlates by chance (peaks about 0.05 over a 64 x 64 patch): a shift
// measured on it would move a face onto texture it never showed.
TEST(PatchShift, GivesNothingBetweenUnrelatedTextures) {
    struct Case {
        const char* name;
        cv::Mat from, to;
    };
    std::vector<Case> cases{{"random lattices", pattern(0, 0), pattern(0, 0, 64, 11)}};
    if (std::filesystem::exists("/usr/lib/python3/dist-packages/skimage/data/grass.png"))
        cases.push_back(
            {"grass and gravel", texturePatch("grass.png", {100, 100}), texturePatch("gravel.png", {100, 100})});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(c.from.empty() || c.to.empty());
        EXPECT_FALSE(patchShift(c.from, c.to));
        // The same content moved is still found between them.
        EXPECT_TRUE(patchShift(c.from, c.from));
    }
}

}  // namespace
