/*
 * Parameters are set by name through the key table, short synthetic signals are run through a
 * chain, and the samples or the follower states are compared with values worked out by hand. The
 * fixture gives each test a newly initialised mono chain, whose settings and filter state persist
 * from one run to the next within that test. Tests that need a clean start halfway call clear or
 * init and must then switch their effects on again.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>
#include <vector>

#include "Src/Audio/AudioChain/AudioChainMain.h"

namespace BV::AudioChain {
namespace {

// The expected upper limit of a band's frequency, 23520, equals 0.49 times this rate, so changing
// the rate means changing that case too.
constexpr int RATE = 48000;
constexpr double PI = 3.14159265358979323846;

int key(const char* name) { return AudioChainMain::strToIntKeyMap().at(name); }

float get(const AudioChainMain& chain, const char* name) {
    // An unlikely start value, so that a getter which reports success without writing anything
    // shows up in the comparisons.
    float value = -12345.0f;
    EXPECT_EQ(chain.getParameter(key(name), &value), 0) << name;
    return value;
}

std::vector<float> sine(double frequency, double amplitude, int count) {
    std::vector<float> samples(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i)
        samples[static_cast<std::size_t>(i)] = static_cast<float>(amplitude * std::sin(2 * PI * frequency * i / RATE));
    return samples;
}

// Leaves out the samples before `from`, where filters and followers are still settling. `from`
// must be below the size: an equal value divides by zero.
double rms(const std::vector<float>& samples, std::size_t from) {
    double sum = 0;
    for (std::size_t i = from; i < samples.size(); ++i)
        sum += double{samples[i]} * samples[i];
    return std::sqrt(sum / static_cast<double>(samples.size() - from));
}

class AudioChainTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(chain.init(1, RATE), 0); }
    // Input and output are the same buffer, so every test that uses this also relies on in-place
    // processing. The parameter is a copy, which leaves the caller's signal intact for comparison.
    std::vector<float> run(std::vector<float> samples) {
        chain.process(samples.data(), samples.data(), static_cast<int>(samples.size()));
        return samples;
    }
    void set(const char* name, float value) { EXPECT_EQ(chain.setParameter(key(name), value), 0) << name; }
    AudioChainMain chain;
};

TEST(AudioChainKeyTableTest, HoldsEveryNameOnceWithItsGroupedId) {
    const auto& table = AudioChainMain::strToIntKeyMap();
    EXPECT_EQ(table.size(), 209u);
    std::set<int> parameterIds;
    for (const auto& [name, id] : table) {
        // Entries such as MULTI_EQ_BAND9 (160) are offsets rather than whole ids: group 6 in the
        // upper 16 bits plus 160 plus 5 gives MULTI_EQ_BAND9_Q, 0x0600A5. Their small numbers may
        // coincide with ids of group 0, so they are left out of the uniqueness check.
        const bool base = name.rfind("MULTI_EQ_BAND", 0) == 0 && (id >> 16) == 0;
        if (!base) {
            EXPECT_TRUE(parameterIds.insert(id).second) << name << " shares its id";
        }
    }
    struct Case {
        const char* name;
        int id;
    };
    for (const Case& c : std::vector<Case>{{"AC_ACTIVE", 1},
                                           {"AC_REF_LEVEL", 13},
                                           {"ECHO_DELAY", 0x030002},
                                           {"MULTI_EQ_BAND_MASK", 240},
                                           {"MULTI_EQ_BAND9", 160},
                                           {"MULTI_EQ_BAND7_GAIN", 0x060084},
                                           {"MULTI_EQ_BAND9_Q", 0x0600A5},
                                           {"PHASE_VOC_PITCH_CORR_SCALE_EXT_FACTOR", 0x0E0112},
                                           {"NOISE_REDUCTION_APOSTERIORI_SNR_MAX", 0x0F0007},
                                           {"PEAK_LIMITER_LEVEL", 0x100004},
                                           {"CHANNEL_VOCODER_MODE", 0x20000D}})
        EXPECT_EQ(key(c.name), c.id) << c.name;
    // Lookup is case-sensitive.
    EXPECT_EQ(table.count("ac_active"), 0u);
}

TEST_F(AudioChainTest, PassesTheInputUnchangedAfterInitWhileTheFollowersMove) {
    const auto input = sine(440, 0.5, 4800);
    // Exact equality, not nearness: with default settings no gain or filter may round a sample.
    EXPECT_EQ(run(input), input);
    EXPECT_GT(get(chain, "STATE_AC_LEVEL"), 0.1f);
    EXPECT_GT(get(chain, "STATE_AC_RMS"), 0.01f);
    EXPECT_FLOAT_EQ(get(chain, "AC_RMS_ATTACK"), 300.0f);
}

TEST_F(AudioChainTest, FollowersOfZeroMillisecondsEqualTheLastSample) {
    set("AC_LEVEL_ATTACK", 0);
    set("AC_LEVEL_RELEASE", 0);
    set("AC_RMS_ATTACK", 0);
    set("AC_RMS_RELEASE", 0);
    run({0.9f, -0.25f});
    // With no smoothing the level is the magnitude of the last sample, 0.25 for -0.25. The RMS
    // state holds the mean square without the root, hence 0.25 * 0.25 = 0.0625.
    EXPECT_FLOAT_EQ(get(chain, "STATE_AC_LEVEL"), 0.25f);
    EXPECT_FLOAT_EQ(get(chain, "STATE_AC_RMS"), 0.0625f);
    // Read-only: setting it changes nothing.
    set("STATE_AC_LEVEL", 7);
    EXPECT_FLOAT_EQ(get(chain, "STATE_AC_LEVEL"), 0.25f);
}

TEST_F(AudioChainTest, InactiveChainCopiesExactlyAndKeepsItsState) {
    set("MULTI_EQ_ACTIVE", 1);
    set("MULTI_EQ_BAND5_GAIN", 12);
    run(sine(1000, 0.3, 480));
    const float level = get(chain, "STATE_AC_LEVEL");
    set("AC_ACTIVE", 0);
    // A louder signal than before: a follower that still ran would move away from the saved level,
    // and the band's 12 dB would change the samples.
    const auto input = sine(250, 0.7, 480);
    EXPECT_EQ(run(input), input);
    EXPECT_EQ(get(chain, "STATE_AC_LEVEL"), level);
}

TEST_F(AudioChainTest, MuteSilencesAndUnmuteRestoresTheOutputGain) {
    set("AC_OUT_GAIN", 6.0206f);
    set("AC_MUTE", 1);
    for (float v : run(sine(440, 0.5, 480)))
        ASSERT_EQ(v, 0.0f);
    // The level is measured although the output is muted, so a meter keeps working.
    EXPECT_GT(get(chain, "STATE_AC_LEVEL"), 0.01f);
    set("AC_MUTE", 0);
    // 6.0206 dB is a factor of 2. The very first sample after unmuting already has the full gain,
    // with no ramp.
    EXPECT_NEAR(run({0.25f})[0], 0.5f, 1e-4);
}

TEST_F(AudioChainTest, InputGainReachesFollowersAndEffects) {
    set("AC_IN_GAIN", 6.0206f);
    set("AC_LEVEL_ATTACK", 0);
    set("AC_LEVEL_RELEASE", 0);
    const auto out = run({0.25f});
    // The input gain doubles 0.25 to 0.5 ahead of the follower, which therefore reports 0.5 rather
    // than the raw input.
    EXPECT_NEAR(out[0], 0.5f, 1e-4);
    EXPECT_NEAR(get(chain, "STATE_AC_LEVEL"), 0.5f, 1e-4);
}

// NaN compares false with everything, so the order of the two bound checks decides where it ends
// up. Checking the lower bound first stores the minimum, for example -120 for AC_OUT_GAIN, and
// keeps NaN out of the gain computations.
TEST_F(AudioChainTest, ClampsEveryRangedValueLowerBoundFirst) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        const char* name;
        float value;
        float stored;
    };
    const std::vector<Case> cases{
        {"AC_REF_LEVEL", 200, 120},        {"AC_REF_LEVEL", nan, -120},
        {"AC_LEVEL_ATTACK", -5, 0},        {"AC_RMS_RELEASE", 5000, 2000},
        {"AC_REF_MIX", 150, 100},          {"AC_IN_GAIN", inf, 120},
        {"AC_OUT_GAIN", nan, -120},        {"AC_OUT_GAIN", -inf, -120},
        {"MULTI_EQ_PRE_AMP", 30, 18},      {"MULTI_EQ_BAND0_Q", 0.1f, 0.5f},
        {"MULTI_EQ_BAND0_FREQ", 2, 5},     {"MULTI_EQ_BAND0_FREQ", 30000, 23520},
        {"MULTI_EQ_BAND3_GAIN", -40, -18}, {"NOISE_GATE_THRESHOLD", 10, 0},
        {"NOISE_GATE_GAIN_REL", nan, 0},   {"PEAK_LIMITER_THRESHOLD", -200, -96},
        {"PEAK_LIMITER_LEVEL", 100, 60},   {"PEAK_LIMITER_REL", -1, 0},
    };
    for (const Case& c : cases) {
        set(c.name, c.value);
        EXPECT_FLOAT_EQ(get(chain, c.name), c.stored) << c.name << " " << c.value;
    }
    // Gains stay finite: the output is a number.
    set("AC_IN_GAIN", inf);
    set("AC_OUT_GAIN", -inf);
    // The infinities were stored as 120 and -120 dB, factors of a million and a millionth.
    // Unclamped they would multiply infinity by zero, which is NaN.
    EXPECT_FALSE(std::isnan(run({0.5f})[0]));
}

TEST_F(AudioChainTest, ReportsUnassignedGroupsAndIdsNobodyHas) {
    // An unassigned group is refused on setting, but within a known group an unknown number is
    // accepted silently; only reading it back reports 1. Callers can't use the result of a set to
    // find out whether a parameter exists.
    EXPECT_EQ(chain.setParameter(17 << 16 | 1, 1), 1);
    EXPECT_EQ(chain.setParameter(0x030063, 1), 0);  // the echo has no number 99
    float value = 0;
    EXPECT_EQ(chain.getParameter(0x030063, &value), 1);
    EXPECT_EQ(chain.getParameter(0x0600B3, &value), 1);  // band 11
    EXPECT_EQ(chain.getParameter(14, &value), 1);
}

TEST_F(AudioChainTest, ReferenceMixReplacesTheSignalOnlyWhenOn) {
    set("AC_REF_MIX", 100);
    set("AC_REF_LEVEL", 6.0206f);
    std::vector<float> block(4, 0.5f), reference(4, 0.25f);
    // The overload with a reference takes input, reference, output and count; here the output
    // overwrites the input.
    chain.process(block.data(), reference.data(), block.data(), 4);
    EXPECT_EQ(block, std::vector<float>(4, 0.5f));
    EXPECT_EQ(reference, std::vector<float>(4, 0.25f));  // neither read nor scaled

    set("AC_REF_ACTIVE", 1);
    chain.process(block.data(), reference.data(), block.data(), 4);
    // 6.0206 dB doubles the reference from 0.25 to 0.5, and a mix of 100 sends only the reference
    // out. The caller's reference buffer is changed, so it can't be reused as the raw signal.
    EXPECT_NEAR(block[0], 0.5f, 1e-4);
    EXPECT_NEAR(reference[0], 0.5f, 1e-4);  // scaled in place

    block.assign(4, 0.5f);
    // The reference is still switched on, yet without a buffer for it the input passes through.
    chain.process(block.data(), block.data(), 4);  // no reference
    EXPECT_EQ(block, std::vector<float>(4, 0.5f));
}

TEST_F(AudioChainTest, ClearRestoresDefaultsAndSilencesEveryEffect) {
    set("AC_RMS_ATTACK", 5);
    set("MULTI_EQ_ACTIVE", 1);
    set("MULTI_EQ_PRE_AMP", 12);
    set("PEAK_LIMITER_ACTIVE", 1);
    // The limiter would delay the signal by 63 samples and the pre-amp would scale it, so the
    // exact comparison below fails if either stays active.
    EXPECT_EQ(chain.clear(), 0);
    EXPECT_FLOAT_EQ(get(chain, "AC_RMS_ATTACK"), 300.0f);
    EXPECT_FLOAT_EQ(get(chain, "MULTI_EQ_ACTIVE"), 0.0f);
    EXPECT_FLOAT_EQ(get(chain, "PEAK_LIMITER_ACTIVE"), 0.0f);
    const auto input = sine(440, 0.5, 256);
    EXPECT_EQ(run(input), input);
}

// The gain at a band's own frequency, as the cookbook filters give it.
TEST_F(AudioChainTest, EqualiserBandGainAtItsFrequencyFollowsTheFilterType) {
    struct Case {
        const char* what;
        int type;
        float gain;
        double expectedDb;
    };
    // A peaking band has its full gain at its own frequency, a shelf half of it in decibels: 12
    // gives 6 and -8 gives -4. The pass filters ignore the band gain and the Q of 3 and sit at
    // -3.0103 dB, a factor of 1/√2.
    const std::vector<Case> cases{
        {"peaking +12", 1, 12, 12},    {"peaking -9", 1, -9, -9}, {"low-pass", 0, 12, -3.0103},
        {"high-pass", 2, 12, -3.0103}, {"low shelf", 3, 12, 6},   {"high shelf", 4, -8, -4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Starts each case from defaults with empty filter memory, so no filter type inherits the
        // ringing of the one before.
        chain.init(1, RATE);
        set("MULTI_EQ_ACTIVE", 1);
        set("MULTI_EQ_EQ_TYPE", 5);  // any non-zero value: parametric
        set("MULTI_EQ_BAND4_FREQ", 1000);
        set("MULTI_EQ_BAND4_FILT_TYPE", static_cast<float>(c.type));
        set("MULTI_EQ_BAND4_GAIN", c.gain);
        set("MULTI_EQ_BAND4_Q", 3);
        set("MULTI_EQ_BAND4_ACTIVE", 1);
        EXPECT_FLOAT_EQ(get(chain, "MULTI_EQ_EQ_TYPE"), 1.0f);
        const auto input = sine(1000, 0.1, RATE / 2);
        const auto output = run(input);
        // The first 12000 samples let the filter settle. The other 12000 hold 250 whole periods of
        // 1000 Hz, so the ratio of the RMS values is the gain itself.
        const double db = 20 * std::log10(rms(output, RATE / 4) / rms(input, RATE / 4));
        EXPECT_NEAR(db, c.expectedDb, 0.1);
    }
}

TEST_F(AudioChainTest, EqualiserBandsSwitchAndRefuseAsTheirParametersSay) {
    set("MULTI_EQ_ACTIVE", 1);
    set("MULTI_EQ_EQ_TYPE", 1);
    // Graphic or parametric, gains of 0 pass the signal (times the pre-amp).
    set("MULTI_EQ_PRE_AMP", 6.0206f);
    auto out = run(sine(300, 0.2, 2000));
    const auto input = sine(300, 0.2, 2000);
    for (std::size_t i = 0; i < out.size(); i += 97)
        ASSERT_NEAR(out[i], 2 * input[i], 1e-4);
    set("MULTI_EQ_PRE_AMP", 0);

    // The active flag counts only when set: a later change of any band
    // parameter recomputes the band from its parameters.
    set("MULTI_EQ_BAND5_GAIN", 12);
    // The sine alone has an RMS of 0.1/√2, about 0.071. Times 3.98 for 12 dB that makes about
    // 0.28, so 0.25 tells a working band from a bypassed one throughout this test.
    EXPECT_GT(rms(run(sine(1000, 0.1, RATE / 2)), RATE / 4), 0.25);
    set("MULTI_EQ_BAND5_ACTIVE", 0);
    EXPECT_NEAR(rms(run(sine(1000, 0.1, RATE / 2)), RATE / 4), 0.1 / std::sqrt(2), 1e-3);
    set("MULTI_EQ_BAND5_FREQ", 1000);
    EXPECT_GT(rms(run(sine(1000, 0.1, RATE / 2)), RATE / 4), 0.25);

    // An unknown filter type is stored, refused by the band, and keeps the coefficients.
    EXPECT_EQ(chain.setParameter(key("MULTI_EQ_BAND5_FILT_TYPE"), 7), 0);
    // Reading back gives the refused type 7, so the stored parameter and the filter in use can
    // differ. The output stays boosted because the band still runs on its last valid coefficients.
    EXPECT_FLOAT_EQ(get(chain, "MULTI_EQ_BAND5_FILT_TYPE"), 7.0f);
    EXPECT_GT(rms(run(sine(1000, 0.1, RATE / 2)), RATE / 4), 0.25);
    // Past the int range a type saturates and is as unknown; NaN (a stored asset's) is 0.
    set("MULTI_EQ_BAND5_FILT_TYPE", -1e30f);
    // Converting an out-of-range float to int is undefined in C++, so the value must be limited
    // first; the lowest int, -2147483648, is what remains.
    EXPECT_FLOAT_EQ(get(chain, "MULTI_EQ_BAND5_FILT_TYPE"), -2147483648.0f);
    EXPECT_GT(rms(run(sine(1000, 0.1, RATE / 2)), RATE / 4), 0.25);
    set("MULTI_EQ_BAND5_FILT_TYPE", std::numeric_limits<float>::quiet_NaN());
    EXPECT_FLOAT_EQ(get(chain, "MULTI_EQ_BAND5_FILT_TYPE"), 0.0f);
}

TEST_F(AudioChainTest, NoiseGateMutesSilenceAndOpensForSound) {
    set("NOISE_GATE_ACTIVE", 1);
    set("NOISE_GATE_THRESHOLD", -40);
    set("NOISE_GATE_GAIN_ATT", 0);
    set("NOISE_GATE_GAIN_REL", 0);
    // -40 dB is an amplitude of 0.01: 0.001 lies below it and 0.5 above. With attack and release
    // at 0 the gate has no fade, so the quiet output is exactly zero from the first sample.
    const auto quiet = run(sine(440, 0.001, 960));
    for (float v : quiet)
        ASSERT_EQ(v, 0.0f);
    const auto loud = run(sine(440, 0.5, 960));
    // Compared after 480 samples, 10 ms, which leaves the gate time to open.
    EXPECT_NEAR(rms(loud, 480), rms(sine(440, 0.5, 960), 480), 1e-3);
}

TEST_F(AudioChainTest, PeakLimiterDelaysBy63AndKeepsEverySampleWithinOne) {
    set("PEAK_LIMITER_ACTIVE", 1);
    const auto soft = sine(440, 0.5, 2000);
    const auto delayed = run(soft);
    // The limiter's delay of 63 samples shows as leading zeros, after which a signal below the
    // threshold comes out unscaled.
    for (std::size_t i = 0; i < 63; ++i)
        ASSERT_EQ(delayed[i], 0.0f);
    for (std::size_t i = 63; i < soft.size(); ++i)
        ASSERT_NEAR(delayed[i], soft[i - 63], 1e-6) << i;

    // Empties the delay line and the gain state, but also switches the limiter off, so it has to
    // be activated again.
    chain.clear();
    set("PEAK_LIMITER_ACTIVE", 1);
    const auto loud = run(sine(440, 2.0, RATE / 2));
    float peak = 0;
    for (float v : loud) {
        // Checked from the first sample, since an overshoot at the onset of a signal of amplitude
        // 2 would clip. The lower check on the peak rules out a limiter that merely turns
        // everything down.
        ASSERT_LE(std::fabs(v), 1.0f);
        peak = std::max(peak, std::fabs(v));
    }
    EXPECT_GT(peak, 0.9f);

    chain.clear();
    set("PEAK_LIMITER_ACTIVE", 1);
    set("PEAK_LIMITER_THRESHOLD", -6);
    const auto limited = run(sine(440, 2.0, RATE / 2));
    peak = 0;
    for (std::size_t i = RATE / 4; i < limited.size(); ++i)
        peak = std::max(peak, std::fabs(limited[i]));
    // -6 dB is 10^(-6/20), about 0.501. The first quarter of a second is skipped so that only the
    // settled gain counts.
    EXPECT_NEAR(peak, 0.501f, 0.02f);
}

}  // namespace
}  // namespace BV::AudioChain
