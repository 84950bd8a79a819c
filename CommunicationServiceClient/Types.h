// The frame relay protocol's shared types: commands, formats and frames.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace VCam::Types {

// Wire values of the "command" key; fixed.
enum class Commands : int64_t {
    SUBSCRIBE = 1,
    READER_LIST_UPDATED = 2,
    READER_SESSION_STATUS = 3,
    GET_VCAMERA_FORMATS = 4,
    VCAMERA_FORMATS = 5,
    WRITE_VIDEOFRAME = 6,
};

struct VideoFormat {
    uint32_t pixelFormat = 0;
    uint64_t width = 0;
    uint64_t height = 0;
    uint64_t fps = 0;  // 0: not given
    bool operator==(const VideoFormat&) const = default;
};

using VideoFormatList = std::vector<VideoFormat>;

struct Command_VCamera_Formats {
    VideoFormatList formats;
};

// One packed frame: `height` rows of width x bytes-per-pixel bytes, top row
// first, no padding. `data` may borrow memory it does not own.
struct VideoFrame {
    VideoFormat format;
    std::shared_ptr<uint8_t> data;
    size_t size = 0;
};

// Bytes per pixel of a pixel format code (24 -> 3; 32 and 'BGRA' -> 4).
// Throws std::out_of_range for any other code.
int getPixelFormatSize(uint32_t pixelFormat);

}  // namespace VCam::Types

namespace VCam::Constants::Relay {

constexpr const char* SERVICE_NAME = "com.quor.AssistantService";
constexpr const char* KEY_COMMAND = "command";
constexpr const char* KEY_AS_WRITER = "asWriter";
constexpr const char* KEY_COUNT = "count";
constexpr const char* KEY_STARTED = "started";
constexpr const char* KEY_SESSION_NAME = "sessionName";
constexpr const char* KEY_FORMAT_LIST = "formatList";
constexpr const char* KEY_FRAME = "frame";
constexpr const char* KEY_WIDTH = "w";
constexpr const char* KEY_HEIGHT = "h";
constexpr const char* KEY_FPS = "fps";
constexpr const char* KEY_PIXEL_FORMAT = "pixelFormat";

constexpr uint32_t PIXEL_FORMAT_24RGB = 24;
constexpr uint32_t PIXEL_FORMAT_32ARGB = 32;
constexpr uint32_t PIXEL_FORMAT_32BGRA = 0x42475241;
constexpr uint64_t FRAME_WIDTH = 1280;
constexpr uint64_t FRAME_HEIGHT = 720;
constexpr uint64_t FRAME_FPS = 30;
constexpr size_t FRAME_BYTES = 1280 * 720 * 3;

}  // namespace VCam::Constants::Relay
