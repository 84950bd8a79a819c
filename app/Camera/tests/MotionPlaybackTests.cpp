// A saved device-motion recording played back beside the frames: each frame's
// tracking data carries the attitude recorded for that frame's time, and a
// recording that cannot be read is refused by name.
#include <QImage>
#include <cmath>
#include <fstream>
#include <map>

#include <gtest/gtest.h>

#include <glm/gtc/quaternion.hpp>

#include "Src/CoreManager/CoreManager.h"
#include "Src/CoreManager/internal/TrackingDataRecording.h"
#include "Src/Tracking/TrackingData.h"
#include "Src/Tracking/TrackingRequirements.h"
#include "app/Camera/CoreServiceWorker.h"
#include "app/Camera/RecordedMotion.h"
#include "app/Camera/tests/NullVirtualCam.h"
#include "testing/base/TempFolder.h"
#include "testing/gl/GLTestContext.h"
#include "testing/qt/QtApplication.h"

namespace {

using namespace BV::MetadataRecording;

constexpr double FRAME_RATE = 30.0;
constexpr int FRAMES = 5;

// Frame i turned 10 i degrees about the optical axis.
glm::mat3 attitude(int i) {
    const float a = glm::radians(10.0f * static_cast<float>(i));
    // glm takes the nine values column by column, so the first column is (cos a, sin a, 0): a turn
    // about z from x towards y. For i = 3, a is 30 degrees and the first two columns are about
    // (0.87, 0.5, 0) and (-0.5, 0.87, 0).
    return glm::mat3(std::cos(a), std::sin(a), 0, -std::sin(a), std::cos(a), 0, 0, 0, 1);
}

struct Sink : MetadataRecordingDelegate {
    void handleMetadataRecorded(std::size_t size, const std::uint8_t* bytes) override {
        // Copies the bytes and replaces what was held, so after several deliveries only the latest
        // remains.
        data.assign(bytes, bytes + size);
    }
    std::vector<std::uint8_t> data;
};

// A recording as a saved path holds it: frame i at i / 30 s.
std::string recordedMotion() {
    TrackingDataRecorder recorder;
    auto sink = std::make_shared<Sink>();
    // The delegate is in place before recording starts, and sink stays owned here, so its bytes
    // can be read once recording has stopped.
    recorder.setRecordingDelegate(sink);
    recorder.setIsRecording(true);
    for (int i = 0; i < FRAMES; ++i) {
        BV::TrackingData data;
        data.deviceMotionTrackingData.isDataAvailable = true;
        data.deviceMotionTrackingData.rotationMatrix = attitude(i);
        // The frame's time goes in as its own argument, and data.timestamp is not set here. Frame
        // 3 is recorded at 0.1 s with a 30 degree turn.
        recorder.onCameraFrameProcessed(BV::Timestamp{i / FRAME_RATE, true}, &data);
    }
    recorder.setIsRecording(false);
    return {sink->data.begin(), sink->data.end()};
}

// What the lens sees of device motion, by the frame's time.
struct MotionSeen : BV::TrackingDataConsumer {
    std::uint32_t getTrackingRequirements() const override { return BV::TrackingRequirement::DEVICE_MOTION; }
    void onTrackingData(BV::TrackingData* data) override {
        // Copies the matrix during the call and keeps an empty optional where no motion was
        // available, so a missing attitude cannot pass for a real one.
        seen.emplace_back(data->timestamp.seconds, data->deviceMotionTrackingData.isDataAvailable
                                                       ? std::optional(data->deviceMotionTrackingData.rotationMatrix)
                                                       : std::nullopt);
    }
    std::vector<std::pair<double, std::optional<glm::mat3>>> seen;
};

TEST(MotionPlayback, EachFrameSeesTheAttitudeRecordedForItsTimeInWhateverOrderFramesCome) {
    BV_REQUIRE_GL();
    BV::Testing::GLTestContext::useRepositoryCoreResources();
    QuorTesting::qtApplication();
    QuorTesting::TempFolder folder;
    auto motion = VCam::RecordedMotion::load(folder.write("motion.rec", recordedMotion()));
    EXPECT_EQ(motion->frames(), std::size_t(FRAMES));
    // The same recording as samples for the host's replayed motion source.
    ASSERT_EQ(motion->deviceMotion().size(), std::size_t(FRAMES));
    for (int i = 0; i < FRAMES; ++i) {
        const BV::DeviceMotionSample& sample = motion->deviceMotion()[static_cast<std::size_t>(i)];
        EXPECT_DOUBLE_EQ(sample.timestamp.seconds, i / FRAME_RATE);
        // The sample holds the inverse of the recorded matrix's rotation, hence the conjugate. The
        // dot product of unit quaternions is the cosine of half the angle between them, and q and
        // -q are the same turn, hence the absolute value. A neighbouring frame, 10 degrees off,
        // would give cos 5 degrees = 0.9962 and fail.
        EXPECT_NEAR(std::abs(glm::dot(sample.rotation, glm::conjugate(glm::quat_cast(attitude(i))))), 1.0f, 1e-6f) << i;
    }
    VCam::CoreServiceWorker worker(nullptr, std::make_shared<VCam::Testing::NullVirtualCam>(), motion);
    worker.init();
    auto lens = std::make_shared<MotionSeen>();
    // Added before the first frame, so that seen gets an entry for each frame processed.
    worker.engine()->addTrackingDataConsumer(lens);
    QImage frame(320, 180, QImage::Format_RGBA8888);
    frame.fill(Qt::gray);
    // A replay from the start again after the last frame, and a frame shown twice.
    const std::vector<int> shown = {0, 1, 2, 3, 4, 0, 1, 1, 3};
    // The time is the same quotient the recorder was given, so both are the same double.
    for (int i : shown)
        worker.processFrame(frame, i / FRAME_RATE);
    // Ends the test on a mismatch, because the loop below indexes seen by position in shown.
    ASSERT_EQ(lens->seen.size(), shown.size());
    for (std::size_t k = 0; k < shown.size(); ++k) {
        EXPECT_DOUBLE_EQ(lens->seen[k].first, shown[k] / FRAME_RATE) << k;
        ASSERT_TRUE(lens->seen[k].second) << "frame " << k << " has no device motion";
        // Compared exactly: the matrix must come back unchanged. Entry 5 is frame 0 right after
        // frame 4, so it must be the identity and not the 40 degrees of the frame before.
        EXPECT_EQ(*lens->seen[k].second, attitude(shown[k])) << "frame " << k << " shows frame " << shown[k];
    }
}

TEST(MotionPlayback, ARecordingThatCannotBeReadIsRefusedByName) {
    QuorTesting::TempFolder folder;
    const std::string whole = recordedMotion();
    struct Case {
        const char* name;
        std::optional<std::string> content;  // none: no file
        const char* says;
    };
    const Case cases[] = {
        {"missing.rec", std::nullopt, "cannot be read"},
        {"empty.rec", std::string(), "damaged"},
        {"noise.rec", std::string("not a recording at all"), "damaged"},
        {"truncated.rec", whole.substr(0, whole.size() / 2), "damaged"},
    };
    for (const Case& c : cases) {
        // An empty optional leaves the path without a file, while an empty string writes a file of
        // no bytes; the two must be refused with different messages.
        const std::string path = c.content ? folder.write(c.name, *c.content) : folder.file(c.name);
        try {
            VCam::RecordedMotion::load(path);
            // Reached only if load returns without throwing. The failure is not fatal, so the
            // remaining cases still run.
            ADD_FAILURE() << c.name << " was accepted";
        } catch (const std::runtime_error& error) {
            EXPECT_NE(std::string(error.what()).find(path), std::string::npos) << error.what();
            EXPECT_NE(std::string(error.what()).find(c.says), std::string::npos) << error.what();
        }
    }
}

}  // namespace
