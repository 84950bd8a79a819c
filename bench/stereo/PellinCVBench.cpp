// The depth system's per-frame path (processFrame and the left record)
// against the engine's ProcessFrame alone on the same pushed frames, and the
// whole IMU conversion against a bare quaternion integration of the same
// gyroscope samples, run alternately.
#include <benchmark/benchmark.h>

#include <glm/gtc/quaternion.hpp>

#include <opencv2/core.hpp>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "bench/support/PairedRatio.h"
#include "src/PellinCV/Depth/ImuSensorFusion/ImuUtils.h"
#include "src/PellinCV/Depth/StereoLog.h"
#include "src/PellinCV/Depth/System/DepthSystem.h"
#include "src/PellinCV/Depth/System/IORVStereo.h"
#include "src/PellinCV/Depth/System/TarnwickDepthSystemConfig.h"
#include "testing/stereo/CalibrationBuffers.h"
#include "testing/stereo/SkyTestModel.h"
#include "testing/stereo/StereoPairs.h"
#include "testing/base/TempFolder.h"

namespace {

using namespace PellinCV;

// Measures what the wrapping layers cost over the bare work beneath them. For frames, the depth
// system and a separately built engine are set up from one session configuration and the same
// calibration and sky files, then both are fed one stacked picture over and over. For motion data,
// a made-up recording goes through the full conversion and through a plain loop that only chains
// rotations. Set-up happens before the rounds, so the times hold just the per-frame or
// per-recording work.
constexpr int IMU_SAMPLES = 10000;
constexpr double IMU_RATE_HZ = 200.0;

cv::Mat stackedPlane() {
    StereoTesting::PlaneRegion plane;
    plane.area = cv::Rect(0, 0, 640, 480);
    plane.disparity = 20.0f;
    const StereoTesting::SyntheticPair pair = StereoTesting::renderStereoPair(cv::Size(640, 480), {plane});
    cv::Mat stacked;
    // The left view goes on top of the right one, so two 640 x 480 views make a frame 640 wide and
    // 960 high.
    cv::vconcat(pair.left, pair.right, stacked);
    return stacked;
}

// A scratch folder with the sky network and the calibration file (a pushed
// run names its device by the file), removed when the program ends.
std::string scratchFolder(const std::vector<unsigned char>& clb) {
    // Both statics are set up in the first call only. A later call returns the same path and does
    // not write its clb, so callers have to pass the same calibration.
    static const QuorTesting::TempFolder folder;
    static const bool written = [&] {
        StereoTesting::writeSkyModelFolder(folder.path());
        std::ofstream(folder.file("device.clb"), std::ios::binary)
            .write(reinterpret_cast<const char*>(clb.data()), static_cast<std::streamsize>(clb.size()));
        return true;
    }();
    (void)written;
    return folder.path();
}

void BM_DepthSystemFrame(benchmark::State& state) {
    const std::vector<unsigned char> clb = StereoTesting::smallBoardCalibration();
    Depth::SessionConfig c;
    c.device = Core::InputDevice::Tarnwick;
    c.inputType = Core::InputType::Video;
    c.extractionType = Depth::ExtractionType::DepthMaps;
    c.frameInput = true;
    c.skyDnnPath = scratchFolder(clb);
    // This has to be the name under which scratchFolder wrote the calibration, and that call must
    // come first because it creates the file.
    c.calibrationPath = c.skyDnnPath + "/device.clb";
    Depth::System system;
    if (!system.initWithSessionConfig(c)) {
        state.SkipWithError("the depth system refused the run");
        return;
    }
    Depth::TarnwickDepthSystemConfig config(c);
    // The order matters here: the configuration is updated before its stereo mode is read for
    // Initialize, and its parameters go to the engine only once Initialize has succeeded.
    config.update();
    auto engine = std::make_unique<ORV_STEREO::IORVStereo>();
    if (!engine->Initialize(true, static_cast<ORV_STEREO::StereoMode>(config.stereoMode), "", "", false, "", false,
                            false, c.calibrationPath, c.skyDnnPath, "", "", nullptr, 0, nullptr, 0, 0,
                            ORV_STEREO::SkyDnnEnet)) {
        state.SkipWithError("the engine refused the run");
        return;
    }
    config.setStereoParams(engine);
    // Set after both set-ups, so this level holds in the timed rounds whatever level they left
    // behind.
    ORV_STEREO::StereoLog::ReportingLevel() = ORV_STEREO::logERROR;
    const cv::Mat frame = stackedPlane();
    BenchSupport::runPaired(
        state,
        [&] {
            return BenchSupport::secondsOf([&] {
                system.processFrame(frame, Core::ColorSpace::Bgr);
                benchmark::DoNotOptimize(system.getDepthFrameData(Core::PrimaryCamera::Left).depth.data);
            });
        },
        [&] {
            return BenchSupport::secondsOf([&] {
                ORV_STEREO::FrameInputDescriptor input;
                input.colorFormat = 1;
                // The descriptor carries a bare pointer and owns no pixels, so frame has to stay
                // alive and unchanged until ProcessFrame returns. The step is the row length in
                // bytes: 640 pixels of three bytes give 1920 when rows have no padding.
                input.pixels = frame.data;
                input.width = frame.cols;
                input.height = frame.rows;
                input.step = static_cast<std::int32_t>(frame.step[0]);
                input.channels = frame.channels();
                // The frame is handed over again in every round, before the call that processes
                // it, as the depth system's side also receives it anew each time.
                engine->SetInput(&input);
                benchmark::DoNotOptimize(engine->ProcessFrame(-1));
            });
        });
}
BENCHMARK(BM_DepthSystemFrame)->UseManualTime()->Unit(benchmark::kMillisecond);

ImuSensorFusion::ImuDataRaw turningDevice() {
    ImuSensorFusion::ImuDataRaw raw;
    for (int i = 0; i < IMU_SAMPLES; ++i) {
        // Time in seconds: sample 1 lies at 0.005 and the 10,000 samples span about 50 seconds.
        // The turn rate about x swings between -0.3 and 0.3 while the other two stay constant, so
        // the rotation axis keeps changing.
        const double t = i / IMU_RATE_HZ;
        const float wobble = static_cast<float>(0.3 * std::sin(t));
        raw.gyroscope.push_back({t, wobble, 0.2f, -0.1f});
        raw.accelerometer.push_back({t, 0.05f * wobble, 0.02f, 1.0f});
    }
    return raw;
}

void BM_ExtractEulerAngles(benchmark::State& state) {
    const ImuSensorFusion::ImuDataRaw raw = turningDevice();
    const Depth::FactoryCalibrationData factory;
    BenchSupport::runPaired(
        state,
        [&] {
            return BenchSupport::secondsOf(
                [&] { benchmark::DoNotOptimize(ImuSensorFusion::Utils::extractEulerAngles(raw, factory).size()); });
        },
        [&] {
            return BenchSupport::secondsOf([&] {
                glm::dquat q(1.0, 0.0, 0.0, 0.0);
                std::vector<glm::dquat> out;
                out.reserve(raw.gyroscope.size());
                // Starts at 1 because each step needs the timestamp before it, so 10,000 samples
                // give 9,999 orientations.
                for (std::size_t i = 1; i < raw.gyroscope.size(); ++i) {
                    const ImuFrame& g = raw.gyroscope[i];
                    const glm::dvec3 w(g.x, g.y, g.z);
                    const double dt = g.timestamp - raw.gyroscope[i - 1].timestamp;
                    // Rate times duration, with the rates taken as radians per second. When the
                    // wobble is near 0 the length is about 0.2236, and over 0.005 s that is a turn
                    // of about 0.0011 radians.
                    const double angle = glm::length(w) * dt;
                    // Normalising a zero vector would divide by zero, and the resulting NaN would
                    // spread through q into every later orientation. A skipped step still stores
                    // the unchanged q, so the output keeps one entry per step.
                    if (angle > 0.0)
                        q = q * glm::angleAxis(angle, glm::normalize(w));
                    out.push_back(q);
                }
                benchmark::DoNotOptimize(out.data());
            });
        },
        IMU_SAMPLES);
}
BENCHMARK(BM_ExtractEulerAngles)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
