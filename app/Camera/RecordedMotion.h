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
    explicit RecordedMotion(BV::MetadataRecording::TrackingDataBlock block) : block_(std::move(block)) {}

    std::size_t frames() const { return block_.frames; }
    std::pair<const std::uint8_t*, std::size_t> provideMetadata() override {
        return {block_.bytes.data(), block_.bytes.size()};
    }
    // Kept: every lens change reads the recording again from the start.
    void clear() override {}

private:
    BV::MetadataRecording::TrackingDataBlock block_;
};

}  // namespace VCam
