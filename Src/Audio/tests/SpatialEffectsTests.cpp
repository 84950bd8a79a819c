/*
 * Checks five small spatial effects against values that follow from their formulas. Distance, pan
 * and directivity turn a setting into a gain that can be read back; Doppler derives a pitch ratio
 * from successive distances, so there the order of updates matters. The Doppler and decorrelation
 * filters are also fed sample by sample, with a single impulse that lays their delay taps bare.
 * Out-of-range settings, NaN and unknown enum values are covered too, where an effect has to clamp
 * or keep its last usable value.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "Src/Audio/Spatial/DecorrelationFilter.h"
#include "Src/Audio/Spatial/DirectivityEffect.h"
#include "Src/Audio/Spatial/DistanceEffect.h"
#include "Src/Audio/Spatial/DopplerEffect.h"
#include "Src/Audio/Spatial/PanEffect.h"

namespace BV::Audio {
namespace {

constexpr float PI = 3.14159265f;
using Curve = DistanceEffect::CurveType;

TEST(DistanceEffectTest, EachCurveRunsFromFullGainToTheMaximumAttenuation) {
    struct Case {
        Curve curve;
        float mid;  // gain at distance 6 of 1..11 with attenuation 0.001
    };
    // Distance 6 lies halfway between 1 and 11. Linear gives 1 - 0.5 * 0.999 = 0.5005. Inverse
    // interpolates 1/d: (1/6 - 1/11) / (1 - 1/11) = 0.08333, and 0.08333 * 0.999 + 0.001 =
    // 0.08425. Logarithm gives 0.001 to the power 0.5 = 0.0316.
    for (const Case& c : {Case{Curve::Linear, 0.5005f}, Case{Curve::Inverse, 0.08425f},
                          Case{Curve::Logarithm, 0.0316228f}, Case{Curve::InverseLogarithm, 0.8516556f}}) {
        DistanceEffect effect;
        effect.setMaxDistance(11);
        effect.setCurveType(c.curve);
        const int curve = static_cast<int>(c.curve);
        for (const auto& [distance, gain] :
             std::vector<std::pair<float, float>>{{0.25f, 1.0f}, {1, 1.0f}, {6, c.mid}, {11, 0.001f}, {20, 0.001f}}) {
            effect.setDistance(distance);
            EXPECT_NEAR(effect.getGain(), gain, 2e-6f) << curve << " at " << distance;
        }
        // Only the lower limit changes the stored distance. Beyond the maximum the gain stays at
        // the attenuation while the distance is kept as given.
        EXPECT_EQ(effect.getDistance(), 20.0f);
        effect.setDistance(0.25f);
        EXPECT_EQ(effect.getDistance(), 1.0f) << "stored as the minimum";

        // Equal distances leave no range: full gain up to them, the attenuation beyond.
        effect.setMaxDistance(1);
        effect.setDistance(1);
        EXPECT_EQ(effect.getGain(), 1.0f) << curve;
        effect.setDistance(1.5f);
        EXPECT_EQ(effect.getGain(), 0.001f) << curve;
    }
}

TEST(DistanceEffectTest, LimitsAndUnknownCurves) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    DistanceEffect effect;
    // A minimum of 5 is held at 1 and a maximum of 2000 at 1000; NaN leaves the maximum as it was.
    effect.setMinDistance(5);
    EXPECT_EQ(effect.getMinDistance(), 1.0f);
    effect.setMaxDistance(2000);
    EXPECT_EQ(effect.getMaxDistance(), 1000.0f);
    effect.setMaxDistance(nan);
    EXPECT_EQ(effect.getMaxDistance(), 1000.0f);

    effect.setDistance(500);
    const float linear = effect.getGain();
    // The cast makes a value outside the enum. The gain then stays at the one for distance 500,
    // although the distance moves on to 100.
    effect.setCurveType(static_cast<Curve>(7));
    effect.setDistance(100);
    EXPECT_EQ(effect.getGain(), linear) << "an unknown curve keeps the gain";

    effect.setCurveType(Curve::Inverse);
    // With a minimum of 0 the inverse curve has no finite starting value 1/d, so every distance
    // above 0 gets the full attenuation and only 0 itself gets full gain.
    effect.setMinDistance(0);
    for (const float distance : {0.5f, 10.0f, 1000.0f}) {
        effect.setDistance(distance);
        EXPECT_NEAR(effect.getGain(), 0.001f, 1e-6f) << distance;
    }
    effect.setDistance(0);
    EXPECT_EQ(effect.getGain(), 1.0f) << "at the source itself";
    effect.setDistance(nan);
    EXPECT_EQ(effect.getDistance(), 0.0f);
    EXPECT_EQ(effect.process(0.5f), 0.5f);
}

TEST(PanEffectTest, BalanceAndConstantPowerLaws) {
    using Type = PanEffect::PanType;
    struct Case {
        Type type;
        float azimuth, level, left, right;
    };
    const float h = 0.70710677f;
    // The pan is the level times the sine of the azimuth, so straight behind (PI) sounds like
    // straight ahead. Balance lowers only the far side: at PI / 2 and level 2 the pan is 2 and
    // left becomes 1 - 2 = -1. Constant power uses the cosine and sine of (pan + 1) * PI / 4; pan
    // 2 gives 3 PI / 4 and so -h and h. Levels above 1 therefore flip the far channel's sign.
    for (const Case& c : std::vector<Case>{{Type::Balance, 0, 1, 1, 1},
                                           {Type::Balance, PI / 2, 1, 0, 1},
                                           {Type::Balance, -PI / 2, 1, 1, 0},
                                           {Type::Balance, PI, 1, 1, 1},
                                           {Type::Balance, PI / 2, 2, -1, 1},
                                           {Type::PowerConst, 0, 1, h, h},
                                           {Type::PowerConst, PI / 2, 1, 0, 1},
                                           {Type::PowerConst, -PI / 2, 1, 1, 0},
                                           {Type::PowerConst, PI, 1, h, h},
                                           {Type::PowerConst, PI / 2, 2, -h, h}}) {
        PanEffect pan;
        pan.setPanType(c.type);
        pan.setPanLevel(c.level);
        pan.setAzimuthAngle(c.azimuth);
        // Inputs of 1 make the processed samples equal to the two gains.
        float left = 1, right = 1;
        pan.process(left, right);
        EXPECT_NEAR(left, c.left, 1e-6f) << static_cast<int>(c.type) << " " << c.azimuth << " " << c.level;
        EXPECT_NEAR(right, c.right, 1e-6f) << static_cast<int>(c.type) << " " << c.azimuth << " " << c.level;
    }
    PanEffect pan;
    pan.setPanType(static_cast<Type>(5));
    pan.setAzimuthAngle(PI / 2);
    // The pan still follows the azimuth; only the step from pan to gains is skipped.
    EXPECT_EQ(pan.getPan(), 1.0f);
    EXPECT_EQ(pan.getLeftGain(), 1.0f) << "an unknown law keeps the gains";
}

TEST(DirectivityEffectTest, GainByFacingAngle) {
    struct Case {
        float shape, decay, angle, gain;
    };
    // The gain is ((1 + shape * cos(angle)) / (1 + shape)) to the power decay. Shape 1 at PI / 2
    // gives 0.5, and decay 2 squares it to 0.25. Shape -1 makes the divisor 0. Shape -3 at PI
    // gives 4 / -2 = -2, which has no real square root, so decay 0.5 yields 0.
    for (const Case& c : std::vector<Case>{{0, 1, PI, 1},
                                           {1, 1, 0, 1},
                                           {1, 1, PI / 2, 0.5f},
                                           {1, 1, PI, 0},
                                           {1, 2, PI / 2, 0.25f},
                                           {-1, 1, PI / 2, 1},  // no range to divide by: no directivity
                                           {-3, 0.5f, PI, 0},   // a negative base under a fractional power
                                           {-3, 1, PI, -2}}) {  // an integer power of it is real
        DirectivityEffect effect;
        effect.setShapeFactor(c.shape);
        effect.setShapeDecay(c.decay);
        effect.setAngle(c.angle);
        EXPECT_NEAR(effect.getGain(), c.gain, 1e-6f) << c.shape << " " << c.decay << " " << c.angle;
        EXPECT_TRUE(std::isfinite(effect.getGain()));
    }
}

TEST(DopplerEffectTest, RatiosFromDistanceUpdates) {
    DopplerEffect first;
    first.setDistance(100, 1.0f / 30);
    // Velocity is the drop in distance per hundredth of a second: -100 in 1/30 s is -30. The ratio
    // 343 / (343 + velocity) = 1.0958 is rounded to two decimals, giving 1.10.
    EXPECT_NEAR(first.getVelocity(), -30.0f, 1e-4f) << "measured from a last distance of 0";
    EXPECT_FLOAT_EQ(first.getRatio(), 1.10f);

    DopplerEffect approaching;
    // A frame time of 0 gives no velocity, but the distance is still remembered: the next update
    // measures from 10.
    approaching.setDistance(10, 0);
    EXPECT_EQ(approaching.getVelocity(), 0.0f) << "frame time 0";
    EXPECT_EQ(approaching.getRatio(), 1.0f);
    approaching.setDistance(10 - 3.43f, 0.01f);
    EXPECT_NEAR(approaching.getVelocity(), 3.43f, 1e-4f);
    EXPECT_FLOAT_EQ(approaching.getRatio(), 0.99f);
    // The increment grows with the ratio's distance from 1, here 0.01.
    EXPECT_NEAR(approaching.getPhaseIncrement(), 0.01f / 1323, 1e-9f);

    DopplerEffect factor;
    factor.setVelocityFactor(-3);
    EXPECT_EQ(factor.getVelocityFactor(), 0.0f);
    factor.setVelocityFactor(500);
    EXPECT_EQ(factor.getVelocityFactor(), 100.0f);
    // A fast approach lowers the pitch as far as the formula says; receding past the
    // speed of sound leaves it without a value, and the pitch stays as it was.
    factor.setDistance(100, 0.01f);
    // The factor of 100 turns a velocity of -100 into -10000, and 343 / (343 - 10000) is negative,
    // so the ratio keeps its starting value.
    EXPECT_EQ(factor.getRatio(), 1.0f) << "receding past the speed of sound from the start";
    EXPECT_EQ(factor.getPhaseIncrement(), 0.0f);
    factor.setDistance(0, 0.01f);
    // Coming back from 100 to 0 gives 343 / (343 + 10000) = 0.033, rounded to 0.03.
    EXPECT_FLOAT_EQ(factor.getRatio(), 0.03f);
    EXPECT_NEAR(factor.getPhaseIncrement(), 0.97f / 1323, 1e-9f);
    factor.setDistance(100, 0.01f);
    EXPECT_FLOAT_EQ(factor.getRatio(), 0.03f) << "receding past the speed of sound";
    EXPECT_NEAR(factor.getPhaseIncrement(), 0.97f / 1323, 1e-9f);
    std::vector<float> out(4000);
    for (std::size_t i = 0; i < out.size(); ++i)
        out[i] = factor.process(std::sin(0.01f * static_cast<float>(i)));
    for (const float sample : out)
        ASSERT_TRUE(std::isfinite(sample));
}

TEST(DopplerEffectTest, AtRestTheVoicesCombFilterTheDelayedSound) {
    DopplerEffect doppler;
    std::vector<float> out(2000);
    for (std::size_t i = 0; i < out.size(); ++i)
        out[i] = doppler.process(i == 0 ? 1.0f : 0.0f);
    for (std::size_t i = 0; i < out.size(); ++i) {
        // With the ratio at 1 the two voices stand still 441 samples apart, each at half gain, and
        // the undelayed input is not mixed in.
        const float expected = (i == 441 || i == 882) ? 0.5f : 0.0f;
        ASSERT_NEAR(out[i], expected, 1e-6f) << i;
    }
}

TEST(DecorrelationFilterTest, ImpulseGivesTheTwoChannelsTaps) {
    constexpr float C0 = 0.653079033f, C1 = 0.486831754f, C2 = 0.173460498f;
    DecorrelationFilter filter;
    // Running well past the last tap at 512 shows that the response ends there and nothing feeds
    // back.
    std::vector<std::pair<float, float>> out(1100);
    for (std::size_t i = 0; i < out.size(); ++i)
        out[i] = filter.process(i == 0 ? 1.0f : 0.0f);
    for (std::size_t i = 0; i < out.size(); ++i) {
        float left = 0, right = 0;
        // The taps at 128 and 384 have opposite signs in the two channels, so they cancel when
        // left and right are summed; the other three are equal in both.
        switch (i) {
            case 0:
            case 512: left = right = C2; break;
            case 128: left = -C1, right = C1; break;
            case 256: left = right = C0; break;
            case 384: left = C1, right = -C1; break;
            default: break;
        }
        ASSERT_FLOAT_EQ(out[i].first, left) << i;
        ASSERT_FLOAT_EQ(out[i].second, right) << i;
    }
}

}  // namespace
}  // namespace BV::Audio
