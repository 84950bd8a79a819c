// The face tracker with its trained landmark networks (the models folder's,
// tools/convert-models.sh: the attention face mesh when converted, else the face mesh and
// iris networks) on messi5.jpg in a 1280×720 frame, the whole process held to one core: a
// tracked frame (landmarks only) of the still picture and of the picture moving 3 pixels
// back and forth, and a frame with a new face (detection after a restart, then landmarks),
// each against the inference of the face mesh network the tracker runs (the attention mesh,
// or the plain mesh) on one 192×192 patch, run alternately in one run
// (bench/support/PairedRatio.h). Skipped without the networks.

#include "Src/BrevantTracking/Tracking/ShapeRegressors/DeepNet/AttentionFaceMesh.h"
#include "Src/BrevantTracking/Tracking/ShapeRegressors/DeepNet/FaceMeshTrackingFiles.h"
#include "Src/Common/Utils.h"
#include "Src/FaceModel/FaceTrackingData.h"
#include "Src/PlatformSpecific/ObjectiveC/BVImageObjC.h"
#include "Src/Tracking/FaceTracking/FaceDetector/QualityProvider.h"
#include "Src/Tracking/FaceTracking/FaceTrackerImpl/AdvancedTrackerWrapper.h"
#include "bench/support/PairedRatio.h"
#include "src/ZavaVid/ZavaVid.h"

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <sched.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace BV;
using namespace BV::Tracking::Face;

constexpr const char* REAL_PICTURE = "/usr/share/doc/opencv-doc/examples/data/messi5.jpg";
constexpr int MESH_SIDE = 192;

// Every thread the process makes from here on shares the core it runs on now.
void holdToOneCore() {
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(sched_getcpu(), &one);
    sched_setaffinity(0, sizeof(one), &one);
}

cv::Mat cameraFrameBgra(int shift = 0) {
    const cv::Mat picture = cv::imread(REAL_PICTURE, cv::IMREAD_COLOR);
    cv::Mat frame(720, 1280, CV_8UC3, cv::Scalar(90, 90, 90));
    if (picture.empty())
        return {};
    cv::Mat scaled;
    cv::resize(picture, scaled, cv::Size(), 2, 2, cv::INTER_LINEAR);
    scaled.copyTo(frame(cv::Rect(92 + shift, 18 + shift, scaled.cols, scaled.rows)));
    cv::Mat bgra;  // the image wrapper makes it the RGBA image the camera feeds
    cv::cvtColor(frame, bgra, cv::COLOR_BGR2BGRA);
    return bgra;
}

// One network alone on a ramp, as the regressor loads and runs it.
struct Network {
    ZavaVid::ZavaVid engine;
    int side;
    std::vector<float> input;
    Network(const std::string& path, int inputSide, const std::vector<std::string>& outputs)
        : side(inputSide), input(static_cast<std::size_t>(inputSide * inputSide * 3)) {
        std::ifstream file(path, std::ios::binary);
        engine.LoadModel(file, ZavaVid::Backend::DarIDO, "input_1", outputs);
        for (std::size_t i = 0; i < input.size(); ++i)
            input[i] = static_cast<float>((i * 7) % 256) / 255.0f;
    }
    void run() {
        ZavaVid::Tensor tensor = ZavaVid::Tensor::Wrap(
            {side, side, 3, 1}, ZavaVid::TensorFormat{ZavaVid::Float32, ZavaVid::NHWC}, input.data());
        benchmark::DoNotOptimize(engine.Predict(tensor, false));
    }
};

// The face mesh network the tracker runs: the attention mesh when the models folder holds
// all of it, else the plain mesh.
struct TrackersMeshNetwork {
    std::unique_ptr<AttentionFaceMesh> attention;
    std::unique_ptr<Network> plain;
    std::vector<float> input;
    AttentionFaceMeshResult answer;
    explicit TrackersMeshNetwork(const std::string& models) {
        bool complete = true;
        for (const char* file : AttentionFaceMeshFiles::ALL)
            complete = complete && std::filesystem::exists(models + file);
        if (complete) {
            attention = std::make_unique<AttentionFaceMesh>(models);
            input.resize(static_cast<std::size_t>(MESH_SIDE * MESH_SIDE * 3));
            for (std::size_t i = 0; i < input.size(); ++i)
                input[i] = static_cast<float>((i * 7) % 256) / 255.0f;
        } else {
            plain = std::make_unique<Network>(models + FaceMeshTrackingFiles::MESH_NETWORK, MESH_SIDE,
                                              std::vector<std::string>{"output_mesh", "output_faceflag"});
        }
    }
    void run() {
        if (attention)
            attention->run(input.data(), answer);
        else
            plain->run();
    }
};

