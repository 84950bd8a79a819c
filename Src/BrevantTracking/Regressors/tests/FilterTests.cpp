#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "Src/BrevantTracking/Processing/Filters/Shape2DKalmanFilter.h"
#include "Src/BrevantTracking/Processing/Filters/Shape2DLinearTrajectoryFilter.h"
#include "Src/BrevantTracking/Processing/Filters/ShapeMotionInfo.h"
#include "Src/BrevantTracking/Regressors/tests/RegressorFixtures.h"

namespace {

using namespace BV;
using BV::Testing::bytesOf;

SimilarityTransform2D<float> const PLACEMENT{10, 0, 100, 80};

// Candidates of a square face whose centre lies at `at` (image), each jittered.
List<Shape2D> candidates(Point<float> at, std::vector<float> const& jitter) {
    List<Shape2D> list;
    for (float j : jitter) {
        SimilarityTransform2D<float> t = PLACEMENT;
        t.tx = at.x + j;
        t.ty = at.y - j;
        list.add(Testing::squareShape(t));
    }
    return list;
}

Point<float> centreOf(Shape2D const& shape) { return shape.getLandmark2D(4); }

LinearTrajectorySettings trajectorySettings() {
    LinearTrajectorySettings s;
    s.priorNoiseDistribution.assign(5, GaussianBlob2D<float>{0, 0.01f, 0.01f, 0, 0});
    return s;
}

template <class Filter>
struct FilterCase {
    Filter filter;
    char const* name;
};

class Filters : public ::testing::Test {
protected:
    // Both filters, fed the same frames.
    std::vector<std::pair<char const*, Object>> filters() const {
        return {{"kalman", Shape2DKalmanFilter()}, {"trajectory", Shape2DLinearTrajectoryFilter(trajectorySettings())}};
    }
    static Shape2D estimate(Object const& filter, List<Shape2D> const& list, TrackingSession& session) {
        ShapeRegressionContext context;
        context.session = &session;
        Polymorphic<ShapeDenoisingFilter> f(filter);
        return f->estimate(list, context);
    }
};

TEST_F(Filters, FirstCallIsTheMeanAndAnEmptyListResets) {
    for (auto const& [name, filter] : filters()) {
        TrackingSession session;
        List<Shape2D> list = candidates({100, 80}, {-2, 0, 5});
        std::vector<Point<float>> before = list.at(1).getLandmarks2D();
        Shape2D first = estimate(filter, list, session);
        ASSERT_FALSE(first.isNone()) << name;
        EXPECT_NEAR(centreOf(first).x, 101, 1e-3f) << name;
        EXPECT_NEAR(centreOf(first).y, 79, 1e-3f) << name;
        for (int i = 0; i < list.size(); ++i)
            EXPECT_FALSE(first.isSameObject(list.at(i))) << name;
        EXPECT_EQ(list.at(1).getLandmarks2D(), before) << name;

        EXPECT_TRUE(estimate(filter, List<Shape2D>(), session).isNone()) << name;
        // After the reset the next call initialises again.
        Shape2D again = estimate(filter, candidates({30, 30}, {0}), session);
        EXPECT_NEAR(centreOf(again).x, 30, 1e-3f) << name;
    }
}

TEST_F(Filters, StillInputConvergesAndAStepIsFollowed) {
    for (auto const& [name, filter] : filters()) {
        TrackingSession session;
        std::mt19937 random(3);
        std::normal_distribution<float> noise(0, 1.5f);
        // Noisy frames first, then a still, exact face: the output settles on it.
        float error = 0;
        for (int frame = 0; frame < 60; ++frame) {
            float spread = frame < 5 ? 1.0f : 0.0f;
            Shape2D out = estimate(
                filter, candidates({100, 80}, {spread * noise(random), spread * noise(random), spread * noise(random)}),
                session);
            error = std::hypot(centreOf(out).x - 100, centreOf(out).y - 80);
            ASSERT_TRUE(std::isfinite(error)) << name << " frame " << frame;
        }
        EXPECT_LT(error, 0.05f) << name;
        // A step of 30 pixels is followed (the trajectory's fitted line overshoots first,
        // then settles as the old samples fade).
        Shape2D out;
        for (int frame = 0; frame < 60; ++frame)
            out = estimate(filter, candidates({130, 80}, {0.2f, -0.2f, 0}), session);
        EXPECT_NEAR(centreOf(out).x, 130, 0.5f) << name;
    }
}

TEST(LinearTrajectoryFilter, SmoothsAStillNoisyFace) {
    Shape2DLinearTrajectoryFilter filter(trajectorySettings());
    TrackingSession session;
    ShapeRegressionContext context;
    context.session = &session;
    std::mt19937 random(5);
    std::normal_distribution<float> noise(0, 1.0f);
    double filtered = 0, raw = 0;
    for (int frame = 0; frame < 200; ++frame) {
        List<Shape2D> list = candidates({100, 80}, {noise(random), noise(random)});
        Point<float> mean{(centreOf(list.at(0)).x + centreOf(list.at(1)).x) / 2,
                          (centreOf(list.at(0)).y + centreOf(list.at(1)).y) / 2};
        Point<float> out = centreOf(filter.estimate(list, context));
        if (frame >= 20) {
            filtered += std::hypot(out.x - 100, out.y - 80);
            raw += std::hypot(mean.x - 100, mean.y - 80);
        }
    }
    EXPECT_LT(filtered, 0.6 * raw);
}

TEST_F(Filters, OneCandidateAndMismatchedCandidatesStayFinite) {
    for (auto const& [name, filter] : filters()) {
        TrackingSession session;
        for (int frame = 0; frame < 3; ++frame) {
            List<Shape2D> list = candidates({50, 50}, {0});
            // A candidate with another landmark count is left out.
            list.add(Testing::shapeOf({{0, 0}, {1, 1}}, PLACEMENT));
            Shape2D out = estimate(filter, list, session);
            ASSERT_EQ(out.getLandmarkCount(), 5) << name;
            for (Point<float> p : out.getLandmarks2D())
                ASSERT_TRUE(std::isfinite(p.x) && std::isfinite(p.y)) << name << " frame " << frame;
            EXPECT_NEAR(centreOf(out).x, 50, 1e-2f) << name;
        }
    }
}

TEST_F(Filters, ScaleChangesKeepTheTrack) {
    // The stored shape's scale doubles between frames; a still face stays put.
    for (auto const& [name, filter] : filters()) {
        TrackingSession session;
        estimate(filter, candidates({60, 60}, {0, 1}), session);
        List<Shape2D> bigger;
        for (float j : {0.0f, 1.0f}) {
            Shape2D s = Testing::shapeOf({{-0.5f, -0.5f}, {0.5f, -0.5f}, {0.5f, 0.5f}, {-0.5f, 0.5f}, {0, 0}},
                                         {20, 0, 60 + j, 60 - j});
            bigger.add(s);
        }
        Shape2D out = estimate(filter, bigger, session);
        EXPECT_NEAR(centreOf(out).x, 60.5f, 0.1f) << name;
        EXPECT_NEAR(out.getLandmark2D(0).x - centreOf(out).x, -10, 0.1f) << name;
    }
}

TEST(LinearTrajectoryFilter, MotionRecordCarriesTheTrack) {
    // Frame 1 at x = 100; the image moves 10 to the right; frame 2 at x = 110. With the
    // motion in the session the filter expects it and does not lag.
    auto secondFrame = [](bool withMotion) {
        Shape2DLinearTrajectoryFilter filter(trajectorySettings());
        TrackingSession session;
        ShapeRegressionContext context;
        context.session = &session;
        filter.estimate(candidates({100, 80}, {0, 0.5f}), context);
        filter.estimate(candidates({100, 80}, {0, 0.5f}), context);
        if (withMotion)
            ShapeMotionInfo::getOrCreate(session).motion = {1, 0, 10, 0};
        return centreOf(filter.estimate(candidates({110, 80}, {0, 0.5f}), context)).x;
    };
    EXPECT_NEAR(secondFrame(true), 110.25f, 0.05f);
    EXPECT_LT(secondFrame(false), 110.0f);
    // An identity record changes nothing.
    Shape2DLinearTrajectoryFilter a(trajectorySettings()), b(trajectorySettings());
    TrackingSession withRecord, without;
    ShapeMotionInfo::getOrCreate(withRecord);
    ShapeRegressionContext ca, cb;
    ca.session = &withRecord;
    cb.session = &without;
    for (float x : {100.0f, 104.0f, 103.0f}) {
        Point<float> pa = centreOf(a.estimate(candidates({x, 80}, {0, 1}), ca));
        Point<float> pb = centreOf(b.estimate(candidates({x, 80}, {0, 1}), cb));
        EXPECT_EQ(pa, pb);
    }
}

TEST(LinearTrajectoryFilter, OneFrameFarOutsideTheNoiseMovesTheEstimateAtMostTheMaximumGain) {
    // A still face, then one frame 100 pixels away (10 face widths against a noise of 0.1):
    // the forgetting factor is at its floor, so the new frame weighs at most maxGain.
    for (double maxGain : {0.95, 0.6, 0.3}) {
        LinearTrajectorySettings settings = trajectorySettings();
        settings.maxGain = maxGain;
        Shape2DLinearTrajectoryFilter filter(settings);
        TrackingSession session;
        ShapeRegressionContext context;
        context.session = &session;
        for (int frame = 0; frame < 40; ++frame)
            filter.estimate(candidates({100, 80}, {0, 0}), context);
        const float moved = (centreOf(filter.estimate(candidates({200, 80}, {0, 0}), context)).x - 100) / 100;
        EXPECT_LE(moved, maxGain + 1e-3) << maxGain;
        EXPECT_GT(moved, 0.0f) << maxGain;
    }
}

TEST(LinearTrajectoryFilter, StoredFormsAndRefusedCoefficients) {
    LinearTrajectorySettings s = trajectorySettings();
    s.sigma = 0.3;
    s.movementEstimateCoefficients.assign(5, Point<float>{0.2f, -0.1f});
    Shape2DLinearTrajectoryFilter filter(s);
    std::string payload = Testing::payloadOf(filter);
    EXPECT_EQ(payload.substr(0, 2), bytesOf(std::uint16_t{1}));
    Object read = Shape2DLinearTrajectoryFilter();
    ASSERT_TRUE(Testing::readPayload(payload, read));
    EXPECT_EQ(object_cast<Shape2DLinearTrajectoryFilter>(read).getSettings(), s);

    // Version 0: 4-byte counts.
    std::string older = bytesOf(std::uint16_t{0}) + payload.substr(2, 48) + bytesOf(std::int32_t{5});
    older += payload.substr(51, 5 * 20) + bytesOf(std::int32_t{5}) + payload.substr(152);
    Object olderRead = Shape2DLinearTrajectoryFilter();
    ASSERT_TRUE(Testing::readPayload(older, olderRead));
    EXPECT_EQ(object_cast<Shape2DLinearTrajectoryFilter>(olderRead).getSettings(), s);

    LinearTrajectorySettings broken = s;
    broken.movementEstimateCoefficients.resize(3);
    Object brokenRead = Shape2DLinearTrajectoryFilter();
    EXPECT_FALSE(Testing::readPayload(Testing::payloadOf(Shape2DLinearTrajectoryFilter(broken)), brokenRead));
    Shape2DLinearTrajectoryFilterBuilder builder;
    EXPECT_EQ(object_cast<Shape2DLinearTrajectoryFilter>(builder.build()).getSettings(), LinearTrajectorySettings{});
    Shape2DLinearTrajectoryFilter given(broken);
    builder.setPrototype(given);
    EXPECT_TRUE(builder.build().isNone());
    builder.setMovementEstimateCoefficients({});
    builder.setSigma(0.5);
    EXPECT_EQ(given.getSettings(), broken);  // the builder copied the settings, not the filter
    Object built = builder.build();
    ASSERT_FALSE(built.isNone());
    LinearTrajectorySettings expected = broken;
    expected.movementEstimateCoefficients.clear();
    expected.sigma = 0.5;
    EXPECT_EQ(object_cast<Shape2DLinearTrajectoryFilter>(built).getSettings(), expected);
    EXPECT_FALSE(built.isSameObject(builder.build()));

    for (std::size_t cut : {std::size_t{1}, std::size_t{30}, std::size_t{51}, payload.size() - 1}) {
        Object into = Shape2DLinearTrajectoryFilter();
        EXPECT_FALSE(Testing::readPayload(payload.substr(0, cut), into)) << cut;
    }
    Object negative = Shape2DLinearTrajectoryFilter();
    EXPECT_FALSE(Testing::readPayload(older.substr(0, 50) + bytesOf(std::int32_t{-1}), negative));
}

TEST(ShapeDenoisingFilter, LandmarkCovariancesTravelWithTheShape) {
    Shape2D shape = Testing::squareShape({});
    EXPECT_FALSE(ShapeDenoisingFilter::hasLandmarkCovariances(shape));
    EXPECT_TRUE(ShapeDenoisingFilter::getLandmarkCovariances(shape).empty());
    List<glm::vec3> covariances;
    covariances.add({1, 2, 3});
    covariances.add({4, 5, 6});
    ShapeDenoisingFilter::setLandmarkCovariances(shape, covariances);
    ASSERT_TRUE(ShapeDenoisingFilter::hasLandmarkCovariances(shape));
    Shape2D back = object_cast<Shape2D>(Testing::roundTrip(shape));
    ASSERT_FALSE(back.isNone());
    List<glm::vec3> read = ShapeDenoisingFilter::getLandmarkCovariances(back);
    ASSERT_EQ(read.size(), 2);
    EXPECT_EQ(read.at(1).z, 6);
}

TEST(ShapeDenoisingFilter, OnlyFiltersAreReachedAsFilters) {
    for (Object other : {Object(None{}), Object(Testing::squareShape({})), Object()})
        EXPECT_TRUE(Polymorphic<ShapeDenoisingFilter>(other).isNone());
    Polymorphic<ShapeDenoisingFilter> filter(Shape2DKalmanFilter{});
    ASSERT_FALSE(filter.isNone());
    TrackingSession session;
    ShapeRegressionContext context;
    context.session = &session;
    EXPECT_FALSE(filter->estimate(candidates({30, 30}, {0}), context).isNone());
    Polymorphic<ShapeDenoisingFilter> copy = filter;
    copy = Polymorphic<ShapeDenoisingFilter>(Shape2D());
    EXPECT_TRUE(copy.isNone());
    EXPECT_FALSE(filter.isNone());
}

}  // namespace
