#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "Src/BrevantTracking/IO/BinaryFormatter.h"
#include "Src/BrevantTracking/IO/MemoryStream.h"
#include "Src/BrevantTracking/Math/LinearOperator.h"
#include "Src/BrevantTracking/Processing/Shape3D.h"
#include "Src/BrevantTracking/Regressors/tests/RegressorFixtures.h"
#include "Src/BrevantTracking/Regressors/tests/TestRegressors.h"
#include "Src/BrevantTracking/Tracking/ShapeRegressors/Composite/ConfidenceRegressor.h"
#include "Src/BrevantTracking/Tracking/ShapeRegressors/Composite/LandmarkLayoutRegressors.h"
#include "Src/BrevantTracking/Tracking/ShapeRegressors/Composite/MirroredRegressor.h"
#include "Src/BrevantTracking/Tracking/ShapeRegressors/Composite/PartShapeRegressor.h"

namespace {

using namespace BV;
using BV::Testing::bytesOf;
using BV::Testing::ScriptedRegressor;

NnInterpolation blank(int width = 640, int height = 480) {
    return Testing::decoratorOver(cv::Mat(height, width, CV_8UC1, cv::Scalar(0)));
}

void expectNear(std::vector<Point<float>> const& a, std::vector<Point<float>> const& b, float tolerance = 1e-3f) {
    ASSERT_EQ(a.size(), b.size());
    for (std::size_t i = 0; i < a.size(); ++i) {
        EXPECT_NEAR(a[i].x, b[i].x, tolerance) << i;
        EXPECT_NEAR(a[i].y, b[i].y, tolerance) << i;
    }
}

TEST(ConfidenceRegressor, CalibratesAndClamps) {
    struct Case {
        double incoming;
        double expected;
    };
    ConfidenceRegressor regressor(2, -0.5);
    Shape2D shape = Testing::squareShape({});
    for (Case c : {Case{0.4, 0.3}, Case{0.9, 1}, Case{0.1, 0}, Case{0.25, 0}}) {
        ShapeRegressionContext context;
        context.confidence = c.incoming;
        regressor.process(blank(), shape, context);
        EXPECT_NEAR(context.confidence, c.expected, 1e-6) << c.incoming;
    }
    ShapeRegressionContext nan;
    regressor.process(blank(), shape, nan);
    EXPECT_TRUE(std::isnan(nan.confidence));

    // In a cascade it receives the sum reported since the start (first: the empty sum 0,
    // the clamped offset) and the sum starts again from its own output.
    struct Chain {
        double scale, offset;
        std::vector<double> before, after;
        double expected;
    };
    auto reporting = [](double confidence) {
        ScriptedRegressor scripted;
        scripted.state().confidences = {confidence};
        return scripted;
    };
    double const none = std::nan("");
    for (Chain const& c :
         {Chain{1, 0.75, {}, {}, 0.75}, Chain{0.5, 0, {0.6}, {none}, 0.3}, Chain{0.5, 0, {0.4, 0.2}, {0.2}, 0.5}}) {
        List<ShapeRegressor> items;
        for (double reported : c.before)
            items.add(reporting(reported));
        items.add(ConfidenceRegressor(c.scale, c.offset));
        for (double reported : c.after)
            items.add(reporting(reported));
        CascadeRegressor cascade;
        cascade.setCascade(items);
        ShapeRegressionContext context;
        cascade.process(blank(), shape, context);
        EXPECT_NEAR(context.confidence, c.expected, 1e-6)
            << c.before.size() << " before, " << c.after.size() << " after";
    }

    std::string payload = Testing::payloadOf(regressor);
    EXPECT_EQ(payload, bytesOf(2.0f) + bytesOf(-0.5f));
    Object read = ConfidenceRegressor();
    ASSERT_TRUE(Testing::readPayload(payload, read));
    EXPECT_EQ(Testing::payloadOf(read), payload);
    Object cut = ConfidenceRegressor();
    EXPECT_FALSE(Testing::readPayload(payload.substr(0, 6), cut));
}

TEST(PartShapeRegressor, RefinesThePartAndWritesItBack) {
    // The part is landmarks 1 and 3; the inner regressor moves it by (2, 0) image units.
    bool mask[4] = {false, true, false, true};
    ScriptedRegressor inner;
    inner.state().offset = {2, 0};
    PartShapeRegressor part(inner, 4, mask);
    Shape2D shape = Testing::shapeOf({{0, 0}, {1, 0}, {2, 0}, {3, 0}}, {2, 0, 10, 10});
    std::vector<Point<float>> before = shape.getLandmarks2D();
    ShapeRegressionContext context;
    part.process(blank(), shape, context);
    ASSERT_EQ(inner.state().seenLocal.size(), 1u);
    EXPECT_EQ(inner.state().seenLocal[0], (std::vector<Point<float>>{{1, 0}, {3, 0}}));
    expectNear(shape.getLandmarks2D(), {before[0], {before[1].x + 2, 10}, before[2], {before[3].x + 2, 10}});
    EXPECT_EQ(shape.getTransform2D(), (SimilarityTransform2D<float>{2, 0, 10, 10}));

    // Three iterations, a part that rescales its placement: the write-back is in the
    // full shape's frame and the full transform stays.
    inner.state() = {};
    inner.state().offset = {1, 0};
    inner.state().rescale = 2;
    part.setIterations(3);
    Shape2D again = Testing::shapeOf({{0, 0}, {1, 0}, {2, 0}, {3, 0}}, {2, 0, 10, 10});
    part.process(blank(), again, context);
    EXPECT_EQ(inner.state().calls, 3);
    EXPECT_EQ(again.getTransform2D(), (SimilarityTransform2D<float>{2, 0, 10, 10}));
    expectNear(again.getLandmarks2D(), {before[0], {before[1].x + 3, 10}, before[2], {before[3].x + 3, 10}});
}

TEST(PartShapeRegressor, MaskEdgesAndAddedLandmarks) {
    ScriptedRegressor inner;
    // A mask longer than the shape selects within the shape only.
    bool longMask[6] = {true, false, true, true, true, true};
    Shape2D shape = Testing::shapeOf({{0, 0}, {1, 0}, {2, 0}});
    ShapeRegressionContext context;
    PartShapeRegressor(inner, 6, longMask).process(blank(), shape, context);
    EXPECT_EQ(inner.state().seenLocal.back(), (std::vector<Point<float>>{{0, 0}, {2, 0}}));
    // No true entry: an empty part, the shape unchanged.
    bool none[3] = {false, false, false};
    Shape2D untouched = Testing::shapeOf({{0, 0}, {1, 0}, {2, 0}});
    PartShapeRegressor(inner, 3, none).process(blank(), untouched, context);
    EXPECT_TRUE(inner.state().seenLocal.back().empty());
    EXPECT_EQ(untouched.getLandmarks2D(), (std::vector<Point<float>>{{0, 0}, {1, 0}, {2, 0}}));
    // Two added landmarks land in the two new last positions.
    inner.state().addLandmarks = 2;
    bool all[3] = {true, true, true};
    Shape2D grown = Testing::shapeOf({{0, 0}, {1, 0}, {2, 0}});
    PartShapeRegressor(inner, 3, all).process(blank(), grown, context);
    ASSERT_EQ(grown.getLandmarkCount(), 5);
    EXPECT_EQ(grown.getLandmark2D(3), (Point<float>{100, 200}));
    EXPECT_EQ(grown.getLandmark2D(4), (Point<float>{101, 200}));
    // A long mask whose true entries past the shape would place added landmarks beyond the
    // new count: those are dropped, nothing is written past the landmarks.
    bool farMask[6] = {true, false, false, false, true, true};
    Shape2D far = Testing::shapeOf({{0, 0}, {1, 0}, {2, 0}});
    PartShapeRegressor(inner, 6, farMask).process(blank(), far, context);
    ASSERT_EQ(far.getLandmarkCount(), 5);
    EXPECT_EQ(far.getLandmark2D(4), (Point<float>{100, 200}));
    // Without an inner regressor nothing happens.
    Shape2D alone = Testing::shapeOf({{0, 0}});
    PartShapeRegressor().process(blank(), alone, context);
    EXPECT_EQ(alone.getLandmarkCount(), 1);
}

TEST(PartShapeRegressor, StoredForm) {
    bool mask[3] = {true, false, true};
    PartShapeRegressor part(ConfidenceRegressor(1, 0), 3, mask);
    part.setIterations(2);
    PartShapeRegressor back = object_cast<PartShapeRegressor>(Testing::roundTrip(part));
    ASSERT_FALSE(back.isNone());
    // The mask follows the inner regressor and the int32 0: its size, then one byte per entry.
    std::string const maskBytes = bytesOf(std::int32_t{0}) + bytesOf(std::int32_t{3}) + std::string("\x01\x00\x01", 3);
    EXPECT_TRUE(Testing::payloadOf(back).ends_with(maskBytes));
    EXPECT_EQ(Testing::payloadOf(back), Testing::payloadOf(part));
    EXPECT_EQ(back.getIterations(), 2);
    EXPECT_TRUE(isInstance<ConfidenceRegressor>(back.getInnerRegressor()));
    // A nested object that is not a regressor reads as no inner regressor.
    PartShapeRegressor wrong(ShapeRegressor(None{}), 3, mask);
    std::string payload = Testing::payloadOf(wrong);
    IO::MemoryStream stream;
    IO::BinaryFormatter formatter;
    formatter.setObfuscate(false);
    formatter.serialize(stream, Testing::squareShape({}));
    std::string notRegressor(reinterpret_cast<char const*>(stream.data()), stream.size());
    std::string tail = bytesOf(std::int32_t{0}) + bytesOf(std::int32_t{1}) + std::string("\x01", 1);
    Object into = PartShapeRegressor();
    ASSERT_TRUE(Testing::readPayload(notRegressor + tail, into));
    EXPECT_TRUE(object_cast<PartShapeRegressor>(into).getInnerRegressor().isNone());
    EXPECT_EQ(Testing::payloadOf(into), "n" + tail);
    Object cut = PartShapeRegressor();
    EXPECT_FALSE(Testing::readPayload(payload.substr(0, payload.size() - 1), cut));
}

TEST(LandmarkLayout, RemovalThenRestorationGivesTheShapeBack) {
    bool mask[5] = {false, true, false, true, false};
    RemoveLandmarksRegressor remove(mask, 5);
    remove.setAttachRemoved(true);
    RestoreLandmarksRegressor restore(mask, 5);
    std::vector<Point<float>> local{{0, 0}, {1, 2}, {2, 0}, {3, 4}, {4, 0}};
    Shape2D shape = Testing::shapeOf(local, {2, 1, 5, 6});
    std::vector<Point<float>> image = shape.getLandmarks2D();
    ShapeRegressionContext context;
    remove.process(blank(), shape, context);
    EXPECT_EQ(shape.getLocalLandmarks().size(), 3u);
    expectNear(RemoveLandmarksRegressor::getRemoved(shape), {image[1], image[3]});
    restore.process(blank(), shape, context);
    expectNear(shape.getLandmarks2D(), image);

    // Moving the shape in between: kept landmarks move with it, restored ones keep
    // their image positions.
    Shape2D moved = Testing::shapeOf(local, {2, 1, 5, 6});
    remove.process(blank(), moved, context);
    moved.transform2D().tx += 10;
    restore.process(blank(), moved, context);
    EXPECT_NEAR(moved.getLandmark2D(0).x, image[0].x + 10, 1e-4f);
    EXPECT_NEAR(moved.getLandmark2D(1).x, image[1].x, 1e-4f);

    // Without a "Removed" value the masked positions are NaN.
    Shape2D bare = Testing::shapeOf({{0, 0}, {2, 0}, {4, 0}});
    restore.process(blank(), bare, context);
    ASSERT_EQ(bare.getLandmarkCount(), 5);
    EXPECT_TRUE(std::isnan(bare.getLocalLandmarks()[1].x));
    EXPECT_EQ(bare.getLocalLandmarks()[2], (Point<float>{2, 0}));

    // A mask that marks nothing keeps everything and attaches an empty list.
    bool nothing[3] = {false, false, false};
    RemoveLandmarksRegressor keep(nothing, 3);
    Shape2D three = Testing::shapeOf({{0, 0}, {1, 0}, {2, 0}});
    keep.process(three, true);
    EXPECT_EQ(three.getLandmarkCount(), 3);
    EXPECT_TRUE(RemoveLandmarksRegressor::hasRemoved(three));
    EXPECT_TRUE(RemoveLandmarksRegressor::getRemoved(three).empty());
}

TEST(LandmarkLayout, RefusesShapesTheMaskDoesNotFit) {
    bool mask[3] = {false, true, false};
    // A mask shorter than the shape: unchanged.
    Shape2D four = Testing::shapeOf({{0, 0}, {1, 0}, {2, 0}, {3, 0}});
    RemoveLandmarksRegressor(mask, 3).process(four, true);
    EXPECT_EQ(four.getLandmarkCount(), 4);
    EXPECT_FALSE(RemoveLandmarksRegressor::hasRemoved(four));
    // Restoring a shape the removal cannot have made: unchanged.
    RestoreLandmarksRegressor restore(mask, 3);
    ShapeRegressionContext context;
    for (int count : {1, 3, 4}) {
        Shape2D shape = Testing::shapeOf(std::vector<Point<float>>(static_cast<std::size_t>(count), {1, 1}));
        restore.process(blank(), shape, context);
        EXPECT_EQ(shape.getLandmarkCount(), count);
    }
    Shape2D tooManyRemoved = Testing::shapeOf({{0, 0}, {2, 0}});
    RemoveLandmarksRegressor::setRemoved(tooManyRemoved, {{1, 1}, {2, 2}});
    restore.process(blank(), tooManyRemoved, context);
    EXPECT_EQ(tooManyRemoved.getLandmarkCount(), 2);
}

TEST(LandmarkLayout, OperatorRestorationAndStoredForms) {
    // From 2 landmarks: both, their midpoint, then the origin (landmark 0) and the unit
    // x axis (half the span), as complex rows.
    std::vector<Point<float>> rows{{1, 0},    {0, 0}, {0, 0}, {1, 0},     {0.5f, 0},
                                   {0.5f, 0}, {1, 0}, {0, 0}, {-0.5f, 0}, {0.5f, 0}};
    Math::LinearOperator<Point<float>> op(rows.data(), 5, 2);
    RestoreLandmarksRegressor restore(op);
    // No operator: nothing to restore from, and the regressor keeps none.
    EXPECT_TRUE(RestoreLandmarksRegressor(Math::LinearOperator<Point<float>>(None{})).getOperator().isNone());
    // The stored landmark count is the operator's output count less the two placement rows.
    EXPECT_EQ(Testing::payloadOf(restore).substr(0, 4), bytesOf(std::int32_t{3}));
    Shape2D shape = Testing::shapeOf({{0, 0}, {4, 2}}, {1, 0, 10, 20});
    ShapeRegressionContext context;
    restore.process(blank(), shape, context);
    EXPECT_EQ(shape.getTransform2D(), (SimilarityTransform2D<float>{2, 1, 10, 20}));
    expectNear(shape.getLandmarks2D(), {{10, 20}, {14, 22}, {12, 21}});
    Shape2D empty;
    restore.process(blank(), empty, context);
    EXPECT_EQ(empty.getLandmarkCount(), 0);

    RestoreLandmarksRegressor back = object_cast<RestoreLandmarksRegressor>(Testing::roundTrip(restore));
    ASSERT_FALSE(back.isNone());
    EXPECT_EQ(Testing::payloadOf(back), Testing::payloadOf(restore));
    EXPECT_FALSE(back.getOperator().isNone());

    bool mask[2] = {true, false};
    std::string payload = Testing::payloadOf(RemoveLandmarksRegressor(mask, 2));
    EXPECT_EQ(payload, bytesOf(std::int32_t{2}) + std::string("\x01\x01\x00", 3));
    struct Case {
        char const* name;
        std::string bytes;
    };
    for (Case const& c : {Case{"no presence byte", payload.substr(0, 4)}, Case{"mask cut", payload.substr(0, 6)},
                          Case{"negative count", bytesOf(std::int32_t{-1}) + std::string("\x00", 1)}}) {
        Object into = RemoveLandmarksRegressor();
        EXPECT_FALSE(Testing::readPayload(c.bytes, into)) << c.name;
    }
}

TEST(MirroredRegressor, SeesTheMirrorAndMirrorsBack) {
    ScriptedRegressor inner;
    std::vector<int> map{1, 0, 2};
    MirroredRegressor mirrored(inner, map);
    Shape2D shape = Testing::shapeOf({{100, 50}, {200, 50}, {150, 80}});
    ShapeRegressionContext context;
    mirrored.process(blank(640), shape, context);
    // c = 319.5: landmark 0 at x = 100 is seen at 539, exchanged with landmark 1.
    ASSERT_EQ(inner.state().seenImage.size(), 1u);
    expectNear(inner.state().seenImage[0], {{439, 50}, {539, 50}, {489, 80}});
    expectNear(shape.getLandmarks2D(), {{100, 50}, {200, 50}, {150, 80}});
    // An offset seen in the mirror comes back mirrored.
    inner.state().offset = {5, 1};
    mirrored.process(blank(640), shape, context);
    expectNear(shape.getLandmarks2D(), {{95, 51}, {195, 51}, {145, 81}});

    // A map given in code that cannot mirror the shape is reported and leaves it alone; the
    // inner regressor is not asked.
    struct BadMap {
        std::vector<int> indices;
        char const* report;
    };
    for (BadMap const& c : {BadMap{{1, 0, 2, 3, 4}, "a mirror map of 5 entries for 3 landmarks"},
                            BadMap{{9, 1, 2}, "the mirror map is not its own inverse"},
                            BadMap{{-1, 1, 2}, "the mirror map is not its own inverse"},
                            BadMap{{1, 2, 0}, "the mirror map is not its own inverse"}}) {
        Shape2D three = Testing::shapeOf({{100, 50}, {200, 50}, {150, 80}});
        int const asked = inner.state().calls;
        testing::internal::CaptureStderr();
        MirroredRegressor(inner, c.indices).process(blank(640), three, context);
        std::string const report = testing::internal::GetCapturedStderr();
        EXPECT_NE(report.find(c.report), std::string::npos) << report;
        EXPECT_EQ(inner.state().calls, asked) << c.report;
        expectNear(three.getLandmarks2D(), {{100, 50}, {200, 50}, {150, 80}});
    }

    // A shape that is not 2D fails the reference cast; the inner regressor is not asked.
    Shape3D threeD;
    int const calls = inner.state().calls;
    testing::internal::CaptureStderr();
    mirrored.process(blank(640), threeD, context);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("Expression: ptr\n"), std::string::npos);
    EXPECT_EQ(inner.state().calls, calls);
    EXPECT_TRUE(isInstance<Shape3D>(threeD));
}

