#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "Src/Audio/AudioChain/AudioChainMain.h"
#include "Src/Audio/AudioChain/Phaser.h"

namespace BV::AudioChain {
namespace {

constexpr int RATE = 48000;
constexpr double PI = 3.14159265358979323846;

int key(const char* name) { return AudioChainMain::strToIntKeyMap().at(name); }

std::vector<float> sine(double frequency, int count) {
    std::vector<float> samples(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i)
        samples[static_cast<std::size_t>(i)] = static_cast<float>(std::sin(2 * PI * frequency * i / RATE));
    return samples;
}

double peak(const std::vector<float>& samples, std::size_t from) {
    double largest = 0;
    for (std::size_t i = from; i < samples.size(); ++i)
        largest = std::max(largest, std::fabs(double{samples[i]}));
    return largest;
}

class ModulationTest : public ::testing::Test {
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

TEST_F(ModulationTest, StoresEveryValueClampedAndRounded) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* name;
        float value;
        float stored;
    };
    for (const Case& c : std::vector<Case>{{"PHASER_LFO_TYPE", 3, 1},
                                           {"PHASER_NUM_ALL_PASS", 2.5f, 3},
                                           {"PHASER_NUM_ALL_PASS", 20, 16},
                                           {"PHASER_NUM_ALL_PASS", nan, 0},
                                           {"PHASER_WIDTH", nan, 1},
                                           {"PHASER_LFO_FREQ", 9, 4},
                                           {"PHASER_FEEDBACK", 100, 99},
                                           {"RING_MODULATOR_LPF_CUTOFF_FREQ", 3, 5},
                                           {"RING_MODULATOR_LPF_CUTOFF_FREQ", 1000.7f, 1000},
                                           {"RING_MODULATOR_LFO_FREQ", 6000, 5000},
                                           {"RING_MODULATOR_MIX_DRY_WET", -1, 0},
                                           {"CHORUS_NUM_TAPS", 2.5f, 3},
                                           {"CHORUS_NUM_TAPS", -0.4f, 0},
                                           {"CHORUS_NUM_TAPS", -2, -2},
                                           {"CHORUS_NUM_TAPS", 7, 3},
                                           {"CHORUS_NUM_TAPS", nan, 0},
                                           {"CHORUS_LFO_TYPE", 2, 2},
                                           {"CHORUS_LFO_FREQ", 10, 8},
                                           {"CHORUS_DELAY", 30, 20},
                                           {"FLANGER_LFO_TYPE", 2, 1},
                                           {"FLANGER_LFO_FREQ", 10, 6},
                                           {"FLANGER_FEEDBACK", nan, -99}}) {
        set(c.name, c.value);
        EXPECT_EQ(get(c.name), c.stored) << c.name << " " << c.value;
    }
    ASSERT_EQ(chain.init(1, 44100), 0);
    EXPECT_EQ(get("RING_MODULATOR_LPF_CUTOFF_FREQ"), 20000.0f);
    set("RING_MODULATOR_LPF_CUTOFF_FREQ", 30000);
    EXPECT_EQ(get("RING_MODULATOR_LPF_CUTOFF_FREQ"), 21609.0f);
}

TEST_F(ModulationTest, PhaserDefaultsPassTheInput) {
    set("PHASER_ACTIVE", 1);
    const auto input = sine(440, 256);
    const auto out = run(input);
    for (std::size_t i = 0; i < out.size(); ++i)
        EXPECT_NEAR(out[i], input[i], 1e-6) << i;
}

TEST_F(ModulationTest, PhaserSectionsTurnTheBreakFrequencyBy90DegreesEach) {
    // A triangle LFO that stands still holds the break frequency at the width:
    // two sections there invert the sine (cancelled by the dry half), four
    // bring it back in phase.
    struct Case {
        float sections;
        double amplitude;
    };
    for (const Case& c : std::vector<Case>{{2, 0.0}, {4, 1.0}}) {
        ASSERT_EQ(chain.init(1, RATE), 0);
        set("PHASER_ACTIVE", 1);
        set("PHASER_LFO_TYPE", 1);
        set("PHASER_WIDTH", 2000);
        set("PHASER_NUM_ALL_PASS", c.sections);
        EXPECT_NEAR(peak(run(sine(2000, RATE / 10)), RATE / 20), c.amplitude, 0.01) << c.sections;
    }
}

TEST_F(ModulationTest, PhaserStaysStableWithAWidthAboveHalfALowRate) {
    // At 16 kHz a break frequency of 10 kHz lies past fs/2: the sections would have an
    // all-pass coefficient beyond 1 and grow without bound.
    ASSERT_EQ(chain.init(1, 16000), 0);
    set("PHASER_ACTIVE", 1);
    set("PHASER_LFO_TYPE", 1);
    set("PHASER_WIDTH", 10000);
    set("PHASER_NUM_ALL_PASS", 4);
    const auto out = run(sine(440, 16000));
    for (float value : out)
        ASSERT_TRUE(std::isfinite(value));
    EXPECT_LT(peak(out, 0), 2.0);
}

TEST(PhaserSweepTest, RaisedCosineSweepsFromZeroToTheWidthAndBack) {
    Phaser phaser;
    Phaser::Params params{};
    Phaser::Coefs coefs{};
    Phaser::States states{};
    phaser.setData(&params, &coefs, &states);
    phaser.init(RATE);
    phaser.setActive(1);
    phaser.setNumAllPass(4);
    phaser.setWidth(2000, RATE);
    phaser.setLFOFrequency(0.5f, RATE);
    auto breakFrequency = [&] { return (std::atan(double{states.coefficient}) + PI / 4) / PI * RATE; };
    float sample = 0;
    double highest = 0;
    for (int i = 0; i < 2 * RATE; ++i) {
        const float in = 0.1f;
        phaser.process(&in, &sample);
        if (i == 0) {
            EXPECT_NEAR(breakFrequency(), 0.0, 1e-3);
        }
        if (i == RATE) {
            EXPECT_NEAR(breakFrequency(), 2000.0, 0.5);
        }
        highest = std::max(highest, breakFrequency());
    }
    EXPECT_NEAR(breakFrequency(), 0.0, 0.5);
    EXPECT_LE(highest, 2000.5);
}

TEST_F(ModulationTest, RingModulatorRaisesAndLowersTheFilteredInputAtTheCarrier) {
    set("RING_MODULATOR_ACTIVE", 1);
    EXPECT_EQ(peak(run(std::vector<float>(4800, 0.5f)), 0), 0.0);  // carrier 0 with mix 100
    ASSERT_EQ(chain.init(1, RATE), 0);
    set("RING_MODULATOR_ACTIVE", 1);
    set("RING_MODULATOR_LFO_FREQ", 100);
    const auto out = run(std::vector<float>(RATE / 10, 1.0f));
    for (int i = 1000; i < RATE / 10; i += 37) {
        const double carrier = (1 - std::cos(2 * PI * 100 * i / RATE)) / 2;
        EXPECT_NEAR(out[static_cast<std::size_t>(i)], carrier, 2e-3) << i;
    }
    set("RING_MODULATOR_MIX_DRY_WET", 0);
    EXPECT_EQ(run({0.25f})[0], 0.25f);
}

TEST_F(ModulationTest, FlangerDefaultsAverageTheLastTwoSamples) {
    set("FLANGER_ACTIVE", 1);
    EXPECT_EQ(run({1.0f, 0.0f, 0.0f, 0.5f}), (std::vector<float>{0.5f, 0.5f, 0.0f, 0.25f}));
    EXPECT_EQ(get("FLANGER_MIX_DRY_WET"), 50.0f);
}

TEST_F(ModulationTest, ChorusDefaultsSweepTwoOpposedTapsAcrossSevenMilliseconds) {
    // An impulse: at t the raised-cosine tap reads (1 − cos 2πt/fs)·168 + 1..2
    // samples back, the other tap half a period apart; the output is the dry
    // half plus half the taps' average.
    std::vector<float> input(RATE, 0.0f);
    set("CHORUS_ACTIVE", 1);
    input[0] = 1.0f;
    const auto response = run(input);
    EXPECT_EQ(response[0], 0.5f);
    // The tap at phase π starts at the longest delay, 336 + 1 samples.
    int latest = 0;
    for (int i = 1; i < 400; ++i)
        if (response[static_cast<std::size_t>(i)] != 0.0f)
            latest = i;
    EXPECT_GE(latest, 330);
    EXPECT_LE(latest, 338);
}

TEST_F(ModulationTest, ChorusWithoutTapsAddsNothingAndFeedbackConverges) {
    set("CHORUS_ACTIVE", 1);
    for (const float taps : {0.0f, -2.0f}) {
        set("CHORUS_NUM_TAPS", taps);
        EXPECT_EQ(run({0.8f, 0.4f}), (std::vector<float>{0.4f, 0.2f})) << taps;
    }
    // Feedback 99 on a constant level builds the line toward 100 times it.
    ASSERT_EQ(chain.init(1, RATE), 0);
    set("FLANGER_ACTIVE", 1);
    set("FLANGER_FEEDBACK", 99);
    set("FLANGER_MIX_DRY_WET", 100);
    const auto out = run(std::vector<float>(RATE / 4, 0.01f));
    EXPECT_NEAR(out.back(), 1.0f, 1e-3);
}

TEST_F(ModulationTest, StaysFiniteOnNoiseAtEveryRate) {
    for (const int rate : {8000, 44100, 48000, 96000}) {
        ASSERT_EQ(chain.init(1, rate), 0);
        for (const char* name : {"PHASER_ACTIVE", "RING_MODULATOR_ACTIVE", "CHORUS_ACTIVE", "FLANGER_ACTIVE"})
            set(name, 1);
        set("CHORUS_NUM_TAPS", 9);
        set("CHORUS_DELAY", 20);
        set("CHORUS_WIDTH", 20);
        set("CHORUS_LFO_FREQ", 8);
        set("CHORUS_FEEDBACK", -99);
        set("FLANGER_WIDTH", 20);
        set("FLANGER_LFO_FREQ", 6);
        set("FLANGER_FEEDBACK", 99);
        set("PHASER_WIDTH", 20000);
        set("PHASER_LFO_FREQ", 4);
        set("PHASER_FEEDBACK", 99);
        set("PHASER_NUM_ALL_PASS", 16);
        set("RING_MODULATOR_LFO_FREQ", 5000);
        set("RING_MODULATOR_LPF_CUTOFF_FREQ", 1e6f);
        set("RING_MODULATOR_MIX_DRY_WET", 50);
        for (const float type : {0.0f, 1.0f}) {
            set("PHASER_LFO_TYPE", type);
            set("CHORUS_LFO_TYPE", type);
            set("FLANGER_LFO_TYPE", type);
            std::mt19937 random(5);
            std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
            std::vector<float> input(static_cast<std::size_t>(rate) * 2);
            for (float& sample : input)
                sample = noise(random);
            const auto out = run(input);
            for (std::size_t i = 0; i < out.size(); ++i)
                ASSERT_TRUE(std::isfinite(out[i]) && std::fabs(out[i]) < 1e4f) << rate << " at " << i;
        }
    }
}

}  // namespace
}  // namespace BV::AudioChain
