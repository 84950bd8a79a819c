/*
 * Checks the bookkeeping that ties keyframes, landmarks and measurements together. A measurement
 * points at a landmark, a keyframe stores measurements with a separate visiting order and a set of
 * measured positions, and a landmark lists observations that point back at keyframes. Those links
 * are plain pointers, so the tests keep the objects they refer to alive in the same scope. Small
 * uniform frames stand in for pictures, as the pixel content matters only for copying and
 * streaming.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <random>
#include <vector>

#include "src/OE/Common/Serialise.h"
#include "src/OE/Multiview/FrameData.h"
#include "src/OE/Multiview/Keyframe.h"
#include "src/OE/Multiview/Landmark.h"
#include "src/OE/Multiview/Measurement.h"
#include "testing/base/TempFolder.h"

namespace {

using OE::FrameData;
using OE::Keyframe;
using OE::Landmark;
using OE::Measurement;

// The pixel vector dies on return, so the frame has to hold its own copy. With one value
// throughout, a pixel can be checked without regard to its position.
FrameData greyFrame(int w, int h, unsigned char value) {
    FrameData frame(2, OE::ImagePyramid::Box2x2);
    const std::vector<unsigned char> pixels(static_cast<std::size_t>(w) * h, value);
    frame.SetImageData(OE::Camera(w, h, 60.0), 0.5, pixels.data(), 0, false);
    return frame;
}

// Both rotation and translation are non-zero, so an inverse that was left out or confused with the
// pose would not pass as the identity.
OE::Pose somePose() { return OE::Pose(Eigen::Vector3d(0.1, -0.3, 0.2), Eigen::Vector3d(1, 2, 3)); }

// Compares the largest absolute element difference, leaving room for rounding in the product.
void expectIdentity(const OE::Pose& p) {
    EXPECT_LT((p.GetMatrix4() - Eigen::Matrix4d::Identity()).cwiseAbs().maxCoeff(), 1e-12);
}

TEST(VisionMeasurement, NotFoundAndFoundForms) {
    Landmark landmark(Eigen::Vector3d(1, 2, 3), Eigen::Vector3d(0, 0, -1));
    // Given a landmark alone, the measurement counts as not found: the inlier flag is clear and
    // the keypoint holds neutral values, with unit scales and an empty descriptor. Passing a
    // keypoint sets the flag.
    const Measurement empty(&landmark);
    EXPECT_FALSE(empty.inlier);
    EXPECT_EQ(empty.landmark, &landmark);
    EXPECT_EQ(empty.keypoint.orientation, -1.0);
    EXPECT_EQ(empty.keypoint.scaleFactor, 1.0);
    EXPECT_EQ(empty.keypoint.scale, 1.0);
    EXPECT_EQ(empty.keypoint.invScale, 1.0);
    EXPECT_EQ(empty.keypoint.level, 0);
    EXPECT_EQ(empty.keypoint.position, Eigen::Vector2d::Zero());
    EXPECT_TRUE(empty.keypoint.descriptor.empty());

    OE::Keypoint k(Eigen::Vector2d(10, 20), 5.0, 1, 30.0, 2.0);
    k.descriptor = cv::Mat(1, 32, CV_8U, cv::Scalar(7));
    const Measurement found(&landmark, k);
    EXPECT_TRUE(found.inlier);
    EXPECT_EQ(found.keypoint.position, k.position);
    EXPECT_EQ(found.keypoint.descriptor.data, k.descriptor.data);  // shared, not copied

    // The flag belongs to each copy, although the descriptor's pixels remain shared through
    // cv::Mat's reference counting.
    Measurement copy = found;
    copy.inlier = false;
    EXPECT_TRUE(found.inlier);
}

TEST(VisionKeyframe, KeepsItsOwnFrameAndTheInversePose) {
    FrameData source = greyFrame(64, 48, 10);
    Keyframe keyframe(source, somePose(), 2.0);
    EXPECT_EQ(keyframe.kind, 0);
    EXPECT_EQ(keyframe.pyramidScaleFactor, 2.0);
    // Changes the source after construction; the keyframe must still show the old 10.
    source.pyramid->GetLevelImage(0).Row(5)[5] = 200;
    EXPECT_EQ(keyframe.frame.pyramid->GetLevelImage(0).Row(5)[5], 10);
    expectIdentity(keyframe.pose * keyframe.inversePose);

    // pose and inversePose are separate fields, so a pose change has to go through SetPose;
    // assigning pose alone would leave the inverse stale.
    keyframe.SetPose(OE::Pose(Eigen::Vector3d(-0.4, 0.1, 0.9), Eigen::Vector3d(-5, 0.5, 2)));
    expectIdentity(keyframe.pose * keyframe.inversePose);
    expectIdentity(keyframe.inversePose * keyframe.pose);
}

TEST(VisionKeyframe, StreamFormReadsFrameAndPose) {
    QuorTesting::TempFolder folder;
    Keyframe original(greyFrame(32, 16, 77), somePose(), 1.5);
    Landmark landmark(Eigen::Vector3d(1, 1, 1), Eigen::Vector3d(0, 0, 1));
    // Gives the original a measurement, so that the empty containers after reading show that
    // measurements do not come back with the stream.
    original.AddMeasurement(Measurement(&landmark));
    {
        OE::SerialiseWriter writer(folder.file("keyframe.bin"), 1);
        original.Serialise(writer);
    }
    OE::SerialiseReader reader(folder.file("keyframe.bin"));
    const Keyframe read(reader);
    // A keyframe built from a frame has kind 0, one built from a stream kind 4.
    EXPECT_EQ(read.kind, 4);
    EXPECT_TRUE(read.measurements.empty());
    EXPECT_TRUE(read.measurementOrder.empty());
    EXPECT_TRUE(read.measuredLandmarkPositions.empty());
    EXPECT_LT((read.pose.GetMatrix4() - original.pose.GetMatrix4()).cwiseAbs().maxCoeff(), 1e-12);
    expectIdentity(read.pose * read.inversePose);
    ASSERT_EQ(read.frame.camera.width, 32);
    EXPECT_EQ(read.frame.pyramid->GetLevelImage(0).Row(3)[4], 77);
}

TEST(VisionKeyframe, MeasurementsAndLandmarkPositions) {
    Keyframe keyframe(greyFrame(16, 16, 0), OE::Pose(), 2.0);
    Landmark a(Eigen::Vector3d(1, 2, 3), Eigen::Vector3d(0, 0, 1));
    Landmark b(Eigen::Vector3d(1, 2, 3), Eigen::Vector3d(0, 1, 0));
    // Differs from a only beyond single precision.
    Landmark c(Eigen::Vector3d(1, 2, 3 + 1e-12), Eigen::Vector3d(0, 1, 0));
    Landmark d(Eigen::Vector3d(1, 2, 4), Eigen::Vector3d(0, 1, 0));
    keyframe.AddMeasurement(Measurement(&a));
    keyframe.AddMeasurement(Measurement(&b));
    keyframe.AddMeasurement(Measurement(&c));
    // Positions are kept in single precision, so three landmarks at one place make one entry while
    // their three measurements all remain.
    EXPECT_EQ(keyframe.measuredLandmarkPositions.size(), 1u);
    EXPECT_TRUE(keyframe.HasMeasurementForLandmarkPosition(Eigen::Vector3f(1, 2, 3)));
    EXPECT_FALSE(keyframe.HasMeasurementForLandmarkPosition(Eigen::Vector3f(1, 2, 4)));
    // This lookup goes by the landmark's address, unlike the one by position: b is found as
    // itself, not through a's equal position.
    EXPECT_TRUE(keyframe.HasMeasurementForLandmark(&b));
    EXPECT_FALSE(keyframe.HasMeasurementForLandmark(&d));

    // A null landmark is accepted: it takes a place in measurements and in the order but adds no
    // position.
    keyframe.AddMeasurement(Measurement(nullptr));
    EXPECT_EQ(keyframe.measurements.size(), 4u);
    EXPECT_EQ(keyframe.measurementOrder, (std::vector<int>{0, 1, 2, 3}));
    EXPECT_EQ(keyframe.measuredLandmarkPositions.size(), 1u);
    EXPECT_LE(keyframe.measuredLandmarkPositions.load_factor(), 1.0f);
}

TEST(VisionKeyframe, SortAndShuffleTheMeasurementOrder) {
    Keyframe keyframe(greyFrame(16, 16, 0), OE::Pose(), 2.0);
    std::vector<Landmark> landmarks;
    landmarks.reserve(3);
    for (const int observations : {5, 1, 3}) {
        landmarks.emplace_back(Eigen::Vector3d(observations, 0, 0), Eigen::Vector3d(0, 0, 1));
        for (int i = 0; i < observations; ++i)
            landmarks.back().AddObservation(&keyframe, OE::Keypoint());
    }
    // The measurements keep the addresses of these elements, so the vector must not grow from here
    // on.
    for (Landmark& l : landmarks)
        keyframe.AddMeasurement(Measurement(&l));
    // Sorts by observation count, highest first. The counts 5, 1, 3 are read back through
    // measurementOrder, whose entries are indices into measurements, and must come out as 5, 3, 1.
    keyframe.SortMeasurementOrder();
    std::vector<std::size_t> counts;
    for (const int i : keyframe.measurementOrder)
        counts.push_back(keyframe.measurements[i].landmark->observations.size());
    EXPECT_EQ(counts, (std::vector<std::size_t>{5, 3, 1}));

    // Ten entries make it very unlikely that the shuffle returns the starting order, as three
    // would do one time in six. The null landmarks are added after the sort, whose key is taken
    // from the landmark.
    for (int i = 0; i < 7; ++i)
        keyframe.AddMeasurement(Measurement(nullptr));
    const std::vector<int> before = keyframe.measurementOrder;
    std::mt19937 first(42);
    keyframe.ShuffleMeasurementOrder(first);
    const std::vector<int> shuffled = keyframe.measurementOrder;
    // The result depends on the starting order as well as the generator, so both are restored
    // before the second run.
    keyframe.measurementOrder = before;
    std::mt19937 second(42);
    keyframe.ShuffleMeasurementOrder(second);
    EXPECT_EQ(keyframe.measurementOrder, shuffled);
    EXPECT_NE(shuffled, before);
    EXPECT_TRUE(std::is_permutation(shuffled.begin(), shuffled.end(), before.begin()));

    Keyframe single(greyFrame(16, 16, 0), OE::Pose(), 2.0);
    single.AddMeasurement(Measurement(nullptr));
    std::mt19937 rng(1);
    // Keeps the generator's state to show that a single entry uses no random number; a needless
    // draw would shift the results of later users of the same generator.
    const auto state = rng;
    single.ShuffleMeasurementOrder(rng);
    EXPECT_EQ(single.measurementOrder, std::vector<int>{0});
    EXPECT_EQ(rng, state);  // nothing drawn
}

TEST(VisionLandmark, FieldsObservationsAndDisable) {
    Keyframe keyframe(greyFrame(16, 16, 0), OE::Pose(), 2.0);
    OE::Keypoint k(Eigen::Vector2d(3, 4), 1.0, 0, 0.0, 2.0);
    k.descriptor = cv::Mat(1, 32, CV_8U, cv::Scalar(1));
    Landmark landmark(Eigen::Vector3d(1, 2, 3), Eigen::Vector3d(0, 0, -1), &keyframe, k);
    EXPECT_FALSE(landmark.initial);
    // The lowest int cannot be confused with a real position such as 0.
    EXPECT_EQ(landmark.index, std::numeric_limits<int>::min());
    EXPECT_EQ(landmark.status, 0);
    EXPECT_FALSE(landmark.enabled);
    EXPECT_EQ(landmark.quality, 0.0);
    ASSERT_EQ(landmark.observations.size(), 1u);
    EXPECT_EQ(landmark.observations[0].keyframe, &keyframe);
    EXPECT_EQ(landmark.observations[0].keypoint.descriptor.data, k.descriptor.data);

    // Moves the fields off their initial values first, so that the checks can tell what Disable
    // resets (status, enabled, quality) from what it leaves (observations and the four counters).
    landmark.status = 3;
    landmark.enabled = true;
    landmark.quality = 0.5;
    landmark.numTracked = 4;
    landmark.numInliers = 2;
    landmark.numFound = 1;
    landmark.numAttempts = 2;
    landmark.Disable();
    EXPECT_EQ(landmark.status, 0);
    EXPECT_FALSE(landmark.enabled);
    EXPECT_EQ(landmark.quality, 0.0);
    EXPECT_EQ(landmark.observations.size(), 1u);
    EXPECT_EQ(landmark.numTracked, 4);
    EXPECT_EQ(landmark.numInliers, 2);
    EXPECT_EQ(landmark.numFound, 1);
    EXPECT_EQ(landmark.numAttempts, 2);
}

}  // namespace
