#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <functional>
#include <limits>
#include <numeric>
#include <random>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "Src/Audio/KeywordDetector/AudioFeatureExtractor.h"
#include "Src/Audio/KeywordDetector/Mfcc.h"

namespace {

// The live detector's settings: 8000 Hz, 25 ms frames every 10 ms, 13 values.
MfccFeatureExtractor detectorExtractor() { return {25, 10, 8000, 13, 4000, 4000, 0, false}; }

std::vector<float> tone(int count, unsigned seed) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> noise(-0.05f, 0.05f);
    std::vector<float> samples(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i)
        samples[static_cast<std::size_t>(i)] =
            0.3f * static_cast<float>(std::sin(2.0 * M_PI * 440.0 * i / 8000.0)) + noise(random);
    return samples;
}

// The same features in double precision with a plain DFT and the same bank.
std::vector<double> referenceFeatures(const MFCC& mfcc, const float* frame) {
    const int n = mfcc.frameLength();
    std::vector<double> windowed(512, 0.0);
    double energy = 0.0;
    for (int i = 0; i < n; ++i) {
        windowed[static_cast<std::size_t>(i)] = frame[i] * (0.54 - 0.46 * std::cos(2.0 * M_PI * i / (n - 1)));
        energy += std::pow(frame[i] * 32768.0, 2);
    }
    std::vector<double> power(MFCC::BINS);
    for (int k = 0; k < MFCC::BINS; ++k) {
        double re = 0.0;
        double im = 0.0;
        for (int t = 0; t < 512; ++t) {
            re += windowed[static_cast<std::size_t>(t)] * std::cos(2.0 * M_PI * k * t / 512.0);
            im -= windowed[static_cast<std::size_t>(t)] * std::sin(2.0 * M_PI * k * t / 512.0);
        }
        power[static_cast<std::size_t>(k)] = re * re + im * im;
    }
    std::vector<double> logs(MFCC::FILTERS);
    for (int m = 0; m < MFCC::FILTERS; ++m) {
        double sum = 0.0;
        for (int k = 0; k < MFCC::BINS; ++k)
            sum += mfcc.filterBank()[static_cast<std::size_t>(m)][static_cast<std::size_t>(k)] *
                   power[static_cast<std::size_t>(k)];
        logs[static_cast<std::size_t>(m)] = std::log(sum);
    }
    std::vector<double> values;
    for (int j = 1; j <= 12; ++j) {
        double sum = 0.0;
        for (int k = 0; k < MFCC::FILTERS; ++k)
            sum += logs[static_cast<std::size_t>(k)] * std::cos((k + 0.5) * j * M_PI / MFCC::FILTERS);
        values.push_back(std::sqrt(2.0 / MFCC::FILTERS) * sum);
    }
    values.push_back(std::log(energy));
    return values;
}

TEST(MfccTest, FilterBankHasTheMelCentresAndUnitRows) {
    const MFCC mfcc(8000, 4000, 0, false, 12, true, 25);
    const std::vector<int> centres = {3,  7,  11, 15,  19,  24,  29,  34,  40,  46,  53,  60,  67,
                                      75, 84, 94, 104, 115, 126, 139, 152, 167, 182, 199, 216, 236};
    ASSERT_EQ(mfcc.filterBank().size(), centres.size());
    for (std::size_t m = 0; m < centres.size(); ++m) {
        const auto& row = mfcc.filterBank()[m];
        const auto peak = std::max_element(row.begin(), row.end()) - row.begin();
        EXPECT_EQ(peak, centres[m]) << m;
        EXPECT_NEAR(std::accumulate(row.begin(), row.end(), 0.0), 1.0, 1e-5) << m;
    }
    EXPECT_EQ(mfcc.window().front(), static_cast<double>(0.08f));
    EXPECT_EQ(mfcc.window().back(), static_cast<double>(0.08f));
}

TEST(MfccTest, NarrowBandsWithFiltersOnTheirEdgesStayFinite) {
    // 26 filters over 0..200 Hz put several centres on the same bin.
    const MFCC mfcc(8000, 200, 0, false, 12, true, 25);
    for (const auto& row : mfcc.filterBank()) {
        EXPECT_NEAR(std::accumulate(row.begin(), row.end(), 0.0), 1.0, 1e-5);
        for (const float value : row)
            ASSERT_TRUE(std::isfinite(value));
    }
}

TEST(MfccTest, FeaturesMatchTheDoublePrecisionReference) {
    MFCC mfcc(8000, 4000, 0, false, 12, true, 25);
    for (const unsigned seed : {1u, 2u, 3u}) {
        const std::vector<float> frame = tone(200, seed);
        std::vector<float> out(13);
        mfcc.getMFCCVector(frame.data(), out.data());
        const std::vector<double> reference = referenceFeatures(mfcc, frame.data());
        for (std::size_t i = 0; i < 13; ++i)
            EXPECT_NEAR(out[i], reference[i], 1e-4 * std::max(1.0, std::fabs(reference[i]))) << seed << " " << i;
    }
}

