// Frame fan-out through the relay program: one writer (this process), the
// relay (its own process) and 1 / 4 / 16 reader processes, 1280x720 RGB
// frames. Per frame it reports, as medians over the run:
//   writer_us   the writer's writeFrame call,
//   writer_cpu_us  the processor time of that call on the writer's thread
//               (writer_cpu_ratio = writer_cpu_us / memcpy_us): without the
//               time its thread waits while the relay and readers its send
//               woke run in its stead on a busy machine,
//   memcpy_us   one warm memcpy of the frame into a buffer of its own,
//               timed just before each write (writer_ratio = writer_us /
//               memcpy_us),
//   reader_us   a reader's handling of a frame: surface lookup, read lock,
//               copy out, unlock,
//   copy_us     the same reader copying as many bytes, written by the
//               writer just before the frame, out of a kept mapping, right
//               before or after, by turns (reader_ratio = reader_us /
//               copy_us),
//   latency_us  from the write until the last reader has its copy,
//   fresh_memories_per_frame  new memory the writer allocated for its
//               surfaces per measured frame (0 once the memory of frames
//               every holder let go backs the next ones).
// The baseline buffer has the surface's history: the writer writes it as it
// writes a surface (copyStreaming) and every reader copies it on every
// frame. Frames take turns: on one the readers copy the baseline just before
// or just after the frame and their costs are taken; on the next they copy
// the frame only, as a real reader does, and its latency is taken, and copy
// the baseline once every reader has its copy, so that no baseline copy holds
// up a frame whose latency is measured.
// A reader replays the client library's reader steps on a raw connection so
// that its own cost can be timed from the message's arrival. Nothing spins:
// the writer sleeps on an eventfd until every reader has told it.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "CommunicationServiceClient/ICommunicationServiceClient.h"
#include "bench/support/PairedRatio.h"
#include "platform/iosurface/IOSurface.h"
#include "platform/iosurface/StreamingCopy.h"
#include "testing/base/Eventually.h"
#include "testing/base/TempSocketFolder.h"

extern char** environ;

