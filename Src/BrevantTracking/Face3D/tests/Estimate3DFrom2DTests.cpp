/*
 * Checks how a regressor turns 2D landmarks into a posed 3D shape, with fixture models made for a
 * chosen pose. placedSquare makes the input by moving the reference corners with a known
 * similarity, estimate runs process and casts what it leaves in the shape, and expectPose compares
 * the pose. Because the fit is known beforehand, the expected values can be worked out by hand.
 * Later tests cover refused input, what process must leave unchanged, and the payload read back
 * whole, cut short and put together by hand.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "Src/BrevantTracking/Face3D/internal/Estimate3DFrom2DInspection.h"
#include "Src/BrevantTracking/Face3D/tests/Face3DFixtures.h"
#include "Src/BrevantTracking/IO/BinaryFormatter.h"
#include "Src/BrevantTracking/IO/Varint.h"
#include "Src/BrevantTracking/IO/MemoryStream.h"
#include "Src/BrevantTracking/Regressors/tests/RegressorFixtures.h"

namespace {

using namespace BV;
using Testing::LinearPose;

// The square's corners placed by (a, b, tx, ty) in the image.
std::vector<Point<float>> placedSquare(SimilarityTransform2D<float> t) {
    std::vector<Point<float>> out;
    // The shape has a name because getLocalLandmarks gives a view of its storage; looping over a
    // temporary's landmarks would read them after the temporary is gone.
    Shape2D square = Testing::referenceSquare();
    for (Point<float> p : square.getLocalLandmarks())
        out.push_back(t(p));
    return out;
}

// process replaces the shape behind the handle it is given, so the 3D result comes back through
// the same variable. After a refused call the variable still holds a Shape2D and the cast gives
// none, which isNone shows.
Shape3D estimate(Estimate3DFrom2DRegressor const& regressor, std::vector<Point<float>> const& landmarks) {
    Shape2D shape = Testing::shapeOf(landmarks);
    ShapeRegressionContext context;
    regressor.process(Testing::pictureWithCamera(500, 160, 120), shape, context);
    return object_cast<Shape3D>(shape);
}

// The twelve values are the three rows of a 3x4 matrix, so the translation sits at elements 3, 7
// and 11.
void expectPose(SimilarityTransform3D<float> const& actual, std::array<float, 12> const& expected, char const* what) {
    for (std::size_t i = 0; i < 12; ++i)
        EXPECT_NEAR(actual.m[i], expected[i], 1e-4f) << what << " element " << i;
}

TEST(Estimate3DFrom2DRegressor, PosesFromTheFitAndTheOperator) {
    float const s03 = std::sin(0.3f), c03 = std::cos(0.3f);
    struct Case {
        char const* what;
        SimilarityTransform2D<float> fit;
        LinearPose pose;
        int version;
        std::array<float, 12> expected;
    };
    // The image's y axis points down and the pose's points up, so the fit's ty of 50 becomes -50
    // at element 7, and its b of 2 appears as 2 at (0, 1) and -2 at (1, 0). In the last case k is
    // 1.5, x is 10 + 3 = 13 and y is -20 + 4 = -16.
    Case const cases[] = {
        {"plain fit", {2, 0, 100, 50}, {}, 4, {2, 0, 0, 100, 0, 2, 0, -50, 0, 0, 2, 0}},
        {"quarter turn", {0, 2, 100, 50}, {}, 4, {0, 2, 0, 100, -2, 0, 0, -50, 0, 0, 2, 0}},
        // Ry(yaw) puts sin(yaw) at (0, 2); the older convention negates it.
        {"yaw, new convention",
         {2, 0, 0, 0},
         {{}, 0.3f},
         5,
         {2 * c03, 0, 2 * s03, 0, 0, 2, 0, 0, -2 * s03, 0, 2 * c03, 0}},
        {"yaw, old convention",
         {2, 0, 0, 0},
         {{}, 0.3f},
         4,
         {2 * c03, 0, -2 * s03, 0, 0, 2, 0, 0, 2 * s03, 0, 2 * c03, 0}},
        // Scale k = 1 + s scales the rotation; the translation is in fitted units, y up.
        {"scale and shift",
         {1, 0, 10, 20},
         {{}, 0, 0, 3, 4, 0.5f},
         5,
         {1.5f, 0, 0, 13, 0, 1.5f, 0, -16, 0, 0, 1.5f, 0}},
    };
    for (Case const& c : cases) {
        Estimate3DFrom2DRegressor regressor = Testing::linearModel(c.pose, {}, c.version);
        Shape3D shape = estimate(regressor, placedSquare(c.fit));
        ASSERT_FALSE(shape.isNone()) << c.what;
        expectPose(shape.getTransform3D(), c.expected, c.what);
    }
    // The fixture's weights name the expression unit first and the identity unit second, so 0.25
    // and -0.5 must come out of separate getters.
    Shape3D weighted = estimate(Testing::linearModel({{0.25f, -0.5f}}), placedSquare({1, 0, 0, 0}));
    ASSERT_EQ(weighted.getModelUnitWeights().size(), 2u);
    EXPECT_FLOAT_EQ(weighted.getExpressionWeights()[0], 0.25f);
    EXPECT_FLOAT_EQ(weighted.getIdentityWeights()[0], -0.5f);
}

TEST(Estimate3DFrom2DRegressor, RollFromChosenLandmarksCountsByYaw) {
    // Corners 0 and 2 turned by +0.3, corners 1 and 3 by −0.3: the whole fit has no
    // rotation, the diagonal 0-2 has 0.3.
    std::vector<Point<float>> landmarks;
    Shape2D square = Testing::referenceSquare();
    std::vector<Point<float>> local(square.getLocalLandmarks().begin(), square.getLocalLandmarks().end());
    for (std::size_t i = 0; i < 4; ++i) {
        float angle = i % 2 == 0 ? 0.3f : -0.3f;
        SimilarityTransform2D<float> turn{std::cos(angle), std::sin(angle), 0, 0};
        landmarks.push_back(turn(local[i]));
    }
    // The opposite turns cancel in the sine part and agree in the cosine part, so the whole fit
    // has scale cos 0.3, about 0.955, and that scale stays in the pose even where the roll comes
    // from the diagonal.
    float const a = std::cos(0.3f);
    struct Case {
        std::vector<int> roll;
        float yaw;
        float expectedRoll;
    };
    // An index outside the reference measures no roll: the pose keeps the fit's rotation.
    Case const cases[] = {
        {{}, 0, 0}, {{0, 2}, 0, 0.3f}, {{0, 2}, 1.5707964f, 0}, {{0, 4}, 0, 0}, {{-1, 2}, 0, 0},
    };
    // The diagonal's roll counts in full at yaw 0 and not at all at a quarter turn. For {0, 2} at
    // yaw 0, (1, 0) is 0.955 * 0.296 = 0.282 and (1, 1) is 0.955 * 0.955 = 0.913.
    for (Case const& c : cases) {
        Shape3D shape = estimate(Testing::linearModel({{}, c.yaw}, c.roll, 5), landmarks);
        ASSERT_FALSE(shape.isNone());
        SimilarityTransform3D<float> const& t = shape.getTransform3D();
        // Row 1 of a·Rz(C)·Ry(yaw) is a·(sin C cos yaw, cos C, sin C sin yaw).
        float sinC = std::sin(c.expectedRoll), cosC = std::cos(c.expectedRoll);
        EXPECT_NEAR(t.at(1, 0), a * sinC * std::cos(c.yaw), 1e-4f) << c.roll.size() << ' ' << c.yaw;
        EXPECT_NEAR(t.at(1, 1), a * cosC, 1e-4f);
        EXPECT_NEAR(t.at(1, 2), a * sinC * std::sin(c.yaw), 1e-4f);
    }
}

TEST(Estimate3DFrom2DRegressor, KeepsItsReferenceAndRefusesWhatDoesNotFit) {
    Estimate3DFrom2DRegressor regressor = Testing::linearModel({});
    Shape2D const& reference = Estimate3DFrom2DInspection::referenceShape(regressor);
    // Copied, since `reference` refers to the regressor's own shape and would show a change on
    // both sides of the comparison.
    std::vector<Point<float>> before(reference.getLocalLandmarks().begin(), reference.getLocalLandmarks().end());
    Shape3D done = estimate(regressor, placedSquare({3, 1, 5, 5}));
    ASSERT_FALSE(done.isNone());
    std::span<Point<float> const> after = reference.getLocalLandmarks();
    ASSERT_EQ(after.size(), before.size());
    for (std::size_t i = 0; i < before.size(); ++i)
        EXPECT_EQ(after[i], before[i]);
    EXPECT_EQ(reference.getTransform2D(), (SimilarityTransform2D<float>{}));
    // Two coordinates per landmark and a closing 1: n landmarks give 2n + 1 inputs, so the
    // square's four corners need an operator with 9 columns.
    EXPECT_EQ(Estimate3DFrom2DRegressor::getOperatorInput(Testing::shapeOf({{1, 2}, {3, 4}})),
              (std::vector<float>{1, 2, 3, 4, 1}));

    // Each refused call leaves the caller's 2D shape as it was.
    std::vector<float> narrow(7 * 7, 0.0f);
    Estimate3DFrom2DRegressor wrongInputs(Testing::referenceSquare(), Shape2DScaleCorrectionFitter(), {},
                                          Testing::containerModel(1, 1),
                                          Math::LinearOperator<float>(narrow.data(), 7, 7));
    std::vector<float> shortRows(6 * 9, 0.0f);
    Estimate3DFrom2DRegressor wrongOutputs(Testing::referenceSquare(), Shape2DScaleCorrectionFitter(), {},
                                           Testing::containerModel(1, 1),
                                           Math::LinearOperator<float>(shortRows.data(), 6, 9));
    struct Case {
        char const* what;
        Estimate3DFrom2DRegressor regressor;
        std::vector<Point<float>> landmarks;
    };
    Case const cases[] = {
        {"too few landmarks", regressor, {{0, 0}, {1, 0}, {1, 1}}},
        {"operator inputs", wrongInputs, placedSquare({1, 0, 0, 0})},
        {"operator outputs", wrongOutputs, placedSquare({1, 0, 0, 0})},
    };
    for (Case const& c : cases) {
        Shape2D shape = Testing::shapeOf(c.landmarks);
        ShapeRegressionContext context;
        c.regressor.process(Testing::pictureWithCamera(500, 0, 0), shape, context);
        EXPECT_TRUE(isInstance<Shape2D>(shape)) << c.what;
    }
    Shape3D threeD;
    ShapeRegressionContext context;
    // Capture has to start before process, as the report of the failed cast to Shape2D is written
    // to stderr during the call.
    testing::internal::CaptureStderr();
    regressor.process(Testing::pictureWithCamera(500, 0, 0), threeD, context);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("Expression: ptr\n"), std::string::npos);
    EXPECT_TRUE(isInstance<Shape3D>(threeD));
}

TEST(Estimate3DFrom2DRegressor, PayloadRoundTripAndRefusals) {
    Estimate3DFrom2DRegressor regressor = Testing::linearModel({{0.5f, 1}, 0.1f, 0, 2, 3, 0}, {0, 2}, 5);
    Estimate3DFrom2DRegressor back = object_cast<Estimate3DFrom2DRegressor>(Testing::roundTrip(regressor));
    ASSERT_FALSE(back.isNone());
    EXPECT_EQ(Estimate3DFrom2DInspection::version(back), 5);
    EXPECT_EQ(Estimate3DFrom2DInspection::rollLandmarkIndices(back), (std::vector<int>{0, 2}));
    EXPECT_EQ(Estimate3DFrom2DInspection::model(back).getExpressionUnitCount(), 1);
    EXPECT_EQ(Estimate3DFrom2DInspection::model(back).getIdentityUnitCount(), 1);
    EXPECT_EQ(Estimate3DFrom2DInspection::referenceShape(back).getLandmarkCount(), 4);
    std::vector<Point<float>> targets = placedSquare({2, 1, 30, 40});
    expectPose(estimate(back, targets).getTransform3D(), estimate(regressor, targets).getTransform3D().m, "read back");

    // A read that fails early still leaves the container model of what was read.
    std::string payload = Testing::payloadOf(regressor);
    // The cuts fall inside the 4-byte version, two bytes into the reference shape's record, and
    // inside the operator's record at the end.
    for (std::size_t cut : {std::size_t{2}, std::size_t{6}, payload.size() - 3}) {
        Object read = Estimate3DFrom2DRegressor();
        EXPECT_FALSE(Testing::readPayload(payload.substr(0, cut), read)) << cut;
        EXPECT_FALSE(Estimate3DFrom2DInspection::model(object_cast<Estimate3DFrom2DRegressor>(read)).isNone()) << cut;
    }

    // A fitter record of another class leaves no fitter: the reference is then fitted
    // with the plain similarity fit, as a fitter without a correction does.
    IO::MemoryStream record;
    IO::BinaryFormatter writer;
    writer.setObfuscate(false);
    std::int32_t const version = 5;
    record.writeBuffer(&version, 4, 1);
    writer.serialize(record, Estimate3DFrom2DInspection::referenceShape(regressor));
    // A whole Shape2D record stands where the fitter's belongs, so the reader can step past it and
    // stay in line with the values that follow.
    writer.serialize(record, Testing::referenceSquare());
    // No roll indices, then one unit of each kind, which matches the operator's seven rows.
    for (std::uint64_t v : {0u, 1u, 1u})
        IO::writeVarint(record, v);
    writer.serialize(record, regressor.getOperator());
    Object withoutFitter = Estimate3DFrom2DRegressor();
    ASSERT_TRUE(
        Testing::readPayload(std::string(reinterpret_cast<char const*>(record.data()), record.size()), withoutFitter));
    Estimate3DFrom2DRegressor plain = object_cast<Estimate3DFrom2DRegressor>(withoutFitter);
    // Same pose values as `regressor`, but an empty roll list, because the record above carries no
    // indices.
    Estimate3DFrom2DRegressor corrected = Testing::linearModel({{0.5f, 1}, 0.1f, 0, 2, 3, 0}, {}, 5);
    Shape3D fitted = estimate(plain, targets);
    ASSERT_FALSE(fitted.isNone());
    expectPose(fitted.getTransform3D(), estimate(corrected, targets).getTransform3D().m, "without a fitter");

    // An operator whose outputs are not the units and five pose values is refused.
    std::vector<float> m(8 * 9, 0.0f);
    Estimate3DFrom2DRegressor extra(Testing::referenceSquare(), Shape2DScaleCorrectionFitter(), {},
                                    Testing::containerModel(1, 1), Math::LinearOperator<float>(m.data(), 8, 9));
    EXPECT_TRUE(Testing::roundTrip(extra).isNone());
    // So are unit counts no model has.
    Estimate3DFrom2DRegressor huge(Testing::referenceSquare(), Shape2DScaleCorrectionFitter(), {},
                                   Testing::containerModel(1 << 17, 0), Math::LinearOperator<float>());
    EXPECT_TRUE(Testing::roundTrip(huge).isNone());
}

}  // namespace
