/*
 * Records tracking data frame by frame into one binary block and plays it back as a tracking data
 * provider. The recorder hands its bytes to the delegate when recording ends. The provider reads
 * the frame times when the lens changes, then decodes the frame nearest to a requested time and
 * caches it. The player keeps such a provider registered with the tracking manager for its own
 * lifetime, and the free functions at the end use one to check a recording or to pull device
 * motion out of it.
 */
#include "Src/CoreManager/internal/TrackingDataRecording.h"

#include <algorithm>

#include "Src/Common/ExceptionBase.h"
#include "Src/CoreManager/CoreManager.h"
#include "Src/Diorel/Core/Serialization/BinaryDeserializer.h"
#include "Src/Diorel/Core/Serialization/BinarySerializer.h"
#include "Src/Tracking/DeviceMotion/DeviceMotionTracker.h"
#include "Src/Tracking/TrackingManagerController.h"
#include "Src/Tracking/TrackingData.h"
#include "Src/Tracking/TrackingManager.h"
#include "Src/Tracking/TrackingRequirements.h"

namespace BV::MetadataRecording {
namespace {
constexpr const char* TIME_KEY = "timestamp";
}

TrackingDataRecorder::TrackingDataRecorder()
    : serializer_(std::make_unique<Diorel::Serialization::BinarySerializer>()) {}

TrackingDataRecorder::~TrackingDataRecorder() = default;

void TrackingDataRecorder::setRecordingDelegate(const std::weak_ptr<MetadataRecordingDelegate>& delegate) {
    std::lock_guard lock(mutex_);
    delegate_ = std::make_shared<CompressionRecordingDelegateWrapper>(delegate);
}

void TrackingDataRecorder::onCameraFrameProcessed(Timestamp timestamp, TrackingData* trackingData) {
    if (!isRecording())
        return;
    std::lock_guard lock(mutex_);
    if (!delegate_ || !trackingData)
        return;
    if (!first_.valid)
        first_ = timestamp;
    serializer_->begin();
    // Times are relative to the first recorded frame: if that came at 10.0 s, a frame at 10.5 s is
    // stored as 0.5.
    serializer_->writeDouble(TIME_KEY, timestamp.seconds - first_.seconds);
    trackingData->write(serializer_.get());
    serializer_->end();
}

void TrackingDataRecorder::onRecordingFinished() {
    std::lock_guard lock(mutex_);
    std::vector<char> bytes;
    serializer_->close(bytes);
    if (delegate_)
        delegate_->handleMetadataRecorded(bytes.size(), reinterpret_cast<const std::uint8_t*>(bytes.data()));
    // A fresh serializer and an unset first_ let the next recording start at time 0 again.
    serializer_ = std::make_unique<Diorel::Serialization::BinarySerializer>();
    first_ = Timestamp();
}

TrackingDataProvider::TrackingDataProvider(ImageProcessingConfigMode mode) : mode_(mode) {}
TrackingDataProvider::~TrackingDataProvider() = default;

TrackingRequirements TrackingDataProvider::getDependencies() const {
    // In Separate mode getData masks the recorded camera info out, so it is required from
    // elsewhere instead.
    return mode_ == ImageProcessingConfigMode::Separate ? TrackingRequirement::CAMERA_INFO : 0;
}

void TrackingDataProvider::setPlaybackDelegate(std::shared_ptr<CompressionPlaybackDelegateWrapper> delegate) {
    std::lock_guard lock(mutex_);
    playback_ = std::move(delegate);
}

void TrackingDataProvider::onLensChanged() {
    std::lock_guard lock(mutex_);
    // Emptied before loading: with no delegate, no bytes or a throw below, the provider is left
    // without frames and getData returns null.
    times_.clear();
    cachedTime_ = Timestamp();
    deserializer_.reset();
    if (!playback_)
        return;
    auto [bytes, size] = playback_->provideMetadata();
    if (size == 0)
        return;
    auto deserializer =
        std::make_unique<Diorel::Serialization::BinaryDeserializer>(std::vector<uint8_t>(bytes, bytes + size));
    std::vector<double> times;
    for (int32_t i = 0; i < deserializer->getCount(); ++i) {
        deserializer->begin(i);
        times.push_back(deserializer->readDouble(TIME_KEY));
        deserializer->end();
    }
    playback_->clear();
    // Stored only after each entry's time was read, so a failed load leaves no partial list.
    times_ = std::move(times);
    deserializer_ = std::move(deserializer);
}

size_t TrackingDataProvider::frameCount() const {
    std::lock_guard lock(mutex_);
    return times_.size();
}

std::vector<double> TrackingDataProvider::frameTimes() const {
    std::lock_guard lock(mutex_);
    return times_;
}

// Needs times_ ascending and not empty, and the caller holding the mutex. With times 0, 1 and 2,
// asking for 1.4 finds 2 as later and 1 as earlier; 0.4 < 0.6 gives index 1. At 1.5 the tie goes
// to the later entry, index 2. Requests outside the range clamp to the first or last entry.
size_t TrackingDataProvider::getTimestampIndex(double seconds) const {
    auto later = std::lower_bound(times_.begin(), times_.end(), seconds);
    if (later == times_.end())
        return times_.size() - 1;
    if (later == times_.begin())
        return 0;
    auto earlier = later - 1;
    if (seconds - *earlier < *later - seconds)
        return size_t(earlier - times_.begin());
    return size_t(later - times_.begin());
}

// The returned pointer refers to cached_, so it is valid only until a call with another timestamp
// decodes a new frame. mask may be null.
const TrackingData* TrackingDataProvider::getData(const Timestamp& timestamp, uint32_t* mask) {
    std::lock_guard lock(mutex_);
    if (!deserializer_ || times_.empty())
        return nullptr;
    // Asking for the types and then for the data of one timestamp decodes the frame once.
    if (!(cached_ && timestamp.seconds == cachedTime_.seconds && timestamp.valid == cachedTime_.valid)) {
        size_t index = getTimestampIndex(timestamp.seconds);
        deserializer_->begin(int32_t(index));
        cached_ = std::make_unique<TrackingData>();
        cachedMask_ = 0;
        cached_->read(deserializer_.get(), cachedMask_);
        if (mode_ == ImageProcessingConfigMode::Separate)
            cachedMask_ &= ~TrackingRequirement::CAMERA_INFO;
        deserializer_->end();
        cachedTime_ = timestamp;
    }
    if (mask)
        *mask = cachedMask_;
    return cached_.get();
}

TrackingRequirements TrackingDataProvider::getSupportedTrackingTypes(const Timestamp& timestamp,
                                                                     const TrackingParameters*) {
    std::lock_guard lock(mutex_);
    uint32_t mask = 0;
    // getData locks mutex_ again on this thread, so the mutex has to be a recursive one.
    return getData(timestamp, &mask) ? mask : 0;
}

void TrackingDataProvider::provideTrackingData(const ImageObjC*, std::shared_ptr<TextureBase>, TrackingData* data,
                                               const TrackingParameters&) {
    std::lock_guard lock(mutex_);
    if (!data)
        return;
    uint32_t mask = 0;
    // data is both request and result: its timestamp selects the frame and mask limits what is
    // cloned into it. Without a recording it stays unchanged.
    if (const TrackingData* recorded = getData(data->timestamp, &mask))
        data->selectiveClone(recorded, mask, false, false);
}

void registerTrackingDataProvider(CoreManager* core, const std::weak_ptr<Tracking::DataProvider>& provider, bool add) {
    Tracking::ManagerController* controller = core ? core->getTrackingManagerController() : nullptr;
    if (!controller || !controller->hasTrackingManager())
        return;
    // Waited for, with the tracking context current: providers may hold GL objects.
    controller->runWithTrackingManager(
        [&](TrackingManager* manager) {
            // provider and add are captured by reference, which works because the call waits for
            // the lambda.
            if (add)
                manager->addTrackingDataProvider(provider);
            else
                manager->removeTrackingDataProvider(provider);
        },
        true, true);
}

TrackingDataPlayer::TrackingDataPlayer(ImageProcessingConfigMode mode, CoreManager* core)
    : core_(core), provider_(std::make_shared<TrackingDataProvider>(mode)) {
    registerTrackingDataProvider(core_, provider_, true);
}

// The body runs before provider_ is released, so the weak pointer made from it can still be
// locked. core_ is a raw pointer and must outlive the player.
TrackingDataPlayer::~TrackingDataPlayer() { registerTrackingDataProvider(core_, provider_, false); }

// Takes effect at the provider's next onLensChanged, where the bytes are read.
void TrackingDataPlayer::setPlaybackDelegate(const std::weak_ptr<MetadataPlaybackDelegate>& delegate) {
    provider_->setPlaybackDelegate(std::make_shared<CompressionPlaybackDelegateWrapper>(delegate));
}

namespace {
// Holds a reference, so the vector must outlive the source.
struct BytesSource : MetadataPlaybackDelegate {
    explicit BytesSource(const std::vector<std::uint8_t>& b) : bytes(b) {}
    std::pair<const std::uint8_t*, std::size_t> provideMetadata() override { return {bytes.data(), bytes.size()}; }
    void clear() override {}
    const std::vector<std::uint8_t>& bytes;
};
struct BytesSink : MetadataRecordingDelegate {
    void handleMetadataRecorded(std::size_t size, const std::uint8_t* bytes) override {
        data.assign(bytes, bytes + size);
    }
    std::vector<std::uint8_t> data;
};
}  // namespace

namespace {
// Loads a recording's part, refusing a damaged or empty one.
void loadPart(TrackingDataProvider& provider, const std::vector<std::uint8_t>& trackingPart) {
    auto source = std::make_shared<BytesSource>(trackingPart);
    provider.setPlaybackDelegate(std::make_shared<CompressionPlaybackDelegateWrapper>(source));
    try {
        // source stays alive in this function through the load; afterwards the provider works on
        // its own copy of the bytes.
        provider.onLensChanged();
    } catch (const std::exception&) {
        throw Exception("Tracking data recording is damaged");
    }
    if (provider.frameCount() == 0)
        throw Exception("Tracking data recording is damaged");
}
}  // namespace

TrackingDataBlock makeTrackingDataBlock(const std::vector<std::uint8_t>& trackingPart) {
    // Loaded once here, so that a damaged part is refused before playback starts.
    TrackingDataProvider provider(ImageProcessingConfigMode::Separate);
    loadPart(provider, trackingPart);
    MultipartRecorder multipart;
    auto sink = std::make_shared<BytesSink>();
    multipart.setRecordingDelegate(sink);
    multipart.addRecorder(PartType::TrackingData, std::make_unique<DummyMetadataRecorder>());
    // The part is handed on as it came; the provider above served only to check it and count its
    // frames. sink->data is read right after, so the block has to arrive within this call.
    multipart.handlePartReady(PartType::TrackingData, trackingPart.size(), trackingPart.data());
    return {std::move(sink->data), provider.frameCount()};
}

std::vector<DeviceMotionSample> recordedDeviceMotion(const std::vector<std::uint8_t>& trackingPart) {
    TrackingDataProvider provider(ImageProcessingConfigMode::Separate);
    loadPart(provider, trackingPart);
    std::vector<DeviceMotionSample> samples;
    // These times come from the recording itself, so the nearest match is exact. Frames without
    // device motion are skipped, and the result can be shorter than the frame list.
    for (double seconds : provider.frameTimes()) {
        const TrackingData* data = provider.getData(Timestamp{seconds, true});
        if (!data || !data->deviceMotionTrackingData.isDataAvailable)
            continue;
        // The stored matrix is the sample's rotation transposed.
        samples.push_back({Timestamp{seconds, true},
                           glm::conjugate(Tracking::deviceAttitude(data->deviceMotionTrackingData)),
                           data->deviceMotionTrackingData.acceleration});
    }
    return samples;
}

}  // namespace BV::MetadataRecording
