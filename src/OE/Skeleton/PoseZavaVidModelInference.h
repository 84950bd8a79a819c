#pragma once
// 2D keypoints of one person from a heat-map network, with a self-centring
// window: a found person's next window is centred on it at a size from its
// own bone lengths; otherwise the window is centred on the picture and
// zoomed by the next configured factor. No threads; one caller at a time.

#include <cstdint>
#include <functional>
#include <memory>
#include <opencv2/core/types.hpp>
#include <string>
#include <unordered_map>
#include <vector>

#include "src/OE/Skeleton/PoseTypes.h"

namespace cv {
class Mat;
}

namespace OE {
class FileFactory;

namespace Skeleton {

class PoseZavaVidModelInference {
public:
    struct Config {
        float minScore = 0.2f;
        float trackerInputResizeFactor = 1.0f;
        float trackerMaxInputWidth = 480.0f;
        bool enableTracker = false;
        int resizeDim[2] = {0, 0};
    };
    // Reads "dot_config.json" and loads its network; throws
    // std::runtime_error ("[VaroRA::Skeleton] ...") on any failure, the JSON
    // library's type error for a value of the wrong kind.
    PoseZavaVidModelInference(const std::shared_ptr<FileFactory>& files, const Params& params);
    ~PoseZavaVidModelInference();

    const std::vector<std::string>& get_joint_names() const { return jointNames_; }
    const std::string& joint_name(int index) const { return jointNames_.at(static_cast<std::size_t>(index)); }
    // -1 when the model has no such joint.
    int get_joint_index(const std::string& name) const;
    // `image` is 8-bit BGR. At most one network run per "intervals_ms".
    void Detect(const cv::Mat& image, Object& object);
    const Config& getConfig() const { return config_; }
    cv::Size getPreferredInputSize(const cv::Size& frame) const;

    struct PoseModel;
    struct PoseCropParams;

private:
    friend struct PoseClockAccess;  // the folder's tests set the clock
    // Monotonic clock in nanoseconds.
    using Clock = std::function<std::int64_t()>;

    // Normalised (x, y, score) per joint of the window.
    std::vector<Landmark> runNetwork(const cv::Mat& window) const;
    bool estimateScale(Object& object, int width, int height) const;

    std::vector<std::string> jointNames_;
    std::unordered_map<std::string, int> jointIndexByName_;
    std::unique_ptr<PoseModel> model_;
    std::unique_ptr<PoseCropParams> cropParams_;
    Config config_;
    std::int64_t lastRunTime_ = 0;
    double intervalMs_ = 0.0;
    Clock clock_;
};

}  // namespace Skeleton
}  // namespace OE
