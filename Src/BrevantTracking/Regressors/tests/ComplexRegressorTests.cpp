#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "Src/BrevantTracking/IO/BinaryFormatter.h"
#include "Src/BrevantTracking/IO/MemoryStream.h"
#include "Src/BrevantTracking/Processing/Filters/Shape2DKalmanFilter.h"
#include "Src/BrevantTracking/Processing/Shape3D.h"
#include "Src/BrevantTracking/Processing/ShapeUtils.h"
#include "Src/BrevantTracking/Regressors/internal/ComplexRegressorInspection.h"
#include "Src/BrevantTracking/Regressors/tests/RegressorFixtures.h"
#include "Src/BrevantTracking/Regressors/tests/TestRegressors.h"
#include "Src/BrevantTracking/Tracking/ShapeRegressors/Composite/ComplexRegressor.h"
#include "Src/BrevantTracking/Tracking/ShapeRegressors/Composite/ConfidenceRegressor.h"
#include "Src/BrevantTracking/Tracking/Stages/TrackingSession.h"

namespace {

using namespace BV;
using BV::Testing::bytesOf;
using BV::Testing::ScriptedRegressor;

constexpr double NAN_CONFIDENCE = std::numeric_limits<double>::quiet_NaN();

// Each reading of the clock advances it by one millisecond.
std::int64_t testNow = 0;
std::int64_t testClock() { return testNow += 1'000'000; }

class ComplexRegressorTest : public ::testing::Test {
protected:
    void SetUp() override {
        saved_ = ComplexRegressorInspection::clock();
        ComplexRegressorInspection::clock() = &testClock;
        testNow = 0;
    }
    void TearDown() override { ComplexRegressorInspection::clock() = saved_; }

    static List<Shape2D> starts(int count) {
        List<Shape2D> shapes;
        for (int i = 0; i < count; ++i)
            shapes.add(Testing::shapeOf({{-1, 0}, {1, 0}, {0, 1 + 0.1f * static_cast<float>(i)}}));
        return shapes;
    }
    static ComplexRegressor make(ComplexRegressorBuilder& builder) {
        ComplexRegressor made = object_cast<ComplexRegressor>(builder.build());
        EXPECT_FALSE(made.isNone());
        return made;
    }

