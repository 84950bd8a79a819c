/*
 * Checks the semi-global matcher from its smallest steps up to whole disparity maps. Line-level
 * tests feed hand-made or random 16-bit totals and costs to the selection and aggregation steps,
 * comparing them with worked values or with the plain loops. The map tests build a random pair
 * with a known shift, run it through a matcher and expect sixteenths of a pixel, with -16 for
 * invalid. Between them sit tests of the working buffers, the window sums and the border tables.
 * The lane switch is shared state that outlives a test, so tests that turn it off turn it on
 * again.
 */
#include <gtest/gtest.h>

#include <opencv2/core.hpp>

#include <algorithm>
#include <array>
#include <cstdint>
#include <stdexcept>
#include <vector>

#include "src/PellinCV/Depth/ORVBufferPool.h"
#include "src/PellinCV/Depth/ORV_SGBM/ORV_SGBMInputs.h"
#include "src/PellinCV/Depth/ORV_SGBM/ORV_SGBMMainLoop.h"
#include "src/PellinCV/Depth/ORV_SGBM/ORV_StereoSGBM.h"

namespace ORV_STEREO {
namespace {

// Builds one pixel's line of D totals: `fill` everywhere, then the listed index and value pairs on
// top, so a case names only the entries that matter.
std::vector<std::int16_t> totals(int D, int fill, std::initializer_list<std::pair<int, int>> values) {
    std::vector<std::int16_t> S(static_cast<std::size_t>(D), static_cast<std::int16_t>(fill));
    for (const auto& [i, v] : values)
        S[static_cast<std::size_t>(i)] = static_cast<std::int16_t>(v);
    return S;
}

// Each expected value is 16 times the winning index plus a fraction in sixteenths, or -16 when the
// match is rejected.
TEST(MatcherSelectionTest, WinnerFractionAndUniqueness) {
    struct Case {
        const char* name;
        std::vector<std::int16_t> S;
        int uniqueness;
        int column;
        int expected;
    };
    // First case: indices 4 and 5 tie at 8 and 4 wins. Its neighbours 10 and 8 give a curvature of
    // 10 + 8 - 2 * 8 = 2, so the fraction is (16 * (10 - 8) + 2) / 4 = 8 and the result 64 + 8 =
    // 72; index 5 would have given 73. With uniqueness 10 the threshold is 100 * best / 90: a best
    // of 90 gives 100, so a far total of 100 rejects and 101 does not.
    const Case cases[] = {
        {"lowest index mod 8 wins, quadratic fraction", totals(16, 50, {{3, 10}, {4, 8}, {5, 8}, {6, 9}}), 0, 40, 72},
        {"flat totals: the largest index with i mod 8 = 0", totals(16, 7, {}), 0, 40, 128},
        {"a far total at the threshold fails", totals(64, 500, {{20, 90}, {40, 100}}), 10, 100, -16},
        {"a far total above the threshold passes", totals(64, 500, {{20, 90}, {40, 101}}), 10, 100,
         16 * 20 + (16 * (500 - 500) + 410) / 820},
        // T = floor(-500 / 90) = -6: the far total equal to the minimum is above it.
        {"negative totals: the threshold floors", totals(64, 0, {{10, -5}, {40, -5}}), 10, 100, 16 * 40},
        {"neighbourhood r = 3 at best 35", totals(64, 500, {{35, 100}, {32, 105}, {38, 105}}), 10, 100, 16 * 35},
        {"beyond r = 3 at best 35", totals(64, 500, {{35, 100}, {31, 105}}), 10, 100, -16},
        {"best at the last index: no fraction", totals(16, 60, {{15, 2}}), 0, 40, 16 * 15},
        {"match left of the cost range", totals(16, 60, {{9, 2}}), 0, 8, -16},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SGBM::selectDisparity(c.S.data(), static_cast<int>(c.S.size()), c.uniqueness, c.column, 0),
                  c.expected)
            << c.name;
}

TEST(MatcherAggregationTest, LanesEqualTheLoop) {
    cv::RNG rng(9);
    // 24 is a multiple of 8 but not of 16, unlike the other ranges, so a step that assumes blocks
    // of 16 would show up here.
    for (int D : {16, 64, 128, 24}) {
        for (int trial = 0; trial < 50; ++trial) {
            std::vector<std::int16_t> cost(static_cast<std::size_t>(D)), previous(cost.size()), a(cost.size()),
                b(cost.size());
            // Every fifth trial draws costs from nearly the whole positive 16-bit range, where
            // sums overflow unless both versions limit them alike.
            const int high = trial % 5 == 0 ? 32767 : 2000;
            for (int i = 0; i < D; ++i) {
                cost[static_cast<std::size_t>(i)] = static_cast<std::int16_t>(rng.uniform(0, high));
                previous[static_cast<std::size_t>(i)] = static_cast<std::int16_t>(rng.uniform(0, high));
            }
            // The step takes the minimum of the previous line from its caller, so it has to belong
            // to exactly this `previous`.
            const int previousMin = *std::min_element(previous.begin(), previous.end());
            // Edgeness weights are bytes; 256 and beyond take the widening path.
            const int weight = trial % 10 == 1 ? 256 : trial % 10 == 2 ? 300 : rng.uniform(0, 256);
            // 40000 does not fit a signed 16-bit lane. Trials 0 and 35 combine it with the large
            // costs, trial 21 with weight 256 and trial 42 with weight 300.
            const int P1 = trial % 7 == 0 ? 40000 : 3024, P2 = 21600;
            EXPECT_EQ(
                SGBM::aggregateStep(cost.data(), previous.data(), previousMin, weight, P1, P2, D, a.data()),
                SGBM::aggregateStepScalar(cost.data(), previous.data(), previousMin, weight, P1, P2, D, b.data()));
            ASSERT_EQ(a, b) << "D " << D << " trial " << trial;
            // In place, as the vertical and right-to-left paths run.
            std::vector<std::int16_t> lanes(previous), loops(previous);
            // Source and destination are the same line here, so a previous entry must be read
            // before the result for its neighbour is stored over it. `a`, computed with separate
            // arrays, is the reference.
            SGBM::aggregateStep(cost.data(), lanes.data(), previousMin, weight, P1, P2, D, lanes.data());
            SGBM::aggregateStepScalar(cost.data(), loops.data(), previousMin, weight, P1, P2, D, loops.data());
            ASSERT_EQ(lanes, a);
            ASSERT_EQ(loops, a);
        }
    }
}

TEST(MatcherSelectionTest, LanesEqualTheLoop) {
    cv::RNG rng(5);
    for (int D : {16, 128, 24}) {
        for (int trial = 0; trial < 60; ++trial) {
            // Few distinct values give ties; totals near the bottom of the range put the threshold below it.
            const int low = trial % 6 == 5 ? -32768 : 0;
            // A spread of 4 leaves only the values 0 to 3 for at least 16 entries, so ties are
            // certain and both paths must break them the same way.
            const int spread = trial % 3 == 0 ? 4 : 400;
            std::vector<std::int16_t> S(static_cast<std::size_t>(D));
            for (std::int16_t& v : S)
                v = static_cast<std::int16_t>(low + rng.uniform(0, spread));
            // The pattern of four trials meets the low totals of every sixth trial both with the
            // uniqueness test and without: trial 5 uses 10, trial 11 uses 0. Near -32768 the
            // threshold is about -36408, which 16 bits cannot hold.
            const int uniqueness = trial % 4 < 2 ? 10 : 0;
            // Columns run from 0 to 2 * D - 1, so some winners point left of the cost range and
            // must be rejected by both paths.
            const int column = rng.uniform(0, 2 * D);
            SGBM::setLanePaths(true);
            const int lanes = SGBM::selectDisparity(S.data(), D, uniqueness, column, 0);
            SGBM::setLanePaths(false);
            const int loops = SGBM::selectDisparity(S.data(), D, uniqueness, column, 0);
            // Restored before the assertion, because a failing ASSERT leaves the test at once and
            // would keep the lanes off for the tests after it.
            SGBM::setLanePaths(true);
            ASSERT_EQ(lanes, loops) << "D " << D << " trial " << trial;
        }
    }
}

// A textured pair shifted by a whole disparity, for the matcher's layout rules.
struct ShiftedPair {
    // `prior` and `previous` stay empty unless a test fills them.
    cv::Mat left, right, leftLog, rightLog, edgeness, prior, previous;

