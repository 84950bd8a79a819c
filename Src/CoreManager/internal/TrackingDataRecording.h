#pragma once
// The tracking-data part of a multipart recording: every camera frame's
// tracking data with its time since the first recorded frame, delivered LZ4
// compressed when the recording stops; and on playback a tracking data
// provider that hands each tracked frame the recorded frame nearest in time.

#include <memory>
#include <mutex>
#include <vector>

#include "Src/CoreManager/internal/MultipartRecording.h"
#include "Src/Tracking/BaseTracker.h"

namespace BV::Diorel::Serialization {
class BinarySerializer;
class BinaryDeserializer;
}  // namespace BV::Diorel::Serialization

namespace BV {
class CoreManager;
}

namespace BV::MetadataRecording {

class TrackingDataRecorder : public MetadataRecorder {
public:
    TrackingDataRecorder();
    ~TrackingDataRecorder() override;

    void setRecordingDelegate(const std::weak_ptr<MetadataRecordingDelegate>& delegate) override;
    void onCameraFrameProcessed(Timestamp timestamp, TrackingData* trackingData) override;
    void onDisplayFrameProcessed(Timestamp, TrackingData*) override {}
    void onRecordingFinished() override;

private:
    std::mutex mutex_;
    std::unique_ptr<Diorel::Serialization::BinarySerializer> serializer_;
    Timestamp first_;
    std::shared_ptr<CompressionRecordingDelegateWrapper> delegate_;
};

enum class ImageProcessingConfigMode { Included = 0, Separate = 1 };

class TrackingDataProvider : public Tracking::DataProvider {
public:
    explicit TrackingDataProvider(ImageProcessingConfigMode mode);
    ~TrackingDataProvider() override;

    TrackingRequirements getSupportedTrackingTypes(const Timestamp& timestamp,
                                                   const TrackingParameters* parameters) override;
    // The image-processing configuration comes first when it is recorded separately.
    TrackingRequirements getDependencies() const override;
    void provideTrackingData(const ImageObjC* image, std::shared_ptr<TextureBase> texture, TrackingData* data,
                             const TrackingParameters& parameters) override;

    // Reloads the recording: only the frames' times are read now.
    void onLensChanged();
    void setPlaybackDelegate(std::shared_ptr<CompressionPlaybackDelegateWrapper> delegate);
    // The index of the recorded frame nearest to `seconds` (a tie goes to the later one).
    size_t getTimestampIndex(double seconds) const;
    // The frames of the loaded recording.
    size_t frameCount() const;
    // Their recorded times, oldest first.
    std::vector<double> frameTimes() const;
    // The recorded frame for a time, read once per time; null when nothing is loaded.
    const TrackingData* getData(const Timestamp& timestamp, uint32_t* mask = nullptr);

private:
    ImageProcessingConfigMode mode_;
    std::shared_ptr<CompressionPlaybackDelegateWrapper> playback_;
    mutable std::recursive_mutex mutex_;
    std::vector<double> times_;
    std::unique_ptr<Diorel::Serialization::BinaryDeserializer> deserializer_;
    std::unique_ptr<TrackingData> cached_;
    uint32_t cachedMask_ = 0;
    Timestamp cachedTime_;
};

// Registers and unregisters a data provider with the core manager's tracking manager.
void registerTrackingDataProvider(CoreManager* core, const std::weak_ptr<Tracking::DataProvider>& provider, bool add);

class TrackingDataPlayer : public MetadataPlayer {
public:
    TrackingDataPlayer(ImageProcessingConfigMode mode, CoreManager* core);
    ~TrackingDataPlayer() override;

    void setPlaybackDelegate(const std::weak_ptr<MetadataPlaybackDelegate>& delegate) override;
    void onLensChanged() override { provider_->onLensChanged(); }
    const std::shared_ptr<TrackingDataProvider>& getProvider() const { return provider_; }

private:
    CoreManager* core_;
    std::shared_ptr<TrackingDataProvider> provider_;
};

}  // namespace BV::MetadataRecording
