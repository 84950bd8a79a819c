#pragma once
// The platform face search over the neural face detector (the core resources'
// "NNFaceDetector" configuration over the models folder's network, which runs only at its
// 256x256 input, about 11 ms of one core). The picture fitted into one input shows faces
// from about 42 pixels of a 592x336 search picture; smaller faces need the picture at the
// scale that brings the smallest face to the smallest the network sees, in overlapping tiles
// of the input. One run fits a faceless frame's budget, so each search runs one pass: the
// whole picture on every other search, the tiles in turn between them. A face the whole
// picture shows is found within two frames, every face within twice the tiles' count; the
// first search of a picture size (a still picture is searched once) runs every pass. A
// search after a pause (the tracker followed faces, or a lens without faces ran) runs the
// pass that last found a face (the whole picture or its tile): a face is mostly where it was.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <opencv2/core/types.hpp>

#include "platform/coreimage/FaceSearch.h"

namespace OE::ObjectTracker2D {
class NeuralBasedDetectorConfig;
class NeuralDetectorBase;
}  // namespace OE::ObjectTracker2D

namespace BV::Tracking::Face {

class NeuralFaceSearchImpl final : public Platform::CoreImage::IFaceSearch {
public:
    // The detector's configuration folder ("config.json") and the folder of converted networks
    // (ending with "/"); null, with an error line, when either lacks its file or the network
    // does not load.
    static std::unique_ptr<NeuralFaceSearchImpl> create(const std::string& configFolder,
                                                        const std::string& networksFolder);
    ~NeuralFaceSearchImpl() override;

    std::vector<Platform::CoreImage::Rect> search(const Platform::CoreImage::ImageView& picture,
                                                  int smallestFace) override;

    // Searches of a picture of this size that cover every face from `smallestFace` up.
    int searchesToCover(int width, int height, int smallestFace) const override;

    static constexpr const char* NAME = "the neural face detector";
    std::string name() const override { return NAME; }

    using Clock = std::chrono::steady_clock;
    // The clock that tells a pause between searches (tests set their own).
    void useClock(std::function<Clock::time_point()> now) { now_ = std::move(now); }

private:
    struct Geometry {
        double whole = 1.0;  // the scale that fits the picture into one input
        double fine = 1.0;   // the scale of the tiles' picture
        cv::Size fineSize;
        std::vector<cv::Point> tiles;  // top-left corners in the tiles' picture
    };
    struct Found;
    NeuralFaceSearchImpl() = default;
    Geometry geometryFor(int width, int height, int smallestFace) const;
    // Runs the network over `frame` (at most the input's size; the rest repeats its edges) and
    // adds its faces, mapped back into the searched picture.
    void run(const cv::Mat& frame, double scale, cv::Point2f offset, std::vector<Found>& found);
    // Pass 0, 2, ...: the whole picture; pass 1, 3, ...: tile 0, 1, ...
    void runPass(const cv::Mat& picture, bool gray, const Geometry& geometry, int pass, std::vector<Found>& found);
    // runPass, noting whether the pass found a face.
    void runNotedPass(const cv::Mat& picture, bool gray, const Geometry& geometry, int pass, std::vector<Found>& found);

    std::shared_ptr<OE::ObjectTracker2D::NeuralBasedDetectorConfig> config_;
    std::unique_ptr<OE::ObjectTracker2D::NeuralDetectorBase> network_;
    int input_ = 0;
    // The pass of the next search; a picture of another size is searched whole first.
    int nextPass_ = 0;
    cv::Size lastSize_;
    int lastSmallest_ = 0;
    // The pass that found a face last, 0 for any whole picture's (-1: none, or it found none
    // when it ran again).
    int lastFoundPass_ = -1;
    std::function<Clock::time_point()> now_ = [] { return Clock::now(); };
    std::optional<Clock::time_point> lastSearchEnd_;
};

// The folders the application reads the detector from: its configuration in the core
// resources, its network in the models folder.
std::string defaultFaceSearchConfigFolder();
std::string defaultFaceSearchNetworksFolder();

// Registers the neural search with the platform face detector when the configuration and its
// network are there (else takes a registered one back); logs one line saying which search the
// platform detector uses. True when the neural search is registered.
bool registerNeuralFaceSearch(const std::string& configFolder, const std::string& networksFolder);
// The same with the application's folders.
bool registerNeuralFaceSearch();

// Runs one task on a worker (it may run it at once).
using TrialRunner = std::function<void(std::function<void()>)>;
// The same with the trial load of the network off the caller's thread: the search is registered
// at once, the first detector made waits for the trial and takes its network over (one load in
// all), and a trial that fails takes the registration back and leaves the cascade scan.
void registerNeuralFaceSearch(const std::string& configFolder, const std::string& networksFolder,
                              const TrialRunner& runTrial);

}  // namespace BV::Tracking::Face
