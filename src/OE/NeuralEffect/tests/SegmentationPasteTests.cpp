/*
 * Pastes a brightened face crop back into its picture with segmentation stitching and counts which
 * pixels took the crop. SegmentedFace prepares everything in its constructor: it aligns a painted
 * face, lifts the crop by a fixed amount, and scores both pictures with the same segmentation net.
 * The tests then call backwardAlign on a copy of the picture and compare the result with the
 * painted labels and the face square. They cover the foreground switch, two hair strategies and
 * the inputs that are refused.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "src/OE/Common/Utility/JsonFileReader.h"
#include "src/OE/NeuralEffect/SegmentationScores.h"
#include "src/OE/NeuralEffect/VLDuvaZezovAlignImage.h"
#include "src/OE/NeuralEffect/testing/FaceSegmentationFixture.h"
#include "src/OE/cnn-segmentation/CnnModelZavaVid.h"

namespace {

using OE::NeuralEffect::AlignerParameters;
using OE::NeuralEffect::HairStrategy;
using OE::NeuralEffect::SegmentationParameters;
using OE::NeuralEffect::StitchingType;
using OE::NeuralEffect::VLDuvaZezovAlignImage;
using OE::NeuralEffect::Testing::FACE_CLASSES;

// The lift marks the crop's pixels: a painted 100 that comes back as about 140 was taken from the
// crop.
constexpr int BRIGHTER = 40;
// Values in the painted label map, used to pick out the pixels of one class.
constexpr int HAIR = 1;
constexpr int FACE = 3;

// One painted face aligned for the segmentation paste, its crop brightened
// (still read as its classes), and both pictures' class scores from the
// five-class net.
struct SegmentedFace {
    // `textured` dims the paint a little and adds noise: colour statistics
    // need some spread.
    explicit SegmentedFace(const std::function<void(AlignerParameters&)>& change = {}, bool textured = false) {
        // The noise adds 0 to 23, so a painted 200 ends between 180 and 203, and the dimming keeps
        // even 255 from saturating. This has to come before the alignment and the scores, which
        // are both made from this picture.
        if (textured) {
            cv::Mat noise(face.picture.size(), CV_8UC3);
            cv::RNG(5).fill(noise, cv::RNG::UNIFORM, 0, 24);
            face.picture = face.picture * 0.9 + noise;
        }
        settings->stitchingType = StitchingType::Segmentation;
        settings->targetSize = 64;
        // Runs after the common settings, so a test can override them, and before the aligner is
        // built from them.
        if (change)
            change(*settings);
        aligner = std::make_shared<VLDuvaZezovAlignImage>(settings, nullptr);
        cv::Mat aligned;
        EXPECT_TRUE(aligner->forwardAlign(face.picture, face.landmarks, aligned));
        // The sum saturates: channels above 215 stop at 255.
        stylized = aligned + cv::Scalar::all(BRIGHTER);
        std::istringstream model(OE::NeuralEffect::Testing::faceSegmentationModel());
        seg::CnnModel::Options options;
        options.input_size = 64;
        std::unique_ptr<seg::CnnModel> segmentor =
            std::make_unique<seg::CnnModelZavaVid>(model, options, ZavaVid::Backend::DarIDO, "image", "prob");
        // backwardAlign takes the two score sets in different forms: the picture's as one plane
        // per class, the crop's as a single picture with one channel per class.
        cv::split(OE::NeuralEffect::computeSegmentationScores(face.picture, 64, segmentor, FACE_CLASSES), imageScores);
        stylizedScores = OE::NeuralEffect::computeSegmentationScores(stylized, stylized.cols, segmentor, FACE_CLASSES);
        squareMask = cv::Mat::zeros(face.picture.size(), CV_8UC1);
        // The corners follow from the landmarks, so they are read only after forwardAlign.
        cv::fillConvexPoly(squareMask, aligner->roiCorners, cv::Scalar(255));
    }

    // Pixels of `region` (and inside the face square) brightened by the paste.
    int brightened(const cv::Mat& out, const cv::Mat& region) const {
        cv::Mat diff;
        cv::absdiff(out, face.picture + cv::Scalar::all(BRIGHTER), diff);  // saturated like the crop
        cv::Mat lifted;
        // All channels must lie within 8 of the lifted colour. For a painted 100 an output of 135
        // counts, while an even blend at 120 does not. A nearly white pixel would count with or
        // without the paste, because its lifted colour saturates.
        cv::inRange(diff, cv::Scalar::all(0), cv::Scalar::all(8), lifted);
        cv::bitwise_and(lifted, region, lifted);
        cv::bitwise_and(lifted, squareMask, lifted);
        return cv::countNonZero(lifted);
    }
    // Number of pixels of the region the paste can reach, the base for the shares the tests ask
    // for.
    int inSquare(const cv::Mat& region) const {
        cv::Mat both;
        cv::bitwise_and(region, squareMask, both);
        return cv::countNonZero(both);
    }

    OE::NeuralEffect::Testing::PaintedFace face = OE::NeuralEffect::Testing::paintedFace();
    std::shared_ptr<AlignerParameters> settings = std::make_shared<AlignerParameters>();
    std::shared_ptr<VLDuvaZezovAlignImage> aligner;
    cv::Mat stylized;
    std::vector<cv::Mat> imageScores;
    cv::Mat stylizedScores;
    cv::Mat squareMask;
};

TEST(SegmentationPaste, TheCropsOwnClassesDecideWhatShows) {
    struct Case {
        bool blendForeground;
        bool hairShows;
    };
    for (const Case c : {Case{false, false}, Case{true, true}}) {
        SCOPED_TRACE(c.blendForeground);
        const SegmentedFace s([&](AlignerParameters& p) { p.blendForeground = c.blendForeground; });
        // The paste writes into this copy; the untouched picture is needed for the comparisons
        // below.
        cv::Mat out = s.face.picture.clone();
        ASSERT_TRUE(s.aligner->backwardAlign(out, s.stylized, s.imageScores, s.stylizedScores, cv::Mat()));
        const cv::Mat face = s.face.labels == FACE;
        const cv::Mat hair = s.face.labels == HAIR;
        EXPECT_GT(s.brightened(out, face), s.inSquare(face) * 6 / 10);  // less the feathered rim
        // The hair inside the square is a rim near its feathered edge.
        if (c.hairShows)
            EXPECT_GT(s.brightened(out, hair), s.inSquare(hair) / 5);
        else
            EXPECT_LT(s.brightened(out, hair), s.inSquare(hair) / 20);
        // Nothing outside the square changes.
        cv::Mat changed = out != s.face.picture;
        // The comparison gives 255 or 0 per channel. Even the smallest grey weight, about 0.11,
        // leaves roughly 29, so a change in a single channel still counts.
        cv::cvtColor(changed, changed, cv::COLOR_RGB2GRAY);
        changed.setTo(0, s.squareMask);
        EXPECT_EQ(cv::countNonZero(changed), 0);
    }
}

TEST(SegmentationPaste, GreyHairCoversThePictureOnceAndEarlierPastesStay) {
    const SegmentedFace s([](AlignerParameters& p) { p.hairStrategy = HairStrategy::GrayHair; });
    const cv::Mat grey(s.face.picture.size(), CV_8UC3, cv::Scalar(90, 90, 90));
    cv::Mat out = s.face.picture.clone();
    // An earlier face's paste in the corner, outside this face's square.
    const cv::Rect earlier(0, 0, 12, 12);
    // The patch must lie outside the square, or this face's own paste could overwrite it and the
    // check below would prove nothing.
    ASSERT_EQ(cv::countNonZero(s.squareMask(earlier)), 0);
    out(earlier).setTo(cv::Scalar(7, 8, 9));
    ASSERT_TRUE(s.aligner->backwardAlign(out, s.stylized, s.imageScores, s.stylizedScores, grey));
    EXPECT_EQ(out.at<cv::Vec3b>(5, 5), cv::Vec3b(7, 8, 9));
    const cv::Point outside(150, 5);
    ASSERT_EQ(s.squareMask.at<unsigned char>(outside), 0);
    // With this strategy the grey picture also reaches pixels beyond the square, unlike the paste
    // in the test above, which leaves them alone.
    EXPECT_EQ(out.at<cv::Vec3b>(outside), cv::Vec3b(90, 90, 90));
    // Without its gray picture the paste fails with OpenCV's error and leaves the picture as it was.
    cv::Mat before = out.clone();
    EXPECT_THROW(s.aligner->backwardAlign(out, s.stylized, s.imageScores, s.stylizedScores, cv::Mat()), cv::Exception);
    EXPECT_EQ(cv::norm(out, before, cv::NORM_INF), 0.0);
}

TEST(SegmentationPaste, BlendedHairTakesTheCropsHairColourOnlyWithHairColourTransfer) {
    std::vector<cv::Mat> outs;
    cv::Mat hair;
    // Both runs use the same noise seed, so the two results differ only through the transfer
    // switch. The first result is the one with transfer.
    for (const bool transfer : {true, false}) {
        const SegmentedFace s(
            [&](AlignerParameters& p) {
                p.hairStrategy = HairStrategy::BlendHair;
                p.transferHairColor = transfer;
            },
            true);
        cv::Mat out = s.face.picture.clone();
        ASSERT_TRUE(s.aligner->backwardAlign(out, s.stylized, s.imageScores, s.stylizedScores, cv::Mat()));
        outs.push_back(out);
        // The comparison creates a matrix of its own, which stays valid after this round's face is
        // gone.
        hair = s.face.labels == HAIR;
    }
    // The hair shows the camera picture where the crop's weight falls off:
    // recoloured with the transfer, the picture blended with itself without.
    cv::Mat differs;
    cv::absdiff(outs[0], outs[1], differs);
    cv::cvtColor(differs, differs, cv::COLOR_RGB2GRAY);
    // Differences of up to 2 grey levels are taken as rounding. The hair has to be counted before
    // it is wiped from the difference picture below.
    cv::Mat hairDiffers = differs > 2;
    cv::bitwise_and(hairDiffers, hair, hairDiffers);
    EXPECT_GT(cv::countNonZero(hairDiffers), 50);
    differs.setTo(0, hair);
    EXPECT_LT(cv::countNonZero(differs > 2), cv::countNonZero(hairDiffers) / 4);  // elsewhere hardly
}

TEST(SegmentationPaste, ScoresWithoutTheFourClassesAndCropsUnderTheEdgeInsetAreRefused) {
    const SegmentedFace s;
    cv::Mat out = s.face.picture.clone();
    const std::vector<cv::Mat> three(s.imageScores.begin(), s.imageScores.begin() + 3);
    EXPECT_THROW(s.aligner->backwardAlign(out, s.stylized, three, s.stylizedScores, cv::Mat()), std::runtime_error);
    EXPECT_THROW(s.aligner->backwardAlign(out, s.stylized, {}, s.stylizedScores, cv::Mat()), std::runtime_error);
    // The same shortage in the crop's scores: its channels are split, cut to three and merged
    // again.
    std::vector<cv::Mat> planes;
    cv::split(s.stylizedScores, planes);
    planes.resize(3);
    cv::Mat threeChannels;
    cv::merge(planes, threeChannels);
    EXPECT_THROW(s.aligner->backwardAlign(out, s.stylized, s.imageScores, threeChannels, cv::Mat()),
                 std::runtime_error);
    // The edge feather's rectangle of a crop narrower than its 4-pixel inset leaves the crop: OpenCV's error.
    const cv::Mat tinyCrop(3, 3, CV_8UC3, cv::Scalar::all(100));
    cv::Mat tinyScores;
    // Five equal scores of 0.2 add up to 1, and the class count is right, so only the size of the
    // crop can make this call fail.
    cv::merge(std::vector<cv::Mat>(FACE_CLASSES, cv::Mat(3, 3, CV_32F, cv::Scalar(0.2))), tinyScores);
    EXPECT_THROW(s.aligner->backwardAlign(out, tinyCrop, s.imageScores, tinyScores, cv::Mat()), cv::Exception);
    // countNonZero takes single-channel data only, hence the reshape. None of the refused calls
    // may have written to the picture.
    EXPECT_EQ(cv::countNonZero(out.reshape(1) != s.face.picture.reshape(1)), 0);
}

}  // namespace
