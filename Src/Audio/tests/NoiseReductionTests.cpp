#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "Src/Audio/AudioChain/AudioChainMain.h"
#include "Src/Audio/AudioChain/NoiseReduction.h"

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

// A smaller frame leaves the larger one's partial sums past its end; none may come back.
TEST(NoiseReductionFrames, SilenceAfterTheFrameShrinksIsSilent) {
    auto params = std::make_unique<NoiseReduction::Params>();
    auto coefs = std::make_unique<NoiseReduction::Coefs>();
    auto states = std::make_unique<NoiseReduction::States>();
    NoiseReduction effect;
    effect.setData(params.get(), coefs.get(), states.get());
    ASSERT_EQ(effect.init(RATE), 0);
    effect.setActive(1);
    float out = 0.0f;
    for (const float sample : noise(4 * 1024, 0.3f, 4))
        effect.process(&sample, &out);
    ASSERT_EQ(effect.setFFTSize(256), 0);
    const float silence = 0.0f;
    for (int i = 0; i < 8 * 1024; ++i) {
        effect.process(&silence, &out);
        if (i >= 4 * 1024) {
            ASSERT_EQ(out, 0.0f) << i;
        }
    }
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

// The per-bin rules on their own, against their formulas worked by hand.
TEST(NoiseReductionRules, GainRulesAndSnrEstimates) {
    struct Case {
        float (*rule)(float, float);
        float aposteriori, apriori, gain;
    };
    for (const Case& c : {Case{&NoiseReduction::suppressionRuleMMSELSAApprox, 4, 1, 0.4838710f},
                          Case{&NoiseReduction::suppressionRuleMMSESTAApprox, 4, 1, 0.5832238f},
                          Case{&NoiseReduction::suppressionRuleMAPL, 4, 1, 0.5916218f},
                          Case{&NoiseReduction::suppressionRuleMMSELSAApprox, 1000, 0.001f, 0.0009081f}})
        EXPECT_NEAR(c.rule(c.aposteriori, c.apriori), c.gain, 1e-6f) << c.aposteriori << " " << c.apriori;

    auto params = std::make_unique<NoiseReduction::Params>();
    auto coefs = std::make_unique<NoiseReduction::Coefs>();
    auto states = std::make_unique<NoiseReduction::States>();
    NoiseReduction effect;
    effect.setData(params.get(), coefs.get(), states.get());
    ASSERT_EQ(effect.init(RATE), 0);
    // After init: floor -30 dB, ceiling 30 dB, amount 100 %, a-priori floor -90 dB, alpha 0.98.
    EXPECT_NEAR(effect.calcAposterioriSNR(2, 1), 2.0f, 1e-6f);
    EXPECT_NEAR(effect.calcAposterioriSNR(0, 1), 0.001f, 1e-9f);
    EXPECT_NEAR(effect.calcAposterioriSNR(1, 0), 1000.0f, 1e-3f);
    EXPECT_NEAR(effect.estAprioriSNRDecisionDirected(11, 3), 0.2f, 1e-6f);
    EXPECT_NEAR(effect.estAprioriSNRDecisionDirected(0.5f, 3), 1e-9f, 1e-15f);
    // The first sub-window boundary leaves the estimate at 0, however loud the bin.
    EXPECT_EQ(effect.noiseEstMinimumStatistic(5, 2), 0.0f);
    EXPECT_EQ(states->minimum[2].counter, 1);

    // The baseline tracker: factors 0 after init, so it drives the baseline to 0.
    states->baseline[1] = 5;
    effect.noiseEstLogBaselineTracking(10, 1);
    EXPECT_EQ(states->baseline[1], 0.0f);
    coefs->baselineUp = 2;
    coefs->baselineDown = 0.5f;
    struct Step {
        float baseline, power, after;
    };
    for (const Step& step : {Step{1, 2, 2}, Step{2, 0, 1}, Step{3, 3, 3}}) {
        states->baseline[1] = step.baseline;
        effect.noiseEstLogBaselineTracking(step.power, 1);
        EXPECT_EQ(states->baseline[1], step.after) << step.baseline << " " << step.power;
    }
}

TEST(NoiseReductionRules, PostFilterSmoothsHarderTheMoreTheFrameWasSuppressed) {
    auto params = std::make_unique<NoiseReduction::Params>();
    auto coefs = std::make_unique<NoiseReduction::Coefs>();
    auto states = std::make_unique<NoiseReduction::States>();
    NoiseReduction effect;
    effect.setData(params.get(), coefs.get(), states.get());
    ASSERT_EQ(effect.init(RATE), 0);
    const int bins = coefs->frames.half + 1;
    // Threshold 40 %, scaling 20: a ratio of 0.1 gives t = 15, a length of 31.
    for (int k = 0; k < bins; ++k) {
        states->gain[k] = 1.0f;
        states->spectrum[k] = {1.0f, 0.0f};
    }
    effect.postFilter(1.0f, 0.1f);
    const float f = 30.0f / 34.7f;
    EXPECT_NEAR(coefs->postSmoothing, f, 1e-6f);
    EXPECT_NEAR(states->gain[0], 1.0f - f, 1e-6f);
    EXPECT_NEAR(states->spectrum[1].re, 1.0f - f * f, 1e-6f);
    EXPECT_LT(states->gain[0], states->gain[bins - 1]);
    // A frame above the threshold keeps its gains, applied once more.
    for (int k = 0; k < bins; ++k) {
        states->gain[k] = 0.5f;
        states->spectrum[k] = {1.0f, 0.0f};
    }
    effect.postFilter(1.0f, 0.5f);
    EXPECT_EQ(coefs->postSmoothing, 0.0f);
    EXPECT_EQ(states->gain[7], 0.5f);
    EXPECT_EQ(states->spectrum[7].re, 0.5f);
}

}  // namespace
}  // namespace BV::AudioChain
