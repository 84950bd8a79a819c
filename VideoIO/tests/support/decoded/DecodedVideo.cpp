/*
 * Reads a video file through the platform's asset reader and reduces each frame to its time, size
 * and two sampled pixels, so a test can check a recording without keeping whole pictures. A
 * separate comparison with a tolerance allows for the colour shifts of lossy coding.
 */
#include "VideoIO/tests/support/decoded/DecodedVideo.h"

#include <cstdlib>
#include <cstring>

#include "platform/avfoundation/Asset.h"

namespace BV::Testing {

DecodedVideo decodeVideo(const std::string& path) {
    DecodedVideo video;
    auto asset = Platform::AV::Asset::withFilePath(path);
    // On failure `loaded` stays false and the other fields keep their defaults.
    if (!asset->loadValues())
        return video;
    video.loaded = true;
    video.duration = CMTimeGetSeconds(asset->duration());
    video.videoTracks = static_cast<int>(asset->tracksWithMediaType(Platform::AV::MediaType::Video).size());
    video.audioTracks = static_cast<int>(asset->tracksWithMediaType(Platform::AV::MediaType::Audio).size());
    std::string error;
    auto reader = Platform::AV::AssetReader::create(asset, kCVPixelFormatType_32BGRA, error);
    // Without a reader the loop is skipped: the result is loaded but has no frames.
    while (reader) {
        auto frame = reader->copyNextFrame();
        if (!frame)
            break;
        DecodedFrame decoded;
        decoded.time = frame->time;
        decoded.width = static_cast<int>(CVPixelBufferGetWidth(frame->buffer));
        decoded.height = static_cast<int>(CVPixelBufferGetHeight(frame->buffer));
        CVPixelBufferLockBaseAddress(frame->buffer, kCVPixelBufferLock_ReadOnly);
        const auto* base = static_cast<const unsigned char*>(CVPixelBufferGetBaseAddress(frame->buffer));
        const std::size_t stride = CVPixelBufferGetBytesPerRow(frame->buffer);
        const std::size_t x = static_cast<std::size_t>(decoded.width / 2) * 4;
        // For 1280x720 these are rows 180 and 540 at column 640. Rows are stepped by the stride,
        // which may exceed width * 4.
        std::memcpy(decoded.top, base + static_cast<std::size_t>(decoded.height / 4) * stride + x, 4);
        std::memcpy(decoded.bottom, base + static_cast<std::size_t>(decoded.height * 3 / 4) * stride + x, 4);
        CVPixelBufferUnlockBaseAddress(frame->buffer, kCVPixelBufferLock_ReadOnly);
        // The samples are copied by now, so the buffer can go.
        CVPixelBufferRelease(frame->buffer);
        video.frames.push_back(decoded);
    }
    return video;
}

// The limit is inclusive and alpha is ignored: with tolerance 40, 215 passes for 255 and 214 does
// not.
bool near(const unsigned char* bgra, int b, int g, int r, int tolerance) {
    return std::abs(bgra[0] - b) <= tolerance && std::abs(bgra[1] - g) <= tolerance &&
           std::abs(bgra[2] - r) <= tolerance;
}

}  // namespace BV::Testing
