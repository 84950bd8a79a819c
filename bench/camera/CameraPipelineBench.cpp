// The camera pipeline at 1280x720: the worker's cost per frame (pass-through
// lens, a consumer reading back and writing every frame), the latency from the
// camera's capture to the camera host taking the frame, each against the 33 ms
// frame budget, and a soak of the delivered rate and frame gaps; the raw
// baseline is a memcpy of one RGBA frame, run interleaved in the same benchmark.
#include <benchmark/benchmark.h>

#include <epoxy/gl.h>
#include <malloc.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QScopeGuard>
#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "CommunicationServiceClient/IVirtualCamService.h"
#include "Src/Common/FileUtils.h"
#include "Src/Common/Utils.h"
#include "Src/Effects/Scene/LensArchiveWriter.h"
#include "app/Camera/CoreService.h"
#include "app/Camera/CoreServiceWorker.h"
#include "app/Camera/FrameReadback.h"
#include "app/Camera/FrameStageTimes.h"
#include "app/Foundation/ImageConversionUtils.h"
#include "Src/OpenGL/Textures/TextureBase.h"
#include "Src/OpenGL/Textures/TextureReader.h"
#include "Src/PlatformSpecific/ObjectiveC/BVImageObjC.h"
#include "Src/Tracking/FaceTracking/FaceTrackerImpl/PipelineLoader.h"
#include "Src/Tracking/FaceTracking/NeuralFaceSearch/NeuralFaceSearch.h"
#include "bench/support/BusyProcessors.h"
#include "bench/support/PairedRatio.h"
#include "bench/support/ProcessorTimes.h"
#include "platform/capture/FileCamera.h"
#include "platform/capture/SyntheticCamera.h"
#include "platform/coreimage/FaceSearch.h"
#include "src/OE/Image/BlockingParallelFor.h"
#include "testing/base/TempFolder.h"
#include "testing/allocation/AllocationCounter.h"
#include "testing/base/TempSocketFolder.h"
#include "testing/gl/GLTestContext.h"
#include "testing/qt/QtApplication.h"
#include "testing/relay/RelayProcess.h"
#include "tools/camera-host/CameraHost.h"
#include "tools/camera-host/FrameLooks.h"
#include "tools/camera-host/NewFrameGaps.h"
#include "tools/camera-host/SwitchWindow.h"
#include "tools/lens-fetch/DemoLenses.h"
#include "tools/lens-host/LensHost.h"

