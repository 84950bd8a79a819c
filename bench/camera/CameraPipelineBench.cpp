// The camera pipeline at 1280x720: the worker's cost per frame (pass-through
// lens, a consumer reading back and writing every frame) and the latency from
// the camera's capture to the camera host taking the frame, each against the
// 33 ms frame budget; the raw baseline is a memcpy of one RGBA frame, run
// interleaved in the same benchmark.
#include <benchmark/benchmark.h>

#include <dlfcn.h>
#include <epoxy/gl.h>

#include <QCoreApplication>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>
#include <map>
#include <mutex>

#include "CommunicationServiceClient/IVirtualCamService.h"
#include "Src/Effects/Scene/LensArchiveWriter.h"
#include "app/Camera/CoreService.h"
#include "app/Camera/CoreServiceWorker.h"
#include "app/Camera/FrameReadback.h"
#include "app/Foundation/ImageConversionUtils.h"
#include "Src/OpenGL/Textures/TextureBase.h"
#include "Src/OpenGL/Textures/TextureReader.h"
#include "Src/PlatformSpecific/ObjectiveC/BVImageObjC.h"
#include "bench/support/PairedRatio.h"
#include "platform/capture/SyntheticCamera.h"
#include "testing/base/TempFolder.h"
#include "testing/base/TempSocketFolder.h"
#include "testing/gl/GLTestContext.h"
#include "testing/qt/QtApplication.h"
#include "testing/relay/RelayProcess.h"
#include "tools/camera-host/CameraHost.h"

namespace {
// Heap allocations through operator new in this program.
std::atomic<std::uint64_t> allocations{0};
// While set, the allocations called for straight from Qt or the GL driver are
// counted apart as well (by the library holding the caller's return address).
std::atomic<bool> attributing{false};
std::atomic<std::uint64_t> foreignAllocations{0};

bool isQtOrGLDriver(const char* library) {
    for (const char* name : {"libQt5", "libGL", "libEGL", "libglapi", "libgallium", "_dri.so", "libLLVM", "libepoxy"})
        if (std::strstr(library, name))
            return true;
    return false;
}

void countAllocation(void* caller) {
    allocations.fetch_add(1, std::memory_order_relaxed);
    if (!attributing.load(std::memory_order_relaxed))
        return;
    Dl_info info{};
    if (dladdr(caller, &info) && info.dli_fname && isQtOrGLDriver(info.dli_fname))
        foreignAllocations.fetch_add(1, std::memory_order_relaxed);
}
}  // namespace

void* operator new(std::size_t size) {
    countAllocation(__builtin_return_address(0));
    if (void* memory = std::malloc(size ? size : 1))
        return memory;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
    countAllocation(__builtin_return_address(0));
    if (void* memory = std::malloc(size ? size : 1))
        return memory;
    throw std::bad_alloc();
}
// The nothrow forms too (the GL driver uses them): every release goes to free.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    countAllocation(__builtin_return_address(0));
    return std::malloc(size ? size : 1);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    countAllocation(__builtin_return_address(0));
    return std::malloc(size ? size : 1);
}
// The replaced operator new allocates with malloc, so free is the matching
// release; GCC cannot see through the replacement and warns.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete[](void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }
void operator delete[](void* memory, std::size_t) noexcept { std::free(memory); }
void operator delete(void* memory, const std::nothrow_t&) noexcept { std::free(memory); }
void operator delete[](void* memory, const std::nothrow_t&) noexcept { std::free(memory); }
#pragma GCC diagnostic pop

