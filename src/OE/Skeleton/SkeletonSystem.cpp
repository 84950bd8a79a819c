#include "src/OE/Skeleton/SkeletonSystem.h"

#include <opencv2/core.hpp>
#include <stdexcept>
#include <unordered_map>

#include "src/OE/Skeleton/PoseZavaVidModelInference.h"

namespace OE::Skeleton {

namespace {
const std::unordered_map<int, std::string>& jointNameTable() {
    static const std::unordered_map<int, std::string> table = {{Nose, "nose"},
                                                               {Neck, "neck"},
                                                               {RightShoulder, "right_shoulder"},
                                                               {RightElbow, "right_elbow"},
                                                               {RightWrist, "right_wrist"},
                                                               {LeftShoulder, "left_shoulder"},
                                                               {LeftElbow, "left_elbow"},
                                                               {LeftWrist, "left_wrist"},
                                                               {RightHip, "right_hip"},
                                                               {RightKnee, "right_knee"},
                                                               {RightAnkle, "right_ankle"},
                                                               {LeftHip, "left_hip"},
                                                               {LeftKnee, "left_knee"},
                                                               {LeftAnkle, "left_ankle"},
                                                               {LeftEye, "left_eye"},
                                                               {RightEye, "right_eye"},
                                                               {LeftEar, "left_ear"},
                                                               {RightEar, "right_ear"}};
    return table;
}

const Landmark NO_LANDMARK{};
}  // namespace

const std::string& jointName(Joint joint) { return jointNameTable().at(static_cast<int>(joint)); }

class System::Impl {
public:
    int getJointIndex(Joint joint) const {
        const std::string& name = jointName(joint);
        return inference ? inference->get_joint_index(name) : -1;
    }

    std::unique_ptr<Object> object;
    std::unique_ptr<PoseZavaVidModelInference> inference;
};

System::System() : impl_(std::make_unique<Impl>()) {}

System::~System() {
    impl_->inference.reset();
    impl_->object.reset();
}

bool System::registerModel(const std::shared_ptr<FileFactory>& files, const Params& params) {
    std::unique_ptr<PoseZavaVidModelInference> loaded;
    try {
        loaded = std::make_unique<PoseZavaVidModelInference>(files, params);
    } catch (const std::runtime_error&) {
        return false;
    }
    impl_->inference = std::move(loaded);
    impl_->object = std::make_unique<Object>();
    return true;
}

void System::detect(const cv::Mat& image) {
    if (impl_->inference)
        impl_->inference->Detect(image, *impl_->object);
}

cv::Size System::getPreferredInputSize(const cv::Size& frame) const {
    return impl_->inference ? impl_->inference->getPreferredInputSize(frame) : frame;
}

bool System::isJointValid(Joint joint) const {
    const int index = impl_->getJointIndex(joint);
    if (index < 0 || !impl_->object || static_cast<std::size_t>(index) >= impl_->object->landmarks.size())
        return false;
    return impl_->object->landmarks[static_cast<std::size_t>(index)].score > impl_->inference->getConfig().minScore;
}

const Landmark& System::getJointLandmark(Joint joint) const {
    if (!isJointValid(joint))
        return NO_LANDMARK;
    return impl_->object->landmarks[static_cast<std::size_t>(impl_->getJointIndex(joint))];
}

}  // namespace OE::Skeleton
