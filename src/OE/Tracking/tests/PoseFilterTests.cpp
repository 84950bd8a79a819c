/*
 * Checks the filter that learns how the device pose relates to the tracked pose and predicts the
 * latter once tracking is lost. The fixture holds one filter state and threads it through
 * successive calls, so the order of frames within a test matters: tracked frames add pairs, and
 * lost frames ask for a prediction. Device poses come from an external tracker or from the
 * attitude alone, and a change of source or mirroring discards what was learnt.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "src/OE/Tracking/PoseFilter.h"
#include "src/OE/Tracking/testing/TrackingFixtures.h"

namespace {

namespace PF = OE::Tracking::PoseFilter;
using OE::Pose;

Eigen::Quaterniond attitudeAt(double angle) {
    return Eigen::Quaterniond(Eigen::AngleAxisd(angle, Eigen::Vector3d::UnitY()));
}

// isApprox is relative to the matrices' norm, so with translations around 50 the allowed
// difference is about 5e-8, not 1e-9.
bool samePose(const Pose& a, const Pose& b) { return a.GetMatrix4().isApprox(b.GetMatrix4(), 1e-9); }

class VisionPoseFilter : public ::testing::Test {
protected:
    // A frame with the device attitude, and optionally a running external tracker.
    static OE::FrameData frame(std::optional<double> attitude, int slamState = 0, bool mirrored = false) {
        OE::FrameData f = OE::Testing::frameNumbered(0);
        f.attitudeValid = attitude.has_value();
        // Without an attitude the angle falls back to 0, and attitudeValid alone marks it as
        // unusable.
        f.attitude = attitudeAt(attitude.value_or(0.0));
        f.vendorSlamData.state = slamState;
        // The same external pose in every frame, so repeated frames form constant pairs.
        f.vendorSlamData.pose = Pose(Eigen::Vector3d(0.1, 0.2, 0.3), Eigen::Vector3d(1, 2, 3));
        f.mirrored = mirrored;
        return f;
    }

    // Moves the state into Filter and stores the returned one, which makes consecutive calls one
    // continuous sequence.
    std::optional<Pose> filter(const OE::FrameData& f, const std::optional<Pose>& tracked) {
        auto [answer, next] = PF::Filter(f, tracked, std::move(state));
        state = std::move(next);
        return answer;
    }

    OE::PrivateData<PF::InternalState> state = PF::Init({true, 5, {}, {}});
};

// Weights replace the defaults only when both lists are given: with {0.5} and an empty list, the
// default 0.01 stays. A disabled filter ignores the parameters altogether and keeps window length
// 5 although 7 was asked for.
TEST_F(VisionPoseFilter, InitAppliesItsParametersOnlyWhenEnabled) {
    auto on = PF::Init({true, 7, {0.5, 0.5}, {1.0}});
    EXPECT_TRUE(on->enabled);
    EXPECT_EQ(on->filter.windowLength, 7);
    EXPECT_EQ(on->filter.measurementWeights, (std::vector<double>{0.5, 0.5}));
    auto oneList = PF::Init({true, 7, {0.5}, {}});
    EXPECT_TRUE(oneList->filter.measurementWeights == std::vector<double>{0.01});
    auto off = PF::Init({false, 7, {0.5}, {1.0}});
    EXPECT_FALSE(off->enabled);
    EXPECT_EQ(off->filter.windowLength, 5);
    EXPECT_EQ(off->filter.state, 0);
}

// Runs past the window length of 5 with a device pose at hand, so an enabled filter would have had
// material to learn from. A loss must still answer nothing.
TEST_F(VisionPoseFilter, DisabledPassesThrough) {
    state = PF::Init({false, 5, {}, {}});
    const Pose tracked = OE::Testing::poseAt(2);
    for (int i = 0; i < 8; ++i) {
        ASSERT_TRUE(filter(frame(0.1 * i, 2), tracked));
        EXPECT_FALSE(filter(frame(0.1 * i, 2), std::nullopt));
    }
}

// Source 2 is the external tracker, 1 the attitude and 0 none. The external tracker needs a state
// of at least 2 and an unmirrored frame; the attitude is accepted for mirrored frames as well.
TEST_F(VisionPoseFilter, ChoosesTheDevicePoseSource) {
    struct Case {
        std::string name;
        OE::FrameData frame;
        int source;
    };
    const std::vector<Case> cases{
        {"external tracker", frame(0.2, 2), 2},
        {"external tracker at its best", frame(std::nullopt, 3), 2},
        {"mirrored falls back to attitude", frame(0.2, 2, true), 1},
        {"low external state", frame(0.2, 1), 1},
        {"mirrored without attitude", frame(std::nullopt, 2, true), 0},
        {"nothing", frame(std::nullopt, 0), 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(std::get<0>(PF::DevicePose(c.frame)), c.source) << c.name;
}

// The external tracker's camera-to-world pose, axes turned by C and metres made centimetres.
TEST_F(VisionPoseFilter, ConvertsTheExternalTrackersPose) {
    OE::FrameData f = frame(std::nullopt, 2);
    f.vendorSlamData.pose = Pose(Eigen::Quaterniond::Identity(), Eigen::Vector3d(1, 2, 3));
    const Pose device = std::get<1>(PF::DevicePose(f));
    Eigen::Matrix4d expected;
    // C multiplies the inverted pose from the right, so the translation stays (-100, -200, -300).
    // Applied from the left it would become (200, 100, 300).
    expected << 0, -1, 0, -100, -1, 0, 0, -200, 0, 0, -1, -300, 0, 0, 0, 1;
    EXPECT_TRUE(device.GetMatrix4().isApprox(expected, 1e-12)) << device.GetMatrix4();

    // The identity rotation used above equals its own inverse and cannot show whether the pose was
    // inverted. With a quarter turn about z the two products differ in sign on the x and y axes.
    const Pose turned(Eigen::Vector3d(0, 0, M_PI / 2), Eigen::Vector3d(0, 0, 0));
    f.vendorSlamData.pose = turned;
    Eigen::Matrix3d c;
    c << 0, -1, 0, -1, 0, 0, 0, 0, -1;
    const Eigen::Matrix3d rotation = std::get<1>(PF::DevicePose(f)).GetMatrix4().topLeftCorner<3, 3>();
    EXPECT_TRUE(rotation.isApprox(turned.Inverse().rotationMatrix * c, 1e-12));
}

// Six frames exceed the window, yet without a device pose no pairs can form: the tracked pose
// passes through and a loss leaves nothing to predict from.
TEST_F(VisionPoseFilter, WithoutDevicePoseAnswersTheTrackedPose) {
    const Pose tracked = OE::Testing::poseAt(1);
    for (int i = 0; i < 6; ++i)
        EXPECT_TRUE(samePose(*filter(frame(std::nullopt), tracked), tracked));
    EXPECT_FALSE(filter(frame(std::nullopt), std::nullopt));
}

// Answers in the rolling filter's states 0, 1 and 2, and the prediction after loss.
TEST_F(VisionPoseFilter, LearnsThenPredictsAfterLoss) {
    const Pose tracked = OE::Testing::poseAt(3);
    // States 0 (two pairs): a loss answers none.
    filter(frame(0.1), tracked);
    filter(frame(0.1), tracked);
    EXPECT_EQ(state->filter.state, 0);
    // This loss must not discard the two pairs already collected, since the next tracked frame is
    // expected to count as the third.
    EXPECT_FALSE(filter(frame(0.1), std::nullopt));
    // State 1 (three pairs): the tracked pose while tracking, a prediction after loss.
    EXPECT_TRUE(samePose(*filter(frame(0.1), tracked), tracked));
    EXPECT_EQ(state->filter.state, 1);
    const std::optional<Pose> early = filter(frame(0.3), std::nullopt);
    ASSERT_TRUE(early);
    // State 2: the device pose through the learnt transform.
    filter(frame(0.1), tracked);
    const std::optional<Pose> settled = filter(frame(0.1), tracked);
    EXPECT_EQ(state->filter.state, 2);
    EXPECT_TRUE(samePose(*settled, tracked));  // constant pairs: the learnt transform is theirs

    // Lost: the device turned by 0.2 rad; the camera turned in the model's frame alike.
    const Pose deviceBefore(attitudeAt(0.1), Eigen::Vector3d::Zero());
    const Pose deviceNow(attitudeAt(0.3), Eigen::Vector3d::Zero());
    // The learnt transform is inverse(tracked) * inverse(device). Inverting its product with the
    // current device pose gives back the tracked pose if the device has not moved, and otherwise
    // adds the device's turn.
    const Pose learnt = tracked.Inverse() * deviceBefore.Inverse();
    const std::optional<Pose> predicted = filter(frame(0.3), std::nullopt);
    ASSERT_TRUE(predicted);
    EXPECT_TRUE(samePose(*predicted, (learnt * deviceNow).Inverse()));
    // Rules out a filter that merely repeats the last tracked pose.
    EXPECT_FALSE(samePose(*predicted, tracked));
}

// The third case keeps the attitude as its source and changes only the mirroring, so a reset there
// cannot come from a change of source.
TEST_F(VisionPoseFilter, SourceOrMirroringChangesReset) {
    const Pose tracked = OE::Testing::poseAt(3);
    struct Case {
        std::string name;
        OE::FrameData learnOn;
        OE::FrameData lostOn;
    };
    const std::vector<Case> cases{
        {"attitude to external tracker", frame(0.1), frame(0.1, 2)},
        {"external tracker to attitude", frame(0.1, 2), frame(0.1, 1)},
        {"mirroring on", frame(0.1), frame(0.1, 0, true)},
    };
    for (const Case& c : cases) {
        state = PF::Init({true, 5, {}, {}});
        for (int i = 0; i < 6; ++i)
            filter(c.learnOn, tracked);
        EXPECT_EQ(state->filter.state, 2) << c.name;
        // Control step: a loss on the old source is still predicted, so the missing answer on the
        // next line is due to the change and not to a filter that never learnt.
        ASSERT_TRUE(filter(c.learnOn, std::nullopt)) << c.name;
        EXPECT_FALSE(filter(c.lostOn, std::nullopt)) << c.name;
        EXPECT_EQ(state->filter.state, 0) << c.name;
        // Tracking returns: the tracked pose until the new source has settled.
        EXPECT_TRUE(samePose(*filter(c.lostOn, tracked), tracked)) << c.name;
    }
}

}  // namespace
