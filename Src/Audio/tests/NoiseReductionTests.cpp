#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "Src/Audio/AudioChain/AudioChainMain.h"

namespace BV::AudioChain {
namespace {

constexpr int RATE = 48000;
constexpr double PI = 3.14159265358979323846;

int key(const char* name) { return AudioChainMain::strToIntKeyMap().at(name); }

std::vector<float> noise(int count, float amplitude, unsigned seed) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> value(-amplitude, amplitude);
    std::vector<float> samples(static_cast<std::size_t>(count));
    for (float& sample : samples)
        sample = value(random);
    return samples;
}

class NoiseReductionTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(chain.init(1, RATE), 0); }
    void set(const char* name, float value) { EXPECT_EQ(chain.setParameter(key(name), value), 0) << name; }
    float get(const char* name) const {
        float value = -12345.0f;
        EXPECT_EQ(chain.getParameter(key(name), &value), 0) << name;
        return value;
    }
    std::vector<float> run(std::vector<float> samples) {
        chain.process(samples.data(), samples.data(), static_cast<int>(samples.size()));
        return samples;
    }
    AudioChainMain chain;
};

TEST_F(NoiseReductionTest, DefaultsAndClamps) {
    EXPECT_EQ(get("NOISE_REDUCTION_NOISE_LEVEL"), -90.0f);
    EXPECT_EQ(get("VAD_SPEECH_SILENCE_PROBABILITY"), 0.2f);
    EXPECT_EQ(get("VAD_SILENCE_SPEECH_PROBABILITY"), 0.1f);
    struct Case {
        const char* name;
        float value;
        float stored;
    };
    for (const Case& c : std::vector<Case>{{"VAD_SPEECH_SILENCE_PROBABILITY", 0.5f, 0.5f},
                                           {"VAD_SILENCE_SPEECH_PROBABILITY", 2, 0.99f},
                                           {"VAD_SPEECH_SILENCE_PROBABILITY", 0, 0.001f},
                                           {"NOISE_REDUCTION_MODE", 9, 8},
                                           {"NOISE_REDUCTION_AMOUNT", 500, 400},
                                           {"PARAM_ID_VAD_SMOOTH_FACTOR", 1, 0.99f},
                                           {"NOISE_REDUCTION_APRIORI_SNR_MIN", 5, 0}}) {
        set(c.name, c.value);
        EXPECT_EQ(get(c.name), c.stored) << c.name << " " << c.value;
    }
    float unused = 0;
    EXPECT_EQ(chain.getParameter(0x0F0006, &unused), 1);
}

TEST_F(NoiseReductionTest, MeasuringModeDelaysByTheFrameAndDryModeDoesNot) {
    set("NOISE_REDUCTION_ACTIVE", 1);
    // The noise estimate first leaves 0 after 96 frames of 256 samples.
    const auto input = noise(32 * 1024, 0.3f, 1);
    const auto delayed = run(input);
    for (std::size_t i = 0; i < 1024; ++i)
        ASSERT_EQ(delayed[i], 0.0f) << i;
    for (std::size_t i = 3 * 1024; i < delayed.size(); ++i)
        ASSERT_NEAR(delayed[i], input[i - 1024], 1e-5) << i;
    EXPECT_GT(get("NOISE_REDUCTION_NOISE_LEVEL"), -90.0f);
    EXPECT_GT(get("STATE_NOISE_REDUCTION_SPEECH_LEVEL"), 1e-3f);

    set("NOISE_REDUCTION_MODE", 5);
    const auto more = noise(2048, 0.3f, 2);
    EXPECT_EQ(run(more), more);
}

TEST_F(NoiseReductionTest, VoiceActivityAloneRunsTheDelayedPath) {
    set("VAD_ACTIVE", 1);
    const auto input = noise(4 * 1024, 0.3f, 3);
    const auto out = run(input);
    EXPECT_EQ(out[100], 0.0f);
    EXPECT_NEAR(out[3000], input[3000 - 1024], 1e-5);
    const float presence = get("VAD_SPEECH_PRESENCE_PROBABILITY");
    EXPECT_TRUE(std::isfinite(presence));
}

TEST_F(NoiseReductionTest, ImprovesTheSignalToNoiseRatioOfASineInNoise) {
    // A steady tone is stationary like noise: the tone sounds 0.4 s of every
    // second, so the minimum statistics find the noise floor in its pauses.
    set("NOISE_REDUCTION_ACTIVE", 1);
    set("NOISE_REDUCTION_MODE", 1);
    const int count = 6 * RATE;
    auto clean = std::vector<float>(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        const bool sounding = i % RATE < RATE * 4 / 10;
        clean[static_cast<std::size_t>(i)] =
            sounding ? static_cast<float>(0.3 * std::sin(2 * PI * 1000 * i / RATE)) : 0.0f;
    }
    const auto hiss = noise(count, 0.1f, 4);
    std::vector<float> input(clean);
    for (std::size_t i = 0; i < input.size(); ++i)
        input[i] += hiss[i];
    const auto out = run(input);
    // Inside the last three tones, past their onsets, against the clean input 1024 samples late.
    double signal = 0, before = 0, after = 0;
    for (int second = 3; second < 6; ++second) {
        for (int i = second * RATE + 4096; i < second * RATE + RATE * 4 / 10; ++i) {
            const auto at = static_cast<std::size_t>(i);
            const double reference = clean[at - 1024];
            signal += reference * reference;
            before += double{hiss[at - 1024]} * hiss[at - 1024];
            after += (out[at] - reference) * (out[at] - reference);
        }
    }
    EXPECT_GT(10 * std::log10(signal / after), 10 * std::log10(signal / before) + 6);
}

TEST_F(NoiseReductionTest, StaysFiniteOnNoiseAtEveryRateInEveryMode) {
    for (const int rate : {8000, 44100, 48000, 96000}) {
        for (const float mode : {1.0f, 3.0f, 7.0f}) {
            ASSERT_EQ(chain.init(1, rate), 0);
            set("NOISE_REDUCTION_ACTIVE", 1);
            set("VAD_ACTIVE", 1);
            set("NOISE_REDUCTION_MODE", mode);
            set("NOISE_REDUCTION_AMOUNT", 400);
            const auto out = run(noise(rate, 0.5f, 5));
            for (std::size_t i = 0; i < out.size(); ++i)
                ASSERT_TRUE(std::isfinite(out[i])) << rate << " mode " << mode << " at " << i;
            EXPECT_TRUE(std::isfinite(get("VAD_SPEECH_PRESENCE_PROBABILITY")));
        }
    }
}

}  // namespace
}  // namespace BV::AudioChain
