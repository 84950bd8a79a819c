#pragma once
// What the host does with the frames the lenses make. The effects manager hands
// it to every lens as its byte value; tracking runs synchronously for a photo
// or a thumbnail.

#include <cstdint>

namespace BV {

enum class RecordingState : std::uint8_t { Preview = 0, Photo = 1, Video = 2, Thumbnail = 3 };

// Photos and videos are recordings; a preview and a thumbnail are not.
constexpr bool isRecording(RecordingState state) {
    return state == RecordingState::Photo || state == RecordingState::Video;
}

}  // namespace BV
