#pragma once
// Scene recognition: a network's scores per configured label, smoothed over
// a window of past frames, reported when above the label's threshold. A
// model without an "indoor" label gets one derived from its "outdoor" score.

#include <memory>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

namespace OE {
class FileFactory;
}

namespace OE::SceneRecognition {

struct Options {
    float pastWeight = 0.0f;  // weight of the window mean in the smoothed score
    int numFramesInWindow = 0;
    int minFramesInWindow = 0;
    bool enableCatalystSgemmTuning = false;
};

struct Label {
    std::string name;
    float score = 0.0f;
};

class System {
public:
    // Reads "config.json" and its network from the folder; every failure is
    // an exception (the JSON library's errors pass through). Refuses with
    // std::runtime_error a configuration without labels and an "image_mean"
    // of fewer than three values.
    System(const std::shared_ptr<FileFactory>& files, const Options& options);
    virtual ~System();
    System(const System&) = delete;
    System& operator=(const System&) = delete;

    // An 8-bit BGR image at the size the network takes; engine errors
    // propagate before any window changes.
    std::vector<Label> getPredictions(const cv::Mat& image);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace OE::SceneRecognition
