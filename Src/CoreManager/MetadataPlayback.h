#pragma once
// What a host implements to hand recorded metadata to the engine or take it
// from it, and how it wraps a saved tracking-data recording for playback.

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "Src/Tracking/HostDelegates.h"

namespace BV::MetadataRecording {

// The host chooses the kinds; None (the default) records and replays nothing.
enum class MetadataRecordingType : std::int32_t { None = 0, Multipart = 1 };

class MetadataRecordingDelegate {
public:
    virtual ~MetadataRecordingDelegate() = default;
    // The bytes are valid during the call only.
    virtual void handleMetadataRecorded(std::size_t size, const std::uint8_t* bytes) = 0;
};

class MetadataPlaybackDelegate {
public:
    virtual ~MetadataPlaybackDelegate() = default;
    virtual std::pair<const std::uint8_t*, std::size_t> provideMetadata() = 0;
    virtual void clear() = 0;
};

struct TrackingDataBlock {
    std::vector<std::uint8_t> bytes;  // what a multipart player reads
    std::size_t frames = 0;           // the recorded frames
};

// A multipart block holding one tracking-data part: the compressed output of a
// tracking-data recorder. Throws BV::Exception "Tracking data recording is
// damaged" when the part does not decode into recorded frames.
TrackingDataBlock makeTrackingDataBlock(const std::vector<std::uint8_t>& trackingPart);

// The device motion of every recorded frame that carries it, oldest first, at
// the recorded times. Throws as makeTrackingDataBlock does.
std::vector<DeviceMotionSample> recordedDeviceMotion(const std::vector<std::uint8_t>& trackingPart);

}  // namespace BV::MetadataRecording
