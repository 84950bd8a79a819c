#include "Src/Audio/KeywordDetector/Mfcc.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

namespace {

namespace MfccConstants {
constexpr float TWO_PI_FLOAT = 6.2831855f;
constexpr double PI = 3.14159265358979323846;
constexpr double BIN_WIDTH_FACTOR = 0.001953125;       // 1 / 512
constexpr double CEPSTRUM_SCALE = 0.2773500981126146;  // sqrt(2 / 26)
}  // namespace MfccConstants

float hzToMel(int hz) { return static_cast<float>(2595.0 * std::log10(hz / 700.0 + 1.0)); }

}  // namespace

MFCC::MFCC(int sampleRate, int highFreq, int lowFreq, bool normalize, int coefficients, bool appendEnergy, int frameMs)
    : coefficients_(coefficients),
      sampleRate_(sampleRate),
      highFreq_(highFreq),
      lowFreq_(lowFreq),
      frameLength_(frameMs * sampleRate / 1000),
      appendEnergy_(appendEnergy),
      normalize_(normalize) {
    if (sampleRate <= 0 || frameLength_ < 2 || frameLength_ > FFT_SIZE || coefficients <= 0)
        throw std::invalid_argument("MFCC frames of " + std::to_string(frameLength_) + " samples at " +
                                    std::to_string(sampleRate) + " Hz do not fit a " + std::to_string(FFT_SIZE) +
                                    "-point transform");
    if (highFreq_ > sampleRate_ / 2)
        highFreq_ = sampleRate_ / 2;
    if (highFreq_ < lowFreq_)
        lowFreq_ = highFreq_ / 2;
    InitHamming();
    filterBank_.assign(FILTERS, std::vector<float>(BINS));
    InitFilt(FILTERS);
    CreateFilt(FILTERS, sampleRate_, highFreq_, lowFreq_);
    frame_.assign(static_cast<std::size_t>(frameLength_), 0.0f);
    spectrum_.assign(FFT_SIZE, {});
    power_.assign(BINS, 0.0f);
    melLogs_.assign(FILTERS, 0.0f);
    cepstrum_.assign(static_cast<std::size_t>(coefficients_), 0.0f);
}

void MFCC::InitHamming() {
    window_.resize(static_cast<std::size_t>(frameLength_));
    for (int i = 0; i < frameLength_; ++i) {
        const float angle = MfccConstants::TWO_PI_FLOAT * static_cast<float>(i) / static_cast<float>(frameLength_ - 1);
        window_[static_cast<std::size_t>(i)] = static_cast<float>(0.54 - 0.46 * static_cast<double>(std::cos(angle)));
    }
}

void MFCC::InitFilt(int filters) {
    if (filters < 0 || filters > FILTERS)
        throw std::invalid_argument("MFCC has " + std::to_string(FILTERS) + " filter rows, not " +
                                    std::to_string(filters));
    for (int i = 0; i < filters; ++i)
        std::fill(filterBank_[static_cast<std::size_t>(i)].begin(), filterBank_[static_cast<std::size_t>(i)].end(),
                  0.0f);
}

void MFCC::CreateFilt(int filters, int sampleRate, int highFreq, int lowFreq) {
    if (filters < 1 || filters > FILTERS || sampleRate <= 0)
        throw std::invalid_argument("MFCC filter bank of " + std::to_string(filters) + " filters at " +
                                    std::to_string(sampleRate) + " Hz: 1 to " + std::to_string(FILTERS) +
                                    " filters at a positive rate");
    const int lowBin = static_cast<int>(std::round(static_cast<float>(lowFreq) * FFT_SIZE / sampleRate));
    const int highBin = static_cast<int>(std::round(static_cast<float>(FFT_SIZE) * highFreq / sampleRate));
    const float melLow = hzToMel(lowFreq);
    const float melHigh = hzToMel(highFreq);
    const float step = (melHigh - melLow) / static_cast<float>(filters + 1);
    std::vector<int> centre(static_cast<std::size_t>(filters + 2), 0);
    for (int i = 1; i <= filters; ++i) {
        const float mel = static_cast<float>(i) * step + melLow;
        const auto hz = static_cast<float>(700.0 * (std::pow(10.0, mel / 2595.0) - 1.0));
        const double bin = hz / (sampleRate * MfccConstants::BIN_WIDTH_FACTOR);
        centre[static_cast<std::size_t>(i)] = static_cast<int>(std::round(static_cast<float>(bin)));
    }
    const auto clampBin = [](int bin) { return std::clamp(bin, 0, BINS - 1); };
    for (int i = 1; i <= filters; ++i) {
        const int c = clampBin(centre[static_cast<std::size_t>(i)]);
        const int left = clampBin(i == 1 ? lowBin : centre[static_cast<std::size_t>(i - 1)]);
        const int right = clampBin(i == filters ? highBin : centre[static_cast<std::size_t>(i + 1)]);
        std::vector<float>& row = filterBank_[static_cast<std::size_t>(i - 1)];
        // A half whose edge lies on the centre has no slope; it is skipped and
        // the centre keeps its full weight, so no filter divides by zero.
        if (c > left)
            for (int k = left; k <= c; ++k)
                row[static_cast<std::size_t>(k)] = static_cast<float>(k - left) / static_cast<float>(c - left);
        if (right > c)
            for (int k = c; k <= right; ++k)
                row[static_cast<std::size_t>(k)] = 1.0f - static_cast<float>(k - c) / static_cast<float>(right - c);
        row[static_cast<std::size_t>(c)] = 1.0f;
        float sum = 0.0f;
        for (const float value : row)
            sum += value;
        for (float& value : row)
            value /= sum;
    }
}