namespace {

using namespace VCam::Infrastructure;
using Clock = std::chrono::steady_clock;
constexpr size_t FRAME_BYTES = VCam::Constants::Relay::FRAME_BYTES;
constexpr int MAX_READERS = 16;
constexpr const char* SERVICE = VCam::Constants::Relay::SERVICE_NAME;

int64_t nowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

int64_t threadCpuNs() {
    timespec t{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return int64_t(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// When the readers copy the baseline on a frame, set by the writer before it.
enum BaselineTurn : uint32_t {
    BASELINE_AFTER,   // right after the frame (also for frames of no turn)
    BASELINE_BEFORE,  // right before the frame
    BASELINE_LATER,   // once every reader has copied the frame (told on goFd)
};

// Shared between the writer and the reader processes.
struct ReaderSlot {
    std::atomic<uint32_t> counter;  // of the last frame copied
    std::atomic<uint32_t> settled;  // of the last frame whose baseline copy is done too
    std::atomic<int64_t> arrivedNs;
    std::atomic<int64_t> costNs;
    std::atomic<int64_t> copyNs;
};
struct Shared {
    ReaderSlot slots[MAX_READERS];
    std::atomic<uint32_t> frame;                  // the counter of the frame `turn` is for
    std::atomic<uint32_t> turn;                   // a BaselineTurn
    alignas(4096) uint8_t baseline[FRAME_BYTES];  // the writer's baseline copy lands here
};

// ---- reader process ----

// Waits, without spinning, for one of the writer's tokens on goFd; false
// after two seconds.
bool takeGoToken(int goFd) {
    auto deadline = Clock::now() + std::chrono::seconds(2);
    for (;;) {
        uint64_t token = 0;
        if (::read(goFd, &token, sizeof token) == ssize_t(sizeof token))
            return true;
        int left = int(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count());
        pollfd p{goFd, POLLIN, 0};
        if (left <= 0 || ::poll(&p, 1, left) < 0)
            return false;
    }
}

int runReader(int sharedFd, int index, int doneFd, int goFd) {
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stop, nullptr);  // before any thread: the end is taken by sigwait below
    auto* shared =
        static_cast<Shared*>(::mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE, MAP_SHARED, sharedFd, 0));
    if (shared == MAP_FAILED)
        return 1;
    ReaderSlot& slot = shared->slots[index];
    // One buffer for the frame and the baseline copy, as a reader has one:
    // the benchmark adds no memory traffic of its own.
    std::vector<uint8_t> copy(FRAME_BYTES, 0);
    xpc_connection_t c = xpc_connection_create_mach_service(SERVICE, nullptr, 0);
    xpc_connection_set_event_handler(c, [&](xpc_object_t message) {
        if (xpc_get_type(message) != XPC_TYPE_DICTIONARY || xpc_dictionary_get_int64(message, "command") != 6)
            return;
        const uint32_t turn = shared->turn.load(std::memory_order_acquire);
        int64_t baselineNs = 0;
        auto copyBaseline = [&] {
            int64_t from = nowNs();
            std::memcpy(copy.data(), shared->baseline, FRAME_BYTES);
            benchmark::DoNotOptimize(copy.data());
            baselineNs = nowNs() - from;
        };
        if (turn == BASELINE_BEFORE)
            copyBaseline();
        int64_t began = nowNs();
        IOSurfaceRef s = IOSurfaceLookupFromXPCObject(xpc_dictionary_get_value(message, "frame"));
        if (!s)
            return;
        if (IOSurfaceLock(s, kIOSurfaceLockReadOnly, nullptr) != kIOReturnSuccess) {
            CFRelease(s);
            return;
        }
        std::memcpy(copy.data(), IOSurfaceGetBaseAddress(s), FRAME_BYTES);
        IOSurfaceUnlock(s, kIOSurfaceLockReadOnly, nullptr);
        CFRelease(s);
        int64_t copied = nowNs();
        uint32_t counter;
        std::memcpy(&counter, copy.data(), sizeof counter);
        if (turn == BASELINE_AFTER)
            copyBaseline();
        slot.arrivedNs = copied;
        slot.costNs = copied - began;
        slot.copyNs = baselineNs;
        slot.counter = counter;
        uint64_t one = 1;
        (void)!::write(doneFd, &one, sizeof one);
        if (turn == BASELINE_LATER && counter == shared->frame.load(std::memory_order_acquire) && takeGoToken(goFd))
            copyBaseline();
        slot.settled = counter;
        (void)!::write(doneFd, &one, sizeof one);
    });
    xpc_connection_resume(c);
    auto send = [&](auto fill) {
        xpc_object_t m = xpc_dictionary_create(nullptr, nullptr, 0);
        fill(m);
        xpc_connection_send_message(c, m);
        xpc_release(m);
    };
    send([](xpc_object_t m) { xpc_dictionary_set_int64(m, "command", 1); });
    send([](xpc_object_t m) {
        xpc_dictionary_set_int64(m, "command", 3);
        xpc_dictionary_set_bool(m, "started", true);
        xpc_dictionary_set_string(m, "sessionName", "Bench");
    });
    int received = 0;
    sigwait(&stop, &received);
    xpc_connection_cancel(c);
    xpc_release(c);
    return 0;
}

// ---- writer process ----

pid_t spawn(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    return ::posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) == 0 ? pid : -1;
}

void stopProcess(pid_t pid) {
    if (pid <= 0)
        return;
    ::kill(pid, SIGTERM);
    ::waitpid(pid, nullptr, 0);
}

std::string selfPath() {
    char path[4096];
    ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
    return n > 0 ? std::string(path, size_t(n)) : std::string();
}

// Sleeps on the readers' eventfd until every reader's `step` (counter or
// settled) has reached frame `counter`; false after two seconds. Word of
// other frames (the relay's demonstration picture before the writer came)
// is passed over.
bool waitForReaders(int doneFd, Shared& shared, int readerCount, uint32_t counter,
                    std::atomic<uint32_t> ReaderSlot::*step) {
    auto deadline = Clock::now() + std::chrono::seconds(2);
    for (;;) {
        bool all = true;
        for (int i = 0; i < readerCount && all; ++i)
            all = shared.slots[i].*step == counter;
        if (all)
            return true;
        int left = int(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count());
        pollfd p{doneFd, POLLIN, 0};
        if (left <= 0 || ::poll(&p, 1, left) <= 0)
            return false;
        uint64_t n = 0;
        (void)!::read(doneFd, &n, sizeof n);
    }
}

void BM_RelayFanOut(benchmark::State& state) {
    QuorTesting::TempSocketFolder folder;
    const int readerCount = int(state.range(0));
    pid_t relay = spawn({QUOR_RELAY_BINARY});
    std::string socket = folder.path + "/" + SERVICE;
    QuorTesting::eventually([&] { return ::access(socket.c_str(), F_OK) == 0; });

    int sharedFd = ::memfd_create("relay-bench", 0);  // inherited by the readers
    int doneFd = ::eventfd(0, 0);
    int goFd = ::eventfd(0, EFD_SEMAPHORE | EFD_NONBLOCK);  // one token per reader
    if (relay < 0 || sharedFd < 0 || doneFd < 0 || goFd < 0 || ::ftruncate(sharedFd, sizeof(Shared)) != 0) {
        state.SkipWithError("set-up failed");
        stopProcess(relay);
        return;
    }
    auto* shared =
        static_cast<Shared*>(::mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE, MAP_SHARED, sharedFd, 0));
    std::vector<pid_t> readers;
    std::string self = selfPath();
    for (int i = 0; i < readerCount; ++i)
        readers.push_back(spawn({self, "--reader", std::to_string(sharedFd), std::to_string(i), std::to_string(doneFd),
                                 std::to_string(goFd)}));

