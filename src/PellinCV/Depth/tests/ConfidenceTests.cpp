/*
 * Checks the stereo confidence maps on small hand-built disparity rows. Left disparities are
 * negative and right ones positive, so a pixel x is matched with column x + d of the other map and
 * a perfect pair sums to zero. The public functions are reached through a shared std::function
 * signature, which lets one test loop over several of them. The row kernels are tested apart from
 * that, by running the plain loop and the lane version on the same input and comparing bits.
 * Expected values are mostly written through expFast, so its own test comes first.
 */
#include <gtest/gtest.h>

#include <opencv2/core.hpp>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <vector>
#include <string>

#include "src/PellinCV/Depth/ORVBufferPool.h"
#include "src/PellinCV/Depth/ORVConfidence.h"
#include "src/PellinCV/Depth/internal/ConfidenceRows.h"

namespace ORV_STEREO {
namespace {

// The constants are those of (1 + x/1024)^1024 and not of the true exponential: for x = -1 that is
// 0.367699, where exp(-1) is 0.367879. A more accurate exponential would therefore fail here. The
// last check shows that the argument is clamped at -20, which gives confidences their positive
// floor of about 1.69e-9.
TEST(ConfidenceExpTest, TenSquaringsOfTheLinearStep) {
    EXPECT_EQ(expFast(0.0f), 1.0f);
    EXPECT_NEAR(expFast(-1.0f), 0.367699f, 1e-6f);
    EXPECT_NEAR(expFast(-2.0f), 0.135072f, 1e-6f);
    EXPECT_NEAR(expFast(-20.0f), 1.691066e-9f, 1e-14f);
    EXPECT_EQ(expFast(-500.0f), expFast(-20.0f));
}

using Member = std::function<void(ORVBufferPool&, cv::Mat&, cv::Mat&, cv::Mat&, cv::Mat&)>;

// One-row input and output maps. The outputs start at -7, which no confidence can equal, so a
// pixel that was not written shows up in a comparison. Each run gets its own pool, so no buffer is
// carried from one run to the next.
struct Row {
    cv::Mat left, right, leftConf, rightConf;
    explicit Row(int cols)
        : left(1, cols, CV_32F, cv::Scalar(0.0f)),
          right(1, cols, CV_32F, cv::Scalar(0.0f)),
          leftConf(1, cols, CV_32F, cv::Scalar(-7.0f)),
          rightConf(1, cols, CV_32F, cv::Scalar(-7.0f)) {}
    void run(const Member& member) {
        ORVBufferPool pool;
        member(pool, left, right, leftConf, rightConf);
    }
};

const Member FULL = [](ORVBufferPool& p, cv::Mat& l, cv::Mat& r, cv::Mat& lc, cv::Mat& rc) {
    ComputeConfidence(p, l, r, lc, rc);
};
const Member XGRAD = [](ORVBufferPool& p, cv::Mat& l, cv::Mat& r, cv::Mat& lc, cv::Mat& rc) {
    ComputeConfidenceWithXGrad(p, l, r, lc, rc);
};
// This function and the one without gradients take one more float, fixed at 1 here. With that
// value the version without gradients gives the same results as the full one on flat maps, so both
// can share a table of expected values.
const Member GRAD_ONLY = [](ORVBufferPool& p, cv::Mat& l, cv::Mat& r, cv::Mat& lc, cv::Mat& rc) {
    ComputeConfidenceGradientOnly(p, l, r, lc, rc, 1.0f);
};
const Member NO_GRADS = [](ORVBufferPool& p, cv::Mat& l, cv::Mat& r, cv::Mat& lc, cv::Mat& rc) {
    ComputeConfidenceWithoutGrads(p, l, r, lc, rc, 1.0f);
};

TEST(ConfidenceMapsTest, AgreementAndMatchedColumns) {
    // On constant maps the gradients vanish, so only agreement counts.
    struct Case {
        const char* name;
        float left;   // every left disparity
        float right;  // every right disparity
        int column;   // left pixel read
        float expected;
    };
    // Left pixel 10 with d = -3 reads right column 7; 3 gives error 0, while 1 gives error 2 and
    // expFast(-0.5 * 2) = 0.367699. Pixel 2 would read column -1 and gets 0. The mark +1 would
    // lead to column 11, inside the row, so its 0 comes from the disparity itself. The value -1e30
    // fits no integer column and must be rejected before it is used as an index.
    const Case cases[] = {
        {"agreement e = 0", -3.0f, 3.0f, 10, 1.0f},       {"disagreement by 2", -3.0f, 1.0f, 10, 0.367699f},
        {"match left of column 0", -3.0f, 3.0f, 2, 0.0f}, {"invalid mark +1", 1.0f, -1.0f, 10, 0.0f},
        {"huge disparity", -1e30f, 3.0f, 10, 0.0f},
    };
    for (const Member* member : {&FULL, &XGRAD, &NO_GRADS})
        for (const Case& c : cases) {
            Row row(16);
            row.left.setTo(c.left);
            row.right.setTo(c.right);
            row.run(*member);
            EXPECT_NEAR(row.leftConf.at<float>(0, c.column), c.expected, 1e-6f) << c.name;
        }
}

TEST(ConfidenceMapsTest, RoundingTiesToEvenPicksTheMatchedColumn) {
    // Only the intended matched column holds the agreeing value.
    struct Case {
        float d;
        int matched;
    };
    // The positions are 10 - 2.5 = 7.5, which goes to 8, and 10 - 3.5 = 6.5, which goes to 6. Both
    // cases are needed: rounding halves up would give 8 and 7, truncation 7 and 6. The other right
    // columns hold 0, so a wrong column leaves an error and the result falls below 1.
    for (const Case c : {Case{-2.5f, 8}, Case{-3.5f, 6}}) {
        Row row(16);
        row.left.at<float>(0, 10) = c.d;
        row.right.at<float>(0, c.matched) = -c.d;
        ORVBufferPool pool;
        row.run(NO_GRADS);
        EXPECT_EQ(row.leftConf.at<float>(0, 10), 1.0f) << c.d;
    }
}

TEST(ConfidenceMapsTest, RightMatchInTheLastColumn) {
    // Right pixel 12 with d = 3 matches column 15 = cols - 1: invalid for every
    // member but the gradient-only one, which still computes it.
    for (const Member* member : {&FULL, &XGRAD, &NO_GRADS, &GRAD_ONLY}) {
        Row row(16);
        row.right.setTo(3.0f);
        row.left.setTo(-3.0f);
        row.run(*member);
        // std::function objects cannot be compared with each other, so the loop holds pointers and
        // the special case is recognised by address.
        const float expected = member == &GRAD_ONLY ? 1.0f : 0.0f;
        EXPECT_EQ(row.rightConf.at<float>(0, 12), expected);
        EXPECT_EQ(row.rightConf.at<float>(0, 11), 1.0f);  // column 14 is a valid match
    }
}

TEST(ConfidenceMapsTest, GradientsEnterAndTheFloorHolds) {
    // A step in the left map: its gradient lowers the confidence beside it;
    // a large error gives the floor, never 0.
    Row row(16);
    row.left.setTo(-2.0f);
    row.right.setTo(2.0f);
    row.left.colRange(8, 16).setTo(-6.0f);
    row.run(FULL);
    EXPECT_EQ(row.leftConf.at<float>(0, 3), 1.0f);
    // Pixel 8 has d = -6 and reads right column 2, which holds 2, so the error is 4. The step from
    // -2 to -6 beside it adds a gradient of 4.
    EXPECT_NEAR(row.leftConf.at<float>(0, 8), expFast(-0.5f * (4.0f + 4.0f)), 1e-7f);  // |-6 + 2| and grad 4
    Row far(16);
    far.left.setTo(-3.0f);
    far.right.setTo(100.0f);
    // The error is |-3 + 100| = 97, so the exponent of -48.5 is clamped to -20.
    far.run(NO_GRADS);
    EXPECT_NEAR(far.leftConf.at<float>(0, 10), 1.691066e-9f, 1e-14f);
}

TEST(ConfidenceMapsTest, XGradHalvesTheErrorBeyondFifty) {
    Row row(128);
    // Pixel 60 reads right column 60 - 50 = 10, which holds 48; pixel 100 reads 100 - 51 = 49,
    // which holds 49. Both errors are 2, but only the second is halved, so a disparity of exactly
    // 50 still counts in full. The steps at columns 64 and 40 are far enough from the pixels read
    // to add no gradient.
    row.left.colRange(0, 64).setTo(-50.0f);
    row.left.colRange(64, 128).setTo(-51.0f);
    row.right.colRange(0, 40).setTo(48.0f);  // both disagree by 2 with a flat neighbourhood
    row.right.colRange(40, 128).setTo(49.0f);
    row.run(XGRAD);
    EXPECT_NEAR(row.leftConf.at<float>(0, 60), expFast(-1.0f), 1e-7f);
    EXPECT_NEAR(row.leftConf.at<float>(0, 100), expFast(-0.5f), 1e-7f);
    EXPECT_GT(row.leftConf.at<float>(0, 100), row.leftConf.at<float>(0, 60));
}

TEST(ConfidenceMapsTest, OddWidthsAndUnalignedRowsStayInsideTheRow) {
    // A view of 7 columns starting at column 1 of a wider map: the tail is
    // computed and the neighbouring columns are untouched.
    cv::Mat leftAll(3, 9, CV_32F, cv::Scalar(-1.0f)), rightAll(3, 9, CV_32F, cv::Scalar(1.0f));
    cv::Mat leftConfAll(3, 9, CV_32F, cv::Scalar(-7.0f)), rightConfAll(3, 9, CV_32F, cv::Scalar(-7.0f));
    // colRange shares the memory of the wider map, so a write past either end of the view lands in
    // its column 0 or 8, where the -7 is checked.
    cv::Mat l = leftAll.colRange(1, 8), r = rightAll.colRange(1, 8);
    cv::Mat lc = leftConfAll.colRange(1, 8), rc = rightConfAll.colRange(1, 8);
    ORVBufferPool pool;
    for (const Member* member : {&FULL, &XGRAD, &NO_GRADS, &GRAD_ONLY}) {
        leftConfAll.setTo(-7.0f);
        rightConfAll.setTo(-7.0f);
        (*member)(pool, l, r, lc, rc);
        EXPECT_EQ(lc.at<float>(1, 6), 1.0f);
        // Column 4 matches column 5 of the view. Column 5 would match the last column, which three
        // of the four functions treat as invalid.
        EXPECT_EQ(rc.at<float>(1, 4), 1.0f);
        EXPECT_EQ(leftConfAll.at<float>(1, 0), -7.0f);
        EXPECT_EQ(leftConfAll.at<float>(1, 8), -7.0f);
    }
    EXPECT_EQ(pool.freeBlockCount(), pool.blockCount());  // gradients went back
}

TEST(ConfidenceRowsTest, LanesEqualThePlainLoopBitForBit) {
    // Rows of every width from 1 to 13 with valid and invalid disparities,
    // ties, large values, matches past both ends and NaN.
    using ConfidenceRows::Member;
    cv::RNG rng(9);
    for (int cols = 1; cols <= 13; ++cols) {
        std::vector<float> left(cols), right(cols), gl(cols), gr(cols);
        for (int x = 0; x < cols; ++x) {
            // Whole numbers times 0.5 make exact halves frequent, so the tie rounding of both
            // versions is exercised.
            left[x] = static_cast<float>(rng.uniform(-120, 20)) * 0.5f;
            right[x] = static_cast<float>(rng.uniform(-20, 120)) * 0.5f;
            gl[x] = rng.uniform(0.0f, 6.0f);
            gr[x] = rng.uniform(0.0f, 6.0f);
        }
        left[0] = std::nanf("");
        if (cols > 2)
            right[cols - 2] = 1e30f;
        // Member is now the enumeration of ConfidenceRows; the using declaration above hides the
        // std::function alias of the same name.
        for (const Member member : {Member::Full, Member::XGrad, Member::GradientOnly, Member::WithoutGrads})
            for (const bool isLeft : {true, false}) {
                std::vector<float> plain(cols, -7.0f), lanes(cols, -7.0f);
                const ConfidenceRows::Side a{isLeft ? left.data() : right.data(),
                                             isLeft ? right.data() : left.data(),
                                             isLeft ? gl.data() : gr.data(),
                                             isLeft ? gr.data() : gl.data(),
                                             plain.data(),
                                             cols,
                                             isLeft};
                // The copy shares the input pointers and differs only in its output, so both
                // versions read the very same floats.
                ConfidenceRows::Side b = a;
                b.confidence = lanes.data();
                ConfidenceRows::rowScalar(member, a, 2.0f, 1.5f);
                ConfidenceRows::rowVector(member, b, 2.0f, 1.5f);
                // Bytes are compared because NaN is unequal to itself, and because == would let 0
                // and -0 pass as the same.
                for (int x = 0; x < cols; ++x)
                    EXPECT_EQ(std::memcmp(&plain[x], &lanes[x], sizeof(float)), 0)
                        << cols << " columns, member " << static_cast<int>(member) << ", x " << x;
            }
    }
}

TEST(ConfidenceRowsTest, UpdateAndFillLanesEqualThePlainLoopBitForBit) {
    // Rows of every width from 1 to 13, one float past an aligned start, with
    // masks of 0, 255 and other values, large differences and NaN.
    cv::RNG rng(11);
    // The whole vector is compared, so element 0, which lies before the row passed to the
    // functions, also reveals a write ahead of the start.
    const auto same = [](const std::vector<float>& p, const std::vector<float>& q) {
        return std::memcmp(p.data(), q.data(), p.size() * sizeof(float)) == 0;
    };
    for (int cols = 1; cols <= 13; ++cols) {
        std::vector<float> a(cols + 1), b(cols + 1), conf(cols + 1), filler(cols + 1), disparity(cols + 1);
        std::vector<std::uint8_t> mask(cols + 1);
        for (int x = 0; x <= cols; ++x) {
            a[x] = rng.uniform(-60.0f, 5.0f);
            b[x] = a[x] + rng.uniform(-12.0f, 12.0f);
            conf[x] = rng.uniform(0.0f, 1.0f);
            filler[x] = rng.uniform(-60.0f, 5.0f);
            disparity[x] = rng.uniform(-60.0f, 5.0f);
            // Up to x = 13 this gives 255 at multiples of 3, 7 at 5 and 10, and 0 elsewhere. The 7
            // checks that both versions treat a mask value other than 0 and 255 alike.
            mask[x] = x % 3 == 0 ? 255 : (x % 5 == 0 ? 7 : 0);
        }
        b[cols / 2 + 1] = std::nanf("");
        conf[cols] = std::nanf("");
        // Set after the NaN, so with a single column the zero replaces it. From two columns on,
        // the row holds both.
        conf[1] = 0.0f;
        std::vector<float> plain = conf, lanes = conf;
        ConfidenceRows::updateRowScalar(a.data() + 1, b.data() + 1, mask.data() + 1, plain.data() + 1, cols);
        ConfidenceRows::updateRowVector(a.data() + 1, b.data() + 1, mask.data() + 1, lanes.data() + 1, cols);
        EXPECT_TRUE(same(plain, lanes)) << "update, " << cols << " columns";
        plain = disparity;
        lanes = disparity;
        ConfidenceRows::fillRowScalar(conf.data() + 1, plain.data() + 1, filler.data() + 1, cols);
        ConfidenceRows::fillRowVector(conf.data() + 1, lanes.data() + 1, filler.data() + 1, cols);
        EXPECT_TRUE(same(plain, lanes)) << "fill, " << cols << " columns";
        // The fill handles whole groups of four, so for other widths the last element lies in the
        // tail and must keep its disparity.
        if (cols % 4 != 0) {
            EXPECT_EQ(plain.back(), disparity.back()) << "the tail keeps its value, " << cols << " columns";
        }
    }
}

TEST(ConfidenceUpdateTest, DifferenceAndMaskLowerTheConfidence) {
    cv::Mat a(1, 4, CV_32F, cv::Scalar(-5.0f)), b = a.clone();
    b.at<float>(0, 2) = -4.5f;
    cv::Mat mask(1, 4, CV_8U, cv::Scalar(0));
    mask.at<std::uint8_t>(0, 1) = 255;
    cv::Mat conf(1, 4, CV_32F, cv::Scalar(0.5f));
    UpdateConfidenceBasedOnDiff(a, b, mask, conf);
    EXPECT_EQ(conf.at<float>(0, 0), 0.5f);
    EXPECT_EQ(conf.at<float>(0, 1), 0.0f);
    // The maps differ by 0.5 here, which multiplies the old confidence by expFast(-1).
    EXPECT_NEAR(conf.at<float>(0, 2), 0.5f * expFast(-1.0f), 1e-7f);
}

TEST(ConfidenceFillTest, WholeGroupsOfFourOnly) {
    cv::Mat conf(1, 6, CV_32F, cv::Scalar(0.0f)), disparity(1, 6, CV_32F, cv::Scalar(-2.0f));
    cv::Mat filler(1, 6, CV_32F, cv::Scalar(-9.0f));
    conf.at<float>(0, 1) = 1.0f;
    FillLowConfidenceWithFiller(conf, disparity, filler);
    EXPECT_EQ(disparity.at<float>(0, 0), -9.0f);
    // Even at confidence 1 the filler keeps a weight of 4.32e-5: -2 + 4.32e-5 * (-9 + 2) is about
    // -2.0003. The tolerance of 1e-5 is tight enough to tell this from an untouched -2.
    EXPECT_NEAR(disparity.at<float>(0, 1), -2.0f - 7.0f * 4.32e-5f, 1e-5f);
    EXPECT_EQ(disparity.at<float>(0, 3), -9.0f);
    EXPECT_EQ(disparity.at<float>(0, 4), -2.0f);
    EXPECT_EQ(disparity.at<float>(0, 5), -2.0f);
}

}  // namespace
}  // namespace ORV_STEREO