void MFCC::HammingWindow(const float* frame) {
    for (int i = 0; i < frameLength_; ++i)
        frame_[static_cast<std::size_t>(i)] =
            static_cast<float>(static_cast<double>(frame[i]) * window_[static_cast<std::size_t>(i)]);
}

float MFCC::FrmEnergy(const float* frame) const {
    double energy = 0.0;
    for (int i = 0; i < frameLength_; ++i) {
        const float scaled = frame[i] * 32768.0f;
        energy += static_cast<double>(scaled) * scaled;
    }
    return static_cast<float>(energy);
}

void MFCC::FFT(std::complex<float>* values, int n) {
    int bits = 0;
    while ((1 << bits) < n)
        ++bits;
    for (int i = 0; i < n; ++i) {
        int reversed = 0;
        for (int b = 0; b < bits; ++b)
            reversed |= ((i >> b) & 1) << (bits - 1 - b);
        if (i < reversed)
            std::swap(values[i], values[reversed]);
    }
    std::vector<std::complex<float>> twiddles(static_cast<std::size_t>(n / 2));
    for (int m = 0; m < n / 2; ++m) {
        const double angle = 2.0 * MfccConstants::PI * m / n;
        twiddles[static_cast<std::size_t>(m)] = {static_cast<float>(std::cos(angle)),
                                                 static_cast<float>(-std::sin(angle))};
    }
    for (int half = 1; half < n; half *= 2)
        for (int start = 0; start < n; start += 2 * half)
            for (int o = 0; o < half; ++o) {
                const std::complex<float> t =
                    twiddles[static_cast<std::size_t>(o * n / (2 * half))] * values[start + o + half];
                values[start + o + half] = values[start + o] - t;
                values[start + o] = values[start + o] + t;
            }
}

void MFCC::zero_fft() {
    for (int i = 0; i < FFT_SIZE; ++i)
        spectrum_[static_cast<std::size_t>(i)] = {i < frameLength_ ? frame_[static_cast<std::size_t>(i)] : 0.0f, 0.0f};
    FFT(spectrum_.data(), FFT_SIZE);
}

void MFCC::mag_square() {
    for (int k = 0; k < BINS; ++k) {
        const auto& value = spectrum_[static_cast<std::size_t>(k)];
        power_[static_cast<std::size_t>(k)] = value.real() * value.real() + value.imag() * value.imag();
    }
}

void MFCC::Mel_EN() {
    for (int m = 0; m < FILTERS; ++m) {
        float sum = 0.0f;
        for (int k = 0; k < BINS; ++k)
            sum += filterBank_[static_cast<std::size_t>(m)][static_cast<std::size_t>(k)] *
                   power_[static_cast<std::size_t>(k)];
        melLogs_[static_cast<std::size_t>(m)] = std::log(sum);
    }
}

void MFCC::Cepstrum() {
    for (int j = 1; j <= coefficients_; ++j) {
        float sum = 0.0f;
        for (int k = 0; k < FILTERS; ++k) {
            const double angle = (static_cast<float>(k + 1) - 0.5f) * (j * MfccConstants::PI / FILTERS);
            sum = static_cast<float>(sum + melLogs_[static_cast<std::size_t>(k)] * std::cos(angle));
        }
        const auto value = static_cast<float>(MfccConstants::CEPSTRUM_SCALE * sum);
        cepstrum_[static_cast<std::size_t>(j - 1)] = std::isnan(value) ? 0.0f : value;
    }
}

double MFCC::getMFCCVector(const float* frame, float* out) {
    HammingWindow(frame);
    const float energy = FrmEnergy(frame);
    zero_fft();
    mag_square();
    Mel_EN();
    Cepstrum();
    const int count = valueCount();
    std::copy(cepstrum_.begin(), cepstrum_.end(), out);
    if (appendEnergy_)
        out[coefficients_] = std::log(energy);
    double sum = 0.0;
    for (int i = 0; i < count; ++i)
        sum += out[i];
    if (normalize_) {
        const double mean = sum / count;
        double largest = 0.0;
        for (int i = 0; i < count; ++i)
            if (!std::isnan(out[i]))
                largest = std::max(largest, std::fabs(static_cast<double>(out[i])));
        for (int i = 0; i < count; ++i)
            out[i] = static_cast<float>((out[i] - mean) / largest);
        return mean;
    }
    return sum;
}
