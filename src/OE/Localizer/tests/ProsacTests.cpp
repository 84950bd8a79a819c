/*
 * Drives prosac and findInliers with artificial correspondences whose errors are set by hand, so
 * sampling order, iteration counts and acceptance can be checked against worked-out numbers. A
 * callback hands back a dummy model and a fixed error table while recording the samples it
 * receives. The run helper fills in the long argument list, and samplesOf ends a run by throwing
 * from the callback once enough samples are recorded. Expected iteration counts come from ln(1 -
 * confidence) / ln(1 - epsilon^3), with a sample size of three.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>
#include <stdexcept>
#include <vector>

#include "src/OE/Localizer/Prosac.h"

namespace {

using namespace OE::Localizer;

// Correspondence i carries the value i on both sides, so samples show which
// correspondences were drawn. Every sample yields one model; its errors are
// the fixed table `errors`.
class TableCallback : public ProsacCallback {
public:
    explicit TableCallback(std::vector<float> errors_) : errors(std::move(errors_)) {}

    // Reads the drawn indices back from the first column of the sample, one correspondence per
    // row. The method is const in the interface, which is why the log it appends to is mutable.
    int estimateModels(cv::InputArray m1, cv::InputArray, cv::OutputArray models) const override {
        const cv::Mat sample = m1.getMat();
        std::vector<int> drawn;
        for (int i = 0; i < sample.rows; ++i)
            drawn.push_back(static_cast<int>(sample.at<float>(i, 0)));
        samples.push_back(drawn);
        // The sample is logged before this check, so a limit of 30 leaves exactly 30 entries
        // behind. Zero disables the limit.
        if (stopAfter > 0 && static_cast<int>(samples.size()) >= stopAfter)
            throw std::runtime_error("enough samples");
        // The value is arbitrary, because computeErrors ignores the model it is given.
        cv::Mat(1, 1, CV_64F, cv::Scalar(1)).copyTo(models);
        return 1;
    }

    // The table must hold at least as many entries as m1 has elements, since that many floats are
    // read from it.
    void computeErrors(cv::InputArray m1, cv::InputArray, cv::InputArray, cv::OutputArray out) const override {
        const int count = static_cast<int>(m1.total());
        // The temporary header borrows the table's memory and copyTo reads from it, so the
        // const_cast never leads to a write.
        cv::Mat(count, 1, CV_32F, const_cast<float*>(errors.data())).copyTo(out);
    }

    std::vector<float> errors;
    int stopAfter = 0;
    mutable std::vector<std::vector<int>> samples;
};

// Ids equal the indices and are therefore unique, which keeps the one-count-per-id rule from
// hiding an inlier in these runs.
struct Problem {
    explicit Problem(int n) : m1(1, n, CV_32F), ids(1, n, CV_32S) {
        for (int i = 0; i < n; ++i) {
            m1.at<float>(0, i) = static_cast<float>(i);
            ids.at<int>(0, i) = i;
        }
    }
    cv::Mat m1;
    cv::Mat ids;
};

// Errors of 0 and 100 lie far on either side of the squared threshold, 2 * 2 = 4. Indices must be
// below n.
std::vector<float> inliersAt(int n, const std::set<int>& indices) {
    std::vector<float> errors(n, 100.0f);
    for (const int i : indices)
        errors[i] = 0.0f;
    return errors;
}

struct ProsacRun {
    int result = 0;
    int iterations = -1;
    cv::Mat model;
    cv::Mat mask;
};

// Passes the same points and ids for both sides, with sample size 3 and threshold 2. The callback
// stays const and logs through its mutable member.
ProsacRun run(const TableCallback& cb, const Problem& p, int maxIterations, int minIterations = 0,
              int verification = 1000, std::uint64_t seed = 7, double confidence = 0.99) {
    ProsacRun r;
    r.result = prosac(cb, 3, 2.0, confidence, minIterations, maxIterations, 0.01, 1000, verification, 0, false, false,
                      p.m1, p.m1, p.ids, p.ids, false, cv::Mat(), r.model, r.mask, seed, r.iterations, std::nullopt);
    return r;
}

// With no inliers in the table nothing shortens the loop, so the callback's exception ends it. The
// callback lives outside the throwing call, so its log survives. The 200000 also sets T_N, so
// changing it shifts the growth schedule.
std::vector<std::vector<int>> samplesOf(std::uint64_t seed, int count) {
    const Problem p(100);
    TableCallback cb(inliersAt(100, {}));
    cb.stopAfter = count;
    EXPECT_THROW(run(cb, p, 200000, 0, 1000, seed), std::runtime_error);
    return cb.samples;
}

TEST(VisionProsac, GrowthScheduleDrawsTheNewestCorrespondenceLast) {
    const auto samples = samplesOf(7, 30);
    ASSERT_EQ(samples.size(), 30u);
    // With N = 100 and T_N = 200000, T_n starts at 1.2368583797155226 and the
    // range grows to 4, 5, 6, 7 at t = 2, 6, 14, 27 (T'_n = 5, 13, 26).
    for (int t = 1; t <= 30; ++t) {
        // The range size at draw t. T_4 = 1.2369 * 4 / 1 = 4.947 is 3.71 above T_3, rounded up to
        // 4, so T'_4 = 1 + 4 = 5 and size 4 lasts through t = 5. At t = 6 the size is 5: index 4
        // fills the last slot and the other two are distinct indices from 0 to 3.
        const int n = t < 2 ? 3 : t < 6 ? 4 : t < 14 ? 5 : t < 27 ? 6 : 7;
        const std::vector<int>& s = samples[t - 1];
        ASSERT_EQ(s.size(), 3u);
        EXPECT_EQ(s[2], n - 1) << "t " << t;
        EXPECT_LT(s[0], n - 1) << "t " << t;
        EXPECT_LT(s[1], n - 1) << "t " << t;
        EXPECT_NE(s[0], s[1]) << "t " << t;
    }
}

TEST(VisionProsac, SeedZeroDrawsAsTheAllOnesSeed) {
    EXPECT_EQ(samplesOf(0, 40), samplesOf(0xffffffffu, 40));
    // Guards the equality above against passing merely because the seed has no effect.
    EXPECT_NE(samplesOf(1, 40), samplesOf(0xffffffffu, 40));
}

TEST(VisionProsac, NonRandomPrefixNeedsSixOfAHundred) {
    // N = 200: six inliers within the first 100 make that prefix n*, with
    // epsilon 0.06; five do not (ceil(1 + 3 + 1.64 sqrt(0.99)) = 6).
    const Problem p(200);
    // The last inlier sits at index 99, so the count reaches six exactly when the prefix reaches
    // 100.
    const TableCallback six(inliersAt(200, {10, 30, 50, 70, 90, 99}));
    const ProsacRun withSix = run(six, p, 30000);
    // ln 0.01 / ln(1 - 0.000216) is about 21317.9, which rounds to 21318 and stays under the 30000
    // cap.
    EXPECT_EQ(withSix.iterations, std::lrint(std::log(0.01) / std::log(1 - std::pow(0.06, 3))));
    // The growth schedule alone would pass index 99 after fewer than 4000 draws (30000 * 161700 /
    // 1313400 = 3693), so staying below 100 to the end shows that n* also bounds the sampling
    // range.
    for (const auto& s : six.samples)
        for (const int i : s)
            ASSERT_LT(i, 100);

    // One inlier fewer in the same prefix is taken as chance, so the limit stays at the maximum.
    const TableCallback five(inliersAt(200, {10, 30, 50, 70, 99}));
    EXPECT_EQ(run(five, p, 30000).iterations, 30000);
}

TEST(VisionProsac, IterationLimitFollowsTheInlierRatio) {
    // Every odd index of 100 is an inlier: epsilon 0.5, ln 0.01 / ln 0.875 = 34.49.
    std::set<int> odd;
    // Starting at 1 keeps each prefix at one half or less: the first 2k entries hold k inliers,
    // and so do the first 2k + 1. Starting at 0 would give short prefixes a higher ratio.
    for (int i = 1; i < 100; i += 2)
        odd.insert(i);
    const Problem p(100);
    struct Case {
        int maxIterations;
        int minIterations;
        int expected;
    };
    // The computed 34.49 rounds to 34. The maximum of 20 cuts it short, and the minimum of 40
    // raises it.
    for (const Case c : {Case{35, 0, 34}, Case{1000, 0, 34}, Case{20, 0, 20}, Case{1000, 40, 40}}) {
        const TableCallback cb(inliersAt(100, odd));
        const ProsacRun r = run(cb, p, c.maxIterations, c.minIterations);
        EXPECT_EQ(r.result, 1);
        EXPECT_EQ(r.iterations, c.expected) << c.maxIterations << " " << c.minIterations;
    }

    // All inliers: epsilon 1 drops the limit to minIterations (at least one run).
    std::set<int> all;
    for (int i = 0; i < 100; ++i)
        all.insert(i);
    const TableCallback everything(inliersAt(100, all));
    EXPECT_EQ(run(everything, p, 1000, 0).iterations, 1);
    EXPECT_EQ(run(everything, p, 1000, 5).iterations, 5);
}

TEST(VisionProsac, FinalReevaluationOnTheVerificationPrefix) {
    std::set<int> odd;
    for (int i = 1; i < 100; i += 2)
        odd.insert(i);
    const Problem p(100);
    const TableCallback cb(inliersAt(100, odd));
    // The last argument is the length of the verification prefix; here it covers all 100
    // correspondences, so the final count matches the loop's best of 50.
    const ProsacRun whole = run(cb, p, 1000, 0, 100);
    ASSERT_EQ(whole.result, 1);
    ASSERT_EQ(whole.mask.total(), 100u);
    EXPECT_EQ(cv::countNonZero(whole.mask), 50);
    // Mask entries are 1 for an inlier, not 255.
    EXPECT_EQ(whole.mask.at<unsigned char>(1), 1);
    EXPECT_EQ(whole.mask.at<unsigned char>(2), 0);
    EXPECT_FALSE(whole.model.empty());

    // Half the prefix holds half the inliers: fewer than the loop's best.
    const ProsacRun half = run(cb, p, 1000, 0, 50);
    // The first 50 entries hold 25 inliers against the loop's best of 50, so the run reports 0 and
    // leaves the model empty.
    EXPECT_EQ(half.result, 0);
    EXPECT_TRUE(half.model.empty());
}

TEST(VisionProsac, FewerThanASampleTouchesNothing) {
    const Problem p(2);
    const TableCallback cb(inliersAt(2, {0, 1}));
    ProsacRun r;
    // An arbitrary marker: finding it intact afterwards shows that the early return does not write
    // the iteration count.
    r.iterations = 42;
    EXPECT_EQ(prosac(cb, 3, 2.0, 0.99, 0, 100, 0.01, 100, 100, 0, false, false, p.m1, p.m1, p.ids, p.ids, false,
                     cv::Mat(), r.model, r.mask, 1, r.iterations, std::nullopt),
              0);
    EXPECT_EQ(r.iterations, 42);
    EXPECT_TRUE(r.model.empty());
    EXPECT_TRUE(cb.samples.empty());
}

TEST(VisionProsac, ConfidenceMustLieStrictlyBetweenZeroAndOne) {
    const Problem p(10);
    const TableCallback cb(inliersAt(10, {}));
    // The end points are where the stopping formula breaks down: ln(1 - confidence) is zero at 0
    // and infinite at 1.
    for (const double confidence : {0.0, 1.0}) {
        try {
            run(cb, p, 10, 0, 10, 1, confidence);
            ADD_FAILURE() << confidence;
        } catch (const cv::Exception& e) {
            EXPECT_EQ(e.code, cv::Error::StsAssert);
            // The text is the asserted condition itself, so rewording that assertion in prosac
            // makes this test fail.
            EXPECT_EQ(e.err, "confidence > 0 && confidence < 1");
        }
    }
}

TEST(VisionProsac, InliersAreCountedOncePerIdWithinTheInclusiveLimit) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // threshold 2: limit 4 (inclusive); NaN never; ids block later duplicates.
    const cv::Mat errors = (cv::Mat_<float>(6, 1) << 4.0f, 4.0000005f, nan, 1.0f, 1.0f, 1.0f);
    const cv::Mat objectIds = (cv::Mat_<int>(1, 6) << 0, 1, 2, 3, 3, 4);
    const cv::Mat imageIds = (cv::Mat_<int>(1, 6) << 0, 1, 2, 5, 6, 5);
    cv::Mat mask;
    std::vector<int> inliers;
    EXPECT_EQ(findInliers(objectIds, imageIds, errors, mask, inliers, 2.0f), 2);
    EXPECT_EQ(inliers, (std::vector<int>{0, 3}));
    ASSERT_EQ(mask.size(), errors.size());
    EXPECT_EQ(cv::countNonZero(mask), 2);
    EXPECT_EQ(mask.at<unsigned char>(3), 1);
    EXPECT_EQ(mask.at<unsigned char>(4), 0);
}

TEST(VisionProsac, EqualElementsNeverShareASample) {
    // Correspondences 0 and 1 are equal word for word: no sample holds both
    // in random slots.
    const Problem p(50);
    Problem equal = p;
    // Copying a cv::Mat shares its data, so without the clone the write below would change p as
    // well.
    equal.m1 = p.m1.clone();
    // From here on a logged 0 can mean index 0 or index 1, so two zeros in one sample reveal the
    // forbidden pair.
    equal.m1.at<float>(0, 1) = 0.0f;
    TableCallback cb(inliersAt(50, {}));
    cb.stopAfter = 300;
    EXPECT_THROW(run(cb, equal, 200000), std::runtime_error);
    for (std::size_t k = 0; k < cb.samples.size(); ++k) {
        const auto& s = cb.samples[k];
        EXPECT_FALSE(s[0] == 0 && s[1] == 0) << k;
    }
}

}  // namespace

// With exactly a sample's worth of correspondences each stacked solution is
// judged on its own: the one that reaches minInliers is the answer, with its
// inliers as the mask; two such solutions, or none, give no answer.
TEST(VisionProsac, ASampleOfCorrespondencesTakesItsOneSolutionThatPasses) {
    // Hypothesis h explains the first explained[h] correspondences.
    class StackCallback final : public ProsacCallback {
    public:
        explicit StackCallback(std::vector<int> explained_) : explained(std::move(explained_)) {}
        // Ignores the sample and stores each hypothesis's own row number as its model, which lets
        // computeErrors tell which one it is asked to judge.
        int estimateModels(cv::InputArray, cv::InputArray, cv::OutputArray models) const override {
            cv::Mat stacked(static_cast<int>(explained.size()), 1, CV_64F);
            for (int h = 0; h < stacked.rows; ++h)
                stacked.at<double>(h) = h;
            stacked.copyTo(models);
            return stacked.rows;
        }
        void computeErrors(cv::InputArray m1, cv::InputArray, cv::InputArray model,
                           cv::OutputArray out) const override {
            // Relies on receiving a single row of the stack, whose value is the index into
            // explained.
            const int h = static_cast<int>(model.getMat().at<double>(0));
            cv::Mat errors(static_cast<int>(m1.total()), 1, CV_32F, cv::Scalar(100));
            for (int i = 0; i < explained[h]; ++i)
                errors.at<float>(i) = 0.0f;
            errors.copyTo(out);
        }
        std::vector<int> explained;
    };
    struct Case {
        std::vector<int> explained;
        int result;
        double model;
    };
    // In the first case hypothesis 1 alone explains all three points, so model 1.0 wins. The third
    // case is ambiguous and the fourth never reaches three; their model value is not compared.
    const Case cases[] = {{{2, 3, 1}, 1, 1.0}, {{3}, 1, 0.0}, {{3, 3}, 0, 0.0}, {{1, 2}, 0, 0.0}};
    const Problem p(3);
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.explained));
        const StackCallback cb(c.explained);
        ProsacRun r;
        // Three correspondences with sample size 3 select this path, and the tenth argument, 3
        // here and 0 in run, is minInliers.
        r.result = prosac(cb, 3, 2.0, 0.99, 0, 100, 0.01, 100, 100, 3, false, false, p.m1, p.m1, p.ids, p.ids, false,
                          cv::Mat(), r.model, r.mask, 1, r.iterations, std::nullopt);
        EXPECT_EQ(r.result, c.result);
        if (c.result != 1)
            continue;
        ASSERT_EQ(r.model.total(), 1u);
        EXPECT_EQ(r.model.at<double>(0), c.model);
        EXPECT_EQ(cv::countNonZero(r.mask), 3);
    }
}
