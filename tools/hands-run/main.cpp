// hands-run [FRAMES]: a red hand blob moving across synthetic 64 × 64 frames
// through the hand system, with small networks written here: the anchor
// detector of the tests and a tracking network that reads the blob's
// centroid from its crop. Prints per frame the state and each hand's id and
// box; one id should follow the blob through the sequence.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <nlohmann/json.hpp>
#include <opencv2/core.hpp>
#include <string>
#include <vector>

#include "dnn/tests/ModelWriter.h"
#include "src/OE/Common/Camera.h"
#include "src/OE/Common/testing/MemoryFileFactory.h"
#include "src/OE/ObjectDetector/ObjectDetectorSystem.h"
#include "src/OE/ObjectDetector/internal/HandClock.h"
#include "src/OE/ObjectDetector/testing/HandRegressorTestModel.h"
#include "src/OE/ObjectDetector/testing/HandTestModel.h"

namespace {

constexpr int FRAME = 64;
constexpr int BLOB = 16;
constexpr int MODEL = 8;
// The blob's area in the 8 × 8 network input: its crop is 1.4 × the
// detector's box side (0.305 of the frame).
constexpr float BLOB_AREA = (BLOB * MODEL / (1.4f * 0.3053507f * FRAME)) * (BLOB * MODEL / (1.4f * 0.3053507f * FRAME));

// Red / 256, then 8 × 8 kernels over the whole input: the box centre is the
// blob's centroid offset, the hand score grows with the red mass.
std::string centroidTrackingModel() {
    protobuf_dnn::NetParameter net;
    dnn::testing::setInput(net, "data", 1, 3, MODEL, MODEL);
    auto* red = dnn::testing::addLayer(net, "red", "conv", {"data"}, {"red"});
    dnn::testing::makeConv(red, 1, 3, 1, {1.0f / 256, 0, 0}, {0});
    const auto full = [&](const std::string& name, int outputs, const std::vector<std::vector<float>>& kernels,
                          const std::vector<float>& bias) {
        auto* layer = dnn::testing::addLayer(net, name, "conv", {"red"}, {name});
        std::vector<float> weights;
        for (const auto& kernel : kernels)
            weights.insert(weights.end(), kernel.begin(), kernel.end());
        dnn::testing::makeConv(layer, outputs, 1, MODEL, weights, bias);
    };
    std::vector<float> kx(MODEL * MODEL), ky(MODEL * MODEL), uniform(MODEL * MODEL, 0.5f), none(MODEL * MODEL, 0.0f);
    for (int y = 0; y < MODEL; ++y)
        for (int x = 0; x < MODEL; ++x) {
            kx[static_cast<std::size_t>(y * MODEL + x)] =
                (static_cast<float>(x) + 0.5f - MODEL / 2.0f) / (MODEL * BLOB_AREA);
            ky[static_cast<std::size_t>(y * MODEL + x)] =
                (static_cast<float>(y) + 0.5f - MODEL / 2.0f) / (MODEL * BLOB_AREA);
        }
    const float side = 1.0f / 1.4f;
    full("loc", 4, {kx, ky, none, none}, {0, 0, side, side});
    full("dir", 6, {none, none, none, none, none, none}, {0, -1, 0, 0, 0, 1});
    full("pose", 3, {none, none, none}, {0.7f, 0.1f, 0.1f});
    full("cls", 2, {none, uniform}, {0, -5});
    return net.SerializeAsString();
}

}  // namespace

int main(int argc, char** argv) {
    const int frames = argc > 1 ? std::atoi(argv[1]) : 24;
    if (frames <= 0) {
        std::fprintf(stderr, "usage: hands-run [FRAMES > 0]\n");
        return 2;
    }
    nlohmann::json config = OE::ObjectDetector::Testing::handTestConfig();
    config["tracker"] = OE::ObjectDetector::Testing::handTrackerTestSection();
    auto files = std::make_shared<OE::Testing::MemoryFileFactory>();
    files->Add("hand_data.json", config.dump());
    files->Add("hands.dnn", OE::ObjectDetector::Testing::handTestModel());
    files->Add("track.dnn", centroidTrackingModel());

    // 100 ms per frame on the system's clock: the detector runs every other frame.
    std::chrono::steady_clock::time_point now{std::chrono::hours(1)};
    OE::ObjectDetector::System::Params params;
    params.asyncDetection = false;
    OE::ObjectDetector::System system(params);
    OE::ObjectDetector::HandClockAccess::use(system, [&now] { return now; });
    if (!system.RegisterModel(files, true, false).get()) {
        std::fprintf(stderr, "hands-run: registration failed\n");
        return 1;
    }
    for (int i = 0; i < frames; ++i) {
        cv::Mat frame(FRAME, FRAME, CV_8UC4, cv::Scalar(0, 0, 0, 255));
        const int x = 2 + i * (FRAME - BLOB - 4) / std::max(frames - 1, 1);
        frame(cv::Rect(x, BLOB, BLOB, BLOB)).setTo(cv::Scalar(255, 0, 0, 255));
        system.SetFrameData(OE::Camera(), frame);
        system.Update();
        std::printf("frame %2d blob x %.3f state %d", i, (x + BLOB / 2.0) / FRAME, system.GetState());
        for (const auto& hand : system.GetTrackedObjects())
            std::printf("  id %d box (%.3f, %.3f, %.3f, %.3f)", hand.id, hand.box.x, hand.box.y, hand.box.width,
                        hand.box.height);
        std::printf("\n");
        now += std::chrono::milliseconds(100);
    }
    return 0;
}
