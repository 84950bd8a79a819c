/*
 * Answers joint queries for one person by going from the enumeration to a joint name, from the
 * name to the model's own index, and from that index to a landmark of the last detection.
 * Registering a model builds the inference and an empty person record together; detect then
 * updates that record, and the validity and landmark queries read it. Before a model is
 * registered, detect does nothing and the joints of the enumeration read as not valid.
 */
#include "src/OE/Skeleton/SkeletonSystem.h"

#include <opencv2/core.hpp>
#include <stdexcept>
#include <unordered_map>

#include "src/OE/Skeleton/PoseZavaVidModelInference.h"

namespace OE::Skeleton {

namespace {
// Built once at start-up: the name a model's "joint_names" gives each joint.
const std::unordered_map<int, std::string> jointNameTable = {{Nose, "nose"},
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

// getJointLandmark returns a reference, so its "not valid" answer needs an object that outlives
// the call.
const Landmark NO_LANDMARK{};
}  // namespace

const std::string& jointName(Joint joint) {
    const auto found = jointNameTable.find(static_cast<int>(joint));
    // The standard library's own text differs between implementations.
    if (found == jointNameTable.end())
        throw std::out_of_range("unordered_map::at: key not found");
    return found->second;
}

// Both pointers are null until registerModel succeeds and are set together there, which is why
// detect tests only the inference before using the object.
class System::Impl {
public:
    bool registerModel(const std::shared_ptr<FileFactory>& files, const Params& params) {
        std::unique_ptr<PoseZavaVidModelInference> loaded;
        try {
            // Built in a local first: if construction throws, the current model and its last
            // person are still untouched.
            loaded = std::make_unique<PoseZavaVidModelInference>(files, params);
        } catch (const std::runtime_error&) {
            return false;
        }
        inference = std::move(loaded);
        // Landmark indices belong to one model, so the old person is dropped with it; joints read
        // as not valid until the next detect.
        object = std::make_unique<Object>();
        return true;
    }

    void detect(const cv::Mat& image) {
        if (inference)
            inference->Detect(image, *object);
    }

    cv::Size getPreferredInputSize(const cv::Size& frame) const {
        return inference ? inference->getPreferredInputSize(frame) : frame;
    }

    int getJointIndex(Joint joint) const {
        // The name is looked up before the model is tested, so a value outside the enumeration
        // throws even when no model is registered.
        const std::string& name = jointName(joint);
        return inference ? inference->get_joint_index(name) : -1;
    }

    bool isJointValid(Joint joint) const {
        const int index = getJointIndex(joint);
        // The size test covers the time between registration and the first detect, when the model
        // knows the joint but there are no landmarks yet.
        if (index < 0 || !object || static_cast<std::size_t>(index) >= object->landmarks.size())
            return false;
        // An index of 0 or more implies that a model is present, so the inference can be used here
        // without another test.
        return object->landmarks[static_cast<std::size_t>(index)].score > inference->getConfig().minScore;
    }

    const Landmark& getJointLandmark(Joint joint) const {
        if (!isJointValid(joint))
            return NO_LANDMARK;
        // The reference points into the current person: registerModel destroys that object and
        // detect may rewrite it, so copy the landmark to keep it longer.
        return object->landmarks[static_cast<std::size_t>(getJointIndex(joint))];
    }

    std::unique_ptr<Object> object;
    std::unique_ptr<PoseZavaVidModelInference> inference;
};

System::System() : impl_(std::make_unique<Impl>()) {}

// Defined in this file because deleting Impl needs its complete type. The inference goes before
// the object, as the members' reverse destruction order would also have it.
System::~System() {
    impl_->inference.reset();
    impl_->object.reset();
}

bool System::registerModel(const std::shared_ptr<FileFactory>& files, const Params& params) {
    return impl_->registerModel(files, params);
}

void System::detect(const cv::Mat& image) { impl_->detect(image); }

cv::Size System::getPreferredInputSize(const cv::Size& frame) const { return impl_->getPreferredInputSize(frame); }

bool System::isJointValid(Joint joint) const { return impl_->isJointValid(joint); }

const Landmark& System::getJointLandmark(Joint joint) const { return impl_->getJointLandmark(joint); }

}  // namespace OE::Skeleton
