#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <new>

#include "src/OE/Direct/CameraPyramid.h"
#include "src/OE/Direct/Model3DPose.h"
#include "src/OE/Direct/tests/DirectTestImages.h"

namespace {

using OE::Direct::CameraPyramid;
using OE::Direct::Testing::pinhole;

TEST(CameraPyramid, IntrinsicsHalvePerLevelInPixelIndexCoordinates) {
    const CameraPyramid<float, false> pyramid(pinhole(640, 480, 500.0));
    struct Case {
        int level;
        Eigen::Vector4f expected;
    };
    for (const Case& c : {Case{0, {500.0f, 500.0f, 319.5f, 239.5f}}, Case{2, {125.0f, 125.0f, 79.5f, 59.5f}},
                          Case{5, {15.625f, 15.625f, 9.5f, 7.0f}}}) {
        EXPECT_EQ(pyramid.Intrinsics(c.level), c.expected) << "level " << c.level;
    }
}

TEST(CameraPyramid, InverseTermCountAndUndistortion) {
    struct Case {
        double k1, k2;
        int terms;
    };
    // Negative coefficients count by magnitude, never as the NaN of their logarithm;
    // an infinite one is limited to the full series before it becomes an int.
    const double inf = std::numeric_limits<double>::infinity();
    for (const Case& c : {Case{0.0, 0.3, 0}, Case{1e-4, 1e-6, 2}, Case{0.1, 0.01, 9}, Case{-0.1, 0.01, 9},
                          Case{-1e-4, -1e-6, 2}, Case{1e-8, 0.0, 1}, Case{inf, 0.0, 9}, Case{1e-4, -inf, 9}}) {
        const CameraPyramid<double, true> pyramid(pinhole(640, 480, 500.0, c.k1, c.k2));
        EXPECT_EQ(pyramid.numInverseTerms, c.terms) << c.k1 << ", " << c.k2;
    }
    // Undistort inverts the radial model for small points (series truncation only).
    for (const Case& c : {Case{0.1, 0.01, 9}, Case{-0.2, 0.05, 9}, Case{1e-4, 1e-6, 2}}) {
        const CameraPyramid<double, true> pyramid(pinhole(640, 480, 500.0, c.k1, c.k2));
        const Eigen::Vector2d p(0.12, -0.08);
        const double r2 = p.squaredNorm();
        const Eigen::Vector2d distorted = p * (1.0 + c.k1 * r2 + c.k2 * r2 * r2);
        EXPECT_LT((pyramid.Undistort(distorted) - p).norm(), 1e-9) << c.k1;
    }
}

TEST(CameraPyramid, UndistortedVariantsReturnTheirArgument) {
    const Eigen::Vector2f p(0.3f, -0.2f);
    const CameraPyramid<float, true> noK1(pinhole(640, 480, 500.0, 0.0, 0.2));
    EXPECT_EQ(noK1.Undistort(p), p);
    const CameraPyramid<float, false> plain(pinhole(640, 480, 500.0, 0.1, 0.2));
    EXPECT_EQ(plain.Undistort(p), p);
    EXPECT_EQ(plain.Distortion(), Eigen::Vector2f(0.1f, 0.2f));
    auto* heap = new CameraPyramid<float, true>(pinhole(64, 48, 50.0, 0.1, 0.0));
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(heap) % 16, 0u);
    delete heap;
}

// The value types carry their own 16-byte allocation functions in every form.
template <class T>
void expectAlignedAllocation(const T& value) {
    static_assert(requires { T::operator new(sizeof(T)); });
    static_assert(requires { T::operator new[](sizeof(T)); });
    static_assert(requires { T::operator new(sizeof(T), std::nothrow); });
    const auto aligned = [](const void* p) { return reinterpret_cast<std::uintptr_t>(p) % 16 == 0; };
    T* single = new T(value);
    EXPECT_TRUE(aligned(single));
    delete single;
    T* many = static_cast<T*>(T::operator new[](3 * sizeof(T)));
    EXPECT_TRUE(aligned(many));
    T::operator delete[](many);
    T* quiet = new (std::nothrow) T(value);
    ASSERT_NE(quiet, nullptr);
    EXPECT_TRUE(aligned(quiet));
    delete quiet;
    alignas(16) unsigned char storage[sizeof(T)];
    T* placed = new (storage) T(value);
    EXPECT_EQ(static_cast<void*>(placed), static_cast<void*>(storage));
    placed->~T();
}

TEST(CameraPyramid, AllocationFormsAreSixteenByteAligned) {
    const OE::Camera camera = pinhole(64, 48, 50.0, 0.1, 0.0);
    expectAlignedAllocation(CameraPyramid<float, true>(camera));
    expectAlignedAllocation(CameraPyramid<double, false>(camera));
    expectAlignedAllocation(OE::Direct::Model3DPose(OE::SE3d(), camera));
}

}  // namespace
