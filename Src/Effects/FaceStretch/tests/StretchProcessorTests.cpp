// The face-stretch store: padded arrays in one aligned block, zeroed on a new count.
#include <gtest/gtest.h>

#include <cstdint>

#include "Src/Effects/FaceStretch/StretchProcessor.h"

using BV::Effects::StretchProcessor;

TEST(StretchProcessor, ArraysArePaddedToFourAndAligned) {
    struct Case {
        size_t points, stride, block;
    };
    // The block is six strides plus four spare floats: 5 points give a stride of 8 and 6 * 8 + 4 =
    // 52, 13 points give 16 and 100.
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
    // W starts at float 40, so this is float 51, the last of the 52.
    p.getWData()[8 + 3] = 1.0f;  // the spare group of four after W
    p.resizeData(8);
    EXPECT_EQ(p.getQYData()[3], 2.5f);
    // Three points need only 28 floats, so the block of 52 is reused and its old contents have to
    // be cleared.
    p.resizeData(3);
    for (size_t i = 0; i < p.getBlockSize(); ++i)
        EXPECT_EQ(p.getPXData()[i], 0.0f) << i;
    // With no points the stride is 0: the arrays share one address and just the spare four floats
    // remain.
    p.resizeData(0);
    EXPECT_EQ(p.getBlockSize(), 4u);
    EXPECT_EQ(p.getPXData(), p.getWData());
    EXPECT_EQ(p.getPointsCount(), 0u);
    p.init(1280, 720, 32, 18, {40.0f, 40.0f}, nullptr);
    EXPECT_EQ(p.getGridRows(), 18);
}
