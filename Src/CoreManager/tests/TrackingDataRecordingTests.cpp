// Tracking data recorded per camera frame and played back by time through the
// multipart container's compression wrappers.
#include <gtest/gtest.h>

#include "Src/Common/ExceptionBase.h"
#include "Src/CoreManager/internal/TrackingDataRecording.h"
#include "Src/Tracking/TrackingData.h"
#include "Src/Tracking/TrackingRequirements.h"
#include "testing/gl/GLTestContext.h"

using namespace BV;
using namespace BV::MetadataRecording;

namespace {

// Reading a recorded frame's face data makes a default Candide model from the
// core resources, which the build writes into the repository's resource folder.
class RepositoryCoreResources : public ::testing::Environment {
public:
    // gtest runs this once before the first test, so the resources are in place whichever test is
    // run alone.
    void SetUp() override { BV::Testing::GLTestContext::useRepositoryCoreResources(); }
};
// The registration happens while the program's statics are initialised, before the tests start.
// gtest owns and deletes the environment; the pointer here is just what gives the call a place at
// namespace scope.
const auto* const CORE_RESOURCES = ::testing::AddGlobalTestEnvironment(new RepositoryCoreResources);

// Copies the delivered bytes, so record() can return them after its recorder is gone, and counts
// deliveries.
struct Sink : MetadataRecordingDelegate {
    void handleMetadataRecorded(size_t size, const uint8_t* bytes) override {
        data.assign(bytes, bytes + size);
        ++calls;
    }
    std::vector<uint8_t> data;
    int calls = 0;
};

struct Source : MetadataPlaybackDelegate {
    // The pointer leads into this object's own vector, so bytes must stay unchanged while a reader
    // uses it.
    std::pair<const uint8_t*, size_t> provideMetadata() override { return {bytes.data(), bytes.size()}; }
    void clear() override { ++clears; }
    std::vector<uint8_t> bytes;
    int clears = 0;
};

// Records frames at the given times, frame i carrying a device-motion reading with
// acceleration x = i; returns the compressed part.
std::vector<uint8_t> record(const std::vector<double>& times) {
    // Frames are collected between switching recording on and off, and the delegate receives one
    // part at the switch-off. That holds for an empty list of times too: the sink is still called
    // once.
    TrackingDataRecorder recorder;
    auto sink = std::make_shared<Sink>();
    recorder.setRecordingDelegate(sink);
    recorder.setIsRecording(true);
    for (size_t i = 0; i < times.size(); ++i) {
        TrackingData data;
        data.deviceMotionTrackingData.isDataAvailable = true;
        data.deviceMotionTrackingData.acceleration = {float(i), 0, 0};
        recorder.onCameraFrameProcessed(Timestamp{times[i], true}, &data);
    }
    recorder.setIsRecording(false);
    EXPECT_EQ(sink->calls, 1);
    return sink->data;
}

// Builds a provider that has already loaded the part. The source is handed back through the
// reference so that a test can look at its clear count.
std::shared_ptr<TrackingDataProvider> play(std::vector<uint8_t> part, ImageProcessingConfigMode mode,
                                           std::shared_ptr<Source>& source) {
    auto provider = std::make_shared<TrackingDataProvider>(mode);
    source = std::make_shared<Source>();
    source->bytes = std::move(part);
    provider->setPlaybackDelegate(std::make_shared<CompressionPlaybackDelegateWrapper>(source));
    // The lens change is what starts the load, so the bytes and the delegate have to be set before
    // it.
    provider->onLensChanged();
    return provider;
}

}  // namespace