    // The generator has a fixed seed, so equal sizes and shifts give equal pairs in each test.
    // Both views are cut from one wider image, which gives every right column real content instead
    // of a filled border.
    ShiftedPair(int rows, int cols, int shift) {
        cv::RNG rng(4);
        cv::Mat base(rows, cols + shift, CV_8UC3);
        rng.fill(base, cv::RNG::UNIFORM, cv::Scalar::all(0), cv::Scalar::all(256));
        // Left column x matches right column x - shift.
        left = base.colRange(0, cols).clone();
        right = base.colRange(shift, shift + cols).clone();
        // The log-Sobel maps are random as well, not derived from the images, but are cut with the
        // same shift so that both cost terms agree on the disparity.
        cv::Mat logBase(rows, cols + shift, CV_8UC3);
        rng.fill(logBase, cv::RNG::UNIFORM, cv::Scalar::all(60), cv::Scalar::all(200));
        leftLog = logBase.colRange(0, cols).clone();
        rightLog = logBase.colRange(shift, shift + cols).clone();
        edgeness = cv::Mat(rows, cols, CV_8UC1, cv::Scalar(200));
    }

    // One edgeness map serves both views. The flag `false` keeps the priors out of the cost, so
    // tests that need them call compute() themselves.
    cv::Mat match(ORV_StereoSGBM& sgbm) {
        cv::Mat disparity;
        sgbm.compute(left, right, edgeness, edgeness, leftLog, rightLog, prior, previous, false, disparity);
        return disparity;
    }
};

// The matcher gets the pool by address, so callers declare the pool first and it outlives the
// matcher.
ORV_StereoSGBM matcher(ORVBufferPool& pool, int D, int strips, bool skipLines) {
    ORV_StereoSGBM sgbm(&pool);
    sgbm.params.numDisparities = D;
    sgbm.params.P1 = 3024;
    sgbm.params.P2 = 21600;
    sgbm.params.uniquenessRatio = 5;
    sgbm.params.numStrips = strips;
    sgbm.params.skipLines = skipLines;
    return sgbm;
}

TEST(MatcherTest, FindsAShiftInEveryStripLayout) {
    ORVBufferPool pool;
    ShiftedPair pair(40, 64, 7);
    // 40 rows do not divide evenly by 7, so strips of unequal height are covered too.
    for (const int strips : {1, 2, 4, 7, 0}) {
        ORV_StereoSGBM sgbm = matcher(pool, 16, strips, false);
        const cv::Mat d = pair.match(sgbm);
        ASSERT_EQ(d.type(), CV_16S);
        ASSERT_EQ(d.size(), cv::Size(64, 40));
        int right = 0;
        for (int y = 0; y < 40; ++y) {
            // Left of the cost range, and where the match would fall left of it.
            for (int x = 0; x < 16 + 7; ++x)
                ASSERT_EQ(d.at<std::int16_t>(y, x), -16) << "column " << x;
            // The true value is 7 * 16 = 112, and two sixteenths of a pixel are allowed for the
            // fraction.
            for (int x = 16 + 7; x < 64; ++x)
                right += std::abs(d.at<std::int16_t>(y, x) - 7 * 16) <= 2 ? 1 : 0;
        }
        // Columns 23 to 63 are 41 per row, 1640 in all; 98 % is 1607, so at most 33 pixels may
        // miss.
        EXPECT_GE(right, 40 * 41 * 98 / 100) << strips << " strips";
    }
}

TEST(MatcherTest, StripsOfLowImagesLandWhereTheyAreAssembled) {
    // Eight rows in four strips: the later strips' warm-up starts are clamped to row 0.
    ORVBufferPool pool;
    ShiftedPair pair(8, 64, 7);
    ORV_StereoSGBM one = matcher(pool, 16, 1, false), four = matcher(pool, 16, 4, false);
    const cv::Mat a = pair.match(one), b = pair.match(four);
    // Counting row by row makes a single misplaced or unwritten row fail, which a total over the
    // map could hide. 37 of the 41 searchable columns must be right.
    for (int y = 0; y < 8; ++y)
        EXPECT_GT(cv::countNonZero(cv::abs(b.row(y).colRange(23, 64) - 7 * 16) <= 2), 36) << "row " << y;
    // Strip layouts may differ in some pixels, so more than 460 of the 512 have to agree, not all.
    EXPECT_GT(cv::countNonZero(a == b), 8 * 64 * 9 / 10);
}

// With no column left to search (width D or less) the line sizes would wrap: the map
// is all invalid at the input's size, and the cost line is left unwritten.
TEST(MatcherTest, AnInputNoWiderThanTheSearchRangeIsAllInvalid) {
    ORVBufferPool pool;
    // With D = 16 these widths leave 0, -1 and -15 cost columns; the negative ones would turn into
    // huge sizes once converted to an unsigned type.
    for (const int cols : {16, 15, 1}) {
        SCOPED_TRACE(cols);
        ShiftedPair pair(6, cols, 1);
        for (const int strips : {1, 4}) {
            ORV_StereoSGBM sgbm = matcher(pool, 16, strips, false);
            const cv::Mat d = pair.match(sgbm);
            ASSERT_EQ(d.size(), cv::Size(cols, 6));
            EXPECT_EQ(cv::countNonZero(d != -16), 0) << strips << " strips";
        }
        const PixelCostInputs in{pair.left, pair.right, pair.leftLog, pair.rightLog, pair.prior, pair.previous, false};
        for (const bool lanes : {true, false}) {
            SGBM::setLanePaths(lanes);
            // The 7s are a marker: any write to the line changes the count below.
            std::vector<std::int16_t> cost(64, 7);
            std::vector<std::uint8_t> scratch(static_cast<std::size_t>(16 * 16 * 3));
            calcPixelCost(in, 0, 0, 0, 16, cost.data(), scratch.data(), ORV_StereoSGBMParams{});
            EXPECT_EQ(std::count(cost.begin(), cost.end(), 7), 64) << lanes;
        }
        SGBM::setLanePaths(true);
    }
    EXPECT_EQ(pool.currentUsage(), 0);
}

TEST(MatcherTest, SkipLinesLeavesOddRowsInvalid) {
    ORVBufferPool pool;
    ShiftedPair pair(20, 48, 5);
    ORV_StereoSGBM sgbm = matcher(pool, 16, 1, true);
    const cv::Mat d = pair.match(sgbm);
    for (int y = 0; y < 20; ++y) {
        // Cost columns start at 16, and the first five have their match left of the range. That
        // leaves 27 of the 32 columns, of which at least 25 must be right on even rows.
        const cv::Mat row = d.row(y).colRange(16, 48);
        if (y % 2 == 1) {
            EXPECT_EQ(cv::countNonZero(row != -16), 0) << "row " << y;
        } else {
            EXPECT_GT(cv::countNonZero(cv::abs(row - 5 * 16) <= 2), 24) << "row " << y;
        }
    }
}

// The strip's first row sums its window afresh (rows above the strip repeat its
// first row); each later row slides the window down by one row.
TEST(MatcherTest, RawMatchingCostIsTheWindowSumOfItsRows) {
    // With a 5 x 3 block SW2 is 2 and SH2 is 1, and starting at row 2 leaves real rows above the
    // strip that the window must not read.
    const int rows = 12, cols = 40, start = 2;
    ShiftedPair pair(rows, cols, 4);
    ORVBufferPool pool;
    ORV_StereoSGBM sgbm = matcher(pool, 16, 1, false);
    sgbm.params.blockWidth = 5;
    sgbm.params.blockHeight = 3;
    // The tables depend on the block width and the image width, so they are built after both block
    // sizes are set and before the loop body receives them.
    sgbm.ComputeBorderHandlingLUTs(cols);
    const SGBM::Geometry g(sgbm.params, cols);
    const SGBMMatcherInputs in{pair.left,    pair.right,    pair.edgeness, pair.edgeness,
                               pair.leftLog, pair.rightLog, pair.prior,    pair.previous};
    std::array<cv::Mat, SGBM::MAX_STRIPS> buffers, views;
    const SGBM3WayMainLoop body(pool, buffers.data(), in, views, sgbm.borderSubLUT, sgbm.borderAddLUT, false,
                                sgbm.params, 1, rows, 0);

    cv::Mat buffer;
    std::int16_t *rowCost, *hsumRing, *pixelCost, *horAgg, *vertAgg, *vertMin, *rightAgg;
    getBufferPointers(buffer, cols, g.width1, g.D, 3, g.SH2, rowCost, hsumRing, pixelCost, horAgg, vertAgg, vertMin,
                      rightAgg);
    // The pixel cost's scratch bytes come from the same buffer, after the lines.
    std::uint8_t* scratch = costScratch(rightAgg, g.D);
    // 24 cost columns times 16 disparities make 384 entries.
    const std::size_t line = static_cast<std::size_t>(g.width1) * g.D;
    const std::vector<const void*> starts{rowCost, hsumRing, pixelCost, horAgg, vertAgg, vertMin, rightAgg, scratch};
    // Sizes in bytes, two per 16-bit entry. The ring holds 2 * SH2 + 2 = 4 lines, and the two
    // aggregation lines have D extra entries at each end, 384 + 32 = 416. A change to the buffer
    // layout has to be repeated here.
    const std::vector<std::size_t> bytes{2 * line,
                                         2 * line * (2 * g.SH2 + 2),
                                         2 * line,
                                         2 * (line + 2 * g.D),
                                         2 * (line + 2 * g.D),
                                         2 * (g.width1 + 2u),
                                         2u * g.D,
                                         16u * cols * 3};
    for (std::size_t i = 0; i < starts.size(); ++i) {
        const auto* p = static_cast<const std::uint8_t*>(starts[i]);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % SGBM::ALIGN, 0u) << i;
        EXPECT_LE(p + bytes[i], buffer.ptr<std::uint8_t>() + buffer.total()) << i;
        if (i + 1 < starts.size()) {
            // Each area must end before the next begins, so an overlap or a changed order fails.
            EXPECT_LE(p + bytes[i], static_cast<const std::uint8_t*>(starts[i + 1])) << i;
        }
        EXPECT_TRUE(std::all_of(p, p + bytes[i], [](std::uint8_t b) { return b == 0; })) << i;
    }

