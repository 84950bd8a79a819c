// The engine's frame at 1280x720 with a face lens and no face in the picture (the face
// tracker searching every frame it may), paired in the same run with the marker lens on
// the same frame (no tracking) as the baseline. "rate_ratio" is the face lens's frame rate
// as a share of the marker lens's, from their frame times (uncapped; at least 0.9 with half the
// processors busy is the aim, "goal_met" says whether it was reached); "shown_rate_ratio" is
// that share as a 30 fps camera's picture shows them, which hides a face lens many times the
// marker lens's frame time as long as both fit in the camera's period. The face lens's platform
// face search is the Haar cascade's (search 0) or the neural face search the application
// registers where the models folder holds its network (search 1); with beside 1 the face tracker
// runs its search on its detector's worker, as the application's camera worker has it, not in the
// frame (0, the engine's default on a front camera); with stress 1 half the
// processors are kept busy by stress-ng beside it, as a video call and a browser keep a user's
// machine.
#include <benchmark/benchmark.h>

#include <epoxy/gl.h>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "Src/Common/ImageProcessingConfig.h"
#include "Src/Common/Utils.h"
#include "Src/CoreManager/CoreManager.h"
#include "Src/Tracking/TrackingManager.h"
#include "Src/Tracking/TrackingManagerController.h"
#include "Src/Tracking/FaceTracking/NeuralFaceSearch/NeuralFaceSearch.h"
#include "Src/PlatformSpecific/ObjectiveC/BVImageObjC.h"
#include "bench/support/PairedRatio.h"
#include "lns/ZFileSystem.h"
#include "platform/coreimage/FaceSearch.h"
#include "testing/base/TempFolder.h"
#include "testing/gl/GLTestContext.h"
#include "tools/lens-fetch/DemoLenses.h"

namespace {

constexpr int WIDTH = 1280;
constexpr int HEIGHT = 720;
constexpr double FPS = 30;
// The faceless face lens's share of the marker lens's frame rate that is the aim.
constexpr double RATE_RATIO_GOAL = 0.9;
// The face tracker's detection mode that runs every search on the detector's worker.
constexpr std::uint8_t SEARCH_BESIDE_THE_FRAME = 1;
// A room without people, fitted on the synthetic camera's grey.
constexpr const char* FACELESS_PICTURE = "/usr/share/doc/opencv-doc/examples/data/home.jpg";

const LensFetch::DemoLens* demoLens(const std::string& id) {
    for (const auto& lens : LensFetch::demoLenses())
        if (lens.id == id)
            return &lens;
    return nullptr;
}

struct Lens {
    std::unique_ptr<BV::CoreManager> core;
    std::shared_ptr<BV::ImageProcessingConfig> config = std::make_shared<BV::ImageProcessingConfig>(
        BV::CameraInfo(BV::CameraType::Front, float(WIDTH), {WIDTH, HEIGHT}, BV::RectTransform(0)));
    int frames = 0;
};

struct Setup {
    BV::Testing::GLTestContext context;
    QuorTesting::TempFolder folder;
    std::vector<std::uint8_t> rgba;
    std::unique_ptr<BV::ImageObjC> image;
    Lens marker, face, neuralFace, faceBeside, neuralFaceBeside;
    bool neural = false;

