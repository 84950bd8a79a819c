/*
 * Checks the guided filter in three forms: on a whole image, under a mask, and split into
 * horizontal bands. SetGuideImg prepares statistics for a guide, radius and regularisation, and
 * Filter then applies them to a source. A full guide at twice the prepared size leads to a result
 * at that doubled size. Expected results come from constant inputs, small hand-computed tables,
 * cv::ximgproc, and pairs of paths that must agree. Filter depends on the last accepted
 * preparation, so the order of calls on one object matters.
 */
#include <gtest/gtest.h>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/ximgproc.hpp>

#include <stdexcept>

#include "src/PellinCV/Depth/ORVBufferPool.h"
#include "src/PellinCV/Depth/ORVGuidedFilter.h"
#include "src/PellinCV/Depth/ORVGuidedFilterMsk.h"
#include "src/PellinCV/Depth/ORVGuidedFilterParts.h"
#include "src/PellinCV/Depth/ORVMultiThreadingManager.h"

using namespace ORV_STEREO;

namespace {

// Loads the sample picture and forces it to the given size, whatever its aspect ratio. ASSERT
// macros cannot be used in a function that returns a value, so a missing file is only recorded
// here and cv::resize then throws on the empty image.
cv::Mat aloe(cv::Size size) {
    cv::Mat image = cv::imread(std::string(QUOR_OPENCV_DOC_DATA) + "/aloeL.jpg", cv::IMREAD_COLOR);
    EXPECT_FALSE(image.empty());
    cv::resize(image, image, size, 0, 0, cv::INTER_AREA);
    return image;
}

// Values lie in [0, high), so an 8-bit matrix with high 255 holds at most 254. They come from
// OpenCV's default generator, so the contents depend on what was drawn before.
cv::Mat randomMat(cv::Size size, int type, double high) {
    cv::Mat m(size, type);
    cv::randu(m, 0, high);
    return m;
}

}  // namespace

TEST(GuidedFilterTest, ConstantSourceComesBack) {
    ORVBufferPool pool;
    ORVGuidedFilter filter(&pool);
    const cv::Mat colour = aloe(cv::Size(64, 48));
    cv::Mat grey;
    cv::cvtColor(colour, grey, cv::COLOR_BGR2GRAY);
    for (const cv::Mat& guide : {grey, colour}) {
        filter.SetGuideImg(guide, 2, 100.0f);
        // A constant source has no covariance with the guide, so the linear term is 0 and the
        // offset is the constant itself, for grey and colour guides alike.
        cv::Mat source(48, 64, CV_32F, cv::Scalar(7.25)), out;
        filter.Filter(guide, source, out, nullptr);
        EXPECT_EQ(out.type(), CV_32FC1);
        EXPECT_LT(cv::norm(out, source, cv::NORM_INF), 1e-3) << guide.channels();
        // A colour guide writes into the destination's own type, so it is made first.
        cv::Mat bytes(48, 64, CV_8U, cv::Scalar(90)), out8(48, 64, CV_8U);
        filter.Filter(guide, bytes, out8, nullptr);
        EXPECT_EQ(out8.type(), CV_8UC1);
        EXPECT_LE(cv::norm(out8, bytes, cv::NORM_INF), 0.0) << guide.channels();
    }
}

// Images alike in every column: the columns taken four at a time and the
// last ones taken singly must come out bit for bit alike.
TEST(GuidedFilterTest, FourPixelStepsAndTheRemainderAgree) {
    ORVBufferPool pool;
    ORVGuidedFilter filter(&pool);
    // Seven columns make one step of four, columns 0 to 3, and a remainder of three, columns 4 to
    // 6.
    const int width = 7;
    const auto columns = [&](int type, double high) {
        // Draws one column of 64 random values and repeats it sideways, so the rows differ while
        // the columns do not.
        cv::Mat m;
        cv::repeat(randomMat(cv::Size(1, 64), type, high), 1, width, m);
        return m;
    };
    const cv::Mat colour = columns(CV_8UC3, 255), grey = columns(CV_8UC1, 255);
    const cv::Mat floats = columns(CV_32FC1, 100), bytes = columns(CV_8UC1, 255);
    struct Case {
        const cv::Mat* guide;
        const cv::Mat* source;
    };
    // One grey-guide case, then the colour guide with a float and with an 8-bit destination.
    const Case cases[] = {{&grey, &floats}, {&colour, &floats}, {&colour, &bytes}};
    for (const Case& c : cases) {
        filter.SetGuideImg(*c.guide, 2, 3.7f);
        cv::Mat out(c.source->size(), c.source->type(), cv::Scalar(0));
        filter.Filter(*c.guide, *c.source, out, nullptr);
        // Stops the test if the output equals the source, since an unfiltered copy would also have
        // identical columns.
        ASSERT_GT(cv::norm(out, *c.source, cv::NORM_INF), 0.0);  // it filtered
        for (int x = 1; x < width; ++x)
            EXPECT_EQ(cv::norm(out.col(x), out.col(0), cv::NORM_INF), 0.0)
                << c.guide->channels() << " " << c.source->type() << " " << x;
    }
}