    const PixelCostInputs costInputs{pair.left,  pair.right,    pair.leftLog, pair.rightLog,
                                     pair.prior, pair.previous, false};
    // Reference costs, computed for each row on its own, so the sums below do not rely on the ring
    // being tested.
    std::vector<std::vector<std::int16_t>> costs(rows, std::vector<std::int16_t>(line));
    std::vector<std::int16_t> neighbour(line);
    for (int r = 0; r < rows; ++r)
        getRobustPixelCost(costInputs, r, g.minD, g.maxD, costs[static_cast<std::size_t>(r)].data(), neighbour.data(),
                           scratch, sgbm.params);
    // Rows must be visited in ascending order from `start`, since each call reuses the sums the
    // previous one left in the ring.
    for (int y = start; y + g.SH2 < rows; ++y) {
        body.getRawMatchingCost(rowCost, hsumRing, pixelCost, scratch, neighbour.data(), y, start);
        int wrong = 0;
        for (int k = 0; k < g.width1; ++k)
            for (int d = 0; d < g.D; ++d) {
                // Brute-force window of 15 costs with clamped borders: at y = 2 the rows are 2, 2,
                // 3, and at k = 0 the columns are 0, 0, 0, 1, 2.
                int sum = 0;
                for (int r = y - g.SH2; r <= y + g.SH2; ++r)
                    for (int j = k - g.SW2; j <= k + g.SW2; ++j)
                        sum += costs[static_cast<std::size_t>(std::max(r, start))]
                                    [static_cast<std::size_t>(std::clamp(j, 0, g.width1 - 1) * g.D + d)];
                wrong += rowCost[static_cast<std::size_t>(k * g.D + d)] != sum;
            }
        EXPECT_EQ(wrong, 0) << "row " << y;
    }

