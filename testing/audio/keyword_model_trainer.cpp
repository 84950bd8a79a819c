// Makes the keyword fixtures: espeak-ng says "stop", "go" and other words in
// several voices, rates and pitches, sox resamples them to 16 and 44.1 kHz and
// makes noise; the engine's converter and MFCC extractor turn them into the
// frames the live detector sees; a seeded fit makes the network. Then it writes
// held-out test clips and checks the network scores them apart.
//   keyword-model-trainer   (writes to the fixture folder)

#include "Src/Common/Base/ProgramStartUp.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>

#include "Src/Audio/AudioChain/SampleRateConvertor.h"
#include "Src/Audio/KeywordDetector/AudioFeatureExtractor.h"
#include "Src/Audio/KeywordDetector/DataStream.h"
#include "Src/Audio/KeywordDetector/DnnFeatureProcessor.h"
#include "testing/audio/KeywordFixture.h"
#include "testing/audio/KeywordNetworkFit.h"
#include "testing/audio/SpeechClips.h"

namespace {

using namespace KeywordTraining;

namespace Settings {
// At 8000 Hz a hop of 80 samples is 10 ms and a frame of 200 is 25 ms, the same sizes featuresOf
// gives the extractor. They must stay equal, or the labels would slide against the feature frames.
constexpr int RATE = 8000;
constexpr int HOP = 80;
constexpr int FRAME = 200;
// Gives 2400 samples, exactly 30 hops. A pad that is no whole number of hops would lose its
// remainder when activeFrames turns it into a frame shift.
constexpr double PAD_SECONDS = 0.3;
// A frame is part of the word when its energy is within 20 dB of the loudest.
constexpr double ACTIVE_FRACTION = 0.01;
}  // namespace Settings

// Host-rate samples as the keyword sub-processor turns them into 8000 Hz.
std::vector<float> toDetectorRate(const std::vector<float>& samples, int rate) {
    BV::SampleRateConvertor convertor;
    constexpr int CAPACITY = 65536;
    convertor.init(rate, Settings::RATE, CAPACITY);
    std::vector<float> out, block(CAPACITY);
    const auto slice = static_cast<std::size_t>(convertor.maxInputPerCall());
    for (std::size_t at = 0; at < samples.size(); at += slice) {
        int count = 0;
        convertor.process(samples.data() + at, block.data(), static_cast<int>(std::min(slice, samples.size() - at)),
                          &count);
        out.insert(out.end(), block.begin(), block.begin() + count);
    }
    return out;
}

std::vector<std::vector<float>> featuresOf(const std::vector<float>& samples) {
    MfccFeatureExtractor extractor(25, 10, Settings::RATE, 13, 4000, 4000, 0, false);
    const auto block = extractor.getAudioFeatures(samples.data(), static_cast<int>(samples.size()));
    // Turns the extractor's layout, one row per coefficient, into one vector per frame, as the fit
    // and stopScore index it.
    std::vector<std::vector<float>> frames(static_cast<std::size_t>(block->frameCount), std::vector<float>(13));
    for (int f = 0; f < 13; ++f)
        for (int t = 0; t < block->frameCount; ++t)
            frames[t][f] = block->data[f][t];
    return frames;
}

// The frames from the first to the last whose energy makes them part of the word.
std::pair<int, int> activeFrames(const std::vector<float>& word, int offset) {
    std::vector<double> energy;
    for (std::size_t start = 0; start + Settings::FRAME <= word.size(); start += Settings::HOP) {
        double sum = 0.0;
        for (int i = 0; i < Settings::FRAME; ++i)
            sum += static_cast<double>(word[start + i]) * word[start + i];
        energy.push_back(sum);
    }
    const double loudest = energy.empty() ? 0.0 : *std::max_element(energy.begin(), energy.end());
    int first = -1, last = -1;
    for (std::size_t t = 0; t < energy.size(); ++t)
        if (energy[t] > loudest * Settings::ACTIVE_FRACTION) {
            if (first < 0)
                first = static_cast<int>(t);
            last = static_cast<int>(t);
        }
    const int shift = offset / Settings::HOP;
    return {first + shift, last + shift};
}

// Collects the training clips. The order of the members matters: background is made by speech
// while the object is being constructed, so speech must stay declared before it.
struct Trainer {
    explicit Trainer(const std::string& work) : speech(work) {}
    SpeechClips speech;
    std::mt19937 random{11};
    // Half a minute of noise made once, about 240000 samples at the detector rate; clips cut
    // random stretches from it instead of running sox each time.
    std::vector<float> background = toDetectorRate(speech.noise("pinknoise", 30.0, 1.0, 16000), 16000);
    std::vector<LabelledClip> clips;

