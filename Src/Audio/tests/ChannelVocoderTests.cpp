/*
 * Tests the channel vocoder, mostly through the parameter interface of the audio chain that
 * contains it. A modulator and a carrier go into process, and the result overwrites the modulator
 * buffer. Parameters are addressed by name through the chain's key map, and the reference input
 * and the vocoder both have to be switched on before the effect is heard. Several tests compare
 * floats exactly, which relies on fixed random seeds and on noise that restarts identically on
 * each new thread. The order of parameter calls matters as well, since the band width is derived
 * from the frame size in force when the bands are set.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <thread>
#include <vector>

#include "Src/Audio/AudioChain/AudioChainMain.h"
#include "Src/Audio/AudioChain/ChannelVocoder.h"

namespace BV::AudioChain {
namespace {

constexpr int RATE = 48000;
constexpr double PI = 3.14159265358979323846;

// at() throws on an unknown name, so a misspelt parameter fails the test instead of setting
// something else.
int key(const char* name) { return AudioChainMain::strToIntKeyMap().at(name); }

class ChannelVocoderTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(chain.init(1, RATE), 0);
        set("AC_REF_ACTIVE", 1);
    }
    // Clamped values also report 0, so success does not mean that the value was stored as given.
    void set(const char* name, float value) { EXPECT_EQ(chain.setParameter(key(name), value), 0) << name; }
    float get(const char* name) const {
        // The odd start value shows up in later comparisons if getParameter leaves it unwritten.
        float value = -12345.0f;
        EXPECT_EQ(chain.getParameter(key(name), &value), 0) << name;
        return value;
    }
    // Both vectors are copies, so the caller's signals survive the in-place processing. The
    // carrier needs at least as many samples as the modulator, because one count serves both.
    std::vector<float> run(std::vector<float> modulator, std::vector<float> carrier) {
        chain.process(modulator.data(), carrier.data(), modulator.data(), static_cast<int>(modulator.size()));
        return modulator;
    }
    AudioChainMain chain;
};

TEST(NoiseGeneratorTest, StartsAtTheSameValuesOnEveryNewThread) {
    std::vector<float> values;
    // The test's main thread may already have drawn noise, so the first values are read on a
    // thread of their own.
    std::thread([&] {
        for (int i = 0; i < 3; ++i)
            values.push_back(noiseGenerator());
    }).join();
    ASSERT_EQ(values.size(), 3u);
    EXPECT_NEAR(values[0], -0.99995506f, 1e-6);
    EXPECT_NEAR(values[1], -0.82993507f, 1e-6);
    EXPECT_NEAR(values[2], 0.20270526f, 1e-6);
}

// The vocoder's Hann window: the angle in double, rounded to float, then a float cosine.
TEST(ChannelVocoderWindowTest, TakesTheFloatCosineOfTheRoundedAngle) {
    // The vocoder works on these blocks through raw pointers. They are declared before it and so
    // outlive it, and setData hands them over before init is called.
    auto params = std::make_unique<ChannelVocoder::Params>();
    auto coefs = std::make_unique<ChannelVocoder::Coefs>();
    auto states = std::make_unique<ChannelVocoder::States>();
    ChannelVocoder vocoder;
    vocoder.setData(params.get(), coefs.get(), states.get());
    ASSERT_EQ(vocoder.init(RATE), 0);
    for (const int size : {1024, 2048}) {
        ASSERT_EQ(vocoder.setFFTSize(static_cast<float>(size)), 0);
        ASSERT_EQ(coefs->frames.size, size);
        float energy = 0.0f;
        for (int i = 0; i < size; ++i) {
            // The rounding steps are part of the contract, because the comparison is exact: a
            // cosine taken in double could differ in the last bit. At size 1024, i = 0 gives 0 and
            // i = 512 gives 1.
            const float angle = static_cast<float>(2.0 * PI * i / size);
            const float expected = 0.5f - 0.5f * std::cos(angle);
            ASSERT_EQ(coefs->frames.window[i], expected) << size << " " << i;
            // Summed in float in index order, since another order could round differently. The
            // total is close to 3/8 of the size, about 384 for 1024.
            energy += expected * expected;
        }
        EXPECT_EQ(coefs->frames.energy, energy) << size;
    }
}

TEST_F(ChannelVocoderTest, StoresClampedValues) {
    struct Case {
        const char* name;
        float value;
        float stored;
    };
    // The low-pass limit depends on the rate: 0.49 * 48000 = 23520. A frame size of 1000 is stored
    // unchanged, so sizes need not be powers of two here.
    for (const Case& c : std::vector<Case>{{"CHANNEL_VOCODER_FRAME_SIZE", 5000, 2048},
                                           {"CHANNEL_VOCODER_FRAME_SIZE", 1000, 1000},
                                           {"CHANNEL_VOCODER_MODE", 10.4f, 10},
                                           {"CHANNEL_VOCODER_CAR_LP_FREQ", 30000, 23520},
                                           {"CHANNEL_VOCODER_NUM_BANDS", 600, 512},
                                           {"CHANNEL_VOCODER_MOD_LEVEL", 30, 18}}) {
        set(c.name, c.value);
        EXPECT_EQ(get(c.name), c.stored) << c.name << " " << c.value;
    }
}

TEST_F(ChannelVocoderTest, InactiveIsExactAndSilenceGivesSilence) {
    const std::vector<float> modulator{0.3f, -0.7f, 0.01f};
    EXPECT_EQ(run(modulator, {0.5f, 0.5f, 0.5f}), modulator);

    set("CHANNEL_VOCODER_ACTIVE", 1);
    std::vector<float> carrier(8192);
    for (std::size_t i = 0; i < carrier.size(); ++i)
        carrier[i] = static_cast<float>(0.5 * std::sin(2 * PI * 300 * static_cast<double>(i) / RATE));
    // The carrier alone must not leak through: with a silent modulator the output is exactly zero,
    // not merely small.
    const auto out = run(std::vector<float>(8192, 0.0f), carrier);
    for (std::size_t i = 0; i < out.size(); ++i)
        ASSERT_EQ(out[i], 0.0f) << i;
}

TEST_F(ChannelVocoderTest, DryPathDelaysAnImpulseByTheFrame) {
    set("CHANNEL_VOCODER_ACTIVE", 1);
    set("CHANNEL_VOCODER_MIX", 0);
    std::vector<float> modulator(4096, 0.0f);
    modulator[0] = 1.0f;
    const auto out = run(modulator, std::vector<float>(4096, 0.0f));
    // The default frame of 1024 samples sets the latency, so the impulse from index 0 reappears at
    // 1024.
    for (std::size_t i = 0; i < 1024; ++i)
        ASSERT_EQ(out[i], 0.0f) << i;
    EXPECT_NEAR(out[1024], 1.0f, 1e-3);  // high-passed at 5 Hz
    EXPECT_LT(std::fabs(out[1025]), 1e-2f);
}

TEST_F(ChannelVocoderTest, ImposesTheModulatorsBandsOnATwoToneCarrier) {
    // A carrier of 500 Hz and 5 kHz; a modulator with energy only near 500 Hz
    // keeps the low tone and removes the high one.
    set("CHANNEL_VOCODER_ACTIVE", 1);
    const int count = RATE;
    std::vector<float> carrier(static_cast<std::size_t>(count)), modulator(carrier.size());
    for (int i = 0; i < count; ++i) {
        const double t = static_cast<double>(i) / RATE;
        carrier[static_cast<std::size_t>(i)] =
            static_cast<float>(0.3 * std::sin(2 * PI * 500 * t) + 0.3 * std::sin(2 * PI * 5000 * t));
        modulator[static_cast<std::size_t>(i)] = static_cast<float>(0.3 * std::sin(2 * PI * 520 * t));
    }
    const auto out = run(modulator, carrier);
    // Correlates with a cosine and a sine so that the phase does not matter, then scales to
    // amplitude: a 0.3 tone sums to 0.3 * 12000 = 3600, and 3600 / 24000 * 2 = 0.3. The first half
    // second is skipped as settling time. The remaining 24000 samples hold whole periods of both
    // tones, 250 and 2500, so neither leaks into the other's reading.
    auto toneLevel = [&](double frequency) {
        double re = 0, im = 0;
        for (int i = RATE / 2; i < count; ++i) {
            re += out[static_cast<std::size_t>(i)] * std::cos(2 * PI * frequency * i / RATE);
            im += out[static_cast<std::size_t>(i)] * std::sin(2 * PI * frequency * i / RATE);
        }
        return std::hypot(re, im) / (count / 2) * 2;
    };
    EXPECT_GT(toneLevel(500), 0.1);
    EXPECT_LT(toneLevel(5000), 0.01);
}

// After the frame shrinks the bands keep their width and count. A band within the frame's N
// bins is processed even past N/2; one that reaches beyond them is not, so spectra of earlier,
// larger frames never reach the output.
class ChannelVocoderShrunkFrameTest : public ::testing::Test {
protected:
    ChannelVocoderShrunkFrameTest() {
        // A fixed seed gives each test the same signals, which the exact comparisons between
        // separate runs need.
        std::mt19937 random(3);
        std::uniform_real_distribution<float> value(-0.5f, 0.5f);
        for (float& v : loud)
            v = value(random);
        for (std::size_t i = 0; i < modulator.size(); ++i) {
            modulator[i] = value(random);
            carrier[i] = value(random);
        }
    }
    // Bands and amount are set at N = 1024, then the frame shrinks.
    static void shrink(AudioChainMain& chain, float bands, float amount, int frameSize) {
        ASSERT_EQ(chain.init(1, RATE), 0);
        for (const char* name : {"AC_REF_ACTIVE", "CHANNEL_VOCODER_ACTIVE"})
            chain.setParameter(key(name), 1);
        // Has to come before the frame size. At N = 1024 the 512 bins are divided here, giving 512
        // / 3 = 170 or 512 / 64 = 8 bins per band, and the later change of size keeps that width.
        chain.setParameter(key("CHANNEL_VOCODER_NUM_BANDS"), bands);
        chain.setParameter(key("CHANNEL_VOCODER_AMOUNT"), amount);
        chain.setParameter(key("CHANNEL_VOCODER_FRAME_SIZE"), static_cast<float>(frameSize));
    }
    std::vector<float> shrunkRun(float bands, float amount, int frameSize) {
        // A new chain has no earlier frames, so its output is the reference for a used one.
        AudioChainMain chain;
        shrink(chain, bands, amount, frameSize);
        return run(chain, modulator, carrier);
    }
    // On a new thread, which draws the same noise as every new thread.
    static std::vector<float> run(AudioChainMain& chain, std::vector<float> modulator, std::vector<float> carrier) {
        // Joined before returning, so the references to the local buffers stay valid while the
        // thread runs.
        std::thread([&] {
            chain.process(modulator.data(), carrier.data(), modulator.data(), static_cast<int>(modulator.size()));
        }).join();
        return modulator;
    }
    std::vector<float> loud = std::vector<float>(8192), modulator = std::vector<float>(4096),
                       carrier = std::vector<float>(4096);
};

TEST_F(ChannelVocoderShrunkFrameTest, ABandPastTheFrameReadsNothingOfEarlierFrames) {
    // Three bands of 170 bins: at N = 128 none lies within the frame.
    AudioChainMain used;
    shrink(used, 3, 100, 1024);
    // Eight frames' length of loud carrier at the large size leaves spectra behind that a band
    // past bin 128 could pick up.
    run(used, std::vector<float>(loud.size(), 0.0f), loud);
    shrink(used, 3, 100, 128);  // init clears all but the spectra
    // The first band already spans bins 0 to 169, more than the 128 of the frame. Both runs draw
    // their noise on new threads, so equality can be exact.
    EXPECT_EQ(run(used, modulator, carrier), shrunkRun(3, 100, 128));
}

TEST_F(ChannelVocoderShrunkFrameTest, ABandWithinTheFrameIsProcessedPastHalfOfIt) {
    // Bands of 8 bins at N = 256: the 17th holds bins 128 to 135.
    const auto sixteen = shrunkRun(64, 25, 256);
    // The amount selects how many of the 64 bands are processed, with the fraction cut off: 25
    // percent gives 16, 26.6 gives 17.02 and so 17, while 25.9 gives 16.576 and stays at 16. A
    // changed output therefore proves that the 17th band, beyond N/2 = 128, takes part.
    EXPECT_NE(shrunkRun(64, 26.6f, 256), sixteen);
    EXPECT_EQ(shrunkRun(64, 25.9f, 256), sixteen);
}

TEST_F(ChannelVocoderShrunkFrameTest, SilenceAfterTheFrameShrinksIsSilent) {
    // The larger frame's partial sums past the smaller one's end never come back.
    AudioChainMain used;
    shrink(used, 64, 100, 1024);
    run(used, loud, loud);
    // Changed without another init, so the state built up by the loud run is still there when the
    // silence starts.
    used.setParameter(key("CHANNEL_VOCODER_FRAME_SIZE"), 256);
    const auto out = run(used, std::vector<float>(RATE, 0.0f), std::vector<float>(RATE, 0.0f));
    float loudest = 0.0f;
    // The first half second may still carry the tail of the loud signal; only what remains after
    // it is judged.
    for (std::size_t i = RATE / 2; i < out.size(); ++i)
        loudest = std::max(loudest, std::fabs(out[i]));
    EXPECT_LT(loudest, 1e-6f);
}

TEST_F(ChannelVocoderTest, OddSettingsStayFiniteAtEveryRate) {
    for (const int rate : {8000, 44100, 48000, 96000}) {
        // The switches and settings are applied again after each init, so every rate starts from
        // the same configuration.
        ASSERT_EQ(chain.init(1, rate), 0);
        set("AC_REF_ACTIVE", 1);
        set("CHANNEL_VOCODER_ACTIVE", 1);
        set("CHANNEL_VOCODER_NUM_BANDS", 3);
        set("CHANNEL_VOCODER_NOISE_LEVEL", 18);
        set("CHANNEL_VOCODER_FRAME_SIZE", 16);  // the band width stays from 1024
        // Seeded anew for each rate, so a failure at one rate does not depend on the rates run
        // before it.
        std::mt19937 random(6);
        std::uniform_real_distribution<float> value(-0.5f, 0.5f);
        std::vector<float> modulator(static_cast<std::size_t>(rate) / 2), carrier(modulator.size());
        for (std::size_t i = 0; i < modulator.size(); ++i) {
            modulator[i] = value(random);
            // Zeros at the odd positions give the carrier gaps of silence between random samples.
            carrier[i] = i % 2 ? 0.0f : value(random);
        }
        const auto out = run(modulator, carrier);
        // Checks finiteness alone, since the level of this noise is not defined; one NaN or
        // infinity anywhere in the half second fails.
        for (std::size_t i = 0; i < out.size(); ++i)
            ASSERT_TRUE(std::isfinite(out[i])) << rate << " at " << i;
    }
}

}  // namespace
}  // namespace BV::AudioChain