    // A buffer that is large enough is kept.
    const std::uint8_t* data = buffer.data;
    getBufferPointers(buffer, cols, g.width1, g.D, 3, g.SH2, rowCost, hsumRing, pixelCost, horAgg, vertAgg, vertMin,
                      rightAgg);
    EXPECT_EQ(buffer.data, data);
}

// Strip s works in entry s of the caller's buffers, which keep their memory for
// the next call; the planned strips' entries only are touched.
TEST(MatcherTest, StripsWorkInTheCallersBuffers) {
    ORVBufferPool pool;
    ShiftedPair pair(40, 64, 7);
    ORV_StereoSGBM sgbm = matcher(pool, 16, 2, false);
    const cv::Mat expected = pair.match(sgbm);
    cv::Mat buffers[SGBM::MAX_STRIPS];
    const std::uint8_t* kept[2] = {};
    for (int call = 0; call < 2; ++call) {
        SCOPED_TRACE(call);
        // The map starts at 1, which is neither the invalid value nor near the true 112, so a
        // pixel no strip writes shows up in the comparison.
        cv::Mat disp(40, 64, CV_16S, cv::Scalar(1));
        sgbm.computeDisparity3WaySGBM(pool, pair.left, pair.right, pair.edgeness, pair.edgeness, pair.leftLog,
                                      pair.rightLog, pair.prior, pair.previous, false, disp, sgbm.params, buffers);
        EXPECT_EQ(cv::norm(disp, expected, cv::NORM_INF), 0.0);
        for (int s = 0; s < 2; ++s) {
            ASSERT_FALSE(buffers[s].empty()) << s;
            // Only the second call can show reuse; the first has nothing to compare with and
            // records the addresses.
            if (call == 1) {
                EXPECT_EQ(buffers[s].data, kept[s]) << s;
            }
            kept[s] = buffers[s].data;
        }
        EXPECT_TRUE(buffers[2].empty());
        EXPECT_TRUE(buffers[3].empty());
    }
    // The matcher still exists here, so the calls themselves must have given back what they took
    // from the pool.
    EXPECT_EQ(pool.currentUsage(), 0);
}

// Entry k tells the sliding sum which column enters and which leaves, as an offset already
// multiplied by D = 16. Entering is min(k + SW2, 23), leaving is max(k - SW2 - 1, 0): for width 5
// and k = 5 these are columns 7 and 2.
TEST(MatcherTest, BorderTablesFollowTheWidth) {
    ORVBufferPool pool;
    ORV_StereoSGBM sgbm = matcher(pool, 16, 1, false);
    sgbm.params.blockWidth = 1;  // the tables are needed for the vertical window all the same
    sgbm.params.blockHeight = 3;
    sgbm.ComputeBorderHandlingLUTs(40);
    ASSERT_EQ(sgbm.borderAddLUT.size(), 24u);
    EXPECT_EQ(sgbm.borderAddLUT[5], 5 * 16);
    EXPECT_EQ(sgbm.borderSubLUT[5], 4 * 16);
    sgbm.params.blockWidth = 5;
    // The image width stays 40, so the flag is cleared to have the tables rebuilt for the new
    // block width.
    sgbm.lutsValid = false;
    sgbm.ComputeBorderHandlingLUTs(40);
    EXPECT_EQ(sgbm.borderAddLUT[23], 23 * 16);
    EXPECT_EQ(sgbm.borderAddLUT[5], 7 * 16);
    EXPECT_EQ(sgbm.borderSubLUT[2], 0);
    EXPECT_EQ(sgbm.borderSubLUT[5], 2 * 16);
}

}  // namespace
}  // namespace ORV_STEREO

