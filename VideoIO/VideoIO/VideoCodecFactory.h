#pragma once
// Where lens videos and recordings come from. The host installs its factory
// in the engine (the engine keeps it weakly); animated WebP files are played
// by the engine itself, every other video by the installed factory.

#include <memory>
#include <string>

#include "Src/Common/Geometry/Size.h"
#include "VideoIO/VideoIO/VideoStream.h"
#include "VideoIO/VideoIO/VideoWriter.h"

namespace BV {

class VideoCodecFactory {
public:
    // A host's factory makes the engine's lens videos playable: it installs the opener
    // the scene layer uses.
    VideoCodecFactory();
    virtual ~VideoCodecFactory() = default;

    virtual std::unique_ptr<VideoWriter> createWriter(const Size<int>& size, const std::string& path) const = 0;
    virtual std::unique_ptr<VideoWriter> createWriter(const Size<int>& size, const std::string& path,
                                                      const AudioInfo& audioInfo) const = 0;
    virtual std::unique_ptr<VideoStream> createStream(const std::string& path) const = 0;

    // A WebP stream for ".webp" paths (any case, trailing '/' ignored), else the
    // factory's stream; null for such a path without a factory.
    static std::unique_ptr<VideoStream> createStream(const std::string& path, const VideoCodecFactory* factory);
    // The lower-case extension of the path's file name, "" without one.
    static std::string extensionOf(const std::string& path);
};

}  // namespace BV
