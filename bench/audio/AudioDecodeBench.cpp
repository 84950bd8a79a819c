// The player's sound path per second of audio: AAC decoded from an MP4 and
// resampled to the output format, against a bare copy of the same amount of
// output PCM.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "bench/support/PairedRatio.h"
#include "platform/audioqueue/AudioOutput.h"
#include "platform/avfoundation/AudioTrackReader.h"
#include "platform/avfoundation/tests/support/ClipWriter.h"
#include "testing/base/TempFolder.h"

namespace {

namespace Out = Platform::AudioQueue::OutputFormat;
// The clip and its reader are made once, and each pass rewinds the reader and decodes the whole
// clip into one reused vector. The baseline copies as many floats as CLIP_SECONDS of output hold,
// and the same constant is given to runPaired so that both costs are per second.
constexpr int CLIP_SECONDS = 2;

// The clip of the run, in a folder removed at exit.
const std::string& toneClip() {
    static const QuorTesting::TempFolder folder;
    // The lambda needs no capture because folder is static. It runs once, on the first call,
    // before any timing.
    static const std::string path = [] {
        const std::string file = folder.file("tone.mp4");
        Platform::AV::Testing::ClipOptions options;
        // 60 frames, two seconds at 30 per second, so the clip's length follows CLIP_SECONDS.
        options.frames = 30 * CLIP_SECONDS;
        options.sound = true;
        options.tonesHz = {440, 880};
        return Platform::AV::Testing::writeClip(file, options);
    }();
    return path;
}

void BM_DecodeAndResamplePerSecond(benchmark::State& state) {
    auto asset = Platform::AV::Asset::withFilePath(toneClip());
    std::string error;
    auto reader = Platform::AV::AudioTrackReader::create(asset, error);
    if (!reader) {
        // The return must follow, as a benchmark marked as skipped must not go on to its timing
        // loop.
        state.SkipWithError(error.c_str());
        return;
    }
    std::vector<float> decoded;
    // Room for one second more than the clip, so that growth of the vector is not timed; clear
    // keeps this capacity between passes.
    decoded.reserve(static_cast<std::size_t>(CLIP_SECONDS + 1) * Out::SAMPLE_RATE * Out::CHANNELS);
    const std::vector<float> pcm(static_cast<std::size_t>(CLIP_SECONDS) * Out::SAMPLE_RATE * Out::CHANNELS, 0.25f);
    std::vector<float> copy(pcm.size());
    BenchSupport::runPaired(
        state,
        [&] {
            // Rewinding is not timed, but without it a later pass would start at the end of the
            // clip.
            reader->seek(0);
            decoded.clear();
            return BenchSupport::secondsOf([&] {
                double start = 0;
                // A result of zero or less ends the loop, so a negative one stops it as well.
                while (reader->read(decoded, start) > 0) {
                }
                benchmark::DoNotOptimize(decoded.data());
            });
        },
        [&] {
            return BenchSupport::secondsOf([&] {
                std::memcpy(copy.data(), pcm.data(), pcm.size() * sizeof(float));
                benchmark::DoNotOptimize(copy.data());
                // Makes the compiler treat the copied bytes as read, so the memcpy has to be
                // carried out.
                benchmark::ClobberMemory();
            });
        },
        CLIP_SECONDS);
}
BENCHMARK(BM_DecodeAndResamplePerSecond)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace
