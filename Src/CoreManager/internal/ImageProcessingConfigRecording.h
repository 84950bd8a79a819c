#pragma once
// The image-processing-configuration part of a multipart recording: the
// configuration of the first camera frame of a recording, delivered serialized
// when it stops; and on playback a data provider that puts the recorded
// configuration, rescaled to the size of the frames being played, into every
// tracked frame.

#include <memory>
#include <mutex>

#include "Src/Common/Geometry/Size.h"
#include "Src/Common/ImageProcessingConfig.h"
#include "Src/CoreManager/internal/MetadataRecording.h"
#include "Src/Tracking/BaseTracker.h"
#include "Src/Tracking/TrackingRequirements.h"

namespace BV::MetadataRecording {

class ImageProcessingConfigRecorder : public MetadataRecorder {
public:
    void setRecordingDelegate(const std::weak_ptr<MetadataRecordingDelegate>& delegate) override;
    // Keeps the first configuration seen since construction or the last finished recording.
    void onCameraFrameProcessed(Timestamp timestamp, TrackingData* trackingData) override;
    void onDisplayFrameProcessed(Timestamp, TrackingData*) override {}
    // Delivers the captured configuration (an empty part when none) and forgets it.
    void onRecordingFinished() override;

private:
    std::weak_ptr<MetadataRecordingDelegate> delegate_;
    ImageProcessingConfigPtr captured_;
};

class ImageProcessingConfigDataProvider : public Tracking::DataProvider {
public:
    TrackingRequirements getSupportedTrackingTypes(const Timestamp&, const TrackingParameters*) override {
        return TrackingRequirement::CAMERA_INFO;
    }
    // Frames of other sizes get the configuration rescaled to theirs; frames
    // before anything is loaded are left alone.
    void provideTrackingData(const ImageObjC* image, std::shared_ptr<TextureBase> texture, TrackingData* data,
                             const TrackingParameters& parameters) override;

    // The loaded configuration is replaced, never changed in place: frames
    // tracked earlier keep sharing the one they were given.
    void load(std::shared_ptr<ImageProcessingConfig> config);
    ImageProcessingConfigPtr loaded() const;
    // Every camera's size, focal lengths and principal point scaled by the
    // input size change, fields of view derived anew; then both sizes adopted.
    // Throws when the loaded input size has no area.
    void adjustSize(const Size<int>& inputSize, const Size<int>& outputSize);

private:
    mutable std::mutex mutex_;
    std::shared_ptr<const ImageProcessingConfig> config_;
    bool reportedUnscalable_ = false;
};

class ImageProcessingConfigPlayer : public MetadataPlayer {
public:
    explicit ImageProcessingConfigPlayer(CoreManager* core);
    ~ImageProcessingConfigPlayer() override;

    void setPlaybackDelegate(const std::weak_ptr<MetadataPlaybackDelegate>& delegate) override { delegate_ = delegate; }
    // Loads the recorded configuration, if any, and gives the host's bytes back.
    void onLensChanged() override;
    const std::shared_ptr<ImageProcessingConfigDataProvider>& getProvider() const { return provider_; }

private:
    CoreManager* core_;
    std::weak_ptr<MetadataPlaybackDelegate> delegate_;
    std::shared_ptr<ImageProcessingConfigDataProvider> provider_;
};

}  // namespace BV::MetadataRecording
