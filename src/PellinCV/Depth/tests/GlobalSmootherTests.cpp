/*
 * Checks an edge-preserving smoother that solves tridiagonal systems along rows and columns,
 * coupled by weights read from a guide image. UpdateParameters sets lambda, its attenuation and
 * the iteration count, SetGuide turns the guide into weights, and filter then solves with the
 * weights of one sigma. Expected values come from systems solved by hand, from pairs of paths that
 * must agree bit for bit, and from the cv::ximgproc filter. The guide must be set before filtering
 * and must match the source in size. In these tests the pool is declared first, so it outlives the
 * smoother that works with it.
 */
#include <gtest/gtest.h>

#include <opencv2/core.hpp>
#include <opencv2/ximgproc.hpp>

#include <cmath>
#include <functional>

#include "src/PellinCV/Depth/ORVBufferPool.h"
#include "src/PellinCV/Depth/ORVGlobalSmoother_FilterBank.h"

using namespace ORV_STEREO;

namespace {

// Turns a refusal into a number that can be compared. OpenCV error codes are negative, so 0 can
// only mean that f returned normally. An exception of another type is not caught and fails the
// calling test.
int errorCode(const std::function<void()>& f) {
    try {
        f();
    } catch (const cv::Exception& e) {
        return e.code;
    }
    return 0;
}

}  // namespace

TEST(GlobalSmootherTest, TwoPixelRowSolvesTheTridiagonalSystem) {
    ORVBufferPool pool;
    const float sigma[] = {1.0f};
    ORV_FastGlobalSmoother_FilterBank bank(sigma, 1);
    bank.UpdateParameters(1.0, 1.0, 1);
    // Equal guide pixels give weight exp(0) = 1, so with lambda 1 the system is 2a - b = 0 and -a
    // + 2b = 1, solved by a = 1/3 and b = 2/3. The single row has no vertical neighbours, so the
    // column pass leaves this result as it is.
    bank.SetGuide(pool, cv::Mat(1, 2, CV_8UC1, cv::Scalar(7)));
    cv::Mat row = (cv::Mat_<float>(1, 2) << 0.0f, 1.0f);
    cv::Mat out;
    bank.filter(0, row, out);
    EXPECT_NEAR(out.at<float>(0, 0), 1.0f / 3, 1e-6);
    EXPECT_NEAR(out.at<float>(0, 1), 2.0f / 3, 1e-6);
}

TEST(GlobalSmootherTest, TablesAndGreyDistance) {
    ORVBufferPool pool;
    const float sigmas[] = {2.0f, 1.0f};
    ORV_FastGlobalSmoother_FilterBank bank(sigmas, 2);
    // Entry 0 belongs to neighbours with identical guide values. The weight 1 is stored negated,
    // the sign it has off the diagonal of the system.
    EXPECT_EQ(bank.weightTable(0).at<float>(0), -1.0f);
    EXPECT_EQ(bank.weightTable(1).at<float>(0), -1.0f);
    // The index is the squared guide distance, so index 1 is distance 1, and sigma 2 gives exp(-1
    // / 2).
    EXPECT_FLOAT_EQ(bank.weightTable(0).at<float>(1), -std::exp(-0.5f));
    // Grey 0 | 255 reads index 3 * 255^2, as the colour pair black | white.
    cv::Mat grey = (cv::Mat_<uchar>(1, 2) << 0, 255);
    bank.SetGuide(pool, grey);
    EXPECT_EQ(bank.horizontalWeights(1).at<float>(0, 0), bank.weightTable(1).at<float>(195075));
    // The weight at x couples x with x + 1. The last column has no right neighbour, and its 0 ends
    // the chain there.
    EXPECT_EQ(bank.horizontalWeights(1).at<float>(0, 1), 0.0f);
    cv::Mat colour(1, 2, CV_8UC3, cv::Scalar::all(0));
    colour.at<cv::Vec3b>(0, 1) = cv::Vec3b(255, 255, 255);
    bank.SetGuide(pool, colour);
    EXPECT_EQ(bank.horizontalWeights(1).at<float>(0, 0), bank.weightTable(1).at<float>(195075));
}