    std::atomic<uint64_t> active{0};
    ICommunicationServiceWriter::CommunicationServiceWriterProfile profile;
    profile.readerListUpdatedCallback = [&](uint64_t count) { active = count; };
    profile.sessionStatusCallback = [](bool, std::string_view) {};
    auto writer = Builders::createCommunicationServiceClientWriter(std::move(profile));
    writer->connectToService();
    QuorTesting::eventually([&] { return active == uint64_t(readerCount); });

    std::vector<uint8_t> pixels(FRAME_BYTES, 0x33), warmCopy(FRAME_BYTES, 0);
    VCam::Types::VideoFrame frame;
    frame.format = {24, 1280, 720, 30};
    frame.size = FRAME_BYTES;
    frame.data = std::shared_ptr<uint8_t>(pixels.data(), [](uint8_t*) {});
    uint32_t counter = 0;
    std::vector<double> writeUs, writeCpuUs, memcpyUs, readerUs, copyUs, latencyUs;
    bool ok = active == uint64_t(readerCount);
    auto oneFrame = [&](bool record) {
        int64_t baselineStart = nowNs();
        std::memcpy(warmCopy.data(), pixels.data(), FRAME_BYTES);
        int64_t baselineEnd = nowNs();
        benchmark::DoNotOptimize(warmCopy.data());
        // What the readers copy for their baseline.
        QuorIOSurface::copyStreaming(shared->baseline, pixels.data(), FRAME_BYTES);
        ++counter;
        // Latency on even frames, the readers' costs on odd ones.
        const uint32_t turn = counter % 2 == 0 ? BASELINE_LATER : counter % 4 == 1 ? BASELINE_BEFORE : BASELINE_AFTER;
        shared->frame.store(counter, std::memory_order_relaxed);
        shared->turn.store(turn, std::memory_order_release);
        std::memcpy(pixels.data(), &counter, sizeof counter);
        int64_t sent = nowNs(), sentCpu = threadCpuNs();
        writer->writeFrame(frame);
        int64_t written = nowNs(), writtenCpu = threadCpuNs();
        if (!waitForReaders(doneFd, *shared, readerCount, counter, &ReaderSlot::counter))
            return false;
        int64_t last = 0;
        for (int i = 0; i < readerCount; ++i) {
            ReaderSlot& slot = shared->slots[i];
            last = std::max<int64_t>(last, slot.arrivedNs);
            if (record && turn != BASELINE_LATER) {
                readerUs.push_back(double(slot.costNs) / 1e3);
                copyUs.push_back(double(slot.copyNs) / 1e3);
            }
        }
        if (record) {
            memcpyUs.push_back(double(baselineEnd - baselineStart) / 1e3);
            writeUs.push_back(double(written - sent) / 1e3);
            writeCpuUs.push_back(double(writtenCpu - sentCpu) / 1e3);
            if (turn == BASELINE_LATER)
                latencyUs.push_back(double(last - sent) / 1e3);
        }
        if (turn == BASELINE_LATER) {
            uint64_t tokens = uint64_t(readerCount);
            (void)!::write(goFd, &tokens, sizeof tokens);
        }
        return waitForReaders(doneFd, *shared, readerCount, counter, &ReaderSlot::settled);
    };
    const BenchSupport::LoadAverages load;
    for (int i = 0; ok && i < 20; ++i)
        ok = oneFrame(false);  // warm up the relay and the readers
    if (!ok)
        state.SkipWithError("the readers did not start");
    const uint64_t freshBefore = QuorIOSurface::freshMemoryCount();
    for (auto _ : state) {
        if (!ok)
            break;
        if (!oneFrame(true)) {
            state.SkipWithError("a frame did not reach every reader");
            break;
        }
    }
    if (!writeUs.empty()) {
        using BenchSupport::median;
        double w = median(writeUs), m = median(memcpyUs), r = median(readerUs), c = median(copyUs);
        state.counters["writer_us"] = w;
        state.counters["memcpy_us"] = m;
        state.counters["writer_ratio"] = w / m;
        state.counters["writer_cpu_us"] = median(writeCpuUs);
        state.counters["writer_cpu_ratio"] = median(writeCpuUs) / m;
        state.counters["reader_us"] = r;
        state.counters["copy_us"] = c;
        state.counters["reader_ratio"] = r / c;
        state.counters["latency_us"] = median(latencyUs);
        state.counters["fresh_memories_per_frame"] =
            double(QuorIOSurface::freshMemoryCount() - freshBefore) / double(writeUs.size());
        load.record(state);
    }

    writer.reset();
    for (pid_t pid : readers)
        stopProcess(pid);
    stopProcess(relay);
    ::munmap(shared, sizeof(Shared));
    ::close(sharedFd);
    ::close(doneFd);
    ::close(goFd);
}

BENCHMARK(BM_RelayFanOut)->Arg(1)->Arg(4)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    if (argc == 6 && std::strcmp(argv[1], "--reader") == 0)
        return runReader(std::atoi(argv[2]), std::atoi(argv[3]), std::atoi(argv[4]), std::atoi(argv[5]));
    signal(SIGPIPE, SIG_IGN);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
