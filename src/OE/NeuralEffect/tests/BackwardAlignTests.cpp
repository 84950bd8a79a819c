/*
 * Checks the way back from a stylised face square into the camera picture, for the stitching types
 * and for the mask and pyramid blending beneath them. The tests run forwardAlign on a synthetic
 * face, invert the aligned square in place of a network's output, paste it with backwardAlign and
 * look for inverted pixels inside the face and unchanged ones elsewhere. The same aligner has to
 * do both steps, since the paste follows the alignment made before it. dilateAndBlend and
 * LaplacianPyramidBlender are also tested on plain images.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "src/OE/Common/Utility/JsonFileReader.h"
#include "src/OE/NeuralEffect/LaplacianPyramidBlender.h"
#include "src/OE/NeuralEffect/VLDuvaZezovAlignImage.h"
#include "src/OE/NeuralEffect/testing/SyntheticFaceLandmarks.h"

namespace {

using OE::NeuralEffect::AlignerParameters;
using OE::NeuralEffect::LaplacianPyramidBlender;
using OE::NeuralEffect::SegmentationParameters;
using OE::NeuralEffect::StitchingType;
using OE::NeuralEffect::VLDuvaZezovAlignImage;
using OE::NeuralEffect::Testing::syntheticFaceLandmarks;

// The fixed seed makes each run see the same picture. Blurring removes fine detail that resampling
// into the square and back would lose, so the pasted pixels can be compared with a small
// tolerance.
cv::Mat smoothPicture(int rows, int cols) {
    cv::Mat picture(rows, cols, CV_8UC3);
    cv::RNG rng(3);
    rng.fill(picture, cv::RNG::UNIFORM, 40, 200);
    cv::GaussianBlur(picture, picture, cv::Size(15, 15), 0);
    return picture;
}

// The settings are shared with the aligner, so a test can change them after alignFace and the next
// backwardAlign follows the change.
struct Face {
    std::shared_ptr<AlignerParameters> settings = std::make_shared<AlignerParameters>();
    std::shared_ptr<VLDuvaZezovAlignImage> aligner;
    std::vector<cv::Point> landmarks;
    cv::Mat inverted;  // the "stylised" square: the aligned face inverted
};

// `change` runs after the type and size are set, so it can override both, and before the aligner
// is built. The label indices are positions in the score vector of backwardAlign's mask form.
Face alignFace(const cv::Mat& picture, cv::Point2f centre, StitchingType type,
               const std::function<void(AlignerParameters&)>& change = {}) {
    Face face;
    face.settings->stitchingType = type;
    face.settings->targetSize = 128;
    if (change)
        change(*face.settings);
    auto segmentation = std::make_shared<SegmentationParameters>(OE::JsonFileReader());
    segmentation->labels = {{"background", 0}, {"face", 1}};
    face.aligner = std::make_shared<VLDuvaZezovAlignImage>(face.settings, segmentation);
    face.landmarks = syntheticFaceLandmarks(centre, 70, 10.0f);
    cv::Mat aligned;
    // EXPECT and not ASSERT, because ASSERT's bare return does not compile in a function that
    // returns a value.
    EXPECT_TRUE(face.aligner->forwardAlign(picture, face.landmarks, aligned));
    face.inverted = cv::Scalar::all(255) - aligned;
    return face;
}

// Pixels of `a` and `b` that differ, outside `keep`.
int changedOutside(const cv::Mat& a, const cv::Mat& b, const cv::Rect& keep) {
    // countNonZero takes one channel, hence the gray step. Its weights can round a lone small
    // difference to 0: 4 in the last channel alone gives 0.114 * 4 = 0.456. The kept area is
    // clipped first, since a rectangle that leaves the matrix throws.
    cv::Mat diff;
    cv::absdiff(a, b, diff);
    cv::cvtColor(diff, diff, cv::COLOR_RGB2GRAY);
    diff(keep & cv::Rect(0, 0, a.cols, a.rows)).setTo(0);
    return cv::countNonZero(diff);
}

// The tolerance of 12 covers resampling. A pixel left as it was would also pass if its three
// channels all lay in 122 to 133, where a value and its inverse differ by 12 at most, so the
// points tested must lie outside that range in some channel.
bool looksInverted(const cv::Mat& result, const cv::Mat& picture, cv::Point p) {
    const cv::Vec3b r = result.at<cv::Vec3b>(p);
    const cv::Vec3b o = picture.at<cv::Vec3b>(p);
    for (int c = 0; c < 3; ++c)
        if (std::abs(int(r[c]) - (255 - int(o[c]))) > 12)
            return false;
    return true;
}

TEST(BackwardAlign, EachShortFormPastesOnlyInsideTheFaceSquare) {
    const cv::Mat picture = smoothPicture(240, 320);
    const cv::Point centre(110, 120);
    for (const StitchingType type : {StitchingType::None, StitchingType::MatchStats, StitchingType::ConvexHull}) {
        SCOPED_TRACE(static_cast<int>(type));
        // Colour transfer would pull the inverted square back towards the camera's colours and
        // defeat looksInverted.
        const Face face = alignFace(picture, centre, type, [](AlignerParameters& p) { p.transferFaceColor = false; });
        // backwardAlign writes into the picture it is given, and a plain cv::Mat copy would share
        // the pixels of the reference.
        cv::Mat result = picture.clone();
        ASSERT_TRUE(face.aligner->backwardAlign(result, face.inverted, false));
        EXPECT_EQ(changedOutside(result, picture, face.aligner->roi), 0);
        if (type == StitchingType::MatchStats) {
            // Colours matched back to the camera face: close to the original there.
            EXPECT_LT(std::abs(cv::mean(result(cv::Rect(centre - cv::Point(10, 10), cv::Size(20, 20))))[0] -
                               cv::mean(picture(cv::Rect(centre - cv::Point(10, 10), cv::Size(20, 20))))[0]),
                      25.0);
        } else {
            EXPECT_TRUE(looksInverted(result, picture, centre));
        }
        if (type == StitchingType::ConvexHull) {
            // A corner of the square lies outside the landmarks' hull.
            const cv::Point corner = face.aligner->roi.tl() + cv::Point(2, 2);
            EXPECT_EQ(result.at<cv::Vec3b>(corner), picture.at<cv::Vec3b>(corner));
        }
    }
    // These types are refused by the form without score maps, and the throw has to come before the
    // first pixel is written. Mask works through the overload that takes the scores.
    for (const StitchingType type : {StitchingType::Crop, StitchingType::Mask, StitchingType::Segmentation}) {
        const Face face = alignFace(picture, centre, type);
        cv::Mat result = picture.clone();
        EXPECT_THROW(face.aligner->backwardAlign(result, face.inverted, false), std::runtime_error);
        EXPECT_EQ(cv::norm(result, picture, cv::NORM_INF), 0.0);
    }
}

// The second paste starts from the result of the first, so the first face is checked only after
// both: a blend that rebuilt the picture from the original would erase it.
TEST(BackwardAlign, LaplacianBlendKeepsFacesPastedBefore) {
    const cv::Mat picture = smoothPicture(240, 320);
    const Face first = alignFace(picture, {90, 120}, StitchingType::None);
    const Face second = alignFace(picture, {235, 120}, StitchingType::None);
    cv::Mat result = picture.clone();
    ASSERT_TRUE(first.aligner->backwardAlign(result, first.inverted, true));
    ASSERT_TRUE(second.aligner->backwardAlign(result, second.inverted, true));
    EXPECT_TRUE(looksInverted(result, picture, {90, 120}));
    EXPECT_TRUE(looksInverted(result, picture, {235, 120}));
    // Far from both faces the picture stays, up to the pyramid's rounding.
    EXPECT_LE(cv::norm(result(cv::Rect(150, 0, 20, 10)), picture(cv::Rect(150, 0, 20, 10)), cv::NORM_INF), 2.0);
}

// A tie goes to the lower class index. Right of column 160 both scores are 0.5, so background (0)
// wins over face (1) and the camera pixel stays; on the left 0.9 beats 0.5 and the face is pasted.
TEST(BackwardAlign, MaskFormPastesTheChosenClasses) {
    const cv::Mat picture = smoothPicture(240, 320);
    const cv::Point centre(160, 120);
    const Face face =
        alignFace(picture, centre, StitchingType::Mask, [](AlignerParameters& p) { p.maskLabels = {"face"}; });
    // Class 1 wins left of the centre; right of it the two classes tie.
    std::vector<cv::Mat> scores{cv::Mat(240, 320, CV_32F, cv::Scalar(0.5f)),
                                cv::Mat(240, 320, CV_32F, cv::Scalar(0.5f))};
    scores[1](cv::Rect(0, 0, 160, 240)).setTo(0.9f);
    cv::Mat result = picture.clone();
    ASSERT_TRUE(face.aligner->backwardAlign(result, face.inverted, scores));
    EXPECT_TRUE(looksInverted(result, picture, centre - cv::Point(15, 0)));
    EXPECT_EQ(result.at<cv::Vec3b>(centre + cv::Point(15, 0)), picture.at<cv::Vec3b>(centre + cv::Point(15, 0)));
    EXPECT_EQ(changedOutside(result, picture, face.aligner->roi), 0);

    struct Case {
        std::vector<std::string> labels;
        std::vector<cv::Mat> scores;
        const char* message;
    };
    // Each row breaks one rule. The label table holds only background and face, so "hair" is
    // missing from it; "face" has index 1, so a vector with one map has no entry for it.
    const Case cases[] = {
        {{"face"}, {}, "Segmentation scores shouldn't be empty"},
        {{"hair"}, scores, "Missing segmentation label 'hair'"},
        {{"face"}, {scores[0]}, "Segmentation label 'face' has no score map"},
        {{"face"}, {scores[0], cv::Mat(10, 10, CV_32F)}, "Segmentation scores differ in size or type"},
    };
    for (const Case& c : cases) {
        face.settings->maskLabels = c.labels;
        cv::Mat untouched = picture.clone();
        try {
            face.aligner->backwardAlign(untouched, face.inverted, c.scores);
            ADD_FAILURE() << "no exception";
        } catch (const std::runtime_error& error) {
            EXPECT_STREQ(error.what(), c.message);
        }
        // A refused call must leave the picture exactly as it was, hence the fresh clone for each
        // case.
        EXPECT_EQ(cv::norm(untouched, picture, cv::NORM_INF), 0.0);
    }
}

// Background 0 and stylised 200 make each blended value 200 times the weight at that pixel. The
// percentages are fractions of the 100-pixel image.
TEST(BackwardAlign, DilateAndBlendGrowsAndFeathersTheMask) {
    auto settings = std::make_shared<AlignerParameters>();
    const VLDuvaZezovAlignImage aligner(settings, nullptr);
    const cv::Mat background(100, 100, CV_8UC3, cv::Scalar::all(0));
    const cv::Mat stylized(100, 100, CV_8UC3, cv::Scalar::all(200));
    cv::Mat mask = cv::Mat::zeros(100, 100, CV_8UC1);
    mask(cv::Rect(40, 40, 20, 20)).setTo(1);
    cv::Mat blended;
    cv::Mat blendMask;
    // A mask one row short is refused before either output is allocated.
    EXPECT_FALSE(aligner.dilateAndBlend(background, stylized, cv::Mat::zeros(99, 100, CV_8UC1), blended, blendMask));
    EXPECT_TRUE(blended.empty() && blendMask.empty());

    settings->hullDilatePct = 0.05f;  // 5 pixels
    ASSERT_TRUE(aligner.dilateAndBlend(background, stylized, mask, blended, blendMask));
    // Five pixels on each side turn the 20-pixel square into 30, covering 35 to 64: (36, 36) is
    // inside and (30, 30) is outside.
    EXPECT_EQ(cv::countNonZero(blendMask), 30 * 30);
    EXPECT_EQ(blended.at<cv::Vec3b>(36, 36), cv::Vec3b::all(200));
    EXPECT_EQ(blended.at<cv::Vec3b>(30, 30), cv::Vec3b::all(0));

    // A negative value erodes: 20 - 2 * 5 leaves 10 pixels a side.
    settings->hullDilatePct = -0.05f;
    ASSERT_TRUE(aligner.dilateAndBlend(background, stylized, mask, blended, blendMask));
    EXPECT_EQ(cv::countNonZero(blendMask), 10 * 10);

    // Growth goes back to zero so that only the feathering acts on the 20-pixel square.
    settings->hullDilatePct = 0.0f;
    settings->blurRadiusPct = -0.05f;  // feathered like +0.05
    ASSERT_TRUE(aligner.dilateAndBlend(background, stylized, mask, blended, blendMask));
    const int centreValue = blended.at<cv::Vec3b>(50, 50)[0];
    // at() takes the row first, so this is the middle of the mask's top row, where the blur mixes
    // both images.
    const int edgeValue = blended.at<cv::Vec3b>(40, 50)[0];
    EXPECT_GT(centreValue, edgeValue);
    EXPECT_GT(edgeValue, 0);
}

// Weight 1 selects the first image and 0 the second. Halving 90 rows gives 45 and then 23, so the
// size check also covers rounding at odd sizes.
TEST(BackwardAlign, PyramidBlendTakesEachSideWhereItsWeightIsOne) {
    const cv::Mat left(90, 160, CV_8UC3, cv::Scalar(200, 100, 50));
    const cv::Mat right = smoothPicture(90, 160);
    cv::Mat weights = cv::Mat::zeros(90, 160, CV_8UC1);
    weights(cv::Rect(0, 0, 80, 90)).setTo(1);
    const cv::Mat blended = LaplacianPyramidBlender(left, right, weights, 4).blend();
    ASSERT_EQ(blended.size(), left.size());
    ASSERT_EQ(blended.type(), CV_8UC3);
    // The seam is at column 80. Coarse levels spread it sideways, so both checks stay 40 columns
    // away from it.
    EXPECT_LE(cv::norm(blended(cv::Rect(0, 0, 40, 90)), left(cv::Rect(0, 0, 40, 90)), cv::NORM_INF), 3.0);
    EXPECT_LE(cv::norm(blended(cv::Rect(120, 0, 40, 90)), right(cv::Rect(120, 0, 40, 90)), cv::NORM_INF), 3.0);
    const cv::Mat none = LaplacianPyramidBlender(left, right, cv::Mat::zeros(90, 160, CV_8UC1), 4).blend();
    EXPECT_LE(cv::norm(none, right, cv::NORM_INF), 1.0);
}

}  // namespace
