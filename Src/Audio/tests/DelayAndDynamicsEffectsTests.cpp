#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "Src/Audio/AudioChain/AudioChainMain.h"
#include "Src/Audio/AudioChain/Distortion.h"

namespace BV::AudioChain {
namespace {

constexpr int RATE = 48000;

int key(const char* name) { return AudioChainMain::strToIntKeyMap().at(name); }

class EffectTest : public ::testing::Test {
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
    float runOne(float sample) { return run({sample})[0]; }
    static std::vector<float> impulse(int count) {
        std::vector<float> samples(static_cast<std::size_t>(count), 0.0f);
        samples[0] = 1.0f;
        return samples;
    }
    AudioChainMain chain;
};

TEST_F(EffectTest, StoresEveryValueClampedAndRounded) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* name;
        float value;
        float stored;
    };
    for (const Case& c : std::vector<Case>{{"COMPRESSOR_RATIO", 0.5f, 1.0f},
                                           {"COMPRESSOR_THRESHOLD", nan, -96.0f},
                                           {"COMPRESSOR_KNEE", 80.0f, 50.0f},
                                           {"COMPRESSOR_MAKE_UP", 40.0f, 36.0f},
                                           {"LIMITER_LEVEL", 70.0f, 60.0f},
                                           {"LIMITER_THRESHOLD", nan, -96.0f},
                                           {"LIMITER_REL", 3000.0f, 2000.0f},
                                           {"ECHO_DELAY", 2000.0f, 1100.0f},
                                           {"ECHO_FEEDBACK", -150.0f, -99.0f},
                                           {"ECHO_LP_CUTOFF", 30000.0f, 0.49f * RATE},
                                           {"ECHO_HP_CUTOFF", nan, 5.0f},
                                           {"DISTORTION_DIST_TYPE", 2.5f, 3.0f},
                                           {"DISTORTION_DIST_TYPE", 1.49f, 1.0f},
                                           {"DISTORTION_DIST_TYPE", -1.0f, 0.0f},
                                           {"DISTORTION_DIST_TYPE", nan, 0.0f},
                                           {"DISTORTION_DRIVE", 100.0f, 96.0f},
                                           {"MOORE_REVERB_PRE_DELAY", 500.0f, 170.0f},
                                           {"MOORE_REVERB_DECAY", nan, 0.0f},
                                           {"MOORE_REVERB_LP_CUTOFF", 1e9f, 0.49f * RATE},
                                           {"MOORE_REVERB_LEVEL", 6.0f, 0.0f}}) {
        set(c.name, c.value);
        EXPECT_EQ(get(c.name), c.stored) << c.name << " " << c.value;
    }
    EXPECT_EQ(chain.setParameter(0x0A0008, 1.0f), 0);
    float unused = 0;
    EXPECT_EQ(chain.getParameter(0x0A0008, &unused), 1);
}

TEST_F(EffectTest, DefaultsAfterInit) {
    EXPECT_EQ(get("COMPRESSOR_THRESHOLD"), -96.0f);
    EXPECT_EQ(get("COMPRESSOR_ATT"), 1.0f);
    EXPECT_EQ(get("LIMITER_REL"), 30.0f);
    EXPECT_EQ(get("ECHO_MIX_DRY_WET"), 50.0f);
    EXPECT_EQ(get("ECHO_LP_CUTOFF"), 1000.0f);
    EXPECT_EQ(get("MOORE_REVERB_ROOM_SIZE"), 100.0f);
    EXPECT_EQ(get("MOORE_REVERB_DECAY"), 0.5f);
    EXPECT_EQ(get("MOORE_REVERB_LP_CUTOFF"), 20000.0f);
    // At 8 kHz the cut-offs start at the 0.49·fs bound.
    ASSERT_EQ(chain.init(1, 8000), 0);
    EXPECT_EQ(get("MOORE_REVERB_LP_CUTOFF"), 3920.0f);
    EXPECT_EQ(get("ECHO_LP_CUTOFF"), 1000.0f);
}