TEST(GlobalSmootherTest, SourcesThatComeBackUnchanged) {
    ORVBufferPool pool;
    const float sigma[] = {2.0f};
    cv::Mat guide(12, 9, CV_8UC1);
    cv::randu(guide, 0, 256);
    cv::Mat source(12, 9, CV_8UC1);
    cv::randu(source, 0, 256);
    struct Case {
        double lambda;
        int iterations;
    };
    // Two ways to make filtering an identity: lambda 0 removes the coupling between neighbours,
    // and 0 iterations run no pass at all. In both cases the 8-bit source must survive the trip
    // through the float work type without losing a level.
    for (const Case c : {Case{0.0, 3}, Case{50.0, 0}}) {
        ORV_FastGlobalSmoother_FilterBank bank(sigma, 1);
        bank.UpdateParameters(c.lambda, 0.25, c.iterations);
        bank.SetGuide(pool, guide);
        cv::Mat out;
        bank.filter(0, source, out);
        EXPECT_EQ(out.type(), CV_8UC1);
        EXPECT_EQ(cv::norm(out, source, cv::NORM_INF), 0.0) << c.lambda << " " << c.iterations;
    }
    // Width 1 has no horizontal neighbours, height 1 no vertical ones: those
    // weights are all zero and a constant-free line is smoothed along the other axis only.
    for (const cv::Size size : {cv::Size(1, 7), cv::Size(7, 1)}) {
        ORV_FastGlobalSmoother_FilterBank bank(sigma, 1);
        bank.UpdateParameters(10.0, 0.25, 1);
        cv::Mat g(size, CV_8UC1, cv::Scalar(9));
        bank.SetGuide(pool, g);
        const cv::Mat& zeroWeights = size.width == 1 ? bank.horizontalWeights(0) : bank.verticalWeights(0);
        EXPECT_EQ(cv::norm(zeroWeights, cv::NORM_INF), 0.0);
        cv::Mat values(size, CV_32F, cv::Scalar(0));
        // A single index addresses a one-row and a one-column matrix alike, so the same impulse
        // sits in the middle of the seven elements for both shapes.
        values.at<float>(3) = 1.0f;
        cv::Mat out;
        bank.filter(0, values, out);
        // The system matrix is symmetric and its rows sum to 1, so its columns do too. Spreading
        // the impulse therefore leaves the total at 1.
        EXPECT_NEAR(cv::sum(out)[0], 1.0, 1e-5);  // the solve keeps the mass
        EXPECT_GT(out.at<float>(2), 0.0f);
    }
}

TEST(GlobalSmootherTest, LambdaIsRestoredAndThreeFiltersShareOneGuide) {
    ORVBufferPool pool;
    const float sigmas[] = {2.0f, 1.0f, 6.0f};
    ORV_FastGlobalSmoother_FilterBank bank(sigmas, 3);
    bank.UpdateParameters(50.0, 0.25, 3);
    cv::Mat guide(30, 40, CV_8UC3);
    cv::randu(guide, 0, 256);
    bank.SetGuide(pool, guide);
    cv::Mat source(30, 40, CV_32F);
    cv::randu(source, 0, 100);
    cv::Mat results[3];
    for (int k = 0; k < 3; ++k) {
        bank.filter(k, source, results[k]);
        // Lambda is scaled by 0.25 between iterations inside a call. If that leaked out, the next
        // filter would start from 50 * 0.25^3 = 0.78 instead of 50, and the results would depend
        // on the order of the calls.
        EXPECT_EQ(bank.lambda(), 50.0f);
    }
    // The sigmas must give visibly different images. Otherwise the comparison below could pass
    // even if the index k were ignored.
    EXPECT_GT(cv::norm(results[0], results[1], cv::NORM_INF), 1e-3);
    EXPECT_GT(cv::norm(results[0], results[2], cv::NORM_INF), 1e-3);
    // Each equals a one-filter bank with that sigma.
    for (int k = 0; k < 3; ++k) {
        // The tolerance below is exactly 0: sharing one guide among three sigmas may not change a
        // single bit compared with a filter that owns its guide alone.
        ORV_FastGlobalSmootherFilter single(50.0, sigmas[k], 0.25, 3);
        single.SetGuide(pool, guide);
        cv::Mat out;
        single.filter(source, out);
        EXPECT_EQ(cv::norm(out, results[k], cv::NORM_INF), 0.0) << k;
    }
    // The intermediate block is reused: no new block on a second call.
    const std::size_t blocks = pool.blockCount();
    bank.filter(0, source, results[0]);
    EXPECT_EQ(pool.blockCount(), blocks);
}

