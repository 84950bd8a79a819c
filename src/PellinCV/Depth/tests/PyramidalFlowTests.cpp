/*
 * Compares a pyramidal Lucas-Kanade tracker with OpenCV's on two real frames, then covers its edge
 * cases, its Scharr derivative and the checks that refuse bad input. The tracking calls start from
 * one settings helper, and a test changes only the fields it is about. Work memory comes from a
 * pool local to the test, whose block count shows whether a call took more of it. The frames are
 * read from the directory named by the QUOR_OPENCV_DOC_DATA macro, which the build has to define.
 */
#include <gtest/gtest.h>

#include <functional>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/video/tracking.hpp>

#include "src/PellinCV/Depth/ORVBufferPool.h"
#include "src/PellinCV/Depth/ORV_lkpyramid.h"

using namespace ORV_STEREO;

namespace {

// USE_INITIAL_FLOW makes the output points an input as well: the caller must fill them with one
// starting guess per point before calling calc.
ORV_SparsePyrLKOpticalFlow alignmentSettings() {
    ORV_SparsePyrLKOpticalFlow flow;
    flow.winSize = cv::Size(11, 11);
    flow.maxLevel = 2;
    flow.criteria = cv::TermCriteria(cv::TermCriteria::COUNT | cv::TermCriteria::EPS, 20, 0.1);
    flow.flags = LucasKanadeFlags::USE_INITIAL_FLOW;
    flow.minEigThreshold = 1e-4;
    return flow;
}

// imread gives an empty image for a missing file instead of throwing, so callers have to test for
// that before use.
cv::Mat frame(const char* name) {
    return cv::imread(std::string(QUOR_OPENCV_DOC_DATA) + "/" + name, cv::IMREAD_GRAYSCALE);
}

}  // namespace

TEST(PyramidalFlowTest, MatchesOpenCVOnRealFrames) {
    const cv::Mat first = frame("basketball1.png");
    const cv::Mat second = frame("basketball2.png");
    ASSERT_FALSE(first.empty());
    ASSERT_FALSE(second.empty());
    std::vector<cv::Point2f> points;
    // At most 300 corners, at least 5 pixels apart. The lower limit of 100 below keeps the
    // comparison from passing on a handful of points.
    cv::goodFeaturesToTrack(first, points, 300, 0.01, 5);
    ASSERT_GT(points.size(), 100u);
    points.emplace_back(-40.0f, -40.0f);  // outside by more than a window

    ORVBufferPool pool;
    const ORV_SparsePyrLKOpticalFlow flow = alignmentSettings();
    // Both trackers start from the unmoved points, so they iterate from the same guess.
    std::vector<cv::Point2f> mine = points, theirs = points;
    std::vector<uchar> myStatus, theirStatus;
    std::vector<float> myError, theirError;
    flow.calc(&pool, first, second, points, mine, myStatus, myError);
    cv::calcOpticalFlowPyrLK(first, second, points, theirs, theirStatus, theirError, flow.winSize, flow.maxLevel,
                             flow.criteria, flow.flags, flow.minEigThreshold);
    ASSERT_EQ(myStatus.size(), points.size());
    int found = 0, close = 0;
    for (std::size_t i = 0; i < points.size(); ++i) {
        // The status has to agree for each point, but positions are compared only where both
        // trackers found the point, since a lost point has no meaningful position.
        EXPECT_EQ(myStatus[i], theirStatus[i]) << i;
        if (myStatus[i] && theirStatus[i]) {
            ++found;
            // The comparison adds 1 for a distance of up to 0.01 pixel and 0 otherwise, so close
            // equals found only if no tracked point is further off.
            close += cv::norm(mine[i] - theirs[i]) <= 0.01;
        }
    }
    EXPECT_GT(found, 100);
    EXPECT_EQ(close, found);
    EXPECT_EQ(myStatus.back(), 0);
    EXPECT_EQ(myError.back(), 0.0f);

    // The object is not rewritten, so a second call gives the same result.
    std::vector<cv::Point2f> again = points;
    std::vector<uchar> againStatus;
    std::vector<float> againError;
    // Taken after the first call has grown the pool; an equal count after the second call means
    // that the blocks were reused.
    const std::size_t blocks = pool.blockCount();
    flow.calc(&pool, first, second, points, again, againStatus, againError);
    // A tracker that squared its epsilon in place would leave 0.01 here, and the second call would
    // stop at a different step size.
    EXPECT_EQ(flow.criteria.epsilon, 0.1);
    EXPECT_EQ(again, mine);
    EXPECT_EQ(againStatus, myStatus);
    EXPECT_EQ(pool.blockCount(), blocks);
}

