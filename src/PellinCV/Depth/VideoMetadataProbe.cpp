/*
 * Reads the first video track's frame rate and the duration through the platform's asset loader,
 * and hands them to the caller's completion once the asynchronous load ends.
 */
#include "src/PellinCV/Depth/VideoMetadataProbe.h"

#include "platform/avfoundation/Asset.h"

namespace ORV_STEREO {

namespace {

class PlatformVideoMetadataProbe final : public IVideoMetadataProbe {
public:
    bool probe(const std::string& path, Completion completion) override {
        // The load callback captures this pointer, keeping the asset alive after probe() has
        // returned.
        std::shared_ptr<Platform::AV::Asset> asset = Platform::AV::Asset::withFilePath(path);
        if (!asset)
            return false;
        // Whether the load succeeded is not asked: a failed load has no track.
        asset->loadValuesAsync([asset, completion = std::move(completion)] {
            const auto tracks = asset->tracksWithMediaType(Platform::AV::MediaType::Video);
            // Returning here keeps front() off an empty list and completion to a single call.
            if (tracks.empty()) {
                completion(std::nullopt);
                return;
            }
            completion(VideoMetadata{tracks.front().nominalFrameRate, CMTimeGetSeconds(asset->duration())});
        });
        return true;
    }
};

}  // namespace

std::shared_ptr<IVideoMetadataProbe> makePlatformVideoMetadataProbe() {
    return std::make_shared<PlatformVideoMetadataProbe>();
}

}  // namespace ORV_STEREO