TEST(GuidedFilterTest, MatchesTheContribFilterInTheInterior) {
    ORVBufferPool pool;
    ORVGuidedFilter filter(&pool);
    const cv::Mat colour = aloe(cv::Size(96, 72));
    cv::Mat grey;
    cv::cvtColor(colour, grey, cv::COLOR_BGR2GRAY);
    const cv::Mat source = randomMat(colour.size(), CV_32F, 255);
    const int radius = 3;
    // A pixel averages coefficients within the radius, and each of those was computed from a
    // window of the same radius. Its reach is therefore 2 * 3 = 6 pixels, and leaving out a margin
    // of 6 keeps differences in border handling out of the comparison, leaving 84 x 60 pixels.
    const cv::Rect interior(2 * radius, 2 * radius, 96 - 4 * radius, 72 - 4 * radius);
    for (const cv::Mat& guide : {grey, colour}) {
        filter.SetGuideImg(guide, radius, 50.0f);
        cv::Mat mine, theirs;
        filter.Filter(guide, source, mine, nullptr);
        cv::ximgproc::guidedFilter(guide, source, theirs, radius, 50.0);
        EXPECT_LT(cv::norm(mine(interior), theirs(interior), cv::NORM_INF), 0.05) << guide.channels();
    }
}

TEST(GuidedFilterTest, DoublingPassRowsAndColumns) {
    ORVBufferPool pool;
    // Coefficients of a known 2 x 2: with a zero guide the output is mean b alone.
    cv::Mat meanA(2, 2, CV_32F, cv::Scalar(0));
    cv::Mat meanB = (cv::Mat_<float>(2, 2) << 10, 20, 30, 40);
    cv::Mat guide(4, 4, CV_8U, cv::Scalar(0)), out(4, 4, CV_8U);
    guidedDoublingPass(guide, meanA, meanB, out);
    // Even positions copy a coefficient and odd ones average their neighbours: (0, 1) is (10 + 20)
    // / 2 = 15, and (1, 1) takes all four, (10 + 20 + 30 + 40) / 4 = 25.
    const cv::Mat expected = (cv::Mat_<uchar>(4, 4) << 10, 15, 20, 20,  // last column repeats W - 1
                              20, 25, 30, 30,                           // row 1 averages rows 0 and 1
                              30, 35, 40, 40,                           // the last two rows use row H - 1
                              30, 35, 40, 40);
    EXPECT_EQ(cv::norm(out, expected, cv::NORM_INF), 0.0) << out;

    // Through Filter: an 8-bit guide at twice the size gives an 8-bit 2W x 2H result.
    ORVGuidedFilter filter(&pool);
    cv::Mat full = aloe(cv::Size(64, 48));
    cv::cvtColor(full, full, cv::COLOR_BGR2GRAY);
    cv::Mat small;
    cv::resize(full, small, cv::Size(32, 24), 0, 0, cv::INTER_AREA);
    // The statistics are prepared at 32 x 24 while Filter receives the 64 x 48 guide. This exact
    // ratio of two is what leads to the doubled output.
    filter.SetGuideImg(small, 2, 20.0f);
    cv::Mat result;
    filter.Filter(full, small, result, nullptr);
    EXPECT_EQ(result.size(), full.size());
    EXPECT_EQ(result.type(), CV_8UC1);
    // The mean absolute difference per pixel, in grey levels. The small image has lost detail, so
    // only a rough match with the full one is asked for.
    EXPECT_LT(cv::norm(result, full, cv::NORM_L1) / full.total(), 12.0);
}