TEST(MfccTest, SilenceGivesZerosAndNegativeInfinity) {
    MFCC mfcc(8000, 4000, 0, false, 12, true, 25);
    const std::vector<float> silence(200, 0.0f);
    std::vector<float> out(13, 5.0f);
    mfcc.getMFCCVector(silence.data(), out.data());
    for (std::size_t i = 0; i < 12; ++i)
        EXPECT_EQ(out[i], 0.0f);
    EXPECT_EQ(out[12], -std::numeric_limits<float>::infinity());
}

TEST(MfccTest, StepsCalledOneByOneGiveTheFeatureVector) {
    const std::vector<float> noisyTone = tone(200, 7);
    std::vector<float> click(200, 0.0f);
    click[100] = 0.9f;
    const std::vector<std::pair<const char*, std::vector<float>>> frames{
        {"tone", noisyTone}, {"click", click}, {"silence", std::vector<float>(200, 0.0f)}};
    for (const auto& [name, frame] : frames) {
        MFCC whole(8000, 4000, 0, false, 12, true, 25);
        std::vector<float> expected(13);
        whole.getMFCCVector(frame.data(), expected.data());

        MFCC steps(8000, 4000, 0, false, 12, true, 25);
        steps.HammingWindow(frame.data());
        for (std::size_t i = 0; i < frame.size(); ++i)
            ASSERT_EQ(steps.windowedFrame()[i], static_cast<float>(frame[i] * steps.window()[i])) << name << " " << i;
        const float energy = steps.FrmEnergy(frame.data());
        steps.zero_fft();
        steps.mag_square();
        const std::complex<float> bin = steps.spectrum()[9];
        EXPECT_EQ(steps.powerSpectrum()[9], bin.real() * bin.real() + bin.imag() * bin.imag()) << name;
        steps.Mel_EN();
        steps.Cepstrum();
        for (std::size_t j = 0; j < 12; ++j)
            EXPECT_EQ(steps.cepstrum()[j], expected[j]) << name << " coefficient " << j + 1;
        EXPECT_EQ(std::log(energy), expected[12]) << name;
    }
}

TEST(MfccTest, FilterRowsAreZeroedAndRebuiltOnRequest) {
    MFCC mfcc(8000, 4000, 0, false, 12, true, 25);
    const auto built = mfcc.filterBank();
    mfcc.InitFilt(3);
    for (std::size_t row = 0; row < MFCC::FILTERS; ++row) {
        const float sum = std::accumulate(mfcc.filterBank()[row].begin(), mfcc.filterBank()[row].end(), 0.0f);
        if (row < 3)
            EXPECT_EQ(sum, 0.0f) << row;
        else
            EXPECT_EQ(mfcc.filterBank()[row], built[row]) << row;
    }
    mfcc.InitFilt(MFCC::FILTERS);
    mfcc.CreateFilt(MFCC::FILTERS, 8000, 4000, 0);
    EXPECT_EQ(mfcc.filterBank(), built);

    const std::vector<std::pair<const char*, std::function<void()>>> refused{
        {"no rows below zero", [&] { mfcc.InitFilt(-1); }},
        {"no row past the bank", [&] { mfcc.InitFilt(MFCC::FILTERS + 1); }},
        {"at least one filter", [&] { mfcc.CreateFilt(0, 8000, 4000, 0); }},
        {"no filter past the bank", [&] { mfcc.CreateFilt(MFCC::FILTERS + 1, 8000, 4000, 0); }},
        {"a positive rate", [&] { mfcc.CreateFilt(MFCC::FILTERS, 0, 4000, 0); }},
    };
    for (const auto& [name, call] : refused)
        EXPECT_THROW(call(), std::invalid_argument) << name;
    EXPECT_EQ(mfcc.filterBank(), built) << "a refused call changes nothing";
}

TEST(MfccTest, FftMatchesTheDefinition) {
    std::vector<std::complex<float>> values(16);
    for (int i = 0; i < 16; ++i)
        values[static_cast<std::size_t>(i)] = {static_cast<float>(i % 5), static_cast<float>(i % 3) - 1.0f};
    const auto input = values;
    MFCC::FFT(values.data(), 16);
    for (int k = 0; k < 16; ++k) {
        std::complex<double> sum;
        for (int t = 0; t < 16; ++t)
            sum += std::complex<double>(input[static_cast<std::size_t>(t)]) * std::polar(1.0, -2.0 * M_PI * k * t / 16);
        EXPECT_NEAR(values[static_cast<std::size_t>(k)].real(), sum.real(), 1e-4);
        EXPECT_NEAR(values[static_cast<std::size_t>(k)].imag(), sum.imag(), 1e-4);
    }
}

