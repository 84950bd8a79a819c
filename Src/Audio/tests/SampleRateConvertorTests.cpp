/*
 * Checks a streaming converter that works in blocks given by the reduced ratio of the two rates:
 * 48000 to 8000 takes 6 samples for 1 output, 44100 to 8000 takes 441 for 80. Samples that do not
 * fill a block are carried into the next call, so the way a stream is cut must not change the
 * result. Most inputs are ramps whose values are their own positions, so an output shows which
 * input it was taken from. init must succeed before process gives any output.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "Src/Common/ExceptionBase.h"
#include "Src/Audio/AudioChain/SampleRateConvertor.h"

namespace BV {
namespace {

// Whole numbers of this size are exact in a float, which is what allows the equality checks on
// converted ramps.
std::vector<float> ramp(int count, int start = 0) {
    std::vector<float> samples(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i)
        samples[static_cast<std::size_t>(i)] = static_cast<float>(start + i);
    return samples;
}

// Feeds the stream in calls of `block` samples; all outputs in order.
std::vector<float> convert(SampleRateConvertor& convertor, const std::vector<float>& stream, int block,
                           std::vector<int>* counts = nullptr) {
    std::vector<float> all;
    // Has the same size as the output capacity that the callers pass to init.
    std::vector<float> output(65536);
    for (std::size_t at = 0; at < stream.size(); at += static_cast<std::size_t>(block)) {
        const int count = static_cast<int>(std::min<std::size_t>(static_cast<std::size_t>(block), stream.size() - at));
        int produced = -1;
        convertor.process(stream.data() + at, output.data(), count, &produced);
        if (counts)
            counts->push_back(produced);
        all.insert(all.end(), output.begin(), output.begin() + produced);
    }
    return all;
}

TEST(SampleRateConvertorTest, FortyEightToEightTakesTheThirdSampleOfEverySix) {
    SampleRateConvertor convertor;
    EXPECT_EQ(convertor.init(48000, 8000, 65536), 0);
    std::vector<int> counts;
    const std::vector<float> out = convert(convertor, ramp(512 * 20), 512, &counts);
    // 512 is 85 blocks of 6 with 2 samples left. The remainder grows from call to call until it
    // completes one more block, hence 85 or 86 later on.
    EXPECT_EQ(counts[0], 85);
    for (std::size_t i = 1; i < counts.size(); ++i)
        EXPECT_TRUE(counts[i] == 85 || counts[i] == 86) << i;
    for (std::size_t b = 0; b < out.size(); ++b)
        ASSERT_EQ(out[b], static_cast<float>(6 * b + 2)) << b;
    // Too few samples to complete a block: nothing.
    SampleRateConvertor small;
    small.init(48000, 8000, 65536);
    std::vector<float> output(16);
    int produced = -1;
    small.process(ramp(8).data(), output.data(), 8, &produced);
    // 8 samples make one block and leave 2; the next 3 bring that to 5, one short of a block.
    EXPECT_EQ(produced, 1);
    small.process(ramp(3).data(), output.data(), 3, &produced);
    EXPECT_EQ(produced, 0);
}

TEST(SampleRateConvertorTest, EveryOutputInterpolatesRealInput) {
    const std::vector<float> tone = [] {
        std::vector<float> samples(16000);
        for (std::size_t i = 0; i < samples.size(); ++i)
            samples[i] = std::sin(2.0f * 3.14159265f * 300.0f * static_cast<float>(i) / 16000.0f);
        return samples;
    }();
    // The same samples are read as if recorded at each rate, so about 8000, 16000 and 11610
    // outputs are due.
    for (const int rate : {16000, 8000, 11025}) {
        SampleRateConvertor convertor;
        convertor.init(rate, 8000, 65536);
        std::vector<int> counts;
        const std::vector<float> out = convert(convertor, tone, 512, &counts);
        // As many outputs as the ratio gives, less one block and its look-ahead.
        const double expected = 16000.0 * 8000.0 / rate;
        EXPECT_NEAR(static_cast<double>(out.size()), expected, convertor.outputPerBlock() + 5.0) << rate;
        // Stretches of zeros or stale data among the outputs would pull the mean square away from
        // a sine's 0.5.
        double energy = 0.0;
        for (const float value : out)
            energy += static_cast<double>(value) * value;
        EXPECT_NEAR(energy / static_cast<double>(out.size()), 0.5, 0.05) << rate;  // a sine's mean square
    }
    SampleRateConvertor half;
    half.init(16000, 8000, 65536);
    const std::vector<float> out = convert(half, ramp(1000), 100);
    for (std::size_t b = 0; b < out.size(); ++b)
        ASSERT_EQ(out[b], static_cast<float>(2 * b + 2)) << b;
}

TEST(SampleRateConvertorTest, LongCallsAreSlicedAndMatchShortOnes) {
    SampleRateConvertor whole;
    whole.init(44100, 8000, 65536);
    SampleRateConvertor pieces;
    pieces.init(44100, 8000, 65536);
    const std::vector<float> stream = ramp(50000);
    const std::vector<float> a = convert(whole, stream, 50000);
    const std::vector<float> b = convert(pieces, stream, 441);
    ASSERT_EQ(a.size(), b.size());
    EXPECT_EQ(a, b);
    // 50000 samples hold 113 whole blocks, so 9040 outputs against the ideal 9070; the gap stays
    // below one block of 80.
    EXPECT_NEAR(static_cast<double>(a.size()), 50000.0 * 80 / 441, 80.0);
}

TEST(SampleRateConvertorTest, OverflowAndUnsupportedRatesAreRefused) {
    SampleRateConvertor convertor;
    // The capacity of 80 is exactly one block's output.
    convertor.init(44100, 8000, 80);
    std::vector<float> output(80);
    int produced = -1;
    const std::vector<float> stream = ramp(1400);
    try {
        // 1000 samples hold two blocks, 882 samples, which would need 160 outputs.
        convertor.process(stream.data(), output.data(), 1000, &produced);
        ADD_FAILURE() << "no error";
    } catch (const Exception& error) {
        EXPECT_STREQ(error.what(), "[Core][SampleRateConvertor] output buffer is too small.");
    }
    EXPECT_EQ(produced, 0);
    // The stream goes on from the dropped call's tail: 1000 - 882 samples kept.
    convertor.process(stream.data() + 1000, output.data(), 322, &produced);
    // The 118 kept samples and these 322 make 440, one short of a block; the single sample after
    // them completes it.
    EXPECT_EQ(produced, 0);
    convertor.process(stream.data() + 1322, output.data(), 1, &produced);
    ASSERT_EQ(produced, 80);
    // The kept tail starts at stream position 882, and a block's first output is taken 2 samples
    // in, so 884.
    EXPECT_EQ(output[0], 1000.0f - 118.0f + 2.0f);

    for (const auto& [in, out] : std::vector<std::pair<int, int>>{{44056, 8000}, {8000, 44056}, {0, 8000}, {8000, -1}})
        EXPECT_THROW(convertor.init(in, out, 65536), Exception) << in << " " << out;
    // A refused init also discards the earlier working setup: no input is accepted per call and
    // process yields nothing.
    EXPECT_EQ(convertor.maxInputPerCall(), 0);
    convertor.process(stream.data(), output.data(), 100, &produced);
    EXPECT_EQ(produced, 0);
    // Calls of maxInputPerCall samples never overflow, even upsampling.
    SampleRateConvertor up;
    up.init(1000, 8000, 65536);
    const int longest = up.maxInputPerCall();
    ASSERT_GT(longest, 8000);
    // Six full-length calls in a row show that samples carried over do not push a later call past
    // the capacity. At 8 outputs per input, 65536 leaves room for roughly 8192 samples.
    EXPECT_NO_THROW(convert(up, ramp(longest * 6), longest));
}

}  // namespace
}  // namespace BV