TEST(GlobalSmootherTest, ReleasedBankHoldsNoMatricesAndFiltersOnlyUnderANewGuide) {
    ORVBufferPool pool;
    const float sigmas[] = {2.0f, 1.0f, 6.0f};
    ORV_FastGlobalSmoother_FilterBank bank(sigmas, 3);
    bank.UpdateParameters(50.0, 0.25, 3);
    cv::Mat guide(12, 16, CV_8UC3);
    cv::randu(guide, 0, 256);
    bank.SetGuide(pool, guide);
    cv::Mat source(12, 16, CV_32F), before, after;
    cv::randu(source, 0, 100);
    bank.filter(1, source, before);
    // Releasing drops the weight tables as well as the guide weights, yet the sigmas and the
    // parameters survive. That is why SetGuide alone, with no new UpdateParameters, brings back
    // bit-identical results further down.
    bank.releaseStereoMatMembers();
    for (int k = 0; k < 3; ++k) {
        EXPECT_TRUE(bank.weightTable(k).empty()) << k;
        EXPECT_TRUE(bank.horizontalWeights(k).empty()) << k;
        EXPECT_TRUE(bank.verticalWeights(k).empty()) << k;
    }
    // With the weights gone the bank answers as it does before any guide was set, with a size
    // error and not a read through empty matrices.
    EXPECT_EQ(errorCode([&] { bank.filter(1, source, after); }), cv::Error::StsBadSize);
    bank.SetGuide(pool, guide);
    bank.filter(1, source, after);
    EXPECT_EQ(cv::norm(before, after, cv::NORM_INF), 0.0);
}

TEST(GlobalSmootherTest, MatchesTheContribFilterUnderAColourGuide) {
    ORVBufferPool pool;
    cv::Mat guide(60, 80, CV_8UC3);
    cv::randu(guide, 0, 256);
    // Raw noise puts neighbours so far apart that with sigma 2 most weights would be almost 0 and
    // little would be smoothed. Blurring brings them closer, so the comparison exercises real
    // coupling.
    cv::GaussianBlur(guide, guide, cv::Size(5, 5), 2);
    cv::Mat source(60, 80, CV_32F);
    cv::randu(source, 0, 1);
    ORV_FastGlobalSmootherFilter ours(50.0, 2.0, 0.25, 3);
    ours.SetGuide(pool, guide);
    cv::Mat mine, theirs;
    ours.filter(source, mine);
    cv::ximgproc::fastGlobalSmootherFilter(guide, source, theirs, 50.0, 2.0, 0.25, 3);
    EXPECT_LT(cv::norm(mine, theirs, cv::NORM_INF), 1e-3);
    // A grey guide reads as three equal channels.
    cv::Mat grey(60, 80, CV_8UC1);
    cv::randu(grey, 0, 256);
    cv::Mat greyAsColour;
    cv::merge(std::vector<cv::Mat>{grey, grey, grey}, greyAsColour);
    // The same object takes a second guide of another channel count, so the new weights must fully
    // replace the colour ones.
    ours.SetGuide(pool, grey);
    ours.filter(source, mine);
    cv::ximgproc::fastGlobalSmootherFilter(greyAsColour, source, theirs, 50.0, 2.0, 0.25, 3);
    EXPECT_LT(cv::norm(mine, theirs, cv::NORM_INF), 1e-3);
}

TEST(GlobalSmootherTest, ConfidenceWeightingDividesSafely) {
    ORVBufferPool pool;
    const float sigma[] = {2.0f};
    ORV_FastGlobalSmoother_FilterBank bank(sigma, 1);
    bank.UpdateParameters(10.0, 0.25, 2);
    cv::Mat guide(8, 8, CV_8UC1, cv::Scalar(100));
    bank.SetGuide(pool, guide);
    cv::Mat source(8, 8, CV_32F, cv::Scalar(5));
    cv::Mat confidence(8, 8, CV_32F, cv::Scalar(0));
    cv::Mat out, outConfidence;
    // The result is filtered source times confidence, divided by filtered confidence. With zero
    // confidence both parts are 0, and the output must still be finite and exactly 0.
    bank.filterWithconfidence(0, source, confidence, out, outConfidence);
    EXPECT_TRUE(cv::checkRange(out));
    EXPECT_EQ(cv::norm(out, cv::NORM_INF), 0.0);
    // Now the quotient is 2.5 / 0.5, which returns the constant 5 whatever the confidence level.
    confidence.setTo(0.5);
    bank.filterWithconfidence(0, source, confidence, out, outConfidence);
    EXPECT_NEAR(out.at<float>(3, 3), 5.0f, 1e-4);
}

