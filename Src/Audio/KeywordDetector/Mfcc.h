#pragma once

#include <complex>
#include <vector>

// Mel-frequency cepstral features of one frame: Hamming window, 512-point
// FFT, 26 mel bands, cosine transform to coefficients 1..n, then the log
// frame energy. Not reentrant: the work storage is shared between calls.
class MFCC {
public:
    static constexpr int FFT_SIZE = 512;
    static constexpr int BINS = FFT_SIZE / 2 + 1;
    static constexpr int FILTERS = 26;

    // Throws std::invalid_argument when a frame does not fit the transform.
    MFCC(int sampleRate, int highFreq, int lowFreq, bool normalize, int coefficients, bool appendEnergy, int frameMs);

    // Reads frameLength() samples and writes valueCount() values; returns the
    // sum of the values before normalising (their mean when normalising).
    double getMFCCVector(const float* frame, float* out);

    int frameLength() const { return frameLength_; }
    int valueCount() const { return coefficients_ + (appendEnergy_ ? 1 : 0); }
    const std::vector<double>& window() const { return window_; }
    // FILTERS rows of BINS weights, each row summing to 1.
    const std::vector<std::vector<float>>& filterBank() const { return filterBank_; }

    // In-place forward radix-2 transform of n points (a power of two).
    static void FFT(std::complex<float>* values, int n);

    // The steps of getMFCCVector, callable one by one with the same arithmetic; each works
    // on the work storage the accessors below show.
    void InitHamming();
    // Zeroes the first `filters` rows of the bank; std::invalid_argument outside 0..FILTERS.
    void InitFilt(int filters);
    // Writes the first `filters` rows (1..FILTERS, else std::invalid_argument); the rows
    // are expected zeroed (InitFilt).
    void CreateFilt(int filters, int sampleRate, int highFreq, int lowFreq);
    void HammingWindow(const float* frame);
    float FrmEnergy(const float* frame) const;
    void zero_fft();
    void mag_square();
    void Mel_EN();
    void Cepstrum();

    const std::vector<float>& windowedFrame() const { return frame_; }
    const std::vector<std::complex<float>>& spectrum() const { return spectrum_; }
    const std::vector<float>& powerSpectrum() const { return power_; }
    const std::vector<float>& melLogEnergies() const { return melLogs_; }
    // Coefficients 1..n of the last Cepstrum.
    const std::vector<float>& cepstrum() const { return cepstrum_; }

private:
    int coefficients_;
    int sampleRate_;
    int highFreq_;
    int lowFreq_;
    int frameLength_;
    bool appendEnergy_;
    bool normalize_;
    std::vector<double> window_;
    std::vector<std::vector<float>> filterBank_;
    std::vector<float> frame_;
    std::vector<std::complex<float>> spectrum_;
    std::vector<float> power_;
    std::vector<float> melLogs_;
    std::vector<float> cepstrum_;
};
