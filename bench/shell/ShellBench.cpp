// The application shell's costs, under a private Xvfb with Qt on EGL:
//  - start-up: from starting QuorCamera (a first start in a fresh data folder)
//    until a reader of the frame relay (a private relay program) gets its first
//    processed frame, the one the preview shows too,
//    against starting a bare Qt Quick window with one item until its first frame,
//    with nothing beside them or with every processor kept busy by spinning
//    processes (as `stress-ng --cpu $(nproc)` does);
//  - the per-frame hand-off: a processed frame queued to the GUI thread, given
//    to the preview item and its node updated in the scene graph's
//    synchronisation, against the same queued signal alone.
#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QQuickRenderControl>
#include <QQuickWindow>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <poll.h>
#include <signal.h>
#include <string>
#include <sys/eventfd.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "CommunicationServiceClient/ICommunicationServiceClient.h"
#include "Src/Common/NumericLocale.h"
#include "app/Application/PreviewTextureItem.h"
#include "app/Actions/OpenGLTexture.h"
#include "assistant/DemoPicture.h"
#include "bench/support/BusyProcessors.h"
#include "bench/support/PairedRatio.h"
#include "platform/hotkeys/testing/XvfbDisplay.h"
#include "testing/base/TempFolder.h"
#include "testing/base/TempSocketFolder.h"
#include "testing/relay/RelayProcess.h"

namespace {

QuorTesting::XvfbDisplay& display() {
    static QuorTesting::XvfbDisplay xvfb;
    return xvfb;
}

void useDisplay() {
    display().useInThisProcess();
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    setenv("QT_XCB_GL_INTEGRATION", "xcb_egl", 1);
    setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
}

// A reader of the frame relay in a session of its own: the application sends processed
// frames only while the relay has one. `arrivals()` becomes readable once a frame other
// than the relay's own demonstration picture comes, which only a writer sends.
class RelayWatch {
public:
    RelayWatch() : arrivals_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
        using VCam::Infrastructure::ICommunicationServiceReader;
        ICommunicationServiceReader::CommunicationServiceReaderProfile profile;
        profile.frameCallback = [this](const VCam::Types::VideoFrame& frame) {
            namespace Demo = VCam::Infrastructure::DemoPicture;
            if (frame.size == Demo::BYTES && std::memcmp(frame.data.get(), Demo::bytes(), Demo::BYTES) == 0)
                return;
            if (!written_.exchange(true)) {
                const uint64_t one = 1;
                (void)!::write(arrivals_, &one, sizeof one);
            }
        };
        reader_ =
            VCam::Infrastructure::Builders::createCommunicationServiceClientReader(std::move(profile), "ShellBench");
        ready_ = relay_.ready() && reader_ && reader_->connectToService() && reader_->startSession();
    }
    ~RelayWatch() {
        if (reader_)
            reader_->stopSession();
        reader_.reset();
        ::close(arrivals_);
    }
    RelayWatch(const RelayWatch&) = delete;
    RelayWatch& operator=(const RelayWatch&) = delete;

    bool ready() const { return ready_; }
    int arrivals() const { return arrivals_; }
    // Before a launch, once the last one's writer has gone: the relay answers after every
    // frame it sent before, so none of that writer's is left to come.
    void rearm() {
        VCam::Types::VideoFormatList formats;
        reader_->getFormats(formats);
        uint64_t count = 0;
        (void)!::read(arrivals_, &count, sizeof count);
        written_ = false;
    }

private:
    QuorTesting::TempSocketFolder sockets_;  // the relay's, and every launch's (inherited)
    QuorTesting::RelayProcess relay_{QUOR_RELAY_BINARY};
    std::unique_ptr<VCam::Infrastructure::ICommunicationServiceReader> reader_;
    int arrivals_;
    std::atomic<bool> written_{false};
    bool ready_ = false;
};

