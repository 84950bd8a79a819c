/*
 * Feeds small sample blocks to two sound source classes and checks the rendered numbers, from
 * plain copying to pan, directivity and saturation. The `VirtualSoundSource` tests render through
 * `processAudioChunk`, which turns mono into interleaved stereo in place, so a block must have
 * room for twice its samples. Settings are made through switches and setters first, then read back
 * from the effect objects or seen in the output. `VirtualSoundSourceSimple` is checked by its gain
 * and pan getters alone.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "Src/Audio/Spatial/VirtualSoundSource.h"
#include "Src/Audio/Spatial/VirtualSoundSourceSimple.h"

namespace BV::Audio {
namespace {

constexpr float PI = 3.14159265f;

// The mono samples fill the first half of a block twice as long, and the call overwrites that
// block with left and right pairs. Sample i therefore comes back at 2 * i and 2 * i + 1.
std::vector<std::int16_t> stereo(VirtualSoundSource& source, const std::vector<std::int16_t>& mono) {
    std::vector<std::int16_t> block(mono.size() * 2);
    std::copy(mono.begin(), mono.end(), block.begin());
    source.processAudioChunk(block.data(), mono.size(), block.size());
    return block;
}

TEST(VirtualSoundSourceTest, NewSourceCopiesEachSampleToBothChannels) {
    VirtualSoundSource source;
    int changed = 0;
    // Sixteen blocks of 4096 cover every 16-bit value once: the last starts at 28672 and ends at
    // 28672 + 4095 = 32767.
    for (int start = -32768; start < 32768; start += 4096) {
        std::vector<std::int16_t> mono(4096);
        for (int i = 0; i < 4096; ++i)
            mono[i] = static_cast<std::int16_t>(start + i);
        const auto out = stereo(source, mono);
        for (int i = 0; i < 4096; ++i) {
            ASSERT_EQ(out[2 * i], out[2 * i + 1]);
            if (out[2 * i] == mono[i])
                continue;
            ++changed;
            // The operands are promoted to int before `std::abs`, so −32768 gives 32768 without
            // overflow.
            ASSERT_EQ(std::abs(out[2 * i]), std::abs(mono[i]) - 1) << mono[i] << " moves one step toward zero";
        }
    }
    // The exact count pins the rounding: 1536 of the 65536 values lose one step and the rest come
    // back unchanged.
    EXPECT_EQ(changed, 1536);
    const auto out = stereo(source, {32672, -32544, 0});
    EXPECT_EQ(out, (std::vector<std::int16_t>{32671, 32671, -32543, -32543, 0, 0}));
}

TEST(VirtualSoundSourceTest, SwitchesAndActivity) {
    const std::vector<std::int16_t> tone{1000, -2000, 3000, -4000};
    {
        VirtualSoundSource pan;
        pan.setPanEffectActive(true);
        pan.setPosition({1, 0, 0}, 0.02f);
        EXPECT_EQ(pan.getPanEffect().getPan(), 0.0f) << "an inactive source ignores positions";
        pan.setActive(true);
        pan.setPosition({1, 0, 0}, 0.02f);
        const auto out = stereo(pan, tone);
        for (std::size_t i = 0; i < tone.size(); ++i) {
            EXPECT_EQ(out[2 * i], 0) << "left silent";
            EXPECT_NEAR(out[2 * i + 1], tone[i], 1);
        }
        pan.setActive(false);
        // The move to the left must have no effect. Had it been taken, the first left sample would
        // carry the tone instead of 0.
        pan.setPosition({-1, 0, 0}, 0.02f);
        EXPECT_EQ(stereo(pan, tone)[0], 0) << "an inactive source still renders with its last settings";
    }
    {
        // `off` is never switched on and serves as the plain copy that the calibrated mode must
        // match sample for sample.
        VirtualSoundSource calibrated, off;
        calibrated.setActive(true);
        calibrated.setHRTFEffectActive(true);
        calibrated.setHRTFEffectMode(VirtualSoundSource::HRTFMode::DeviceCalibrated);
        calibrated.setPosition({1, 0, 0}, 0.02f);
        EXPECT_EQ(calibrated.getLeftHRTF().getITD().getDelay(), 0.0f);
        EXPECT_EQ(calibrated.getRightHRTF().getFoldedAzimuth(), 0.0f);
        EXPECT_EQ(stereo(calibrated, tone), stereo(off, tone));
    }
    {
        VirtualSoundSource behind;
        behind.setActive(true);
        behind.setPanEffectActive(true);
        behind.setHRTFEffectActive(true);
        // Straight behind is neither left nor right, so the pan is 0, and the folded azimuth is
        // also 0 rather than half a turn.
        behind.setPosition({0, 0, -1}, 0.02f);
        EXPECT_NEAR(behind.getPanEffect().getPan(), 0.0f, 1e-6f);
        EXPECT_NEAR(behind.getLeftHRTF().getFoldedAzimuth(), 0.0f, 1e-6f);
        EXPECT_NEAR(behind.getRightHRTF().getFoldedAzimuth(), 0.0f, 1e-6f);
    }
}

TEST(VirtualSoundSourceTest, ResultsBeyondSixteenBitsSaturate) {
    // A directivity of decay −1 at right angles doubles the level.
    VirtualSoundSource source;
    source.setActive(true);
    source.setDirectivityEffectActive(true);
    source.setDirectivityEffectShapeFactor(1);
    source.setDirectivityEffectShapeDecay(-1);
    source.setRotation(PI / 2);
    EXPECT_NEAR(source.getDirectivityEffect().getGain(), 2.0f, 1e-6f);
    // Doubling 24575 gives 49150, which must stop at 32767 and not wrap to a negative sample; 1000
    // still fits and becomes 2000.
    EXPECT_EQ(stereo(source, {24575, -24575, 1000}),
              (std::vector<std::int16_t>{32767, 32767, -32768, -32768, 2000, 2000}));
}

TEST(VirtualSoundSourceTest, LongBlocksRunInSlicesWithinTheBuffer) {
    VirtualSoundSource source;
    std::vector<std::int16_t> mono(5000);
    // The subtraction wraps in `std::size_t` while i * 7 is below 17000, and the cast brings back
    // the intended value: −17000 for i = 0, up to 4999 * 7 − 17000 = 17993.
    for (std::size_t i = 0; i < mono.size(); ++i)
        mono[i] = static_cast<std::int16_t>(i * 7 - 17000);
    const auto out = stereo(source, mono);
    for (std::size_t i = 0; i < mono.size(); ++i) {
        ASSERT_NEAR(out[2 * i], mono[i], 1) << i;
        ASSERT_EQ(out[2 * i + 1], out[2 * i]) << i;
    }
    // The third argument is no size limit: the whole block becomes stereo whatever it says.
    for (const std::size_t secondSize : {std::size_t{0}, mono.size(), 2 * mono.size()}) {
        VirtualSoundSource fresh;
        std::vector<std::int16_t> block(2 * mono.size());
        std::copy(mono.begin(), mono.end(), block.begin());
        fresh.processAudioChunk(block.data(), mono.size(), secondSize);
        EXPECT_NEAR(block[2 * 4999], mono[4999], 1) << secondSize;
        EXPECT_EQ(block[2 * 4999 + 1], block[2 * 4999]) << secondSize;
    }
}

TEST(VirtualSoundSourceSimpleTest, GainAndPanFromThePosition) {
    VirtualSoundSourceSimple source;
    EXPECT_EQ(source.getGain(), 1.0f);
    source.setPosition(10, 0, 0);
    EXPECT_EQ(source.getGain(), 1.0f) << "switches off";
    EXPECT_EQ(source.getPan(), 0.0f);
    source.setDistanceEffectActive(true);
    source.setPanEffectActive(true);
    source.setDirectivityEffectActive(true);
    source.setDirectivityEffectShapeFactor(1);
    source.setPosition(0, 0, 500.5f);
    source.setRotation(PI / 2);
    // Half the gain is lost to distance and half of the rest to the quarter turn.
    EXPECT_NEAR(source.getGain(), 0.5f * 0.5f, 1e-3f);
    source.setPosition(-3, 0, 0);
    EXPECT_NEAR(source.getPan(), -1.0f, 1e-6f);
    // Out-of-range input wraps: 1.5 * 32767 is 49150 after truncation, and 49150 − 65536 = −16386.
    EXPECT_EQ(BV::Audio::floatToFractional(1.5f), -16386);
    EXPECT_EQ(BV::Audio::fractionalMul(16384, 16384), 8192);
}

}  // namespace
}  // namespace BV::Audio
