// The visual-inertial attitude part and the factory's multipart composition.
#include <gtest/gtest.h>

#include "Src/CoreManager/CoreManager.h"
#include "Src/CoreManager/internal/MultipartRecording.h"
#include "Src/CoreManager/internal/PellinCVVioRecorder.h"
#include "Src/Tracking/TrackingData.h"
#include "Src/Tracking/Parameters/TrackingParameters.h"
#include "pellincv/depth_metadata.pb.h"
#include "testing/gl/GLTestContext.h"

#include <algorithm>
#include <cstring>

using namespace BV;
using namespace BV::MetadataRecording;

namespace {

// Keeps the latest block and counts deliveries. The count is what tells an empty block from no
// delivery at all.
struct Sink : MetadataRecordingDelegate {
    void handleMetadataRecorded(size_t size, const uint8_t* bytes) override {
        // The bytes are copied, so they can be read after the recorder's call has ended, and an
        // earlier block is replaced.
        data.assign(bytes, bytes + size);
        ++calls;
    }
    std::vector<uint8_t> data;
    int calls = 0;
};

// Expects nine values, written as the matrix looks on paper. Fewer leave identity entries in
// place; a tenth would land outside the 3x3 block.
glm::mat4 rows(std::initializer_list<float> values) {
    glm::mat4 m(1.0f);
    int i = 0;
    for (float v : values) {
        // glm indexes the column first. In the 90 degree case the second value, -1, has i = 1 and
        // goes to m[1][0]: column 1, row 0.
        m[i % 3][i / 3] = v;  // row-major 3x3 into the upper-left block
        ++i;
    }
    return m;
}

TEST(VioRecording, RotationsBecomeQuaternionsOnEveryBranch) {
    struct Case {
        const char* name;
        glm::mat4 matrix;
        glm::dquat expected;  // w, x, y, z
    };
    // The traces are 3, 1 and three times -1. With a trace of -1, w is 0 and can't be divided by,
    // so the largest diagonal entry has to lead: x, y and z in turn. For 90 degrees, w and z are
    // the cosine and sine of 45 degrees, both sqrt(0.5). A quaternion and its negative are the
    // same rotation, but the comparison goes by component, so the minus signs are part of what is
    // expected.
    const Case cases[] = {
        {"identity", glm::mat4(1.0f), {1, 0, 0, 0}},
        {"90 about z", rows({0, -1, 0, 1, 0, 0, 0, 0, 1}), {std::sqrt(0.5), 0, 0, std::sqrt(0.5)}},
        {"180 about x", rows({1, 0, 0, 0, -1, 0, 0, 0, -1}), {0, -1, 0, 0}},
        {"180 about y", rows({-1, 0, 0, 0, 1, 0, 0, 0, -1}), {0, 0, -1, 0}},
        {"180 about z", rows({-1, 0, 0, 0, -1, 0, 0, 0, 1}), {0, 0, 0, -1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const glm::dquat q = rotationMatrixToQuaternion(c.matrix);
        EXPECT_NEAR(q.w, c.expected.w, 1e-6);
        EXPECT_NEAR(q.x, c.expected.x, 1e-6);
        EXPECT_NEAR(q.y, c.expected.y, 1e-6);
        EXPECT_NEAR(q.z, c.expected.z, 1e-6);
    }
}

// Time zero is the first frame seen while recording, even one without a pose. With 5.0 as zero the
// pose at 5.1 is timed 0.1; had the frame at 1.0 counted, it would be 4.1.
TEST(VioRecording, FramesWithAPoseBecomeSamplesTimedFromTheFirstFrame) {
    PellinCVVioRecorder recorder(nullptr);
    auto sink = std::make_shared<Sink>();
    recorder.setRecordingDelegate(sink);

    TrackingData frame;
    recorder.onCameraFrameProcessed(Timestamp{1.0, true}, &frame);  // not recording: no first time
    recorder.setIsRecording(true);
    recorder.onCameraFrameProcessed(Timestamp{5.0, true}, &frame);  // no pose, but the first time
    frame.slamTrackingData.isDataAvailable = true;
    frame.slamTrackingData.modelViewMatrix = glm::mat4(1.0f);
    // Column 3 of a glm matrix holds the translation, so the sample should carry 1, 2, 3 beside
    // the identity rotation.
    frame.slamTrackingData.modelViewMatrix[3] = glm::vec4(1, 2, 3, 1);
    recorder.onCameraFrameProcessed(Timestamp{5.1, true}, &frame);
    // A frame without tracking data must add no sample, and the size check below would notice one.
    recorder.onCameraFrameProcessed(Timestamp{5.2, true}, nullptr);
    recorder.setIsRecording(false);

    // Three frames went by during the recording, yet there is one delivery, made when recording
    // stops.
    ASSERT_EQ(sink->calls, 1);
    velmo::pellincv::VioData vio;
    ASSERT_TRUE(vio.ParseFromArray(sink->data.data(), static_cast<int>(sink->data.size())));
    ASSERT_EQ(vio.attitude_data_size(), 1);
    const auto& sample = vio.attitude_data(0);
    // 5.1 - 5.0 isn't exactly 0.1 in doubles, hence the tolerance.
    EXPECT_NEAR(sample.timestamp(), 0.1, 1e-9);
    EXPECT_EQ(sample.quaternion_w(), 1.0);
    EXPECT_EQ(sample.quaternion_x(), 0.0);
    EXPECT_EQ(sample.translation_x(), 1.0);
    EXPECT_EQ(sample.translation_y(), 2.0);
    EXPECT_EQ(sample.translation_z(), 3.0);

    // The next recording starts over: without poses its part is empty.
    frame.slamTrackingData.isDataAvailable = false;
    recorder.setIsRecording(true);
    recorder.onCameraFrameProcessed(Timestamp{9.0, true}, &frame);
    recorder.setIsRecording(false);
    // A recording without samples is still delivered. The empty data also shows that the sample of
    // the first recording wasn't carried over.
    EXPECT_EQ(sink->calls, 2);
    EXPECT_TRUE(sink->data.empty());
}

TEST(VioRecording, TheConsumerAsksForMotionAndSlamOnTheNativeSurfaceTracker) {
    VioConsumer consumer;
    // The whole value is compared: 0x200 and 0x20 are set and no other bit is.
    EXPECT_EQ(consumer.getTrackingRequirements(), 0x220u);
    TrackingParameters parameters;
    consumer.updateTrackingParameters(parameters);
    EXPECT_EQ(parameters.slamParameters.trackerType, 1);
}

TEST(VioRecording, TrackersAreRequestedForTheRecordingOnly) {
    BV_REQUIRE_GL();
    Testing::GLTestContext host;
    CoreManager core(host.get(), 0, nullptr, nullptr, ResourcesInitMode{1});
    auto config = std::make_shared<ImageProcessingConfig>();
    const std::uint32_t before = core.getActiveTrackingRequirements(*config);
    // Both bits must be clear beforehand, or finding them set during the recording would prove
    // nothing.
    EXPECT_EQ(before & 0x220u, 0u);
    {
        // The recorder is given a raw pointer to the core; the inner block ends its life first.
        PellinCVVioRecorder recorder(&core);
        recorder.setIsRecording(true);
        EXPECT_EQ(core.getActiveTrackingRequirements(*config) & 0x220u, 0x220u);
        recorder.setIsRecording(false);
        // Here the full value is compared, not just the two bits, so stopping must restore exactly
        // what was requested before.
        EXPECT_EQ(core.getActiveTrackingRequirements(*config), before);
    }
}

// The block the factory's multipart recorder delivers: its part table.
std::vector<std::int32_t> partTypes(const std::vector<uint8_t>& block) {
    std::int32_t count = 0;
    std::memcpy(&count, block.data(), 4);
    std::vector<std::int32_t> types;
    for (std::int32_t i = 0; i < count; ++i) {
        std::int32_t type = 0;
        std::memcpy(&type, block.data() + 4 + i * 12, 4);
        types.push_back(type);
    }
    return types;
}

TEST(MetadataRecordingFactory, MultipartRecordsTrackingDataConfigurationAndVio) {
    auto recorder = MetadataRecordingFactory::createRecorder(MetadataRecordingType::Multipart, nullptr);
    ASSERT_NE(dynamic_cast<MultipartRecorder*>(recorder.get()), nullptr);
    auto sink = std::make_shared<Sink>();
    recorder->setRecordingDelegate(sink);
    recorder->setIsRecording(true);
    TrackingData frame;
    // The frame carries a configuration, so that there is one to record.
    frame.imageProcessingConfig = std::make_shared<ImageProcessingConfig>();
    recorder->onCameraFrameProcessed(Timestamp{1.0, true}, &frame);
    recorder->setIsRecording(false);
    ASSERT_EQ(sink->calls, 1);
    // partTypes reads the count without a check of its own, so a shorter block has to stop the
    // test here.
    ASSERT_GE(sink->data.size(), 4u);
    std::vector<std::int32_t> types = partTypes(sink->data);  // the table's order carries no meaning
    std::sort(types.begin(), types.end());
    // The frame had no pose, yet three parts are listed: a part with nothing to tell keeps its
    // entry in the table.
    EXPECT_EQ(types, (std::vector<std::int32_t>{0, 2, 3}));

    // The temporary owner lives until the end of the full expression, so the raw pointer is still
    // valid during the cast.
    EXPECT_NE(dynamic_cast<MultipartPlayer*>(
                  MetadataRecordingFactory::createPlayer(MetadataRecordingType::Multipart, nullptr).get()),
              nullptr);
    // The type None yields dummy objects rather than null, for the recorder and the player alike.
    EXPECT_NE(dynamic_cast<DummyMetadataRecorder*>(
                  MetadataRecordingFactory::createRecorder(MetadataRecordingType::None, nullptr).get()),
              nullptr);
    EXPECT_NE(dynamic_cast<DummyMetadataPlayer*>(
                  MetadataRecordingFactory::createPlayer(MetadataRecordingType::None, nullptr).get()),
              nullptr);
}

}  // namespace
