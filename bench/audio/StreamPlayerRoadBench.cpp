// The stream player's road per second of sound: a 20 s WAV decoded into the
// decoder's 4096-sample chunks (no pacing), each rendered to stereo by a
// virtual sound source with every effect on and handed to our speaker output,
// which resamples it to the output format; against FFmpeg decoding and
// libswresample alone (Platform::AV::AudioTrackReader) on the same file.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "Src/Common/Threading/ThreadPool.h"
#include "Src/Audio/SpeakerOutput/QueueSpeakerOutput.h"
#include "Src/Audio/Spatial/VirtualSoundSource.h"
#include "Src/Audio/StreamPlayer/AudioToolbox/internal/DecoderImpl.h"
#include "bench/support/PairedRatio.h"
#include "platform/audiotoolbox/tests/support/SoundFiles.h"
#include "platform/avfoundation/Asset.h"
#include "platform/avfoundation/AudioTrackReader.h"
#include "testing/base/TempFolder.h"

namespace {

// Used for the length of the file as well as its sample rate, so SECONDS stays true if the rate is
// changed.
constexpr int RATE = 44100;
constexpr int SECONDS = 20;

// The statics are set up on the first call, so the 882000 frames are written once and both sides
// read the same file. folder comes before path because path is made from it, and it lives until
// the program ends.
const std::string& soundFile() {
    static const QuorTesting::TempFolder folder;
    static const std::string path = Platform::AudioToolbox::Testing::writeWav(
        folder.file("sound.wav"), 1, std::int64_t{RATE} * SECONDS, RATE,
        [](std::int64_t frame, int) { return static_cast<std::int16_t>(8000 * std::sin(frame * 0.0627)); });
    return path;
}

std::shared_ptr<BV::Audio::VirtualSoundSource> everyEffectOn() {
    auto source = std::make_shared<BV::Audio::VirtualSoundSource>();
    source->setActive(true);
    source->setDistanceEffectActive(true);
    source->setPanEffectActive(true);
    source->setDirectivityEffectActive(true);
    source->setDopplerEffectActive(true);
    source->setHRTFEffectActive(true);
    source->setDecorrelationEffectActive(true);
    source->setDirectivityEffectShapeFactor(0.5f);
    source->setRotation(0.7f);
    // The position is set twice on purpose of movement: between the calls the source shifts by 0.2
    // in x and -0.1 in z, so it is left having moved and not merely placed.
    source->setPosition({1.0f, 0.3f, 2.0f}, 1.0f / 30);
    source->setPosition({1.2f, 0.3f, 1.9f}, 1.0f / 30);
    return source;
}

// Decoder, source, speaker and reader are built once and reused by every round; the lambdas rewind
// them outside the timed parts.
void BM_StreamPlayerRoadPerSecond(benchmark::State& state) {
    auto pool = BV::Threading::ThreadPool::createThreadPool(1, "bench", BV::Threading::ThreadPriority::Default,
                                                            {true, true, 1.0});
    BV::Audio::AudioToolboxAudioDecoder::Impl decoder(pool);
    auto source = everyEffectOn();
    auto speaker = BV::Audio::QueueSpeakerOutputFactory().createSpeakerOutput(nullptr);
    // The callback holds its own shared_ptr to the source, so the source lives as long as the
    // speaker may call it. The effects are therefore paid for inside processAudio.
    speaker->setProcessCallback([source](std::int16_t* samples, std::size_t count, std::size_t size) {
        source->processAudioChunk(samples, count, size);
    });

    std::string error;
    auto reader = Platform::AV::AudioTrackReader::create(Platform::AV::Asset::withFilePath(soundFile()), error);
    // Without a reader there is no baseline to compare with, so the benchmark ends with the
    // reader's own message before any round is run.
    if (!reader) {
        state.SkipWithError(error.c_str());
        return;
    }
    std::vector<float> decoded;
    BenchSupport::runPaired(
        state,
        [&] {
            // Opening the file and setting the playing state are left out of the time. One loop is
            // asked for because the timed loop below ends only when the decoder leaves PLAYING.
            decoder.open(soundFile(), nullptr);
            decoder.loops = 1;
            decoder.state = BV::Audio::DecoderState::PLAYING;
            const double seconds = BenchSupport::secondsOf([&] {
                // A call may give no chunk while the state is still PLAYING; the loop then just
                // asks again, so an empty result is not taken for the end.
                while (decoder.state == BV::Audio::DecoderState::PLAYING)
                    if (auto chunk = decoder.decodeChunk())
                        speaker->processAudio(std::move(chunk));
            });
            // Done after the clock has stopped, so that a round does not begin with what the
            // previous one left in the speaker.
            speaker->reset();
            return seconds;
        },
        [&] {
            // The last round left the reader at the end of the track; without the seek the next
            // one would have nothing to decode. clear() keeps the vector's capacity.
            reader->seek(0);
            decoded.clear();
            return BenchSupport::secondsOf([&] {
                double start = 0;
                // The body is empty because read does all the work; a result of 0 or less ends the
                // loop.
                while (reader->read(decoded, start) > 0) {
                }
                benchmark::DoNotOptimize(decoded.data());
            });
        },
        SECONDS);
}
BENCHMARK(BM_StreamPlayerRoadPerSecond)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
