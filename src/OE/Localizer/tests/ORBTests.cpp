/*
 * Tests the blurry and sharp ORB detectors from the pyramid up to matching real pictures.
 * Parameters built by paramsOf become a pyramid configuration, then level images and keypoint
 * budgets, from which keypoints and descriptors are extracted. Most inputs are blurred noise from
 * a fixed random state, so exact sizes, counts and pixels can be compared. The last test matches
 * two photographs through a known homography and uses cv::ORB as its yardstick. Throughout,
 * descriptor row i has to belong to keypoint i.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <opencv2/features2d.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <set>
#include <stdexcept>
#include <string>

#include "OE/Localizer/vocab_tree.pb.h"
#include "OE/Multiview/observations.pb.h"
#include "src/OE/Localizer/ORB.h"

namespace {

using namespace OE::Localizer;

const std::string DATA = "/usr/share/doc/opencv-doc/examples/data/";

// Resets OpenCV's global generator, so equal arguments give the same picture on each call. The
// blur turns single-pixel noise into blobs but narrows the grey range, which the normalisation
// stretches back to 0..255.
cv::Mat noise(int rows, int cols, double sigma = 1.5) {
    cv::Mat image(rows, cols, CV_8UC1);
    cv::theRNG().state = 5;
    cv::randu(image, 0, 256);
    cv::GaussianBlur(image, image, cv::Size(0, 0), sigma);
    cv::normalize(image, image, 0, 255, cv::NORM_MINMAX);
    return image;
}

// A test that exercises one detector passes {} for the other, leaving that group at its defaults.
DetectParams paramsOf(ORBGroupParams blurry, ORBGroupParams sharp) {
    DetectParams params;
    params.blurry = blurry;
    params.sharp = sharp;
    return params;
}

TEST(VisionORB, WorkedBudgetsAndLevelSizes) {
    const cv::Mat grey = noise(480, 640);
    const DetectParams params = paramsOf({0, 2, 1500, 1.4f}, {0, 3, 500, 1.4142135f});

    const PyramidConfig blurry = ORBBlurry::pyramidConfig(params);
    const std::vector<cv::Mat> blurryLevels = ORBBlurry::buildPyramid(grey, blurry);
    // Sizes are rounded from the base size, not from the level above: 640 / 1.96 = 326.5 gives
    // 327, whereas 457 / 1.4 = 326.4 would give 326.
    const std::vector<cv::Size> blurrySizes = {{640, 480}, {457, 343}, {327, 245}};
    ASSERT_EQ(blurryLevels.size(), blurrySizes.size());
    for (std::size_t i = 0; i < blurrySizes.size(); ++i)
        EXPECT_EQ(blurryLevels[i].size(), blurrySizes[i]) << i;
    // These add up to 1498 of the 1500 asked for; the sharp budgets below add up to 424 of 500.
    EXPECT_EQ(ORBBlurry::levelBudgets(blurryLevels, blurry), (std::vector<int>{673, 481, 344}));

    const PyramidConfig sharp = ORBSharp::pyramidConfig(params);
    const std::vector<cv::Mat> sharpLevels = ORBSharp::buildPyramid(grey, sharp);
    // Level 3 is level 1 halved, rounding up: 453 x 339 gives 227 x 170. Dividing the base by 2.83
    // would give a width of 226.
    const std::vector<cv::Size> sharpSizes = {{640, 480}, {453, 339}, {320, 240}, {227, 170}};
    ASSERT_EQ(sharpLevels.size(), sharpSizes.size());
    for (std::size_t i = 0; i < sharpSizes.size(); ++i)
        EXPECT_EQ(sharpLevels[i].size(), sharpSizes[i]) << i;
    EXPECT_EQ(ORBSharp::levelBudgets(sharpLevels, sharp), (std::vector<int>{166, 117, 83, 58}));

    // Emptied base level: every sharp budget is 0.
    const PyramidConfig fromOne = ORBSharp::pyramidConfig(paramsOf({}, {1, 3, 500, 1.4142135f}));
    // The skipped level keeps its slot as an empty image, so an index into the vector is still the
    // level number.
    const std::vector<cv::Mat> upper = ORBSharp::buildPyramid(grey, fromOne);
    EXPECT_TRUE(upper[0].empty());
    EXPECT_EQ(ORBSharp::levelBudgets(upper, fromOne), (std::vector<int>{0, 0, 0, 0}));

    const ORBGridLayout grid = gridLayout(480, 640);
    EXPECT_EQ(grid.columns, 42);
    EXPECT_EQ(grid.cellWidth, 16.0f);
    EXPECT_EQ(grid.cellHeight, 15.0f);
    // A very tall, narrow level gets no columns at all; the same size yields no keypoints in
    // LevelLimitsAndTheGrid.
    EXPECT_EQ(gridLayout(3300, 100).columns, 0);
}

TEST(VisionORB, ScaleFactorPaths) {
    const cv::Mat grey = noise(240, 320);
    cv::Mat halved;
    cv::pyrDown(grey, halved);
    // Builds levels 0 to 2 at the given scale and returns the last, whose total reduction is the
    // scale squared.
    auto sharpLevel2 = [&](float scale) {
        return ORBSharp::buildPyramid(grey, ORBSharp::pyramidConfig(paramsOf({}, {0, 2, 100, scale})))[2];
    };
    // Sizes are compared first because cv::norm throws on a mismatch. The maximum difference must
    // be exactly 0, so a different resampling path shows up even if the images look alike.
    auto same = [](const cv::Mat& a, const cv::Mat& b) {
        return a.size() == b.size() && cv::norm(a, b, cv::NORM_INF) == 0;
    };
    const auto sharp2 = ORBSharp::buildPyramid(grey, ORBSharp::pyramidConfig(paramsOf({}, {0, 1, 100, 2.0f})));
    EXPECT_TRUE(same(sharp2[1], halved));
    // Two steps of root 2 make exactly one halving, so level 2 must equal pyrDown of the base.
    EXPECT_TRUE(same(sharpLevel2(1.4142135f), halved));
    EXPECT_TRUE(same(sharpLevel2(1.4142137f), halved));  // within 2^-22: the root-2 path
    cv::Mat area;
    // At 1.5, level 2 is reduced by 2.25: 320 / 2.25 = 142.2 and 240 / 2.25 = 106.7 round to 142 x
    // 107. The sharp pyramid gets there in one area resize from the base.
    cv::resize(grey, area, cv::Size(142, 107), 0, 0, cv::INTER_AREA);
    EXPECT_TRUE(same(sharpLevel2(1.5f), area));

    // Blurry: 2.0 is the Gaussian chain, 1.5 resizes each level from the one above.
    const auto blurry2 = ORBBlurry::buildPyramid(grey, ORBBlurry::pyramidConfig(paramsOf({0, 1, 100, 2.0f}, {})));
    EXPECT_TRUE(same(blurry2[1], halved));
    const auto blurry15 = ORBBlurry::buildPyramid(grey, ORBBlurry::pyramidConfig(paramsOf({0, 2, 100, 1.5f}, {})));
    cv::Mat first;
    cv::Mat second;
    // The intermediate 213 x 160 level matters: a single linear resize from the base would read
    // different pixels.
    cv::resize(grey, first, cv::Size(213, 160), 0, 0, cv::INTER_LINEAR);
    cv::resize(first, second, cv::Size(142, 107), 0, 0, cv::INTER_LINEAR);
    EXPECT_TRUE(same(blurry15[2], second));

    // The inner handler checks how the message begins, then rethrows so that the outer macro can
    // check the type. First level 2 with last level 1 leaves no level to search.
    EXPECT_THROW(
        {
            try {
                ORBSharp::extractFeatures(grey, paramsOf({}, {2, 1, 100, 2.0f}));
            } catch (const std::runtime_error& e) {
                EXPECT_EQ(std::string(e.what()).rfind("ORB-sharp parameters specify an empty pyramid.", 0), 0u);
                throw;
            }
        },
        std::runtime_error);
    EXPECT_THROW(ORBBlurry::extractFeatures(grey, paramsOf({1, 0, 100, 2.0f}, {})), std::runtime_error);
    // A four-channel picture is not converted; the level it gives is refused.
    cv::Mat rgba;
    cv::cvtColor(grey, rgba, cv::COLOR_GRAY2BGRA);
    EXPECT_THROW(ORBBlurry::extractFeatures(rgba, paramsOf({0, 0, 100, 2.0f}, {})), cv::Exception);
}

TEST(VisionORB, LevelLimitsAndTheGrid) {
    struct Case {
        int rows, cols;
        bool any;
    };
    // A margin of 31 px on each side, as used in DescriptorsStayPairedWithTheirKeypoints, leaves
    // only 3 of 65 rows, and no keypoint is expected there either.
    const Case cases[] = {{64, 300, false}, {65, 300, false}, {200, 64, false}, {3300, 100, false}, {200, 300, true}};
    for (const Case& c : cases) {
        const ORBFeatures features = extractORBFeaturesFromPyramid({noise(c.rows, c.cols)}, {500});
        EXPECT_EQ(!features.keypoints.empty(), c.any) << c.rows << "x" << c.cols;
        EXPECT_EQ(features.descriptors.rows, static_cast<int>(features.keypoints.size()));
    }

    // Budget 0 still keeps one keypoint per occupied cell.
    const cv::Mat level = noise(480, 640);
    // With a budget of 0 the keypoints found show which cells are occupied; the counts further
    // down are measured against that set.
    const ORBFeatures zero = extractORBFeaturesFromPyramid({level}, {0});
    ASSERT_FALSE(zero.keypoints.empty());
    const ORBGridLayout grid = gridLayout(480, 640);
    std::set<int> cells;
    for (const cv::KeyPoint& k : zero.keypoints) {
        // Column plus row times 42, the column count gridLayout gives for this size: a point at
        // (100, 50) is in column 6, row 3, so cell 132. A failed insert means the cell was already
        // taken.
        const int cell = static_cast<int>(k.pt.x / grid.cellWidth) + static_cast<int>(k.pt.y / grid.cellHeight) * 42;
        EXPECT_TRUE(cells.insert(cell).second) << "two keypoints in cell " << cell;
        EXPECT_GE(k.angle, 0.0f);
        EXPECT_LT(k.angle, 360.0f);
        EXPECT_EQ(k.octave, 0);
    }
    EXPECT_EQ(zero.descriptors.rows, static_cast<int>(zero.keypoints.size()));
    // 32 bytes hold the 256 bits of one descriptor.
    EXPECT_EQ(zero.descriptors.cols, 32);
    // Below the number of occupied cells the cap stays one per cell; above
    // it more are kept per cell, the total nearest the budget.
    EXPECT_EQ(extractORBFeaturesFromPyramid({level}, {static_cast<int>(cells.size()) - 1}).keypoints.size(),
              cells.size());
    // The limit works per cell, so the total only comes near the budget; the upper bound leaves
    // room for that.
    const ORBFeatures many = extractORBFeaturesFromPyramid({level}, {2500});
    EXPECT_GT(many.keypoints.size(), cells.size());
    EXPECT_LT(many.keypoints.size(), 3500u);
}

TEST(VisionORB, CentroidAngle) {
    // Brighter to the right: 0 degrees; brighter below: 90; at the corner the
    // reads are clamped.
    const cv::Mat right(64, 64, CV_8UC1, cv::Scalar(0));
    right(cv::Rect(32, 0, 32, 64)).setTo(200);
    // Image y points down, so angles grow from right towards below. Transposing the picture swaps
    // the axes and moves the bright half from the right to the bottom.
    EXPECT_NEAR(computeCentroidAngle(right, 32.0f, 32.0f), 0.0f, 0.5f);
    EXPECT_NEAR(computeCentroidAngle(right.t(), 32.0f, 32.0f), 90.0f, 0.5f);
    // Around (0, 0) the patch reaches outside the image and noise has no known direction, so only
    // the range can be checked.
    const float corner = computeCentroidAngle(noise(64, 64), 0.0f, 0.0f);
    EXPECT_GE(corner, 0.0f);
    EXPECT_LT(corner, 360.0f);
}

TEST(VisionORB, StoredDescriptors) {
    io_vocab_tree::FeatureDescriptor stored;
    EXPECT_THROW(ORBBlurry::createDescriptor(stored), std::invalid_argument);
    // One byte too many is refused just like an unset field; only exactly 32 bytes are accepted.
    // Checking the last byte below shows that the copy reaches the end.
    stored.set_orb(std::string(33, 'x'));
    EXPECT_THROW(ORBSharp::createDescriptor(stored), std::invalid_argument);
    stored.set_orb(std::string(32, '\x11'));
    EXPECT_EQ(ORBSharp::createDescriptor(stored).bits[31], 0x11);

    // The fill value 7 is a marker: after the refused copy, any other value would reveal a partial
    // write.
    cv::Mat rows(2, 32, CV_8UC1, cv::Scalar(7));
    io_varora_multiview::KeyPoint kp;
    kp.set_feature_descriptor_binary(std::string(31, 'a'));
    // Capture has to start before the call, since the mismatch is reported on standard output and
    // by the return value, not by an exception.
    testing::internal::CaptureStdout();
    EXPECT_FALSE(ORBBase::copyDescriptor(kp, rows, 1));
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "ERROR. Provided descriptor size for ORB descriptors: 31 does not match the expected size: 32");
    EXPECT_EQ(cv::countNonZero(rows != 7), 0);

    rows.row(1).setTo(9);
    // The overloads differ in direction: matrix first stores a row in the message, message first
    // writes it back. Row 1 travels through the message into row 0, which held 7 before.
    ORBBase::copyDescriptor(rows, 1, kp);
    EXPECT_EQ(kp.feature_descriptor_binary(), std::string(32, '\x09'));
    EXPECT_TRUE(ORBBase::copyDescriptor(kp, rows, 0));
    EXPECT_EQ(rows.at<unsigned char>(0, 31), 9);
}

TEST(VisionORB, DescriptorsStayPairedWithTheirKeypoints) {
    const cv::Mat image = noise(480, 640);  // levels 1 and 2: 320 x 240 and 160 x 120
    const DetectParams params = paramsOf({1, 2, 400, 2.0f}, {});
    std::vector<cv::KeyPoint> keypoints = {
        cv::KeyPoint(100, 100, 7, 30, 0, 1),  // level 1, inside
        cv::KeyPoint(10, 10, 7, 30, 0, 1),    // level 1, within 31 px of the border
        cv::KeyPoint(50, 40, 7, 30, 0, 2),    // level 2 (80 x 60), inside
        cv::KeyPoint(50, 50, 7, 30, 0, 0),    // level 0 was not searched
        cv::KeyPoint(50, 50, 7, 30, 0, 5),    // no such level
    };
    // The keypoint vector is changed in place: three of the five entries are dropped, and the rest
    // must stay in step with the descriptor rows.
    const cv::Mat descriptors = ORBBlurry::extractDescriptorsAndShiftToBaseLevel(image, keypoints, params);
    ASSERT_EQ(keypoints.size(), 2u);
    EXPECT_EQ(descriptors.rows, 2);
    // Shifting to the base keeps pixel centres aligned: (100 + 0.5) * 2 - 0.5 = 200.5. On level 2
    // the factor is 4, so 50 becomes 201.5 and 40 becomes 161.5. The size becomes the level's
    // scale, not the 7 passed in.
    EXPECT_EQ(keypoints[0].pt, cv::Point2f(200.5f, 200.5f));
    EXPECT_EQ(keypoints[0].size, 2.0f);
    EXPECT_EQ(keypoints[1].pt, cv::Point2f(201.5f, 161.5f));
    EXPECT_EQ(keypoints[1].size, 4.0f);

    const std::vector<cv::KeyPoint> oriented = ORBBlurry::computeKeypointOrientations(
        image,
        {cv::KeyPoint(40, 40, 7, -1, 0, 2), cv::KeyPoint(100, 100, 7, -1, 0, 1), cv::KeyPoint(5, 5, 7, -1, 0, 1)},
        params);
    ASSERT_EQ(oriented.size(), 2u);
    // The level 2 keypoint was passed first, yet level 1 comes out first, so results cannot be
    // paired with the input by index. The point at (5, 5) is dropped as too close to the border.
    EXPECT_EQ(oriented[0].octave, 1);
    EXPECT_GE(oriented[0].angle, 0.0f);
}

// Share of matches that H maps to within 3 px of their partner.
double shareWithin3px(const std::vector<cv::KeyPoint>& a, const std::vector<cv::KeyPoint>& b,
                      const std::vector<cv::DMatch>& matches, const cv::Mat& h) {
    // Avoids dividing by zero matches and makes an empty result count as the worst share.
    if (matches.empty())
        return 0.0;
    int good = 0;
    for (const cv::DMatch& m : matches) {
        const cv::Point2f p = a[static_cast<std::size_t>(m.queryIdx)].pt;
        const cv::Mat x = h * (cv::Mat_<double>(3, 1) << p.x, p.y, 1.0);
        // A homography gives homogeneous coordinates; dividing by the third one turns them into
        // pixels.
        const cv::Point2f q(static_cast<float>(x.at<double>(0) / x.at<double>(2)),
                            static_cast<float>(x.at<double>(1) / x.at<double>(2)));
        good += cv::norm(q - b[static_cast<std::size_t>(m.trainIdx)].pt) <= 3.0;
    }
    return static_cast<double>(good) / static_cast<double>(matches.size());
}

TEST(VisionORB, GrafMatchesAgreeWithTheGroundTruth) {
    const cv::Mat graf1 = cv::imread(DATA + "graf1.png");
    const cv::Mat graf3 = cv::imread(DATA + "graf3.png");
    cv::Mat h;
    cv::FileStorage(DATA + "H1to3p.xml", cv::FileStorage::READ)["H13"] >> h;
    ASSERT_FALSE(graf1.empty() || graf3.empty() || h.empty());

    const DetectParams params = paramsOf({0, 3, 1500, 1.4142135f}, {0, 3, 1200, 1.4142135f});
    // Hamming distance suits binary descriptors. Cross-checking keeps a pair only if each is the
    // other's best match.
    const cv::BFMatcher matcher(cv::NORM_HAMMING, true);
    std::printf("detector     keypoints  matches  within 3 px\n");
    auto report = [&](const char* name, const ORBFeatures& f1, const ORBFeatures& f3) {
        std::vector<cv::DMatch> matches;
        matcher.match(f1.descriptors, f3.descriptors, matches);
        const double share = shareWithin3px(f1.keypoints, f3.keypoints, matches, h);
        std::printf("%-12s %9zu %8zu  %.3f\n", name, f1.keypoints.size(), matches.size(), share);
        return share;
    };
    // Base-level coordinates are needed because the homography relates pixels of the full-size
    // pictures.
    const ORBFeatures blurry1 = ORBBlurry::extractBaseLevelFeatures(graf1, params);
    const ORBFeatures blurry3 = ORBBlurry::extractBaseLevelFeatures(graf3, params);
    const ORBFeatures sharp1 = ORBSharp::extractBaseLevelFeatures(graf1, params);
    const ORBFeatures sharp3 = ORBSharp::extractBaseLevelFeatures(graf3, params);
    const double blurry = report("ORB-blurry", blurry1, blurry3);
    const double sharp = report("ORB-sharp", sharp1, sharp3);

    ORBFeatures reference1;
    ORBFeatures reference3;
    // Asks for as many features as the blurry detector found in the first picture, so the shares
    // are compared at similar counts.
    cv::Ptr<cv::ORB> orb = cv::ORB::create(static_cast<int>(blurry1.keypoints.size()));
    orb->detectAndCompute(graf1, cv::noArray(), reference1.keypoints, reference1.descriptors);
    orb->detectAndCompute(graf3, cv::noArray(), reference3.keypoints, reference3.descriptors);
    const double reference = report("cv::ORB", reference1, reference3);

    // The bound moves with the reference: if cv::ORB reaches 0.4, each detector has to exceed 0.2.
    EXPECT_GT(blurry, 0.5 * reference);
    EXPECT_GT(sharp, 0.5 * reference);
    EXPECT_EQ(blurry1.descriptors.rows, static_cast<int>(blurry1.keypoints.size()));
    EXPECT_EQ(sharp3.descriptors.rows, static_cast<int>(sharp3.keypoints.size()));
}

}  // namespace