// Seconds from starting `program` until its standard error shows `line` or, with a
// descriptor for `arrivals`, until that becomes readable; the program is then ended
// with SIGTERM and waited for. Negative on failure.
double secondsUntilSign(const std::string& program, const std::string& line, int arrivals, const std::string& home) {
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0)
        return -1;
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(out[1], STDERR_FILENO);
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, STDOUT_FILENO);
        setenv("XDG_CONFIG_HOME", (home + "/config").c_str(), 1);
        setenv("XDG_DATA_HOME", (home + "/data").c_str(), 1);
        setenv("XDG_CACHE_HOME", (home + "/cache").c_str(), 1);
        setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
        ::execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(out[1]);
    double seconds = -1;
    std::string seen;
    pollfd reading[2] = {{out[0], POLLIN, 0}, {arrivals, POLLIN, 0}};
    const nfds_t watched = arrivals >= 0 ? 2 : 1;
    // A bound guards a hang (a keyring prompt on the display can hold the start);
    // the benchmark reports the time, never judges it, and stops at the first failure.
    while (seconds < 0 && ::poll(reading, watched, 60000) > 0) {
        const auto now = std::chrono::steady_clock::now();
        if (watched == 2 && (reading[1].revents & POLLIN) != 0) {
            seconds = std::chrono::duration<double>(now - start).count();
            break;
        }
        if (reading[0].revents == 0)
            continue;
        char buffer[4096];
        const ssize_t n = ::read(out[0], buffer, sizeof(buffer));
        if (n <= 0)
            break;
        seen.append(buffer, static_cast<size_t>(n));
        if (!line.empty() && seen.find(line) != std::string::npos)
            seconds = std::chrono::duration<double>(now - start).count();
        if (seen.size() > line.size())
            seen.erase(0, seen.size() - line.size());  // only a line cut between reads is kept
    }
    ::kill(pid, SIGTERM);
    // Drain what it still writes while it ends, so it never blocks on a full pipe.
    std::vector<char> sink(4096);
    while (::read(out[0], sink.data(), sink.size()) > 0) {
    }
    ::close(out[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return seconds;
}

// The argument: 0 nothing beside the launches, 1 every processor kept busy from before the
// first launch (the test command's smoke run keeps one busy: other tests share the machine).
void BM_StartUpToFirstFrame(benchmark::State& state) {
    if (!display().available()) {
        state.SkipWithError("Xvfb is not available");
        return;
    }
    useDisplay();
    const int busyProcesses = state.range(0) == 0               ? 0
                              : std::getenv("QUOR_BENCH_SMOKE") ? 1
                                                                : BenchSupport::BusyProcessors::all();
    state.SetLabel(busyProcesses > 0 ? "cold launches beside " + std::to_string(busyProcesses) + " spinning processes"
                                     : "cold launches with nothing beside them");
    RelayWatch relay;
    if (!relay.ready()) {
        state.SkipWithError("the frame relay did not start");
        return;
    }
    // The application's first processed frame as the relay's reader gets it; the bare
    // window's first frame by its own line.
    const auto run = [&state, &relay](const char* program, bool application) {
        QuorTesting::TempFolder home;
        // Onboarding seen already: the window opens on the main page and its preview.
        home.write("config/Quor/Quor Camera/settings.json", R"({"settings": {"show_onboarding": 0}})");
        if (application)
            relay.rearm();
        const double seconds = application ? secondsUntilSign(program, {}, relay.arrivals(), home.path())
                                           : secondsUntilSign(program, "First frame shown", -1, home.path());
        if (seconds < 0)
            state.SkipWithError("the program did not show its first frame");
        return seconds < 0 ? 0.0 : seconds;
    };
    // A name of its own: a copy the tests run at the same time is not "another copy running".
    const std::string app = std::string(QUOR_APP_BINARY) + "-bench-" + std::to_string(::getpid());
    ::unlink(app.c_str());
    if (::link(QUOR_APP_BINARY, app.c_str()) != 0) {
        state.SkipWithError("the application could not be linked under a name of its own");
        return;
    }
    const BenchSupport::BusyProcessors busy(busyProcesses);
    BenchSupport::runPaired(
        state, [&] { return run(app.c_str(), true); }, [&] { return run(QUOR_BARE_WINDOW_BINARY, false); });
    state.counters["busy_processes"] = busy.count();
    ::unlink(app.c_str());
}
BENCHMARK(BM_StartUpToFirstFrame)->UseManualTime()->Unit(benchmark::kMillisecond)->Arg(0)->Iterations(2);
BENCHMARK(BM_StartUpToFirstFrame)->UseManualTime()->Unit(benchmark::kMillisecond)->Arg(1)->Iterations(6);

// A frame's way to the GUI thread, as the core store's frameReady takes it.
class FrameSender : public QObject {
    Q_OBJECT
signals:
    void frameReady(std::shared_ptr<VCam::OpenGLTexture> frame);
};

void BM_PreviewHandOff(benchmark::State& state) {
    if (!display().available()) {
        state.SkipWithError("Xvfb is not available");
        return;
    }
    useDisplay();
    static int argc = 1;
    static char arg0[] = "shell_bench";
    static char* argv[] = {arg0, nullptr};
    static auto* app = [] {
        QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
        auto* made = new QGuiApplication(argc, argv);  // kept: one per process
        BV::NumericLocale::resetToC();
        return made;
    }();
    qRegisterMetaType<std::shared_ptr<VCam::OpenGLTexture>>("std::shared_ptr<OpenGLTexture>");

    QOpenGLContext context;
    context.setShareContext(QOpenGLContext::globalShareContext());
    QOffscreenSurface surface;
    surface.create();
    if (!context.create() || !context.makeCurrent(&surface)) {
        state.SkipWithError("no OpenGL context");
        return;
    }
    QQuickRenderControl control;
    QQuickWindow window(&control);
    window.resize(640, 360);
    auto* item = new VCam::PreviewTextureItem(window.contentItem());
    item->setSize(QSizeF(640, 360));
    control.initialize(&context);

    FrameSender sender;
    QObject receiver;
    int delivered = 0;
    QObject::connect(
        &sender, &FrameSender::frameReady, item,
        [item, &delivered](const std::shared_ptr<VCam::OpenGLTexture>& frame) {
            item->setTexture(frame);
            ++delivered;
        },
        Qt::QueuedConnection);
    auto frame = std::make_shared<VCam::OpenGLTexture>(0U, 1280, 720);

    FrameSender bare;
    int bareDelivered = 0;
    QObject::connect(
        &bare, &FrameSender::frameReady, &receiver, [&bareDelivered](auto) { ++bareDelivered; }, Qt::QueuedConnection);
    constexpr int FRAMES = 100;
    BenchSupport::runPaired(
        state,
        [&] {
            return BenchSupport::secondsOf([&] {
                for (int i = 0; i < FRAMES; ++i) {
                    emit sender.frameReady(frame);
                    while (delivered <= i)
                        QCoreApplication::processEvents();
                    control.polishItems();
                    control.sync();
                }
                delivered = 0;
            });
        },
        [&] {
            return BenchSupport::secondsOf([&] {
                for (int i = 0; i < FRAMES; ++i) {
                    emit bare.frameReady(frame);
                    while (bareDelivered <= i)
                        QCoreApplication::processEvents();
                }
                bareDelivered = 0;
            });
        },
        FRAMES);
    // The scene graph's nodes go with its context.
    context.makeCurrent(&surface);
    control.invalidate();
    (void)app;
}
BENCHMARK(BM_PreviewHandOff)->UseManualTime();

}  // namespace

#include "ShellBench.moc"