namespace {

// OpenCV's own loop backend, as the application runs it; QUOR_BENCH_BLOCKING_LOOPS=1
// puts the loops on the pool whose idle threads sleep, to compare the two.
const bool BLOCKING_LOOPS = [] {
    const char* blocking = std::getenv("QUOR_BENCH_BLOCKING_LOOPS");
    if (blocking == nullptr || std::strcmp(blocking, "1") != 0)
        return false;
    OE::useBlockingParallelFor();
    return true;
}();

namespace BenchConstants {
// Frames whose own allocation counts are kept for the median (the rest count in the mean).
constexpr std::size_t MAX_COUNTED_FRAMES = 1 << 16;
}  // namespace BenchConstants

constexpr int WIDTH = 1280;
constexpr int HEIGHT = 720;
constexpr double FRAME_BUDGET_SECONDS = 1.0 / 30.0;
constexpr int WARM_FRAMES = 4;
constexpr int WARM_LENS_FRAMES = 30;
constexpr const char* FACE_PICTURE = "/usr/share/doc/opencv-doc/examples/data/messi5.jpg";
namespace Pattern = Platform::Capture::SyntheticPattern;

struct DroppingOutput : VCam::IVirtualCamService {
    bool install() override { return true; }
    bool isInstalled() override { return true; }
    bool start(SessionCallback callback) override {
        callback(true, "bench");
        return true;
    }
    bool setFormat(const VCam::VirtualCamFormat&) override { return false; }
    bool getFormat(VCam::VirtualCamFormat&) override { return false; }
    bool writeFrame(std::shared_ptr<uint8_t> data, unsigned long size) override {
        benchmark::DoNotOptimize(data.get()[size - 1]);
        return true;
    }
};

// The lenses whose steady frames BM_WorkerFrame measures, as the demo catalogue
// writes them: the pass-through, the checker mask, the face mesh, the green screen,
// the soft skin. GreenScreenInline: the green screen with its network run in the
// frame, without optical flow (the raw baseline of the lens's own mode).
enum class BenchLens { PassThrough, CheckerMask, FaceMesh, GreenScreen, GreenScreenInline, SoftSkin };

const char* lensName(BenchLens lens) {
    switch (lens) {
        case BenchLens::PassThrough: return "pass-through";
        case BenchLens::CheckerMask: return "checker mask";
        case BenchLens::FaceMesh: return "face mesh";
        case BenchLens::GreenScreen: return "green screen";
        case BenchLens::GreenScreenInline: return "green screen (network in the frame)";
        case BenchLens::SoftSkin: return "soft skin";
    }
    return "";
}

std::string writeLens(const QuorTesting::TempFolder& folder, BenchLens kind = BenchLens::PassThrough) {
    // The scene writer makes a lens context, whose shared resources need a current
    // context once the GL back end is installed.
    BV::Testing::GLTestContext context;
    context.makeCurrent();
    std::string lens = folder.path() + "/lens.lns";
    BV::Diorel::Infrastructure::SceneLensDescription description;
    description.hasRenderOutput = true;
    if (kind == BenchLens::CheckerMask) {
        BV::Diorel::Infrastructure::SceneLensFaceMask mask;
        mask.dark = glm::vec4(0.9f, 0.1f, 0.5f, 1.0f);
        mask.light = glm::vec4(1.0f, 0.85f, 0.1f, 1.0f);
        description.faceMask = mask;
    } else if (kind == BenchLens::FaceMesh) {
        description.faceMesh = BV::Diorel::Infrastructure::SceneLensFaceMesh{glm::vec4(0.0f, 0.9f, 1.0f, 1.0f)};
    } else if (kind == BenchLens::SoftSkin) {
        // The skin smoothing alone, on the skin alone.
        BV::Diorel::Infrastructure::SceneLensRetouch retouch;
        retouch.flags = 2;
        retouch.skinMask = true;
        description.retouch = retouch;
    } else if (kind == BenchLens::GreenScreen || kind == BenchLens::GreenScreenInline) {
        // As the demo catalogue writes it: the models folder's person segmentation as the
        // lens's own model (without one the lens only shows the camera).
        BV::Diorel::Infrastructure::SceneLensGreenScreen screen;
        const std::string models = BV::Utils::getModelsPath() + "engine/";
        for (const auto& [source, name] :
             {std::pair<const char*, const char*>{"selfie-segmentation.json", "config.json"},
              {"selfie.dnn", "selfie.dnn"},
              {"selfie-labels.json", "selfie-labels.json"}}) {
            if (!std::filesystem::exists(models + source)) {
                screen.modelFiles.clear();
                break;
            }
            const std::vector<std::uint8_t> bytes = BV::FileUtils::readFileToVector(models + source);
            screen.modelFiles[name].assign(bytes.begin(), bytes.end());
        }
        screen.networkBesideFrames = kind == BenchLens::GreenScreen;
        description.greenScreen = screen;
    }
    BV::Diorel::Infrastructure::writeSceneLensArchive(description, folder.path() + "/lens.d", lens);
    return lens;
}

std::string passThroughLens(const QuorTesting::TempFolder& folder) { return writeLens(folder); }

double memcpyFrame(std::vector<uint8_t>& from, std::vector<uint8_t>& to) {
    return BenchSupport::secondsOf([&] {
        std::memcpy(to.data(), from.data(), from.size());
        benchmark::DoNotOptimize(to.data());
    });
}

// The worker at its steady state: the pass-through lens loaded, its first
// frames (the first builds the lens's resources) drawn.
// Set before the engine is made: the engine takes the resource path it first sees.
struct RepositoryResources {
    RepositoryResources() {
        BV::Testing::GLTestContext::useRepositoryCoreResources();
        QuorTesting::qtApplication();
    }
};

// The pass-through sees the synthetic pattern; the other lenses a real face
// (opencv-doc's messi5.jpg scaled to the frame), found and followed before
// the measured frames.
struct SteadyWorker {
    explicit SteadyWorker(BenchLens lens = BenchLens::PassThrough) {
        worker.init();
        worker.setLens("bench", QString::fromStdString(writeLens(folder, lens)));
        QImage bgra(WIDTH, HEIGHT, QImage::Format_ARGB32);
        Pattern::draw(bgra.bits(), WIDTH, HEIGHT, bgra.bytesPerLine(), 1);
        frame = bgra.convertToFormat(QImage::Format_RGBA8888);
        const QImage face(FACE_PICTURE);
        if (lens != BenchLens::PassThrough && !face.isNull())
            frame = face.scaled(WIDTH, HEIGHT, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                        .convertToFormat(QImage::Format_RGBA8888);
        // The face tracker made at the start makes its landmark stages on the background
        // pool a while later, whatever the lens: one-time work no steady frame does.
        BV::Tracking::Face::PipelineLoader::waitForPreparations();
        // The pools of the frame road (tracking records, output wrappers, preview
        // publications) fill over the first few frames; a face lens's networks
        // meet their sizes once the face is found.
        const int warm = lens == BenchLens::PassThrough ? WARM_FRAMES : WARM_LENS_FRAMES;
        for (int i = 0; i < warm; ++i) {
            worker.processFrame(frame, 0);
            glFinish();
            QCoreApplication::processEvents();
        }
        worker.stageTimes().reset();
    }
    RepositoryResources resources;
    QuorTesting::TempFolder folder;
    VCam::CoreServiceWorker worker{nullptr, std::make_shared<DroppingOutput>()};
    QImage frame;
};

// Each stage's time per frame ("stage_<name>_ms") and in memcpys of the frame
// ("stage_<name>_memcpys", against the run's baseline median).
void reportStages(benchmark::State& state, const VCam::FrameStageTimes& times) {
    const double baseline = state.counters["baseline_ns"] * 1e-9;
    for (std::size_t i = 0; i < VCam::FrameStageConstants::STAGE_COUNT; ++i) {
        const auto stage = static_cast<VCam::FrameStage>(i);
        const std::string name = std::string("stage_") + VCam::FrameStageTimes::name(stage);
        state.counters[name + "_ms"] = times.secondsPerFrame(stage) * 1e3;
        state.counters[name + "_memcpys"] = baseline > 0 ? times.secondsPerFrame(stage) / baseline : 0;
    }
}

void BM_WorkerFrame(benchmark::State& state) {
    const auto lens = static_cast<BenchLens>(state.range(0));
    SteadyWorker steady(lens);
    state.SetLabel(std::string(lensName(lens)) + " lens frame against a memcpy of one RGBA frame" +
                   (BLOCKING_LOOPS ? " (loop threads that sleep when idle)" : ""));
    VCam::CoreServiceWorker& worker = steady.worker;
    std::vector<uint8_t> from(size_t(WIDTH) * HEIGHT * 4, 7), to(from.size());
    double measuredTotal = 0;
    std::uint64_t allocationsMade = 0, ownMade = 0, baselineAllocations = 0;
    // Each frame's own count, for the median: a lens's background work still finishing
    // (a tracking pipeline's full pass, a network's first load) lands in a few frames.
    std::vector<std::uint64_t> ownPerFrame;
    ownPerFrame.reserve(BenchConstants::MAX_COUNTED_FRAMES);
    // Every form of allocation on every thread, counted over the whole frame:
    // the worker's processing, the GL driver finishing it and the events after it.
    const QuorTesting::AllocationCounter counter;
    BenchSupport::runPaired(
        state,
        [&] {
            const std::uint64_t before = counter.allocations(), ownBefore = counter.ownAllocations();
            const double s = BenchSupport::secondsOf([&] {
                worker.processFrame(steady.frame, 0);
                glFinish();
                // As the application's thread does between ticks: the released
                // preview copies go back to the pool here.
                QCoreApplication::processEvents();
            });
            allocationsMade += counter.allocations() - before;
            ownMade += counter.ownAllocations() - ownBefore;
            if (ownPerFrame.size() < ownPerFrame.capacity())
                ownPerFrame.push_back(counter.ownAllocations() - ownBefore);
            measuredTotal += s;
            return s;
        },
        [&] {
            const std::uint64_t before = counter.allocations();
            const double s = memcpyFrame(from, to);
            baselineAllocations += counter.allocations() - before;
            return s;
        });
    const auto perFrame = [&](std::uint64_t count) { return double(count) / double(state.iterations()); };
    state.counters["budget_ratio"] = measuredTotal / double(state.iterations()) / FRAME_BUDGET_SECONDS;
    // Every allocation (operator new and the C allocator's malloc, calloc,
    // realloc, posix_memalign, aligned_alloc, memalign...) of every thread over
    // the frame; of those, the ones the project's code asked for (put down to
    // the caller, system libraries such as the GL driver, Qt, OpenCV and
    // OpenBLAS allocating for themselves left out); and the raw baseline's.
    state.counters["allocs_per_frame"] = perFrame(allocationsMade);
    state.counters["allocs_ours_per_frame"] = perFrame(ownMade);
    // The steady frame's: the median frame's own count.
    if (!ownPerFrame.empty()) {
        std::nth_element(ownPerFrame.begin(), ownPerFrame.begin() + std::ptrdiff_t(ownPerFrame.size() / 2),
                         ownPerFrame.end());
        state.counters["allocs_ours_median_frame"] = double(ownPerFrame[ownPerFrame.size() / 2]);
    }
    state.counters["allocs_libraries_per_frame"] = perFrame(allocationsMade - ownMade);
    state.counters["baseline_allocs_per_frame"] = perFrame(baselineAllocations);
}
BENCHMARK(BM_WorkerFrame)
    ->Arg(static_cast<int>(BenchLens::PassThrough))
    ->Arg(static_cast<int>(BenchLens::CheckerMask))
    ->Arg(static_cast<int>(BenchLens::FaceMesh))
    ->Arg(static_cast<int>(BenchLens::GreenScreen))
    ->Arg(static_cast<int>(BenchLens::GreenScreenInline))
    ->Arg(static_cast<int>(BenchLens::SoftSkin))
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// The file camera's picture of a face (opencv-doc's messi5.jpg) along its slow path, as
// the application's camera shows it on a machine without a webcam: the trackers and the
// segmentation's optical flow see a moving scene (a still one lets the flow skip frames).
// Empty without the picture.
std::vector<QImage> movingFaceFrames() {
    constexpr int FRAMES = 90;
    const QImage face = QImage(FACE_PICTURE).convertToFormat(QImage::Format_ARGB32);
    if (face.isNull())
        return {};
    Platform::Capture::SyntheticPicture picture;
    picture.width = face.width();
    picture.height = face.height();
    for (int y = 0; y < face.height(); ++y)
        picture.bgra.insert(picture.bgra.end(), face.constScanLine(y), face.constScanLine(y) + face.width() * 4);
    std::vector<QImage> frames;
    for (int i = 0; i < FRAMES; ++i) {
        QImage bgra(WIDTH, HEIGHT, QImage::Format_ARGB32);
        Platform::Capture::drawPlacedPicture(
            bgra.bits(), WIDTH, HEIGHT, static_cast<size_t>(bgra.bytesPerLine()), picture,
            Platform::Capture::stillPicturePlacement(std::uint64_t(i), 30, WIDTH, HEIGHT));
        frames.push_back(bgra.convertToFormat(QImage::Format_RGBA8888));
    }
    return frames;
}

// The frame's processor time by the threads that spend it: the worker's own thread
// ("main"), the software renderer's ("render", llvmpipe), the segmentation network's
// worker ("network"), the engine's tracking pool ("tracking"), OpenCV's loop threads
// ("loops") and the rest.
BenchSupport::ProcessorTimes frameThreads() {
    return BenchSupport::ProcessorTimes(
        {{"render", "llvmpipe"}, {"network", "com.velmo.oedis"}, {"tracking", "global."}, {"loops", "cv-loop"}});
}

// Steady frames of a lens (the first argument) on the file camera's moving face, with the second argument's share of
// the processors kept busy by spinning processes (0: none; 1: half of them, as `stress-ng --cpu $(($(nproc)/2))` does),
// and where their processor time went: "cpu_<thread group>_ms" per frame and "cpu_total_ms". Without allocation
// counting, whose call-site look-ups would cost the threads more than their frames do. The threads are sampled around
// all the rounds; the memcpys run on the worker's thread, so their time is taken off its figure.
void BM_WorkerFrameProcessors(benchmark::State& state) {
    const auto lens = static_cast<BenchLens>(state.range(0));
    // The test command's smoke run keeps one process busy: other tests share the machine.
    const int busyProcesses = state.range(1) == 0               ? 0
                              : std::getenv("QUOR_BENCH_SMOKE") ? 1
                                                                : BenchSupport::BusyProcessors::half();
    SteadyWorker steady(lens);
    const std::vector<QImage> moving = movingFaceFrames();
    state.SetLabel(
        std::string(lensName(lens)) + " lens frame on the moving face against a memcpy of one RGBA frame, " +
        (busyProcesses > 0 ? std::to_string(busyProcesses) + " processes spinning beside it" : "nothing beside it"));
    VCam::CoreServiceWorker& worker = steady.worker;
    std::vector<uint8_t> from(size_t(WIDTH) * HEIGHT * 4, 7), to(from.size());
    const BenchSupport::BusyProcessors busy(busyProcesses);
    const BenchSupport::ProcessorTimes threads = frameThreads();
    double measuredTotal = 0, baselineTotal = 0;
    std::size_t next = 0;
    const BenchSupport::ProcessorTimes::Sample before = threads.sample();
    BenchSupport::runPaired(
        state,
        [&] {
            const QImage& frame = moving.empty() ? steady.frame : moving[next++ % moving.size()];
            const double s = BenchSupport::secondsOf([&] {
                worker.processFrame(frame, 0);
                glFinish();
                QCoreApplication::processEvents();
            });
            measuredTotal += s;
            return s;
        },
        [&] {
            const double s = memcpyFrame(from, to);
            baselineTotal += s;
            return s;
        });
    std::map<std::string, double> spent = threads.between(before, threads.sample());
    spent["main"] = std::max(0.0, spent["main"] - baselineTotal);
    const double frames = double(state.iterations());
    double total = 0;
    for (const auto& [group, seconds] : spent) {
        state.counters["cpu_" + group + "_ms"] = seconds * 1e3 / frames;
        total += seconds;
    }
    state.counters["cpu_total_ms"] = total * 1e3 / frames;
    state.counters["budget_ratio"] = measuredTotal / frames / FRAME_BUDGET_SECONDS;
    state.counters["busy_processes"] = busy.count();
}
BENCHMARK(BM_WorkerFrameProcessors)
    ->Args({static_cast<int>(BenchLens::CheckerMask), 0})
    ->Args({static_cast<int>(BenchLens::GreenScreen), 0})
    ->Args({static_cast<int>(BenchLens::GreenScreenInline), 0})
    ->Args({static_cast<int>(BenchLens::CheckerMask), 1})
    ->Args({static_cast<int>(BenchLens::GreenScreen), 1})
    ->Args({static_cast<int>(BenchLens::GreenScreenInline), 1})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// The same frames with each stage waiting for its GL commands before its clock
// stops, so the counters say which stage costs what (the stalls make the whole
// somewhat slower than BM_WorkerFrame's).
void BM_WorkerFrameStages(benchmark::State& state) {
    SteadyWorker steady;
    VCam::CoreServiceWorker& worker = steady.worker;
    worker.stageTimes().setSettling(true);
    std::vector<uint8_t> from(size_t(WIDTH) * HEIGHT * 4, 7), to(from.size());
    BenchSupport::runPaired(
        state,
        [&] {
            return BenchSupport::secondsOf([&] {
                worker.processFrame(steady.frame, 0);
                QCoreApplication::processEvents();
            });
        },
        [&] { return memcpyFrame(from, to); });
    reportStages(state, worker.stageTimes());
}
BENCHMARK(BM_WorkerFrameStages)->UseManualTime()->Unit(benchmark::kMillisecond);

// The process's resident size in bytes.
double residentBytes() {
    long pages = 0, resident = 0;
    if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(statm);
    }
    return double(resident) * double(sysconf(_SC_PAGESIZE));
}

// Lens switches the soak makes: a few hundred, or a few when the test command
// smoke-runs the benchmarks.
int64_t soakSwitches() { return std::getenv("QUOR_BENCH_SMOKE") ? 10 : 300; }

// Switches among the five lenses, a few frames each, and prints the resident
// size against the one after the first round of all of them (when every lens
// has been loaded once): "rss_start_mb", "rss_end_mb" and "rss_ratio", then
// "rss_trimmed_mb" and "rss_trimmed_ratio" once the allocator has returned its
// free memory at the end, and "rss_growth_kb_per_switch" over the run; the
// heap in use beside it ("heap_in_use_start_mb", "heap_in_use_end_mb",
// "heap_growth_kb_per_switch") tells what the program keeps from what the
// allocator does; "heap_settled_growth_kb_per_switch" is that growth from the
// end of the second round, what each switch keeps.
void BM_LensSwitchSoak(benchmark::State& state) {
    RepositoryResources resources;
    const BenchLens kinds[] = {BenchLens::CheckerMask, BenchLens::FaceMesh, BenchLens::GreenScreen, BenchLens::SoftSkin,
                               BenchLens::PassThrough};
    VCam::CoreServiceWorker worker{nullptr, std::make_shared<DroppingOutput>()};
    worker.init();
    // Written once the engine is up: the scene writer uses its resources.
    std::vector<std::unique_ptr<QuorTesting::TempFolder>> folders;
    std::vector<QString> lenses;
    for (BenchLens kind : kinds) {
        folders.push_back(std::make_unique<QuorTesting::TempFolder>());
        lenses.push_back(QString::fromStdString(writeLens(*folders.back(), kind)));
    }
    const QImage face(FACE_PICTURE);
    QImage frame = face.isNull() ? QImage(WIDTH, HEIGHT, QImage::Format_RGBA8888)
                                 : face.scaled(WIDTH, HEIGHT, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                                       .convertToFormat(QImage::Format_RGBA8888);
    std::size_t next = 0;
    double heapAtSecondRound = 0;
    const auto switchLens = [&] {
        worker.setLens(QString::number(next % lenses.size()), lenses[next % lenses.size()]);
        ++next;
        for (int i = 0; i < 3; ++i) {
            worker.processFrame(frame, 0);
            glFinish();
            QCoreApplication::processEvents();
        }
        if (next == 2 * lenses.size())
            heapAtSecondRound = double(mallinfo2().uordblks);
    };
    // The baseline's two frames (7 MB) are made before the first figure, or they would
    // pass for what the switches keep.
    std::vector<uint8_t> from(size_t(WIDTH) * HEIGHT * 4, 7), to(from.size());
    for (std::size_t i = 0; i < lenses.size(); ++i)
        switchLens();
    malloc_trim(0);
    const double start = residentBytes();
    const double heapAtStart = double(mallinfo2().uordblks);
    BenchSupport::runPaired(
        state, [&] { return BenchSupport::secondsOf(switchLens); }, [&] { return memcpyFrame(from, to); });
    const double end = residentBytes();
    malloc_trim(0);
    const double trimmed = residentBytes();
    const double megabytes = 1.0 / (1024.0 * 1024.0);
    state.counters["rss_start_mb"] = start * megabytes;
    state.counters["rss_end_mb"] = end * megabytes;
    state.counters["rss_ratio"] = start > 0 ? end / start : 0;
    state.counters["rss_trimmed_mb"] = trimmed * megabytes;
    state.counters["rss_trimmed_ratio"] = start > 0 ? trimmed / start : 0;
    state.counters["rss_growth_kb_per_switch"] = (trimmed - start) / 1024.0 / double(state.iterations());
    // The heap the program holds (malloc's blocks in use), apart from what the allocator keeps free.
    const double heapAtEnd = double(mallinfo2().uordblks);
    state.counters["heap_in_use_start_mb"] = heapAtStart * megabytes;
    state.counters["heap_in_use_end_mb"] = heapAtEnd * megabytes;
    state.counters["heap_growth_kb_per_switch"] = (heapAtEnd - heapAtStart) / 1024.0 / double(state.iterations());
    // From the second round's end: what a switch keeps, apart from what the second
    // load of each lens settles once (the driver's caches, the pools' last sizes).
    const double settledSwitches = double(state.iterations()) - double(lenses.size());
    if (settledSwitches > 0) {
        state.counters["heap_after_second_round_mb"] = heapAtSecondRound * megabytes;
        state.counters["heap_settled_growth_kb_per_switch"] =
            (heapAtEnd - heapAtSecondRound) / 1024.0 / settledSwitches;
    }
}
BENCHMARK(BM_LensSwitchSoak)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(soakSwitches());

// Keeps the engine's main output of the last frame, for the rows below.
class KeepingWorker : public VCam::CoreServiceWorker {
public:
    KeepingWorker() : CoreServiceWorker(nullptr, std::make_shared<DroppingOutput>()) {}
    std::shared_ptr<BV::TextureBase> main;

protected:
    std::pair<std::shared_ptr<BV::TextureBase>, std::shared_ptr<BV::TextureBase>> applyEffect(
        const QImage& frame) override {
        auto outputs = CoreServiceWorker::applyEffect(frame);
        main = outputs.first;
        return outputs;
    }
};

struct EngineOutput {
    EngineOutput() {
        worker.init();
        worker.setLens("bench", QString::fromStdString(passThroughLens(folder)));
        QImage bgra(WIDTH, HEIGHT, QImage::Format_ARGB32);
        Pattern::draw(bgra.bits(), WIDTH, HEIGHT, bgra.bytesPerLine(), 1);
        worker.processFrame(bgra.convertToFormat(QImage::Format_RGBA8888), 0);
        glFinish();
    }
    RepositoryResources resources;
    QuorTesting::TempFolder folder;
    KeepingWorker worker;
};

// The engine's output to the relay's packed RGB: one read of the texture in
// that format, against the texture reader's redraw and conversion.
void BM_OutputToRelayBytes(benchmark::State& state) {
    EngineOutput output;
    if (!output.worker.main) {
        state.SkipWithError("the engine gave no texture");
        return;
    }
    VCam::FrameReadback readback;
    BV::TextureReader reader;
    QImage direct, converted;
    BenchSupport::runPaired(
        state,
        [&] {
            return BenchSupport::secondsOf([&] { readback.read(*output.worker.main, QImage::Format_RGB888, direct); });
        },
        [&] {
            return BenchSupport::secondsOf([&] {
                std::shared_ptr<BV::ImageObjC> read = reader.readTextureToImage(output.worker.main);
                QImage rgba(read->data, read->width, read->height, static_cast<qsizetype>(read->bytesPerRow),
                            QImage::Format_RGBA8888);
                VCam::ImageConversionUtils::convertToRGB(rgba, converted);
            });
        });
}
BENCHMARK(BM_OutputToRelayBytes)->UseManualTime()->Unit(benchmark::kMillisecond);

// The application's camera pipeline as it runs for a user: the synthetic
// camera, the camera service with the pass-through lens, the real relay
// program, and the camera host with the plug-in reading the device.
class LivePipeline {
public:
    // `device`: another camera in place of the synthetic one (its frames then carry no
    // counter: next() is for the synthetic camera only).
    explicit LivePipeline(Platform::Capture::DevicePtr device = nullptr)
        : relay_(QUOR_RELAY_BINARY), camera_(std::make_shared<Platform::Capture::SyntheticCamera>("Bench Camera")) {
        BV::Testing::GLTestContext::useRepositoryCoreResources();
        QuorTesting::qtApplication();
        camera_->setFrameListener([this](uint64_t counter, double seconds) {
            std::lock_guard lock(mutex_);
            capturedAt_[uint32_t(counter & ((1u << Pattern::COUNTER_BITS) - 1))] = seconds;
        });
        if (!device)
            device = camera_;
        Platform::Capture::setDevicesForTesting(std::vector<Platform::Capture::DevicePtr>{device});
        const std::string lens = passThroughLens(folder_);
        service_ = std::make_unique<VCam::CoreService>();
        std::atomic<bool> started{false};
        QObject::connect(service_.get(), &VCam::CoreService::started, [&] { started = true; });
        while (!started)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        emit service_->setInputCamera(QString::fromStdString(device->localizedName()));
        emit service_->setLens("bench", QString::fromStdString(lens));
        emit service_->startProcessing();
        running_ = host_.load(QUOR_PLUGIN_LIBRARY, error_) && host_.startStream();
    }
    ~LivePipeline() {
        host_.unload();
        emit service_->stopProcessing();
        service_->stop();
        service_.reset();
        Platform::Capture::setDevicesForTesting(std::nullopt);
    }

    bool running() const { return running_; }
    const std::string& error() const { return error_; }
    // A lens switch as the application asks for it (the worker loads it on its thread).
    void switchLens(const std::string& id, const std::string& path) {
        emit service_->setLens(QString::fromStdString(id), QString::fromStdString(path));
    }

    // The next frame the camera host takes, with when it queued it (steady clock, seconds);
    // none within the timeout.
    std::optional<std::pair<QuorCameraHost::Frame, double>> nextAny() {
        QCoreApplication::processEvents();
        auto frame = host_.nextFrame(std::chrono::milliseconds(100));
        if (!frame)
            return std::nullopt;
        const double at = std::chrono::duration<double>(frame->queuedAt.time_since_epoch()).count();
        return std::make_pair(std::move(*frame), at);
    }

    struct Delivery {
        uint32_t counter = 0;
        double capturedSeconds = 0;  // steady clock
        double queuedSeconds = 0;    // steady clock, at the camera host
    };
    // The next frame the camera host takes that shows a camera frame (the
    // demonstration picture and frames of unknown capture skipped); repeats
    // of a frame already delivered come back too, with its counter.
    Delivery next() {
        while (true) {
            QCoreApplication::processEvents();
            auto frame = host_.nextFrame(std::chrono::milliseconds(100));
            if (!frame || !Pattern::isUpright(frame->rgb.data(), WIDTH, HEIGHT, WIDTH * 3, Pattern::RGB))
                continue;
            Delivery delivery;
            delivery.counter = Pattern::readCounter(frame->rgb.data(), WIDTH, HEIGHT, WIDTH * 3, Pattern::RGB);
            delivery.queuedSeconds = std::chrono::duration<double>(frame->queuedAt.time_since_epoch()).count();
            std::lock_guard lock(mutex_);
            auto it = capturedAt_.find(delivery.counter);
            if (it == capturedAt_.end()) {
                if (delivery.counter != lastCounter_)
                    continue;
                delivery.capturedSeconds = lastCaptured_;
                return delivery;
            }
            delivery.capturedSeconds = it->second;
            capturedAt_.erase(capturedAt_.begin(), std::next(it));
            lastCounter_ = delivery.counter;
            lastCaptured_ = delivery.capturedSeconds;
            return delivery;
        }
    }

private:
    QuorTesting::TempSocketFolder sockets_;
    QuorTesting::TempFolder folder_;
    QuorTesting::RelayProcess relay_;
    std::shared_ptr<Platform::Capture::SyntheticCamera> camera_;
    std::mutex mutex_;
    std::map<uint32_t, double> capturedAt_;  // counter -> steady-clock seconds
    uint32_t lastCounter_ = ~0u;
    double lastCaptured_ = 0;
    std::unique_ptr<VCam::CoreService> service_;
    QuorCameraHost::CameraHost host_;
    std::string error_;
    bool running_ = false;
};

void BM_CaptureToReader(benchmark::State& state) {
    LivePipeline pipeline;
    if (!pipeline.running()) {
        state.SkipWithError(("the camera host did not start: " + pipeline.error()).c_str());
        return;
    }
    std::vector<uint8_t> from(size_t(WIDTH) * HEIGHT * 4, 7), to(from.size());
    double latencyTotal = 0;
    uint32_t lastCounter = ~0u;
    BenchSupport::runPaired(
        state,
        [&] {
            // The next new camera frame (repeats skipped).
            while (true) {
                const LivePipeline::Delivery delivery = pipeline.next();
                if (delivery.counter == lastCounter)
                    continue;
                lastCounter = delivery.counter;
                latencyTotal += delivery.queuedSeconds - delivery.capturedSeconds;
                return delivery.queuedSeconds - delivery.capturedSeconds;
            }
        },
        [&] { return memcpyFrame(from, to); });
    state.counters["budget_ratio"] = latencyTotal / double(state.iterations()) / FRAME_BUDGET_SECONDS;
}
BENCHMARK(BM_CaptureToReader)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(60);

// A figure with one decimal and a point whatever LC_NUMERIC says (the Qt application
// takes the environment's locale).
std::string oneDecimal(double value) {
    char text[32];
    const auto end = std::to_chars(text, text + sizeof(text), value, std::chars_format::fixed, 1).ptr;
    return std::string(text, end);
}

// The kinds of lens a user meets, as the demonstration catalogue serves them (its ids).
struct SwitchKind {
    const char* id;
    const char* counter;
};
constexpr SwitchKind SWITCH_KINDS[] = {{"1001", "marker"},       {"1002", "green_screen"}, {"1003", "pass_through"},
                                       {"1004", "checker_mask"}, {"1005", "face_mesh"},    {"1006", "soft_skin"},
                                       {"1007", "clown_nose"}};
constexpr std::size_t SWITCH_KIND_COUNT = std::size(SWITCH_KINDS);
static_assert(SWITCH_KIND_COUNT == 7, "the walk below needs a prime count of kinds");

// Every switch between two kinds, each way once, from the marker back to it: a stride of
// 1 to 6 kinds at a time, each stride going round all seven (seven is prime, so each
// stride meets every kind once before it comes back). The first stride loads each kind
// for the first time in the catalogue's order.
std::vector<std::size_t> everyPairWalk() {
    std::vector<std::size_t> walk;
    std::size_t at = 0;
    for (std::size_t stride = 1; stride < SWITCH_KIND_COUNT; ++stride)
        for (std::size_t step = 0; step < SWITCH_KIND_COUNT; ++step) {
            at = (at + stride) % SWITCH_KIND_COUNT;
            walk.push_back(at);
        }
    return walk;
}

// The demonstration catalogue's lens of each kind, written into `folder`, in SWITCH_KINDS's order.
std::vector<std::string> writeSwitchLenses(const QuorTesting::TempFolder& folder) {
    std::vector<std::string> lenses;
    // The face lenses' pictures and models are made with the engine's own resources.
    BV::Testing::GLTestContext::useRepositoryCoreResources();
    LensHost::withEngine([&] {
        const auto& known = LensFetch::demoLenses();
        for (const SwitchKind& kind : SWITCH_KINDS) {
            const auto lens = std::find_if(known.begin(), known.end(),
                                           [&](const LensFetch::DemoLens& demo) { return demo.id == kind.id; });
            lenses.push_back(folder.path() + "/" + kind.id + ".lns");
            LensFetch::writeDemoLens(*lens, folder.path() + "/work-" + kind.id, lenses.back());
        }
    });
    return lenses;
}

// Until the first new picture: the stream's start is no switch's.
void waitForNewPicture(LivePipeline& pipeline, QuorCameraHost::NewFrameGaps& gaps) {
    while (true) {
        auto frame = pipeline.nextAny();
        if (frame && gaps.add(frame->first, frame->second) > 0)
            return;
    }
}

// The kinds' looks, as the demonstration catalogue's lenses name them (in SWITCH_KINDS's
// order; a kind that paints no colour of its own looks like the camera).
struct SwitchLooks {
    std::vector<QuorCameraHost::Look> looks;
    std::vector<char> letters;
};

SwitchLooks switchLooks() {
    SwitchLooks result;
    const auto& known = LensFetch::demoLenses();
    for (const SwitchKind& kind : SWITCH_KINDS) {
        const auto lens = std::find_if(known.begin(), known.end(),
                                       [&](const LensFetch::DemoLens& demo) { return demo.id == kind.id; });
        QuorCameraHost::Look look;
        if (lens != known.end() && QuorCameraHost::parseLook(lens->look, look)) {
            result.letters.push_back(look.letter);
            result.looks.push_back(std::move(look));
        } else {
            result.letters.push_back(QuorCameraHost::FrameLookConstants::BARE);
        }
    }
    return result;
}

// The frames the camera host takes until `until` (steady clock, seconds), each told by its look.
void takeFrames(LivePipeline& pipeline, QuorCameraHost::NewFrameGaps& gaps, const SwitchLooks& looks, double until,
                std::vector<QuorCameraHost::SwitchFrame>& frames) {
    while (true) {
        auto frame = pipeline.nextAny();
        if (!frame)
            continue;
        gaps.add(frame->first, frame->second);
        frames.push_back({frame->second, QuorCameraHost::lookOf(frame->first, looks.looks), gaps.lastWasNew()});
        if (frame->second >= until)
            return;
    }
}

double steadyNow() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Switches the pipeline from the kind lettered `from` into `kind` and measures it in the window
// around the switch: the second of steady frames before it, then those after it.
QuorCameraHost::SwitchMeasure measureSwitchInto(LivePipeline& pipeline, QuorCameraHost::NewFrameGaps& gaps,
                                                const SwitchLooks& looks, char from, std::size_t kind,
                                                const std::string& lens) {
    namespace Window = QuorCameraHost::SwitchWindowConstants;
    std::vector<QuorCameraHost::SwitchFrame> frames;
    takeFrames(pipeline, gaps, looks, steadyNow() + Window::BEFORE_SECONDS, frames);
    const double switchedAt = steadyNow();
    pipeline.switchLens(std::string("bench-") + SWITCH_KINDS[kind].counter, lens);
    takeFrames(pipeline, gaps, looks, switchedAt + Window::AFTER_SECONDS, frames);
    return QuorCameraHost::measureSwitch(frames, switchedAt, from, looks.letters[kind]);
}

// Switches the live pipeline: into the marker, then every two kinds each way, or the
// first loads only (into each kind once) when the test command smoke-runs the benchmarks.
int64_t gapSwitches() {
    return std::getenv("QUOR_BENCH_SMOKE") ? int64_t(SWITCH_KIND_COUNT) + 1
                                           : int64_t(SWITCH_KIND_COUNT * (SWITCH_KIND_COUNT - 1)) + 1;
}

// The camera host's view of a lens switch: the live pipeline on the file camera's
// picture of a face (moving, so each new camera frame is a new picture) runs the
// demonstration catalogue's lenses (the marker, the green screen, the pass-through,
// the checker mask, the face mesh, the soft skin and the clown nose): from its own
// pass-through into the marker, then between every two of them each way. Each switch is
// measured in a window around it (tools/camera-host/SwitchWindow.h, each frame told by the
// colours its lens paints): the measured time is its gap, from the old lens's last new
// picture to the new lens's first frame (the camera as it is between), or the whole window
// after the switch when the new lens did not show in it. Each switch prints a line: from
// which kind into which, whether it was that kind's first load, the gap, the new pictures
// between, the blinks after (frames after the new lens's first that do not show it), how long
// the picture stood still after the switch and in the second of steady frames before it, the
// frames' letters and the load average then. Per kind switched into: "gap_<kind>_first_ms"
// (its first load, with its networks and shaders) beside "load_<kind>_first", and
// "gap_<kind>_max_ms"; over all switches "switch_gap_max_ms", "switch_gap_median_ms",
// "switches_over_100ms", "switch_blinks" (all blinks), "switches_not_shown",
// "still_after_max_ms", and "steady_gap_median_ms" (the steady seconds' longest gaps, their
// median) beside them.
void BM_LensSwitchGap(benchmark::State& state) {
    const QImage face(FACE_PICTURE);
    if (face.isNull()) {
        state.SkipWithError("no picture of a face to switch the lenses on");
        return;
    }
    QuorTesting::TempFolder folder;
    const std::vector<std::string> lenses = writeSwitchLenses(folder);
    const SwitchLooks looks = switchLooks();
    // The face tracker's search as the application's start-up makes it: the neural face
    // detector where the models folder holds it.
    std::printf("the face search: %s\n", BV::Tracking::Face::registerNeuralFaceSearch()
                                             ? BV::Tracking::Face::NeuralFaceSearchImpl::NAME
                                             : "the Haar cascade (no neural face detector in the models folder)");
    const auto searchTakenBack = qScopeGuard([] { Platform::CoreImage::registerFaceSearch(nullptr); });
    LivePipeline pipeline(std::make_shared<Platform::Capture::FileCamera>(FACE_PICTURE));
    if (!pipeline.running()) {
        state.SkipWithError(("the camera host did not start: " + pipeline.error()).c_str());
        return;
    }
    // Into the marker from the pipeline's own pass-through first, then the walk.
    std::vector<std::size_t> walk = {0};
    for (const std::size_t kind : everyPairWalk())
        walk.push_back(kind);
    std::vector<uint8_t> from(size_t(WIDTH) * HEIGHT * 4, 7), to(from.size());
    std::vector<double> gapsMeasured, steadyGaps;
    std::map<std::string, double> maxInto;
    std::vector<bool> loaded(SWITCH_KIND_COUNT, false);
    std::size_t round = 0;
    int64_t overLimit = 0, blinks = 0, notShown = 0;
    double stillAfterMax = 0;
    QuorCameraHost::NewFrameGaps gaps;
    waitForNewPicture(pipeline, gaps);
    BenchSupport::runPaired(
        state,
        [&] {
            const std::size_t into = walk[round % walk.size()];
            const bool fromOwn = round == 0;
            const std::size_t previous = fromOwn ? 0 : walk[(round - 1) % walk.size()];
            const char fromLetter = fromOwn ? QuorCameraHost::FrameLookConstants::BARE : looks.letters[previous];
            const SwitchKind& kind = SWITCH_KINDS[into];
            const bool first = !loaded[into];
            loaded[into] = true;
            const QuorCameraHost::SwitchMeasure m =
                measureSwitchInto(pipeline, gaps, looks, fromLetter, into, lenses[into]);
            ++round;
            const double gap = m.newShown ? m.gap : QuorCameraHost::SwitchWindowConstants::AFTER_SECONDS;
            gapsMeasured.push_back(gap);
            steadyGaps.push_back(m.steadyBefore);
            stillAfterMax = std::max(stillAfterMax, m.stillAfter);
            blinks += m.blinks;
            notShown += m.newShown ? 0 : 1;
            if (gap >= 0.1)
                ++overLimit;
            const double load = BenchSupport::loadAverage();
            std::printf(
                "switch %zu from %s into %s%s: %s %s ms, %d new pictures between, %d blinks after; the picture still "
                "at most %s ms after the switch, %s ms in the second before; frames %s; load %s\n",
                round, fromOwn ? "the pipeline's own pass-through" : SWITCH_KINDS[previous].counter, kind.counter,
                first ? " (its first load)" : "", m.newShown ? "gap" : "not shown within",
                oneDecimal(gap * 1e3).c_str(), m.picturesBetween, m.blinks, oneDecimal(m.stillAfter * 1e3).c_str(),
                oneDecimal(m.steadyBefore * 1e3).c_str(), m.frames.c_str(), oneDecimal(load).c_str());
            std::fflush(stdout);
            const std::string name = kind.counter;
            maxInto[name] = std::max(maxInto[name], gap);
            if (first) {
                state.counters["gap_" + name + "_first_ms"] = gap * 1e3;
                state.counters["load_" + name + "_first"] = load;
            }
            return gap;
        },
        [&] { return memcpyFrame(from, to); });
    for (const auto& [name, gap] : maxInto)
        state.counters["gap_" + name + "_max_ms"] = gap * 1e3;
    state.counters["switch_gap_max_ms"] = *std::max_element(gapsMeasured.begin(), gapsMeasured.end()) * 1e3;
    state.counters["switch_gap_median_ms"] = BenchSupport::median(gapsMeasured) * 1e3;
    state.counters["switches_over_100ms"] = double(overLimit);
    state.counters["switch_blinks"] = double(blinks);
    state.counters["switches_not_shown"] = double(notShown);
    state.counters["still_after_max_ms"] = stillAfterMax * 1e3;
    state.counters["steady_gap_median_ms"] = BenchSupport::median(steadyGaps) * 1e3;
}
BENCHMARK(BM_LensSwitchGap)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(gapSwitches());

// Frames the soak delivers: 1,000, or a few when the test command smoke-runs
// the benchmarks.
int64_t soakFrames() { return std::getenv("QUOR_BENCH_SMOKE") ? 30 : 1000; }

// The camera host's view over a long run: each round is the gap between two
// frames the host takes (the measured time), against a memcpy of one frame;
// the counters give the delivered rate of new camera frames against 30 per
// second, the gaps' spread, and the repeats the pull model sent while no new
// frame was ready.
void BM_EndToEndSoak(benchmark::State& state) {
    LivePipeline pipeline;
    if (!pipeline.running()) {
        state.SkipWithError(("the camera host did not start: " + pipeline.error()).c_str());
        return;
    }
    std::vector<uint8_t> from(size_t(WIDTH) * HEIGHT * 4, 7), to(from.size());
    std::vector<double> gaps;
    int64_t repeats = 0, newFrames = 0;
    LivePipeline::Delivery previous = pipeline.next();
    const double firstQueued = previous.queuedSeconds;
    BenchSupport::runPaired(
        state,
        [&] {
            const LivePipeline::Delivery delivery = pipeline.next();
            if (delivery.counter == previous.counter)
                ++repeats;
            else
                ++newFrames;
            const double gap = delivery.queuedSeconds - previous.queuedSeconds;
            gaps.push_back(gap);
            previous = delivery;
            return gap;
        },
        [&] { return memcpyFrame(from, to); });
    std::sort(gaps.begin(), gaps.end());
    const double seconds = previous.queuedSeconds - firstQueued;
    const auto milliseconds = [](double s) { return s * 1e3; };
    state.counters["delivered_fps"] = seconds > 0 ? double(newFrames) / seconds : 0;
    state.counters["fps_ratio"] = seconds > 0 ? double(newFrames) / seconds * FRAME_BUDGET_SECONDS : 0;
    state.counters["repeated_frames"] = double(repeats);
    state.counters["gap_median_ms"] = milliseconds(gaps[gaps.size() / 2]);
    state.counters["gap_p99_ms"] = milliseconds(gaps[std::min(gaps.size() - 1, gaps.size() * 99 / 100)]);
    state.counters["gap_max_ms"] = milliseconds(gaps.back());
    state.counters["gaps_over_two_ticks"] =
        double(std::count_if(gaps.begin(), gaps.end(), [](double g) { return g > 2 * FRAME_BUDGET_SECONDS; }));
}
BENCHMARK(BM_EndToEndSoak)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(soakFrames());

}  // namespace
