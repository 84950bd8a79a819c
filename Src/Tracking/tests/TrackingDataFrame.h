#pragma once
// A tracking framework record as a scene's tracking system sees it, for tests
// that run a tracker and hand its data to scene components.

#include "Src/Diorel/Primitives/TrackingFrame.h"
#include "Src/Tracking/TrackingData.h"

namespace BV::Testing {

class TrackingDataFrame final : public Diorel::Infrastructure::ITrackingFrame {
public:
    explicit TrackingDataFrame(const TrackingData& data) : data_(data) {}
    std::int32_t getCameraType() const override { return static_cast<std::int32_t>(data_.cameraInfo.type()); }
    std::size_t getFaceCount() const override { return 0; }
    std::optional<Diorel::Infrastructure::ExpressionState> getExpression(std::size_t, std::int32_t) const override {
        return std::nullopt;
    }
    std::int32_t getSlamTrackingMode() const override {
        return static_cast<std::int32_t>(data_.slamTrackingData.trackingMode);
    }
    bool isSlamDataAvailable() const override { return data_.slamTrackingData.isDataAvailable; }
    const NativeWorldTrackingData* getNativeWorldTrackingData() const override {
        return &data_.slamTrackingData.nativeWorldTrackingData;
    }
    const DeviceMotionTrackingData* getDeviceMotionData() const override { return &data_.deviceMotionTrackingData; }
    const SLAMTrackingData* getSlamData() const override { return &data_.slamTrackingData; }

private:
    const TrackingData& data_;
};

}  // namespace BV::Testing
