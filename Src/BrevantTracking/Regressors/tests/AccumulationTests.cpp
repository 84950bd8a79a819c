#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <vector>

#include "Src/BrevantTracking/Math/PaddedMatrix.h"
#include "Src/BrevantTracking/Tracking/ShapeRegressors/Ert16/AccumulateVectors.h"

namespace {

using namespace BV;

// Rows of one padded matrix: aligned, n rounded up to 8 lanes each.
struct Vectors {
    Math::PaddedMatrix<short> rows;
    std::vector<short const*> sources;
    Vectors(int count, int n, short (*value)(int row, int lane)) : rows(count + 1, n) {
        for (int r = 0; r < rows.rows(); ++r)
            for (int k = 0; k < rows.stride(); ++k)
                rows.at(r, k) = value(r, k);
        for (int r = 1; r < rows.rows(); ++r)
            sources.push_back(rows.row(r));
    }
    std::vector<short> accumulator() const { return {rows.row(0), rows.row(0) + rows.stride()}; }
};

// The sums one lane at a time over every lane of the rounded-up rows, wrapping as 16-bit.
void sumLaneByLane(short* accumulator, std::vector<short const*> const& sources, int n) {
    int const lanes = n > 0 ? (n + 7) / 8 * 8 : 0;
    for (short const* source : sources)
        for (int k = 0; k < lanes; ++k)
            accumulator[k] =
                static_cast<short>(static_cast<std::uint16_t>(accumulator[k]) + static_cast<std::uint16_t>(source[k]));
}

TEST(AccumulateVectors, VectorAndScalarPathsAgree) {
    auto value = [](int row, int lane) { return static_cast<short>((row * 7919 + lane * 104729) % 65536 - 32768); };
    for (int n = 1; n <= 56; ++n)
        for (int count : {0, 1, 3, 4, 5, 9}) {
            Vectors v(count, n, value);
            Math::PaddedMatrix<short> fast = v.rows;
            Math::PaddedMatrix<short> slow = v.rows;
            Detail::accumulateVectorsAligned<short>(fast.row(0), v.sources, n);
            sumLaneByLane(slow.row(0), v.sources, n);
            for (int k = 0; k < v.rows.stride(); ++k)
                ASSERT_EQ(fast.at(0, k), slow.at(0, k)) << "n " << n << " count " << count << " lane " << k;
        }
}

TEST(AccumulateVectors, SumsPaddingAndWraps) {
    struct Case {
        int n;
        int sources;
        short accumulator;
        short source;
        short expected;
        int lanesTouched;
    };
    Case const cases[] = {
        {16, 3, 0, 1, 3, 16},         // the register path
        {10, 2, 0, 1, 2, 16},         // ten elements and six padding lanes
        {56, 2, 5, 1, 7, 56},         // beyond 48: the general path
        {8, 1, 32767, 1, -32768, 8},  // wrap-around
        {24, 0, 4, 1, 4, 24},         // no sources
        {0, 3, 4, 1, 4, 0},           // nothing to add
    };
    for (Case const& c : cases) {
        Math::PaddedMatrix<short> rows(c.sources + 1, std::max(c.n, 8) + 8);
        for (int k = 0; k < rows.stride(); ++k) {
            rows.at(0, k) = c.accumulator;
            for (int r = 1; r <= c.sources; ++r)
                rows.at(r, k) = c.source;
        }
        std::vector<short const*> sources;
        for (int r = 1; r <= c.sources; ++r)
            sources.push_back(rows.row(r));
        Detail::accumulateVectorsAligned<short>(rows.row(0), sources, c.n);
        for (int k = 0; k < rows.stride(); ++k)
            EXPECT_EQ(rows.at(0, k), k < c.lanesTouched ? c.expected : c.accumulator) << "n " << c.n << " lane " << k;
    }
}

}  // namespace

#include <thread>

#include "Src/BrevantTracking/Tracking/ShapeRegressors/Ert16/ScratchVectorPool.h"

namespace {

TEST(ScratchVectorPool, ReusesVectorsFirstInFirstOutWithTheirCapacity) {
    BV::Detail::ScratchVectorPool<int> pool;
    std::vector<int*> order;
    {
        std::vector<BV::Detail::ScratchVectorPool<int>::Lease> leases;
        for (int i = 0; i < 6; ++i) {
            leases.emplace_back(pool.take());
            leases.back()->assign(100 + static_cast<std::size_t>(i), i);
            order.push_back(leases.back()->data());
        }
    }  // given back in order 0..5
    for (int i = 0; i < 6; ++i) {
        auto lease = pool.take();
        EXPECT_EQ(lease->data(), order[static_cast<std::size_t>(i)]);
        EXPECT_GE(lease->capacity(), 100u + static_cast<std::size_t>(i));
    }
    // Many threads at once: every lease is a vector of its own.
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&pool, t] {
            for (int round = 0; round < 500; ++round) {
                auto lease = pool.take();
                lease->assign(8, t);
                for (int v : *lease)
                    ASSERT_EQ(v, t);
            }
        });
    for (std::thread& thread : threads)
        thread.join();
}

}  // namespace

namespace {

// The model readers' matrix makers: rows of whole 16-byte blocks, zero-filled, replacing
// what the matrix held; nothing allocated for an empty size, a negative one refused.
TEST(PaddedMatrixMakers, ReplaceTheStorageWithZeroFilledAlignedRows) {
    BV::Math::PaddedMatrix<float> f(2, 2);
    f.at(1, 1) = 5;
    BV::Math::initPaddedFloatMatrix(f, 3, 5);
    EXPECT_EQ(f.rows(), 3);
    EXPECT_EQ(f.cols(), 5);
    EXPECT_EQ(f.stride(), 8);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(f.data()) % 16, 0u);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < f.stride(); ++c)
            EXPECT_EQ(f.at(r, c), 0.0f);

    BV::Math::PaddedMatrix<short> s;
    BV::Math::initPaddedInt16Matrix(s, 2, 9);
    EXPECT_EQ(s.stride(), 16);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(s.data()) % 16, 0u);
    BV::Math::initPaddedInt16Matrix(s, 0, 7);
    EXPECT_EQ(s.data(), nullptr);
    EXPECT_THROW(BV::Math::initPaddedInt16Matrix(s, -1, 4), std::length_error);
    EXPECT_THROW(BV::Math::initPaddedFloatMatrix(f, 2, -3), std::length_error);
}

}  // namespace