    NnInterpolation image_ = Testing::decoratorOver(cv::Mat(100, 100, CV_8UC1, cv::Scalar(0)));

private:
    ComplexRegressorInspection::Clock saved_ = nullptr;
};

TEST_F(ComplexRegressorTest, FadingBlendsTheEstimateIntoEveryStartShape) {
    for (float fading : {0.0f, 1.0f}) {
        ScriptedRegressor inner;
        ComplexRegressorBuilder builder;
        builder.setStartShapes(starts(3));
        builder.setShapeFading(fading);
        builder.refInnerRegressorPtr() = inner;
        ComplexRegressor regressor = make(builder);
        Shape2D shape = Testing::shapeOf({{-2, 0}, {2, 0}, {0, 3}}, {10, 0, 50, 50});
        ShapeRegressionContext context;
        regressor.process(image_, shape, context);
        ASSERT_EQ(inner.state().seenLocal.size(), 3u);
        for (int i = 0; i < 3; ++i) {
            std::vector<Point<float>> seen = inner.state().seenLocal[static_cast<std::size_t>(i)];
            if (fading == 0) {
                // Unchanged start shapes, only placed by the estimate's transform.
                Shape2D start = starts(3).at(i);
                EXPECT_EQ(seen, std::vector<Point<float>>(start.getLocalLandmarks().begin(),
                                                          start.getLocalLandmarks().end()));
            } else {
                // Every start shape is the refitted estimate: the same image points.
                std::vector<Point<float>> image = inner.state().seenImage[static_cast<std::size_t>(i)];
                EXPECT_NEAR(image[2].y, 80, 1e-3f);
                EXPECT_NEAR(image[0].x, 30, 1e-3f);
            }
        }
    }
}

TEST_F(ComplexRegressorTest, IterationsFollowTheTimeBudget) {
    struct Case {
        char const* name;
        int max;
        int min;
        bool precise;
        std::int64_t timeLimit;
        int expectedCalls;  // one start shape: calls = iterations
    };
    Case const cases[] = {
        {"no limit: max iterations", 5, 1, false, 0, 5},
        {"exhausted limit: min iterations", 5, 3, false, 1, 3},
        {"exhausted limit, min 0: one iteration", 5, 0, false, 1, 1},
        {"room for everything", 4, 1, false, 1'000'000'000, 4},
        // The clock starts 1 ms after startTime and each iteration takes 1 ms: the
        // third ends at 4 ms, a fourth would end at 5 ms, past 4.5 ms, so three run.
        {"budget for three", 9, 1, false, 4'500'000, 3},
        {"precise mode: its own count", 9, 1, true, 1, 2},
    };
    for (Case const& c : cases) {
        ScriptedRegressor inner;
        ComplexRegressorBuilder builder;
        builder.setStartShapes(starts(1));
        builder.setMaxIterationCount(c.max);
        builder.setPreciseModeIterationCount(2);
        builder.refInnerRegressorPtr() = inner;
        ComplexRegressor regressor = make(builder);
        // minIterationCount is only stored: set it through a payload.
        std::string payload = Testing::payloadOf(regressor);
        std::int32_t min = c.min;
        payload.replace(4 + 4 + 4 + 4 + 4, 4, bytesOf(min));
        Object read = ComplexRegressor();
        ASSERT_TRUE(Testing::readPayload(payload, read)) << c.name;
        regressor = object_cast<ComplexRegressor>(read);
        ScriptedRegressor readInner =
            object_cast<ScriptedRegressor>(ComplexRegressorInspection::settings(regressor).innerRegressor);
        ASSERT_FALSE(readInner.isNone());
        Shape2D shape = Testing::shapeOf({{-1, 0}, {1, 0}, {0, 1}}, {10, 0, 50, 50});
        ShapeRegressionContext context;
        context.startTime = testNow;
        context.timeLimit = c.timeLimit;
        context.preciseMode = c.precise;
        regressor.process(image_, shape, context);
        EXPECT_EQ(readInner.state().calls, c.expectedCalls) << c.name;
    }
}

TEST_F(ComplexRegressorTest, ConfidenceIsTheMeanReportedOrFromTheSpread) {
    ScriptedRegressor inner;
    inner.state().confidences = std::vector<double>(12, 0.5);
    ComplexRegressorBuilder builder;
    builder.setStartShapes(starts(4));
    builder.setMaxIterationCount(3);
    builder.refInnerRegressorPtr() = inner;
    ComplexRegressor regressor = make(builder);
    Shape2D shape = Testing::shapeOf({{-1, 0}, {1, 0}, {0, 1}}, {10, 0, 50, 50});
    ShapeRegressionContext context;
    regressor.process(image_, shape, context);
    EXPECT_DOUBLE_EQ(context.confidence, 6.0 / (4 * 3));

    // One NaN: NaN, or e^(−dispersion) with the flag; one iteration has no spread.
    for (bool fromSpread : {false, true}) {
        ScriptedRegressor silent;
        silent.state().confidences = {0.5, NAN_CONFIDENCE};
        ComplexRegressorBuilder b;
        b.setStartShapes(starts(2));
        b.setCalculateConfidenceFromDispersion(fromSpread);
        b.refInnerRegressorPtr() = silent;
        ShapeRegressionContext c;
        Shape2D s = Testing::shapeOf({{-1, 0}, {1, 0}, {0, 1}}, {10, 0, 50, 50});
        make(b).process(image_, s, c);
        if (fromSpread)
            EXPECT_DOUBLE_EQ(c.confidence, 1.0);
        else
            EXPECT_TRUE(std::isnan(c.confidence));
    }

    // Two iterations that move the shape spread their estimates: e^(−d) of the
    // single-precision spread d, taken in double.
    {
        ScriptedRegressor moving;
        moving.state().confidences = {NAN_CONFIDENCE};
        moving.state().offset = {3, 1};
        ComplexRegressorBuilder b;
        b.setStartShapes(starts(1));
        b.setMaxIterationCount(2);
        b.setCalculateConfidenceFromDispersion(true);
        b.refInnerRegressorPtr() = moving;
        ShapeRegressionContext c;
        Shape2D s = Testing::shapeOf({{-1, 0}, {1, 0}, {0, 1}}, {10, 0, 50, 50});
        make(b).process(image_, s, c);
        ASSERT_GT(c.confidence, 0.0);
        ASSERT_LT(c.confidence, 1.0);
        float const d = static_cast<float>(-std::log(c.confidence));
        EXPECT_EQ(c.confidence, std::exp(-static_cast<double>(d)));
        EXPECT_NE(c.confidence, static_cast<double>(static_cast<float>(c.confidence))) << "not a float exponential";
    }

    // Nothing to run: the shape passes through.
    for (bool fromSpread : {false, true}) {
        ComplexRegressorBuilder b;
        b.setCalculateConfidenceFromDispersion(fromSpread);
        Shape2D s = Testing::shapeOf({{-1, 0}, {1, 0}, {0, 1}}, {10, 0, 50, 50});
        std::vector<Point<float>> before = s.getLandmarks2D();
        ShapeRegressionContext c;
        make(b).process(image_, s, c);
        EXPECT_EQ(s.getLandmarks2D(), before);
        EXPECT_EQ(std::isnan(c.confidence), !fromSpread);
    }
}

TEST_F(ComplexRegressorTest, KeepsTheMostConfidentResults) {
    // Five results moved by their index, confidences 0.1 0.9 NaN 0.8 0.2: the kept two
    // are moved by 1 and 3, so their median moves by 2.
    ScriptedRegressor inner;
    inner.state().confidences = {0.1, 0.9, NAN_CONFIDENCE, 0.8, 0.2};
    ComplexRegressorBuilder builder;
    List<Shape2D> shapes;
    for (int i = 0; i < 5; ++i)
        shapes.add(Testing::shapeOf({{-1 + 0.1f * static_cast<float>(i), 0},
                                     {1 + 0.1f * static_cast<float>(i), 0},
                                     {0.1f * static_cast<float>(i), 1}}));
    builder.setStartShapes(shapes);
    builder.setTopByConfidence(2);
    builder.refInnerRegressorPtr() = inner;
    Shape2D shape = Testing::shapeOf({{-1, 0}, {1, 0}, {0, 1}}, {10, 0, 50, 50});
    ShapeRegressionContext context;
    make(builder).process(image_, shape, context);
    // Start shape i lies 0.1·i local units (1·i pixels) to the right.
    EXPECT_NEAR(shape.getLandmark2D(2).x, 50 + 2, 1e-3f);
}

TEST_F(ComplexRegressorTest, SeedsAShapeWithoutLandmarks) {
    ScriptedRegressor inner;
    ComplexRegressorBuilder builder;
    builder.setStartShapes(starts(1));
    builder.refInnerRegressorPtr() = inner;
    Shape2D box;
    box.transform2D() = {10, 0, 50, 50};
    ShapeRegressionContext context;
    make(builder).process(image_, box, context);
    ASSERT_EQ(box.getLandmarkCount(), 3);
    EXPECT_NEAR(box.getLandmark2D(0).x, 40, 1e-3f);
    EXPECT_NEAR(box.getLandmark2D(2).y, 60, 1e-3f);
}

// A shape that is not a 2D shape has no landmarks to restart from: it is left alone,
// and the inner regressor never runs.
TEST_F(ComplexRegressorTest, LeavesAShapeThatIsNot2DAlone) {
    ScriptedRegressor inner;
    ComplexRegressorBuilder builder;
    builder.setStartShapes(starts(2));
    builder.refInnerRegressorPtr() = inner;
    Shape3D shape;
    ShapeRegressionContext context;
    context.confidence = 0.25;
    make(builder).process(image_, shape, context);
    EXPECT_EQ(inner.state().calls, 0);
    EXPECT_EQ(context.confidence, 0.25);
    EXPECT_FALSE(shape.isNone());
}

TEST_F(ComplexRegressorTest, FadingDecaysForFacesLeavingThePicture) {
    // A face square of side 20 in a 100 × 100 picture: its visible share r gives
    // clamp((r − 0.6) / 0.3, 0, 1).
    struct Case {
        float tx;
        float factor;
    };
    for (Case c : {Case{50, 1}, Case{92, 1}, Case{95, 0.5f}, Case{100, 0}, Case{130, 0}})
        EXPECT_NEAR(ComplexRegressorInspection::visibilityFactor({20, 0, c.tx, 50}, 100, 100), c.factor, 1e-5f) << c.tx;
}

TEST_F(ComplexRegressorTest, StoredFormsOfEveryVersion) {
    ComplexRegressorBuilder builder;
    builder.setRelativeTimeLimit(0.5f);
    builder.setShapeFading(0.25f);
    builder.setMaxIterationCount(4);
    builder.setPreciseModeIterationCount(7);
    builder.setCalculateConfidenceFromDispersion(true);
    builder.setTopByConfidence(1);
    builder.setDecayFadingForFacesOutOfImage(true);
    builder.setStartShapes(starts(2));
    builder.setShapeDenoisingFilter(Shape2DKalmanFilter());
    builder.refInnerRegressorPtr() = ConfidenceRegressor(1, 0);
    ComplexRegressor regressor = make(builder);
    std::string payload = Testing::payloadOf(regressor);
    EXPECT_EQ(payload.substr(0, 4), bytesOf(std::int32_t{6}));
    EXPECT_EQ(payload.substr(16, 8), bytesOf(std::int32_t{7}) + bytesOf(std::int32_t{1}));
    ComplexRegressor back = object_cast<ComplexRegressor>(Testing::roundTrip(regressor));
    ASSERT_FALSE(back.isNone());
    auto const& s = ComplexRegressorInspection::settings(back);
    EXPECT_EQ(s.relativeTimeLimit, 0.5f);
    EXPECT_EQ(s.preciseModeIterationCount, 7);
    EXPECT_TRUE(s.decayFadingForFacesOutOfImage);
    EXPECT_EQ(s.startShapes.size(), 2);
    EXPECT_TRUE(isInstance<Shape2DKalmanFilter>(s.shapeDenoisingFilter));
    EXPECT_TRUE(isInstance<ConfidenceRegressor>(s.innerRegressor));

    // Older versions: fields they lack keep the defaults, start shapes are base shapes.
    IO::MemoryStream records;
    IO::BinaryFormatter writer;
    writer.setObfuscate(false);
    List<ShapeBase> bases;
    bases.add(Testing::squareShape({}));
    writer.serialize(records, bases);
    std::string basesRecord(reinterpret_cast<char const*>(records.data()), records.size());
    IO::MemoryStream innerRecord;
    writer.serialize(innerRecord, ConfidenceRegressor(1, 0));
    std::string inner(reinterpret_cast<char const*>(innerRecord.data()), innerRecord.size());
    IO::MemoryStream none;
    writer.serialize(none, Object(None{}));
    std::string noneRecord(reinterpret_cast<char const*>(none.data()), none.size());
    for (std::int32_t version = 0; version <= 4; ++version) {
        std::string bytes = bytesOf(version) + bytesOf(0.75f) + bytesOf(0.5f) + bytesOf(std::int32_t{3});
        if (version >= 3)
            bytes += bytesOf(std::int32_t{2}) + std::string("\x01", 1);
        if (version >= 1)
            bytes += bytesOf(std::int32_t{1});
        if (version >= 4)
            bytes += std::string("\x01", 1);
        bytes += basesRecord + inner;
        if (version >= 2)
            bytes += version == 3 ? inner : noneRecord;  // a regressor is no filter: none
        Object read = ComplexRegressor();
        bool ok = Testing::readPayload(bytes, read);
        ASSERT_TRUE(ok) << "version " << version;
        auto const& f = ComplexRegressorInspection::settings(object_cast<ComplexRegressor>(read));
        EXPECT_EQ(f.maxIterationCount, 3);
        EXPECT_EQ(f.preciseModeIterationCount, 3) << version;
        EXPECT_EQ(f.minIterationCount, version >= 3 ? 2 : 1) << version;
        EXPECT_EQ(f.calculateConfidenceFromDispersion, version >= 3) << version;
        EXPECT_EQ(f.topByConfidence, version >= 1 ? 1 : 0) << version;
        EXPECT_EQ(f.decayFadingForFacesOutOfImage, version >= 4) << version;
        ASSERT_EQ(f.startShapes.size(), 1);
        EXPECT_FALSE(f.startShapes.at(0).isNone());
        EXPECT_TRUE(f.shapeDenoisingFilter.isNone()) << version;
    }

    // An older list element that is not a 2D shape would be a none start shape, which no
    // iteration can blend into or place: such a model fails to read.
    for (bool twoD : {true, false}) {
        List<ShapeBase> mixed;
        mixed.add(Testing::squareShape({}));
        if (twoD)
            mixed.add(Testing::squareShape({}));
        else
            mixed.add(Shape3D());
        IO::MemoryStream mixedRecord;
        writer.serialize(mixedRecord, mixed);
        std::string bytes =
            bytesOf(std::int32_t{4}) + bytesOf(0.75f) + bytesOf(0.5f) + bytesOf(std::int32_t{3}) +
            bytesOf(std::int32_t{2}) + std::string("\x01", 1) + bytesOf(std::int32_t{1}) + std::string("\x01", 1) +
            std::string(reinterpret_cast<char const*>(mixedRecord.data()), mixedRecord.size()) + inner + noneRecord;
        Object read = ComplexRegressor();
        testing::internal::CaptureStderr();
        EXPECT_EQ(Testing::readPayload(bytes, read), twoD);
        std::string const report = testing::internal::GetCapturedStderr();
        EXPECT_EQ(report.find("a start shape that is not a 2D shape") != std::string::npos, !twoD) << report;
    }
}

TEST_F(ComplexRegressorTest, RefusesBrokenSettings) {
    ComplexRegressorBuilder noIterations;
    noIterations.setMaxIterationCount(0);
    EXPECT_TRUE(noIterations.build().isNone());
    ComplexRegressorBuilder noInner;
    noInner.setStartShapes(starts(2));
    EXPECT_TRUE(noInner.build().isNone());
    ComplexRegressorBuilder tooMany;
    tooMany.setStartShapes(starts(2));
    tooMany.setTopByConfidence(3);
    tooMany.refInnerRegressorPtr() = ConfidenceRegressor(1, 0);
    EXPECT_TRUE(tooMany.build().isNone());
    // Start shapes that are not 2D shapes (read from older versions as none).
    ComplexRegressorBuilder unset;
    List<Shape2D> withNone = starts(1);
    withNone.add(Shape2D(None{}));
    unset.setStartShapes(withNone);
    unset.refInnerRegressorPtr() = ConfidenceRegressor(1, 0);
    EXPECT_TRUE(unset.build().isNone());
    // The same settings in a payload fail the read.
    ComplexRegressorBuilder fine;
    fine.setStartShapes(starts(2));
    fine.refInnerRegressorPtr() = ConfidenceRegressor(1, 0);
    std::string payload = Testing::payloadOf(fine.build());
    payload.replace(12, 4, bytesOf(std::int32_t{0}));
    Object read = ComplexRegressor();
    EXPECT_FALSE(Testing::readPayload(payload, read));
    std::string cut = Testing::payloadOf(fine.build());
    for (std::size_t at : {std::size_t{3}, std::size_t{20}, cut.size() - 1}) {
        Object into = ComplexRegressor();
        EXPECT_FALSE(Testing::readPayload(cut.substr(0, at), into)) << at;
    }
}

TEST_F(ComplexRegressorTest, AFilterMergesTheIterationsWithSessionState) {
    ScriptedRegressor inner;
    ComplexRegressorBuilder builder;
    builder.setStartShapes(starts(2));
    builder.setMaxIterationCount(3);
    builder.setShapeDenoisingFilter(Shape2DKalmanFilter());
    builder.refInnerRegressorPtr() = inner;
    ComplexRegressor regressor = make(builder);
    TrackingSession session;
    ShapeRegressionContext context;
    context.session = &session;
    Shape2D shape = Testing::shapeOf({{-1, 0}, {1, 0}, {0, 1}}, {10, 0, 50, 50});
    regressor.process(image_, shape, context);
    EXPECT_EQ(session.states.size(), 1u);
    EXPECT_EQ(shape.getLandmarkCount(), 3);
}

}  // namespace
