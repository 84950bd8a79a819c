// The lens audio path: a 60 s WAV decoded into the decoder's 4096-sample
// chunks (no pacing) against libsndfile's sf_readf_short over the same file,
// and one 4096-sample block through the effect chain with the equaliser on
// against a bare loop over ten biquads.
#include <benchmark/benchmark.h>
#include <sndfile.h>

#include <cmath>
#include <vector>

#include "Src/Audio/AudioChain/AudioChainMain.h"
#include "Src/Audio/StreamPlayer/AudioToolbox/internal/DecoderImpl.h"
#include "Src/Common/Threading/ThreadPool.h"
#include "bench/support/PairedRatio.h"
#include "platform/audiotoolbox/tests/support/SoundFiles.h"
#include "testing/base/TempFolder.h"

namespace {

// Both benchmarks reset their input at the start of each pass and time only the processing that
// follows, so opening files and copying samples stay out of the figures. The decoder and the chain
// live through all passes of a run, while their input starts afresh. The last argument of
// runPaired is the size of one pass: 60 seconds of sound for the decoder, 4096 samples for the
// chain.
constexpr int RATE = 44100;
constexpr int SECONDS = 60;
constexpr int BLOCK = 4096;

const std::string& minuteWav() {
    // Both statics are made on the first call and kept until exit. The folder comes first because
    // the path's initialiser writes into it. That first call happens outside a timed region.
    static const QuorTesting::TempFolder folder;
    static const std::string path = Platform::AudioToolbox::Testing::writeWav(
        folder.file("minute.wav"), 1, std::int64_t{RATE} * SECONDS, RATE,
        [](std::int64_t frame, int) { return static_cast<std::int16_t>(8000 * std::sin(frame * 0.0627)); });
    return path;
}

void BM_DecodeMinuteOfWav(benchmark::State& state) {
    auto pool = BV::Threading::ThreadPool::createThreadPool(1, "bench", BV::Threading::ThreadPriority::Default,
                                                            {true, true, 1.0});
    BV::Audio::AudioToolboxAudioDecoder::Impl decoder(pool);
    // The file is mono, so 4096 frames are 4096 shorts. With more channels sf_readf_short would
    // write past this buffer unless it grew with them.
    std::vector<short> frames(BLOCK);
    BenchSupport::runPaired(
        state,
        [&] {
            decoder.open(minuteWav(), nullptr);
            decoder.loops = 1;
            // The loop below runs only while the state is PLAYING and relies on decodeChunk to
            // change it at the end. Without this line it would decode nothing.
            decoder.state = BV::Audio::DecoderState::PLAYING;
            return BenchSupport::secondsOf([&] {
                while (decoder.state == BV::Audio::DecoderState::PLAYING)
                    benchmark::DoNotOptimize(decoder.decodeChunk().get());
            });
        },
        [&] {
            SF_INFO info{};
            SNDFILE* file = sf_open(minuteWav().c_str(), SFM_READ, &info);
            const double seconds = BenchSupport::secondsOf([&] {
                // A return of 0 marks the end. The 2,646,000 frames take 645 full reads, one of
                // 4080 frames and a last empty one.
                while (sf_readf_short(file, frames.data(), BLOCK) > 0)
                    benchmark::DoNotOptimize(frames.data());
            });
            sf_close(file);
            return seconds;
        },
        SECONDS);
}
BENCHMARK(BM_DecodeMinuteOfWav)->UseManualTime()->Unit(benchmark::kMillisecond);

struct Biquad {
    float b0, b1, b2, a1, a2;
    float x1 = 0, x2 = 0, y1 = 0, y2 = 0;
};

void BM_ChainBlockWithEqualiser(benchmark::State& state) {
    BV::AudioChain::AudioChainMain chain;
    chain.init(1, RATE);
    // Looking names up with at makes an unknown one throw, so the benchmark cannot run quietly
    // with the equaliser off.
    const auto& keys = BV::AudioChain::AudioChainMain::strToIntKeyMap();
    chain.setParameter(keys.at("MULTI_EQ_ACTIVE"), 1);
    chain.setParameter(keys.at("MULTI_EQ_BAND5_GAIN"), 12);
    std::vector<float> block(BLOCK), input(BLOCK);
    for (int i = 0; i < BLOCK; ++i)
        input[static_cast<std::size_t>(i)] = 0.1f * std::sin(static_cast<float>(i) * 0.14f);
    // Five values set the coefficients and the history starts at zero. The filter is stable, since
    // 0.91 is below 1 and 1.9 is below 1 + 0.91, so history kept between passes does not blow up.
    std::vector<Biquad> sections(10, Biquad{0.99f, -1.9f, 0.92f, -1.9f, 0.91f});
    BenchSupport::runPaired(
        state,
        [&] {
            // The chain works in place, so each pass needs the input restored; otherwise the
            // boosted output would be filtered again and again.
            block = input;
            return BenchSupport::secondsOf([&] {
                chain.process(block.data(), block.data(), BLOCK);
                benchmark::DoNotOptimize(block.data());
            });
        },
        [&] {
            block = input;
            return BenchSupport::secondsOf([&] {
                for (float& sample : block) {
                    float v = sample;
                    for (Biquad& s : sections) {
                        // Direct form I, with the coefficients already divided by a0.
                        const float y = s.b0 * v + s.b1 * s.x1 + s.b2 * s.x2 - s.a1 * s.y1 - s.a2 * s.y2;
                        // The older value is shifted first; the other order would overwrite x1
                        // before x2 had taken it.
                        s.x2 = s.x1;
                        s.x1 = v;
                        s.y2 = s.y1;
                        s.y1 = y;
                        v = y;
                    }
                    sample = v;
                }
                benchmark::DoNotOptimize(block.data());
            });
        },
        BLOCK);
}
BENCHMARK(BM_ChainBlockWithEqualiser)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace
