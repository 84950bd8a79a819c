#pragma once
// The platform's video codec factory that the host installs in the engine:
// MP4 writers and player-backed video streams.

#include "VideoIO/VideoIO/VideoCodecFactory.h"

namespace BV {

class BVAVideoCodecFactory : public VideoCodecFactory {
public:
    std::unique_ptr<VideoWriter> createWriter(const Size<int>& size, const std::string& path) const override;
    std::unique_ptr<VideoWriter> createWriter(const Size<int>& size, const std::string& path,
                                              const AudioInfo& audioInfo) const override;
    std::unique_ptr<VideoStream> createStream(const std::string& path) const override;

    // Every player made by createStream starts muted / with its audio suspended.
    bool muteOnCreate = false;
    bool suspendOnCreate = false;
};

}  // namespace BV
