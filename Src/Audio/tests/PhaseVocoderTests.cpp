#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <random>
#include <vector>

#include "Src/Audio/AudioChain/AudioChainMain.h"

namespace BV::AudioChain {
namespace {

constexpr int RATE = 44100;
constexpr double PI = 3.14159265358979323846;

int key(const char* name) { return AudioChainMain::strToIntKeyMap().at(name); }

std::vector<float> sine(double frequency, int count) {
    std::vector<float> samples(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i)
        samples[static_cast<std::size_t>(i)] = static_cast<float>(0.5 * std::sin(2 * PI * frequency * i / RATE));
    return samples;
}

std::vector<float> noise(int count) {
    std::mt19937 random(9);
    std::uniform_real_distribution<float> value(-0.5f, 0.5f);
    std::vector<float> samples(static_cast<std::size_t>(count));
    for (float& sample : samples)
        sample = value(random);
    return samples;
}

// Upward zero crossings per second over [from, end).
double frequencyOf(const std::vector<float>& samples, std::size_t from) {
    int crossings = 0;
    std::size_t first = 0, last = 0;
    for (std::size_t i = from + 1; i < samples.size(); ++i) {
        if (samples[i - 1] < 0 && samples[i] >= 0) {
            if (crossings == 0)
                first = i;
            last = i;
            ++crossings;
        }
    }
    return (crossings - 1) * double{RATE} / static_cast<double>(last - first);
}

class PhaseVocoderTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(chain.init(1, RATE), 0);
        set("PHASE_VOCODER_ACTIVE", 1);
    }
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

TEST_F(PhaseVocoderTest, StoresSizesModesAndClamps) {
    EXPECT_EQ(get("PHASE_VOCODER_FRAME_SIZE"), 2048.0f);
    EXPECT_EQ(get("PHASE_VOCODER_OVERLAP"), 0.75f);
    EXPECT_EQ(get("PHASE_VOCODER_MODE"), 2.0f);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* name;
        float value;
        float stored;
    };
    for (const Case& c : std::vector<Case>{{"PHASE_VOCODER_FRAME_SIZE", 1000, 16},  // ignored: keeps the last
                                           {"PHASE_VOCODER_FRAME_SIZE", 4096, 2048},
                                           {"PHASE_VOCODER_FRAME_SIZE", nan, 2048},
                                           {"PHASE_VOCODER_MODE", 2.4f, 2.4f},
                                           {"PHASE_VOCODER_MODE", 9, 4},
                                           {"PHASE_VOCODER_PITCH_FACTOR", 30, 24},
                                           {"PHASE_VOCODER_NOISE_THRESHOLD", nan, -120},
                                           {"PHASE_VOCODER_OVERLAP", 2, 1}}) {
        if (c.stored == 16)
            set("PHASE_VOCODER_FRAME_SIZE", 8);
        set(c.name, c.value);
        EXPECT_EQ(get(c.name), c.stored) << c.name << " " << c.value;
    }
    float unused = 0;
    EXPECT_EQ(chain.getParameter(key("PHASE_VOCODER_MIX_DRY_WET"), &unused), 1);
}

TEST_F(PhaseVocoderTest, PlainResynthesisIsTheInputExactly2048SamplesLate) {
    set("PHASE_VOCODER_MODE", 4);
    const auto input = noise(8 * 2048);
    const auto out = run(input);
    for (std::size_t i = 0; i < 2048; ++i)
        ASSERT_NEAR(out[i], 0.0f, 1e-6) << i;  // only rounding of the first frame's zeros
    for (std::size_t i = 3 * 2048; i < out.size(); ++i)
        ASSERT_NEAR(out[i], input[i - 2048], 1e-5) << i;
}

TEST_F(PhaseVocoderTest, PitchShiftMovesASineByTheRatio) {
    // One bin of a 2048-point frame is 21.5 Hz.
    struct Case {
        float semitones;
        double ratio;
    };
    for (const Case& c : std::vector<Case>{{12, 2.0}, {-12, 0.5}, {0, 1.0}}) {
        ASSERT_EQ(chain.init(1, RATE), 0);
        set("PHASE_VOCODER_ACTIVE", 1);
        set("PHASE_VOCODER_PITCH_FACTOR", c.semitones);
        const auto out = run(sine(441, RATE));
        EXPECT_NEAR(frequencyOf(out, 4 * 2048), 441 * c.ratio, 21.5) << c.semitones;
    }
}

TEST_F(PhaseVocoderTest, OverlapOfOneKeepsAHopAndTheSoundFlowing) {
    set("PHASE_VOCODER_MODE", 4);
    set("PHASE_VOCODER_FRAME_SIZE", 16);
    set("PHASE_VOCODER_OVERLAP", 1);
    const auto out = run(sine(441, 4096));
    double energy = 0;
    for (std::size_t i = 2048; i < out.size(); ++i)
        energy += double{out[i]} * out[i];
    EXPECT_GT(energy, 1.0);
}

// A smaller frame leaves the larger one's partial sums past its end; none may come back.
TEST_F(PhaseVocoderTest, SilenceAfterTheFrameShrinksIsSilent) {
    set("PHASE_VOCODER_MODE", 4);
    run(noise(4 * 2048));
    set("PHASE_VOCODER_FRAME_SIZE", 512);
    const auto out = run(std::vector<float>(8 * 2048, 0.0f));
    for (std::size_t i = 4 * 2048; i < out.size(); ++i)
        ASSERT_EQ(out[i], 0.0f) << i;
}

TEST_F(PhaseVocoderTest, WhisperPhasesComeFromTheEffectsOwnGenerator) {
    // Another user of the process-wide rand between blocks changes nothing.
    set("PHASE_VOCODER_MODE", 1);
    AudioChainMain other;
    ASSERT_EQ(other.init(1, RATE), 0);
    other.setParameter(key("PHASE_VOCODER_ACTIVE"), 1);
    other.setParameter(key("PHASE_VOCODER_MODE"), 1);
    auto a = noise(4096);
    auto b = a;
    for (int block = 0; block < 4; ++block) {
        chain.process(a.data(), a.data(), 1024 * 4);
        (void)std::rand();
        other.process(b.data(), b.data(), 1024 * 4);
        ASSERT_EQ(a, b);
    }
}

TEST_F(PhaseVocoderTest, EveryModeStaysFiniteOnNoiseAtEveryRate) {
    for (const int rate : {8000, 44100, 48000, 96000}) {
        for (const float mode : {0.0f, 1.0f, 2.0f, 3.0f}) {
            ASSERT_EQ(chain.init(1, rate), 0);
            set("PHASE_VOCODER_ACTIVE", 1);
            set("PHASE_VOCODER_MODE", mode);
            set("PHASE_VOCODER_DENOISE_ACTIVE", 1);
            set("PHASE_VOCODER_NOISE_THRESHOLD", -30);
            set("PARAM_ID_PHASE_VOCODER_FORMANT_SHIFT_ACTIVE", 1);
            set("PARAM_ID_PHASE_VOCODER_FORMANT_FACTOR", 5);
            set("PHASE_VOCODER_PITCH_FACTOR", -7);
            const auto out = run(noise(rate / 2));
            for (std::size_t i = 0; i < out.size(); ++i)
                ASSERT_TRUE(std::isfinite(out[i])) << rate << " mode " << mode << " at " << i;
        }
    }
}

}  // namespace
}  // namespace BV::AudioChain