TEST(MirroredRegressor, StoredFormRefusesMapsThatAreNotMirrors) {
    std::vector<int> map{1, 0, 2};
    MirroredRegressor mirrored(ConfidenceRegressor(1, 0), map);
    MirroredRegressor back = object_cast<MirroredRegressor>(Testing::roundTrip(mirrored));
    ASSERT_FALSE(back.isNone());
    std::string payload = Testing::payloadOf(mirrored);
    // The map is the payload's tail: varint count 3, then int32 1, 0, 2.
    std::string mapBytes(1, '\x03');
    for (std::int32_t index : map)
        mapBytes += bytesOf(index);
    ASSERT_GE(payload.size(), mapBytes.size());
    EXPECT_EQ(payload.substr(payload.size() - mapBytes.size()), mapBytes);
    EXPECT_EQ(Testing::payloadOf(back), payload);
    ASSERT_EQ(payload[0], '\0');
    // A version of several bytes is still read.
    Object longVersion = MirroredRegressor();
    EXPECT_TRUE(Testing::readPayload(std::string("\x85\x01", 2) + payload.substr(1), longVersion));
    auto withMap = [&](std::vector<int> indices) {
        std::string bytes = Testing::payloadOf(MirroredRegressor(ConfidenceRegressor(1, 0), indices));
        Object into = MirroredRegressor();
        return Testing::readPayload(bytes, into);
    };
    EXPECT_FALSE(withMap({1, 2, 0}));  // not its own inverse
    EXPECT_FALSE(withMap({0, 3}));     // out of range
    EXPECT_FALSE(withMap({-1, 1}));
    EXPECT_TRUE(withMap({0, 2, 1, 3}));
    Object cut = MirroredRegressor();
    EXPECT_FALSE(Testing::readPayload(payload.substr(0, payload.size() - 2), cut));
}

}  // namespace
