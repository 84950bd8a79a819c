#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "Src/Audio/AudioChain/AudioChainMain.h"
#include "Src/Audio/AudioChain/PhaseVocoder.h"

namespace BV::AudioChain {
namespace {

constexpr int RATE = 44100;

struct Corrector {
    Corrector() {
        vocoder->setData(params.get(), coefs.get(), states.get());
        vocoder->init(RATE);
        vocoder->setAmount(100);
    }
    std::unique_ptr<PhaseVocoder> vocoder = std::make_unique<PhaseVocoder>();
    std::unique_ptr<PhaseVocoder::Params> params = std::make_unique<PhaseVocoder::Params>();
    std::unique_ptr<PhaseVocoder::Coefs> coefs = std::make_unique<PhaseVocoder::Coefs>();
    std::unique_ptr<PhaseVocoder::States> states = std::make_unique<PhaseVocoder::States>();
};

TEST(PitchCorrectorTest, PullsTowardTheNearerNoteOfTheTable) {
    struct Case {
        float mask;
        float frequency;
        float oscillation;
        double ratio;
    };
    for (const Case& c : std::vector<Case>{
             {4095, 200, 0, 195.998 / 200},  // G3 and G#3, midpoint 201.825
             {4095, 203, 0, 207.652 / 203},  // above the midpoint
             {4095, 20, 0, 32.703 / 20},     // below the table: its two lowest notes
             {4095, 900, 0, 783.991 / 900},  // the top note is never a target
             {1, 200, 0, 220.0 / 200},       // A only: five notes, searched as they are
             {1, 100, 0, 110.0 / 100},
             {1, 30, 0, 27.5 / 30},
             {0, 200, 0, 1.0},                          // no notes: no change
             {1.0f * (1 << 3), 250, 0, 261.626 / 250},  // C only
         }) {
        Corrector corrector;
        corrector.vocoder->setScaleCode(c.mask);
        corrector.vocoder->setOscillationFactor(c.oscillation);
        EXPECT_NEAR(corrector.vocoder->picthScale(c.frequency), std::clamp(c.ratio, 0.5, 2.0), 2e-5)
            << c.mask << " at " << c.frequency;
    }
}

TEST(PitchCorrectorTest, FewNotesNeverReadPastTheTableWithTheFourNoteSelection) {
    for (const float mask : {0.0f, 1.0f, 3.0f, 2049.0f, 7.0f}) {
        for (const float f : {10.0f, 50.0f, 120.0f, 300.0f, 2000.0f}) {
            Corrector corrector;
            corrector.vocoder->setScaleCode(mask);
            corrector.vocoder->setScaleExtendActive(1);
            corrector.vocoder->setExtesionFactor(50);
            corrector.vocoder->setOscillationFactor(50);
            const float ratio = corrector.vocoder->picthScale(f);
            EXPECT_GE(ratio, 0.5f) << mask << " " << f;
            EXPECT_LE(ratio, 2.0f) << mask << " " << f;
        }
    }
}

TEST(PitchCorrectorTest, HysteresisHoldsTheNoteUntilTheOtherIsPassed) {
    Corrector corrector;
    corrector.vocoder->setOscillationFactor(50);
    // Thresholds halfway between the midpoint 201.825 and each note: 198.91 and 204.74.
    EXPECT_NEAR(corrector.vocoder->picthScale(201.9f), 195.998 / 201.9, 1e-5);
    EXPECT_NEAR(corrector.vocoder->picthScale(205.0f), 207.652 / 205.0, 1e-5);
    EXPECT_NEAR(corrector.vocoder->picthScale(201.9f), 207.652 / 201.9, 1e-5);
    EXPECT_NEAR(corrector.vocoder->picthScale(198.5f), 195.998 / 198.5, 1e-5);
}

TEST(PitchCorrectorTest, DetectsAPulseTrainAndPublishesItsPitchAndRatio) {
    AudioChainMain chain;
    chain.init(1, RATE);
    const auto& keys = AudioChainMain::strToIntKeyMap();
    chain.setParameter(keys.at("PHASE_VOCODER_ACTIVE"), 1);
    chain.setParameter(keys.at("PHASE_VOC_PITCH_CORR_ACTIVE"), 1);
    chain.setParameter(keys.at("PHASE_VOC_PITCH_CORR_SCL_AMOUNT"), 100);
    std::vector<float> pulses(RATE);
    for (std::size_t i = 0; i < pulses.size(); i += 220)  // 200.45 Hz
        pulses[i] = 0.8f;
    chain.process(pulses.data(), pulses.data(), static_cast<int>(pulses.size()));
    float pitch = 0, ratio = 0;
    ASSERT_EQ(chain.getParameter(0x0E0113, &pitch), 0);
    ASSERT_EQ(chain.getParameter(0x0E0114, &ratio), 0);
    EXPECT_NEAR(pitch, RATE / 220.0, 2.0);
    EXPECT_NEAR(ratio, 195.998 / pitch, 1e-3);
}

TEST(PitchCorrectorTest, SwitchingRaisesTheFrameSizeEvenWhenOff) {
    AudioChainMain chain;
    chain.init(1, RATE);
    const auto& keys = AudioChainMain::strToIntKeyMap();
    chain.setParameter(keys.at("PHASE_VOCODER_FRAME_SIZE"), 512);
    chain.setParameter(keys.at("PHASE_VOC_PITCH_CORR_ACTIVE"), 0);
    float size = 0;
    chain.getParameter(keys.at("PHASE_VOCODER_FRAME_SIZE"), &size);
    EXPECT_EQ(size, 2048.0f);
    // A mask stored with setter type 0 waits for a key change to be built.
    Corrector corrector;
    corrector.vocoder->setScaleSetterType(0);
    corrector.vocoder->setScaleCode(0);
    EXPECT_NEAR(corrector.vocoder->picthScale(200), 195.998 / 200, 1e-5);
    corrector.vocoder->setKey(3);
    EXPECT_EQ(corrector.vocoder->picthScale(200), 1.0f);
}

}  // namespace
}  // namespace BV::AudioChain
