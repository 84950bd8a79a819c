#include "VideoIO/VideoIO/Apple/BVAVideoCodecFactory.h"

#include "Src/Common/Logging.h"
#include "VideoIO/VideoIO/Apple/BVAVideoWriterDelegate.h"

namespace BV {

std::unique_ptr<VideoWriter> BVAVideoCodecFactory::createWriter(const Size<int>& size, const std::string& path) const {
    return std::make_unique<BVAVideoWriterDelegate>(size, path, AudioInfo(), false);
}

std::unique_ptr<VideoWriter> BVAVideoCodecFactory::createWriter(const Size<int>& size, const std::string& path,
                                                                const AudioInfo& audioInfo) const {
    return std::make_unique<BVAVideoWriterDelegate>(size, path, audioInfo, false);
}

std::unique_ptr<VideoStream> BVAVideoCodecFactory::createStream(const std::string& path) const {
    BV_LOG_ERROR("BVAVideoCodecFactory: video playback is not available in this build: %s", path.c_str());
    return nullptr;
}

}  // namespace BV
