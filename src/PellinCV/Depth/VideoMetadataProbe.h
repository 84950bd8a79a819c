#pragma once
// Where the video reader learns a file's nominal frame rate and duration: the
// platform's media framework, asked asynchronously. Tests inject their own.

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace ORV_STEREO {

struct VideoMetadata {
    float nominalFrameRate = 0;  // of the first video track
    double durationSeconds = 0;
};

class IVideoMetadataProbe {
public:
    using Completion = std::function<void(std::optional<VideoMetadata>)>;
    virtual ~IVideoMetadataProbe() = default;
    // Starts loading; `completion` runs once, later, on any thread (nullopt:
    // no video track). False when the path gives no asset at all.
    virtual bool probe(const std::string& path, Completion completion) = 0;
};

// The platform's asset loader (libavformat under the AVFoundation stand-in).
std::shared_ptr<IVideoMetadataProbe> makePlatformVideoMetadataProbe();

}  // namespace ORV_STEREO
