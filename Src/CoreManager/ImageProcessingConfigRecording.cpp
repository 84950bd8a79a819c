/*
 * Saves the image processing configuration of a recording as one metadata part and puts it back
 * into the tracking data on playback. The recorder keeps the first configuration it sees and
 * serializes it when recording stops. The player decodes the part on a lens change and loads it
 * into a provider registered with the core, which then overwrites the configuration of incoming
 * tracking data, rescaled to the frame's sizes if they differ. The provider's mutex guards the
 * loaded configuration and the log flag.
 */
#include "Src/CoreManager/internal/ImageProcessingConfigRecording.h"

#include "Src/Common/ExceptionBase.h"
#include "Src/Common/Log.h"
#include "Src/CoreManager/internal/TrackingDataRecording.h"
#include "Src/Diorel/Core/Serialization/BinaryDeserializer.h"
#include "Src/Diorel/Core/Serialization/BinarySerializer.h"
#include "Src/Tracking/TrackingData.h"

#include <vector>

namespace BV::MetadataRecording {

using Diorel::Serialization::IDeserializationContext;
using Diorel::Serialization::ISerializationContext;

void ImageProcessingConfigRecorder::setRecordingDelegate(const std::weak_ptr<MetadataRecordingDelegate>& delegate) {
    delegate_ = delegate;
}

void ImageProcessingConfigRecorder::onCameraFrameProcessed(Timestamp, TrackingData* trackingData) {
    // The first configuration wins; later frames do not replace it until onRecordingFinished()
    // empties captured_.
    if (trackingData && !captured_)
        captured_ = trackingData->imageProcessingConfig;
}

void ImageProcessingConfigRecorder::onRecordingFinished() {
    ImageProcessingConfigPtr captured = std::move(captured_);
    captured_.reset();
    auto delegate = delegate_.lock();
    if (!delegate)
        return;
    // A recording without a configuration still reports a part of zero bytes, because
    // MultipartRecorder delivers nothing until all its recorders have reported.
    if (!captured) {
        delegate->handleMetadataRecorded(0, nullptr);
        return;
    }
    Diorel::Serialization::BinarySerializer serializer;
    captured->writeTo(static_cast<ISerializationContext&>(serializer));
    std::vector<char> bytes;
    serializer.close(bytes);
    delegate->handleMetadataRecorded(bytes.size(), reinterpret_cast<const std::uint8_t*>(bytes.data()));
}

void ImageProcessingConfigDataProvider::load(std::shared_ptr<ImageProcessingConfig> config) {
    std::lock_guard lock(mutex_);
    config_ = std::move(config);
    reportedUnscalable_ = false;
}

ImageProcessingConfigPtr ImageProcessingConfigDataProvider::loaded() const {
    std::lock_guard lock(mutex_);
    return config_;
}

namespace {

// The camera as seen through frames of the new input size.
std::shared_ptr<CameraInfo> rescaled(const CameraInfo& camera, const Size<int>& from, const Size<int>& to) {
    auto scaled = std::make_shared<CameraInfo>();
    scaled->setType(camera.type());
    scaled->setInputTransform(camera.inputTransform());
    scaled->setPose(camera.pose());
    // Multiplying before dividing keeps the integer ratio from collapsing: 1920 * 1280 / 1920 is
    // 1280, whereas 1280 / 1920 alone would be 0.
    scaled->setSize({camera.size().width * to.width / from.width, camera.size().height * to.height / from.height});
    auto alongX = [&](float v) { return v * static_cast<float>(to.width) / static_cast<float>(from.width); };
    auto alongY = [&](float v) { return v * static_cast<float>(to.height) / static_cast<float>(from.height); };
    scaled->setFocalLengths(alongX(camera.fx()), alongY(camera.fy()));
    scaled->setPrincipalPoint(alongX(camera.cx()), alongY(camera.cy()));
    // Focal lengths and principal point scale linearly with the frame, but an angle does not, so
    // the fields of view are reset to unknown before the missing values are calculated.
    scaled->setFieldsOfView(CameraConstants::UNKNOWN, CameraConstants::UNKNOWN);
    scaled->calculateMissingValues();
    return scaled;
}

}  // namespace

void ImageProcessingConfigDataProvider::adjustSize(const Size<int>& inputSize, const Size<int>& outputSize) {
    std::lock_guard lock(mutex_);
    if (!config_)
        return;
    const Size<int> from = config_->inputSize;
    if (from.width <= 0 || from.height <= 0)
        throw Exception("Recorded image processing configuration has no input size to rescale from");
    // Works on a copy and puts new camera objects into it, since loaded() has handed the current
    // configuration to frames that may still be using it. Null cameras stay null.
    auto adjusted = std::make_shared<ImageProcessingConfig>(*config_);
    for (auto& camera : adjusted->imageCameras)
        if (camera)
            camera = rescaled(*camera, from, inputSize);
    adjusted->inputSize = inputSize;
    adjusted->outputSize = outputSize;
    config_ = std::move(adjusted);
}

void ImageProcessingConfigDataProvider::provideTrackingData(const ImageObjC*, std::shared_ptr<TextureBase>,
                                                            TrackingData* data, const TrackingParameters&) {
    ImageProcessingConfigPtr config = loaded();
    if (!config || !data)
        return;
    // A frame that brings its own configuration dictates the sizes, and the result is stored, so
    // later frames of the same size skip the rescaling. A frame without one gets the loaded
    // configuration as it is.
    if (const ImageProcessingConfigPtr& frame = data->imageProcessingConfig) {
        if (frame->inputSize != config->inputSize || frame->outputSize != config->outputSize) {
            try {
                adjustSize(frame->inputSize, frame->outputSize);
            } catch (const Exception& e) {
                // The lock taken inside adjustSize() was released when the exception left it, so
                // the mutex can be taken again here. The flag limits the message to one per
                // load().
                std::lock_guard lock(mutex_);
                if (!reportedUnscalable_)
                    BV_LOG_ERROR("[MetadataRecording] %s; frames keep their own configuration\n", e.what());
                reportedUnscalable_ = true;
                return;
            }
            config = loaded();
        }
    }
    data->imageProcessingConfig = std::move(config);
}

ImageProcessingConfigPlayer::ImageProcessingConfigPlayer(CoreManager* core)
    : core_(core), provider_(std::make_shared<ImageProcessingConfigDataProvider>()) {
    // The provider stays registered for the player's whole lifetime; with nothing loaded it leaves
    // the tracking data alone.
    registerTrackingDataProvider(core_, provider_, true);
}

ImageProcessingConfigPlayer::~ImageProcessingConfigPlayer() { registerTrackingDataProvider(core_, provider_, false); }

void ImageProcessingConfigPlayer::onLensChanged() {
    // Drops the previous recording first, so that each early return below leaves playback without
    // a configuration instead of with a stale one.
    provider_->load(nullptr);
    auto delegate = delegate_.lock();
    if (!delegate)
        return;
    auto [bytes, size] = delegate->provideMetadata();
    std::vector<std::uint8_t> copy =
        size > 0 && bytes ? std::vector<std::uint8_t>(bytes, bytes + size) : std::vector<std::uint8_t>();
    // The bytes are copied: the host's block can go once every part has its own.
    delegate->clear();
    if (copy.empty())
        return;
    auto config = std::make_shared<ImageProcessingConfig>();
    try {
        Diorel::Serialization::BinaryDeserializer deserializer(std::move(copy));
        config->readFrom(static_cast<IDeserializationContext&>(deserializer));
    } catch (const std::exception& e) {
        BV_LOG_ERROR("[MetadataRecording] The recorded image processing configuration is unreadable: %s\n", e.what());
        return;
    }
    provider_->load(std::move(config));
}

}  // namespace BV::MetadataRecording