namespace ORV_STEREO {
namespace {

TEST(MatcherTest, LanePathsEqualThePlainLoops) {
    ORVBufferPool pool;
    ShiftedPair pair(24, 96, 9);
    // Priors and a rough previous map exercise every cost term.
    pair.prior = cv::Mat(24, 96, CV_8UC1);
    cv::randu(pair.prior, 0, 256);
    pair.previous = cv::Mat(24, 96, CV_8UC1, cv::Scalar(9));
    // A band of low edgeness makes the penalty weights change along each row.
    pair.edgeness.colRange(40, 60).setTo(25);
    for (const bool robust : {false, true}) {
        cv::Mat results[2];
        for (const bool lanes : {true, false}) {
            SGBM::setLanePaths(lanes);
            ORV_StereoSGBM sgbm = matcher(pool, 32, 2, false);
            sgbm.params.overcomeRectificationErr = robust;
            sgbm.params.temporalPriorWeight = 3;
            sgbm.compute(pair.left, pair.right, pair.edgeness, pair.edgeness, pair.leftLog, pair.rightLog, pair.prior,
                         pair.previous, true, results[lanes ? 0 : 1]);
        }
        // Both maps are finished, so the switch goes back before any check can fail.
        SGBM::setLanePaths(true);
        EXPECT_EQ(cv::norm(results[0], results[1], cv::NORM_INF), 0.0) << (robust ? "robust" : "plain");
        // Two all-invalid maps would also be equal. Of the 96 columns, 96 - 32 - 9 = 55 can hold
        // the true match, and on average more than 40 per row must be valid.
        EXPECT_GT(cv::countNonZero(results[0] != -16), 24 * 40);
    }
}

}  // namespace
}  // namespace ORV_STEREO
