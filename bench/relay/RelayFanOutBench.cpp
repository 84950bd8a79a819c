// Frame fan-out through the relay: one writer, 1 / 4 / 16 readers, 1280x720
// RGB frames. Reports the per-frame cost (write until every reader has its
// copy) as a multiple of one 2,764,800-byte memcpy measured in the same run,
// and the writer-to-reader latency.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "CommunicationServiceClient/ICommunicationServiceClient.h"
#include "assistant/Assistant.h"
#include "platform/coremediaio/CoreFoundation.h"
#include "testing/base/TempSocketFolder.h"

namespace {

using namespace VCam::Infrastructure;
using Clock = std::chrono::steady_clock;
constexpr size_t FRAME_BYTES = VCam::Constants::Relay::FRAME_BYTES;

double memcpySeconds() {
  std::vector<uint8_t> from(FRAME_BYTES, 1), to(FRAME_BYTES);
  constexpr int ROUNDS = 20;
  auto began = Clock::now();
  for (int i = 0; i < ROUNDS; ++i) {
    from[0] = uint8_t(i);
    std::memcpy(to.data(), from.data(), FRAME_BYTES);
    benchmark::DoNotOptimize(to.data());
  }
  return std::chrono::duration<double>(Clock::now() - began).count() / ROUNDS;
}

struct Reader {
  std::vector<uint8_t> copy = std::vector<uint8_t>(FRAME_BYTES);  // as the plug-in copies each frame
  std::atomic<uint32_t> lastCounter{0};
  std::atomic<int64_t> lastArrivalNs{0};
  std::unique_ptr<ICommunicationServiceReader> client;
};

void BM_RelayFanOut(benchmark::State& state) {
  QuorTesting::TempSocketFolder folder;
  auto service = Builders::createAssistantService(VCam::Constants::Relay::SERVICE_NAME);
  if (!service) {
    state.SkipWithError("relay not created");
    return;
  }
  std::thread runner([&] { service->startServiceSync(); });

  const int readerCount = int(state.range(0));
  std::vector<std::unique_ptr<Reader>> readers;
  for (int i = 0; i < readerCount; ++i) {
    auto r = std::make_unique<Reader>();
    ICommunicationServiceReader::CommunicationServiceReaderProfile profile;
    Reader* raw = r.get();
    profile.frameCallback = [raw](const VCam::Types::VideoFrame& frame) {
      if (frame.size != FRAME_BYTES) return;
      std::memcpy(raw->copy.data(), frame.data.get(), FRAME_BYTES);
      uint32_t counter;
      std::memcpy(&counter, raw->copy.data(), sizeof counter);
      raw->lastArrivalNs = Clock::now().time_since_epoch().count();
      raw->lastCounter = counter;
    };
    r->client = Builders::createCommunicationServiceClientReader(std::move(profile), "Bench");
    r->client->connectToService();
    r->client->startSession();
    readers.push_back(std::move(r));
  }
  std::atomic<uint64_t> active{0};
  ICommunicationServiceWriter::CommunicationServiceWriterProfile profile;
  profile.readerListUpdatedCallback = [&](uint64_t count) { active = count; };
  profile.sessionStatusCallback = [](bool, std::string_view) {};
  auto writer = Builders::createCommunicationServiceClientWriter(std::move(profile));
  writer->connectToService();
  for (int i = 0; i < 500 && active != uint64_t(readerCount); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));

  std::vector<uint8_t> pixels(FRAME_BYTES, 0x33);
  VCam::Types::VideoFrame frame;
  frame.format = {24, 1280, 720, 30};
  frame.size = FRAME_BYTES;
  frame.data = std::shared_ptr<uint8_t>(pixels.data(), [](uint8_t*) {});
  const double copySeconds = memcpySeconds();
  uint32_t counter = 0;
  double frameSeconds = 0, latencySeconds = 0, writeSeconds = 0;
  int64_t frames = 0;
  for (auto _ : state) {
    ++counter;
    std::memcpy(pixels.data(), &counter, sizeof counter);
    auto sent = Clock::now();
    writer->writeFrame(frame);
    writeSeconds += std::chrono::duration<double>(Clock::now() - sent).count();
    bool all = false;
    auto deadline = sent + std::chrono::seconds(2);
    while (!all && Clock::now() < deadline) {
      all = true;
      for (auto& r : readers)
        if (r->lastCounter != counter) all = false;
      if (!all) std::this_thread::yield();
    }
    if (!all) {
      state.SkipWithError("a frame did not reach every reader");
      break;
    }
    auto done = Clock::now();
    frameSeconds += std::chrono::duration<double>(done - sent).count();
    for (auto& r : readers)
      latencySeconds += std::chrono::duration<double>(Clock::time_point(Clock::duration(r->lastArrivalNs.load())) - sent).count();
    ++frames;
  }
  if (frames > 0) {
    state.counters["memcpy_ratio"] = (frameSeconds / double(frames)) / copySeconds;
    state.counters["latency_us"] = latencySeconds / double(frames * readerCount) * 1e6;
    state.counters["memcpy_us"] = copySeconds * 1e6;
    state.counters["write_us"] = writeSeconds / double(frames) * 1e6;  // the writer's own cost
  }

  writer.reset();
  readers.clear();
  CFRunLoopStop(CFRunLoopGetMain());
  runner.join();
  service.reset();
}

BENCHMARK(BM_RelayFanOut)->Arg(1)->Arg(4)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
