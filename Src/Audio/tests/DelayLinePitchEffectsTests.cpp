#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "Src/Audio/AudioChain/AudioChainMain.h"

namespace BV::AudioChain {
namespace {

constexpr double PI = 3.14159265358979323846;

int key(const char* name) { return AudioChainMain::strToIntKeyMap().at(name); }

struct Setting {
    const char* name;
    float value;
};

std::vector<float> run(int rate, const std::vector<Setting>& settings, std::vector<float> samples) {
    AudioChainMain chain;
    chain.init(1, rate);
    for (const Setting& s : settings)
        EXPECT_EQ(chain.setParameter(key(s.name), s.value), 0) << s.name;
    chain.process(samples.data(), samples.data(), static_cast<int>(samples.size()));
    return samples;
}

std::vector<float> sine(double frequency, int rate, int count) {
    std::vector<float> samples(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i)
        samples[static_cast<std::size_t>(i)] = static_cast<float>(0.5 * std::sin(2 * PI * frequency * i / rate));
    return samples;
}

// The power-weighted mean frequency of samples [from, end) between 100 and
// 1500 Hz, in 2 Hz steps (Goertzel power at each).
double meanFrequency(const std::vector<float>& samples, std::size_t from, int rate) {
    double weighted = 0, total = 0;
    for (double frequency = 100; frequency <= 1500; frequency += 2) {
        const double coefficient = 2 * std::cos(2 * PI * frequency / rate);
        double s1 = 0, s2 = 0;
        for (std::size_t i = from; i < samples.size(); ++i) {
            const double s0 = samples[i] + coefficient * s1 - s2;
            s2 = s1;
            s1 = s0;
        }
        const double power = s1 * s1 + s2 * s2 - coefficient * s1 * s2;
        weighted += power * frequency;
        total += power;
    }
    return weighted / total;
}

TEST(DelayLinePitchEffectsTest, ZeroWidthDelaysByOneSampleAtUnityGain) {
    const std::vector<std::vector<Setting>> cases{
        {{"VIBRATO_ACTIVE", 1}, {"VIBRATO_WIDTH", 0}, {"VIBRATO_LFO_FREQ", 7}},
        // After init the pitch shifter's windows stay at 0, 0.75 and 0.75.
        {{"DELAY_LINE_PITCH_ACTIVE", 1}},
    };
    const std::vector<float> input = sine(1000, 48000, 512);
    for (const auto& settings : cases) {
        const auto out = run(48000, settings, input);
        EXPECT_EQ(out[0], 0.0f) << settings[0].name;
        for (std::size_t i = 1; i < input.size(); ++i)
            ASSERT_NEAR(out[i], input[i - 1], 1e-6) << settings[0].name << " at " << i;
    }
}

TEST(DelayLinePitchEffectsTest, TwelveSemitonesDoubleOrHalveTheMeasuredPitch) {
    constexpr int RATE = 48000;
    struct Case {
        float semitones;
        double expected;
        float lfo;
    };
    for (const Case& c : {Case{12, 1000, -33.333333f}, Case{-12, 250, 16.666667f}}) {
        float lfo = 0;
        AudioChainMain chain;
        chain.init(1, RATE);
        chain.setParameter(key("DELAY_LINE_PITCH_ACTIVE"), 1);
        chain.setParameter(key("DELAY_LINE_PITCH_FACTOR_SEM"), c.semitones);
        chain.getParameter(key("DELAY_LINE_PITCH_LFO_FREQ"), &lfo);
        EXPECT_NEAR(lfo, c.lfo, 1e-3);
        float width = 0;
        chain.getParameter(key("DELAY_LINE_PITCH_WIDTH"), &width);
        EXPECT_FLOAT_EQ(width, 30.0f);

        // The taps lie 480 samples apart: a sine with a whole number of periods
        // in that span keeps them in phase, so their cross-fades add no phase slip.
        auto samples = sine(500, RATE, RATE);
        chain.process(samples.data(), samples.data(), RATE);
        EXPECT_NEAR(meanFrequency(samples, 4800, RATE), c.expected, c.expected * 0.01) << c.semitones;
    }
}

// At 192 kHz the widest widths exceed the lines; the delays stop short of
// them instead of wrapping onto the newest samples. On a ramp input the lag
// behind the input then moves by less than a few samples per sample.
TEST(DelayLinePitchEffectsTest, WidestWidthsAtHighRatesStayWithinTheLines) {
    constexpr int RATE = 192000;
    const std::vector<std::vector<Setting>> cases{
        {{"VIBRATO_ACTIVE", 1}, {"VIBRATO_WIDTH", 10}, {"VIBRATO_LFO_FREQ", 20}},
        {{"DELAY_LINE_PITCH_ACTIVE", 1}, {"DELAY_LINE_PITCH_WIDTH", 80}, {"DELAY_LINE_PITCH_LFO_FREQ", 20}},
    };
    std::vector<float> ramp(30000);
    for (std::size_t i = 0; i < ramp.size(); ++i)
        ramp[i] = static_cast<float>(i);
    for (const auto& settings : cases) {
        const auto out = run(RATE, settings, ramp);
        double largestLag = 0;
        for (std::size_t i = 5000; i < out.size(); ++i) {
            const double lag = ramp[i] - out[i];
            const double previous = ramp[i - 1] - out[i - 1];
            largestLag = std::max(largestLag, lag);
            ASSERT_LT(std::fabs(lag - previous), 5.0) << settings[0].name << " at " << i;
        }
        EXPECT_GT(largestLag, 600.0) << settings[0].name;
    }
}

}  // namespace
}  // namespace BV::AudioChain
