#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "Src/BrevantTracking/IO/MemoryStream.h"
#include "Src/BrevantTracking/IO/Varint.h"
#include "Src/BrevantTracking/Processing/Filters/ShapeMotionInfo.h"
#include "Src/BrevantTracking/Processing/Shape3D.h"
#include "Src/BrevantTracking/Regressors/tests/RegressorFixtures.h"
#include "Src/BrevantTracking/RegressorsExtra/tests/ExtraFixtures.h"
#include "Src/BrevantTracking/Tracking/ShapeRegressors/Motion/MotionRegressor.h"

namespace BV {
namespace {

constexpr float NaN = std::numeric_limits<float>::quiet_NaN();

// A face of three landmarks around (100, 100) at scale 10; the patch centre is their
// weighted mean.
Shape2D faceAt(Point<float> centre, float scale = 10) {
    return Testing::shapeOf({{-1, 0}, {1, 0}, {0, 1}}, {scale, 0, centre.x, centre.y});
}

MotionRegressor makeRegressor(float logPolarDiameter) {
    MotionRegressor r;
    r.setOpticalFlow(PhaseCorrelationSparseFlow(32, 0.5f, 0.25f));
    r.setCartesianDiameter(3.2f);  // 32 pixels: one sample per pixel
    r.setLogPolarDiameter(logPolarDiameter);
    r.setLandmarkIndices({0, 1});
    r.setLandmarkWeights({1, 1});
    return r;
}

// What version 1 writes after the flow record: the two diameters, the varint-counted
// varint indices and the varint-counted float32 weights.
std::string storedFields(float cartesian, float logPolar, std::vector<int> const& indices,
                         std::vector<float> const& weights) {
    IO::MemoryStream stream;
    float const diameters[] = {cartesian, logPolar};
    stream.writeBuffer(diameters, 4, 2);
    IO::writeVarint(stream, indices.size());
    for (int index : indices)
        IO::writeVarint(stream, static_cast<std::uint64_t>(index));
    IO::writeVarint(stream, weights.size());
    stream.writeBuffer(weights.data(), 4, weights.size());
    return std::string(reinterpret_cast<char const*>(stream.data()), stream.size());
}

class Motion : public ::testing::Test {
protected:
    TrackingSession session;
    ShapeRegressionContext context;
    void SetUp() override { context.session = &session; }