TEST_F(EffectTest, CompressorReducesAboveThresholdAndBendsInTheKnee) {
    set("COMPRESSOR_ACTIVE", 1);
    EXPECT_EQ(runOne(0.7f), 0.7f);  // ratio 1
    set("COMPRESSOR_THRESHOLD", -20);
    set("COMPRESSOR_RATIO", 4);
    set("COMPRESSOR_ATT", 0);
    set("COMPRESSOR_REL", 0);
    EXPECT_NEAR(20 * std::log10(runOne(1.0f)), -15.0, 1e-4);
    EXPECT_NEAR(runOne(0.05f), 0.05f, 1e-7);
    EXPECT_EQ(runOne(0.0f), 0.0f);
    set("COMPRESSOR_KNEE", 10);
    EXPECT_NEAR(20 * std::log10(runOne(0.1f) / 0.1), -0.9375, 1e-4);
    // Continuous at both knee edges.
    for (const double edge : {-25.0, -15.0}) {
        const auto below = static_cast<float>(std::pow(10.0, (edge - 1e-3) / 20));
        const auto above = static_cast<float>(std::pow(10.0, (edge + 1e-3) / 20));
        EXPECT_NEAR(runOne(below) / below, runOne(above) / above, 1e-3) << edge;
    }
    set("COMPRESSOR_MAKE_UP", 6);
    EXPECT_NEAR(runOne(0.05f) / 0.05f, std::pow(10.0, 6.0 / 20), 1e-4);
}

TEST_F(EffectTest, CompressorAttacksFastAndReleasesSlowly) {
    set("COMPRESSOR_ACTIVE", 1);
    set("COMPRESSOR_THRESHOLD", -20);
    set("COMPRESSOR_RATIO", 4);
    std::vector<float> loud(RATE / 1000 * 2, 1.0f);
    const auto attacked = run(loud);
    EXPECT_LT(attacked[RATE / 1000], 0.25f);  // most of the −15 dB within a millisecond
    // The release coefficient takes 2.2 time constants over 100 ms: 0.11 of the log gain left.
    const auto released = run(std::vector<float>(RATE / 10, 0.01f));
    EXPECT_LT(released[RATE / 100] / 0.01f, 0.5f);
    EXPECT_NEAR(std::log(released.back() / 0.01f), std::log(std::pow(10.0, -15.0 / 20)) * std::exp(-2.2), 0.01);
}

TEST_F(EffectTest, LimiterFadesInAndNeverExceedsItsThresholdWithoutAttack) {
    set("LIMITER_ACTIVE", 1);
    const auto faded = run(std::vector<float>(RATE / 10, 0.5f));
    EXPECT_LT(faded[0], 0.05f);
    EXPECT_GT(faded[RATE * 30 / 1000], 0.4f);
    EXPECT_NEAR(faded.back(), 0.5f, 1e-3);

    set("LIMITER_THRESHOLD", -6);
    const float theta = std::pow(10.0f, -6.0f / 20);
    std::mt19937 random(7);
    std::uniform_real_distribution<float> noise(-2.0f, 2.0f);
    std::vector<float> input(4800);
    for (float& sample : input)
        sample = noise(random);
    const auto limited = run(input);
    for (std::size_t i = 0; i < limited.size(); ++i)
        ASSERT_LE(std::fabs(limited[i]), theta * (1 + 1e-6f)) << i;
    EXPECT_NEAR(runOne(4.0f), theta, 1e-6);  // needs a lower gain: exactly θ
}

