/*
 * Tests the flow tool mostly through Run, as a user would call it: arguments go in, and the
 * status, the text streams and the written picture are examined. The colour coding is checked
 * directly on four hand-set vectors. Tracking is checked on generated frames with a known shift,
 * by parsing the printed homographies and moving the rectangle's corners with them.
 */
#include <gtest/gtest.h>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <sstream>

#include "src/OE/optical_flow/tool/FlowTool.h"
#include "testing/base/TempFolder.h"

namespace {

namespace Tool = OE::FlowTool;
// The pictures come from OpenCV's installed documentation examples, so the flow command's test
// needs that package on the machine.
const std::string DATA = "/usr/share/doc/opencv-doc/examples/data/";

cv::Mat noiseFrame(int width, int height) {
    cv::Mat noise(height, width, CV_32F);
    cv::RNG(17).fill(noise, cv::RNG::UNIFORM, 0.0, 255.0);
    // A much wider blur than sharp noise would need: the broad blobs vary little over the 3 pixel
    // steps between frames, which suits a tracker that refines a warp from a nearby start.
    cv::GaussianBlur(noise, noise, cv::Size(0, 0), 16.0);
    cv::normalize(noise, noise, 0, 255, cv::NORM_MINMAX);
    cv::Mat grey;
    noise.convertTo(grey, CV_8U);
    return grey;
}

// The largest of the four motions is 2, which sets the scale. The motion of 1 gets 255 / 2 =
// 127.5, so its brightness is compared with a tolerance of 1. Colours are in BGR order.
TEST(FlowTool, ColourCodesDirectionAndMagnitude) {
    cv::Mat fx(1, 4, CV_32F), fy(1, 4, CV_32F);
    fx.at<float>(0, 0) = 0.0f, fy.at<float>(0, 0) = 0.0f;
    fx.at<float>(0, 1) = 2.0f, fy.at<float>(0, 1) = 0.0f;
    fx.at<float>(0, 2) = -2.0f, fy.at<float>(0, 2) = 0.0f;
    fx.at<float>(0, 3) = 1.0f, fy.at<float>(0, 3) = 0.0f;
    const cv::Mat colour = Tool::FlowToColour(fx, fy);
    EXPECT_EQ(colour.at<cv::Vec3b>(0, 0), cv::Vec3b(0, 0, 0)) << "no motion is black";
    EXPECT_EQ(colour.at<cv::Vec3b>(0, 1), cv::Vec3b(0, 0, 255)) << "rightwards is red";
    EXPECT_EQ(colour.at<cv::Vec3b>(0, 2), cv::Vec3b(255, 255, 0)) << "leftwards is cyan";
    EXPECT_NEAR(colour.at<cv::Vec3b>(0, 3)[2], 128, 1) << "half the largest motion, half as bright";
}

TEST(FlowTool, WritesTheBasketballFlowWithItsComparison) {
    QuorTesting::TempFolder folder;
    std::ostringstream out, err;
    const int status =
        Tool::Run({"flow", DATA + "basketball1.png", DATA + "basketball2.png", folder.file("flow.png")}, out, err);
    ASSERT_EQ(status, 0) << err.str();
    const cv::Mat written = cv::imread(folder.file("flow.png"), cv::IMREAD_COLOR);
    EXPECT_EQ(written.size(), cv::Size(640, 480));
    double difference = -1.0;
    // The time varies from run to run, so %*f reads it without storing it; the single stored value
    // is the difference, hence the expected count of 1.
    EXPECT_EQ(std::sscanf(out.str().c_str(), "time %*f ms\nmean difference from DIS %lf px", &difference), 1)
        << out.str();
    EXPECT_GE(difference, 0.0);
    EXPECT_LT(difference, 1.0);
    // Errors are reported, not thrown.
    std::ostringstream none, message;
    // The missing file gives an empty image, the exception from ComputeFlow is caught in Run, and
    // its text arrives in the error stream.
    EXPECT_EQ(Tool::Run({"flow", DATA + "missing.png", DATA + "basketball2.png", folder.file("x.png")}, none, message),
              1);
    EXPECT_NE(message.str().find("8-bit grey"), std::string::npos);
    EXPECT_EQ(Tool::Run({"flow", DATA + "basketball1.png", DATA + "graf1.png", folder.file("x.png")}, none, message),
              1);
    // "x" is no number, so the command is not recognised and the status is 2, not the 1 of a
    // failed command.
    EXPECT_EQ(Tool::Run({"track", folder.path(), "1", "2", "x", "4"}, none, message), 2);
}

TEST(FlowTool, TracksARectangleOverAFolderOfFrames) {
    QuorTesting::TempFolder folder;
    const cv::Mat base = noiseFrame(640, 480);
    for (int i = 0; i < 4; ++i) {
        // Frame i is the base moved by (3i, -2i), so the steps between frames stay equal while the
        // distance from the first frame grows.
        const cv::Mat m = (cv::Mat_<double>(2, 3) << 1, 0, 3.0 * i, 0, 1, -2.0 * i);
        cv::Mat frame;
        cv::warpAffine(base, frame, m, base.size(), cv::INTER_LINEAR, cv::BORDER_REFLECT);
        ASSERT_TRUE(cv::imwrite(folder.file("frame" + std::to_string(i) + ".png"), frame));
    }
    // Has to be skipped by its extension; if it were taken for a frame, it could not be decoded
    // and the command would end with status 1.
    folder.write("notes.txt", "not a frame");
    std::ostringstream out, err;
    ASSERT_EQ(Tool::Run({"track", folder.path(), "160", "120", "320", "240"}, out, err), 0) << err.str();
    std::istringstream lines(out.str());
    std::string line;
    int frames = 0;
    while (std::getline(lines, line)) {
        ++frames;
        double h[9];
        int index = 0;
        ASSERT_EQ(std::sscanf(line.c_str(), "frame %d: %lf %lf %lf %lf %lf %lf %lf %lf %lf", &index, &h[0], &h[1],
                              &h[2], &h[3], &h[4], &h[5], &h[6], &h[7], &h[8]),
                  10)
            << line;
        EXPECT_EQ(index, frames);
        // The rectangle's corners move with the frames.
        for (const cv::Point2d p : {cv::Point2d(160, 120), cv::Point2d(480, 360), cv::Point2d(480, 120)}) {
            // The corner is mapped in homogeneous coordinates, so x and y are divided by w.
            const double w = h[6] * p.x + h[7] * p.y + h[8];
            // The homographies refer to the first frame, so the expected shift is the total one:
            // (9, -6) for the third line, not the step of (3, -2).
            EXPECT_NEAR((h[0] * p.x + h[1] * p.y + h[2]) / w - p.x, 3.0 * frames, 0.4) << line;
            EXPECT_NEAR((h[3] * p.x + h[4] * p.y + h[5]) / w - p.y, -2.0 * frames, 0.4) << line;
        }
    }
    // Four images give three homographies, since the first one only supplies the template.
    EXPECT_EQ(frames, 3);
}

}  // namespace