    // The published motion as (a, b, tx, ty).
    std::array<float, 4> step(MotionRegressor const& r, cv::Mat const& picture, Shape2D face) {
        NnInterpolation image = Testing::decoratorOver(picture);
        Shape2D shape = face;
        r.process(image, shape, context);
        SimilarityTransform2D<float> const& m = ShapeMotionInfo::getOrCreate(session).motion;
        return {m.a, m.b, m.tx, m.ty};
    }
};

TEST_F(Motion, FirstFramePublishesIdentityThenStillAndMovingFaces) {
    MotionRegressor r = makeRegressor(0);
    cv::Mat still = Testing::texturePicture(200, 200);
    ShapeMotionInfo::getOrCreate(session).entries.push_back(7);  // an old entry goes
    std::array<float, 4> const identity{1, 0, 0, 0};
    EXPECT_EQ(step(r, still, faceAt({100, 100})), identity);
    EXPECT_TRUE(ShapeMotionInfo::getOrCreate(session).entries.empty());
    std::array<float, 4> v = step(r, still, faceAt({100, 100}));
    EXPECT_EQ(v[0], 1.0f) << "without a log-polar diameter the rotation is exactly 0";
    EXPECT_EQ(v[1], 0.0f);
    EXPECT_NEAR(v[2], 0, 0.05);
    EXPECT_NEAR(v[3], 0, 0.05);

    // The content moves by (3, −2); the face follows it only roughly (by 2, −1): the
    // motion measured from the patches takes the old centre to the content's new place.
    cv::Mat moved = Testing::texturePicture(200, 200, {{3, -2}});
    v = step(r, moved, faceAt({102, 99}));
    EXPECT_EQ(v[0], 1.0f);
    EXPECT_NEAR(v[2], 3, 0.7);
    EXPECT_NEAR(v[3], -2, 0.5);
}

TEST_F(Motion, RotationIsMeasuredFromTheSecondFrameAtTheMovedCentre) {
    MotionRegressor r = makeRegressor(4.0f);
    Point<float> centre{100, 100};
    float turn = 2 * 3.14159265f / 33;  // one angle sample of a 32-sample patch
    cv::Mat first = Testing::texturePicture(200, 200);
    cv::Mat turned = Testing::texturePicture(200, 200, {{0, 0}, 1, turn, centre});
    std::array<float, 4> v = step(r, first, faceAt(centre));
    EXPECT_EQ(v[0], 1.0f);
    EXPECT_EQ(v[1], 0.0f);
    v = step(r, turned, faceAt(centre));
    float theta = std::atan2(v[1], v[0]);
    EXPECT_GT(theta, 0.3f * turn);
    EXPECT_LT(theta, 1.3f * turn);

    // The same rotation from the flow itself: frame 1's log-polar patch against one at
    // the same scale around the centre the Cartesian flow moved to.
    PhaseCorrelationSparseFlow const& flow = r.getOpticalFlow();
    NnInterpolation before = Testing::decoratorOver(first);
    NnInterpolation after = Testing::decoratorOver(turned);
    PhaseCorrelationSparseFlow::FlowEstimate shift =
        flow.flow(flow.at({32, 0, centre.x, centre.y}, before, CoordinateSystem::Cartesian),
                  flow.at({32, 0, centre.x, centre.y}, after, CoordinateSystem::Cartesian));
    Point<float> moved{centre.x + shift.dx, centre.y + shift.dy};
    float expected = flow.flow(flow.at({40, 0, centre.x, centre.y}, before, CoordinateSystem::LogPolar),
                               flow.at({40, 0, moved.x, moved.y}, after, CoordinateSystem::LogPolar))
                         .dy;
    EXPECT_FLOAT_EQ(theta, expected);
    // The rotation turns about the previous centre, then moves it to the new one.
    EXPECT_NEAR(v[2], moved.x - (centre.x * v[0] - centre.y * v[1]), 1e-3);
    EXPECT_NEAR(v[3], moved.y - (centre.x * v[1] + centre.y * v[0]), 1e-3);
}

TEST_F(Motion, NaNPathsAndMissingSession) {
    MotionRegressor r = makeRegressor(0);
    cv::Mat still = Testing::texturePicture(200, 200);
    cv::Mat moved = Testing::texturePicture(200, 200, {{3, 0}});
    step(r, still, faceAt({100, 100}));

    // A NaN scale-rotation leaves even the published motion alone.
    ShapeMotionInfo::getOrCreate(session).motion.tx = 42;
    EXPECT_EQ(step(r, moved, faceAt({100, 100}, NaN))[2], 42.0f);

    // A NaN centre resets the motion and keeps the descriptors: the next frame still
    // compares against the first.
    Shape2D nanCentre = faceAt({100, 100});
    nanCentre.localLandmarks()[0].x = NaN;
    std::array<float, 4> v = step(r, moved, nanCentre);
    EXPECT_EQ(v[2], 0.0f);
    v = step(r, moved, faceAt({100, 100}));
    EXPECT_NEAR(v[2], 3, 0.7);

    // A model whose flow record was of another class (read as none) measures nothing.
    MotionRegressor flowless = makeRegressor(0);
    flowless.setOpticalFlow(PhaseCorrelationSparseFlow(None{}));
    std::array<float, 4> const identity{1, 0, 0, 0};
    for (int frame = 0; frame < 2; ++frame)
        EXPECT_EQ(step(flowless, moved, faceAt({100, 100})), identity);

    // Without a session nothing happens.
    ShapeRegressionContext alone;
    Shape2D shape = faceAt({100, 100});
    NnInterpolation image = Testing::decoratorOver(still);
    EXPECT_NO_THROW(r.process(image, shape, alone));
}

TEST_F(Motion, ShapesTheRegressorCannotReadAreRefused) {
    cv::Mat still = Testing::texturePicture(200, 200);
    NnInterpolation image = Testing::decoratorOver(still);
    MotionRegressor beyond = makeRegressor(0);
    beyond.setLandmarkIndices({0, 3});
    MotionRegressor mismatched = makeRegressor(0);
    mismatched.setLandmarkIndices({0});
    for (MotionRegressor const& r : {beyond, mismatched}) {
        Shape2D shape = faceAt({100, 100});
        EXPECT_THROW(r.process(image, shape, context), std::invalid_argument);
    }
    MotionRegressor r = makeRegressor(0);
    Shape3D notTwoD;
    EXPECT_THROW(r.process(image, notTwoD, context), std::invalid_argument);
    EXPECT_THROW(r.setLandmarkWeights({1, -1}), std::invalid_argument);
    // A sum that overflows would divide every weight to 0, the centre then the origin.
    EXPECT_THROW(r.setLandmarkWeights({3e38f, 3e38f}), std::invalid_argument);
    r.setLandmarkWeights({1, 3});
    EXPECT_TRUE(Testing::payloadOf(r).ends_with(storedFields(3.2f, 0, {0, 1}, {0.25f, 0.75f})));
}

TEST(MotionRegressor, PayloadRoundTripsAndKeepsReadWeightsAsRead) {
    MotionRegressor r = makeRegressor(4.0f);
    MotionRegressor back = object_cast<MotionRegressor>(Testing::roundTrip(r));
    ASSERT_FALSE(back.isNone());
    ASSERT_FALSE(back.getOpticalFlow().isNone());
    EXPECT_EQ(Testing::payloadOf(back.getOpticalFlow()), Testing::payloadOf(r.getOpticalFlow()));
    EXPECT_TRUE(Testing::payloadOf(back).ends_with(storedFields(3.2f, 4.0f, {0, 1}, {0.5f, 0.5f})));
    EXPECT_EQ(Testing::payloadOf(back), Testing::payloadOf(r));

    // Version 0: int32 counts and indices; weights (1, 3) stay as read.
    std::string flowRecord = Testing::payloadOf(r).substr(4);
    flowRecord = flowRecord.substr(0, flowRecord.size() - 8 - 1 - 2 - 1 - 8);  // up to the diameters
    float diameters[] = {3.2f, 0};
    auto v0 = [&](std::int32_t indexCount, std::int32_t weightCount) {
        std::int32_t version = 0;
        std::string bytes = Testing::bytesOf(version) + flowRecord + Testing::bytesOf(diameters);
        bytes += Testing::bytesOf(indexCount);
        for (std::int32_t i = 0; i < std::max(indexCount, 0); ++i)
            bytes += Testing::bytesOf(i);
        bytes += Testing::bytesOf(weightCount);
        for (std::int32_t i = 0; i < std::max(weightCount, 0); ++i)
            bytes += Testing::bytesOf(1.0f + 2.0f * static_cast<float>(i));
        return bytes;
    };
    MotionRegressor old;
    Object into = old;
    ASSERT_TRUE(Testing::readPayload(v0(2, 2), into));
    EXPECT_TRUE(Testing::payloadOf(old).ends_with(storedFields(3.2f, 0, {0, 1}, {1, 3})));
    ASSERT_FALSE(old.getOpticalFlow().isNone());
    EXPECT_EQ(Testing::payloadOf(old.getOpticalFlow()), Testing::payloadOf(r.getOpticalFlow()));
    // A list longer than any face model has still reads whole.
    MotionRegressor large;
    Object largeObject = large;
    ASSERT_TRUE(Testing::readPayload(v0(65537, 65537), largeObject));
    std::vector<int> manyIndices(65537);
    std::vector<float> manyWeights(65537);
    for (int i = 0; i < 65537; ++i) {
        manyIndices[static_cast<std::size_t>(i)] = i;
        manyWeights[static_cast<std::size_t>(i)] = 1.0f + 2.0f * static_cast<float>(i);
    }
    EXPECT_TRUE(Testing::payloadOf(large).ends_with(storedFields(3.2f, 0, manyIndices, manyWeights)));

    std::string const good = Testing::payloadOf(r);
    // Stored weights need not add up to 1, nor to anything but 0.
    std::string zeroSum = good;
    float cancel[] = {1, -1};
    zeroSum.replace(zeroSum.size() - 8, 8, Testing::bytesOf(cancel));
    MotionRegressor cancelling;
    Object cancellingObject = cancelling;
    ASSERT_TRUE(Testing::readPayload(zeroSum, cancellingObject));
    EXPECT_EQ(Testing::payloadOf(cancelling), zeroSum);
    struct Refused {
        char const* why;
        std::string bytes;
    };
    Refused const refused[] = {
        {"index count -1", v0(-1, 0)},
        {"weight count -1", v0(0, -1)},
        {"one weight for two indices", v0(2, 1)},
        {"short weights", good.substr(0, good.size() - 2)},
        {"no diameters", good.substr(0, 4 + flowRecord.size())},
        {"nothing", ""},
    };
    for (Refused const& c : refused) {
        MotionRegressor target;
        Object object = target;
        EXPECT_FALSE(Testing::readPayload(c.bytes, object)) << c.why;
    }
}

}  // namespace
}  // namespace BV