TEST(MfccFeatureExtractorTest, WholeHopsAreConsumedAndTheTailStays) {
    struct Case {
        int pushed;
        int frames;
        int left;
    };
    for (const Case& c :
         std::vector<Case>{{199, 0, 199}, {200, 1, 120}, {279, 1, 199}, {280, 2, 120}, {16800, 208, 160}}) {
        auto extractor = detectorExtractor();
        ASSERT_EQ(extractor.capacity(), 16800);
        const std::vector<float> samples = tone(c.pushed, 4);
        ASSERT_TRUE(extractor.addInputTimeSeries(samples.data(), c.pushed));
        const auto block = extractor.getAudioFeatures();
        EXPECT_EQ(block ? block->frameCount : 0, c.frames) << c.pushed;
        EXPECT_EQ(extractor.bufferedCount(), c.left) << c.pushed;
        if (block) {
            EXPECT_EQ(block->featureCount, 13);
            ASSERT_EQ(block->data.size(), 13u);
            EXPECT_EQ(block->data[0].size(), static_cast<std::size_t>(c.frames));
        }
    }
}

TEST(MfccFeatureExtractorTest, BufferedFramesEqualTheSeriesFormAndFollowOnAcrossPasses) {
    auto extractor = detectorExtractor();
    const std::vector<float> samples = tone(1000, 5);
    const auto whole = extractor.getAudioFeatures(samples.data(), 1000);
    ASSERT_EQ(whole->frameCount, 11);
    ASSERT_TRUE(extractor.addInputTimeSeries(samples.data(), 500));
    const auto first = extractor.getAudioFeatures();
    ASSERT_TRUE(extractor.addInputTimeSeries(samples.data() + 500, 500));
    const auto second = extractor.getAudioFeatures();
    ASSERT_EQ(first->frameCount + second->frameCount, 11);
    for (int f = 0; f < 13; ++f)
        for (int t = 0; t < 11; ++t) {
            const float got = t < first->frameCount ? first->data[f][t] : second->data[f][t - first->frameCount];
            EXPECT_EQ(got, whole->data[f][t]) << f << " " << t;
        }
}

TEST(MfccFeatureExtractorTest, RefusesWhatDoesNotFit) {
    auto extractor = detectorExtractor();
    const std::vector<float> samples = tone(16801, 6);
    testing::internal::CaptureStdout();
    EXPECT_FALSE(extractor.addInputTimeSeries(samples.data(), 16801));
    EXPECT_EQ(extractor.bufferedCount(), 0);
    EXPECT_TRUE(extractor.addInputTimeSeries(samples.data(), 16000));
    EXPECT_FALSE(extractor.addInputTimeSeries(samples.data(), 801));
    EXPECT_EQ(extractor.bufferedCount(), 16000);
    const std::string notice = "[AUDIO_FEATURE_EXTRACTOR] Inputing in too much data without extracting - dumping data";
    EXPECT_EQ(testing::internal::GetCapturedStdout(), notice + notice);  // once per refusal, no line end
    try {
        extractor.getAudioFeatures(samples.data(), 199);
        ADD_FAILURE() << "no error";
    } catch (const std::invalid_argument& error) {
        EXPECT_EQ(std::string(error.what()),
                  "Time series was not long enough to process feature vectors: 199  ,Expected: 200\n");
    }
    // Frames shorter than the transform's 25 ms or other row widths would overrun.
    EXPECT_THROW(MfccFeatureExtractor(20, 10, 8000, 13, 4000, 4000, 0, false), std::invalid_argument);
    EXPECT_THROW(MfccFeatureExtractor(25, 10, 8000, 12, 4000, 4000, 0, false), std::invalid_argument);
    EXPECT_THROW(MfccFeatureExtractor(25, 10, 48000, 13, 4000, 4000, 0, false), std::invalid_argument);
}

TEST(MfccFeatureExtractorTest, DeltasFollowTheRegressionFormula) {
    const std::vector<std::vector<float>> rows = {{0, 1}, {1, 1}, {4, 1}, {9, 1}, {16, 1}};
    const AudioFeatureBlock block = MfccFeatureExtractor::performDelta1D(rows, 1, 5, 2);
    ASSERT_EQ(block.frameCount, 3);
    ASSERT_EQ(block.featureCount, 4);
    EXPECT_EQ(block.data[0], (std::vector<float>{1, 1, 2, 0}));
    EXPECT_EQ(block.data[2], (std::vector<float>{9, 1, 6, 0}));
    EXPECT_EQ(MfccFeatureExtractor::performDelta1D(rows, 0, 5, 2).data, rows);
}

}  // namespace