TEST(PyramidalFlowTest, NoPointsFlatPointAndSmallPyramid) {
    ORVBufferPool pool;
    ORV_SparsePyrLKOpticalFlow flow = alignmentSettings();
    cv::Mat image(60, 60, CV_8U, cv::Scalar(100));
    // The outputs start with one entry each, so the test sees them being emptied and not merely
    // left alone. With no points, no pool block may be taken either.
    std::vector<cv::Point2f> none, next = {{1, 1}};
    std::vector<uchar> status = {1};
    flow.calc(&pool, image, image, none, next, status, cv::noArray());
    EXPECT_TRUE(next.empty());
    EXPECT_TRUE(status.empty());
    EXPECT_EQ(pool.blockCount(), 0u);

    // The point is well inside the image, but a constant image has no gradient: the smallest
    // eigenvalue is 0, below the 1e-4 threshold, and the point is given up.
    std::vector<cv::Point2f> flat = {{30, 30}}, flatNext = {{30, 30}};
    std::vector<float> error;
    flow.calc(&pool, image, image, flat, flatNext, status, error);
    EXPECT_EQ(status[0], 0);

    std::vector<cv::Mat> pyramid;
    // Halving 30 gives 15 and then 8, which is smaller than the 11 pixel window. Level 1 is
    // therefore the last one, and the function returns 1 although 2 levels were asked for.
    cv::Mat small(30, 30, CV_8U);
    cv::randu(small, 0, 256);
    EXPECT_EQ(ORV_buildOpticalFlowPyramid(small, pyramid, cv::Size(11, 11), 2, false, cv::BORDER_REFLECT_101,
                                          cv::BORDER_CONSTANT, true),
              1);
    EXPECT_EQ(pyramid.size(), 2u);
    EXPECT_EQ(pyramid[1].size(), cv::Size(15, 15));
    // With derivatives each level takes two entries, the image and then its derivative: 2 levels
    // give 4 entries, and index 1 is the x and y derivative of level 0.
    EXPECT_EQ(ORV_buildOpticalFlowPyramid(small, pyramid, cv::Size(11, 11), 2, true, cv::BORDER_REFLECT_101,
                                          cv::BORDER_CONSTANT, true),
              1);
    EXPECT_EQ(pyramid.size(), 4u);
    EXPECT_EQ(pyramid[1].type(), CV_16SC2);
}

TEST(PyramidalFlowTest, ScharrDerivativeAgainstOpenCV) {
    cv::Mat image(17, 23, CV_8U);
    cv::randu(image, 0, 256);
    cv::Mat mine;
    ORV_calcSharrDeriv(image, mine);
    cv::Mat dx, dy;
    cv::Scharr(image, dx, CV_16S, 1, 0, 1, 0, cv::BORDER_REFLECT_101);
    cv::Scharr(image, dy, CV_16S, 0, 1, 1, 0, cv::BORDER_REFLECT_101);
    std::vector<cv::Mat> pairs;
    // The derivative interleaves x in channel 0 and y in channel 1, so it is split to compare each
    // with its own Scharr image. Both are integers and must match exactly.
    cv::split(mine, pairs);
    EXPECT_EQ(cv::norm(pairs[0], dx, cv::NORM_INF), 0.0);
    EXPECT_EQ(cv::norm(pairs[1], dy, cv::NORM_INF), 0.0);

    // Three stripes of ceil(17 / 3) = 6 rows: the last one (rows 12 to 16) alone, and a
    // stripe number past the count, write only their own rows.
    cv::Mat striped(image.size(), CV_16SC2, cv::Scalar(-1, -1));
    // Stripe 2 would cover rows 12 to 17 and is cut at the last row, 16; stripe 3 would start at
    // row 18 and has nothing to do.
    calcSharrParallel(3, image, striped)(cv::Range(2, 4));
    EXPECT_EQ(cv::norm(striped.rowRange(12, 17), mine.rowRange(12, 17), cv::NORM_INF), 0.0);
    // countNonZero accepts a single channel only, hence the reshape. The -1 fill has to survive in
    // both channels.
    EXPECT_EQ(cv::countNonZero(striped.rowRange(0, 12).reshape(1) != -1), 0);
    EXPECT_THROW(ORV_calcSharrDeriv(cv::Mat(4, 4, CV_16U), mine), cv::Exception);
}

