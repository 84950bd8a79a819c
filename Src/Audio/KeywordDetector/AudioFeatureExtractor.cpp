#include "Src/Audio/KeywordDetector/AudioFeatureExtractor.h"

#include <algorithm>
#include <cstdio>
#include <stdexcept>
#include <string>

namespace {
namespace MfccSettings {
constexpr int COEFFICIENTS = 12;
constexpr int FRAME_MS = 25;
constexpr int BUFFER_FACTOR = 4;
}  // namespace MfccSettings
}  // namespace

AudioFeatureExtractor::AudioFeatureExtractor(int sampleRate, int bufferSize)
    : sampleRate_(sampleRate),
      samplesPerMs_(sampleRate / 1000),
      capacity_(MfccSettings::BUFFER_FACTOR * std::max(bufferSize, 0)),
      buffer_(static_cast<std::size_t>(capacity_), 0.0f) {}

AudioFeatureExtractor::~AudioFeatureExtractor() = default;

bool AudioFeatureExtractor::addInputTimeSeries(const float* samples, int count) {
    if (count <= 0)
        return count == 0;
    std::lock_guard lock(mutex_);
    if (count > capacity_ - buffered_) {
        std::fputs("[AUDIO_FEATURE_EXTRACTOR] Inputing in too much data without extracting - dumping data", stdout);
        return false;
    }
    std::copy(samples, samples + count, buffer_.begin() + buffered_);
    buffered_ += count;
    return true;
}

int AudioFeatureExtractor::bufferedCount() const {
    std::lock_guard lock(mutex_);
    return buffered_;
}

MfccFeatureExtractor::MfccFeatureExtractor(int frameMs, int hopMs, int sampleRate, int valuesPerFrame,
                                           int bufferSamples, int highFreq, int lowFreq, bool normalize)
    : AudioFeatureExtractor(sampleRate, bufferSamples + frameMs * (sampleRate / 1000)),
      frameMs_(frameMs),
      hopMs_(hopMs),
      valuesPerFrame_(valuesPerFrame),
      frameSamples_(frameMs_ * samplesPerMs_),
      hopSamples_(hopMs_ * samplesPerMs_),
      mfcc_(sampleRate, highFreq, lowFreq, normalize, MfccSettings::COEFFICIENTS, true, MfccSettings::FRAME_MS) {
    // The transform always reads 25 ms and writes 13 values; shorter frames or
    // other row widths would read or write past them.
    if (valuesPerFrame_ != mfcc_.valueCount() || frameSamples_ < mfcc_.frameLength() || hopSamples_ <= 0 ||
        frameSamples_ > capacity_)
        throw std::invalid_argument("MFCC features need " + std::to_string(mfcc_.valueCount()) +
                                    " values per frame, frames of at least " + std::to_string(MfccSettings::FRAME_MS) +
                                    " ms and a hop of at least 1 ms");
    const int rows = (capacity_ - frameSamples_) / hopSamples_ + 1;
    rows_.assign(static_cast<std::size_t>(rows), std::vector<float>(static_cast<std::size_t>(valuesPerFrame_), 0.0f));
}

MfccFeatureExtractor::~MfccFeatureExtractor() = default;

std::unique_ptr<AudioFeatureBlock> MfccFeatureExtractor::getAudioFeatures() {
    const int minimum = std::max(2 * deltaWindow_, 1);
    const int buffered = bufferedCount();
    const int frames = buffered >= frameSamples_ ? (buffered - frameSamples_) / hopSamples_ + 1 : 0;
    if (frames < minimum)
        return nullptr;
    // Appends only write past the count read above, so whole frames below it
    // are stable without the lock.
    for (int k = 0; k < frames; ++k)
        mfcc_.getMFCCVector(buffer_.data() + k * hopSamples_, rows_[static_cast<std::size_t>(k)].data());
    {
        std::lock_guard lock(mutex_);
        const int consumed = frames * hopSamples_;
        std::copy(buffer_.begin() + consumed, buffer_.begin() + buffered_, buffer_.begin());
        buffered_ -= consumed;
    }
    return blockOf(rows_, frames);
}

std::unique_ptr<AudioFeatureBlock> MfccFeatureExtractor::getAudioFeatures(const float* samples, int count) {
    const int minimum = std::max(2 * deltaWindow_, 1);
    if (count / frameSamples_ < minimum)
        throw std::invalid_argument(
            "Time series was not long enough to process feature vectors: " + std::to_string(count) +
            "  ,Expected: " + std::to_string(minimum * samplesPerMs_ * frameMs_) + "\n");
    const int frames = (count - frameSamples_) / hopSamples_ + 1;
    std::vector<std::vector<float>> rows(static_cast<std::size_t>(frames),
                                         std::vector<float>(static_cast<std::size_t>(valuesPerFrame_), 0.0f));
    for (int k = 0; k < frames; ++k)
        mfcc_.getMFCCVector(samples + k * hopSamples_, rows[static_cast<std::size_t>(k)].data());
    return blockOf(rows, frames);
}

std::unique_ptr<AudioFeatureBlock> MfccFeatureExtractor::blockOf(const std::vector<std::vector<float>>& rows,
                                                                 int frames) const {
    const AudioFeatureBlock frameMajor = performDelta1D(rows, deltaWindow_, frames, valuesPerFrame_);
    auto block = std::make_unique<AudioFeatureBlock>();
    block->featureCount = frameMajor.featureCount;
    block->frameCount = frameMajor.frameCount;
    smartTranspose(frameMajor.data, block->data, 0, frameMajor.frameCount, frameMajor.featureCount);
    return block;
}

AudioFeatureBlock MfccFeatureExtractor::performDelta1D(const std::vector<std::vector<float>>& rows, int deltaWindow,
                                                       int frames, int values) {
    AudioFeatureBlock block;
    if (deltaWindow <= 0) {
        block.featureCount = values;
        block.frameCount = frames;
        block.data.assign(rows.begin(), rows.begin() + frames);
        return block;
    }
    double denominator = 0.0;
    for (int n = 1; n <= deltaWindow; ++n)
        denominator += static_cast<double>(n) * n;
    denominator *= 2.0;
    block.featureCount = 2 * values;
    block.frameCount = std::max(frames - 2 * deltaWindow, 0);
    block.data.resize(static_cast<std::size_t>(block.frameCount));
    for (int t = 0; t < block.frameCount; ++t) {
        const auto& centre = rows[static_cast<std::size_t>(t + deltaWindow)];
        std::vector<float>& out = block.data[static_cast<std::size_t>(t)];
        out.assign(centre.begin(), centre.begin() + values);
        for (int f = 0; f < values; ++f) {
            double sum = 0.0;
            for (int n = 1; n <= deltaWindow; ++n)
                sum += n * static_cast<double>(rows[static_cast<std::size_t>(t + deltaWindow + n)][f] -
                                               rows[static_cast<std::size_t>(t + deltaWindow - n)][f]);
            out.push_back(static_cast<float>(sum / denominator));
        }
    }
    return block;
}

void smartTranspose(const std::vector<std::vector<float>>& source, std::vector<std::vector<float>>& target, int first,
                    int rows, int columns) {
    target.assign(static_cast<std::size_t>(columns), std::vector<float>(static_cast<std::size_t>(rows), 0.0f));
    for (int k = first; k < first + columns; ++k)
        for (int j = 0; j < rows; ++j)
            target[static_cast<std::size_t>(k - first)][static_cast<std::size_t>(j)] =
                source[static_cast<std::size_t>(j)][static_cast<std::size_t>(k)];
}
