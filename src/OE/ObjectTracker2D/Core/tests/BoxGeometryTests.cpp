/*
 * Checks the box helpers and the defaults of a tracked object against values worked out by hand.
 * The suppression cases form a table: each row builds scored objects, runs ApplyNMS on the list
 * and compares the survivors by pointer, so their order and identity count as well as their
 * number.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <opencv2/core.hpp>
#include <vector>

#include "src/OE/ObjectTracker2D/Core/BoxGeometry.h"

namespace {

using namespace OE::ObjectTracker2D;
using Box = cv::Rect_<float>;

// NaN compares false with every number, so it exposes range checks and sorted containers that
// would take it for a valid score or coordinate.
constexpr float NAN_F = std::numeric_limits<float>::quiet_NaN();

std::shared_ptr<Object> scored(float confidence, Box box) {
    auto object = std::make_shared<Object>();
    object->confidence = confidence;
    object->boundingBox = box;
    return object;
}

TEST(ObjectTracker2DObject, NewObjectAndCopiesShareTheMask) {
    Object object;
    EXPECT_EQ(object.id, std::numeric_limits<int>::min());
    EXPECT_FLOAT_EQ(object.confidence, 0.5f);
    EXPECT_FLOAT_EQ(object.scale, 1.0f);
    EXPECT_EQ(object.attitude, (cv::Vec4f{0, 0, 0, 1}));
    EXPECT_FALSE(object.handInfo);
    EXPECT_TRUE(object.mask.empty());

    object.handInfo = Object::HandInfo{1, 0.8f};
    object.mask = cv::Mat(4, 4, CV_8UC1, cv::Scalar(7));
    const Object copy = object;
    ASSERT_TRUE(copy.handInfo);
    EXPECT_EQ(copy.handInfo->isLeft, 1);
    // Copying a cv::Mat copies its header and shares the pixels, so writing into one object's mask
    // changes the other's too.
    EXPECT_EQ(copy.mask.data, object.mask.data);
}

TEST(ObjectTracker2DBoxGeometry, NormalizedTestIoUAndRoundTrip) {
    struct Case {
        Box box;
        bool normalized;
    };
    // An overhang of 0.0000005 passes and one of 0.00001 fails, so the tolerance lies between the
    // two. It forgives rounding, not a box that really leaves the frame.
    for (const Case& c :
         {Case{{0, 0, 1, 1}, true}, Case{{-0.0000005f, 0, 1.0000005f, 1}, true}, Case{{0, 0, 1.00001f, 1}, false},
          Case{{NAN_F, 0, 1, 1}, false}, Case{{0, 0, 1, NAN_F}, false}, Case{{0, -0.1f, 0.5f, 0.5f}, false}})
        EXPECT_EQ(IsBoundingBoxNormalized(c.box), c.normalized) << c.box;

    const Box box{0.1f, 0.2f, 0.3f, 0.4f};
    EXPECT_FLOAT_EQ(IntersectionOverUnion(box, box), 1.0f);
    EXPECT_FLOAT_EQ(IntersectionOverUnion({0, 0, 0.5f, 0.5f}, {0.5f, 0, 0.5f, 0.5f}), 0.0f);
    // The overlap is 0.5 and the union 1 + 1 - 0.5 = 1.5, which gives 1/3.
    EXPECT_NEAR(IntersectionOverUnion({0, 0, 1, 1}, {0.5f, 0, 1, 1}), 1.0f / 3.0f, 1e-6f);
    // The area is 0.0000009, small enough to count as empty, so even the box against itself gives
    // 0 and not 1.
    const Box tiny{0.2f, 0.2f, 0.001f, 0.0009f};
    EXPECT_EQ(IntersectionOverUnion(tiny, tiny), 0.0f);
    EXPECT_EQ(IntersectionOverUnion(tiny, {0, 0, 1, 1}), 0.0f);
    EXPECT_EQ(IntersectionOverUnion({0, 0, 1, 1}, {0, 0, 0, 0}), 0.0f);

    const Box normalized = NormalizeBoundingBox({64, 48, 320, 240}, 640, 480);
    EXPECT_FLOAT_EQ(normalized.x, 0.1f);
    EXPECT_FLOAT_EQ(normalized.y, 0.1f);
    EXPECT_FLOAT_EQ(normalized.width, 0.5f);
    EXPECT_FLOAT_EQ(normalized.height, 0.5f);
    const Box pixels = DenormalizeBoundingBox(normalized, 640, 480);
    EXPECT_FLOAT_EQ(pixels.x, 64);
    EXPECT_FLOAT_EQ(pixels.y, 48);
    EXPECT_FLOAT_EQ(pixels.width, 320);
    EXPECT_FLOAT_EQ(pixels.height, 240);
}

TEST(ObjectTracker2DBoxGeometry, SoftmaxIsShiftedAndLeavesItsInput) {
    // exp(1000) overflows a float, so the greatest value has to be subtracted first. Both inputs
    // then become exp(0) = 1 and share the total as 0.5 each.
    const float large[] = {1000.0f, 1000.0f};
    std::vector<float> out;
    Softmax(large, 2, out);
    EXPECT_EQ(out, (std::vector<float>{0.5f, 0.5f}));
    EXPECT_EQ(large[0], 1000.0f);

    const float one[] = {-3.0f};
    Softmax(one, 1, out);
    EXPECT_EQ(out, std::vector<float>{1.0f});

    // A count of zero leaves the earlier output in place instead of clearing it.
    out = {0.25f, 0.75f};
    Softmax(large, 0, out);
    EXPECT_EQ(out, (std::vector<float>{0.25f, 0.75f}));

    float values[] = {1.0f, 2.0f, 3.0f};
    InplaceSoftmax(values, 3);
    // Less the maximum of 3, the inputs are -2, -1 and 0, so the last term is exp(0) = 1.
    const float sum = std::exp(-2.0f) + std::exp(-1.0f) + 1.0f;
    EXPECT_FLOAT_EQ(values[2], 1.0f / sum);
    EXPECT_FLOAT_EQ(values[0] + values[1] + values[2], 1.0f);
}

TEST(ObjectTracker2DBoxGeometry, TopKKeepsGreatestUniqueScores) {
    using Map = std::map<float, int, std::greater<float>>;
    EXPECT_EQ(GetTopKScoreObjectIndexes({0.9f, 0.3f, 0.7f}, 0.5f, 1), (Map{{0.9f, 0}}));
    EXPECT_EQ(GetTopKScoreObjectIndexes({0.9f, 0.3f, 0.7f}, 0.5f, -1), (Map{{0.9f, 0}, {0.7f, 2}}));
    // The score is the map's key, so two equal scores keep one entry, here the index that came
    // first.
    EXPECT_EQ(GetTopKScoreObjectIndexes({0.8f, 0.8f}, 0.5f, -1), (Map{{0.8f, 0}}));
    // The threshold is strict: a score of exactly 0.5 does not pass 0.5.
    EXPECT_EQ(GetTopKScoreObjectIndexes({0.5f, 0.2f}, 0.5f, -1), Map{});
    // A NaN key would break the map's ordering, so it must be left out even though a limit of 5
    // has room for it.
    EXPECT_EQ(GetTopKScoreObjectIndexes({0.6f, NAN_F, 0.7f}, 0.5f, 5), (Map{{0.7f, 2}, {0.6f, 0}}));
}

TEST(ObjectTracker2DBoxGeometry, HardAndSoftSuppression) {
    // IoU of a unit box with one shifted by s along x is (1 - s) / (1 + s).
    const Box a{0, 0, 1, 1};
    const Box overlap06{0.25f, 0, 1, 1};       // IoU 0.6
    const Box overlap04{0.4285714f, 0, 1, 1};  // IoU 0.4
    struct Case {
        const char* name;
        std::vector<std::pair<float, Box>> input;
        float scoreThreshold, eta, nmsThreshold;
        int k;
        std::vector<int> keptInputs;
    };
    // An eta of 0 drops an overlapping box outright, while a negative one multiplies its score by
    // exp(IoU * IoU / eta) and compares the result with the suppression threshold. A k of -1 sets
    // no limit. keptInputs holds input positions in output order, best score first, so {1, 0}
    // means that the second input leads.
    const std::vector<Case> cases = {
        {"hard, IoU 0.6 over 0.5", {{0.7f, overlap06}, {0.9f, a}}, 0.0f, 0.0f, 0.5f, -1, {1}},
        {"hard, IoU 0.4 under 0.5", {{0.7f, overlap04}, {0.9f, a}}, 0.0f, 0.0f, 0.5f, -1, {1, 0}},
        {"empty", {}, 0.5f, -0.2f, 0.2f, 50, {}},
        {"at or under the score threshold",
         {{0.5f, a}, {0.4f, {2, 2, 1, 1}}, {0.6f, {4, 4, 1, 1}}},
         0.5f,
         0.0f,
         0.5f,
         -1,
         {2}},
        {"top k", {{0.6f, a}, {0.8f, {2, 2, 1, 1}}, {0.7f, {4, 4, 1, 1}}}, 0.5f, 0.0f, 0.5f, 2, {1, 2}},
        // 0.9 * exp(0.36 / -0.2) = 0.149 <= 0.2: dropped.
        {"soft, decayed under the threshold", {{0.9f, a}, {0.9f * 0.999f, overlap06}}, 0.5f, -0.2f, 0.2f, 50, {0}},
        // exp(0.16 / -0.2) * 0.85 = 0.382 > 0.2: kept after the winner.
        {"soft, decayed over the threshold", {{0.9f, a}, {0.85f, overlap04}}, 0.5f, -0.2f, 0.2f, 50, {0, 1}},
        {"soft, disjoint boxes all kept",
         {{0.9f, a}, {0.8f, {3, 3, 1, 1}}, {0.7f, {6, 6, 1, 1}}},
         0.5f,
         -0.2f,
         0.2f,
         50,
         {0, 1, 2}},
    };
    for (const Case& c : cases) {
        std::vector<std::shared_ptr<Object>> objects;
        for (const auto& [score, box] : c.input)
            objects.push_back(scored(score, box));
        // ApplyNMS reorders and shortens the list it is given, so the input order is kept here to
        // turn positions back into pointers.
        const auto original = objects;
        EXPECT_TRUE(ApplyNMS(objects, c.scoreThreshold, c.eta, c.nmsThreshold, c.k)) << c.name;
        std::vector<std::shared_ptr<Object>> expected;
        for (int index : c.keptInputs)
            expected.push_back(original[static_cast<std::size_t>(index)]);
        EXPECT_EQ(objects, expected) << c.name;
        // Decayed scores are working values: the objects are shared, so their own confidence must
        // come out unchanged, for dropped ones too.
        for (std::size_t i = 0; i < original.size(); ++i)
            EXPECT_EQ(original[i]->confidence, c.input[i].first) << c.name;
    }
}

}  // namespace
