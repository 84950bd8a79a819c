#pragma once
// The neural logic that gives each tracked object absolute 3D landmarks in
// the (left) camera's frame: from the undistorted 2D positions, the lifter's
// depths relative to a root landmark and the real length of one reference
// vector it solves for the root's depth. The length is fixed by the
// configuration, or measured per object on a side-by-side stereo frame
// (median of the first measurements).

#include <memory>
#include <unordered_map>
#include <vector>

#include "src/OE/ObjectTracker2D/TrackLogic/Config/TrackLogic3dConfig.h"
#include "src/OE/ObjectTracker2D/TrackLogic/NeuralTrackLogicBase.h"

namespace OE::ObjectTracker2D {

class TrackLogic3d : public virtual NeuralTrackLogicBase {
public:
    explicit TrackLogic3d(SteadyClock clock = SteadyNowNanoseconds);
    ~TrackLogic3d() override;

    // Also false when "track_logic_3d" does not load or gives no left camera.
    bool Setup(const std::shared_ptr<FileFactory>& files, std::shared_ptr<SystemConfig> systemConfig,
               TargetDeviceClass deviceClass, const std::string& cachePath) override;
    void SetFrameData(const FrameData& frame) override;
    // An object without the reference landmarks throws std::out_of_range.
    // Measured lengths are kept by object id for the logic's lifetime.
    void HandleTrackedObject(TrackObject& track, std::shared_ptr<Object>& result, std::uint64_t frameStamp,
                             const IFilter::StateParams& params, const cv::Point3_<float>& direction) override;

    // Writes the object's absoluteLandmarks3D from its landmarks3D with length
    // `length`; false (absolute landmarks unchanged) for a negative discriminant.
    bool CalculateAbsolute3dCoordinates(Object& object, float length) const;
    // Adds one measurement; the length is fixed at the median once there are
    // "setup_frames_number" of them.
    void AddReferenceLengthSample(int id, float length);
    // The rectified stereo length between the reference landmarks of the two views.
    float MeasureReferenceLength(const Object& left, const Object& right) const;

    const TrackLogic3dConfig& Config3d() const;
    const cv::Mat& RightView() const;
    const std::unordered_map<int, float>& ReferenceLengths() const;

private:
    struct State;
    std::unique_ptr<State> state;
};

}  // namespace OE::ObjectTracker2D
