/*
 * Checks how CameraInfo derives missing fields of view, focal lengths and centres from those it
 * has, how it turns itself upright, and how it is written to and read from a record. Most reading
 * tests open a record with recordWith, add entries and pass it to readBack. Angles are in degrees
 * and follow the pinhole model, where the angle on one side of the centre is atan(distance to the
 * edge / focal length). An unknown angle or focal length is -1, an unknown centre is NaN.
 */
#include <gtest/gtest.h>

#include <cmath>

#include <glm/gtc/matrix_transform.hpp>

#include "Src/Common/CameraInfo.h"
#include "Src/Common/tests/ValueContext.h"

namespace {

using BV::CameraInfo;
using BV::CameraType;
using BV::Testing::ValueContext;

// Degrees in one radian: multiply radians by it, divide degrees by it.
constexpr double DEG = 57.29577951308232;

// A "CameraInfo" record holding only the given entries.
ValueContext recordWith(int width, int height) {
    ValueContext context;
    context.begin("CameraInfo");
    context.set("type", std::string("Back"));
    context.begin("size");
    context.set("width", width);
    context.set("height", height);
    // Closes only "size", so that later entries land beside it.
    context.end();
    return context;  // still inside "CameraInfo" for more entries
}

// Closes whatever levels are still open, since the record has to be looked up from the root.
// Entries can no longer be added to it afterwards without opening it again.
CameraInfo readBack(ValueContext& context) {
    while (&context.current() != &context.root())
        context.end();
    CameraInfo info;
    info.readFrom(context);
    return info;
}

TEST(CameraInfo, FromFocalLengthDerivesFieldsOfView) {
    CameraInfo info(CameraType::Front, 1000.0f, {1280, 720}, BV::RectTransform{});
    // The half width is 640 pixels, so the angle is 2 * atan(640 / 1000), about 65.24 degrees;
    // vertically 2 * atan(360 / 1000) gives about 39.60.
    EXPECT_NEAR(info.horizontalFieldOfView(), 65.2385, 1e-3);
    EXPECT_NEAR(info.verticalFieldOfView(), 39.5978, 1e-3);
    EXPECT_FLOAT_EQ(info.cx(), 640.0f);
    EXPECT_FLOAT_EQ(info.cy(), 360.0f);
    EXPECT_NEAR(info.fx(), 1000.0f, 1e-2);
    EXPECT_NEAR(info.fy(), 1000.0f, 1e-2);
    EXPECT_NEAR(info.normalizedFx(), 1000.0f / 1280.0f, 1e-5);
    EXPECT_FLOAT_EQ(info.normalizedCy(), 0.5f);
}

TEST(CameraInfo, ReadDerivesFocalLengthsFromFieldsOfView) {
    auto context = recordWith(1920, 1080);
    // No centre is given, so it becomes half the size, and fx follows as 960 / tan(30°), about
    // 1662.8.
    context.set("horizontalFieldOfView", 60.0f);
    context.set("verticalFieldOfView", 40.0f);
    CameraInfo info = readBack(context);
    EXPECT_EQ(info.type(), CameraType::Back);
    EXPECT_FLOAT_EQ(info.cx(), 960.0f);
    EXPECT_FLOAT_EQ(info.cy(), 540.0f);
    EXPECT_NEAR(info.fx(), 960.0 / std::tan(30.0 / DEG), 1e-2);
    EXPECT_NEAR(info.fy(), 540.0 / std::tan(20.0 / DEG), 1e-2);
}

TEST(CameraInfo, ReadDerivesAsymmetricFieldOfViewFromFocalLengthAndCentre) {
    auto context = recordWith(1280, 720);
    context.set("f", glm::vec2(1000.0f, 1000.0f));
    // The centre lies 40 pixels left of the middle, with 600 pixels on one side and 680 on the
    // other. The two sides are therefore added separately, atan(0.6) + atan(0.68), instead of
    // doubling one half.
    context.set("c", glm::vec2(600.0f, 360.0f));
    CameraInfo info = readBack(context);
    EXPECT_NEAR(info.horizontalFieldOfView(), (std::atan(0.6) + std::atan(0.68)) * DEG, 1e-3);
    EXPECT_NEAR(info.verticalFieldOfView(), 2 * std::atan(0.36) * DEG, 1e-3);
    EXPECT_FLOAT_EQ(info.fx(), 1000.0f);
}

TEST(CameraInfo, OneFocalLengthIsEnoughAndNothingLeavesAnglesUnknown) {
    // Only fx: the horizontal angle comes from it, the vertical one from the aspect.
    auto context = recordWith(1280, 720);
    // The negative fy counts as unknown. The vertical half angle has the tangent 0.64 * 720 / 1280
    // = 0.36, which leads back to fy = 1000.
    context.set("f", glm::vec2(1000.0f, -1.0f));
    CameraInfo info = readBack(context);
    EXPECT_NEAR(info.horizontalFieldOfView(), 65.2385, 1e-3);
    EXPECT_NEAR(info.verticalFieldOfView(), 39.5978, 1e-3);
    EXPECT_NEAR(info.fy(), 1000.0f, 1e-1);

    // Neither an angle nor a focal length: stays unknown instead of garbage.
    auto bare = recordWith(1280, 720);
    CameraInfo unknown = readBack(bare);
    EXPECT_EQ(unknown.horizontalFieldOfView(), -1.0f);
    EXPECT_EQ(unknown.verticalFieldOfView(), -1.0f);
    EXPECT_EQ(unknown.fx(), -1.0f);
    // The centre needs nothing but the size, so it is known even here.
    EXPECT_FLOAT_EQ(unknown.cx(), 640.0f);
}

TEST(CameraInfo, NotInitializedKeepsEverythingUnknown) {
    CameraInfo info;
    info.setSize({640, 480});
    // While the type is NotInitialized nothing is derived, not even the centre that the size alone
    // would give.
    info.calculateMissingValues();
    EXPECT_EQ(info.horizontalFieldOfView(), -1.0f);
    EXPECT_EQ(info.fy(), -1.0f);
    EXPECT_TRUE(std::isnan(info.cx()));
}

TEST(CameraInfo, NormalizeOrientationExchangesTurnedFields) {
    CameraInfo turned(CameraType::Back, 800.0f, {720, 1280}, BV::RectTransform{1});
    // All four values differ, so a missed exchange shows up in the checks below.
    turned.setPrincipalPoint(300.0f, 700.0f);
    turned.setFocalLengths(800.0f, 810.0f);
    // The transformed getters report the turned values and leave the stored ones alone;
    // normalizeOrientation below changes the stored ones.
    EXPECT_EQ(turned.transformedSize(), (BV::CameraSize{1280, 720}));
    EXPECT_EQ(turned.transformedHorizontalFieldOfView(), turned.verticalFieldOfView());
    EXPECT_EQ(turned.transformedVerticalFieldOfView(), turned.horizontalFieldOfView());
    // Saved now, because normalizeOrientation overwrites both.
    const float h = turned.horizontalFieldOfView(), v = turned.verticalFieldOfView();

    turned.normalizeOrientation();
    EXPECT_EQ(turned.size(), (BV::CameraSize{1280, 720}));
    EXPECT_EQ(turned.horizontalFieldOfView(), v);
    EXPECT_EQ(turned.verticalFieldOfView(), h);
    EXPECT_EQ(turned.fx(), 810.0f);
    // The two coordinates are only exchanged, not mirrored: cx becomes the old cy, 700, and not
    // 1280 - 700 = 580.
    EXPECT_EQ(turned.cx(), 700.0f);
    EXPECT_EQ(turned.inputTransform(), BV::RectTransform{});

    // This transform does not exchange the axes, so the size stays, yet the transform is still
    // reset.
    CameraInfo upright(CameraType::Back, 800.0f, {1280, 720}, BV::RectTransform{8});
    upright.normalizeOrientation();
    EXPECT_EQ(upright.size(), (BV::CameraSize{1280, 720}));
    EXPECT_EQ(upright.inputTransform(), BV::RectTransform{});
}

TEST(CameraInfo, WriteThenReadRoundTripsInKeyOrder) {
    CameraInfo info(CameraType::Front, 900.0f, {1280, 720}, BV::RectTransform{2});
    info.setPose(glm::translate(glm::mat4(1.0f), glm::vec3(1, 2, 3)));
    ValueContext context;
    info.writeTo(context);

    context.begin("CameraInfo");
    // The order of the keys is part of what is checked, so moving a write in writeTo breaks this
    // test.
    EXPECT_EQ(context.current().order,
              (std::vector<std::string>{"type", "size", "inputTransform", "horizontalFieldOfView",
                                        "verticalFieldOfView", "pose", "f", "c"}));
    context.end();

    CameraInfo copy;
    copy.readFrom(context);
    EXPECT_EQ(copy.type(), CameraType::Front);
    EXPECT_EQ(copy.size(), info.size());
    EXPECT_EQ(copy.inputTransform(), info.inputTransform());
    // Exact equality is expected here: angles, focal lengths and centre are all stored and must
    // not change on the way back.
    EXPECT_EQ(copy.horizontalFieldOfView(), info.horizontalFieldOfView());
    EXPECT_EQ(copy.fx(), info.fx());
    EXPECT_EQ(copy.cy(), info.cy());
    EXPECT_EQ(copy.pose(), info.pose());
}

TEST(CameraInfo, ReadDefaultsAndLegacyPoseKey) {
    // No record: nothing changes.
    ValueContext empty;
    CameraInfo untouched(CameraType::Back, 500.0f, {100, 100}, BV::RectTransform{});
    untouched.readFrom(empty);
    EXPECT_EQ(untouched.type(), CameraType::Back);

    // Missing type and size take their defaults; the pose may come as "cameraExtrinsics".
    ValueContext context;
    context.begin("CameraInfo");
    glm::mat4 pose = glm::scale(glm::mat4(1.0f), glm::vec3(2.0f));
    context.set("cameraExtrinsics", pose);
    context.end();
    CameraInfo info(CameraType::Back, 500.0f, {100, 100}, BV::RectTransform{});
    info.readFrom(context);
    // A record without a type resets the type, whereas a record that is missing altogether leaves
    // the object as it was.
    EXPECT_EQ(info.type(), CameraType::NotInitialized);
    EXPECT_EQ(info.size(), (BV::CameraSize{0, 0}));
    EXPECT_EQ(info.pose(), pose);
}

}  // namespace
