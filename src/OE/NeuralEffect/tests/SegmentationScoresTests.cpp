/*
 * Runs computeSegmentationScores on pictures with known answers and checks the size, type and
 * values of the score planes it returns. The same segmentor is handed in for successive calls, and
 * its image_size is read back afterwards to see which working size the call chose. Painted faces
 * check the scores per pixel, while plain single-colour pictures pin down the background, no-label
 * and zero-label cases.
 */
#include <gtest/gtest.h>

#include <memory>
#include <sstream>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "src/OE/NeuralEffect/SegmentationScores.h"
#include "src/OE/NeuralEffect/testing/FaceSegmentationFixture.h"
#include "src/OE/cnn-segmentation/CnnModelZavaVid.h"

namespace {

using OE::NeuralEffect::computeSegmentationScores;
using OE::NeuralEffect::Testing::FACE_CLASSES;
using OE::NeuralEffect::Testing::paintedFace;

// The stream is local, so the model text has to be consumed while the constructor runs.
std::unique_ptr<seg::CnnModel> faceSegmentor(int inputSize) {
    std::istringstream model(OE::NeuralEffect::Testing::faceSegmentationModel());
    seg::CnnModel::Options options;
    options.input_size = inputSize;
    return std::make_unique<seg::CnnModelZavaVid>(model, options, ZavaVid::Backend::DarIDO, "image", "prob");
}

TEST(SegmentationScores, PaintedRegionsScoreTheirOwnClassAndPlanesAddUpToOne) {
    const auto face = paintedFace();
    const auto segmentor = faceSegmentor(64);
    const cv::Mat scores = computeSegmentationScores(face.picture, 64, segmentor, FACE_CLASSES);
    ASSERT_EQ(scores.size(), face.picture.size());
    ASSERT_EQ(scores.type(), CV_32FC(FACE_CLASSES));
    EXPECT_EQ(segmentor->image_size, cv::Size(85, 64));  // trunc(64 * 160 / 120) x 64

    // Away from region borders each pixel scores its painted class.
    const cv::Mat labels = face.labels;
    int checked = 0;
    int agreeing = 0;
    for (int y = 2; y < labels.rows - 2; ++y)
        for (int x = 2; x < labels.cols - 2; ++x) {
            // The 5 x 5 window reaches two pixels each way, which is why both loops keep a margin
            // of 2. Equal minimum and maximum mean that the pixel has no other class near it.
            const cv::Mat around = labels(cv::Rect(x - 2, y - 2, 5, 5));
            double low = 0;
            double high = 0;
            cv::minMaxLoc(around, &low, &high);
            // Planes are interleaved, so pixel x starts FACE_CLASSES floats further on for each
            // column.
            const float* pixel = scores.ptr<float>(y) + x * FACE_CLASSES;
            float sum = 0;
            for (int c = 0; c < FACE_CLASSES; ++c)
                sum += pixel[c];
            if (low != high)
                continue;  // the last resize blends across region borders
            EXPECT_NEAR(sum, 1.0f, 1e-4f) << x << "," << y;
            ++checked;
            if (pixel[labels.at<unsigned char>(y, x)] > 0.9f)
                ++agreeing;
        }
    // Guards against a vacuous pass: without enough uniform pixels the share below would prove
    // little.
    EXPECT_GT(checked, 10000);
    EXPECT_GT(agreeing, checked * 98 / 100);
}

TEST(SegmentationScores, WorkingSizeKeepsTheAspectAndZeroLabelsFail) {
    const auto segmentor = faceSegmentor(256);
    const cv::Mat wide(480, 640, CV_8UC3, cv::Scalar(0, 0, 0));
    const cv::Mat scores = computeSegmentationScores(wide, 256, segmentor, 2);
    EXPECT_EQ(segmentor->image_size, cv::Size(341, 256));  // trunc(163840 / 480)
    EXPECT_EQ(scores.size(), wide.size());
    // Black scores background only: one everywhere in plane 0, zero in plane 1.
    std::vector<cv::Mat> planes;
    cv::split(scores, planes);
    EXPECT_EQ(cv::countNonZero(planes[0] < 0.999f), 0);
    EXPECT_EQ(cv::countNonZero(planes[1]), 0);

    const cv::Mat square(64, 64, CV_8UC3, cv::Scalar(0, 0, 255));
    EXPECT_EQ(computeSegmentationScores(square, 64, segmentor, 4).size(), square.size());
    // The segmentor was built for 256, so this shows that the size passed to the call decides.
    EXPECT_EQ(segmentor->image_size, cv::Size(64, 64));
    EXPECT_THROW(computeSegmentationScores(square, 64, segmentor, 0), cv::Exception);
    // A picture scoring no label at all (every soft mask 0) has 0 in every plane.
    const cv::Mat none = computeSegmentationScores(cv::Mat(64, 64, CV_8UC3, cv::Scalar(255, 255, 0)), 64, segmentor, 2);
    EXPECT_EQ(cv::countNonZero(none.reshape(1)), 0);
}

}  // namespace