TEST(GuidedFilterTest, RegionClipping) {
    struct Case {
        cv::Rect in;
        cv::Rect out;
    };
    const cv::Size size(20, 10);
    // A region hanging over an edge loses the outer part: x from -3 with width 10 ends at 7, so 7
    // columns remain. A region with nothing left becomes all zeros, position included, as {3, 3,
    // 0, 5} shows.
    for (const Case& c :
         {Case{{2, 3, 5, 4}, {2, 3, 5, 4}}, Case{{-3, -2, 10, 6}, {0, 0, 7, 4}}, Case{{15, 8, 10, 10}, {15, 8, 5, 2}},
          Case{{25, 0, 4, 4}, {0, 0, 0, 0}}, Case{{0, 12, 4, 4}, {0, 0, 0, 0}}, Case{{3, 3, 0, 5}, {0, 0, 0, 0}}}) {
        cv::Rect r = c.in;
        ORVGuidedFilter::clipRegion(r, size);
        EXPECT_EQ(r, c.out) << c.in;
    }
}

TEST(GuidedFilterTest, ColourGuideRegionsAndRefusal) {
    ORVBufferPool pool;
    ORVGuidedFilter filter(&pool);
    const cv::Mat guide = aloe(cv::Size(40, 30));
    filter.SetGuideImg(guide, 1, 30.0f);
    const cv::Mat source = randomMat(guide.size(), CV_32F, 100);
    cv::Mat whole;
    filter.Filter(guide, source, whole, nullptr);
    // The destination has the full image size, and the region selects where to write in it and
    // does not crop it. The -1 marks pixels that were never written.
    cv::Mat part(guide.size(), CV_32F, cv::Scalar(-1));
    cv::Rect region(5, 6, 10, 8);
    filter.Filter(guide, source, part, &region);
    EXPECT_LT(cv::norm(part(region), whole(region), cv::NORM_INF), 1e-4);
    // Works on a copy in which the region is reset to the marker, so any other value left over was
    // written outside it.
    cv::Mat outside = part.clone();
    outside(region).setTo(-1);
    EXPECT_EQ(cv::countNonZero(outside != -1), 0);

    cv::Mat colourSource = randomMat(guide.size(), CV_32FC3, 100), out;
    cv::Rect any(50, 50, 4, 4);  // clipped to empty, still refused
    try {
        filter.Filter(guide, colourSource, out, &any);
        FAIL() << "a region with a colour source";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "ROI is not yet implemented in this function");
    }
    // The same source passes once the region is dropped, so the refusal concerns the combination
    // and leaves the preparation usable.
    filter.Filter(guide, colourSource, out, nullptr);
    EXPECT_EQ(out.type(), CV_32FC3);

    // Into an empty destination a 16-bit colour source keeps its depth and
    // values past 255, not the 8 bits an empty matrix reports.
    const cv::Mat wide(guide.size(), CV_16SC3, cv::Scalar(1000, -40, 300));
    cv::Mat fresh;
    filter.Filter(guide, wide, fresh, nullptr);
    EXPECT_EQ(fresh.type(), CV_16SC3);
    EXPECT_EQ(cv::norm(fresh, wide, cv::NORM_INF), 0.0);
}

TEST(GuidedFilterTest, SingularColourCovarianceUsesCofactors) {
    ORVBufferPool pool;
    ORVGuidedFilter filter(&pool);
    // A black guide has zero covariance, so only the regularisation 0.01 stands on the diagonal
    // and the determinant is 0.01^3 = 1e-6. That counts as singular, and the undivided cofactors
    // are kept: 0.01 * 0.01 = 1e-4 on the diagonal, where a true inverse would hold 100.
    filter.SetGuideImg(cv::Mat(6, 6, CV_8UC3, cv::Scalar::all(0)), 1, 0.01f);
    const cv::Vec3f row0 = filter.invSigma(0).at<cv::Vec3f>(2, 2);
    const cv::Vec3f row1 = filter.invSigma(1).at<cv::Vec3f>(2, 2);
    EXPECT_FLOAT_EQ(row0[0], 1e-4f);
    EXPECT_EQ(row0[1], 0.0f);
    EXPECT_FLOAT_EQ(row1[1], 1e-4f);
}

