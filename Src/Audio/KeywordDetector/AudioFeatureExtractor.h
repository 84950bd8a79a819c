#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "Src/Audio/KeywordDetector/Mfcc.h"

// Feature frames of one pass: data[f][t] is value f of frame t.
struct AudioFeatureBlock {
    int featureCount = 0;
    int frameCount = 0;
    std::vector<std::vector<float>> data;
};

// The sample buffer the audio thread fills and the detector's worker drains.
class AudioFeatureExtractor {
public:
    // The buffer holds four times bufferSize samples.
    AudioFeatureExtractor(int sampleRate, int bufferSize);
    virtual ~AudioFeatureExtractor() = 0;
    AudioFeatureExtractor(const AudioFeatureExtractor&) = delete;
    AudioFeatureExtractor& operator=(const AudioFeatureExtractor&) = delete;

    virtual std::unique_ptr<AudioFeatureBlock> getAudioFeatures() { return nullptr; }
    virtual std::unique_ptr<AudioFeatureBlock> getAudioFeatures(const float*, int) { return nullptr; }

    // Appends the samples; a push that does not fit is refused whole (false), with a
    // notice on standard output.
    bool addInputTimeSeries(const float* samples, int count);

    int capacity() const { return capacity_; }
    int bufferedCount() const;

protected:
    int sampleRate_;
    int samplesPerMs_;
    int capacity_;
    int buffered_ = 0;
    std::vector<float> buffer_;
    mutable std::mutex mutex_;
};

// Frames of frameMs every hopMs, 12 cepstral coefficients and the log energy each.
class MfccFeatureExtractor : public AudioFeatureExtractor {
public:
    // Throws std::invalid_argument when the frames do not fit the transform or
    // valuesPerFrame is not the 13 values each frame has.
    MfccFeatureExtractor(int frameMs, int hopMs, int sampleRate, int valuesPerFrame, int bufferSamples, int highFreq,
                         int lowFreq, bool normalize);
    ~MfccFeatureExtractor() override;

    // The whole hops of the buffered samples, which are consumed; null below one frame.
    std::unique_ptr<AudioFeatureBlock> getAudioFeatures() override;
    // A whole series, leaving the buffer alone; std::invalid_argument when too short.
    std::unique_ptr<AudioFeatureBlock> getAudioFeatures(const float* samples, int count) override;

    // Frame-major rows (data[t][f]) with deltas appended when deltaWindow > 0.
    static AudioFeatureBlock performDelta1D(const std::vector<std::vector<float>>& rows, int deltaWindow, int frames,
                                            int values);

    int frameSamples() const { return frameSamples_; }
    int hopSamples() const { return hopSamples_; }

private:
    std::unique_ptr<AudioFeatureBlock> blockOf(const std::vector<std::vector<float>>& rows, int frames) const;

    int frameMs_;
    int hopMs_;
    int valuesPerFrame_;
    int frameSamples_;
    int hopSamples_;
    std::int16_t deltaWindow_ = 0;
    MFCC mfcc_;
    std::vector<std::vector<float>> rows_;
};

// target[k - first][j] = source[j][k] for j < rows, first <= k < first + columns.
void smartTranspose(const std::vector<std::vector<float>>& source, std::vector<std::vector<float>>& target, int first,
                    int rows, int columns);
