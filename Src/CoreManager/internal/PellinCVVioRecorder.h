#pragma once
// The visual-inertial-odometry part of a multipart recording: while a
// recording runs, the device-motion and SLAM trackers are asked for (SLAM on
// the native surface tracker) and every frame with a SLAM pose adds one
// attitude sample; the samples are delivered as one VioData message when the
// recording stops. Recorded only: nothing plays this part back.

#include <glm/gtc/quaternion.hpp>
#include <glm/mat4x4.hpp>

#include <memory>

#include "Src/Common/Timestamp.h"
#include "Src/CoreManager/CoreManager.h"
#include "Src/CoreManager/internal/MetadataRecording.h"

namespace velmo::pellincv {
class VioData;
}

namespace BV::MetadataRecording {

// The rotation of the upper-left 3x3 block by the trace method; the
// non-trace branch gives the negated quaternion (the same rotation).
glm::dquat rotationMatrixToQuaternion(const glm::mat4& matrix);

class VioConsumer : public TrackingDataConsumer {
public:
    static constexpr std::uint32_t REQUIREMENTS = 0x220;  // device motion and SLAM
    static constexpr std::int32_t NATIVE_SURFACE_TRACKER = 1;

    std::uint32_t getTrackingRequirements() const override { return REQUIREMENTS; }
    void updateTrackingParameters(TrackingParameters& parameters) override;
    void onTrackingData(TrackingData*) override {}
};

class PellinCVVioRecorder : public MetadataRecorder {
public:
    explicit PellinCVVioRecorder(CoreManager* core);
    ~PellinCVVioRecorder() override;

    void setRecordingDelegate(const std::weak_ptr<MetadataRecordingDelegate>& delegate) override {
        delegate_ = delegate;
    }
    void onRecordingStarted() override;
    void onRecordingFinished() override;
    void onCameraFrameProcessed(Timestamp timestamp, TrackingData* trackingData) override;
    void onDisplayFrameProcessed(Timestamp, TrackingData*) override {}

private:
    CoreManager* core_;
    std::weak_ptr<MetadataRecordingDelegate> delegate_;
    std::shared_ptr<VioConsumer> consumer_;
    Timestamp first_;
    std::unique_ptr<velmo::pellincv::VioData> message_;
};

}  // namespace BV::MetadataRecording