TEST(TrackingDataRecording, FramesPlayBackNearestInTimeFromTheFirstRecordedFrame) {
    std::shared_ptr<Source> source;
    auto provider = play(record({10.0, 10.033, 10.066}), ImageProcessingConfigMode::Separate, source);
    // The provider tells its source once that the loaded data can be dropped.
    EXPECT_EQ(source->clears, 1);

    // For 0.05 the distances are 0.017 to entry 1 and 0.016 to entry 2, so entry 2 is taken. Times
    // before the first or after the last frame take the nearest end: -1 gives 0 and 9 gives 2.
    struct Case {
        double seconds;
        size_t index;
    };
    // Times are stored from the first frame: 0.0, 0.033, 0.066.
    for (const Case& c : {Case{0.05, 2}, Case{0.0165, 1}, Case{-1, 0}, Case{9, 2}, Case{0.02, 1}, Case{0.01, 0}})
        EXPECT_EQ(provider->getTimestampIndex(c.seconds), c.index) << c.seconds;

    TrackingData frame;
    frame.timestamp = Timestamp{0.05, true};
    EXPECT_EQ(provider->getSupportedTrackingTypes(frame.timestamp, nullptr) & TrackingRequirement::DEVICE_MOTION,
              TrackingRequirement::DEVICE_MOTION);
    provider->provideTrackingData(nullptr, nullptr, &frame, TrackingParameters());
    EXPECT_TRUE(frame.deviceMotionTrackingData.isDataAvailable);
    // Time 0.05 picks entry 2, and record() wrote each frame's index as its acceleration, so 2
    // proves which frame was read.
    EXPECT_EQ(frame.deviceMotionTrackingData.acceleration.x, 2.0f);
    EXPECT_EQ(frame.timestamp.seconds, 0.05);  // the frame keeps its own time
    EXPECT_EQ(provider->getDependencies(), TrackingRequirement::CAMERA_INFO);

    // The same time with another validity is read again.
    const TrackingData* valid = provider->getData(Timestamp{0.0, true});
    const TrackingData* invalid = provider->getData(Timestamp{0.0, false});
    EXPECT_EQ(invalid->deviceMotionTrackingData.acceleration.x, 0.0f);
    (void)valid;
}

TEST(TrackingDataRecording, ATimeHalfwayBetweenTwoFramesTakesTheLaterOne) {
    std::shared_ptr<Source> source;
    // These times and their halves are exact in binary floating point, so 0.25 is a true tie
    // between 0.0 and 0.5, free of rounding.
    auto provider = play(record({4.0, 4.5, 5.0}), ImageProcessingConfigMode::Included, source);
    EXPECT_EQ(provider->getTimestampIndex(0.25), 1u);  // exactly halfway: the later entry wins
    EXPECT_EQ(provider->getTimestampIndex(0.75), 2u);
    EXPECT_EQ(provider->getTimestampIndex(0.2), 0u);
}

// Two kinds of empty are told apart: a well-formed part that holds no frames, and a source with no
// bytes at all. Neither makes the load throw.
TEST(TrackingDataRecording, EmptyRecordingsAndMissingDelegates) {
    std::shared_ptr<Source> source;
    auto none = play(record({}), ImageProcessingConfigMode::Included, source);
    EXPECT_EQ(none->getSupportedTrackingTypes(Timestamp{0, true}, nullptr), 0u);
    EXPECT_EQ(none->getDependencies(), 0u);
    auto empty = play({}, ImageProcessingConfigMode::Included, source);
    EXPECT_EQ(empty->getData(Timestamp{0, true}), nullptr);
    TrackingData untouched;
    // With nothing loaded the call must return without touching the frame, whose default is "no
    // data available".
    empty->provideTrackingData(nullptr, nullptr, &untouched, TrackingParameters());
    EXPECT_FALSE(untouched.deviceMotionTrackingData.isDataAvailable);

    TrackingDataRecorder recorder;  // no delegate: nothing recorded, nothing delivered
    recorder.setIsRecording(true);
    TrackingData data;
    recorder.onCameraFrameProcessed(Timestamp{1, true}, &data);
    EXPECT_NO_THROW(recorder.setIsRecording(false));
}

// Unlike an empty part, bytes that cannot be unpacked raise an exception at the lens change. A
// caller that catches it finds a provider that answers null.
TEST(TrackingDataRecording, ACorruptPartFailsTheLoadAndLeavesTheProviderEmpty) {
    auto provider = std::make_shared<TrackingDataProvider>(ImageProcessingConfigMode::Separate);
    auto source = std::make_shared<Source>();
    source->bytes = {1, 2, 3, 4, 5};
    provider->setPlaybackDelegate(std::make_shared<CompressionPlaybackDelegateWrapper>(source));
    EXPECT_THROW(provider->onLensChanged(), Exception);
    EXPECT_EQ(provider->getData(Timestamp{0, true}), nullptr);
}
