#pragma once
// The neural logic for one body skeleton: its crops are cut and its results
// mapped back by a BoxTracker that follows the skeleton's centre and scale.
// Without a detector it starts its one track in the middle of the frame.

#include <memory>

#include "src/OE/ObjectTracker2D/TrackLogic/BoxTracker.h"
#include "src/OE/ObjectTracker2D/TrackLogic/NeuralTrackLogicBase.h"

namespace OE::ObjectTracker2D {

class SkeletonNeuralTrackLogic : public NeuralTrackLogicBase {
public:
    explicit SkeletonNeuralTrackLogic(SteadyClock clock = SteadyNowNanoseconds)
        : NeuralTrackLogicBase(std::move(clock)) {}
    ~SkeletonNeuralTrackLogic() override = default;

    // Also false (with an error line) for connections that name no landmark.
    bool Setup(const std::shared_ptr<FileFactory>& files, std::shared_ptr<SystemConfig> systemConfig,
               TargetDeviceClass deviceClass, const std::string& cachePath) override;
    void SetFrameData(const FrameData& frame) override;
    void ApplyDetectionResult(const std::vector<std::shared_ptr<Object>>& found, std::uint64_t frameStamp,
                              int maxObjects) override;
    cv::Mat PreprocessTrack(const cv::Mat& frameRGBA, cv::Rect_<float> box, cv::Point3_<float> direction,
                            const std::shared_ptr<Object>& object) override;
    void PostprocessTrack(const std::shared_ptr<Object>& object) override;

    const BoxTracker* Boxes() const { return boxTracker.get(); }

private:
    std::unique_ptr<BoxTracker> boxTracker;
    cv::Mat crop;
};

}  // namespace OE::ObjectTracker2D
