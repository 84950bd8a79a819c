/*
 * Carries out the two commands of the flow tool. For "flow", two grey images are turned into
 * pyramids, the dense flow between them is timed and compared with OpenCV's DIS, and the result is
 * written as a colour picture. For "track", the images of a folder are read in name order and a
 * rectangle of the first is followed through the rest, with one warp carried from frame to frame
 * and converted to pixel homographies for printing. Run parses the arguments, turns exceptions
 * into messages and supplies the exit status.
 */
#include "src/OE/optical_flow/tool/FlowTool.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/video/tracking.hpp>
#include <stdexcept>

#include "src/OE/Direct/Tracker2D.h"
#include "src/OE/Features/DenseOpticalFlow/DenseOpticalFlow.h"
#include "src/OE/Image/ImageOpenCV.h"

namespace OE::FlowTool {
namespace {

constexpr int PYRAMID_LEVELS = 8;
constexpr int TRACKER_LEVELS = 6;
// Used for the tool's own flow, and by field name for the OpenCV peer in ComputeFlow, so that a
// change here reaches both sides of the comparison.
const DenseOpticalFlow::Parameters FLOW_PARAMETERS{0, 7, 12, 0};

// Level 0 has to hold the pixels before Update is called. ComputeFlow checks that the image is
// 8-bit grey before it gets here.
std::unique_ptr<ImagePyramid> pyramidOf(const cv::Mat& grey) {
    auto pyramid = std::make_unique<ImagePyramid>(grey.cols, grey.rows, PYRAMID_LEVELS, ImagePyramid::Gaussian);
    grey.copyTo(OpenCVImage(pyramid->GetLevelImage(0)));
    pyramid->Update();
    return pyramid;
}

Camera cameraFor(const cv::Mat& frame) {
    // No calibration: square pixels, a field of view of about 53 degrees.
    const double focal = frame.cols;
    // The principal point is the image's middle measured from its outer corner: 320 for 640
    // columns. The last vector, the distortion, is zero.
    return Camera(frame.cols, frame.rows, Eigen::Vector2d(frame.cols / 2.0, frame.rows / 2.0),
                  Eigen::Vector2d(focal, focal), Eigen::Vector2d::Zero());
}

// Maps normalised camera coordinates to pixel indices that count from pixel centres, as OpenCV
// does. For 640 columns the camera's 320 becomes 319.5, the middle of the indices 0 to 639;
// without the half pixel a homography with rotation or scale would be slightly displaced.
Eigen::Matrix3d pixelMatrix(const Camera& camera) {
    Eigen::Matrix3d k = Eigen::Matrix3d::Identity();
    k(0, 0) = camera.focalLength.x();
    k(1, 1) = camera.focalLength.y();
    k(0, 2) = camera.principalPoint.x() - 0.5;
    k(1, 2) = camera.principalPoint.y() - 0.5;
    return k;
}

// std::stoi stops at the first character that does not fit, so "12x" would pass as 12; comparing
// the characters used, 2, with the length, 3, rejects it. Empty, non-numeric and overflowing text
// throws and also ends as false.
bool parseInt(const std::string& text, int& value) {
    try {
        std::size_t used = 0;
        value = std::stoi(text, &used);
        return used == text.size();
    } catch (const std::exception&) {
        return false;
    }
}

}  // namespace

cv::Mat FlowToColour(const cv::Mat& flowX, const cv::Mat& flowY, float maxMagnitude) {
    cv::Mat magnitude, angle;
    cv::cartToPolar(flowX, flowY, magnitude, angle, true);
    // Without a given maximum the picture scales itself to its largest motion. The floor of 1e-6
    // keeps the division below defined when nothing moves, and such a picture is black.
    if (maxMagnitude <= 0.0f) {
        double largest = 0.0;
        cv::minMaxLoc(magnitude, nullptr, &largest);
        maxMagnitude = static_cast<float>(std::max(largest, 1e-6));
    }
    cv::Mat hsv[3];
    // OpenCV stores 8-bit hue as half degrees so that a full circle fits into a byte: leftward
    // flow at 180 degrees becomes 90, which is cyan.
    angle.convertTo(hsv[0], CV_8U, 180.0 / 360.0);
    hsv[1] = cv::Mat(flowX.size(), CV_8U, cv::Scalar(255));
    // convertTo saturates, so motions above maxMagnitude stay at full brightness instead of
    // wrapping round. With a maximum of 2, a motion of 1 becomes about 128.
    magnitude.convertTo(hsv[2], CV_8U, 255.0 / maxMagnitude);
    cv::Mat merged, bgr;
    cv::merge(hsv, 3, merged);
    cv::cvtColor(merged, bgr, cv::COLOR_HSV2BGR);
    return bgr;
}

FlowReport ComputeFlow(const cv::Mat& first, const cv::Mat& second) {
    // cv::imread reports failure by an empty image, and a default cv::Mat already has the type
    // CV_8UC1, so the type test alone would let a missing file through.
    if (first.empty() || second.empty() || first.type() != CV_8UC1 || second.type() != CV_8UC1)
        throw std::runtime_error("both images must load as 8-bit grey");
    if (first.size() != second.size())
        throw std::runtime_error("the images differ in size");
    const auto p0 = pyramidOf(first), p1 = pyramidOf(second);
    DenseOpticalFlow flow(FLOW_PARAMETERS);
    // The pyramids are finished before the clock starts, so the reported time covers Calculate
    // alone.
    const auto start = std::chrono::steady_clock::now();
    flow.Calculate(*p0, *p1);
    FlowReport report;
    report.milliseconds = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    // Cloned so that the report owns its maps and does not depend on the storage of `flow`, which
    // ends with this function.
    report.flowX = flow.GetFlowX().clone();
    report.flowY = flow.GetFlowY().clone();

    auto peer = cv::DISOpticalFlow::create(cv::DISOpticalFlow::PRESET_MEDIUM);
    // The preset fills in all settings at creation; the setters have to follow it to replace its
    // values.
    peer->setFinestScale(FLOW_PARAMETERS.finestScale);
    peer->setPatchSize(8);
    peer->setPatchStride(4);
    peer->setGradientDescentIterations(FLOW_PARAMETERS.gradientDescentIterations);
    peer->setVariationalRefinementIterations(FLOW_PARAMETERS.variationalRefinementIterations);
    cv::Mat reference, planes[2], difference;
    peer->calc(first, second, reference);
    // DIS returns one image with two channels, x and y; it is split to match the separate maps of
    // the report.
    cv::split(reference, planes);
    // The distance between the two flow vectors at a pixel: a difference of (3, 4) counts as 5 px.
    // The mean then runs over the whole image.
    cv::magnitude(report.flowX - planes[0], report.flowY - planes[1], difference);
    report.meanDifference = cv::mean(difference)[0];
    return report;
}

std::vector<std::string> FrameFiles(const std::string& folder) {
    std::vector<std::string> files;
    // Subfolders are not entered. A folder that cannot be opened throws, which Run reports with
    // status 1.
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        if (!entry.is_regular_file())
            continue;
        std::string extension = entry.path().extension().string();
        // The extension keeps its dot and is lowered, so ".PNG" matches too. The lambda takes
        // unsigned char because std::tolower is undefined for negative values.
        std::transform(extension.begin(), extension.end(), extension.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        if (extension == ".png" || extension == ".jpg" || extension == ".jpeg" || extension == ".bmp" ||
            extension == ".pgm")
            files.push_back(entry.path().string());
    }
    // The iterator's order is unspecified, and tracking depends on consecutive frames. The
    // comparison goes character by character, so "frame10" sorts before "frame2"; numbers in names
    // need leading zeros.
    std::sort(files.begin(), files.end());
    return files;
}

std::vector<Eigen::Matrix3d> TrackRectangle(const std::vector<cv::Mat>& frames, const Rect& rectangle) {
    std::vector<Eigen::Matrix3d> result;
    if (frames.empty())
        return result;
    const Camera camera = cameraFor(frames[0]);
    const Eigen::Matrix3d k = pixelMatrix(camera);
    FrameData frame(TRACKER_LEVELS, ImagePyramid::Box2x2);
    // One FrameData serves the whole run and is refilled per frame. The first frame has to be in
    // place before Init, which takes its template from it.
    frame.SetImageData(camera, 0.0, frames[0].data, static_cast<unsigned long>(frames[0].step), false);
    Direct::Tracker2D tracker;
    if (!tracker.Init(frame, rectangle))
        return result;
    // Lives outside the loop on purpose: Track receives the warp left by the previous frame as its
    // start, so the motion to bridge is that between neighbouring frames, while the result still
    // refers to the first one.
    Eigen::Matrix3f h = Eigen::Matrix3f::Identity();
    for (std::size_t i = 1; i < frames.size(); ++i) {
        // The camera was built for the first frame's size, so the sequence ends at the first frame
        // that differs; the homographies found so far are returned.
        if (frames[i].size() != frames[0].size() || frames[i].type() != CV_8UC1)
            break;
        frame.SetImageData(camera, static_cast<double>(i), frames[i].data, static_cast<unsigned long>(frames[i].step),
                           false);
        tracker.Track(frame, h);
        // The warp works in normalised coordinates, so pixels are taken there by the inverse of k,
        // warped, and brought back. With a focal length of 640 a shift of 0.01 becomes 6.4 pixels.
        Eigen::Matrix3d pixels = k * h.cast<double>() * k.inverse();
        // A homography is defined up to a factor; dividing by the last element fixes it at 1 and
        // makes the printed numbers comparable.
        result.push_back(pixels / pixels(2, 2));
    }
    return result;
}

// Returns 0 on success, 1 when a recognised command fails and 2 with the usage text when the
// arguments match no command.
int Run(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err) {
    const char* usage =
        "usage: varora_flow_tool flow <first> <second> <out.png>\n"
        "       varora_flow_tool track <folder> <x> <y> <width> <height>\n";
    try {
        if (arguments.size() == 4 && arguments[0] == "flow") {
            const cv::Mat first = cv::imread(arguments[1], cv::IMREAD_GRAYSCALE);
            const cv::Mat second = cv::imread(arguments[2], cv::IMREAD_GRAYSCALE);
            // Images that failed to load are not tested here: ComputeFlow throws for them, and the
            // handler at the end prints the message.
            const FlowReport report = ComputeFlow(first, second);
            if (!cv::imwrite(arguments[3], FlowToColour(report.flowX, report.flowY))) {
                err << "cannot write " << arguments[3] << "\n";
                return 1;
            }
            char line[160];
            std::snprintf(line, sizeof line, "time %.2f ms\nmean difference from DIS %.4f px\n", report.milliseconds,
                          report.meanDifference);
            out << line;
            return 0;
        }
        Rect rectangle;
        // The conditions are evaluated from the left, so numbers are parsed only once the count
        // and the command fit. One bad number falls through to the usage text before the folder is
        // read.
        if (arguments.size() == 6 && arguments[0] == "track" && parseInt(arguments[2], rectangle.x) &&
            parseInt(arguments[3], rectangle.y) && parseInt(arguments[4], rectangle.width) &&
            parseInt(arguments[5], rectangle.height)) {
            // All frames are decoded before tracking starts, so memory grows with the folder, and
            // one unreadable image ends the command without partial output.
            std::vector<cv::Mat> frames;
            for (const std::string& file : FrameFiles(arguments[1])) {
                frames.push_back(cv::imread(file, cv::IMREAD_GRAYSCALE));
                if (frames.back().empty()) {
                    err << "cannot read " << file << "\n";
                    return 1;
                }
            }
            if (frames.size() < 2) {
                err << "need at least two frames in " << arguments[1] << "\n";
                return 1;
            }
            const std::vector<Eigen::Matrix3d> homographies = TrackRectangle(frames, rectangle);
            if (homographies.empty()) {
                err << "the rectangle makes no template\n";
                return 1;
            }
            for (std::size_t i = 0; i < homographies.size(); ++i) {
                const Eigen::Matrix3d& h = homographies[i];
                char line[256];
                // The first homography belongs to the second image, so the printed number i + 1 is
                // the frame's index counted from 0. The matrix is written row by row.
                std::snprintf(line, sizeof line, "frame %zu: %.6g %.6g %.6g %.6g %.6g %.6g %.6g %.6g %.6g\n", i + 1,
                              h(0, 0), h(0, 1), h(0, 2), h(1, 0), h(1, 1), h(1, 2), h(2, 0), h(2, 1), h(2, 2));
                out << line;
            }
            return 0;
        }
    } catch (const std::exception& e) {
        err << e.what() << "\n";
        return 1;
    }
    err << usage;
    return 2;
}

}  // namespace OE::FlowTool