TEST_F(EffectTest, EchoRepeatsOnceThenThroughItsFeedback) {
    set("ECHO_ACTIVE", 1);
    auto twoPoint = run({1.0f, 0.0f, 0.0f});
    EXPECT_EQ(twoPoint, (std::vector<float>{0.5f, 0.5f, 0.0f}));

    ASSERT_EQ(chain.init(1, RATE), 0);
    set("ECHO_ACTIVE", 1);
    set("ECHO_DELAY", 500);
    set("ECHO_MIX_DRY_WET", 100);
    auto once = run(impulse(60000));
    EXPECT_EQ(once[24001], 1.0f);
    once[24001] = 0;
    for (std::size_t i = 0; i < once.size(); ++i)
        ASSERT_EQ(once[i], 0.0f) << i;

    ASSERT_EQ(chain.init(1, RATE), 0);
    set("ECHO_ACTIVE", 1);
    set("ECHO_DELAY", 500);
    set("ECHO_MIX_DRY_WET", 100);
    set("ECHO_FEEDBACK", 50);
    auto repeated = run(impulse(60000));
    EXPECT_EQ(repeated[24001], 1.0f);
    EXPECT_EQ(repeated[48003], 0.25f);
    EXPECT_EQ(repeated[48004], 0.25f);
    EXPECT_EQ(repeated[48002], 0.0f);
    EXPECT_EQ(repeated[48005], 0.0f);
}

TEST_F(EffectTest, EchoNeverWrapsItsLineAtFastRates) {
    // 1100 ms at 96 kHz is 105600 samples: the delay stops at what the line holds.
    ASSERT_EQ(chain.init(1, 96000), 0);
    set("ECHO_ACTIVE", 1);
    set("ECHO_DELAY", 1100);
    set("ECHO_MIX_DRY_WET", 100);
    const auto out = run(impulse(70000));
    for (std::size_t i = 0; i < out.size(); ++i) {
        if (i == 65535) {
            EXPECT_EQ(out[i], 1.0f);
        } else {
            ASSERT_EQ(out[i], 0.0f) << i;
        }
    }
}

TEST_F(EffectTest, EchoFilterFlagSetsAndRestoresTheFeedbackFilters) {
    // With the filters on, a repeat of a constant level loses its DC through the high-pass.
    for (const float flag : {1.0f, 0.0f}) {
        ASSERT_EQ(chain.init(1, RATE), 0);
        set("ECHO_ACTIVE", 1);
        set("ECHO_MIX_DRY_WET", 100);
        set("ECHO_FEEDBACK", 99);
        set("ECHO_DELAY", 1);
        set("ECHO_LP_HP_ACTIVE", flag);
        const auto out = run(std::vector<float>(RATE, 1.0f));
        if (flag != 0) {
            EXPECT_LT(out.back(), 2.0f);
        } else {
            EXPECT_GT(out.back(), 50.0f);  // 1/(1 − 0.99·0.5·... ) builds up without a high-pass
        }
    }
}

TEST(DistortionCurveTest, ShapesByCurve) {
    struct Case {
        float input;
        int curve;
        float output;
    };
    for (const Case& c : std::vector<Case>{{0.25f, 0, 0.5f},
                                           {0.5f, 0, 1.0f - 0.25f / 3.0f},
                                           {0.9f, 0, 1.0f},
                                           {-0.25f, 0, -0.5f},
                                           {1.0f, 1, 1.0f - std::exp(-1.0f)},
                                           {-0.5f, 2, -0.5f},
                                           {3.0f, 2, 1.0f},
                                           {0.01f, 3, 1.0f},
                                           {-0.01f, 3, -1.0f},
                                           {0.0f, 3, 0.0f}})
        EXPECT_NEAR(Distortion::shape(c.input, c.curve), c.output, 1e-6) << c.input << " curve " << c.curve;
}

TEST_F(EffectTest, DistortionMixesShapedAndDrySignal) {
    set("DISTORTION_ACTIVE", 1);
    EXPECT_EQ(runOne(0.25f), 0.25f);  // mix 0
    set("DISTORTION_MIX_DRY_WET", 100);
    EXPECT_EQ(runOne(0.25f), 0.5f);
    set("DISTORTION_DIST_TYPE", 3);
    set("DISTORTION_LEVEL", -6);
    set("DISTORTION_MIX_DRY_WET", 50);
    EXPECT_NEAR(runOne(0.1f), std::pow(10.0f, -6.0f / 20) * 0.5f + 0.05f, 1e-6);
}

