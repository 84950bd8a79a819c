#pragma once
// The neural logic for hands: a hand detector configuration, and with
// "use_object_type_specific_preprocess" every hand shown to the tracker as a
// left hand (a right hand's crop mirrored before tracking, the result
// mirrored back). HandsTrackLogic3d adds the 3D logic's absolute landmarks.

#include "src/OE/ObjectTracker2D/TrackLogic/NeuralTrackLogicBase.h"
#include "src/OE/ObjectTracker2D/TrackLogic/TrackLogic3d.h"

namespace OE::ObjectTracker2D {

class HandsTrackLogic : public virtual NeuralTrackLogicBase {
public:
    explicit HandsTrackLogic(SteadyClock clock = SteadyNowNanoseconds) : NeuralTrackLogicBase(std::move(clock)) {}
    ~HandsTrackLogic() override = default;

    bool SetupDetector(const std::shared_ptr<FileFactory>& files, const std::shared_ptr<SystemConfig>& systemConfig,
                       TargetDeviceClass deviceClass) override;
    // A hand without hand information ends the tracking pass with a runtime_error.
    cv::Mat PreprocessTrack(const cv::Mat& frameRGBA, cv::Rect_<float> box, cv::Point3_<float> direction,
                            const std::shared_ptr<Object>& object) override;
    void PostprocessTrack(const std::shared_ptr<Object>& object) override;

    bool IsMirrored() const { return isMirrored; }

private:
    bool isMirrored = false;
};

class HandsTrackLogic3d : public TrackLogic3d, public HandsTrackLogic {
public:
    explicit HandsTrackLogic3d(SteadyClock clock = SteadyNowNanoseconds)
        : NeuralTrackLogicBase(clock), TrackLogic3d(clock), HandsTrackLogic(clock) {}
    ~HandsTrackLogic3d() override = default;
};

}  // namespace OE::ObjectTracker2D
