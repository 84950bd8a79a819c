#pragma once
// A saved device-motion recording played into the engine beside the frames it
// was recorded with: the engine reads it as a multipart recording, and each
// frame's tracking data is the recorded frame nearest to the frame's time
// (recorded frame N at N / rate seconds from the first).

#include <memory>
#include <string>

#include "Src/CoreManager/MetadataPlayback.h"

namespace VCam {

class RecordedMotion : public BV::MetadataRecording::MetadataPlaybackDelegate {
public:
    // Reads a tracking-data recorder's compressed output from `path`; throws
    // std::runtime_error naming the file when it cannot be read or is damaged.
    static std::shared_ptr<RecordedMotion> load(const std::string& path);
    explicit RecordedMotion(BV::MetadataRecording::TrackingDataBlock block,
                            std::vector<BV::DeviceMotionSample> deviceMotion = {})
        : block_(std::move(block)), deviceMotion_(std::move(deviceMotion)) {}

    std::size_t frames() const { return block_.frames; }
    // The recorded device motion, oldest first, for the host's replayed motion source.
    const std::vector<BV::DeviceMotionSample>& deviceMotion() const { return deviceMotion_; }
    std::pair<const std::uint8_t*, std::size_t> provideMetadata() override {
        return {block_.bytes.data(), block_.bytes.size()};
    }
    // Kept: every lens change reads the recording again from the start.
    void clear() override {}

private:
    BV::MetadataRecording::TrackingDataBlock block_;
    std::vector<BV::DeviceMotionSample> deviceMotion_;
};

}  // namespace VCam