TEST_F(EffectTest, ReverbCombLengthsFollowTheRoomSize) {
    // An impulse leaves the pre-delay and the shortest comb 1 + (L + 1) samples late.
    struct Case {
        float roomSize;
        int shortestComb;
    };
    for (const Case& c : std::vector<Case>{{0, 111}, {50, 613}, {100, 1116}}) {
        ASSERT_EQ(chain.init(1, RATE), 0);
        set("MOORE_REVERB_ACTIVE", 1);
        set("MOORE_REVERB_ROOM_SIZE", c.roomSize);
        const auto out = run(impulse(4000));
        const int first = c.shortestComb + 2;
        for (int i = 0; i < first; ++i)
            ASSERT_EQ(out[static_cast<std::size_t>(i)], 0.0f) << c.roomSize << " at " << i;
        EXPECT_NE(out[static_cast<std::size_t>(first)], 0.0f) << c.roomSize;
    }
}

TEST_F(EffectTest, ReverbPreDelayMixAndDecay) {
    set("MOORE_REVERB_ACTIVE", 1);
    set("MOORE_REVERB_PRE_DELAY", 10);  // 480 samples
    auto out = run(impulse(4000));
    for (int i = 0; i < 480 + 1118; ++i)
        ASSERT_EQ(out[static_cast<std::size_t>(i)], 0.0f) << i;
    EXPECT_NE(out[480 + 1118], 0.0f);

    set("MOORE_REVERB_MIX_DRY_WET", 0);
    const std::vector<float> input{0.3f, -0.2f, 0.1f};
    EXPECT_EQ(run(input), input);

    // A tail that decays: the last second is far quieter than the first.
    ASSERT_EQ(chain.init(1, RATE), 0);
    set("MOORE_REVERB_ACTIVE", 1);
    out = run(impulse(RATE * 3));
    double early = 0, late = 0;
    for (int i = 0; i < RATE; ++i) {
        early += std::fabs(out[static_cast<std::size_t>(i)]);
        late += std::fabs(out[static_cast<std::size_t>(2 * RATE + i)]);
    }
    EXPECT_LT(late, early * 0.05);
    set("MOORE_REVERB_HP_CUTOFF", 200);
    EXPECT_EQ(get("MOORE_REVERB_LP_CUTOFF"), 20000.0f);
}

TEST_F(EffectTest, ReverbPreDelayNeverWrapsAtFastRates) {
    // 170 ms at 96 kHz would be 16320 samples on an 8192-sample line.
    ASSERT_EQ(chain.init(1, 96000), 0);
    set("MOORE_REVERB_ACTIVE", 1);
    set("MOORE_REVERB_PRE_DELAY", 170);
    const auto out = run(impulse(8190 + 1118));
    for (std::size_t i = 0; i < out.size(); ++i)
        ASSERT_EQ(out[i], 0.0f) << i;
    EXPECT_NE(run({0.0f})[0], 0.0f);
}

TEST_F(EffectTest, EveryEffectStaysFiniteOnNoiseAtEveryRate) {
    for (const int rate : {8000, 44100, 48000, 96000}) {
        ASSERT_EQ(chain.init(1, rate), 0);
        for (const char* name : {"COMPRESSOR_ACTIVE", "LIMITER_ACTIVE", "ECHO_ACTIVE", "DISTORTION_ACTIVE",
                                 "MOORE_REVERB_ACTIVE", "ECHO_LP_HP_ACTIVE"})
            set(name, 1);
        set("ECHO_DELAY", 1100);
        set("ECHO_FEEDBACK", 99);
        set("MOORE_REVERB_PRE_DELAY", 170);
        set("MOORE_REVERB_DECAY", 1);
        set("DISTORTION_MIX_DRY_WET", 50);
        set("COMPRESSOR_KNEE", 50);
        set("COMPRESSOR_RATIO", 40);
        std::mt19937 random(3);
        std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
        std::vector<float> input(static_cast<std::size_t>(rate) * 2);
        for (float& sample : input)
            sample = noise(random);
        const auto out = run(input);
        for (std::size_t i = 0; i < out.size(); ++i)
            ASSERT_TRUE(std::isfinite(out[i])) << rate << " at " << i;
    }
}

}  // namespace
}  // namespace BV::AudioChain
