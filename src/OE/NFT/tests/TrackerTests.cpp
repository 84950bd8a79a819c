/*
 * Runs the tracker on rendered and synthetic frames and checks its pose, its Tracking, Coasting
 * and Lost states and the data it stores. Initialise sets a starting pose; Update then predicts by
 * aligning thumbnails, as TrackGlobal does alone, refines with landmark passes and sets the state
 * from the outcome. Several checks first bring one tracker to Tracking on a good frame and then
 * work on copies of it, so they share a starting point. Most tests reseed the shared random engine
 * so that runs repeat, and the picture and models are built once for all of them.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "TargetScene.h"
#include "src/OE/Image/ImagePyramid.h"
#include "src/OE/NFT/ParametricModel.h"
#include "src/OE/NFT/Tracker.h"
#include "src/OE/ObjectTracker2D/Random/testing/ReseedRandomEngine.h"

namespace {

using OE::Pose;
using OE::NFT::Tracker;

Tracker::Params imageTargetParams() {
    Tracker::Params p;
    p.multiLevel = true;
    p.coarseMinScore = 0.7;
    p.fineMinScore = 0.75;
    p.subpixelRefinement = true;
    p.coarseMaxMeasurements = 50;
    // The capture test repeats this 150 when it works out its budget, so the two have to change
    // together.
    p.fineMaxMeasurements = 150;
    p.minMeasurements = 18;
    // Two failed frames in a row still coast and the third loses the target; the state sequence in
    // the coasting test counts on this.
    p.maxLostFrames = 2;
    p.inlierThreshold = 2.5;
    p.minInlierRatio = 0.25;
    p.minInlierRatioInitialising = 0.5;
    return p;
}

// The target facing the camera (its y up and z out are the camera's -y and
// -z), tilted by `tilt` and at `t`.
Pose facing(const Eigen::Vector3d& tilt, const Eigen::Vector3d& t) {
    // The tilt acts about the target's own origin before the half turn and the shift, so it leaves
    // the target's centre at t.
    return Pose(Eigen::Quaterniond(Eigen::AngleAxisd(M_PI, Eigen::Vector3d::UnitX())), t) *
           Pose(tilt, Eigen::Vector3d::Zero());
}

// target has to stay declared before plane and can: members are initialised in declaration order,
// and both models are built from its pixels.
struct Targets {
    Targets()
        : target(OE::NFT::testing::loadTarget(400)),
          plane(OE::NFT::testing::imageOf(target), 1.0),
          can(OE::NFT::testing::imageOf(target)) {}
    cv::Mat view(const OE::NFT::ParametricModel& model, const Pose& pose) const {
        // The choice goes by address, so model has to be the plane or can of this very object; a
        // copy of plane would be drawn as a cylinder.
        return &model == &plane ? OE::NFT::testing::renderPlanar(target, plane, pose)
                                : OE::NFT::testing::renderCylindrical(target, can, pose);
    }
    cv::Mat target;
    OE::NFT::PlanarModel plane;
    OE::NFT::CylindricalModel can;
};

const Targets& targets() {
    // Built on first use and kept until the program ends, so the model pointers handed to trackers
    // stay valid and the picture is read once.
    static const Targets t;
    return t;
}

TEST(NftTracker, FollowsPlanarAndCylindricalTargetsOnATrajectory) {
    const Targets& t = targets();
    struct Case {
        std::string name;
        const OE::NFT::ParametricModel* model;
        Eigen::Vector3d tiltStart, tiltEnd, positionStart, positionEnd;
    };
    const std::vector<Case> cases = {
        {"planar", &t.plane, {0.0, 0.0, 0.0}, {0.3, -0.25, 0.2}, {0.0, 0.0, 1.6}, {0.08, -0.05, 1.3}},
        {"cylindrical", &t.can, {0.0, 0.0, 0.0}, {0.1, 0.35, 0.1}, {0.0, 0.0, 0.9}, {0.03, 0.02, 0.8}},
    };
    // One seed serves both cases, so the draws of the second depend on how many the first one
    // made; adding or reordering cases changes them.
    OE::Testing::reseedSharedRandomEngine(11);
    for (const Case& c : cases) {
        Tracker tracker(c.model, imageTargetParams());
        ASSERT_GT(tracker.landmarks.size(), 100u) << c.name;
        std::ostringstream table;
        table << c.name << ": frame state rotation(deg) translation\n";
        const int frames = 10;
        for (int i = 0; i < frames; ++i) {
            // s runs from 0 in the first frame to exactly 1 in the tenth. In the planar case a
            // step adds 0.3 / 9 = 0.033 rad, about 1.9 degrees, to the tilt about x and brings the
            // target 0.033 nearer.
            const double s = static_cast<double>(i) / (frames - 1);
            const Pose truth = facing(c.tiltStart + s * (c.tiltEnd - c.tiltStart),
                                      c.positionStart + s * (c.positionEnd - c.positionStart));
            const auto frame = OE::NFT::testing::frameOf(t.view(*c.model, truth));
            // The true pose is given once. From the second frame on the tracker starts from its
            // own last result, so errors could add up along the path.
            if (i == 0)
                tracker.Initialise(*frame, truth);
            tracker.Update(*frame);
            const double degrees = tracker.pose.Quaternion().angularDistance(truth.Quaternion()) * 180 / M_PI;
            const double translation = (tracker.pose.Translation() - truth.Translation()).norm();
            table << i << " " << tracker.state << " " << degrees << " " << translation << "\n";
            EXPECT_EQ(tracker.state, Tracker::Tracking) << c.name << " frame " << i;
            EXPECT_LT(degrees, 1.0) << c.name << " frame " << i;
            EXPECT_LT(translation, 0.01) << c.name << " frame " << i;
        }
        // The table reaches the test report even when frames miss their limits, since a failed
        // EXPECT does not leave the loop.
        RecordProperty(c.name + "PoseErrors", table.str());
    }
}

TEST(NftTracker, CoastsThenLosesAndAFirstFailureLosesAtOnce) {
    const Targets& t = targets();
    const Pose truth = facing({0.1, 0.05, 0}, {0, 0, 1.5});
    const auto good = OE::NFT::testing::frameOf(t.view(t.plane, truth));
    const auto black = OE::NFT::testing::frameOf(cv::Mat::zeros(480, 640, CV_8U));
    OE::Testing::reseedSharedRandomEngine(5);
    {
        Tracker tracker(&t.plane, imageTargetParams());
        tracker.Initialise(*good, truth);
        std::vector<Tracker::State> states;
        // In turn these give a success, two failures within maxLostFrames = 2, a third failure
        // that loses the target, and a good frame that comes too late: Update alone does not lead
        // out of Lost.
        for (const auto* frame : {good.get(), black.get(), black.get(), black.get(), good.get()}) {
            tracker.Update(*frame);
            states.push_back(tracker.state);
        }
        EXPECT_EQ(states, (std::vector<Tracker::State>{Tracker::Tracking, Tracker::Coasting, Tracker::Coasting,
                                                       Tracker::Lost, Tracker::Lost}));
    }
    {
        Tracker tracker(&t.plane, imageTargetParams());
        tracker.Initialise(*black, truth);
        // With no success before it, the first failure skips Coasting.
        tracker.Update(*black);
        EXPECT_EQ(tracker.state, Tracker::Lost);
        // A verified start that fails keeps what was there.
        tracker.InitialiseAndVerify(*black, facing({0, 0, 0}, {0, 0, 3}));
        EXPECT_EQ(tracker.state, Tracker::Lost);
        // The failed Update and the refused start at distance 3 both leave the pose at truth.
        EXPECT_EQ(tracker.pose.GetMatrix4(), truth.GetMatrix4());
        // When the check succeeds, the verified start ends in Tracking by itself, without a call
        // of Update.
        tracker.InitialiseAndVerify(*good, truth);
        EXPECT_EQ(tracker.state, Tracker::Tracking);
    }
}

// A frame that fails keeps what its passes found: a heavy blur leaves the
// coarse levels measurable (they move the pose to the target) while the
// levels that decide the frame fail; a frame where no pass succeeds keeps
// the thumbnail prediction, which a black frame (nothing to align) leaves
// at the frame's starting pose.
TEST(NftTracker, AFailedFrameKeepsItsLastSuccessfulPassOrThePrediction) {
    const Targets& t = targets();
    const Pose start = facing({0.1, 0.05, 0}, {0, 0, 1.5});
    const Pose moved = facing({0.13, 0.03, 0.02}, {0.02, -0.01, 1.45});
    const auto good = OE::NFT::testing::frameOf(t.view(t.plane, start));
    cv::Mat blurred;
    // A size of (0, 0) has OpenCV derive the kernel from sigma. After three halvings a sigma of 7
    // pixels is 7 / 8, less than one pixel, so the coarse levels keep usable texture.
    cv::GaussianBlur(t.view(t.plane, moved), blurred, cv::Size(0, 0), 7.0);
    const auto coarseOnly = OE::NFT::testing::frameOf(blurred);
    const auto black = OE::NFT::testing::frameOf(cv::Mat::zeros(480, 640, CV_8U));
    const auto degrees = [](const Pose& a, const Pose& b) {
        return a.Quaternion().angularDistance(b.Quaternion()) * 180 / M_PI;
    };
    OE::Testing::reseedSharedRandomEngine(5);
    {
        Tracker tracker(&t.plane, imageTargetParams());
        tracker.Initialise(*good, start);
        tracker.Update(*good);
        ASSERT_EQ(tracker.state, Tracker::Tracking);
        const Pose before = tracker.pose;
        tracker.Update(*coarseOnly);
        EXPECT_EQ(tracker.state, Tracker::Coasting);
        // The pose must have gone a good part of the way although the frame counts as failed.
        // start and moved lie about 0.055 apart, so the position has to end within about 0.016 of
        // moved.
        EXPECT_LT(degrees(tracker.pose, moved), 0.6 * degrees(before, moved));
        EXPECT_LT((tracker.pose.Translation() - moved.Translation()).norm(),
                  0.3 * (before.Translation() - moved.Translation()).norm());
    }
    {
        Tracker tracker(&t.plane, imageTargetParams());
        tracker.Initialise(*good, start);
        tracker.Update(*good);
        ASSERT_EQ(tracker.state, Tracker::Tracking);
        const Pose before = tracker.pose;
        // Texture without the target: no pass succeeds, the prediction stays.
        cv::Mat noise(480, 640, CV_8U);
        cv::randu(noise, 0, 256);
        const auto elsewhere = OE::NFT::testing::frameOf(noise);
        // This copy runs the prediction alone and yields the pose to compare with, while tracker
        // keeps its tracked state for the copies that follow.
        Tracker predicted(tracker);
        predicted.TrackGlobal(*elsewhere);
        // The prediction has to differ from the starting pose, or the equality below could not
        // tell a kept prediction from an untouched pose.
        EXPECT_NE(predicted.pose.GetMatrix4(), before.GetMatrix4());
        Tracker textured(tracker);
        textured.Update(*elsewhere);
        EXPECT_EQ(textured.state, Tracker::Coasting);
        // Exact equality can be asked for because both copies start from one state and predict
        // from one frame, and the failed passes leave nothing behind.
        EXPECT_EQ(textured.pose.GetMatrix4(), predicted.pose.GetMatrix4());
        // A black thumbnail predicts nothing.
        Tracker still(tracker);
        still.TrackGlobal(*black);
        EXPECT_EQ(still.pose.GetMatrix4(), before.GetMatrix4());
        tracker.Update(*black);
        EXPECT_EQ(tracker.state, Tracker::Coasting);
        EXPECT_EQ(tracker.pose.GetMatrix4(), before.GetMatrix4());
    }
}

TEST(NftTracker, LandmarksComeFromTheLevelNearest400PixelsInScoreOrder) {
    struct Case {
        int side;
        int level;
    };
    // A level halves the side: 1000 gives 500 and 250, of which 500 is nearer to 400. 440 stays at
    // level 0, 40 away, as 220 is 180 away. 700 gives 350, 50 away against 300.
    for (const Case c : {Case{1000, 1}, Case{440, 0}, Case{700, 1}}) {
        cv::Mat texture(c.side, c.side, CV_8U);
        cv::randu(texture, 0, 256);
        // The blur spreads the noise over several pixels, so that structure remains after a
        // halving.
        cv::GaussianBlur(texture, texture, cv::Size(5, 5), 1.5);
        const OE::NFT::PlanarModel model(OE::NFT::testing::imageOf(texture), 1.0);
        // Setting the same seed before each construction lets the two landmark orders be compared
        // for equality.
        OE::Testing::reseedSharedRandomEngine(3);
        const Tracker first(&model, imageTargetParams());
        OE::Testing::reseedSharedRandomEngine(3);
        const Tracker second(&model, imageTargetParams());
        // An empty list would let the loops below pass without checking a thing.
        ASSERT_FALSE(first.modelKeypoints.empty()) << c.side;
        for (const OE::Keypoint& k : first.modelKeypoints)
            ASSERT_EQ(k.level, c.level) << c.side;
        EXPECT_EQ(first.landmarkOrder, second.landmarkOrder) << c.side;
        // landmarkOrder holds indexes into modelKeypoints, best score first, with equal scores
        // allowed. landmarks itself keeps the order of the keypoints, which is why index 0 is
        // paired with index 0 below.
        for (std::size_t i = 1; i < first.landmarkOrder.size(); ++i)
            EXPECT_GE(first.modelKeypoints[first.landmarkOrder[i - 1]].score,
                      first.modelKeypoints[first.landmarkOrder[i]].score);
        const OE::Landmark& l = *first.landmarks[0];
        Eigen::Vector3d point, normal;
        model.ImageToLandmark(first.modelKeypoints[0].positionLevel0, point, normal);
        EXPECT_EQ(l.position, point);
        EXPECT_EQ(l.status, 3);
        EXPECT_TRUE(l.enabled);
    }
}

TEST(NftTracker, ThumbnailsTakeTheLevelAtMost60PixelsWide) {
    struct Case {
        int width;
        int height;
        int thumbnailWidth;
    };
    const OE::NFT::PlanarModel& model = targets().plane;
    // The width is halved until it is 60 or less: 60 stays, 61 gives 30, 640 takes four halvings
    // and 1280 takes five. The last one is why the pyramid below has six levels.
    for (const Case c : {Case{60, 40, 60}, Case{61, 40, 30}, Case{640, 480, 40}, Case{1280, 720, 40}}) {
        Tracker tracker(&model, imageTargetParams());
        // A flat image will do, since the check looks at the size of the thumbnail and not at its
        // content.
        cv::Mat grey(c.height, c.width, CV_8U, cv::Scalar(50));
        OE::FrameData frame(6, OE::ImagePyramid::Box2x2);
        frame.SetImageData(OE::Camera(c.width, c.height, 60.0), 0.0, grey.data, grey.step, false);
        tracker.TrackGlobal(frame);
        EXPECT_EQ(tracker.previousThumbnail.width, c.thumbnailWidth) << c.width;
    }
    // A pyramid too shallow for the thumbnail level uses its smallest level.
    Tracker tracker(&model, imageTargetParams());
    cv::Mat grey(480, 640, CV_8U, cv::Scalar(50));
    OE::FrameData shallow(2, OE::ImagePyramid::Box2x2);
    shallow.SetImageData(OE::Camera(640, 480, 60.0), 0.0, grey.data, grey.step, false);
    tracker.TrackGlobal(shallow);
    EXPECT_EQ(tracker.previousThumbnail.width, 320);
}

TEST(NftTracker, CaptureReliabilityCopiesAndRetargeting) {
    const Targets& t = targets();
    const Pose truth = facing({0.05, 0.0, 0}, {0, 0, 1.5});
    const auto frame = OE::NFT::testing::frameOf(t.view(t.plane, truth));
    OE::Testing::reseedSharedRandomEngine(9);
    Tracker tracker(&t.plane, imageTargetParams());
    tracker.Initialise(*frame, truth);
    tracker.Update(*frame);
    ASSERT_EQ(tracker.state, Tracker::Tracking);
    ASSERT_FALSE(tracker.measurements.empty());
    EXPECT_FALSE(tracker.levelCaches.empty());

    // Fewer measurements than min(fineMaxMeasurements, landmarks): never reliable.
    struct Case {
        std::size_t count;
        double score;
        bool flag;
        bool reliable;
    };
    // A model with fewer than 150 landmarks cannot fill the budget of the fine passes, so its
    // landmark count caps what is asked of it.
    const std::size_t budget = std::min<std::size_t>(150, tracker.landmarks.size());
    // The first row meets the conditions and the others miss them in turn: one measurement short,
    // a score below the limit, which lies between 0.94 and 0.97, the flag unset, and nothing
    // measured at all.
    for (const Case c :
         {Case{budget, 0.97, true, true}, Case{budget - 1, 0.99, true, false}, Case{budget, 0.94, true, false},
          Case{budget, 0.99, false, false}, Case{0, 1.0, true, false}}) {
        Tracker probe(tracker);
        probe.measurements.clear();
        for (std::size_t i = 0; i < c.count; ++i) {
            OE::Keypoint k;
            k.score = c.score;
            // The pointer has to come from probe's own landmarks, since a copy does not share them
            // with tracker.
            probe.measurements.emplace_back(probe.landmarks[i % probe.landmarks.size()].get(), k);
        }
        probe.captureReliable = c.flag;
        EXPECT_EQ(probe.isModelCaputreReliable(), c.reliable) << c.count << " " << c.score << " " << c.flag;
    }

    // A pass feeds a capture only past nine in ten inliers, at the finest level, refined.
    struct Pass {
        int inliers, kept, level;
        bool refined, reliable;
    };
    // 46 / 50 = 0.92 passes while 45 / 50, exactly 0.9, does not, so the limit is strict. With
    // nothing kept the answer is false as well.
    for (const Pass p : {Pass{46, 50, 0, true, true}, Pass{45, 50, 0, true, false}, Pass{50, 50, 1, true, false},
                         Pass{50, 50, 0, false, false}, Pass{0, 0, 0, true, false}})
        EXPECT_EQ(Tracker::captureReliableAfter(p.inliers, p.kept, p.level, p.refined), p.reliable)
            << p.inliers << "/" << p.kept << " at level " << p.level;

    // Copies own their landmarks and start with empty caches.
    const Tracker copy(tracker);
    EXPECT_TRUE(copy.levelCaches.empty());
    ASSERT_EQ(copy.measurements.size(), tracker.measurements.size());
    for (std::size_t i = 0; i < copy.measurements.size(); ++i) {
        // Measurements refer to landmarks by raw pointer. The copy has to redirect them to its own
        // landmarks, or they would dangle once the source tracker is gone.
        const OE::Landmark* own = copy.measurements[i].landmark;
        EXPECT_NE(own, tracker.measurements[i].landmark);
        EXPECT_NE(
            std::find_if(copy.landmarks.begin(), copy.landmarks.end(), [own](const auto& l) { return l.get() == own; }),
            copy.landmarks.end());
        EXPECT_EQ(copy.measurements[i].squaredError, tracker.measurements[i].squaredError);
    }
    EXPECT_EQ(copy.pose.GetMatrix4(), tracker.pose.GetMatrix4());
    EXPECT_EQ(copy.landmarkOrder, tracker.landmarkOrder);
    OE::Landmark stranger(Eigen::Vector3d::Zero(), Eigen::Vector3d::Zero());
    Tracker foreign(tracker);
    foreign.measurements.emplace_back(&stranger, OE::Keypoint());
    // A measurement whose landmark is not among the tracker's own cannot be redirected, so copying
    // throws instead of carrying the foreign pointer along.
    EXPECT_THROW(Tracker{foreign}, std::out_of_range);

    // Retargeting drops the caches; the next update tracks the new target.
    const auto canFrame = OE::NFT::testing::frameOf(t.view(t.can, facing({0, 0, 0}, {0, 0, 0.9})));
    tracker.ReInitModel(&t.can);
    // The caches were filled while the plane was tracked, so entries left behind would belong to
    // the wrong target.
    EXPECT_TRUE(tracker.levelCaches.empty());
    // The pose held so far describes the plane, so the cylinder needs a starting pose of its own
    // before Update.
    tracker.Initialise(*canFrame, facing({0, 0, 0}, {0, 0, 0.9}));
    tracker.Update(*canFrame);
    EXPECT_EQ(tracker.state, Tracker::Tracking);
}

}  // namespace