namespace {

constexpr int WIDTH = 1280;
constexpr int HEIGHT = 720;
constexpr double FRAME_BUDGET_SECONDS = 1.0 / 30.0;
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

std::string passThroughLens(const QuorTesting::TempFolder& folder) {
    // The scene writer makes a lens context, whose shared resources need a current
    // context once the GL back end is installed.
    BV::Testing::GLTestContext context;
    context.makeCurrent();
    std::string lens = folder.path() + "/lens.lns";
    BV::Diorel::Infrastructure::SceneLensDescription description;
    description.hasRenderOutput = true;
    BV::Diorel::Infrastructure::writeSceneLensArchive(description, folder.path() + "/lens.d", lens);
    return lens;
}

double memcpyFrame(std::vector<uint8_t>& from, std::vector<uint8_t>& to) {
    return BenchSupport::secondsOf([&] {
        std::memcpy(to.data(), from.data(), from.size());
        benchmark::DoNotOptimize(to.data());
    });
}

void BM_WorkerFrame(benchmark::State& state) {
    BV::Testing::GLTestContext::useRepositoryCoreResources();
    QuorTesting::qtApplication();
    QuorTesting::TempFolder folder;
    VCam::CoreServiceWorker worker(nullptr, std::make_shared<DroppingOutput>());
    worker.init();
    worker.setLens("bench", QString::fromStdString(passThroughLens(folder)));
    QImage bgra(WIDTH, HEIGHT, QImage::Format_ARGB32);
    Pattern::draw(bgra.bits(), WIDTH, HEIGHT, bgra.bytesPerLine(), 1);
    const QImage frame = bgra.convertToFormat(QImage::Format_RGBA8888);
    std::vector<uint8_t> from(size_t(WIDTH) * HEIGHT * 4, 7), to(from.size());
    // The lens's first frame builds its resources; the rounds below are the
    // steady state.
    worker.processFrame(frame, 0);
    glFinish();
    QCoreApplication::processEvents();
    double measuredTotal = 0;
    std::uint64_t allocationsMade = 0, foreignMade = 0, baselineAllocations = 0;
    BenchSupport::runPaired(
        state,
        [&] {
            double s = BenchSupport::secondsOf([&] {
                const std::uint64_t before = allocations.load(), foreignBefore = foreignAllocations.load();
                attributing = true;
                worker.processFrame(frame, 0);
                attributing = false;
                allocationsMade += allocations.load() - before;
                foreignMade += foreignAllocations.load() - foreignBefore;
                glFinish();
                // As the application's thread does between ticks: the released
                // preview copies go back to the pool here.
                QCoreApplication::processEvents();
            });
            measuredTotal += s;
            return s;
        },
        [&] {
            const std::uint64_t before = allocations.load();
            const double s = memcpyFrame(from, to);
            baselineAllocations += allocations.load() - before;
            return s;
        });
    const auto perFrame = [&](std::uint64_t count) { return double(count) / double(state.iterations()); };
    state.counters["budget_ratio"] = measuredTotal / double(state.iterations()) / FRAME_BUDGET_SECONDS;
    // Through operator new on every thread of the program while the worker ran
    // its frame (the GL driver's own mallocs are not counted); of those, the
    // ones Qt or the GL driver asked for themselves; and the raw baseline's.
    state.counters["allocs_per_frame"] = perFrame(allocationsMade);
    state.counters["allocs_qt_gl_per_frame"] = perFrame(foreignMade);
    state.counters["allocs_ours_per_frame"] = perFrame(allocationsMade - foreignMade);
    state.counters["baseline_allocs_per_frame"] = perFrame(baselineAllocations);
}
BENCHMARK(BM_WorkerFrame)->UseManualTime()->Unit(benchmark::kMillisecond);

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
        BV::Testing::GLTestContext::useRepositoryCoreResources();
        QuorTesting::qtApplication();
        worker.init();
        worker.setLens("bench", QString::fromStdString(passThroughLens(folder)));
        QImage bgra(WIDTH, HEIGHT, QImage::Format_ARGB32);
        Pattern::draw(bgra.bits(), WIDTH, HEIGHT, bgra.bytesPerLine(), 1);
        worker.processFrame(bgra.convertToFormat(QImage::Format_RGBA8888), 0);
        glFinish();
    }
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

void BM_CaptureToReader(benchmark::State& state) {
    BV::Testing::GLTestContext::useRepositoryCoreResources();
    QuorTesting::qtApplication();
    QuorTesting::TempSocketFolder sockets;
    QuorTesting::TempFolder folder;
    QuorTesting::RelayProcess relay(QUOR_RELAY_BINARY);
    auto camera = std::make_shared<Platform::Capture::SyntheticCamera>("Bench Camera");
    std::mutex mutex;
    std::map<uint32_t, double> capturedAt;  // counter -> steady-clock seconds
    camera->setFrameListener([&](uint64_t counter, double seconds) {
        std::lock_guard lock(mutex);
        capturedAt[uint32_t(counter & ((1u << Pattern::COUNTER_BITS) - 1))] = seconds;
    });
    Platform::Capture::setDevicesForTesting(std::vector<Platform::Capture::DevicePtr>{camera});
    const std::string lens = passThroughLens(folder);
    {
        VCam::CoreService service;
        std::atomic<bool> started{false};
        QObject::connect(&service, &VCam::CoreService::started, [&] { started = true; });
        while (!started)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        emit service.setInputCamera("Bench Camera");
        emit service.setLens("bench", QString::fromStdString(lens));
        emit service.startProcessing();
        QuorCameraHost::CameraHost host;
        std::string error;
        if (!host.load(QUOR_PLUGIN_LIBRARY, error) || !host.startStream()) {
            state.SkipWithError(("the camera host did not start: " + error).c_str());
            return;
        }
        std::vector<uint8_t> from(size_t(WIDTH) * HEIGHT * 4, 7), to(from.size());
        double latencyTotal = 0;
        BenchSupport::runPaired(
            state,
            [&] {
                // The next frame of the camera (the demonstration picture and repeats skipped).
                while (true) {
                    QCoreApplication::processEvents();
                    auto frame = host.nextFrame(std::chrono::milliseconds(100));
                    if (!frame || !Pattern::isUpright(frame->rgb.data(), WIDTH, HEIGHT, WIDTH * 3, Pattern::RGB))
                        continue;
                    uint32_t counter = Pattern::readCounter(frame->rgb.data(), WIDTH, HEIGHT, WIDTH * 3, Pattern::RGB);
                    double captured = 0;
                    {
                        std::lock_guard lock(mutex);
                        auto it = capturedAt.find(counter);
                        if (it == capturedAt.end())
                            continue;
                        captured = it->second;
                        capturedAt.erase(capturedAt.begin(), std::next(it));
                    }
                    double queued = std::chrono::duration<double>(frame->queuedAt.time_since_epoch()).count();
                    latencyTotal += queued - captured;
                    return queued - captured;
                }
            },
            [&] { return memcpyFrame(from, to); });
        state.counters["budget_ratio"] = latencyTotal / double(state.iterations()) / FRAME_BUDGET_SECONDS;
        host.unload();
        emit service.stopProcessing();
        service.stop();
    }
    Platform::Capture::setDevicesForTesting(std::nullopt);
}
BENCHMARK(BM_CaptureToReader)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(60);

}  // namespace
