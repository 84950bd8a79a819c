// The face-stretch store: padded arrays in one aligned block, zeroed on a new count.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

#include "Src/FaceStretch/StretchProcessor.h"

using BV::Effects::StretchProcessor;

TEST(StretchProcessor, ArraysArePaddedToFourAndAligned) {
    struct Case {
        size_t points, stride, block;
    };
    for (const Case& c : {Case{5, 8, 52}, Case{8, 8, 52}, Case{1, 4, 28}, Case{13, 16, 100}}) {
        StretchProcessor p;
        p.resizeData(c.points);
        EXPECT_EQ(p.getPointsCount(), c.points);
        EXPECT_EQ(p.getStride(), c.stride);
        EXPECT_EQ(p.getBlockSize(), c.block);
        EXPECT_EQ(p.getQXData() - p.getPXData(), ptrdiff_t(2 * c.stride));
        EXPECT_EQ(p.getWData() - p.getPXData(), ptrdiff_t(5 * c.stride));
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p.getPXData()) % 16, 0u);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p.getVWData()) % 16, 0u);
    }
}

TEST(StretchProcessor, TheSameCountKeepsValuesANewOneZeroesThem) {
    StretchProcessor p;
    p.resizeData(8);
    p.getQYData()[3] = 2.5f;
    p.getWData()[8 + 3] = 1.0f;  // the spare group of four after W
    p.resizeData(8);
    EXPECT_EQ(p.getQYData()[3], 2.5f);
    p.resizeData(3);
    for (size_t i = 0; i < p.getBlockSize(); ++i)
        EXPECT_EQ(p.getPXData()[i], 0.0f) << i;
    p.resizeData(0);
    EXPECT_EQ(p.getBlockSize(), 4u);
    EXPECT_EQ(p.getPXData(), p.getWData());
    EXPECT_EQ(p.getPointsCount(), 0u);
    p.init(1280, 720, 32, 18, {40.0f, 40.0f}, nullptr);
    EXPECT_EQ(p.getGridRows(), 18);
}

namespace {
// A 4 × 4 grid of 10-pixel cells over 40 × 40 grid pixels, with the given points.
struct Grid {
    StretchProcessor p;
    std::vector<float> shifts = std::vector<float>(2 * 16, -99.0f);
    explicit Grid(const std::vector<std::array<float, 5>>& points) {
        p.init(40, 40, 4, 4, {10.0f, 10.0f}, nullptr);
        p.resizeData(points.size());
        for (size_t k = 0; k < points.size(); ++k) {
            p.getPXData()[k] = points[k][0];
            p.getPYData()[k] = points[k][1];
            p.getQXData()[k] = points[k][2];
            p.getQYData()[k] = points[k][3];
            p.getVWData()[k] = points[k][4];
        }
        p.applyToGrid(40.0f, 40.0f, shifts.data());
    }
    std::pair<float, float> at(int row, int column) const {
        return {shifts[2 * (row * 4 + column)], shifts[2 * (row * 4 + column) + 1]};
    }
};
}  // namespace

// Targets on their sources move nothing; a cell centre exactly on a target reads from its
// source (no division by zero reaches a shift); a zero weight point is ignored.
TEST(StretchProcessorGrid, ShiftsFollowThePointsAndStayFinite) {
    const struct {
        const char* name;
        std::vector<std::array<float, 5>> points;
        int row, column;
        float x, y;
        bool stillEverywhere;
    } cases[] = {
        {"no deformation", {{12, 18, 12, 18, 1}, {30, 7, 30, 7, 2}}, 1, 1, 0, 0, true},
        {"centre on a target", {{20, 30, 15, 15, 1}, {33, 33, 35, 35, 1}}, 1, 1, 5, 15, false},
        {"centre on a zero-weight target", {{20, 30, 15, 15, 0}}, 1, 1, 0, 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Grid grid(c.points);
        for (float v : grid.shifts)
            ASSERT_TRUE(std::isfinite(v));
        EXPECT_NEAR(grid.at(c.row, c.column).first, c.x, 1e-3f);
        EXPECT_NEAR(grid.at(c.row, c.column).second, c.y, 1e-3f);
        if (c.stillEverywhere) {
            for (float v : grid.shifts)
                EXPECT_NEAR(v, 0.0f, 1e-3f);
        }
    }
}

// A target moved right of its source makes the cells around it read from the left, the
// cells nearest the borders, held by their anchors, far less.
TEST(StretchProcessorGrid, BordersHoldWhileTheMiddleFollows) {
    const Grid grid({{16, 20, 24, 20, 1}});
    const auto middle = grid.at(1, 2);  // centre (25, 15), near the target
    EXPECT_LT(middle.first, -4.0f);
    for (auto [row, column] : {std::pair{0, 0}, std::pair{3, 3}, std::pair{0, 3}, std::pair{3, 0}})
        EXPECT_LT(std::fabs(grid.at(row, column).first), std::fabs(middle.first) / 2) << row << ", " << column;
}
