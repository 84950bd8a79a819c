// face-effect-run [--make-model] [--stitching NAME] [--resources DIR] PICTURE MODEL_DIR OUT:
// tracks the faces of PICTURE with the face tracker, stylises each with the
// face-craft effect in MODEL_DIR ("config.json", "model.pb") and writes the
// result to OUT. --make-model first writes an inverting effect there (1x1
// convolution, weight -1 and bias 255) with the given stitching type
// ("none" by default). Reports, per face, the share of its face square that
// changed and how many pixels outside every square (grown by a pixel) changed.

#include "Src/Common/Base/ProgramStartUp.h"

#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "Src/Common/Utils.h"
#include "Src/FaceModel/FaceTrackingData.h"
#include "Src/PlatformSpecific/ObjectiveC/BVImageObjC.h"
#include "Src/Tracking/FaceTracking/FaceTrackerImpl/Tracker.h"
#include "Src/Tracking/Parameters/TrackingParameters.h"
#include "Src/Tracking/TrackingData.h"
#include "src/OE/Common/Utility/File.h"
#include "src/OE/Common/Utility/JsonFileReader.h"
#include "src/OE/NeuralEffect/DuvazezovEffect.h"
#include "src/OE/NeuralEffect/VLDuvaZezovAlignImage.h"
#include "src/OE/NeuralEffect/testing/EffectTestModels.h"

namespace {

// The tracker is tuned for camera frames: the picture goes in fitted whole into a
// grey 1280 x 720 frame, as the file camera shows a picture.
constexpr int FRAME_WIDTH = 1280;
constexpr int FRAME_HEIGHT = 720;

constexpr int TRACKED_FRAMES = 3;
constexpr int SQUARE = 256;
constexpr int CHANGE_TOLERANCE = 2;  // the network rounds to 8 bits

int usage() {
    std::fprintf(stderr,
                 "usage: face-effect-run [--make-model] [--stitching NAME] [--resources DIR] PICTURE MODEL_DIR OUT\n");
    return 2;
}

void writeFile(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
    if (!out)
        throw std::runtime_error("cannot write " + path.string());
}

void makeModel(const std::filesystem::path& folder, const std::string& stitching) {
    std::filesystem::create_directories(folder);
    const nlohmann::json config = {{"inputLayer", "image"},
                                   {"outputLayer", "out"},
                                   {"textureSize", {SQUARE, SQUARE}},
                                   {"targetSize", SQUARE},
                                   {"stitchingType", stitching}};
    writeFile(folder / "config.json", config.dump(2));
    writeFile(folder / "model.pb", OE::NeuralEffect::Testing::effectTestModel(
                                       {.weight = -1.0f, .bias = 255.0f, .width = SQUARE, .height = SQUARE}));
}

// The 68-point markup of every face the tracker follows, in picture pixels.
std::vector<std::vector<cv::Point>> trackFaces(const cv::Mat& rgb, const std::string& resources) {
    BV::Utils::setCoreResourcePath(resources + "/");
    cv::Mat frame(FRAME_HEIGHT, FRAME_WIDTH, CV_8UC3, cv::Scalar(90, 90, 90));
    cv::Mat scaled;
    const double scale =
        std::min(static_cast<double>(FRAME_WIDTH) / rgb.cols, static_cast<double>(FRAME_HEIGHT) / rgb.rows);
    const cv::Size fitted(std::min(FRAME_WIDTH, static_cast<int>(std::lround(rgb.cols * scale))),
                          std::min(FRAME_HEIGHT, static_cast<int>(std::lround(rgb.rows * scale))));
    cv::resize(rgb, scaled, fitted, 0, 0, cv::INTER_AREA);
    const cv::Point offset((FRAME_WIDTH - scaled.cols) / 2, (FRAME_HEIGHT - scaled.rows) / 2);
    scaled.copyTo(frame(cv::Rect(offset, scaled.size())));
    // The image wrapper takes OpenCV's BGRA and makes the RGBA image the camera feeds.
    cv::Mat bgra;
    cv::cvtColor(frame, bgra, cv::COLOR_RGB2BGRA);

    BV::TrackingParameters parameters;
    parameters.faceParameters.requirementMask = BV::Tracking::Face::Parameters::Requirement::LANDMARKS;
    parameters.faceParameters.trackerOptions.loadingMode = 0;
    parameters.faceParameters.trackerOptions.asyncDetectionMode = 0;
    const auto tracker = BV::Tracking::Face::makeFaceTracker(nullptr, parameters);
    BV::ImageObjC image(bgra);
    std::vector<BV::Landmarks> tracked;
    for (int i = 0; i < TRACKED_FRAMES; ++i) {
        BV::TrackingData data;
        data.cameraInfo.setType(BV::CameraType::Front);
        tracker->track(&image, nullptr, &data, parameters);
        tracked = data.faceTrackingData.faceLandmarks;
    }
    std::vector<std::vector<cv::Point>> faces;
    for (const auto& landmarks : tracked) {
        std::vector<cv::Point> face;
        for (std::size_t i = 0; i < landmarks.points.size() && i < 68; ++i)
            face.emplace_back(
                static_cast<int>(std::lround((landmarks.points[i].x - static_cast<float>(offset.x)) / scale)),
                static_cast<int>(std::lround((landmarks.points[i].y - static_cast<float>(offset.y)) / scale)));
        faces.push_back(face);
    }
    return faces;
}

// The face square of each face, as the effect's aligner finds it.
cv::Mat faceSquares(const std::filesystem::path& modelDir, const cv::Mat& picture,
                    const std::vector<std::vector<cv::Point>>& faces, std::vector<cv::Mat>& each) {
    OE::SimpleFile configFile((modelDir / "config.json").string());
    const OE::JsonFileReader config(configFile);
    auto settings = std::make_shared<OE::NeuralEffect::AlignerParameters>(config);
    cv::Mat all = cv::Mat::zeros(picture.size(), CV_8UC1);
    for (const auto& landmarks : faces) {
        OE::NeuralEffect::VLDuvaZezovAlignImage aligner(settings, nullptr);
        cv::Mat aligned;
        cv::Mat square = cv::Mat::zeros(picture.size(), CV_8UC1);
        if (aligner.forwardAlign(picture, landmarks, aligned))
            cv::fillConvexPoly(square, aligner.roiCorners, cv::Scalar(255));
        all |= square;
        each.push_back(square);
    }
    return all;
}

}  // namespace