    // The word (class label; 0 for other words) padded with background noise of `noise` amplitude.
    void addWord(const std::string& word, int label, const Voice& voice, int rate, float gain, float noise) {
        // Energy is later measured on this unpadded copy, before noise is added, so the background
        // cannot widen the labelled range.
        std::vector<float> spoken = toDetectorRate(speech.say(word, voice, rate), rate);
        for (float& v : spoken)
            v *= gain;
        const int pad = static_cast<int>(Settings::PAD_SECONDS * Settings::RATE);
        std::vector<float> sequence(static_cast<std::size_t>(pad), 0.0f);
        sequence.insert(sequence.end(), spoken.begin(), spoken.end());
        sequence.resize(sequence.size() + static_cast<std::size_t>(pad), 0.0f);
        addBackground(sequence, noise);
        LabelledClip clip;
        clip.frames = featuresOf(sequence);
        clip.labels.assign(clip.frames.size(), 0);
        const auto [first, last] = activeFrames(spoken, pad);
        // Other words have label 0 and skip the loop. The upper check guards against the extractor
        // giving fewer frames than the energy count suggests.
        for (int t = std::max(first, 0); label > 0 && t <= last && t < static_cast<int>(clip.labels.size()); ++t)
            clip.labels[static_cast<std::size_t>(t)] = label;
        clips.push_back(std::move(clip));
    }
    // Background alone, labelled 0 throughout, made directly at the detector rate without a
    // conversion.
    void addNoise(double seconds, float noise) {
        std::vector<float> sequence(static_cast<std::size_t>(seconds * Settings::RATE), 0.0f);
        addBackground(sequence, noise);
        LabelledClip clip;
        clip.frames = featuresOf(sequence);
        clip.labels.assign(clip.frames.size(), 0);
        clips.push_back(std::move(clip));
    }
    // Loud noise heard through the host rate's conversion.
    void addNoiseClip(const std::string& kind, int rate, float volume) {
        LabelledClip clip;
        clip.frames = featuresOf(toDetectorRate(speech.noise(kind, 2.0, volume, rate), rate));
        clip.labels.assign(clip.frames.size(), 0);
        clips.push_back(std::move(clip));
    }
    void addBackground(std::vector<float>& sequence, float noise) {
        // The sequence must be shorter than the background, because these sizes are unsigned and
        // the difference would wrap. For 2 seconds, 16000 samples, the start can be as late as
        // about 224000.
        std::uniform_int_distribution<std::size_t> start(0, background.size() - sequence.size() - 1);
        const std::size_t at = start(random);
        for (std::size_t i = 0; i < sequence.size(); ++i)
            sequence[i] += noise * background[at + i];
    }
};

// Runs a whole clip through the path used for training, so the score reflects the network and not
// a difference in the features. Each row of the matrix is one frame, and entry 0 of the result
// belongs to the first keyword, "stop".
float stopScore(TNet::Network& network, const std::vector<float>& samples, int rate) {
    const auto frames = featuresOf(toDetectorRate(samples, rate));
    TNet::Matrix<float> input(frames.size(), 13), output;
    for (std::size_t t = 0; t < frames.size(); ++t)
        for (std::size_t f = 0; f < 13; ++f)
            input(t, f) = frames[t][f];
    network.Propagate(input, output);
    return DnnFeatureProcessor::evaluate(output, 2, 24.0f, 24.0f).at(0);
}

int train() {
    namespace fs = std::filesystem;
    const std::string folder = KeywordFixture::folder();
    const std::string work = folder + "/work";
    // Must come before the trainer, whose construction already writes noise files into this
    // folder.
    fs::create_directories(work);
    Trainer trainer(work);
    const std::vector<std::string> voices{"en", "en-us", "en+f2", "en-us+m3"};
    const int speeds[] = {120, 150, 190, 230};
    const int pitches[] = {25, 50, 75};
    const int rates[] = {16000, 44100};
    std::uniform_real_distribution<float> gain(0.3f, 1.0f);
    // Background never silent to the sample: a silent frame's log energy is -inf.
    std::uniform_real_distribution<float> noise(0.002f, 0.03f);
    for (const auto& name : voices)
        for (int speed : speeds)
            for (int pitch : pitches)
                for (int rate : rates) {
                    const Voice voice{name, speed, pitch};
                    // The labels 1 and 2 are the model's output columns and follow the order of
                    // KeywordFixture::Layout::KEYWORDS.
                    trainer.addWord("stop", 1, voice, rate, gain(trainer.random), noise(trainer.random));
                    trainer.addWord("go", 2, voice, rate, gain(trainer.random), noise(trainer.random));
                }
    // Several share sounds with the keywords, such as "top" and "stock" with "stop". As class 0
    // they teach the network not to fire on a part of the word.
    const std::vector<std::string> others{"top", "so", "no", "hello", "yes", "okay", "stock", "low", "shop", "coat"};
    for (const auto& word : others)
        for (const auto& name : voices)
            for (int speed : {140, 200})
                trainer.addWord(word, 0, Voice{name, speed, 50}, 16000, gain(trainer.random), noise(trainer.random));
    // The factor grows with i, so the levels run from 0.0006 at the quietest to 0.144 at the
    // loudest.
    for (int i = 0; i < 16; ++i)
        trainer.addNoise(2.0, 0.3f * noise(trainer.random) * static_cast<float>(i + 1));
    for (const char* kind : {"whitenoise", "pinknoise", "brownnoise"})
        for (int rate : rates)
            for (float volume : {0.02f, 0.06f, 0.15f, 0.3f})
                trainer.addNoiseClip(kind, rate, volume);
    // The loops add 192 keyword clips, 80 of other words, 16 of background and 24 of loud noise,
    // 312 in all.
    std::printf("%zu clips\n", trainer.clips.size());

    // The default of 3 classes has to stay above the highest label used, 2, or the fit throws.
    FitSettings settings;
    settings.epochs = 20;
    auto network = fitKeywordNetwork(trainer.clips, settings);
    std::ofstream(KeywordFixture::textModel(), std::ios::binary) << networkText(*network);
    const auto stream = std::make_shared<BIN::DataStream>();
    network->WriteToStream(stream);
    std::ofstream(KeywordFixture::binaryModel(), std::ios::binary)
        .write(reinterpret_cast<const char*>(stream->getData()), static_cast<std::streamsize>(stream->getSize()));

    // Test clips: a rate and pitch the fit never heard.
    using namespace KeywordFixture::Layout;
    // The voice "en" itself is among the trained ones; the speed of 170 and the pitch of 60 are
    // what is new.
    const Voice held{"en", 170, 60};
    bool apart = true;
    for (int rate : RATES) {
        // The words over a faint noise floor, as a microphone hears them.
        const std::vector<float> floor =
            trainer.speech.noise("whitenoise", LEAD_SECONDS + TRAIL_SECONDS + 1.0, 0.002, rate);
        auto padded = [&](const std::vector<float>& middle) {
            std::vector<float> out(static_cast<std::size_t>(LEAD_SECONDS * rate), 0.0f);
            out.insert(out.end(), middle.begin(), middle.end());
            out.resize(out.size() + static_cast<std::size_t>(TRAIL_SECONDS * rate), 0.0f);
            // The floor lasts 5 seconds and the padding takes 4, so a word longer than a second
            // leaves the end of the clip without noise. The size check covers that case.
            for (std::size_t i = 0; i < out.size() && i < floor.size(); ++i)
                out[i] += floor[i];
            return out;
        };
        // Noise and silence skip the padding. The silence clip stays at exact zeros, which the
        // training clips avoid, so it also tests how the score copes with such frames.
        const std::vector<std::pair<std::string, std::vector<float>>> clips{
            {"stop", padded(trainer.speech.say("stop", held, rate))},
            {"go", padded(trainer.speech.say("go", held, rate))},
            {"noise", trainer.speech.noise("whitenoise", LEAD_SECONDS + TRAIL_SECONDS + 0.5, 0.1, rate)},
            {"silence",
             std::vector<float>(static_cast<std::size_t>((LEAD_SECONDS + TRAIL_SECONDS + 0.5) * rate), 0.0f)}};
        for (const auto& [name, samples] : clips) {
            trainer.speech.writeWav(KeywordFixture::clip(name, rate), samples, rate);
            const float score = stopScore(*network, samples, rate);
            std::printf("%s at %d Hz: stop score %.3f\n", name.c_str(), rate, static_cast<double>(score));
            // The margin demands more than the threshold: "stop" must score above 0.55 and the
            // other clips below 0.25. A score that is not a number fails either comparison.
            apart = apart && (name == "stop" ? score > THRESHOLD + 0.15f : score < THRESHOLD - 0.15f);
        }
    }
    // Removes only the intermediate audio. The models and test clips stay even when the check
    // fails, so the exit status tells whether they are usable.
    fs::remove_all(work);
    if (!apart)
        std::fprintf(stderr, "keyword-model-trainer: the fitted network does not tell the clips apart\n");
    return apart ? 0 : 1;
}

}  // namespace

int main() {
    BV::StartUp::initialiseProgram();
    // A failed sox or espeak-ng run and rejected training data both arrive here as exceptions and
    // end in status 1, like a failed check.
    try {
        return train();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "keyword-model-trainer: %s\n", error.what());
        return 1;
    }
}
