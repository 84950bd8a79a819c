/*
 * Checks a linear solver against known solutions and OpenCV's QR solver, then its answers to
 * singular and refused systems. The solver takes its work memory from a pool passed in by the
 * caller, and the last test checks that this memory is given back and reused.
 */
#include <gtest/gtest.h>

#include <opencv2/core.hpp>

#include "src/PellinCV/Depth/ORVBufferPool.h"
#include "src/PellinCV/Depth/ORV_Solve.h"

using namespace ORV_STEREO;

namespace {

// The lower bound on the divisor keeps an all-zero reference from dividing by zero.
double relativeError(const cv::Mat& x, const cv::Mat& reference) {
    return cv::norm(x, reference, cv::NORM_L2) / std::max(cv::norm(reference, cv::NORM_L2), 1e-30);
}

}  // namespace

TEST(SolveTest, SquareAndOverdeterminedAgainstOpenCV) {
    ORVBufferPool pool;
    cv::Mat a3 = (cv::Mat_<float>(3, 3) << 4, 1, 2, 1, 5, 3, 2, 3, 6);
    cv::Mat xTrue = (cv::Mat_<float>(3, 1) << 1, -2, 0.5f);
    cv::Mat x;
    // The right side is built from a known solution; its first entry is 4 * 1 + 1 * -2 + 2 * 0.5 =
    // 3.
    ASSERT_TRUE(ORVSolve(pool, a3, a3 * xTrue, x));
    EXPECT_LT(relativeError(x, xTrue), 1e-6);

    cv::RNG rng(3);
    cv::Mat a(10, 3, CV_32F);
    rng.fill(a, cv::RNG::UNIFORM, -1, 1);
    // Ten equations for three unknowns, but built to agree, so the least-squares answer is xTrue
    // itself.
    cv::Mat consistent = a * xTrue;
    ASSERT_TRUE(ORVSolve(pool, a, consistent, x));
    EXPECT_LT(relativeError(x, xTrue), 1e-5);
    cv::Mat noisy = consistent.clone();
    cv::Mat noise(10, 1, CV_32F);
    rng.fill(noise, cv::RNG::NORMAL, 0, 0.1);
    noisy += noise;
    cv::Mat reference;
    ASSERT_TRUE(ORVSolve(pool, a, noisy, x));
    // With noise no x fits all ten rows and xTrue is no longer the answer, so OpenCV's
    // least-squares result is the reference.
    cv::solve(a, noisy, reference, cv::DECOMP_QR);
    EXPECT_LT(relativeError(x, reference), 1e-5);

    // Double precision is solved, not copied from b; several columns one by one.
    cv::Mat a64, b64, x64, ref64;
    a.convertTo(a64, CV_64F);
    cv::Mat twoColumns;
    cv::hconcat(noisy, consistent, twoColumns);
    twoColumns.convertTo(b64, CV_64F);
    ASSERT_TRUE(ORVSolve(pool, a64, b64, x64));
    cv::solve(a64, b64, ref64, cv::DECOMP_QR);
    // cv::Size is width first: three unknowns in the rows, one column for each right side.
    ASSERT_EQ(x64.size(), cv::Size(2, 3));
    // Float arithmetic stops near 1e-7, so this bound holds only if the work is done in double.
    EXPECT_LT(relativeError(x64, ref64), 1e-12);
}

TEST(SolveTest, SingularSystemsGiveFalseAndZeros) {
    ORVBufferPool pool;
    struct Case {
        cv::Mat a;
        const char* what;
    };
    // The first matrix has independent columns, but 1e-7 against 1 is below float precision and
    // counts as singular too.
    const Case cases[] = {
        {(cv::Mat_<float>(3, 2) << 1, 0, 0, 1e-7f, 0, 0), "tiny diagonal"},
        {(cv::Mat_<float>(3, 2) << 0, 1, 0, 2, 0, 3), "zero first column"},
        {(cv::Mat_<float>(3, 2) << 1, 0, 2, 0, 3, 0), "zero second column"},
    };
    for (const Case& c : cases) {
        cv::Mat b = (cv::Mat_<float>(3, 1) << 1, 2, 3);
        cv::Mat x;
        EXPECT_FALSE(ORVSolve(pool, c.a, b, x)) << c.what;
        EXPECT_EQ(cv::countNonZero(x != 0), 0) << c.what;
    }
}

TEST(SolveTest, RefusalsAndNoAllocationAfterTheFirstSolve) {
    ORVBufferPool pool;
    cv::Mat x;
    try {
        ORVSolve(pool, cv::Mat(2, 3, CV_32F, cv::Scalar(1)), cv::Mat(2, 1, CV_32F, cv::Scalar(1)), x);
        FAIL();
    } catch (const cv::Exception& e) {
        EXPECT_EQ(e.code, cv::Error::StsBadArg);
        EXPECT_EQ(e.err, "The function can not solve under-determined linear systems");
    }
    try {
        ORVSolve(pool, cv::Mat(3, 2, CV_32F, cv::Scalar(1)), cv::Mat(3, 1, CV_64F, cv::Scalar(1)), x);
        FAIL();
    } catch (const cv::Exception& e) {
        EXPECT_EQ(e.code, cv::Error::StsAssert);
        EXPECT_EQ(e.err, "type == _src2.type() && (type == CV_32F || type == CV_64F)");
        EXPECT_EQ(e.func, "ORVSolve");
        EXPECT_EQ(e.file, "src/Depth/ORV_Solve");
    }
    // Neither refused call may leave pool memory in use.
    EXPECT_EQ(pool.currentUsage(), 0);

    cv::Mat a(400, 10, CV_32F), b(400, 1, CV_32F);
    cv::randu(a, -1, 1);
    cv::randu(b, -1, 1);
    ASSERT_TRUE(ORVSolve(pool, a, b, x));
    // The first solve may grow the pool; five more of the same size must manage with the blocks it
    // left.
    const std::size_t blocks = pool.blockCount();
    for (int i = 0; i < 5; ++i)
        ORVSolve(pool, a, b, x);
    EXPECT_EQ(pool.blockCount(), blocks);
    EXPECT_EQ(pool.currentUsage(), 0);
}