TEST(PyramidalFlowTest, RefusedInputsNameTheirCheck) {
    ORVBufferPool pool;
    const cv::Mat image(60, 60, CV_8U, cv::Scalar(100));
    const cv::Mat other(50, 60, CV_8U, cv::Scalar(100));
    const std::vector<cv::Point2f> points = {{30, 30}};
    // The second image of cropped is a view at offset (0, 0) of a larger image, so it lacks the 11
    // pixels of margin that the window needs around level 1.
    std::vector<cv::Mat> empty, cropped = {image, image(cv::Rect(0, 0, 30, 30))};
    const auto calcWith = [&](cv::InputArray prev, cv::InputArray next, int maxLevel, cv::Size win) {
        ORV_SparsePyrLKOpticalFlow flow = alignmentSettings();
        // Without USE_INITIAL_FLOW the next points may start empty, so a call is refused for the
        // argument under test and not for a missing guess.
        flow.flags = 0;
        flow.maxLevel = maxLevel;
        flow.winSize = win;
        std::vector<cv::Point2f> next2;
        std::vector<uchar> status;
        flow.calc(&pool, prev, next, points, next2, status, cv::noArray());
    };
    // Each text is the literal expression of the check that must fail, so rewording a condition in
    // the tested code, even without changing its meaning, breaks its case here.
    const struct {
        const char* text;
        std::function<void()> run;
    } cases[] = {
        {"depth == CV_8U",
         [&] {
             cv::Mat out;
             ORV_calcSharrDeriv(cv::Mat(4, 4, CV_16U), out);
         }},
        {"img.depth() == CV_8U && winSize.width > 2 && winSize.height > 2",
         [&] {
             std::vector<cv::Mat> pyramid;
             ORV_buildOpticalFlowPyramid(image, pyramid, cv::Size(2, 11), 2, false, cv::BORDER_REFLECT_101,
                                         cv::BORDER_CONSTANT, true);
         }},
        {"maxLevel >= 0 && winSize.width > 2 && winSize.height > 2",
         [&] {
             calcWith(image, image, -1, {11, 11});
         }},
        {"levels1 >= 0",
         [&] {
             calcWith(empty, image, 2, {11, 11});
         }},
        {"levels2 >= 0",
         [&] {
             calcWith(image, empty, 2, {11, 11});
         }},
        {"ofs.x >= winSize.width && ofs.y >= winSize.height && ofs.x + prevPyr[lvlStep1].cols + winSize.width <= "
         "fullSize.width && ofs.y + prevPyr[lvlStep1].rows + winSize.height <= fullSize.height",
         [&] {
             calcWith(cropped, image, 2, {11, 11});
         }},
        {"prevPyr[level * lvlStep1].size() == nextPyr[level * lvlStep2].size()",
         [&] {
             // Level 0 is the only level compared, and 60 rows against 50 is enough to refuse the
             // pair.
             calcWith(image, other, 0, {11, 11});
         }},
    };
    for (const auto& c : cases) {
        try {
            c.run();
            // Reached only when the call returned without throwing; the loop still goes on to the
            // remaining cases.
            ADD_FAILURE() << "accepted: " << c.text;
        } catch (const cv::Exception& e) {
            EXPECT_EQ(e.code, cv::Error::StsAssert) << c.text;
            EXPECT_EQ(e.err, c.text);
            EXPECT_EQ(e.file, "src/Depth/ORV_lkpyramid") << c.text;
        }
    }
}
