#pragma once
// The body keypoint system: the 2D joints of one person per frame, by
// joint, from a registered model folder. One thread at a time.

#include <memory>
#include <opencv2/core/types.hpp>

#include "src/OE/Skeleton/PoseTypes.h"
#include "src/OE/Skeleton/Skeleton.h"

namespace cv {
class Mat;
}

namespace OE {
class FileFactory;

namespace Skeleton {

class System {
public:
    System();
    ~System();

    // False (previous model kept) when loading fails with std::runtime_error;
    // other errors pass through, again with the previous model kept.
    bool registerModel(const std::shared_ptr<FileFactory>& files, const Params& params);
    // `image` is 8-bit BGR at getPreferredInputSize. Nothing without a model.
    void detect(const cv::Mat& image);
    // The frame size without a model.
    cv::Size getPreferredInputSize(const cv::Size& frame) const;
    // A zero landmark for a joint that is not valid (also before any detect).
    const Landmark& getJointLandmark(Joint joint) const;
    // The model names the joint and its score is above the model's minimum.
    bool isJointValid(Joint joint) const;

    class Impl;

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace Skeleton
}  // namespace OE
