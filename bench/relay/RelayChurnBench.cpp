// Connection churn against the relay run in this process: every cycle a
// reader connects, subscribes, starts its session, asks for the formats (its
// reply shows the relay has handled the rest) and goes away. The resident
// memory is printed at intervals, once the relay has let go of every peer
// (the process's thread count is back to its figure before the loop), next to
//   rss_start_kb     the process before the first cycle, and
//   rss_baseline_kb  after as many cycles of the same loop that only build
//                    and drop the readers, never connecting,
// with ratio = rss / rss_baseline. A relay that keeps state per connection
// grows with the cycles; one that does not levels off after the first
// intervals (late_growth_kb: the growth over the second half of the run).
// Under AddressSanitizer heap_kb is the live heap besides (the resident
// figure there is the sanitizer's quarantine, until it is full).
// QUOR_RELAY_CHURN_CYCLES sets the number of cycles (default 1000).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QUOR_CHURN_HEAP 1
#endif
#elif defined(__SANITIZE_ADDRESS__)
#define QUOR_CHURN_HEAP 1
#endif
#ifdef QUOR_CHURN_HEAP
#include <sanitizer/allocator_interface.h>
#endif

#include "CommunicationServiceClient/ICommunicationServiceClient.h"
#include "bench/support/PairedRatio.h"
#include "assistant/Assistant.h"
#include "platform/coremediaio/CoreFoundation.h"
#include "platform/syslog/SystemLog.h"
#include "testing/base/TempSocketFolder.h"

namespace {

using namespace VCam::Infrastructure;

// A field of /proc/self/status ("VmRSS", "Threads"), in its own unit.
long statusField(const std::string& name) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.compare(0, name.size() + 1, name + ":") == 0)
            return std::strtol(line.c_str() + name.size() + 1, nullptr, 10);
    return -1;
}

long heapKb() {
#ifdef QUOR_CHURN_HEAP
    return long(__sanitizer_get_current_allocated_bytes() / 1024);
#else
    return -1;
#endif
}

// Until the peers' threads have ended (bounded: a stuck peer shows as
// a higher thread figure in the output rather than a hang).
long settledRss(long threads) {
    for (int i = 0; i < 500 && statusField("Threads") > threads; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return statusField("VmRSS");
}

std::unique_ptr<ICommunicationServiceReader> makeReader() {
    ICommunicationServiceReader::CommunicationServiceReaderProfile profile;
    profile.frameCallback = [](const VCam::Types::VideoFrame&) {};
    return Builders::createCommunicationServiceClientReader(std::move(profile), "churn");
}

// One reader's whole visit; false when the relay did not answer.
bool visit() {
    auto reader = makeReader();
    VCam::Types::VideoFormatList formats;
    return reader && reader->connectToService() && reader->startSession() && reader->getFormats(formats);
}

// The thread count of the process with the relay serving and no peer: the
// first figure that holds for a tenth of a second after a visit.
long idleThreads() {
    long last = statusField("Threads");
    for (int steady = 0, i = 0; steady < 10 && i < 500; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        const long now = statusField("Threads");
        steady = now == last ? steady + 1 : 0;
        last = now;
    }
    return last;
}

void BM_RelayConnectionChurn(benchmark::State& state) {
    const char* env = std::getenv("QUOR_RELAY_CHURN_CYCLES");
    const long cycles = env ? std::max(10L, std::strtol(env, nullptr, 10)) : 1000;
    const long interval = cycles / 10;
    // The relay notes every connection in the system log: not the host's.
    Platform::Syslog::setSink([](int, std::string_view) {});
    QuorTesting::TempSocketFolder folder;
    AssistantService relay = Builders::createAssistantService(VCam::Constants::Relay::SERVICE_NAME);
    if (!relay) {
        state.SkipWithError("the relay cannot listen");
        Platform::Syslog::setSink(nullptr);
        return;
    }
    std::thread runner([&] { relay->startServiceSync(); });
    long failures = visit() ? 0 : 1;  // the relay is serving from here on
    const long threads = idleThreads();
    const BenchSupport::LoadAverages load;
    for (auto _ : state) {
        const long start = settledRss(threads);
        for (long i = 0; i < cycles; ++i)
            benchmark::DoNotOptimize(makeReader());
        const long baseline = settledRss(threads);
        std::printf("churn: rss_start_kb=%ld rss_baseline_kb=%ld (%ld cycles without connecting) heap_kb=%ld\n", start,
                    baseline, cycles, heapKb());
        long half = 0, rss = baseline;
        for (long i = 1; i <= cycles; ++i) {
            if (!visit())
                ++failures;
            if (i % interval == 0) {
                rss = settledRss(threads);
                if (i == 5 * interval)
                    half = rss;
                std::printf("churn: cycles=%ld rss_kb=%ld ratio=%.3f threads=%ld heap_kb=%ld\n", i, rss,
                            double(rss) / double(baseline), statusField("Threads"), heapKb());
                std::fflush(stdout);
            }
        }
        state.counters["rss_start_kb"] = double(start);
        state.counters["rss_baseline_kb"] = double(baseline);
        state.counters["rss_kb"] = double(rss);
        state.counters["ratio"] = double(rss) / double(baseline);
        load.record(state);
        state.counters["late_growth_kb"] = double(rss - (half ? half : rss));
        state.counters["failures"] = double(failures);
    }
    CFRunLoopStop(CFRunLoopGetMain());
    runner.join();
    relay.reset();
    Platform::Syslog::setSink(nullptr);
    if (failures)
        state.SkipWithError("cycles failed to reach the relay");
}

}  // namespace

BENCHMARK(BM_RelayConnectionChurn)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
