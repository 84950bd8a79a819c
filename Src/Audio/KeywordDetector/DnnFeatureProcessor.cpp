#include "Src/Audio/KeywordDetector/DnnFeatureProcessor.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

#include "Src/Audio/KeywordDetector/Network.h"
#include "Src/Audio/KeywordDetector/NetworkReader.h"

namespace {
namespace ScoreConstants {
constexpr float SMOOTHING_WINDOW = 24.0f;
}
}  // namespace

AudioFeatureProcessor::~AudioFeatureProcessor() = default;

double AudioFeatureProcessor::copyFeatureVectorsToQueueAndProcess(const float* const*, int) {
    return std::numeric_limits<double>::infinity();
}

DnnFeatureProcessor::DnnFeatureProcessor(int featureDim, int timeWindowSize, const std::string& modelPath,
                                         int windowFrames)
    : AudioFeatureProcessor(featureDim),
      network_(TNet::NetworkReader().readNetwork(modelPath)),
      windowFrames_(windowFrames),
      timeWindowSize_(timeWindowSize),
      queue_(static_cast<std::size_t>(std::max(featureDim, 0)),
             std::vector<float>(static_cast<std::size_t>(std::max(timeWindowSize, 0)), 0.0f)),
      scratch_(static_cast<std::size_t>(std::max(windowFrames, 0)), 0.0f) {
    network_->leftContext = NETWORK_CONTEXT;
    network_->rightContext = NETWORK_CONTEXT;
    if (!network_->components.empty() &&
        network_->components.front()->GetInputDimension() != static_cast<std::size_t>(featureDim))
        throw std::runtime_error("Keyword model " + modelPath + " takes " +
                                 std::to_string(network_->components.front()->GetInputDimension()) +
                                 " features per frame, not " + std::to_string(featureDim));
    if (windowFrames_ <= 0 || windowFrames_ > timeWindowSize_)
        throw std::invalid_argument("Keyword window does not fit its frame queue");
}

DnnFeatureProcessor::~DnnFeatureProcessor() = default;

void DnnFeatureProcessor::keepNewest(int frames) {
    if (queued_ <= frames)
        return;
    for (auto& feature : queue_) {
        std::copy(feature.begin() + (queued_ - frames), feature.begin() + queued_, scratch_.begin());
        std::copy(scratch_.begin(), scratch_.begin() + frames, feature.begin());
    }
    queued_ = frames;
}

std::vector<float> DnnFeatureProcessor::copyFeatureVectorsToQueueAndProcessMultiple(const float* const* features,
                                                                                    int frames) {
    if (frames > timeWindowSize_)
        throw "expected timeWindowSize is lower than one provided";
    if (frames <= 0)
        return {};
    // Room for the block: the oldest frames beyond the window go first.
    if (queued_ + frames > timeWindowSize_)
        keepNewest(std::min(windowFrames_, timeWindowSize_ - frames));
    if (queued_ + frames > timeWindowSize_)
        queued_ = 0;
    for (std::size_t c = 0; c < queue_.size(); ++c)
        std::copy(features[c], features[c] + frames, queue_[c].begin() + queued_);
    queued_ += frames;
    if (queued_ < windowFrames_)
        return {};

    TNet::Matrix<float> input(static_cast<std::size_t>(queued_), queue_.size(), false);
    for (std::size_t t = 0; t < input.Rows(); ++t)
        for (std::size_t c = 0; c < queue_.size(); ++c)
            input(t, c) = queue_[c][t];
    std::vector<float> scores;
    // A model that could not be read has no components and gives no scores
    // rather than scoring the raw features.
    if (!network_->components.empty()) {
        TNet::Matrix<float> output;
        network_->Feedforward(input, output, static_cast<std::size_t>(network_->leftContext),
                              static_cast<std::size_t>(network_->rightContext));
        const int keywordColumns = static_cast<int>(output.Cols()) - 1;
        scores = evaluate(output, std::max(keywordColumns, 0), ScoreConstants::SMOOTHING_WINDOW,
                          ScoreConstants::SMOOTHING_WINDOW);
    }
    keepNewest(windowFrames_);
    return scores;
}

std::vector<float> DnnFeatureProcessor::evaluate(const TNet::Matrix<float>& posteriors, int keywordColumns,
                                                 float firstWindow, float secondWindow) {
    const int rows = static_cast<int>(posteriors.Rows());
    const int h1 = static_cast<int>(firstWindow / 2.0f);
    const int h2 = static_cast<int>(secondWindow / 2.0f);
    std::vector<float> scores;
    std::vector<float> first;
    for (int i = 1; i <= keywordColumns && i < static_cast<int>(posteriors.Cols()); ++i) {
        first.clear();
        for (int j = h1; j < rows - h1; ++j) {
            float sum = 0.0f;
            for (int r = j - h1; r < j + h1; ++r)
                sum += posteriors(static_cast<std::size_t>(r), static_cast<std::size_t>(i));
            first.push_back(sum / firstWindow);
        }
        float score = 0.0f;
        const int secondEnd = static_cast<int>(static_cast<float>(rows) - firstWindow) - h2;
        for (int j = h2; j < secondEnd && j + h2 <= static_cast<int>(first.size()); ++j) {
            float sum = 0.0f;
            for (int q = j - h2; q < j + h2; ++q)
                sum += first[static_cast<std::size_t>(q)];
            const float average = sum / secondWindow;
            if (average > score)
                score = average;
        }
        scores.push_back(score);
    }
    return scores;
}