TEST(GlobalSmootherTest, Refusals) {
    ORVBufferPool pool;
    const float sigmas[] = {1, 2, 3, 4, 5};
    EXPECT_EQ(errorCode([&] { ORV_FastGlobalSmoother_FilterBank b(sigmas, 5); }), cv::Error::StsOutOfRange);
    EXPECT_EQ(errorCode([&] { ORV_FastGlobalSmoother_FilterBank b(sigmas, 0); }), cv::Error::StsOutOfRange);
    // Two filters make 0 and 1 the valid indices, so 2 is the first one past the end in the checks
    // below.
    ORV_FastGlobalSmoother_FilterBank bank(sigmas, 2);
    bank.UpdateParameters(10, 0.25, 1);
    cv::Mat source(4, 4, CV_32F, cv::Scalar(1)), out;
    EXPECT_EQ(errorCode([&] { bank.filter(0, source, out); }), cv::Error::StsBadSize);  // before any guide
    EXPECT_EQ(errorCode([&] { bank.SetGuide(pool, cv::Mat()); }), cv::Error::StsAssert);
    EXPECT_EQ(errorCode([&] { bank.SetGuide(pool, cv::Mat(4, 4, CV_16UC1)); }), cv::Error::StsAssert);
    EXPECT_EQ(errorCode([&] { bank.SetGuide(pool, cv::Mat(4, 4, CV_8UC2)); }), cv::Error::StsAssert);
    // From here on a 4 x 4 guide is in place, so the refusals that follow stem from the index, the
    // size or the depth of the source and not from a missing guide.
    bank.SetGuide(pool, cv::Mat(4, 4, CV_8UC1, cv::Scalar(1)));
    EXPECT_EQ(errorCode([&] { bank.filter(2, source, out); }), cv::Error::StsOutOfRange);
    EXPECT_EQ(errorCode([&] { bank.filter(-1, source, out); }), cv::Error::StsOutOfRange);
    EXPECT_EQ(errorCode([&] { bank.filter(0, cv::Mat(4, 5, CV_32F), out); }), cv::Error::StsBadSize);
    EXPECT_EQ(errorCode([&] { bank.filter(0, cv::Mat(4, 4, CV_64F), out); }), cv::Error::StsAssert);
    // Taken before a call that succeeds. Usage must return to this figure afterwards, so whatever
    // filter borrows from the pool it also gives back.
    const std::int64_t inUse = pool.currentUsage();
    EXPECT_EQ(errorCode([&] { bank.filter(0, cv::Mat(4, 4, CV_16SC3, cv::Scalar::all(3)), out); }), 0);
    EXPECT_EQ(out.type(), CV_16SC3);
    EXPECT_EQ(pool.currentUsage(), inUse);
}