    bool start() {
        const cv::Mat picture = cv::imread(FACELESS_PICTURE, cv::IMREAD_COLOR);
        if (picture.empty())
            return false;
        cv::Mat frame(HEIGHT, WIDTH, CV_8UC3, cv::Scalar(128, 128, 128)), scaled;
        const double fit = std::min(double(WIDTH) / picture.cols, double(HEIGHT) / picture.rows);
        cv::resize(picture, scaled, cv::Size(), fit, fit, cv::INTER_LINEAR);
        scaled.copyTo(frame(cv::Rect((WIDTH - scaled.cols) / 2, (HEIGHT - scaled.rows) / 2, scaled.cols, scaled.rows)));
        cv::Mat out(HEIGHT, WIDTH, CV_8UC4);
        cv::cvtColor(frame, out, cv::COLOR_BGR2RGBA);
        rgba.assign(out.data, out.data + out.total() * 4);
        image = std::make_unique<BV::ImageObjC>(rgba.data(), WIDTH, HEIGHT, std::uint64_t(WIDTH) * 4,
                                                BV::ColorSpace::RGBA, BV::ImageBase::doNothingDeallocator);
        if (!open(marker, "1001") || !open(face, "1004") || !open(faceBeside, "1004", true))
            return false;
        // A detector made while the search is registered keeps it.
        neural = BV::Tracking::Face::registerNeuralFaceSearch() && open(neuralFace, "1004") &&
                 open(neuralFaceBeside, "1004", true);
        Platform::CoreImage::registerFaceSearch(nullptr);
        return true;
    }
    bool open(Lens& lens, const std::string& id, bool searchBeside = false) {
        const LensFetch::DemoLens* demo = demoLens(id);
        if (!demo)
            return false;
        lens.core = std::make_unique<BV::CoreManager>(context.get(), 0, nullptr, nullptr, BV::ResourcesInitMode{1});
        if (searchBeside)
            lens.core->getTrackingManagerController()->runWithTrackingManager([](BV::TrackingManager* manager) {
                BV::Tracking::TrackerOptions options = manager->getTrackerOptions();
                options.asyncDetectionMode = SEARCH_BESIDE_THE_FRAME;
                manager->setTrackerOptions(options);
            });
        const std::string archive = folder.file(id + ".lns");
        LensFetch::writeDemoLens(*demo, folder.file(id), archive);
        auto descriptor = std::make_shared<BV::ComplexEffectDescriptor>();
        descriptor->id = id;
        descriptor->path = BV::ZFileSystem::adoptPath(archive);
        descriptor->blockingLoad = true;
        descriptor->visibility = 25;
        lens.core->useComplexEffect(descriptor);
        // Past the lens's first frames, which build its resources.
        for (int i = 0; i < 5; ++i)
            frame(lens);
        return true;
    }
    void frame(Lens& lens) {
        const BV::MultipleTextureOutput output = lens.core->processFrameToTexture(
            image.get(), BV::Timestamp{double(lens.frames++) / FPS, true}, false, lens.config);
        benchmark::DoNotOptimize(output.firstTexture);
        glFinish();
    }
    ~Setup() {
        neuralFaceBeside.core.reset();
        faceBeside.core.reset();
        neuralFace.core.reset();
        face.core.reset();
        marker.core.reset();
    }
};

Setup* setup() {
    static Setup* shared = [] {
        if (!BV::Testing::GLTestContext::available())
            return static_cast<Setup*>(nullptr);
        BV::Utils::setCoreResourcePath(std::string(QUOR_BENCH_CORE_RESOURCES) + "/");
        auto* made = new Setup();
        if (!made->start()) {
            delete made;
            return static_cast<Setup*>(nullptr);
        }
        return made;
    }();
    return shared;
}

// stress-ng's processor workers on half the processors while it lives.
class BusyProcessors {
public:
    BusyProcessors() {
        const long processors = sysconf(_SC_NPROCESSORS_ONLN);
        const std::string workers = std::to_string(std::max(1L, processors / 2));
        const char* argv[] = {"stress-ng", "--cpu", workers.c_str(), "--timeout", "300s", "--quiet", nullptr};
        if (posix_spawnp(&pid_, "stress-ng", nullptr, nullptr, const_cast<char* const*>(argv), environ) != 0)
            pid_ = 0;
        // Its workers started and busy before the first round.
        if (pid_ > 0)
            usleep(500000);
    }
    ~BusyProcessors() {
        if (pid_ <= 0)
            return;
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
    }
    bool running() const { return pid_ > 0; }

private:
    pid_t pid_ = 0;
};

void BM_FaceLensWithoutAFaceAgainstTheMarkerLens(benchmark::State& state) {
    Setup* s = setup();
    if (!s) {
        state.SkipWithError("no headless OpenGL context, or opencv-doc's home.jpg is not installed");
        return;
    }
    if (state.range(0) == 1 && !s->neural) {
        state.SkipWithError("no neural face detector in the models folder");
        return;
    }
    const bool beside = state.range(1) == 1;
    Lens& faceLens =
        state.range(0) == 1 ? (beside ? s->neuralFaceBeside : s->neuralFace) : (beside ? s->faceBeside : s->face);
    std::unique_ptr<BusyProcessors> busy;
    if (state.range(2) == 1) {
        busy = std::make_unique<BusyProcessors>();
        if (!busy->running()) {
            state.SkipWithError("stress-ng is not installed");
            return;
        }
    }
    BenchSupport::runPaired(
        state, [&] { return BenchSupport::secondsOf([&] { s->frame(faceLens); }); },
        [&] { return BenchSupport::secondsOf([&] { s->frame(s->marker); }); });
    busy.reset();
    // Frame rates of the engine alone, and as the application's camera picture shows them
    // (a 30 fps camera: no lens shows more frames than the camera gives).
    const double measured = state.counters["measured_ns"], baseline = state.counters["baseline_ns"];
    const double face = measured > 0 ? 1e9 / measured : 0, marker = baseline > 0 ? 1e9 / baseline : 0;
    state.counters["face_lens_fps"] = face;
    state.counters["marker_lens_fps"] = marker;
    const double rateRatio = marker > 0 ? face / marker : 0;
    state.counters["rate_ratio"] = rateRatio;
    state.counters["goal_met"] = rateRatio >= RATE_RATIO_GOAL ? 1 : 0;
    const double shownFace = std::min(face, FPS), shownMarker = std::min(marker, FPS);
    state.counters["shown_rate_ratio"] = shownMarker > 0 ? shownFace / shownMarker : 0;
}

BENCHMARK(BM_FaceLensWithoutAFaceAgainstTheMarkerLens)
    ->ArgsProduct({{0, 1}, {0, 1}, {0, 1}})
    ->ArgNames({"search", "beside", "stress"})
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();

}  // namespace
