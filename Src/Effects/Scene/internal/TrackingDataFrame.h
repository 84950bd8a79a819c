#pragma once
// The frame's tracking data as a lens scene reads it.

#include "Src/Diorel/Primitives/TrackingFrame.h"

namespace BV {
class TrackingData;
}

namespace BV::Diorel::Infrastructure {

class TrackingDataFrame final : public ITrackingFrame {
public:
    explicit TrackingDataFrame(const TrackingData& data);
    // The light estimate is written into `storage`, which a caller may keep from
    // frame to frame.
    TrackingDataFrame(const TrackingData& data, LightEstimate& storage);
    std::int32_t getCameraType() const override;
    // One face per landmark set the face tracker fitted.
    std::size_t getFaceCount() const override;
    // The tracking data keeps the expressions of its first face only.
    std::optional<ExpressionState> getExpression(std::size_t face, std::int32_t expressionType) const override;
    std::size_t getFaceLandmarkCount() const override;
    const Landmarks* getFaceLandmarks(std::size_t face) const override;
    std::size_t getFaceDataCount() const override;
    const FaceData* getFaceData(std::size_t face) const override;
    const BaseFaceMesh* getBaseFaceMesh() const override;
    const Candide* getFaceCandide() const override;
    std::int32_t getSlamModelId() const override;
    std::int32_t getSlamTrackingMode() const override;
    std::int32_t getWorldTrackingFrameId() const override;
    bool isCodeFound() const override;
    // The image and location markers and the scannable codes of the frame's trackers.
    const MarkerTracking* getMarkers() const override { return &markers_; }
    const Tracking::ObjectTracking::TrackerData* getObjectTrackingData() const override;
    std::optional<TrackedObjectState> getFilteredObject(const std::string& modelKey, const std::string& label,
                                                        std::int32_t index) const override;
    const LightEstimate* getLightEstimate() const override { return &light_; }

    // World tracking records and the frame's time.
    bool isSlamDataAvailable() const override;
    const NativeWorldTrackingData* getNativeWorldTrackingData() const override;
    const DeviceMotionTrackingData* getDeviceMotionData() const override;
    const SLAMTrackingData* getSlamData() const override;
    const TrackingData* getTrackingData() const override { return &data_; }
    Timestamp getTimestamp() const override;
    const AudioAnalysisData* getAudioAnalysisData() const override;

private:
    const TrackingData& data_;
    LightEstimate ownLight_;
    LightEstimate& light_;
    MarkerTracking markers_;

    void fill(const TrackingData& data);
};

}  // namespace BV::Diorel::Infrastructure