TEST(GuidedFilterTest, InPlaceEqualsOutOfPlaceAndOtherGuidesAreIgnored) {
    ORVBufferPool pool;
    ORVGuidedFilter filter(&pool);
    const cv::Mat guide = aloe(cv::Size(40, 30));
    filter.SetGuideImg(guide, 2, 25.0f);
    const cv::Mat source = randomMat(guide.size(), CV_32F, 100);
    cv::Mat separate;
    filter.Filter(guide, source, separate, nullptr);
    cv::Mat inPlace = source.clone();
    // Source and destination share their pixels here, so a result written too early would be read
    // back as input and break the exact match.
    filter.Filter(guide, inPlace, inPlace, nullptr);
    EXPECT_EQ(cv::norm(inPlace, separate, cv::NORM_INF), 0.0);

    cv::Mat twoChannel(30, 40, CV_8UC2, cv::Scalar::all(3));
    cv::Mat untouched(30, 40, CV_32F, cv::Scalar(5));
    // A guide with two channels makes Filter return without writing, so the destination keeps its
    // 5s.
    filter.Filter(twoChannel, source, untouched, nullptr);
    EXPECT_EQ(cv::countNonZero(untouched != 5), 0);
    filter.SetGuideImg(twoChannel, 2, 25.0f);  // ignored: the colour preparation stays
    filter.Filter(guide, source, untouched, nullptr);
    EXPECT_EQ(cv::norm(untouched, separate, cv::NORM_INF), 0.0);
}

TEST(GuidedFilterTest, RefusesWhatWouldReadPastThePreparedStatistics) {
    ORVBufferPool pool;
    const cv::Mat guide = aloe(cv::Size(40, 30));
    cv::Mat grey;
    cv::cvtColor(guide, grey, cv::COLOR_BGR2GRAY);
    const cv::Mat source = randomMat(guide.size(), CV_32F, 100);
    struct Case {
        cv::Mat prepared, full, source;
        const char* what;
    };
    // An empty first matrix means that SetGuideImg is skipped. The last case halves the guide, 20
    // x 15 against 40 x 30, which is the doubling ratio turned the wrong way round.
    const Case cases[] = {
        {cv::Mat(), guide, source, "nothing prepared"},
        {guide, guide, randomMat(cv::Size(20, 15), CV_32F, 1), "a source of another size"},
        {grey, guide, source, "a colour full guide after a grey preparation"},
        {guide, grey, source, "a grey full guide after a colour preparation"},
        {guide, guide(cv::Rect(0, 0, 20, 15)), source, "a full guide smaller than the prepared one"},
    };
    for (const Case& c : cases) {
        // Built anew for each case, so no earlier preparation can satisfy the check.
        ORVGuidedFilter filter(&pool);
        if (!c.prepared.empty())
            filter.SetGuideImg(c.prepared, 1, 10.0f);
        cv::Mat out;
        EXPECT_THROW(filter.Filter(c.full, c.source, out, nullptr), cv::Exception) << c.what;
    }
}

