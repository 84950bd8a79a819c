#pragma once

#include <memory>
#include <string>
#include <vector>

#include "Src/Audio/KeywordDetector/Matrix.h"

namespace TNet {
class Network;
}

// Consumes feature frames (features[c][t]) and scores them.
class AudioFeatureProcessor {
public:
    explicit AudioFeatureProcessor(int featureDim) : featureDim_(featureDim) {}
    virtual double copyFeatureVectorsToQueueAndProcess(const float* const*, int);
    virtual void clearProcessQueue() {}
    virtual ~AudioFeatureProcessor() = 0;

protected:
    int featureDim_;
};

// A sliding window of frames run through the keyword network; one score per
// keyword column (network output columns 1..).
class DnnFeatureProcessor : public AudioFeatureProcessor {
public:
    static constexpr int NETWORK_CONTEXT = 15;

    // Reads the network (errors of the readers reach the caller); throws
    // std::runtime_error when its input is not featureDim wide.
    DnnFeatureProcessor(int featureDim, int timeWindowSize, const std::string& modelPath, int windowFrames);
    ~DnnFeatureProcessor() override;

    double copyFeatureVectorsToQueueAndProcess(const float* const*, int) override { return 0.0; }
    void clearProcessQueue() override { queued_ = 0; }

    // Queues the frames; once windowFrames are queued runs the network over all
    // of them, keeps the newest windowFrames and returns the scores. Empty when
    // the network did not run or has no components. Throws the C string
    // "expected timeWindowSize is lower than one provided" for too long a block.
    std::vector<float> copyFeatureVectorsToQueueAndProcessMultiple(const float* const* features, int frames);

    // Largest value of two moving averages (windows w1, w2) of each keyword column.
    static std::vector<float> evaluate(const TNet::Matrix<float>& posteriors, int keywordColumns, float firstWindow,
                                       float secondWindow);

    int queuedFrames() const { return queued_; }
    const TNet::Network& network() const { return *network_; }

private:
    void keepNewest(int frames);

    std::shared_ptr<TNet::Network> network_;
    int windowFrames_;
    int queued_ = 0;
    int timeWindowSize_;
    std::vector<std::vector<float>> queue_;
    std::vector<float> scratch_;
};
