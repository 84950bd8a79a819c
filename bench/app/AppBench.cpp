// Per-frame costs of the application: the pixel conversions of every camera and
// output frame against a memcpy of the same bytes, and one UpdateFrame action
// through the dispatcher (two middlewares, three stores) against calling the
// same handlers directly.

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QImage>
#include <cstring>
#include <vector>

#include "Src/Common/NumericLocale.h"
#include "app/Actions/ActionProvider.h"
#include "app/Bureau/Dispatcher.h"
#include "app/Foundation/ImageConversionUtils.h"
#include "bench/support/PairedRatio.h"

namespace {

// Every benchmark here prepares its data once and gives runPaired two lambdas, the application's
// code first and the baseline second, each timing one pass with secondsOf. The conversions work on
// one frame size and reuse their buffers, so no allocation of the benchmark's own is timed. The
// dispatcher benchmark sends both sides into the same Handlers object, so what differs between
// them is the delivery and not the handlers' work.
constexpr int WIDTH = 1280;
constexpr int HEIGHT = 720;

void BM_ConvertBGRAToRGBX(benchmark::State& state) {
    // Four bytes per pixel, 3,686,400 in each buffer. Both sides read this source and fill this
    // destination, so they touch the same memory.
    std::vector<unsigned char> source(WIDTH * HEIGHT * 4, 7), destination(WIDTH * HEIGHT * 4);
    BenchSupport::runPaired(
        state,
        [&] {
            return BenchSupport::secondsOf([&] {
                VCam::ImageConversionUtils::convertBGRAToRGBX(source.data(), WIDTH, HEIGHT, WIDTH * 4,
                                                              destination.data());
                benchmark::DoNotOptimize(destination.data());
            });
        },
        [&] {
            return BenchSupport::secondsOf([&] {
                std::memcpy(destination.data(), source.data(), source.size());
                benchmark::DoNotOptimize(destination.data());
            });
        });
}
BENCHMARK(BM_ConvertBGRAToRGBX)->UseManualTime();

void BM_ConvertToBGR(benchmark::State& state) {
    QImage source(WIDTH, HEIGHT, QImage::Format_RGBA8888);
    source.fill(QColor(1, 2, 3, 4));
    QImage destination;
    VCam::ImageConversionUtils::convertToBGR(source, destination);  // allocated once, as per frame
    // Three bytes per pixel, 2,764,800 in all. The source holds 3,686,400, so the memcpy below
    // reads its first three quarters and stays in bounds.
    std::vector<unsigned char> copy(WIDTH * HEIGHT * 3);
    BenchSupport::runPaired(
        state,
        [&] {
            return BenchSupport::secondsOf([&] {
                VCam::ImageConversionUtils::convertToBGR(source, destination);
                benchmark::DoNotOptimize(destination.constBits());
            });
        },
        [&] {
            return BenchSupport::secondsOf([&] {
                std::memcpy(copy.data(), source.constBits(), copy.size());  // the bytes written
                benchmark::DoNotOptimize(copy.data());
            });
        });
}
BENCHMARK(BM_ConvertToBGR)->UseManualTime();

// The work common to both sides. The running sum gives the handlers a visible effect that the
// optimiser has to keep.
struct Handlers {
    int64_t seen = 0;
    void middle(const Bureau::Action& action) { seen += action.type; }
    void store(const Bureau::Action& action) {
        // The type is checked before the payload is read: a QVariant holding another type would
        // yield a null pointer here, and getWidth would be called on it.
        if (action.type == static_cast<int>(VCam::ActionType::UpdateFrame))
            seen += action.payload.value<std::shared_ptr<VCam::OpenGLTexture>>()->getWidth();
    }
};

class CountingMiddleware : public Bureau::Middleware {
public:
    explicit CountingMiddleware(Handlers& h) : handlers(h) {}
    std::shared_ptr<Bureau::Action> process(std::shared_ptr<Bureau::Action> action) override {
        handlers.middle(*action);
        return action;
    }
    // Held by reference, so the Handlers must outlive this object. The benchmark declares it
    // before the dispatcher for that reason.
    Handlers& handlers;
};

class CountingStore : public Bureau::BaseStore {
public:
    explicit CountingStore(Handlers& h) : handlers(h) {}
    void process(std::shared_ptr<Bureau::Action> action) override { handlers.store(*action); }
    Handlers& handlers;
};

void BM_UpdateFrameThroughDispatcher(benchmark::State& state) {
    // QCoreApplication keeps references to argc and argv, so they are static like the application
    // itself. The library may call this function several times, and only one application object
    // may exist.
    static int argc = 1;
    static char name[] = "app-bench";
    static char* argv[] = {name, nullptr};
    static QCoreApplication application(argc, argv);
    // Runs once, after the application is built, because on Unix its constructor adopts the locale
    // of the environment.
    static const bool numbersInC = (BV::NumericLocale::resetToC(), true);
    (void)numbersInC;
    Handlers handlers;
    auto dispatcher = std::make_shared<Bureau::Dispatcher>();
    // Two middlewares and three stores match the five direct calls of the baseline; change the
    // counts in both places together.
    for (int i = 0; i < 2; ++i)
        dispatcher->registerMiddlewareInternal(std::make_shared<CountingMiddleware>(handlers));
    for (int i = 0; i < 3; ++i)
        dispatcher->registerStoreInternal(std::make_shared<CountingStore>(handlers));
    dispatcher->start();
    VCam::ActionProvider provider(dispatcher);
    auto frame = std::make_shared<VCam::OpenGLTexture>(1u, WIDTH, HEIGHT);
    BenchSupport::runPaired(
        state,
        [&] {
            return BenchSupport::secondsOf([&] {
                provider.updateFrame(frame);
                // Handles this thread's pending events inside the timed region, so work posted to
                // the event loop is counted too.
                QCoreApplication::processEvents();
            });
        },
        [&] {
            return BenchSupport::secondsOf([&] {
                // The action and its QVariant are built inside the timed region, so the baseline
                // also pays for wrapping the frame.
                Bureau::Action action(static_cast<int>(VCam::ActionType::UpdateFrame), QVariant::fromValue(frame));
                handlers.middle(action);
                handlers.middle(action);
                handlers.store(action);
                handlers.store(action);
                handlers.store(action);
                benchmark::DoNotOptimize(handlers.seen);
            });
        });
}
BENCHMARK(BM_UpdateFrameThroughDispatcher)->UseManualTime();

}  // namespace