TEST(MaskedGuidedFilterTest, FullMaskEmptyMaskAndOutputMask) {
    ORVBufferPool pool;
    cv::Mat guide = aloe(cv::Size(48, 36));
    cv::cvtColor(guide, guide, cv::COLOR_BGR2GRAY);
    const cv::Mat source = randomMat(guide.size(), CV_32F, 50);
    ORVGuidedFilterMsk masked(&pool);
    masked.SetGuideImg(guide, 2, 40.0f, cv::Mat(guide.size(), CV_8U, cv::Scalar(255)));
    // The weight is the number of mask pixels in the window, with 255 counted as 1: radius 2 gives
    // 5 * 5 = 25.
    EXPECT_FLOAT_EQ(static_cast<float>(cv::norm(masked.maskWeight(), cv::NORM_INF)), 25.0f);
    cv::Mat mine, plain;
    // The fourth argument is the value given to pixels without a result, and an empty output mask
    // means that none is excluded.
    masked.Filter(guide, source, mine, -1.0f, cv::Mat());
    ORVGuidedFilter filter(&pool);
    filter.SetGuideImg(guide, 2, 40.0f);
    filter.Filter(guide, source, plain, nullptr);
    EXPECT_LT(cv::norm(mine, plain, cv::NORM_INF), 1e-2);

    masked.SetGuideImg(guide, 2, 40.0f, cv::Mat(guide.size(), CV_8U, cv::Scalar(0)));
    // No window holds a masked-in pixel, so there is nothing to average and the fill value appears
    // everywhere.
    masked.Filter(guide, source, mine, 3.5f, cv::Mat());
    EXPECT_EQ(cv::countNonZero(mine != 3.5f), 0);

    masked.SetGuideImg(guide, 2, 40.0f, cv::Mat(guide.size(), CV_8U, cv::Scalar(255)));
    cv::Mat outputMask(guide.size(), CV_8U, cv::Scalar(255));
    outputMask(cv::Rect(0, 0, 10, 10)).setTo(0);
    cv::Mat bytes;
    // Pixels where the output mask is 0 get the fill value, converted to the 8-bit output: 3.7
    // rounds to 4. The pixel (4, 4) lies inside the cleared corner and (20, 20) outside it.
    masked.Filter(guide, guide, bytes, 3.7f, outputMask);
    EXPECT_EQ(bytes.type(), CV_8UC1);
    EXPECT_EQ(bytes.at<uchar>(4, 4), 4);
    EXPECT_NE(bytes.at<uchar>(20, 20), 4);

    EXPECT_THROW(masked.SetGuideImg(guide, 2, 40.0f, cv::Mat(10, 10, CV_8U, cv::Scalar(255))), cv::Exception);
    EXPECT_THROW(masked.SetGuideImg(guide, 2, 40.0f, cv::Mat(guide.size(), CV_32F, cv::Scalar(1))), cv::Exception);
}

TEST(BandedGuidedFilterTest, EqualsOneWholeImageFilter) {
    ORVBufferPool pool;
    // The thread count is static and shared with other tests, so it is put back after the loops.
    const int saved = ORVMultiThreadingManager::m_numThreads.load();
    // 48 rows divide evenly into 3 or 8 bands, while 37 rows leave a remainder in both cases.
    for (const int height : {37, 48}) {
        const cv::Mat guide = aloe(cv::Size(40, height));
        const cv::Mat source = randomMat(guide.size(), CV_32F, 100);
        ORVGuidedFilter filter(&pool);
        cv::Mat whole;
        // Preparation and filtering in one call. Mind the argument order: the radius comes before
        // the regularisation here, but after it in ORVGuidedFilterParts below.
        filter.FullFilter(guide, 1, 6.5025f, guide, source, whole, nullptr);
        for (const int bands : {1, 3, 8}) {
            ORVMultiThreadingManager::m_numThreads = bands;
            // Rows that no band writes would keep the -1 and fail the comparison. At radius 1 a
            // pixel depends on rows up to 2 away, so the bands also have to read beyond their own
            // edges to match.
            cv::Mat banded(guide.size(), CV_32F, cv::Scalar(-1));
            ORVGuidedFilterParts(&pool, guide, source, banded, 6.5025f, 1);
            EXPECT_LT(cv::norm(banded, whole, cv::NORM_INF), 1e-3) << height << " rows, " << bands << " bands";
        }
    }
    ORVMultiThreadingManager::m_numThreads = saved;
    cv::Mat grey(20, 20, CV_8U, cv::Scalar(1)), source(20, 20, CV_32F), out(20, 20, CV_32F);
    cv::Mat colour(20, 20, CV_8UC3, cv::Scalar::all(1)), colourSource(20, 20, CV_32FC3);
    EXPECT_THROW(ORVGuidedFilterParts(&pool, grey, source, out, 1.0f, 1), cv::Exception);
    EXPECT_THROW(ORVGuidedFilterParts(&pool, colour, colourSource, out, 1.0f, 1), cv::Exception);
    // Source and destination must be different matrices, because bands need source rows next to
    // their own that another band may be writing.
    EXPECT_THROW(ORVGuidedFilterParts(&pool, colour, source, source, 1.0f, 1), cv::Exception);
}
