/*
 * Pins the numbers of the binaural head model and then listens to its effect on a click. The first
 * tests check folded angles, delays and filter coefficients directly, and the later ones send
 * samples through an ear or a whole source. Azimuth runs from -PI/2 to PI/2 after folding, and for
 * the ear under test the delay grows towards PI/2, its shadowed side.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "Src/Audio/Spatial/HRTF.h"
#include "Src/Audio/Spatial/VirtualSoundSource.h"

namespace BV::Audio {
namespace {

constexpr float PI = 3.14159265f;

// Sources behind the listener mirror to the front: 3 PI/4 becomes PI - 3 PI/4 = PI/4. Angles
// beyond a full turn wrap first, so -5 PI/2 ends at -PI/2.
TEST(BinauralModelTest, AzimuthFoldsOntoTheFrontHalfPlane) {
    const std::vector<std::pair<float, float>> cases{{0, 0},
                                                     {PI / 4, PI / 4},
                                                     {3 * PI / 4, PI / 4},
                                                     {PI, 0},
                                                     {-PI, 0},
                                                     {PI / 2, PI / 2},
                                                     {-PI / 2, -PI / 2},
                                                     {-3 * PI / 4, -PI / 4},
                                                     {-5 * PI / 2, -PI / 2}};
    for (const auto& [azimuth, folded] : cases)
        EXPECT_NEAR(HRTF::foldAzimuth(azimuth), folded, 2e-6f) << azimuth;
}

// Delays and head-shadow constants per folded direction at 44.1 kHz, from the
// model's formulas in double precision.
TEST(BinauralModelTest, DelayAndShadowPerDirection) {
    struct Case {
        float folded, delay, alpha;
    };
    // The delay is not symmetric around 0. On the near side it follows a sine: 10.5629 * (1 -
    // sin(PI/4)) = 3.0938. On the far side it grows linearly, by 8.2961 samples per PI/4. Alpha is
    // smallest at PI/4 among these cases and rises again at PI/2.
    for (const Case& c : std::vector<Case>{{-PI / 2, 0.0f, 2.0f},
                                           {-PI / 4, 3.0937942f, 1.6083960f},
                                           {0, 10.5628743f, 0.7564339f},
                                           {PI / 4, 18.8589363f, 0.1464963f},
                                           {PI / 2, 27.1549983f, 0.2814339f}}) {
        HRTF ear;
        ear.setAngles(c.folded, 0);
        EXPECT_NEAR(ear.getITD().getDelay(), c.delay, 2e-4f) << c.folded;
        EXPECT_NEAR(ear.getHeadShadow().getAlpha(), c.alpha, 2e-6f) << c.folded;
        const float k = ear.getHeadConstant();
        // At alpha 1 this coefficient would be 1; below 1 it shrinks and dulls the ear, above 1 it
        // brightens it.
        EXPECT_NEAR(ear.getHeadShadow().getB0(), (k + c.alpha) / (1 + k), 1e-5f);
        EXPECT_NEAR(ear.getHeadShadow().getA1(), (k - 1) / (1 + k), 1e-6f);
    }
    HRTF ahead;
    ahead.setAngles(0, 0);
    const float pinna[] = {3.0f, 7.536f, 10.536f, 14.536f, 16.536f};
    for (int i = 0; i < PinnaModel::ECHOES; ++i)
        EXPECT_NEAR(ahead.getPinna().getDelay(i), pinna[i], 1e-3f) << i;

    TorsoShoulderModel shoulder;
    shoulder.init(44100);
    shoulder.setAngles(0, 80 * PI / 180);
    EXPECT_NEAR(shoulder.getDelayMilliseconds(), 1.2f, 1e-5f);
    // 1.2 ms at 44100 Hz is 1.2 * 44.1 = 52.92 samples.
    EXPECT_NEAR(shoulder.getDelaySamples(), 52.92f, 1e-3f);
}

// No angles are set here, so an ear in its initial state must pass samples through unchanged.
TEST(BinauralModelTest, UntouchedEarIsTransparent) {
    HRTF ear;
    for (int i = 0; i < 100; ++i) {
        float sample = std::sin(0.3f * static_cast<float>(i));
        const float input = sample;
        ear.process(sample);
        ASSERT_NEAR(sample, input, 1e-6f) << i;
    }
}

TEST(BinauralModelTest, HighRatesKeepTheFarEarDelayWithinItsRing) {
    HRTF ear;
    ear.init(192000);
    ear.setAngles(PI / 2, 0);
    // The 27.155 samples at 44.1 kHz would scale to about 118 at 192 kHz; the delay is capped at
    // 62 instead.
    EXPECT_EQ(ear.getITD().getDelay(), 62.0f);
    std::vector<float> out(200);
    for (std::size_t i = 0; i < out.size(); ++i) {
        // A unit impulse makes the output the ear's impulse response, so its first non-zero index
        // is the delay.
        out[i] = i == 0 ? 1.0f : 0.0f;
        ear.process(out[i]);
    }
    for (std::size_t i = 0; i < 62; ++i)
        ASSERT_EQ(out[i], 0.0f) << "nothing before the delay, at " << i;
    EXPECT_NE(out[62], 0.0f);
}

TEST(BinauralModelTest, ClickFromTheRightReachesTheLeftEarLateAndShadowed) {
    VirtualSoundSource source;
    source.setActive(true);
    source.setHRTFEffectActive(true);
    source.setPosition({1, 0, 0}, 0.02f);
    // Interleaved stereo: 256 frames of left and right, so frame i sits at 2 * i and 2 * i + 1.
    std::vector<std::int16_t> block(2 * 256, 0);
    // The click is in the left input channel alone, yet it must come out of the right one as well.
    block[0] = 16000;
    source.processAudioChunk(block.data(), 256, block.size());
    auto firstSound = [&](int channel) {
        for (int i = 0; i < 256; ++i)
            if (block[2 * i + channel] != 0)
                return i;
        // A silent channel gives -1, which fails either expectation below.
        return -1;
    };
    EXPECT_EQ(firstSound(1), 0) << "the right ear faces the source";
    // The far ear's delay of 27.155 samples first becomes audible at frame 27.
    EXPECT_EQ(firstSound(0), 27);
    double left = 0, right = 0;
    for (int i = 0; i < 256; ++i) {
        left += std::pow(block[2 * i], 2);
        right += std::pow(block[2 * i + 1], 2);
    }
    EXPECT_LT(left, right * 0.25) << "the head shadows the far ear";
}

}  // namespace
}  // namespace BV::Audio