enum class Frames { STILL, MOVING, NEW_FACE };

void BM_TrainedLandmarksFrameAgainstTheMeshNetwork(benchmark::State& state, Frames frames) {
    holdToOneCore();
    Utils::setCoreResourcePath(std::string(QUOR_FACE_TRACKER_BUILT_RESOURCES) + "/");
    const std::string network = Utils::getModelsPath() + FaceMeshTrackingFiles::MESH_NETWORK;
    if (!std::filesystem::exists(network) ||
        !std::filesystem::exists(Utils::getModelsPath() + FaceMeshTrackingFiles::IRIS_NETWORK)) {
        state.SkipWithError(("no " + network + ": tools/fetch-models.sh and tools/convert-models.sh make it").c_str());
        return;
    }
    const cv::Mat bgra = cameraFrameBgra();
    if (bgra.empty()) {
        state.SkipWithError("opencv-doc's messi5.jpg is not installed");
        return;
    }
    const ImageObjC image(bgra);
    // Moving: the picture 3 pixels down and right every other frame, so each frame's
    // pixels differ from the last one's, as a camera's do.
    const cv::Mat shiftedBgra = cameraFrameBgra(3);
    const ImageObjC shifted(shiftedBgra);
    bool odd = false;
    AdvancedTrackerWrapper tracker(TrackingModes::FAST, nullptr);
    tracker.setNumberOfFacesToTrack(1);
    tracker.addTrackingRequirement(Parameters::Requirement::LANDMARKS);
    std::size_t faces = tracker.trackImage(image).faceLandmarks.size();
    if (faces != 1) {
        state.SkipWithError("the tracker did not find the face");
        return;
    }
    TrackersMeshNetwork mesh(Utils::getModelsPath());
    state.SetLabel(mesh.attention ? "against the attention face mesh" : "against the face mesh");
    BenchSupport::runPaired(
        state,
        [&] {
            if (frames == Frames::NEW_FACE)
                tracker.restartTracking();
            odd = frames == Frames::MOVING && !odd;
            const ImageObjC& next = odd ? shifted : image;
            return BenchSupport::secondsOf([&] { faces = tracker.trackImage(next).faceLandmarks.size(); });
        },
        [&] { return BenchSupport::secondsOf([&] { mesh.run(); }); });
    state.counters["faces"] = static_cast<double>(faces);
}
BENCHMARK_CAPTURE(BM_TrainedLandmarksFrameAgainstTheMeshNetwork, tracked_frame, Frames::STILL)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_TrainedLandmarksFrameAgainstTheMeshNetwork, tracked_moving_frame, Frames::MOVING)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_TrainedLandmarksFrameAgainstTheMeshNetwork, new_face_frame, Frames::NEW_FACE)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// What a tracked frame adds to the mesh: the iris network on both eyes' 64×64 patches.
void BM_IrisNetworkOnTwoEyesAgainstTheMeshNetwork(benchmark::State& state) {
    holdToOneCore();
    const std::string models = Utils::getModelsPath();
    const std::string mesh = models + FaceMeshTrackingFiles::MESH_NETWORK;
    const std::string iris = models + FaceMeshTrackingFiles::IRIS_NETWORK;
    if (!std::filesystem::exists(mesh) || !std::filesystem::exists(iris)) {
        state.SkipWithError(("no " + iris + ": tools/fetch-models.sh and tools/convert-models.sh make it").c_str());
        return;
    }
    Network meshNetwork(mesh, MESH_SIDE, {"output_mesh", "output_faceflag"});
    Network irisNetwork(iris, 64, {"Identity"});
    BenchSupport::runPaired(
        state,
        [&] {
            return BenchSupport::secondsOf([&] {
                irisNetwork.run();
                irisNetwork.run();
            });
        },
        [&] { return BenchSupport::secondsOf([&] { meshNetwork.run(); }); });
}
BENCHMARK(BM_IrisNetworkOnTwoEyesAgainstTheMeshNetwork)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
