/*
 * Builds the platform's writers and streams behind the codec factory interface, wrapping a new
 * BVAVideoPlayer for each stream.
 */
#include "VideoIO/VideoIO/Apple/BVAVideoCodecFactory.h"

#include "VideoIO/VideoIO/Apple/BVAVideoPlayer.h"
#include "VideoIO/VideoIO/Apple/BVAVideoStreamDelegate.h"
#include "VideoIO/VideoIO/Apple/BVAVideoWriterDelegate.h"

namespace BV {

std::unique_ptr<VideoWriter> BVAVideoCodecFactory::createWriter(const Size<int>& size, const std::string& path) const {
    // Stands in a default AudioInfo; apart from that both overloads build the same writer.
    return std::make_unique<BVAVideoWriterDelegate>(size, path, AudioInfo(), false);
}

std::unique_ptr<VideoWriter> BVAVideoCodecFactory::createWriter(const Size<int>& size, const std::string& path,
                                                                const AudioInfo& audioInfo) const {
    return std::make_unique<BVAVideoWriterDelegate>(size, path, audioInfo, false);
}

std::unique_ptr<VideoStream> BVAVideoCodecFactory::createStream(const std::string& path) const {
    std::shared_ptr<BVAVideoPlayer> player = BVAVideoPlayer::initWithFilepath(path);
    // The player has not been prepared yet, so this only records the flag; setupInitialAudioState
    // silences the real player once it exists.
    if (muteOnCreate)
        player->muteAudio();
    if (suspendOnCreate)
        player->suspendAudio();
    return std::make_unique<BVAVideoStreamDelegate>(player);
}

}  // namespace BV