int main(int argc, char** argv) {
    BV::StartUp::initialiseProgram();
    bool make = false;
    std::string stitching = "none";
    std::string resources = QUOR_FACE_EFFECT_RUN_RESOURCES;
    std::vector<std::string> paths;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--make-model")
            make = true;
        else if (arg == "--stitching" && i + 1 < argc)
            stitching = argv[++i];
        else if (arg == "--resources" && i + 1 < argc)
            resources = argv[++i];
        else if (!arg.empty() && arg[0] == '-')
            return usage();
        else
            paths.push_back(arg);
    }
    if (paths.size() != 3)
        return usage();
    try {
        const std::filesystem::path modelDir = paths[1];
        if (make)
            makeModel(modelDir, stitching);
        const cv::Mat bgr = cv::imread(paths[0], cv::IMREAD_COLOR);
        if (bgr.empty())
            throw std::runtime_error("cannot read " + paths[0]);
        cv::Mat rgb;
        cv::cvtColor(bgr, rgb, cv::COLOR_BGR2RGB);
        const std::vector<std::vector<cv::Point>> faces = trackFaces(rgb, resources);
        std::printf("picture %dx%d, %zu face(s)\n", rgb.cols, rgb.rows, faces.size());
        if (faces.empty())
            throw std::runtime_error("no face found");

        OE::NeuralEffect::DuvazezovEffect effect(OE::TargetDeviceClass{3});
        effect.setProcessingMode(OE::NeuralEffect::ProcessingMode::Sync);
        const std::filesystem::path cache = std::filesystem::temp_directory_path() / "face-effect-run-cache";
        std::filesystem::create_directories(cache);
        effect.setCacheDirectory(cache.string());
        effect.registerEffect("effect", std::make_shared<OE::SystemFileFactory>(modelDir.string()));
        effect.setData(rgb, faces);
        for (int f = 0; f < static_cast<int>(faces.size()); ++f)
            effect.applyEffectAsync(f, "effect");
        bool processed = false;
        effect.processAsync([&](bool success) { processed = success; });
        const cv::Mat result = effect.getResult();
        if (!processed || result.size() != rgb.size())
            throw std::runtime_error("processing failed");

        std::vector<cv::Mat> squares;
        const cv::Mat all = faceSquares(modelDir, rgb, faces, squares);
        cv::Mat diff;
        cv::absdiff(result, rgb, diff);
        cv::cvtColor(diff, diff, cv::COLOR_RGB2GRAY);
        const cv::Mat changed = diff > CHANGE_TOLERANCE;
        for (std::size_t f = 0; f < squares.size(); ++f) {
            const int area = cv::countNonZero(squares[f]);
            const int inside = cv::countNonZero(changed & squares[f]);
            std::printf("face %zu: square of %d px, %.1f %% changed\n", f, area,
                        area > 0 ? 100.0 * inside / area : 0.0);
        }
        // The effect is warped back with interpolation, so a turned square's edge pixels may
        // change a pixel past the square as the polygon fill draws it.
        cv::Mat grown;
        cv::dilate(all, grown, cv::getStructuringElement(cv::MORPH_RECT, {3, 3}));
        std::printf("outside the squares: %d px changed\n", cv::countNonZero(changed & ~grown));
        cv::Mat out;
        cv::cvtColor(result, out, cv::COLOR_RGB2BGR);
        if (!cv::imwrite(paths[2], out))
            throw std::runtime_error("cannot write " + paths[2]);
        std::printf("written %s\n", paths[2].c_str());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "face-effect-run: %s\n", e.what());
        return 1;
    }
    return 0;
}
