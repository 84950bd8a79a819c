/*
 * Checks what an Ert16 model computes at run time: which leaf a tree selects, how leaf values add
 * up, and how the sums move landmarks or become the confidence. Several tests build a model with
 * constant features and pass it to run(), which calls computeBinaryFeatures and process on the
 * same shape, so leaf indices and landmark moves are checked together. Others use the patch model,
 * whose result depends on the picture. Further checks cover models that build() refuses, shapes
 * that process must leave untouched, and agreement between grouped and plain tree walks.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "Src/BrevantTracking/Math/AffineTransform.h"
#include "Src/BrevantTracking/Regressors/internal/Ert16Model.h"
#include "Src/BrevantTracking/Regressors/tests/RegressorFixtures.h"
#include "Src/BrevantTracking/Tracking/Features/FeaturePointEncoders/AnchorOffsetPointEncoder.h"

namespace {

using namespace BV;
using BV::Detail::Ert16RegressorBuilder;

Ert16Tree tree(std::vector<Ert16Node> nodes, std::vector<std::vector<short>> rows, int cols = 2) {
    return Testing::ert16Tree(std::move(nodes), rows, cols);
}

// Rows 0..3 of a depth-2 tree: leaf k outputs 1000 + k in unit 0.
std::vector<std::vector<short>> fourLeaves() { return {{1000, 0}, {1001, 0}, {1002, 0}, {1003, 0}}; }

struct Outcome {
    std::vector<std::uint8_t> leaves;
    float dx;  // move of landmark 0
    double confidence;
};

// Evaluates the model once for its leaf indices and once for its effect on a copy of the shape, so
// that input keeps the starting position for dx. The picture is uniformly black, so results come
// from the constants in the model. callerConfidence shows whether process replaced the value it
// was given.
Outcome run(Ert16Regressor const& model, double callerConfidence = -5) {
    cv::Mat picture(8, 8, CV_8UC1, cv::Scalar(0));
    NnInterpolation image = Testing::decoratorOver(picture);
    Shape2D shape = object_cast<Shape2D>(Object(Detail::ert16Model(model).meanShape));
    Shape2D input = Testing::shapeOf({shape.getLocalLandmarks().begin(), shape.getLocalLandmarks().end()});
    Outcome out;
    out.leaves = model.computeBinaryFeatures(image, input);
    ShapeRegressionContext context;
    context.confidence = callerConfidence;
    Shape2D moved = input;
    model.process(image, moved, context);
    out.dx = moved.getLandmark2D(0).x - input.getLandmark2D(0).x;
    out.confidence = context.confidence;
    return out;
}

// The walk starts at node 0 and goes from node n to 2n + 1 when the test fails and to 2n + 2 when
// it holds, so the leaf number reads as the outcomes in binary, root first. True then false gives
// 10, which is leaf 2. Unit 0 moves landmark 0 by its own value, so dx is the sum of the selected
// leaf values.
TEST(Ert16Regressor, LeafWalks) {
    struct Case {
        char const* name;
        std::vector<float> features;  // entries 1.. of the feature vector
        std::vector<Ert16Tree> forest;
        std::vector<std::uint8_t> leaves;
        float dx;
    };
    // Feature 1 = a, 2 = b; node tests feature[A] − feature[B] ≤ threshold.
    std::vector<Case> cases;
    cases.push_back(
        {"depth 2, all true: leaf 3", {1, 5}, {tree({{1, 2, 0}, {1, 2, 0}, {1, 2, 0}}, fourLeaves())}, {3}, 1003});
    cases.push_back(
        {"depth 2, all false: leaf 0", {5, 1}, {tree({{1, 2, 0}, {1, 2, 0}, {1, 2, 0}}, fourLeaves())}, {0}, 1000});
    cases.push_back({"first true, second false: leaf 2",
                     {1, 5},
                     {tree({{1, 2, 0}, {1, 2, 0}, {2, 1, 0}}, fourLeaves())},
                     {2},
                     1002});
    // The difference is kept in 16 bits: 60000 wraps to −5536, which passes the test.
    cases.push_back(
        {"wrapped difference 30000 − (−30000) ≤ 0", {30000, -30000}, {tree({{1, 2, 0}}, {{0, 0}, {7, 0}})}, {1}, 7});
    // Entry 0 of the feature vector is 0, so the node tests −3 − 0 ≤ −3.
    cases.push_back({"feature B 0 compares one feature", {-3}, {tree({{1, 0, -3}}, {{0, 0}, {9, 0}})}, {1}, 9});
    // 2.5 becomes 3 and fails 3 ≤ 2, giving leaf 0 and 4; −2.5 becomes −3 and passes, giving leaf
    // 1 and 8. The sum is 12.
    cases.push_back({"halves round away from zero",
                     {2.5f, -2.5f},
                     {tree({{1, 0, 2}}, {{4, 0}, {0, 0}}), tree({{2, 0, -3}}, {{0, 0}, {8, 0}})},
                     {0, 1},
                     12});
    cases.push_back({"leaf beyond the stored rows adds nothing", {1, 5}, {tree({{1, 2, 0}}, {{3, 0}})}, {1}, 0});
    // 30000 + 10000 = 40000 wraps to 40000 − 65536 = −25536 in the 16-bit sum.
    cases.push_back({"leaf sums wrap",
                     {0, 0},
                     {tree({{1, 2, 0}}, {{0, 0}, {30000, 0}}), tree({{1, 2, 0}}, {{0, 0}, {10000, 0}})},
                     {1, 1},
                     -25536});
    // A first tree without nodes adds its row, 100, to the sums but is left out of the leaf list.
    // A later one, as in the next case, is listed as leaf 0.
    cases.push_back({"bias tree seeds and has no entry",
                     {1, 5},
                     {tree({}, {{100, 0}}), tree({{1, 2, 0}}, {{0, 0}, {5, 0}})},
                     {1},
                     105});
    cases.push_back({"depth-0 tree later: row 0, leaf 0",
                     {1, 5},
                     {tree({{1, 2, 0}}, {{0, 0}, {5, 0}}), tree({}, {{50, 0}})},
                     {1, 0},
                     55});
    for (Case const& c : cases) {
        Ert16Regressor model = Testing::constantFeatureModel(c.features, c.forest, 1);
        ASSERT_FALSE(model.isNone()) << c.name;
        Outcome out = run(model);
        EXPECT_EQ(out.leaves, c.leaves) << c.name;
        EXPECT_FLOAT_EQ(out.dx, c.dx) << c.name;
    }
}

// With a units transform of one column, unit 0 moves the landmark and unit 1, here 33, replaces
// the caller's confidence of −5. With two columns no unit is left over: 4 + 33 moves the landmark
// and −5 stays.
TEST(Ert16Regressor, UnitsPastTheTransformAreTheConfidence) {
    std::vector<Ert16Tree> forest{tree({{1, 2, 0}}, {{0, 0}, {4, 33}})};
    Outcome extra = run(Testing::constantFeatureModel({1, 5}, forest, 1), -5);
    EXPECT_EQ(extra.confidence, 33);
    Outcome none = run(Testing::constantFeatureModel({1, 5}, forest, 2), -5);
    EXPECT_EQ(none.confidence, -5);
    EXPECT_EQ(none.dx, 37);  // both units mapped onto landmark 0
}

TEST(Ert16Regressor, HomogeneousOperatorInputIsOne) {
    // The operator sees 2N + 1 inputs: its last one is 1, so feature 1 = 100.
    Detail::Ert16RegressorBuilder builder;
    builder.refMeanShape() = Testing::shapeOf({{0, 0}, {1, 0}, {0, 1}});
    builder.refFeaturePointEncodingPtr() = AnchorOffsetPointEncoder::makeEncoding({}, {});
    // Three landmarks give six coordinates plus the constant, seven inputs in all, and one output.
    // Only the weight of input 6, the constant, is set, so the output does not depend on the
    // shape.
    Math::AffineTransformBuilder op(7, 1);
    op.linearPart().data[6] = 100;
    builder.refShapeFeaturesOperatorPtr() = op.build();
    builder.refUnitsTransform() = Math::PaddedMatrix<float>(6, 1);
    builder.refUnitsTransform().at(0, 0) = 1;
    builder.refForest().push_back(tree({{1, 0, 99}, {1, 0, 100}, {1, 0, 100}}, fourLeaves()));
    Outcome out = run(object_cast<Ert16Regressor>(builder.build()));
    EXPECT_EQ(out.leaves, (std::vector<std::uint8_t>{1}));  // 100 ≤ 99 fails, then 100 ≤ 100 holds
}

// A model that was read has its leading runs of equal depth grouped, and one that was built has no
// groups. Both must select the same leaves and give exactly equal moves.
TEST(Ert16Regressor, DepthGroupsEqualThePlainWalk) {
    std::mt19937 random(7);
    std::uniform_int_distribution<int> feature(1, 12), value(-300, 300), depthOf(0, 7);
    std::vector<float> features;
    for (int i = 0; i < 12; ++i)
        features.push_back(static_cast<float>(value(random)));
    std::vector<Ert16Tree> forest;
    for (int t = 0; t < 60; ++t) {
        // Runs of equal depths first (grouped), then mixed depths (general loop).
        int depth = t < 40 ? t / 7 : depthOf(random);
        std::vector<Ert16Node> nodes;
        for (int n = 0; n < (1 << depth) - 1; ++n)
            nodes.push_back({static_cast<std::uint16_t>(feature(random)), static_cast<std::uint16_t>(feature(random)),
                             static_cast<std::int16_t>(value(random))});
        std::vector<std::vector<short>> rows;
        for (int r = 0; r < (1 << depth); ++r)
            rows.push_back({static_cast<short>(value(random)), static_cast<short>(value(random))});
        forest.push_back(tree(nodes, rows));
    }
    Ert16Regressor built = Testing::constantFeatureModel(features, forest, 2);
    ASSERT_TRUE(Detail::ert16Model(built).depthGroupEnds.empty());
    Ert16Regressor read = object_cast<Ert16Regressor>(Testing::roundTrip(built));
    ASSERT_FALSE(read.isNone());
    // Trees 0 to 39 have depth t / 7, seven for each depth from 0 to 4 and five of depth 5, which
    // gives these ends.
    EXPECT_EQ(Detail::ert16Model(read).depthGroupEnds, (std::vector<std::size_t>{7, 14, 21, 28, 35, 40}));
    Outcome a = run(built), b = run(read);
    EXPECT_EQ(a.leaves, b.leaves);
    EXPECT_EQ(a.dx, b.dx);
    Detail::Ert16RegressorBuilder again;
    // The builder does not carry the groups over. Its forest can be edited before build(), and
    // ends taken from the old forest could then be wrong.
    again.baseOn(read);
    Ert16Regressor based = object_cast<Ert16Regressor>(again.build());
    EXPECT_TRUE(Detail::ert16Model(based).depthGroupEnds.empty());
    EXPECT_EQ(run(based).dx, a.dx);
}

TEST(Ert16Regressor, ThePatchMovesTheLandmarksByTheLeafOffset) {
    Ert16Regressor model = Testing::patchModel();
    ASSERT_FALSE(model.isNone());
    SimilarityTransform2D<float> placement{20, 0, 50, 50};
    struct Case {
        Point<float> patch;
        float dx;
        double confidence;
    };
    for (Case const& c : {Case{{50, 50}, 0, 80}, Case{{80, 50}, 20, 40}, Case{{10, 90}, 0, 80}}) {
        NnInterpolation image = Testing::decoratorOver(Testing::patchPicture(120, 100, c.patch, 12));
        Shape2D shape = Testing::squareShape(placement);
        Shape2D original = shape;
        ShapeRegressionContext context;
        model.process(image, shape, context);
        EXPECT_EQ(context.confidence, c.confidence);
        for (int i = 0; i < 5; ++i) {
            EXPECT_NEAR(shape.getLandmark2D(i).x - original.getLandmark2D(i).x, c.dx, 1e-3f);
            EXPECT_NEAR(shape.getLandmark2D(i).y, original.getLandmark2D(i).y, 1e-3f);
        }
    }
}

TEST(Ert16Regressor, BrokenModelsAreRefusedAndUnfitShapesLeftAlone) {
    auto withForest = [](std::vector<Ert16Tree> forest, int unitsCols) {
        return Testing::constantFeatureModel({1, 2}, std::move(forest), unitsCols);
    };
    // The feature vector is [0, f1, f2]: index 3 is beyond it.
    EXPECT_TRUE(withForest({tree({{1, 3, 0}}, {{0, 0}, {0, 0}})}, 1).isNone());
    // Trees of one forest must agree on their number of outputs; here they have 2 and 3 columns.
    EXPECT_TRUE(withForest({tree({{1, 2, 0}}, {{0, 0}}, 2), tree({{1, 2, 0}}, {{0, 0}}, 3)}, 1).isNone());
    EXPECT_TRUE(withForest({tree({{1, 2, 0}}, {{0, 0}})}, 3).isNone());
    Detail::Ert16RegressorBuilder noEncoding;
    noEncoding.refMeanShape() = Testing::squareShape({});
    EXPECT_TRUE(noEncoding.build().isNone());
    Detail::Ert16RegressorBuilder beyond;
    beyond.refMeanShape() = Testing::squareShape({});
    // The square has five landmarks, so anchor 5 is one past the last.
    beyond.refFeaturePointEncodingPtr() = AnchorOffsetPointEncoder::makeEncoding({5}, {{0, 0}});
    EXPECT_TRUE(beyond.build().isNone());

    // A shape with more landmarks than the units transform maps is left as it was.
    Ert16Regressor model = Testing::patchModel();
    NnInterpolation image = Testing::decoratorOver(Testing::patchPicture(120, 100, {80, 50}, 12));
    Shape2D big = Testing::shapeOf(std::vector<Point<float>>(6, Point<float>{1, 1}), {20, 0, 50, 50});
    Shape2D before = big;
    ShapeRegressionContext context;
    model.process(image, big, context);
    EXPECT_TRUE(big.isSameObject(before));
    // The context starts with NaN as confidence, and a shape that does not fit leaves it so.
    EXPECT_TRUE(std::isnan(context.confidence));
    // Fewer landmarks than the encoding's anchors: unchanged too.
    Shape2D small = Testing::shapeOf({{0, 0}, {1, 0}, {0, 1}}, {20, 0, 50, 50});
    Shape2D smallBefore = small;
    model.process(image, small, context);
    EXPECT_TRUE(small.isSameObject(smallBefore));
    EXPECT_TRUE(model.computeBinaryFeatures(image, small).empty());
}

TEST(Ert16Regressor, BinaryFeaturesLeaveTheShapeAlone) {
    Ert16Regressor model = Testing::patchModel();
    NnInterpolation image = Testing::decoratorOver(Testing::patchPicture(120, 100, {80, 50}, 12));
    Shape2D shape = Testing::squareShape({20, 0, 50, 50});
    std::vector<Point<float>> before = shape.getLandmarks2D();
    // Leaf 1 is the one that moves the landmarks in process, yet here they must keep their
    // coordinates.
    EXPECT_EQ(model.computeBinaryFeatures(image, shape), (std::vector<std::uint8_t>{1}));
    EXPECT_EQ(shape.getLandmarks2D(), before);
}

}  // namespace
