// The recorded image-processing configuration: captured from the first frame,
// delivered serialized, loaded on a lens change and put, rescaled to the
// played frames' size, into every tracked frame.
#include <gtest/gtest.h>

#include "Src/Common/ExceptionBase.h"
#include "Src/CoreManager/internal/ImageProcessingConfigRecording.h"
#include "Src/Tracking/TrackingData.h"
#include "Src/Tracking/Parameters/TrackingParameters.h"
#include "testing/engine/LogCapture.h"

using namespace BV;
using namespace BV::MetadataRecording;

namespace {

struct Sink : MetadataRecordingDelegate {
    void handleMetadataRecorded(size_t size, const uint8_t* bytes) override {
        data.assign(bytes, bytes + size);
        nullBytes = bytes == nullptr;
        ++calls;
    }
    std::vector<uint8_t> data;
    bool nullBytes = false;
    int calls = 0;
};

struct Source : MetadataPlaybackDelegate {
    std::pair<const uint8_t*, size_t> provideMetadata() override { return {bytes.data(), bytes.size()}; }
    void clear() override { ++clears; }
    std::vector<uint8_t> bytes;
    int clears = 0;
};

std::shared_ptr<CameraInfo> camera(CameraType type, CameraSize size, float f, float cx, float cy) {
    auto info = std::make_shared<CameraInfo>();
    info->setType(type);
    info->setSize(size);
    info->setFocalLengths(f, f);
    info->setPrincipalPoint(cx, cy);
    info->setFieldsOfView(CameraConstants::UNKNOWN, CameraConstants::UNKNOWN);
    info->calculateMissingValues();
    return info;
}

std::shared_ptr<ImageProcessingConfig> recordedConfig(int cameras) {
    auto config = std::make_shared<ImageProcessingConfig>();
    config->imageCameras.clear();
    for (int i = 0; i < cameras; ++i)
        config->imageCameras.push_back(
            camera(i % 2 ? CameraType::Back : CameraType::Front, {1280, 720}, 1000.0f + i, 640.0f, 360.0f));
    config->inputSize = {1280, 720};
    config->outputSize = {1280, 720};
    config->specsVer = ImageProcessingConfig::PEMBRIN;
    return config;
}

std::vector<uint8_t> recordPart(const ImageProcessingConfigPtr& config) {
    ImageProcessingConfigRecorder recorder;
    auto sink = std::make_shared<Sink>();
    recorder.setRecordingDelegate(sink);
    recorder.setIsRecording(true);
    TrackingData data;
    data.imageProcessingConfig = config;
    recorder.onCameraFrameProcessed(Timestamp{1.0, true}, &data);
    recorder.setIsRecording(false);
    EXPECT_EQ(sink->calls, 1);
    return sink->data;
}

struct Playback {
    explicit Playback(std::vector<uint8_t> part) : player(nullptr), source(std::make_shared<Source>()) {
        source->bytes = std::move(part);
        player.setPlaybackDelegate(source);
        player.onLensChanged();
    }
    // The configuration of a frame tracked with one of the given sizes.
    ImageProcessingConfigPtr track(Size<int> input, Size<int> output) {
        TrackingData data;
        auto own = std::make_shared<ImageProcessingConfig>();
        own->inputSize = input;
        own->outputSize = output;
        data.imageProcessingConfig = own;
        player.getProvider()->provideTrackingData(nullptr, nullptr, &data, TrackingParameters{});
        return data.imageProcessingConfig;
    }
    ImageProcessingConfigPlayer player;
    std::shared_ptr<Source> source;
};

TEST(ImageProcessingConfigRecording, TheFirstFramesConfigurationIsDeliveredOnceAndForgotten) {
    ImageProcessingConfigRecorder recorder;
    auto sink = std::make_shared<Sink>();
    recorder.setRecordingDelegate(sink);

    recorder.setIsRecording(true);
    recorder.setIsRecording(false);  // no frame: an empty part
    EXPECT_EQ(sink->calls, 1);
    EXPECT_TRUE(sink->data.empty());
    EXPECT_TRUE(sink->nullBytes);

    auto first = recordedConfig(2), second = recordedConfig(1);
    TrackingData data;
    data.imageProcessingConfig = first;
    recorder.onCameraFrameProcessed(Timestamp{}, &data);  // captured even before the recording starts
    recorder.setIsRecording(true);
    data.imageProcessingConfig = second;
    recorder.onCameraFrameProcessed(Timestamp{}, &data);
    recorder.onCameraFrameProcessed(Timestamp{}, nullptr);
    recorder.setIsRecording(false);
    EXPECT_EQ(sink->calls, 2);
    EXPECT_EQ(sink->data, recordPart(first));
    EXPECT_NE(sink->data, recordPart(second));

    // An expired delegate gets nothing, and the configuration is still forgotten.
    sink.reset();
    recorder.setIsRecording(true);
    recorder.setIsRecording(false);
    auto later = std::make_shared<Sink>();
    recorder.setRecordingDelegate(later);
    recorder.setIsRecording(true);
    recorder.setIsRecording(false);
    EXPECT_TRUE(later->data.empty());
}

TEST(ImageProcessingConfigRecording, PlaybackRescalesEveryCameraToThePlayedFrames) {
    Playback playback(recordPart(recordedConfig(2)));
    EXPECT_EQ(playback.source->clears, 1);  // the host's block may go: the bytes were copied

    ImageProcessingConfigPtr frame = playback.track({640, 360}, {320, 180});
    const ImageProcessingConfig& used = *frame;
    EXPECT_EQ(used.inputSize, (Size<int>{640, 360}));
    EXPECT_EQ(used.outputSize, (Size<int>{320, 180}));
    EXPECT_EQ(used.specsVer, ImageProcessingConfig::PEMBRIN);
    ASSERT_EQ(used.imageCameras.size(), 2u);  // fewer than six cameras rescale too
    const auto recordedCameras = recordedConfig(2);
    for (int k = 0; k < 2; ++k) {
        const CameraInfo& c = ImageProcessingConfig::getCameraAt(used, k);
        EXPECT_EQ(c.type(), k ? CameraType::Back : CameraType::Front);
        EXPECT_EQ(c.size(), (CameraSize{640, 360}));
        EXPECT_FLOAT_EQ(c.fx(), (1000.0f + k) / 2);
        EXPECT_FLOAT_EQ(c.cx(), 320.0f);
        EXPECT_FLOAT_EQ(c.cy(), 180.0f);
        // The field of view is the same lens seen at half the size.
        const CameraInfo& recorded = *recordedCameras->imageCameras[k];
        EXPECT_NEAR(c.verticalFieldOfView(), recorded.verticalFieldOfView(), 1e-3);
    }

    // Frames of the loaded size get the very same configuration again.
    EXPECT_EQ(playback.track({640, 360}, {320, 180}), frame);
    // A size change replaces the loaded configuration: the earlier frame's is untouched.
    ImageProcessingConfigPtr bigger = playback.track({1920, 1080}, {1920, 1080});
    EXPECT_EQ(ImageProcessingConfig::getCameraAt(*bigger, 0).size(), (CameraSize{1920, 1080}));
    EXPECT_EQ(ImageProcessingConfig::getCameraAt(*frame, 0).size(), (CameraSize{640, 360}));
}

TEST(ImageProcessingConfigRecording, FramesKeepTheirConfigurationWhenNothingUsableIsLoaded) {
    {
        Playback nothing({});  // no part recorded
        EXPECT_EQ(nothing.source->clears, 1);
        ImageProcessingConfigPtr frame = nothing.track({640, 360}, {640, 360});
        EXPECT_EQ(frame->inputSize, (Size<int>{640, 360}));
        EXPECT_EQ(frame->specsVer, -1);
    }
    {
        Testing::LogCapture log;
        Playback corrupt({1, 2, 3, 4, 5});
        EXPECT_EQ(corrupt.player.getProvider()->loaded(), nullptr);
        EXPECT_EQ(log.count("unreadable"), 1u);
    }
    {
        // A recording without an input size cannot be rescaled: one error, frames untouched.
        auto config = recordedConfig(1);
        config->inputSize = {0, 720};
        Testing::LogCapture log;
        Playback zero(recordPart(config));
        for (int i = 0; i < 2; ++i) {
            EXPECT_EQ(zero.track({640, 360}, {640, 360})->specsVer, -1);
        }
        EXPECT_EQ(log.count("no input size"), 1u);
        // Frames of exactly the recorded sizes need no rescaling and get it.
        EXPECT_EQ(zero.track({0, 720}, {1280, 720})->specsVer, ImageProcessingConfig::PEMBRIN);
    }
    {
        // A lens change without a delegate clears what was loaded.
        Playback playback(recordPart(recordedConfig(1)));
        playback.source.reset();
        playback.player.onLensChanged();
        EXPECT_EQ(playback.track({640, 360}, {640, 360})->specsVer, -1);
    }
}

TEST(ImageProcessingConfigRecording, TheProviderAlwaysOffersTheCameraInformation) {
    ImageProcessingConfigDataProvider provider;
    EXPECT_EQ(provider.getSupportedTrackingTypes(Timestamp{}, nullptr), TrackingRequirement::CAMERA_INFO);
    EXPECT_EQ(provider.getDependencies(), 0u);
}

}  // namespace