TEST(GlobalSmootherTest, ErrorsNameTheirFunctionAndSource) {
    ORVBufferPool pool;
    const float sigma[] = {2.0f};
    ORV_FastGlobalSmoother_FilterBank bank(sigma, 1);
    bank.UpdateParameters(10, 0.25, 1);
    bank.SetGuide(pool, cv::Mat(4, 4, CV_8UC1, cv::Scalar(1)));
    cv::Mat out;
    struct Case {
        std::function<void()> call;
        int code;
        const char* function;
        // Null when the text is left unchecked and only the code, function and file are compared.
        const char* message;
    };
    // The lambdas share one bank and its 4 x 4 guide, and a source is wrong in one respect at a
    // time: five channels at the right size, or a wrong size in an accepted type. That way the
    // expected message identifies one check. When adding a case, keep the other properties valid,
    // or an earlier check may answer first.
    const Case cases[] = {
        {[&] { bank.SetGuide(pool, cv::Mat()); }, cv::Error::StsAssert, "SetGuide", "!guide.empty()"},
        {[&] { bank.SetGuide(pool, cv::Mat(4, 4, CV_8UC4)); }, cv::Error::StsAssert, "SetGuide",
         "guide.depth() == CV_8U && (guide.channels() == 1 || guide.channels() == 3)"},
        {[&] { bank.filter(0, cv::Mat(4, 4, CV_32FC(5)), out); }, cv::Error::StsAssert, "filter",
         "!src.empty() && (src.depth() == CV_8U || src.depth() == CV_16S || src.depth() == CV_32F) && "
         "src.channels() <= 4"},
        {[&] { bank.filter(0, cv::Mat(3, 4, CV_8UC1), out); }, cv::Error::StsBadSize, "filter",
         "Size of the filtered image must be equal to the size of the guide image"},
        {[&] { bank.filterMultiChannel(cv::Mat(4, 5, CV_8UC3), out); }, cv::Error::StsBadSize, "filterMultiChannel",
         "Size of the filtered image must be equal to the size of the guide image"},
        {[&] { bank.filterSingleFloatChannel(cv::Mat(), out); }, cv::Error::StsAssert, "filterSingleFloatChannel",
         "!src.empty() && (src.depth() == CV_8U || src.depth() == CV_16S || src.depth() == CV_32F) && "
         "src.channels() <= 4"},
        {[&] { bank.filterSingleFloatChannel(cv::Mat(4, 4, CV_32FC2), out); }, cv::Error::StsAssert,
         "filterSingleFloatChannel", "src.channels() == 1"},
        {[&] { bank.filterSingleFloatChannel(cv::Mat(4, 4, CV_8UC1), out); }, cv::Error::StsAssert,
         "filterSingleFloatChannel", "src.depth() == GlobSmthWorkVec_MultiFiltType"},
        // Outside filter() no weights are selected: refused, not read through empty headers.
        {[&] { bank.filterSingleFloatChannel(cv::Mat(4, 4, CV_32FC1, cv::Scalar(1)), out); }, cv::Error::StsAssert,
         "horizontalPass", nullptr},
    };
    for (const Case& c : cases) {
        try {
            c.call();
            // Records the missing exception without leaving the loop, so the remaining cases still
            // run.
            ADD_FAILURE() << c.function;
        } catch (const cv::Exception& e) {
            EXPECT_EQ(e.code, c.code) << c.function;
            EXPECT_EQ(e.func, c.function);
            EXPECT_EQ(e.file, "src/Depth/ORVGlobalSmoother_FilterBank") << c.function;
            if (c.message != nullptr) {
                EXPECT_EQ(e.err, c.message) << c.function;
            }
        }
    }
}

// A column under a column guide and the same values as a row under the row
// guide are one recurrence: both passes give the same bits.
TEST(GlobalSmootherTest, RowsAndColumnsSolveAlike) {
    ORVBufferPool pool;
    const float sigma[] = {9.0f};
    ORV_FastGlobalSmoother_FilterBank bank(sigma, 1);
    // Neither value is exact in binary, and 4000 coupled elements carry rounding along, so a
    // different order of operations in one of the passes is likely to show in the last bits.
    bank.UpdateParameters(37.3, 0.31, 3);
    cv::Mat guide(1, 4000, CV_8UC1), values(1, 4000, CV_32F);
    cv::RNG rng(5);
    rng.fill(guide, cv::RNG::UNIFORM, 0, 256);
    rng.fill(values, cv::RNG::UNIFORM, -100.0, 100.0);
    cv::Mat alongRow, alongColumn;
    bank.SetGuide(pool, guide);
    bank.filter(0, values, alongRow);
    // The guide has to be transposed together with the values: SetGuide replaces the weights, and
    // the size must match the column source.
    bank.SetGuide(pool, guide.t());
    bank.filter(0, values.t(), alongColumn);
    // Without this guard two untouched copies of the input would also agree.
    EXPECT_GT(cv::norm(alongRow, values, cv::NORM_INF), 1.0);
    EXPECT_EQ(cv::norm(alongRow, alongColumn.t(), cv::NORM_INF), 0.0);
}
